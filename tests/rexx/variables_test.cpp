// Variable access against the real interpreter's pool.  The test program
// registers a probe function of its own that calls the library's variable
// operations from inside a real external-function call.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/variables.h"
#include "tavimor.h"
#include "rexx/rexx_harness.h"

using tavimor::test::rexx_value;

namespace {

std::string arg(PRXSTRING argv, ULONG argc, ULONG i) {
    if (i >= argc || argv[i].strptr == nullptr) return {};
    return std::string(argv[i].strptr, argv[i].strlength);
}

// varprobe(op, name [, value]) with op one of set, get, len, exists, bytes, stem.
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
