// Variable access against the real interpreter's pool.  The test program
// registers a probe function of its own that calls the library's variable
// operations from inside a real external-function call.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "frame/variables.h"
#include "tavimor.h"
#include "rexx/allocation_count.h"
#include "rexx/rexx_harness.h"

using namespace tavimor::test;

namespace {

std::string arg(PRXSTRING argv, ULONG argc, ULONG i) {
    if (i >= argc || argv[i].strptr == nullptr) return {};
    return std::string(argv[i].strptr, argv[i].strlength);
}

// varprobe(op, name [, value]) with op one of set, get, len, exists, bytes,
// stem, and tails: varprobe('tails', stem, shape, n) sets stem + shape with
// each "#" replaced by 1 .. n, to that number, and answers the bytes asked
// of the allocator per variable set.
APIRET APIENTRY varprobe(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
    const std::string op = arg(argv, argc, 0), name = arg(argv, argc, 1), value = arg(argv, argc, 2);
    std::string out;
    if (op == "set") {
        out = tavimor::setvariable(name, value) ? "ok" : "refused";
    } else if (op == "get") {
        out = tavimor::getvariable(name);
    } else if (op == "len") {
        out = std::to_string(tavimor::variablelength(name));
    } else if (op == "exists") {
        out = tavimor::variableexists(name) ? "yes" : "no";
    } else if (op == "bytes") {
        // Sized by variablelength, as the callers do; a short buffer shows truncation.
        std::size_t size = tavimor::variablelength(name);
        if (!value.empty()) size = std::stoul(value);
        std::vector<char> buf(size + 1, '#');
        const std::size_t full = tavimor::getvariablebytes(name, buf.data(), size);
        out = std::to_string(full) + ":" + std::string(buf.data(), std::min(full, size));
    } else if (op == "stem") {
        std::vector<std::string> items;
        for (ULONG i = 2; i < argc; ++i) items.push_back(arg(argv, argc, i));
        out = tavimor::setstem(tavimor::stemname(name), items) ? "ok" : "refused";
    } else if (op == "tails") {
        const std::size_t n = std::stoul(arg(argv, argc, 3));
        bool ok = true;
        const std::size_t bytes = bytes_asked_during([&] {
            for (std::size_t i = 1; i <= n; ++i) {
                std::string variable = name;
                for (const char c : value) variable += c == '#' ? std::to_string(i) : std::string(1, c);
                ok = tavimor::setvariable(variable, std::to_string(i)) && ok;
            }
        });
        out = ok ? std::to_string(bytes / n) : "refused";
    }
    if (out.size() > 250) {
        result->strptr = static_cast<char*>(RexxAllocateMemory(static_cast<ULONG>(out.size() + 1)));
    }
    std::memcpy(result->strptr, out.data(), out.size());
    result->strlength = out.size();
    return 0;
}

struct Probe : ::testing::Test {
    static void SetUpTestSuite() { RexxRegisterFunctionExe("VARPROBE", varprobe); }
};

}  // namespace

TEST_F(Probe, NamesAreUpperCasedAndUnsetReadsEmpty) {
    EXPECT_EQ(rexx_value("call varprobe 'set', 'x.abc', 'v1'; return X.ABC '|'varprobe('get', 'x.Abc')"),
              "v1 |v1");
    EXPECT_EQ(rexx_value("return '<'varprobe('get', 'never')'>' varprobe('exists', 'never') "
                         "varprobe('len', 'never') symbol('NEVER')"),
              "<> no 0 LIT");
    EXPECT_EQ(rexx_value("call varprobe 'set', 'e', ''; return varprobe('exists', 'e') varprobe('len', 'e') "
                         "symbol('E') '<'e'>'"),
              "yes 0 VAR <>");
}

TEST_F(Probe, RefusedNames) {
    // Names that are no variable symbols are refused: blanks, a leading dot
    // or digit, empty and over-long names; a refused fetch reads as empty
    // but "exists".
    const std::string long_name(300, 'N');
    for (const std::string& n : {std::string("a b"), std::string(".x"), std::string("1ABC"),
                                 std::string(""), long_name}) {
        EXPECT_EQ(rexx_value("return varprobe('set', arg(1), 'v')", {n}), "refused") << n;
        EXPECT_EQ(rexx_value("return '<'varprobe('get', arg(1))'>'", {n}), "<>") << n;
    }
    EXPECT_EQ(rexx_value("return varprobe('exists', 'a b') varprobe('exists', '1abc')"), "yes yes");
}

TEST_F(Probe, BinaryValuesSurviveWhole) {
    // 1,000 bytes with NULs at 10 and 500 come back byte for byte.
    std::string value(1000, 'v');
    value[9] = '\0';
    value[499] = '\0';
    EXPECT_EQ(rexx_value("x = arg(1); return varprobe('bytes', 'x') == '1000:' || x", {value}), "1");
    EXPECT_EQ(rexx_value("x = arg(1); return varprobe('get', 'x') == x", {value}), "1");
    // A short buffer gets what fits and the full length is still reported.
    EXPECT_EQ(rexx_value("x = 'abcdef'; return varprobe('bytes', 'x', 4)"), "6:abcd");
    // Values of many megabytes pass through set and get.
    EXPECT_EQ(rexx_value("call varprobe 'set', 'big', copies('ab'||'00'x, 3000000);"
                         "return length(big) (big == copies('ab'||'00'x, 3000000))"),
              "9000000 1");
}

TEST_F(Probe, ShorterStemOverLongerKeepsTheRest) {
    EXPECT_EQ(rexx_value("call varprobe 'stem', 's', 'a', 'b', 'c', 'd', 'e';"
                         "call varprobe 'stem', 's.', 'x', 'y';"
                         "return s.0 s.1 s.2 s.3 s.4 s.5"),
              "2 x y c d e");
}

TEST_F(Probe, TailsThatHashAlikeCostNoMorePerWriteAsTheStemGrows) {
    // The interpreter's hash of a tail reads its digits as one number, so
    // these tails of item i share buckets (10i, 10i + 1, 100i + 12...);
    // without care every write that met one rebuilt the stem's whole
    // table: 40,000 writes asked gigabytes of memory.  Each write now asks
    // about what it stores, and the values are all there.
    if (!allocations_counted) GTEST_SKIP() << "the sanitizers' allocator is not counted";
    const auto item = [](std::string shape, int i) {
        for (std::size_t at; (at = shape.find('#')) != std::string::npos;) shape.replace(at, 1, std::to_string(i));
        return "S." + shape;
    };
    for (const std::string shape : {"#.0", "#.1.2", "A#.0", "#.#"}) {
        SCOPED_TRACE(shape);
        const std::string out = rexx_value("n = varprobe('tails', 's.', arg(1), 40000); return n value(arg(2)) value(arg(3))",
                                           {shape, item(shape, 1), item(shape, 40000)});
        EXPECT_LT(std::stoul(out), 2048u) << out;
        EXPECT_EQ(out.substr(out.find(' ')), " 1 40000");
    }
}
