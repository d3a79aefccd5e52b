// The calling convention and the loader, seen from REXX programs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "frame/function_table.h"
#include "rexx/rexx_harness.h"

using tavimor::test::rexx;
using tavimor::test::rexx_value;

namespace {

// Catches SYNTAX so a program can report the error number of a call.
const char* const trap = "signal on syntax name trapped;";
const char* const trapped = "\nreturn 'rc' rc\ntrapped: return 'SYNTAX' rc";

std::set<std::string> exported_symbols() {
    const char* lib = TAVIMOR_LIBRARY;
    std::set<std::string> names;
    const std::string cmd = std::string("nm -D --defined-only ") + lib;
    FILE* p = popen(cmd.c_str(), "r");
    char line[512];
    while (p && std::fgets(line, sizeof line, p)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
        const auto sp = s.rfind(' ');
        const std::string type = s.substr(s.find(' ') + 1, 1);
        if (type == "T" || type == "W" || type == "D" || type == "B" || type == "V" || type == "i")
            names.insert(s.substr(sp + 1));
    }
    if (p) pclose(p);
    return names;
}

}  // namespace

TEST(Loader, ExportsExactlyTheLoaderAndEveryEntryRow) {
    std::set<std::string> expected = {"TavimorLoadFuncs"};
    for (const auto& row : tavimor::frame::function_table)
        if (row.rule != tavimor::frame::Rule::no_entry) expected.insert(std::string(row.name));
    EXPECT_EQ(expected.size(), 64u);
    EXPECT_EQ(exported_symbols(), expected);
}

TEST(Loader, RegistersEveryRowAndRefusesArguments) {
    // With an argument the loader answers status 40 and registers nothing.
    EXPECT_EQ(rexx_value("call RxFuncDrop 'encodestring'; signal on syntax name t1;"
                         "call TavimorLoadFuncs 'x'; return 'no error';"
                         "t1: return rc rxfuncquery('encodestring')"),
              "40 1");
    // Loading again is harmless and returns the empty text.  The
    // interpreter answers a query by resolving the entry point, so every
    // exported name answers 0 and every row without one answers 1.
    const auto exported = exported_symbols();
    std::string query = "call TavimorLoadFuncs; r = '<'result'>';";
    std::string expected = "<>";
    for (const auto& row : tavimor::frame::function_table) {
        query += "r = r rxfuncquery('" + std::string(row.name) + "');";
        expected += exported.count(std::string(row.name)) ? " 0" : " 1";
    }
    query += "return r";
    EXPECT_EQ(rexx_value(query), expected);
}

TEST(Loader, RowWithoutEntryPointIsRoutineNotFound) {
    const auto r = rexx(std::string(trap) + "x = buildhtmlcssgraph('a')" + trapped);
    EXPECT_EQ(r.result, "SYNTAX 43");
}

TEST(CallingConvention, CutsKeepWholeCharactersOfUtf8Text) {
    // The 255-byte cut of a short argument (seen whole in httpcookie's long
    // line) and of a result (getpath's) moves back to the last whole
    // character of UTF-8 text; bytes are cut at 255 as always.
    const std::string expires = "parse value httpcookie('SET', '', '/', t, 'n') with ';expires=' e ';path=';";
    const struct Case {
        const char* what;
        std::string program;
        const char* expected;
    } cases[] = {
        {"argument of 2-byte characters", "t = copies('\xC3\xA9', 200);" + expires + "return length(e) (e == left(t, 254))",
         "254 1"},
        {"argument of 4-byte characters", "t = copies('\xF0\x9F\x99\x82', 100);" + expires + "return length(e)",
         "252"},
        {"argument valid UTF-8 up to the cut", "t = copies('\xC3\xA9', 200) || 'FF'x;" + expires + "return length(e)",
         "254"},
        {"argument of Latin-1 bytes", "t = copies('E9'x, 300);" + expires + "return length(e)", "255"},
        {"result of 2-byte characters",
         "r = getpath('/ab/', '', copies('\xC3\xA9', 200)); return length(r) (r == '/ab/'copies('\xC3\xA9', 125))",
         "254 1"},
        {"result of 3-byte characters", "r = getpath('/', '', copies('\xE2\x82\xAC', 90)); return length(r)", "253"},
        {"result of Latin-1 bytes", "r = getpath('/ab/', '', copies('E9'x, 300)); return length(r)", "255"},
    };
    for (const Case& c : cases) EXPECT_EQ(rexx_value(c.program), c.expected) << c.what;
}

TEST(CallingConvention, ArgumentConversion) {
    struct Case {
        const char* what;
        const char* program;
        const char* expected;
    } cases[] = {
        // A short argument keeps its first 255 characters: 255 characters
        // disguise to 510, and the result is cut to 255 again, so the
        // difference shows through decodestring's odd-length refusal.
        {"short argument cut to 255", "return length(decodestring(copies('41', 150)))", "0"},
        {"254 characters pass whole", "return length(decodestring(copies('41', 127)))", "127"},
        {"NUL ends an argument", "return encodestring('Hi' || '00'x || 'there')", "90D2"},
        {"result cut to 255", "return length(encodestring(copies('a', 200)))", "255"},
        {"omitted middle argument counts",
         "x = 'a\"b''c'; r = doublequoted('x',,'D'); return r x", "0 a\"\"b''c"},
    };
    for (const auto& c : cases) EXPECT_EQ(rexx_value(c.program), c.expected) << c.what;
}

TEST(CallingConvention, LongArgumentTakenWhole) {
    // ascii2html takes its variable name whole: a 300-character name is
    // refused by the pool (status 1), while a short-argument function sees
    // only 255 characters of it.
    EXPECT_EQ(rexx_value("n = copies('A', 300); return ascii2html(n)"), "1");
    EXPECT_EQ(rexx_value("n = copies('A', 255); call value n, 'x<'; r = url2ascii(n || 'ZZZ');"
                         "return r value(n)"),
              "0 x<");
}

TEST(CallingConvention, CountRulesGiveStatus40) {
    struct Case {
        const char* call;
        const char* expected;
    } cases[] = {
        {"encodestring('a', 'b')", "SYNTAX 40"}, {"encodestring()", "SYNTAX 40"},
        {"decodestring('a', 'b')", "SYNTAX 40"}, {"url2ascii()", "SYNTAX 40"},
        {"ascii2html()", "SYNTAX 40"},          {"doublequoted()", "SYNTAX 40"},
        {"url2ascii('v', '', 'extra')", "rc 1"}, {"encodestring('a')", "rc C2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rexx_value(std::string(trap) + "rc = " + c.call + trapped), c.expected) << c.call;
}

TEST(CallingConvention, EveryEntryPointRefusesWrongCounts) {
    // Only counts the rule refuses are tried: those calls must do nothing
    // but answer status 40, whatever the function would otherwise do.
    const auto exported = exported_symbols();
    for (const auto& row : tavimor::frame::function_table) {
        const std::string name(row.name);
        if (!exported.count(name)) continue;
        std::vector<unsigned> counts;
        if (row.rule == tavimor::frame::Rule::at_least && row.count > 0) counts.push_back(row.count - 1);
        if (row.rule == tavimor::frame::Rule::exactly) {
            if (row.count > 0) counts.push_back(row.count - 1);
            counts.push_back(row.count + 1);
        }
        for (unsigned n : counts) {
            std::string args;
            for (unsigned i = 0; i < n; ++i) args += (i ? ", 'x'" : "'x'");
            EXPECT_EQ(rexx_value(std::string(trap) + "rc = " + name + "(" + args + ")" + trapped), "SYNTAX 40")
                << name << " with " << n << " arguments";
        }
    }
}

TEST(Loader, StartsWithoutFurtherSharedLibraries) {
    // Each CGI request maps the library anew: it brings no shared library
    // that the interpreter has not loaded already, and the interpreter's
    // first try for the module name finds it.
    if (!tavimor::test::sanitizer_preload().empty()) GTEST_SKIP() << "sanitizer builds use the shared run-times";
    const std::string lib = TAVIMOR_LIBRARY;
    std::set<std::string> needed;
    FILE* p = popen(("readelf -d " + lib).c_str(), "r");
    char line[512];
    while (p && std::fgets(line, sizeof line, p)) {
        std::string s(line);
        const auto open = s.find("Shared library: [");
        if (open != std::string::npos) needed.insert(s.substr(open + 17, s.find(']', open) - open - 17));
    }
    if (p) pclose(p);
    EXPECT_EQ(needed, (std::set<std::string>{"libregina.so.3", "libc.so.6", "ld-linux-x86-64.so.2"}));
    const std::string link = lib.substr(0, lib.rfind('/') + 1) + "TAVIMOR";
    char target[256] = {};
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0) << link;
    EXPECT_STREQ(target, "libtavimor.so");
}

TEST(Loader, StartUpCodeLiesTogether) {
    // What runs at every load and every exit (the initialisers, the loader,
    // the run-time's exit-time destructors) lies in the 64 KB block of the
    // dynamic linker's entry, which the kernel maps with one fault; no
    // separate exit entry point is called.
    if (!tavimor::test::sanitizer_preload().empty()) GTEST_SKIP() << "sanitizer builds are laid out by default";
    const std::string lib = TAVIMOR_LIBRARY;
    std::map<std::string, unsigned long> at;
    FILE* p = popen(("nm " + lib).c_str(), "r");
    char line[4096];
    while (p && std::fgets(line, sizeof line, p)) {
        char address[32], type[4], name[4000];
        if (std::sscanf(line, "%31s %3s %3999s", address, type, name) != 3) continue;
        const std::string n(name);
        if (n == "_init" || n == "TavimorLoadFuncs" || n.rfind("_GLOBAL__sub_I_", 0) == 0 ||
            n.find("constant_init") != std::string::npos)
            at[n] = std::stoul(address, nullptr, 16);
    }
    if (p) pclose(p);
    ASSERT_TRUE(at.count("_init") && at.count("TavimorLoadFuncs"));
    EXPECT_GE(at.size(), 5u);
    for (const auto& [name, address] : at) EXPECT_EQ(address >> 16, at["_init"] >> 16) << name;
    std::string dynamic;
    p = popen(("readelf -d " + lib).c_str(), "r");
    while (p && std::fgets(line, sizeof line, p)) dynamic += line;
    if (p) pclose(p);
    EXPECT_NE(dynamic.find("(INIT)"), std::string::npos);
    EXPECT_EQ(dynamic.find("(FINI)"), std::string::npos);
}

TEST(Loader, RelocatedDataFitsTwoPages) {
    // The dynamic linker writes every page of relocated read-only data at each
    // load; the library's constant tables hold no pointers, so the run-time's
    // own tables and the linker's entries fill two pages at most.
    if (!tavimor::test::sanitizer_preload().empty()) GTEST_SKIP() << "sanitizer builds are laid out by default";
    FILE* p = popen(("readelf -lW " + std::string(TAVIMOR_LIBRARY)).c_str(), "r");
    char line[512];
    unsigned long size = 0;
    while (p && std::fgets(line, sizeof line, p)) {
        char type[32];
        unsigned long offset, virt, phys, filesz, memsz;
        if (std::sscanf(line, "%31s %lx %lx %lx %lx %lx", type, &offset, &virt, &phys, &filesz, &memsz) == 6 &&
            std::string(type) == "GNU_RELRO")
            size = memsz;
    }
    if (p) pclose(p);
    EXPECT_GT(size, 0u);
    EXPECT_LE(size, 8192u) << "a constant table with pointers in it?";
}
