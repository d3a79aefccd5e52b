// The frame's boundary (count rules, result cut, no exception escaping)
// and the function list it is built from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <new>
#include <string>

#include "frame/call.h"

using namespace tavimor;

namespace {

// Drives frame::dispatch directly with small bodies that echo, count, measure or throw, so that
// the count rules, the passing of arguments and the return of results are checked without running
// a real function. A row is looked up by name, and its index decides which count rule and which
// whole-argument mask apply to the body passed beside it. expected_rows is a second copy of the
// function list: one test compares it with frame::function_table, another derives from it the
// status and the argument lengths of each call. Another test installs the public header and
// compiles a C program against it.
int row(const char* name) { return frame::find_row(name); }

std::string echo_first(Call& call) { return call.arg(0); }
// Writes the count and then one letter per argument, g for given and o for omitted, so omitted
// arguments show up both in the count and by position.
std::string echo_count(Call& call) {
    std::string s = std::to_string(call.count());
    for (std::size_t i = 0; i < call.count(); ++i) s += call.given(i) ? "g" : "o";
    return s;
}
// Each length is followed by a blank, the last one too; the expected string in
// CountRulesAndWholeArguments is built the same way. No arguments give an empty result.
std::string echo_lengths(Call& call) {
    std::string s;
    for (std::size_t i = 0; i < call.count(); ++i) s += std::to_string(call.arg(i).size()) + " ";
    return s;
}
// These two leave a body by a standard exception and by the frame's own incorrect_call. They share
// one signature, so a single loop can run over both pointers.
std::string exhausted(Call&) { throw std::bad_alloc(); }
std::string refuses(Call&) { throw incorrect_call{}; }

// rx points into buf of the same object, so a copied Result would still write to the original's
// buffer. text() has a meaning only after a call that returned 0, when strlength holds the length
// of the result.
struct Result {
    char buf[256];
    // Before a call strlength is the room in buf: 256 bytes, enough for 255 characters and the
    // closing NUL.
    RXSTRING rx{sizeof buf, buf};
    std::string text() const { return std::string(rx.strptr, rx.strlength); }
};

using frame::Rule;

// For the rows with Rule::any and Rule::no_entry the count is 0 and plays no part in what the
// tests expect.
struct ExpectedRow {
    const char* name;
    Rule rule;
    unsigned count;
    std::uint32_t whole;  // bit i: argument i+1 taken whole
};

// Every row in registration order.
constexpr ExpectedRow expected_rows[] = {
    {"url2ascii", Rule::at_least, 1, 0},
    {"ascii2html", Rule::at_least, 1, 0b11},
    {"encodestring", Rule::exactly, 1, 0},
    {"decodestring", Rule::exactly, 1, 0},
    {"gmttimestamp", Rule::at_least, 1, 0},
    {"dateadjust", Rule::at_least, 2, 0},
    {"dateverify", Rule::at_least, 1, 0},
    {"datedifference", Rule::at_least, 2, 0},
    {"datewithinrange", Rule::at_least, 3, 0},
    {"dateweekday", Rule::at_least, 1, 0},
    {"d2t", Rule::at_least, 1, 0},
    {"t2d", Rule::exactly, 1, 0},
    {"d2m", Rule::at_least, 1, 0},
    {"m2d", Rule::exactly, 1, 0},
    {"getformdata", Rule::any, 0, 0b1},
    {"getfieldnames", Rule::exactly, 1, 0b1},
    {"getfielddata", Rule::at_least, 3, 0xFFFFFFFFu},
    {"buildhtmlgraph", Rule::exactly, 3, 0},
    {"buildhtmlcssgraph", Rule::no_entry, 0, 0},
    {"buildhtmlcalendar", Rule::at_least, 3, 0b1111},
    {"buildhtmlcsscalendar", Rule::at_least, 3, 0b11111},
    {"cgiscripterror", Rule::any, 0, 0},
    {"validate", Rule::at_least, 1, 0},
    {"doublequoted", Rule::at_least, 1, 0},
    {"gettextstringname", Rule::at_least, 2, 0},
    {"gettextstring", Rule::at_least, 2, 0},
    {"getalltextstrings", Rule::exactly, 1, 0},
    {"gettextcollection", Rule::at_least, 2, 0},
    {"getalltextcollection", Rule::at_least, 2, 0},
    {"settextstring", Rule::at_least, 2, 0},
    {"settextcollection", Rule::at_least, 2, 0},
    {"addtextstring", Rule::at_least, 2, 0},
    {"gettextfile", Rule::at_least, 2, 0},
    {"getfile", Rule::at_least, 2, 0},
    {"writetofile", Rule::exactly, 2, 0},
    {"sendsmtp", Rule::at_least, 5, 0},
    {"pop3mail", Rule::at_least, 5, 0},
    {"parsesmtpmsg", Rule::at_least, 4, 0},
    {"gethttpdocument", Rule::at_least, 1, 0},
    {"returnbyhttp", Rule::at_least, 1, 0},
    {"urlredirect", Rule::at_least, 1, 0},
    {"ntpdatetime", Rule::at_least, 1, 0},
    {"renamefile", Rule::exactly, 2, 0},
    {"copyfile", Rule::exactly, 2, 0},
    {"deletefile", Rule::exactly, 1, 0},
    {"createdirectory", Rule::exactly, 1, 0},
    {"deletedirectory", Rule::at_least, 1, 0},
    {"copydirectory", Rule::at_least, 2, 0},
    {"getdirectoryusage", Rule::at_least, 1, 0},
    {"getimagesize", Rule::at_least, 1, 0},
    {"replacestring", Rule::at_least, 3, 0},
    {"stemsearch", Rule::at_least, 2, 0},
    {"capitalisestring", Rule::at_least, 1, 0},
    {"stringcase", Rule::at_least, 1, 0},
    {"charcount", Rule::at_least, 2, 0},
    {"buildhtmllist", Rule::at_least, 1, 0},
    {"buildpdf", Rule::at_least, 1, 0},
    {"rebootpc", Rule::any, 0, 0},
    {"setdatetime", Rule::at_least, 1, 0},
    {"httpcookie", Rule::at_least, 5, 0},
    {"callrexx", Rule::at_least, 2, 0},
    {"getpath", Rule::at_least, 1, 0},
    {"tavimorversion", Rule::any, 0, 0},
    {"ascii2url", Rule::exactly, 1, 0},
};

}  // namespace

TEST(Dispatch, ExceptionsBecomeStatus40AndLeaveTheResultAlone) {
    RXSTRING arg{1, const_cast<char*>("x")};
    for (auto body : {&exhausted, &refuses}) {
        Result r;
        // 77 is neither the capacity of 256 nor a length that a body here produces, so any write
        // to strlength on the failing path is noticed.
        r.rx.strlength = 77;
        // One argument satisfies the rule of encodestring, so the 40 can come only from the
        // exception and not from a refused count.
        EXPECT_EQ(frame::dispatch(row("encodestring"), 1, &arg, &r.rx, body), 40u);
        EXPECT_EQ(r.rx.strlength, 77u);
    }
}

TEST(Dispatch, ArgumentsAndResults) {
    std::string big(300, 'q');
    big[0] = 'A';
    // A long argument, an omitted one and an empty one. The last two both have length 0; only the
    // null pointer marks the omitted one.
    RXSTRING args[3] = {{300, big.data()}, {0, nullptr}, {0, const_cast<char*>("")}};
    Result r;
    // A call overwrites strlength with the length of its result, and the next call would take that
    // as the room in the buffer. It has to be set back to the full size each time.
    const auto fresh = [&r] { r.rx = {sizeof r.buf, r.buf}; };
    // Short argument and result both stop at 255 characters.
    ASSERT_EQ(frame::dispatch(row("encodestring"), 1, args, &r.rx, &echo_first), 0u);
    EXPECT_EQ(r.rx.strlength, 255u);
    // 255 characters and this NUL fill the 256 bytes exactly.
    EXPECT_EQ(r.rx.strptr[255], '\0');
    // A long argument arrives whole (the result is still cut).
    fresh();
    // The mask of getfieldnames has bit 0 set. The 255 below is the cut of the result; the length
    // that a body sees is checked in CountRulesAndWholeArguments.
    ASSERT_EQ(frame::dispatch(row("getfieldnames"), 1, args, &r.rx, &echo_first), 0u);
    EXPECT_EQ(r.rx.strlength, 255u);
    // Omitted arguments count; empty ones are given.
    fresh();
    // getformdata accepts any count, so all three arguments reach the body.
    ASSERT_EQ(frame::dispatch(row("getformdata"), 3, args, &r.rx, &echo_count), 0u);
    EXPECT_EQ(r.text(), "3gog");
    // An unterminated argument is read only up to its length; a NUL ends it.
    char raw[4] = {'a', 'b', 'c', 'd'};
    // raw holds no NUL, so the length of 3 is the only thing that keeps 'd' and the bytes behind
    // the array out of the argument.
    RXSTRING cut{3, raw};
    fresh();
    ASSERT_EQ(frame::dispatch(row("encodestring"), 1, &cut, &r.rx, &echo_first), 0u);
    EXPECT_EQ(r.text(), "abc");
    char nul[10] = {'a', 'b', 'c', 0, 'e', 'f', 'g', 'h', 'i', 'j'};
    // The length says 10, but the NUL at index 3 ends the argument after "abc".
    RXSTRING with_nul{10, nul};
    fresh();
    ASSERT_EQ(frame::dispatch(row("encodestring"), 1, &with_nul, &r.rx, &echo_first), 0u);
    EXPECT_EQ(r.text(), "abc");
}

TEST(FunctionList, RowsAsWritten) {
    // Written out here rather than read from the list, so that a changed
    // row fails until this table agrees with it.
    EXPECT_EQ(frame::function_table.size(), std::size(expected_rows));
    // The bound is the smaller of the two sizes: a missing or extra row is reported by the size
    // check above, and the loop still compares the common rows without reading past either table.
    for (std::size_t i = 0; i < std::min(frame::function_table.size(), std::size(expected_rows)); ++i) {
        const frame::Row& got = frame::function_table[i];
        const ExpectedRow& want = expected_rows[i];
        // This message gives the index because the names themselves may differ; the later ones can
        // use the expected name.
        EXPECT_EQ(got.name.view(), want.name) << "row " << i;
        EXPECT_EQ(got.rule, want.rule) << want.name;
        EXPECT_EQ(got.count, want.count) << want.name;
        EXPECT_EQ(got.long_args, want.whole) << want.name;
    }
}

TEST(Dispatch, CountRulesAndWholeArguments) {
    // Every row called with 0..6 arguments of 300 characters: a count its
    // rule refuses is status 40, and an accepted call sees each argument
    // whole or cut to 255 as the row says.
    std::string text(300, 'w');
    RXSTRING args[6];
    // All six arguments share one text, which is enough because echo_lengths looks only at sizes.
    for (auto& a : args) a = {text.size(), text.data()};
    for (const auto& want : expected_rows) {
        const int i = frame::find_row(want.name);
        // This holds for the no_entry row as well: a function without an entry point still has a
        // row that can be found.
        ASSERT_GE(i, 0) << want.name;
        for (unsigned n = 0; n <= 6; ++n) {
            // A no_entry row matches none of the three cases, so each count from 0 to 6 must give
            // 40. For at_least with 3, the counts 0 to 2 are refused and 3 to 6 accepted.
            const bool ok = want.rule == frame::Rule::any ||
                            (want.rule == frame::Rule::at_least && n >= want.count) ||
                            (want.rule == frame::Rule::exactly && n == want.count);
            std::string lengths;
            // The shift binds tighter than the &, so this tests bit k. A mask of 0b11 with three
            // arguments gives "300 300 255 ".
            for (unsigned k = 0; k < n; ++k) lengths += (want.whole >> k & 1u) ? "300 " : "255 ";
            Result r;
            // Six arguments give at most 24 characters, so the list of lengths itself is never cut
            // at 255.
            ASSERT_EQ(frame::dispatch(i, n, args, &r.rx, &echo_lengths), ok ? 0u : 40u) << want.name << " with " << n;
            if (ok) {
                EXPECT_EQ(r.text(), lengths) << want.name << " with " << n;
            }
        }
    }
}

TEST(FunctionList, InstalledHeaderCompilesAsC) {
    // Installed as a package installs it, the public header compiles as C,
    // declares the loader and an entry point for every function of the list,
    // and no entry point for the name without one (declaring it again as an
    // int would then clash).
    std::string prefix = testing::TempDir() + "tavimor-header-XXXXXX";
    // mkdtemp replaces the six X's in place, so prefix must be writable and end in them;
    // afterwards it holds the path of the new directory.
    ASSERT_NE(mkdtemp(prefix.data()), nullptr);
    // TAVIMOR_BINARY_DIR is joined to its neighbours as a string literal, so the build has to
    // define it as one. Only standard output is dropped; error messages of the install stay
    // visible.
    const std::string install = "cmake --install " TAVIMOR_BINARY_DIR " --prefix " + prefix + " >/dev/null";
    ASSERT_EQ(std::system(install.c_str()), 0);
    // TAVIMOR_FUNCTIONS applies its first macro to the functions with an entry point and its
    // second to those without. ADDRESS_OF puts each name into an array of handlers, so a missing
    // or different declaration fails to compile. NOT_DECLARED declares the others as int, which
    // clashes if the header has declared them already.
    const std::string program =
        "#include <tavimor.h>\n"
        "#define ADDRESS_OF(name, rule, count, whole) name,\n"
        "#define NOTHING(name, rule, count, whole)\n"
        "#define NOT_DECLARED(name, rule, count, whole) int name;\n"
        "static RexxFunctionHandler *const entries[] = {TavimorLoadFuncs,\n"
        "    TAVIMOR_FUNCTIONS(ADDRESS_OF, NOTHING)};\n"
        "TAVIMOR_FUNCTIONS(NOTHING, NOT_DECLARED)\n"
        "int main(void) { return entries[0] == 0; }\n";
    for (const char* standard : {"c89", "c11"}) {
        // The program comes from standard input, so -x c has to name the language.
        // -pedantic-errors and -Werror turn each warning into a failure, and -fsyntax-only leaves
        // no output file behind.
        const std::string compile = std::string("cc -x c -std=") + standard +
                                    " -pedantic-errors -Wall -Wextra -Werror -fsyntax-only -I" + prefix +
                                    "/include - 2>&1";
        FILE* cc = popen(compile.c_str(), "w");
        ASSERT_NE(cc, nullptr);
        std::fputs(program.c_str(), cc);
        // pclose ends the compiler's input, waits for it and returns its exit status, so 0 means
        // that the program compiled.
        EXPECT_EQ(pclose(cc), 0) << standard;
    }
    std::filesystem::remove_all(prefix);
}

TEST(Dispatch, SmallResultBufferIsReplaced) {
    char tiny[4];
    RXSTRING rx{sizeof tiny, tiny};
    std::string text(100, 'z');
    RXSTRING arg{100, text.data()};
    ASSERT_EQ(frame::dispatch(row("encodestring"), 1, &arg, &rx, &echo_first), 0u);
    // 100 characters do not fit into 4 bytes, so the result must arrive in other memory, with
    // strptr pointing to it.
    EXPECT_NE(rx.strptr, tiny);
    EXPECT_EQ(std::string(rx.strptr, rx.strlength), text);
    // The replacement belongs to the caller and is released with RexxFreeMemory. tiny is on the
    // stack and must not be passed there, which the check of strptr above guards against only by
    // reporting it.
    RexxFreeMemory(rx.strptr);
}
