// PDF documents from markup: the cost per line should stay flat from ten
// thousand to a hundred thousand lines, and stay within a few times the
// cost of merely writing out a document of the same size.  The calls from
// REXX add the interpreter's copies of the multi-megabyte variable, which
// at the larger size are dominated by fresh pages from the kernel; the
// store-only call shows that floor.
#include <benchmark/benchmark.h>

#include <string>

#include "pdf/page_layout.h"
#include "frame/variables.h"
#include "tavimor.h"

namespace {

const tavimor::pdf::Stamp stamp{"20090105090703", "05-01-2009", "09:07:03 am"};

// A report-like markup: mostly text lines, some wrapping, a few commands.
std::string markup(long lines) {
    std::string m;
    for (long i = 0; i < lines; ++i) {
        switch (i % 20) {
        case 0: m += ":LABEL HELVETICA-BOLD 14 65 0 003366;Section %PAGE, printed %DATE\r\n"; break;
        case 1: m += ":RECT 60 2 492 20 2 E0E0E0\r\n"; break;
        case 2: m += ":LINE 65 24 547 24 3\r\n"; break;
        case 3: m += ":DIVISION 30\r\n"; break;
        case 7:
            m += "A longer paragraph line that runs past the wrap width of seventy characters (and wraps).\r\n";
            break;
        default: m += "Item " + std::to_string(i) + ": quantity 12, price 3.50, total 42.00\r\n"; break;
        }
    }
    return m;
}

void BM_makedocument(benchmark::State& state) {
    const std::string m = markup(state.range(0));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string doc = tavimor::pdf::make_document(m, "Report", "Bench", "", stamp);
        bytes = doc.size();
        benchmark::DoNotOptimize(doc.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(static_cast<long long>(state.iterations() * bytes));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_makedocument)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN);

// Names in several scripts on every line: Windows-1252 characters in the
// standard fonts, the rest from the embedded subsets made at the end.
std::string names_markup(long lines) {
    static const char* const names[] = {"Łódź Wiśniewska", "Ελένη Παπαδοπούλου", "Кирилл Иванов", "Zoë Ñuñez",
                                        "東京 太郎"};
    std::string m;
    for (long i = 0; i < lines; ++i)
        m += "Guest " + std::to_string(i) + ": " + names[i % 5] + ", seat 12, paid 42.00\r\n";
    return m;
}

void BM_makedocumentnames(benchmark::State& state) {
    const std::string m = names_markup(state.range(0));
    for (auto _ : state) {
        std::string doc = tavimor::pdf::make_document(m, "Gäste", "Bench", "", stamp);
        benchmark::DoNotOptimize(doc.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_makedocumentnames)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN);

// The floor: building a text of the finished document's size once.
void BM_writeoutputonce(benchmark::State& state) {
    const std::string doc = tavimor::pdf::make_document(markup(state.range(0)), "Report", "Bench", "", stamp);
    for (auto _ : state) {
        std::string copy;
        copy.append(doc);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<long long>(state.iterations() * doc.size()));
}
BENCHMARK(BM_writeoutputonce)->Arg(100000);

}  // namespace

namespace {

// Writing the finished document line by line, as any writer of this text
// must at least do.
void BM_writeoutputlines(benchmark::State& state) {
    const std::string doc = tavimor::pdf::make_document(markup(state.range(0)), "Report", "Bench", "", stamp);
    for (auto _ : state) {
        std::string out;
        std::size_t from = 0;
        while (from < doc.size()) {
            std::size_t end = doc.find("\r\n", from);
            end = end == std::string::npos ? doc.size() : end + 2;
            out.append(doc, from, end - from);
            from = end;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<long long>(state.iterations() * doc.size()));
}
BENCHMARK(BM_writeoutputlines)->Arg(100000);

}  // namespace

namespace {

// A finished document that storeonly hands back in place of building one.
const std::string* prepared = nullptr;

// What buildpdf does apart from the layout: fetch the markup, store a
// document of the same size.  The interpreter's copies of large values are
// the floor under every function that rewrites a variable.
APIRET APIENTRY storeonly(PCSZ, ULONG, PRXSTRING, PCSZ, PRXSTRING result) {
    const std::string markup = tavimor::getvariable("DOC");
    benchmark::DoNotOptimize(markup.data());
    const bool stored = tavimor::setvariable("DOC", *prepared);
    result->strptr[0] = stored ? '0' : '1';
    result->strlength = 1;
    return 0;
}

// Runs "r = name('doc')" on the markup of lines lines from a REXX program.
void runfromrexx(benchmark::State& state, const char* name, RexxFunctionHandler* entry) {
    if (RexxRegisterFunctionExe(name, entry) > RXFUNC_DEFINED) {
        state.SkipWithError("the function could not be registered");
        return;
    }
    std::string m = markup(state.range(0));
    const std::string doc = tavimor::pdf::make_document(m, "Report", "Bench", "", stamp);
    prepared = &doc;
    std::string program = std::string("parse arg doc; r = ") + name + "('doc'); return r\n";
    for (auto _ : state) {
        RXSTRING arg{m.size(), m.data()};
        RXSTRING instore[2] = {{program.size(), program.data()}, {0, nullptr}};
        RXSTRING result{0, nullptr};
        SHORT rc = 0;
        RexxStart(1, &arg, "bench", instore, "SYSTEM", RXFUNCTION, nullptr, &rc, &result);
        if (result.strptr == nullptr || result.strptr[0] != '0') state.SkipWithError("the call failed");
        if (result.strptr != nullptr) RexxFreeMemory(result.strptr);
        if (instore[1].strptr != nullptr) RexxFreeMemory(instore[1].strptr);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}

// The whole call from a REXX program: the markup fetched from the variable,
// the document built and stored back by the interpreter.
void BM_buildpdf(benchmark::State& state) { runfromrexx(state, "buildpdf", buildpdf); }
BENCHMARK(BM_buildpdf)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN);

// The same call with the layout left out: storing the output once.
void BM_storeoutputonce(benchmark::State& state) { runfromrexx(state, "storeonly", storeonly); }
BENCHMARK(BM_storeoutputonce)->Arg(10000)->Arg(100000);

}  // namespace
