// The PDF file structure: object order, cross-reference offsets, trailer,
// stream lengths and the information dictionary, checked by reading the
// document back the way a PDF reader would (through startxref and xref).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "pdf/pdf_file.h"
#include "unit/qpdf_check.h"

using tavimor::pdf::DocumentInfo;
using tavimor::pdf::FileWriter;
using tavimor::test::expect_qpdf_clean;

namespace {

// Element 0 of offsets belongs to the free entry and stays 0, and body has no key 0. If startxref
// is missing, the reading comes back empty.
struct Reading {
    std::size_t size = 0;                 // /Size
    std::vector<std::size_t> offsets;     // by object number
    std::vector<std::size_t> order;       // object numbers in file order
    std::map<std::size_t, std::string> body;  // text between the object line and "endobj"
};

// Moves pos to the first byte after the digits, which callers use to check what follows the
// number. Without a digit the test fails, pos stays put and the result is 0.
std::size_t number_at(const std::string& doc, std::size_t& pos) {
    std::size_t v = 0, start = pos;
    while (pos < doc.size() && doc[pos] >= '0' && doc[pos] <= '9') v = v * 10 + (doc[pos++] - '0');
    // EXPECT and not ASSERT, here and in read: ASSERT returns without a value, so it compiles only
    // in functions returning void.
    EXPECT_GT(pos, start) << "number expected at " << start;
    return v;
}

// Reads doc through its trailer and cross-reference table, failing the test
// on every deviation from the layout readers rely on (and on any complaint
// of qpdf).
Reading read(const std::string& doc) {
    expect_qpdf_clean(doc);
    Reading r;
    EXPECT_TRUE(doc.rfind("%PDF-1.1\r\n", 0) == 0 || doc.rfind("%PDF-1.3\r\n", 0) == 0) << doc.substr(0, 10);
    EXPECT_EQ(doc.substr(10, 7), std::string("%\xD4\xD2\xA4\xCB\r\n"));
    const std::string tail = "\r\n%%EOF\r\n";
    EXPECT_EQ(doc.substr(doc.size() - tail.size()), tail);
    const std::size_t sx = doc.rfind("startxref\r\n");
    EXPECT_NE(sx, std::string::npos);
    // Going on would add 11 to npos, which wraps round to 10 and reads a number out of the file's
    // second line.
    if (sx == std::string::npos) return r;
    std::size_t pos = sx + 11;
    const std::size_t xref = number_at(doc, pos);
    // pos stands right after the last digit and tail begins with the line break that ends the
    // number, so the sum is exact only if nothing else lies between.
    EXPECT_EQ(pos + tail.size(), doc.size()) << "startxref number then %%EOF ends the file";
    EXPECT_EQ(doc.substr(xref, 8), "xref\r\n0 ");
    pos = xref + 8;
    r.size = number_at(doc, pos);
    EXPECT_EQ(doc.substr(pos, 2), "\r\n");
    pos += 2;
    // From here on pos stays at the start of entry 0. Each entry is 20 bytes, ending in a blank
    // and a carriage return without a line feed, so entry n starts at pos + 20 * n.
    EXPECT_EQ(doc.substr(pos, 20), "0000000000 65535 f \r");
    r.offsets.assign(r.size, 0);
    for (std::size_t n = 1; n < r.size; ++n) {
        const std::string entry = doc.substr(pos + 20 * n, 20);
        EXPECT_EQ(entry.substr(10), " 00000 n \r") << "entry " << n;
        std::size_t p = 0;
        r.offsets[n] = number_at(entry, p);
        // number_at stops at the blank after the offset, so p is 10 only when the offset is padded
        // with zeros to its full width.
        EXPECT_EQ(p, 10u) << "ten digits in entry " << n;
        const std::string head = std::to_string(n) + " 0 obj\r\n";
        EXPECT_EQ(doc.substr(r.offsets[n], head.size()), head) << "object " << n;
        EXPECT_EQ(doc.substr(r.offsets[n] - 2, 2), "\r\n") << "object " << n << " starts a line";
        // Takes the first endobj line after the object's start: a test stream that contains this
        // text itself would have its body cut short there.
        const std::size_t end = doc.find("endobj\r\n", r.offsets[n]);
        r.body[n] = doc.substr(r.offsets[n] + head.size(), end - r.offsets[n] - head.size());
    }
    const std::string trailer = "trailer\r\n<<\r\n/Size " + std::to_string(r.size) +
                                "\r\n/Root 2 0 R\r\n/Info 1 0 R\r\n>>\r\nstartxref\r\n";
    EXPECT_EQ(doc.substr(pos + 20 * r.size, trailer.size()), trailer);
    // The trailer text ends with the startxref line, so this ties the startxref found from the end
    // of the file to the one right behind the table.
    EXPECT_EQ(pos + 20 * r.size + trailer.size(), sx + 11);

    // A multimap, so that two entries with the same offset both stay in order instead of one
    // vanishing.
    std::multimap<std::size_t, std::size_t> by_offset;
    for (std::size_t n = 1; n < r.size; ++n) by_offset.emplace(r.offsets[n], n);
    for (const auto& [offset, n] : by_offset) r.order.push_back(n);
    return r;
}

// The fixed creation date makes the information dictionary comparable byte for byte. The three
// empty strings are title, subject and author.
std::string document(const std::vector<std::string>& contents, const DocumentInfo& info = {"20090105090703", "", "", ""}) {
    FileWriter w(info);
    for (const auto& c : contents) w.add_page(c);
    return w.finish();
}

}  // namespace

// Size 12 counts the free entry 0 and objects 1 to 11. Object 3, the page tree, comes last in the
// file although its number is low.
TEST(PdfFile, OnePageObjectsInOrderWithExactOffsets) {
    const std::string doc = document({"BT\r\nET\r\n"});
    Reading r = read(doc);
    EXPECT_EQ(r.size, 12u);
    EXPECT_EQ(r.order, (std::vector<std::size_t>{1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 3}));
    EXPECT_EQ(r.offsets[1], 17u);
    EXPECT_NE(doc.find("xref\r\n0 12\r\n"), std::string::npos);
    EXPECT_EQ(r.body[2], "<<\r\n/Type /Catalog\r\n/Pages 3 0 R\r\n>>\r\n");
    EXPECT_EQ(r.body[7], "<<\r\n/Type /Font\r\n/Subtype /Type1\r\n/Name /F4\r\n/BaseFont /Helvetica-Bold\r\n>>\r\n");
    EXPECT_EQ(r.body[8], "<<\r\n/Font << /F1 4 0 R /F2 5 0 R /F3 6 0 R /F4 7 0 R >>\r\n"
                         "/ProcSet [ /PDF /Text ]\r\n>>\r\n");
    EXPECT_EQ(r.body[9], "<<\r\n/Type /Page\r\n/Parent 3 0 R\r\n/Resources 8 0 R\r\n/Contents 10 0 R\r\n>>\r\n");
    EXPECT_EQ(r.body[10], "<<\r\n/Length 11 0 R\r\n>>\r\nstream\r\nBT\r\nET\r\nendstream\r\n");
    // The two lines BT and ET with their line breaks are 4 + 4 = 8 bytes; the stream and endstream
    // lines do not count.
    EXPECT_EQ(r.body[11], "8\r\n");
    EXPECT_EQ(r.body[3], "<<\r\n/Type /Pages\r\n/Count 1\r\n/MediaBox [ 0 0 612 792 ]\r\n"
                         "/Kids [ 9 0 R ]\r\n>>\r\n");
}

// Each page takes three numbers from 9 on: page, contents, length. Three pages give 9 + 3 * 3 =
// 18, and the second page has 12, 13 and 14.
TEST(PdfFile, ThreePagesWithTheirStreamsAndLengths) {
    const std::string big(118, 'x');
    const std::string doc = document({"a\r\n", big + "\r\n", ""});
    Reading r = read(doc);
    EXPECT_EQ(r.size, 18u);
    EXPECT_NE(r.body[3].find("/Count 3\r\n"), std::string::npos);
    EXPECT_NE(r.body[3].find("/Kids [ 9 0 R 12 0 R 15 0 R ]\r\n"), std::string::npos);
    EXPECT_EQ(r.order.back(), 3u);
    EXPECT_EQ(r.body[11], "3\r\n");
    // 118 letters and the line break make 120.
    EXPECT_EQ(r.body[14], "120\r\n");
    EXPECT_EQ(r.body[17], "0\r\n");
    EXPECT_EQ(r.body[13], "<<\r\n/Length 14 0 R\r\n>>\r\nstream\r\n" + big + "\r\nendstream\r\n");
    EXPECT_EQ(r.body[16], "<<\r\n/Length 17 0 R\r\n>>\r\nstream\r\nendstream\r\n");
    EXPECT_NE(r.body[15].find("/Contents 16 0 R\r\n"), std::string::npos);
}

TEST(PdfFile, InformationDictionary) {
    const std::string fixed = "<<\r\n/CreationDate (D:20090105090703)\r\n/Creator (An OS/2 Application!)\r\n"
                              "/Producer (Tavimor.dll for OS/2)\r\n";
    // Empty title, subject and author leave no entry at all, not an empty string.
    EXPECT_EQ(read(document({"x"})).body[1], fixed + ">>\r\n");
    // Entries keep their order; a title that would end the string early is escaped.
    EXPECT_EQ(read(document({"x"}, {"20090105090703", "a(b)\\c", "S", "A\r\nB"})).body[1],
              fixed + "/Title (a\\(b\\)\\\\c)\r\n/Subject (S)\r\n/Author (A  B)\r\n>>\r\n");
    EXPECT_EQ(read(document({"x"}, {"20090105090703", "", "", "Me"})).body[1],
              fixed + "/Author (Me)\r\n>>\r\n");
}

TEST(PdfFile, EscapingOfText) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"(a\\b)", "\\(a\\\\b\\)"},
        {"a\rb\nc\r\n", "a b c  "},
        {"\xE9t\xE9 \x01", "\xE9t\xE9 \x01"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string out = "prefix";
        // The result is appended, so the prefix must survive.
        tavimor::pdf::escape_text(c.in, out);
        EXPECT_EQ(out, "prefix" + c.out) << c.in;
    }
    // Every special byte at every place of a text longer than a few words.
    for (const char special : {'\r', '\n', '(', ')', '\\'}) {
        for (std::size_t at = 0; at < 25; ++at) {
            std::string in(25, 'x'), want(25, 'x');
            in[at] = special;
            // A line break is replaced in place, so the text stays at 25 bytes; the other three
            // gain a backslash and make it 26.
            if (special == '\r' || special == '\n') want[at] = ' ';
            else want.replace(at, 1, std::string{'\\', special});
            std::string out;
            tavimor::pdf::escape_text(in, out);
            EXPECT_EQ(out, want) << int(special) << " at " << at;
        }
    }
}

TEST(PdfFile, ManyPagesKeepTheTableExact) {
    std::vector<std::string> pages(2000, "BT\r\n(page)'\r\nET\r\n");
    const std::string doc = document(pages);
    Reading r = read(doc);
    // 9 + 3 * 2000 = 6009 entries, but order leaves out entry 0 and holds 6008. The last page
    // object is 9 + 3 * 1999 = 6006.
    EXPECT_EQ(r.size, 9u + 3 * 2000);
    EXPECT_EQ(r.order.size(), 8u + 3 * 2000);
    EXPECT_EQ(r.order.back(), 3u);
    EXPECT_NE(r.body[3].find(" 6006 0 R ]\r\n"), std::string::npos);
}

// A document beyond ASCII: PDF 1.3, the standard fonts in WinAnsiEncoding,
// objects added after the pages, and the resources written last so that
// they can name them.
TEST(PdfFile, EncodedDocumentWithObjectsAfterThePages) {
    DocumentInfo info{"20090105090703", "Bestätigung", "", "A\r\nB"};
    info.encoded = true;
    FileWriter w(info);
    w.add_page("BT\r\nET\r\n");
    // The single page used 9, 10 and 11, so the next free number is 12. The calls return the
    // object's number, which the resources below need.
    EXPECT_EQ(w.add_object("<<\r\n/Type /Font\r\n>>\r\n"), 12u);
    // The explicit length keeps the zero byte; built from the literal alone, the string would end
    // after the a.
    EXPECT_EQ(w.add_stream("/Length1 3\r\n", std::string("a\0b", 3)), 13u);
    w.add_resources(" /F5 12 0 R");
    const std::string doc = w.finish();
    EXPECT_EQ(doc.substr(0, 10), "%PDF-1.3\r\n");
    Reading r = read(doc);
    EXPECT_EQ(r.size, 14u);
    // Object 8 keeps its number but is written after 13, where the plain document has it before
    // the pages.
    EXPECT_EQ(r.order, (std::vector<std::size_t>{1, 2, 4, 5, 6, 7, 9, 10, 11, 12, 13, 8, 3}));
    // The title holds an ä and turns into hexadecimal UTF-16 behind the mark FEFF, with ä as 00E4.
    // The ASCII author stays a literal string, its line break two blanks.
    EXPECT_EQ(r.body[1].substr(r.body[1].find("/Title")),
              "/Title <FEFF004200650073007400E40074006900670075006E0067>\r\n/Author (A  B)\r\n>>\r\n");
    EXPECT_EQ(r.body[4], "<<\r\n/Type /Font\r\n/Subtype /Type1\r\n/Name /F1\r\n/BaseFont /Courier\r\n"
                         "/Encoding /WinAnsiEncoding\r\n>>\r\n");
    EXPECT_EQ(r.body[8], "<<\r\n/Font << /F1 4 0 R /F2 5 0 R /F3 6 0 R /F4 7 0 R /F5 12 0 R >>\r\n"
                         "/ProcSet [ /PDF /Text ]\r\n>>\r\n");
    // Unlike page contents, an added stream carries its length directly, followed by the caller's
    // entries. The line break before endstream is not counted in the 3.
    EXPECT_EQ(r.body[13], "<<\r\n/Length 3\r\n/Length1 3\r\n>>\r\nstream\r\na" + std::string(1, '\0') + "b\r\nendstream\r\n");
}
