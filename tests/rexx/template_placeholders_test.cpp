// gettextfile from REXX: the placeholder scanner case by case, and a real
// page template filled in as a whole.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "rexx/rexx_harness.h"

using tavimor::test::rexx_value;
using tavimor::test::temp_dir;

namespace {

std::string template_file(const std::string& bytes) {
    static int n = 0;
    const std::string path = temp_dir() + "/t" + std::to_string(++n) + ".html";
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Fills in bytes with setup run first; extra are further arguments after
// the variable name.  Answers the status, a bar and the output.
std::string fill(const std::string& bytes, const std::string& setup, const std::string& extra = "") {
    return rexx_value("parse arg f;" + setup + "; out = '(unset)'; r = gettextfile(f, 'out'" + extra +
                          "); return r'|'out",
                      {template_file(bytes)});
}

}  // namespace

TEST(TemplateFile, Placeholders) {
    struct Case {
        const char* text;
        const char* setup;
        const char* extra;
        const char* expected;
    } cases[] = {
        {"Hello #name#!", "name = 'Ann'", "", "0|Hello Ann!\r\n"},
        {"Hello #name#!", "drop name", "", "0|Hello !\r\n"},
        {"Hello #name#!", "drop name", ", 'show'", "0|Hello #NAME#!\r\n"},
        // A doubled delimiter gives one and opens a placeholder with the second.
        {"Item ##NUM#", "num = 5", "", "0|Item #5\r\n"},
        {"a ## b ###num#", "num = 5", "", "0|a ## b ##5\r\n"},
        // Blank, quote and ">" end an attempt, which is copied unchanged.
        {"<td bgcolor=\"#FF0000\"><a href=\"#top\">a # b</a>#x>", "x = 1", "",
         "0|<td bgcolor=\"#FF0000\"><a href=\"#top\">a # b</a>#x>\r\n"},
        {"#A b# and #", "a = 'no'", "", "0|#A b# and #\r\n"},
        // Placeholders do not span lines, whatever the line end.
        {"#NA\nME# #NA\rME# #NA\r\nME#", "name = 'no'", "", "0|#NA\r\nME# #NA\r\nME# #NA\r\nME#\r\n"},
        // Widths: cut, padded, default 10, a plus sign allowed, a minus not.
        {"[#L5:NAME#][#R6:name#]", "name = 'Annabel'", "", "0|[Annab][Annabe]\r\n"},
        {"[#L5:NAME#][#R6:name#]", "name = 'Ann'", "", "0|[Ann  ][   Ann]\r\n"},
        {"[#Lx:NAME#][#L+4:NAME#][#R-4:NAME#][#L0:NAME#]", "name = 'Ann'", "",
         "0|[Ann       ][Ann ][       Ann][]\r\n"},
        {"[#L-0:NAME#][#R99999999999:NAME#]", "name = 'Ann'", "", "0|[Ann       ][       Ann]\r\n"},
        // Only L and R justify; anything else is removed, also with SHOW.
        {"[#X5:NAME#]", "name = 'Ann'", ", 'SHOW'", "0|[]\r\n"},
        {"[#L5:GONE#][#GONE#]", "drop gone", ", 'SHOW'", "0|[#GONE#][#GONE#]\r\n"},
        // A colon too early or last leaves a plain name that no variable
        // can have: it stands for the empty text.
        {"[#L:X#][#X:#]", "", ", 'SHOW'", "0|[][]\r\n"},
        {"#s.1#-#S.2#", "s.1 = 'a'; s.2 = 'b'", "", "0|a-b\r\n"},
        // A prefix limits which placeholders are filled; others go.
        {"#PAGE_TITLE#|#OTHER#|#L3:page_x#", "page_title = 'T'; other = 'O'; page_x = 'xyz1'",
         ", 'SHOW', , ' page_ '", "0|T||xyz\r\n"},
        {"#PAGE_GONE#", "drop page_gone", ", 'SHOW', , 'PAGE_'", "0|#PAGE_GONE#\r\n"},
        // Another delimiter: the first character of the trimmed argument.
        {"$NAME$ #NAME# $$", "name = 'Ann'", ", , '$'", "0|Ann #NAME# $$\r\n"},
        {"%NAME%", "name = 'Ann'", ", , ' %$ '", "0|Ann\r\n"},
        {"#NAME#", "name = 'Ann'", ", , ''", "0|Ann\r\n"},
        // Values are inserted whole, line ends and delimiters included,
        // and are not scanned again.
        {"<#V#>", "v = 'a#B#' || '0d0a'x || 'c'", "", "0|<a#B#\r\nc>\r\n"},
        // Every line ends in CR LF, an empty one too.
        {"a\r\n\r\nb", "", "", "0|a\r\n\r\nb\r\n"},
        // An empty file stores nothing.
        {"", "", "", "0|(unset)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fill(c.text, c.setup, c.extra), c.expected) << c.text << " / " << c.setup << c.extra;
}

TEST(TemplateFile, FailuresAndCounts) {
    const std::string dir = temp_dir();
    EXPECT_EQ(rexx_value("parse arg f; out = 'kept'; r = gettextfile(f, 'out'); return r out",
                         {dir + "/missing.html"}),
              "1 kept");
    EXPECT_EQ(rexx_value("parse arg f; out = 'kept'; r = gettextfile(f, 'out'); return r out", {dir}),
              "1 kept");
    EXPECT_EQ(rexx_value("parse arg f; return gettextfile(f, 'a b')", {template_file("x")}), "1");
    EXPECT_EQ(rexx_value("signal on syntax name t; return gettextfile('x')\nt: return 'SYNTAX' rc"),
              "SYNTAX 40");
}

TEST(TemplateFile, HtmlPage) {
    const std::string page =
        "<!DOCTYPE html>\n"
        "<html><head><title>#TITLE#</title>\n"
        "<style>body { color: #333333; } a.top { background: #FFEEDD }</style></head>\n"
        "<body bgcolor=\"#FFFFFF\">\n"
        "<h1 id=\"top\">#Title#</h1>\n"
        "<p>Dear #user.name#, your order ##ORDER# of #DATE# is ready.</p>\n"
        "<pre>\n"
        "#L12:ITEM.1##R8:PRICE.1#\n"
        "#L12:ITEM.2##R8:PRICE.2#\n"
        "</pre>\n"
        "<p>#MISSING#<a href=\"#top\">back to top</a> &#169; 2026</p>\n"
        "</body></html>\n";
    const std::string setup =
        "title = 'Order status'; user.name = 'Ann Smith'; order = 4711; date = '22-12-2026';"
        "item.1 = 'Notebook'; price.1 = '3.50'; item.2 = 'Fountain pen, black'; price.2 = '24.00'";
    const std::string expected =
        "0|<!DOCTYPE html>\r\n"
        "<html><head><title>Order status</title>\r\n"
        "<style>body { color: #333333; } a.top { background: #FFEEDD }</style></head>\r\n"
        "<body bgcolor=\"#FFFFFF\">\r\n"
        "<h1 id=\"top\">Order status</h1>\r\n"
        "<p>Dear Ann Smith, your order #4711 of 22-12-2026 is ready.</p>\r\n"
        "<pre>\r\n"
        "Notebook        3.50\r\n"
        "Fountain pen   24.00\r\n"
        "</pre>\r\n"
        "<p><a href=\"#top\">back to top</a> &#169; 2026</p>\r\n"
        "</body></html>\r\n";
    EXPECT_EQ(fill(page, setup), expected);
}

TEST(TemplateFile, LargeResultStoredWhole) {
    // Results go into the variable, not the 255-character function result.
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "row #N# of #L4:M#\n";
    const std::string out = rexx_value(
        "parse arg f; n = 'x'; m = 'abcdef'; call gettextfile f, 'out';"
        "return length(out) right(out, 15)",
        {template_file(text)});
    EXPECT_EQ(out, std::to_string(20000 * 15) + " row x of abcd\r\n");
}
