// getfieldnames over the form data a script holds in WWWFORMDATA.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "rexx/rexx_harness.h"

using tavimor::test::rexx_value;

namespace {

// Lists the stem as "status count: name1|name2|..." for the form data.
std::string names(const std::string& formdata_expr, const char* content_type = nullptr,
                  const std::string& stem = "f") {
    // The variable is set in this process and stays set when names returns. A null type removes
    // it, so a value left by an earlier call cannot decide the result.
    if (content_type) setenv("CONTENT_TYPE", content_type, 1);
    else unsetenv("CONTENT_TYPE");
    // The name goes to getfieldnames as given, and the dot is added only afterwards, for reading
    // the stem back. Every name is followed by a bar, so empty ones stay visible: two of them
    // print as "0 2:||".
    return rexx_value("wwwformdata = " + formdata_expr + "; s = '" + stem +
                      "'; rc = getfieldnames(s); if right(s, 1) \\= '.' then s = s'.';"
                      "out = rc value(s'0')':'; do i = 1 to value(s'0'); out = out || value(s || i) || '|';"
                      "end; return out");
}

}  // namespace

TEST(GetFieldNames, RawNamesInOrder) {
    struct Case {
        const char* what;
        // Pasted into the program as a REXX expression, so literal text brings its own quotes and
        // rows can use hex strings or copies().
        std::string data;
        std::string expected;
    } cases[] = {
        {"two fields", "'a=1&b=2'", "0 2:a|b|"},
        {"duplicates and a name without value", "'a=1&a=2&b'", "0 3:a|a|b|"},
        {"double ampersand", "'x=1&&y=2'", "0 2:x|&y|"},
        {"names stay encoded", "'first+name=Joe&e%41=1'", "0 2:first+name|e%41|"},
        {"value holding an ampersand before the next equals", "'b&c=1'", "0 1:b&c|"},
        {"empty name", "'=1&=2'", "0 2:||"},
        {"trimmed of blanks and control characters", "'0d0a'x || '  p=1 ' || '0d0a'x", "0 1:p|"},
        {"no form data", "''", "1 0:"},
        {"blanks only", "'   '", "1 0:"},
        {"long form data", "copies('k=v&', 200) || 'last=1'", "0 201:" + [] {
             // 200 copies of "k=v&" give 200 names k, and "last=1" makes the count 201.
             std::string s;
             for (int i = 0; i < 200; ++i) s += "k|";
             return s + "last|";
         }()},
    };
    for (const auto& c : cases) EXPECT_EQ(names(c.data), c.expected) << c.what;
}

TEST(GetFieldNames, ContentTypes) {
    EXPECT_EQ(names("'a=1&b=2'", "application/x-www-form-urlencoded"), "0 2:a|b|");
    // Lines of a plain-text form are not separated by "&".
    EXPECT_EQ(names("'a=1' || '0d0a'x || 'b=2'", "text/plain"), "0 1:a|");
    // These types give the same answer as empty form data, status 1 and a count of 0, though the
    // data holds fields.
    EXPECT_EQ(names("'a=1&b=2'", "multipart/form-data; boundary=x"), "1 0:");
    EXPECT_EQ(names("'a=1&b=2'", "application/json"), "1 0:");
    unsetenv("CONTENT_TYPE");
}

TEST(GetFieldNames, StemNamesAndRefusals) {
    // A stem name without a dot gets one; any case works.
    EXPECT_EQ(names("'a=1'", nullptr, "Names"), "0 1:a|");
    EXPECT_EQ(rexx_value("wwwformdata = 'a=1&b=2'; rc = getfieldnames('list.'); return rc list.0 list.2"),
              "0 2 b");
    // A name the pool refuses gives status 2.
    EXPECT_EQ(rexx_value("wwwformdata = 'a=1'; return getfieldnames('bad name')"), "2");
    // The trap turns the error raised by the missing argument into a returned text; 40 is REXX's
    // number for an incorrect call.
    EXPECT_EQ(rexx_value("signal on syntax name t; return getfieldnames()\nt: return 'SYNTAX' rc"),
              "SYNTAX 40");
}
