// Page layout of the markup: the exact content stream of each page for text
// lines, labels, rectangles, lines, divisions and page breaks, line wrapping
// and the page breaks that the text height forces.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pdf/page_layout.h"
#include "unit/qpdf_check.h"

using tavimor::pdf::make_document;
using tavimor::pdf::Stamp;
using tavimor::test::expect_qpdf_clean;

namespace {

const Stamp stamp{"20090105090703", "05-01-2009", "09:07:03 am"};

// The content streams of the document of markup, page by page.
std::vector<std::string> pages(const std::string& markup) {
    const std::string doc = make_document(markup, "", "", "", stamp);
    expect_qpdf_clean(doc);
    std::vector<std::string> out;
    for (std::size_t p = doc.find("\r\nstream\r\n"); p != std::string::npos;
         p = doc.find("\r\nstream\r\n", p + 1)) {
        // Page contents have their length in an object of its own; the
        // streams of embedded fonts do not.
        if (doc.compare(p - 8, 8, " 0 R\r\n>>") != 0) continue;
        const std::size_t start = p + 10;
        out.push_back(doc.substr(start, doc.find("endstream\r\n", start) - start));
    }
    return out;
}

const std::string crlf = "\r\n";
const std::string textstart = " 0 0 0 rg /F1 12 Tf 1 0 0 1 65 770 Tm 12 TL\r\n";

std::string lines(int from, int to) {
    std::string m;
    for (int i = from; i <= to; ++i) m += "L" + std::to_string(i) + (i < to ? crlf : "");
    return m;
}

}  // namespace

TEST(PdfLayout, ContentStreamOfEachKindOfLine) {
    const struct {
        std::string markup, content;
    } cases[] = {
        {"Hello\r\nWorld", "BT\r\n" + textstart + "(Hello)'\r\n(World)'\r\nET\r\n"},
        {"Hello\r\n", "BT\r\n" + textstart + "(Hello)'\r\nET\r\n"},
        {"", "BT\r\n" + textstart + "(       )'\r\nET\r\n"},
        {"A\r\n\r\nB", "BT\r\n" + textstart + "(A)'\r\n()'\r\n(B)'\r\nET\r\n"},
        {"(a\\b)", "BT\r\n" + textstart + "(\\(a\\\\b\\))'\r\nET\r\n"},
        {"a\rb\nc", "BT\r\n" + textstart + "(a b c)'\r\nET\r\n"},
        {":LABEL HELVETICA-BOLD 18 100 50 FF0000;Page %page of the report",
         "BT\r\n1 0 0 rg /F4 18 Tf 1 0 0 1 100 720 Tm 18 TL\r\n(Page 1 of the report)'\r\nET\r\n"},
        {":label courier 1 -5 x;Text", "BT\r\n0 0 0 rg /F1 12 Tf 1 0 0 1 0 770 Tm 12 TL\r\n(Text)'\r\nET\r\n"},
        {":Label Courier-Bold 9 10 +20 ff0000;x", "BT\r\n0 0 0 rg /F2 9 Tf 1 0 0 1 10 750 Tm 9 TL\r\n(x)'\r\nET\r\n"},
        {":LABEL HELVETICA 14 0 0 803300;d %DATE t %Time p %PAGE",
         "BT\r\n0.5019 0.2 0 rg /F3 14 Tf 1 0 0 1 0 770 Tm 14 TL\r\n(d 05-01-2009 t 09:07:03 am p 1)'\r\nET\r\n"},
        // Without ";" the whole line is the text and every parameter its default.
        {":LABEL HELVETICA 20 (x)", "BT\r\n0 0 0 rg /F1 12 Tf 1 0 0 1 0 770 Tm 12 TL\r\n(:LABEL HELVETICA 20 \\(x\\))'\r\nET\r\n"},
        {":RECT 50 100 200 40 3 00FF00", "q 0 1 0 rg 2 w\r\n50 630 200 40 re b Q\r\n"},
        {":RECT 50 100 200 40", "q 0.5 w\r\n50 630 200 40 re s Q\r\n"},
        {":rect 1 2 3 4 4 ff0000", "q 1 0 0 rg 3 w\r\n1 764 3 4 re b Q\r\n"},
        {":RECT x y", "q 0.5 w\r\n0 670 100 100 re s Q\r\n"},
        {":RECT +5 -10 -20 30 9 12345", "q 0.5 w\r\n5 750 -20 30 re s Q\r\n"},
        {":LINE 65 200 547 200 2", "q 1 w\r\n65 570 m 547 570 l s Q\r\n"},
        {":LINE ", "q 0.5 w\r\n200 770 m 100 770 l s Q\r\n"},
        {":LINE", "BT\r\n" + textstart + "(:LINE)'\r\nET\r\n"},
        {":RECT", "BT\r\n" + textstart + "(:RECT)'\r\nET\r\n"},
        {":DIVISION 300\r\n:RECT 0 0 10 10", "q 0.5 w\r\n0 460 10 10 re s Q\r\n"},
        {":DIVISION\r\n:NEWPAGE", ""},
        // The text state machine: BT only when no text object is open, the
        // text settings again after a label, ET before graphics and divisions.
        {"T1\r\n:LABEL HELVETICA 10 5 5;A\r\nB\r\n:RECT 1 2 3 4\r\nC\r\n:DIVISION\r\nD\r\n"
         ":DIVISION 100\r\n:LABEL HELVETICA 10 0 0;E\r\n:LINE 1 2 3 4\r\n:LABEL COURIER;F",
         "BT\r\n" + textstart + "(T1)'\r\n"
         "0 0 0 rg /F3 10 Tf 1 0 0 1 5 765 Tm 10 TL\r\n(A)'\r\n"
         " 0 0 0 rg /F1 12 Tf 1 0 0 1 65 758 Tm 12 TL\r\n(B)'\r\nET\r\n"
         "q 0.5 w\r\n1 764 3 4 re s Q\r\n"
         "BT\r\n 0 0 0 rg /F1 12 Tf 1 0 0 1 65 746 Tm 12 TL\r\n(C)'\r\nET\r\n"
         "BT\r\n 0 0 0 rg /F1 12 Tf 1 0 0 1 65 734 Tm 12 TL\r\n(D)'\r\nET\r\n"
         "BT\r\n0 0 0 rg /F3 10 Tf 1 0 0 1 0 670 Tm 10 TL\r\n(E)'\r\nET\r\n"
         "q 0.5 w\r\n1 668 m 3 666 l s Q\r\n"
         "BT\r\n0 0 0 rg /F1 12 Tf 1 0 0 1 0 670 Tm 12 TL\r\n(F)'\r\nET\r\n"},
    };
    for (const auto& c : cases) {
        const auto p = pages(c.markup);
        ASSERT_EQ(p.size(), 1u) << c.markup;
        EXPECT_EQ(p[0], c.content) << c.markup;
    }
}

TEST(PdfLayout, WrapsLongLinesAtBlanksAndNeverLabels) {
    const std::string words = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu "
                              "xi omicron pi rho sigma tau up";  // 100 characters
    ASSERT_EQ(words.size(), 100u);
    const std::string label = ":LABEL COURIER;" + std::string(105, 'z');
    const struct {
        std::string markup;
        std::vector<std::string> shown;
    } cases[] = {
        {words, {"alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu ",
                 "xi omicron pi rho sigma tau up"}},
        {words + "\r\nnext", {"alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu ",
                              "xi omicron pi rho sigma tau up", "next"}},
        {std::string(100, 'x'), {std::string(70, 'x'), std::string(30, 'x')}},
        {std::string(70, 'x') + "\r\ny", {std::string(70, 'x'), "y"}},
        {std::string(71, 'x'), {std::string(70, 'x'), "x"}},
        {std::string(69, 'x') + " yy", {std::string(69, 'x') + " ", "yy"}},
        {" " + std::string(80, 'x'), {" ", std::string(70, 'x'), std::string(10, 'x')}},
        {label, {std::string(105, 'z')}},
        {label + "\r\nend", {std::string(105, 'z'), "end"}},
    };
    for (const auto& c : cases) {
        const auto p = pages(c.markup);
        ASSERT_EQ(p.size(), 1u) << c.markup;
        std::vector<std::string> shown;
        for (std::size_t at = p[0].find("\r\n("); at != std::string::npos; at = p[0].find("\r\n(", at + 1)) {
            const std::size_t end = p[0].find(")'\r\n", at);
            shown.push_back(p[0].substr(at + 3, end - at - 3));
        }
        EXPECT_EQ(shown, c.shown) << c.markup;
    }
}

TEST(PdfLayout, PagesBreakByTextHeightNewPageAndDivision) {
    const auto sixty = pages(lines(1, 60));
    ASSERT_EQ(sixty.size(), 1u);
    EXPECT_NE(sixty[0].find("(L60)'\r\nET\r\n"), std::string::npos);

    const auto sixtyone = pages(lines(1, 61));
    ASSERT_EQ(sixtyone.size(), 2u);
    EXPECT_EQ(sixtyone[1], "BT\r\n" + textstart + "(L61)'\r\nET\r\n");

    const auto forced = pages("A\r\n:NEWPAGE\r\nB");
    ASSERT_EQ(forced.size(), 2u);
    EXPECT_EQ(forced[1], "BT\r\n" + textstart + "(B)'\r\nET\r\n");
    EXPECT_EQ(pages("A\r\n:NEWPAGE").size(), 1u);
    const auto twice = pages(":NEWPAGE\r\n:NEWPAGE\r\nX");
    ASSERT_EQ(twice.size(), 3u);
    EXPECT_EQ(twice[0], "");
    EXPECT_EQ(twice[1], "");

    // A division low on the page leaves room for two text lines (R = 70).
    const auto low = pages(":DIVISION 700\r\n" + lines(1, 3));
    ASSERT_EQ(low.size(), 2u);
    EXPECT_EQ(low[0], "BT\r\n 0 0 0 rg /F1 12 Tf 1 0 0 1 65 70 Tm 12 TL\r\n(L1)'\r\n(L2)'\r\nET\r\n");
    EXPECT_EQ(pages(":DIVISION 800\r\nA").size(), 2u);
    // A division without a value moves R below the text written so far.
    const auto moved = pages(lines(1, 30) + "\r\n:DIVISION\r\n" + lines(31, 61));
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_NE(moved[0].find(" 65 410 Tm 12 TL\r\n(L31)'"), std::string::npos);
    EXPECT_NE(moved[1].find("(L61)'"), std::string::npos);

    // Labels take no text height: a thousand of them fit on one page.
    std::string many;
    for (int i = 0; i < 1000; ++i) many += ":LABEL COURIER 8 0 0;%PAGE\r\n";
    EXPECT_EQ(pages(many).size(), 1u);
}

TEST(PdfLayout, PageNumbersAndLongDocuments) {
    const auto p = pages(lines(1, 120) + "\r\n:LABEL HELVETICA 9 300 10;page %PAGE");
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[2], "BT\r\n0 0 0 rg /F3 9 Tf 1 0 0 1 300 760 Tm 9 TL\r\n(page 3)'\r\nET\r\n");

    std::string big;
    big.reserve(100000 * 40);
    for (int i = 0; i < 100000; ++i) big += "A line of the long document, number " + std::to_string(i) + "\r\n";
    const auto all = pages(big);
    EXPECT_EQ(all.size(), 1667u);
    EXPECT_NE(all.back().find("number 99999)'"), std::string::npos);
}

TEST(PdfLayout, HugeNumbersStayBounded) {
    const auto p = pages(":RECT 99999999999999999999999 -99999999999999999999 1 1\r\n"
                         ":DIVISION -99999999999999999999999\r\nA");
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0], "q 0.5 w\r\n1000000000000 1000000000769 1 1 re s Q\r\n"
                    "BT\r\n 0 0 0 rg /F1 12 Tf 1 0 0 1 65 1000000000770 Tm 12 TL\r\n(A)'\r\nET\r\n");
}

TEST(PdfLayout, ColourSharesAsDecimalTextCutToSixCharacters) {
    for (int v = 0; v < 256; ++v) {
        char hex[8], share[40];
        std::snprintf(hex, sizeof hex, "%02X0000", v);
        const int n = std::snprintf(share, sizeof share, "%.15g", v / 255.0);
        const std::string want = std::string(share, n < 6 ? n : 6) + " 0 0 rg";
        EXPECT_EQ(tavimor::pdf::colour_operand(hex), want) << hex;
    }
    EXPECT_EQ(tavimor::pdf::colour_operand("FF8033"), "1 0.5019 0.2 rg");
    for (const char* refused : {"ff0000", "FF000", "FF00000", "GG0000", "", "-F0000"})
        EXPECT_FALSE(tavimor::pdf::colour_operand(refused)) << refused;
}

// The characters one line of a content stream shows: the bytes of its
// literal strings (an escape counts once), four hexadecimal digits for
// each embedded character.
std::size_t shown_count(std::string_view line) {
    std::size_t n = 0, digits = 0;
    char open = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char ch = line[i];
        if (open == 0) {
            if (ch == '(' || ch == '<') open = ch;
        } else if (open == '(') {
            if (ch == ')') open = 0;
            else {
                if (ch == '\\') ++i;
                ++n;
            }
        } else if (ch == '>') {
            open = 0;
        } else {
            ++digits;
        }
    }
    return n + digits / 4;
}

// UTF-8 text wraps and is cut at characters; the embedded characters of a
// line count one each like the rest.
TEST(PdfLayout, WrapCountsCharactersOfUtf8Text) {
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    const struct {
        std::string markup;
        std::vector<std::size_t> shown;
    } cases[] = {
        {repeat("é", 100), {70, 30}},
        {repeat("ł", 100), {70, 30}},
        {repeat("Łódźx ", 20), {66, 54}},
        {std::string(69, 'x') + " żż", {70, 2}},
        {repeat("東", 70) + "\r\n" + repeat("東", 71), {70, 70, 1}},
        {repeat("\xE9", 100), {70, 30}},  // bytes
        {":LABEL COURIER;" + repeat("ł", 100), {100}},
    };
    for (const auto& c : cases) {
        const auto p = pages(c.markup);
        ASSERT_EQ(p.size(), 1u) << c.markup;
        // The lines between the text settings and ET.
        std::vector<std::size_t> shown;
        std::size_t from = p[0].find("\r\n", p[0].find(" Tm ")) + 2;
        for (std::size_t end; (end = p[0].find("\r\n", from)) != std::string::npos && p[0].compare(from, 2, "ET") != 0;
             from = end + 2)
            shown.push_back(shown_count(std::string_view(p[0]).substr(from, end - from)));
        EXPECT_EQ(shown, c.shown) << c.markup;
    }
}

// Where a line's characters leave Windows-1252 it switches to the embedded
// face of its font and back; the standard font is current after the line.
TEST(PdfLayout, LinesSwitchToTheEmbeddedFaceAndBack) {
    const struct {
        std::string markup, content;
    } cases[] = {
        {"Łódź (x)", "BT\r\n" + textstart + "/F5 12 Tf <0001>' /F1 12 Tf (\xF3" "d) Tj /F5 12 Tf <0002> Tj /F1 12 Tf ( \\(x\\)) Tj\r\nET\r\n"},
        {"Zoë\r\nŁŁ\r\nŁ", "BT\r\n" + textstart + "(Zo\xEB)'\r\n/F5 12 Tf <00010001>' /F1 12 Tf\r\n/F5 12 Tf <0001>' /F1 12 Tf\r\nET\r\n"},
        {":LABEL HELVETICA-BOLD 18 10 20;€ Ω–", "BT\r\n0 0 0 rg /F4 18 Tf 1 0 0 1 10 750 Tm 18 TL\r\n(\x80 )' /F8 18 Tf <0001> Tj /F4 18 Tf (\x96) Tj\r\nET\r\n"},
        // Each face numbers its own characters.
        {"ψ\r\n:LABEL HELVETICA 9 0 0;χψ", "BT\r\n" + textstart + "/F5 12 Tf <0001>' /F1 12 Tf\r\n0 0 0 rg /F3 9 Tf 1 0 0 1 0 770 Tm 9 TL\r\n/F7 9 Tf <00010002>' /F3 9 Tf\r\nET\r\n"},
        // What DejaVu lacks goes to the fallback face /F9, one for all four
        // styles, straight from and back to the DejaVu face; a character
        // neither has stays with DejaVu (its box).
        {"Kyōto 京都Ω", "BT\r\n" + textstart + "(Ky)' /F5 12 Tf <0001> Tj /F1 12 Tf (to ) Tj /F9 12 Tf <00010002> Tj /F5 12 Tf <0002> Tj /F1 12 Tf\r\nET\r\n"},
        {"都\r\n:LABEL HELVETICA-BOLD 9 0 0;京都\U0010FFFD", "BT\r\n" + textstart + "/F9 12 Tf <0001>' /F1 12 Tf\r\n0 0 0 rg /F4 9 Tf 1 0 0 1 0 770 Tm 9 TL\r\n/F9 9 Tf <00020001>' /F8 9 Tf <0001> Tj /F4 9 Tf\r\nET\r\n"},
    };
    for (const auto& c : cases) {
        const auto p = pages(c.markup);
        ASSERT_EQ(p.size(), 1u) << c.markup;
        EXPECT_EQ(p[0], c.content) << c.markup;
    }
}
