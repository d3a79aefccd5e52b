// buildpdf called from REXX programs, with every document it makes checked
// by real PDF tools: qpdf for the structure, pdftotext for the text,
// pdfinfo for the information dictionary and page count, pdftoppm for the
// look of a page against a stored rendering.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "rexx/rexx_harness.h"

using tavimor::test::child_env;
using tavimor::test::rexx;
using tavimor::test::rexx_value;
using tavimor::test::run_process;
using tavimor::test::temp_dir;

namespace {

// Runs buildpdf on markup (held in variable DOC) with the other arguments
// given as REXX expressions; returns the status and the variable after the call.
struct Built {
    std::string status, doc;
};
Built build(const std::string& markup, const std::string& more_args = "") {
    const std::string out =
        rexx_value("parse arg doc; r = buildpdf('doc'" + more_args + "); return r || '|' || doc", {markup});
    const std::size_t bar = out.find('|');
    if (bar == std::string::npos) return {out, ""};
    return {out.substr(0, bar), out.substr(bar + 1)};
}

std::string save(const std::string& doc) {
    static int count = 0;
    const std::string path = temp_dir() + "/doc" + std::to_string(++count) + ".pdf";
    std::ofstream(path, std::ios::binary) << doc;
    return path;
}

// The tool's standard output; the test fails when the tool does not exit 0.
std::string tool(const std::vector<std::string>& argv) {
    const auto r = run_process(argv, tavimor::test::tool_env());
    EXPECT_EQ(r.exit_code, 0) << argv[0] << " " << argv.back() << "\n" << r.out;
    return r.out;
}

void qpdf_check(const std::string& path) {
    const std::string out = tool({"/usr/bin/qpdf", "--check", path});
    EXPECT_NE(out.find("No syntax or stream encoding errors found"), std::string::npos) << out;
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
}

std::string text_of_page(const std::string& path, int page) {
    const std::string n = std::to_string(page);
    return tool({"/usr/bin/pdftotext", "-layout", "-f", n, "-l", n, path, "-"});
}

std::string info(const std::string& path) { return tool({"/usr/bin/pdfinfo", path}); }

std::string crlf = "\r\n";

// Keeps SOURCE_DATE_EPOCH as a test wants it and restores it afterwards.
struct EpochSetting {
    std::string saved;
    bool had;
    explicit EpochSetting(const char* value) {
        const char* old = std::getenv("SOURCE_DATE_EPOCH");
        had = old != nullptr;
        if (had) saved = old;
        if (value) setenv("SOURCE_DATE_EPOCH", value, 1);
        else unsetenv("SOURCE_DATE_EPOCH");
    }
    ~EpochSetting() {
        if (had) setenv("SOURCE_DATE_EPOCH", saved.c_str(), 1);
        else unsetenv("SOURCE_DATE_EPOCH");
    }
};

struct Gray {
    int width = 0, height = 0;
    std::string pixels;
};

// Reads a binary PGM file (P5, maximum 255) as pdftoppm writes it.
Gray read_pgm(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    Gray g;
    std::string magic;
    int maxval = 0;
    f >> magic >> g.width >> g.height >> maxval;
    f.get();
    if (magic != "P5" || maxval != 255 || g.width <= 0 || g.height <= 0) return {};
    g.pixels.resize(static_cast<std::size_t>(g.width) * g.height);
    f.read(g.pixels.data(), static_cast<std::streamsize>(g.pixels.size()));
    if (!f) return {};
    return g;
}

}  // namespace

TEST(BuildPdf, CallStatusAndResult) {
    EXPECT_EQ(rexx_value("signal on syntax name t; call buildpdf; return 'no error'; t: return 'SYNTAX' rc"),
              "SYNTAX 40");
    // The interpreter refuses the name: nothing can be stored.
    EXPECT_EQ(rexx_value("return buildpdf('A B')"), "1");
    // The name is trimmed and upper-cased; the markup is replaced by the document.
    EXPECT_EQ(rexx_value("doc = 'Hi'; r = buildpdf('  doc  '); return r left(doc, 8)"), "0 %PDF-1.1");
}

TEST(BuildPdf, SmallDocumentReadByTheTools) {
    const Built b = build("Hello" + crlf + "World", ", '  The (first) report ', 'Sales', ' A. Writer '");
    ASSERT_EQ(b.status, "0");
    EXPECT_NE(b.doc.find("stream\r\nBT\r\n 0 0 0 rg /F1 12 Tf 1 0 0 1 65 770 Tm 12 TL\r\n(Hello)'\r\n"
                         "(World)'\r\nET\r\nendstream\r\n"),
              std::string::npos);
    const std::string path = save(b.doc);
    qpdf_check(path);
    const std::string i = info(path);
    EXPECT_NE(i.find("Title:           The (first) report\n"), std::string::npos) << i;
    EXPECT_NE(i.find("Subject:         Sales\n"), std::string::npos) << i;
    EXPECT_NE(i.find("Author:          A. Writer\n"), std::string::npos) << i;
    EXPECT_NE(i.find("Creator:         An OS/2 Application!\n"), std::string::npos) << i;
    EXPECT_NE(i.find("Pages:           1\n"), std::string::npos) << i;
    EXPECT_NE(i.find("Page size:       612 x 792 pts (letter)"), std::string::npos) << i;
    const std::string t = text_of_page(path, 1);
    EXPECT_NE(t.find("Hello\nWorld\n"), std::string::npos) << t;
}

TEST(BuildPdf, UnsetVariableGivesOneBlankPage) {
    const std::string out = rexx_value("drop nothing; r = buildpdf('nothing'); return r || nothing");
    ASSERT_EQ(out.substr(0, 9), "0%PDF-1.1");
    EXPECT_NE(out.find("(       )'"), std::string::npos);
    const std::string path = save(out.substr(1));
    qpdf_check(path);
    EXPECT_NE(info(path).find("Pages:           1\n"), std::string::npos);
}

TEST(BuildPdf, EveryKindOfLineOverSeveralPages) {
    std::string m = ":LABEL HELVETICA-BOLD 18 100 20 FF0000;Page %page of the report" + crlf +
                    ":LABEL courier-bold 12 400 20;Courier bold" + crlf +
                    ":LABEL HELVETICA 10 400 35;Helvetica (plain) \\ sample" + crlf +
                    ":RECT 50 60 200 40 3 00FF00" + crlf + ":LINE 65 120 547 120 2" + crlf +
                    ":DIVISION 140" + crlf;
    for (int i = 1; i <= 70; ++i) m += "Body line " + std::to_string(i) + crlf;
    m += std::string(50, 'w') + " " + std::string(40, 'v') + crlf;
    m += ":NEWPAGE" + crlf + ":LABEL COURIER 12 65 40;Last page %PAGE" + crlf + "(closing) text";
    const Built b = build(m);
    ASSERT_EQ(b.status, "0");
    const std::string path = save(b.doc);
    qpdf_check(path);
    EXPECT_NE(info(path).find("Pages:           3\n"), std::string::npos);

    const std::string p1 = text_of_page(path, 1);
    for (const char* s : {"Page 1 of the report", "Courier bold", "Helvetica (plain) \\ sample", "Body line 1\n",
                          "Body line 49\n"})
        EXPECT_NE(p1.find(s), std::string::npos) << s << "\n" << p1;
    // Below the division at 140 the page has room for 49 text lines.
    EXPECT_EQ(p1.find("Body line 50\n"), std::string::npos) << p1;
    const std::string p2 = text_of_page(path, 2);
    EXPECT_NE(p2.find("Body line 50\n"), std::string::npos) << p2;
    EXPECT_NE(p2.find("Body line 70\n" + std::string(50, 'w') + "\n" + std::string(40, 'v') + "\n"),
              std::string::npos)
        << p2;
    const std::string p3 = text_of_page(path, 3);
    EXPECT_NE(p3.find("Last page 3"), std::string::npos) << p3;
    EXPECT_NE(p3.find("(closing) text"), std::string::npos) << p3;
}

TEST(BuildPdf, EmptyPagesAndUnusualBytesStayValid) {
    const std::string odd = std::string("odd bytes: nul \0 tab \t e-acute \xE9 percent % ") + "\x7F end";
    const Built b = build(":NEWPAGE" + crlf + ":NEWPAGE" + crlf + odd + crlf + ":LABEL HELVETICA 9 65 40;" + odd,
                          ", 'Caf\xE9 % title'");
    ASSERT_EQ(b.status, "0");
    EXPECT_NE(b.doc.find("stream\r\nendstream\r\n"), std::string::npos);
    EXPECT_NE(b.doc.find("(" + odd + ")'"), std::string::npos);
    const std::string path = save(b.doc);
    qpdf_check(path);
    EXPECT_NE(info(path).find("Pages:           3\n"), std::string::npos);
    const std::string t = text_of_page(path, 3);
    EXPECT_NE(t.find("odd bytes"), std::string::npos) << t;
    EXPECT_NE(t.find("end"), std::string::npos) << t;
}

TEST(BuildPdf, LongMarkupMakesAValidLongDocument) {
    std::string markup;
    for (int i = 1; i <= 100000; ++i) markup += "Line " + std::to_string(i) + " of a long document\r\n";
    const std::string out = rexx_value("parse arg doc; r = buildpdf('doc'); return r || doc", {markup});
    ASSERT_EQ(out.substr(0, 9), "0%PDF-1.1");
    const std::string path = save(out.substr(1));
    qpdf_check(path);
    EXPECT_NE(info(path).find("Pages:           1667\n"), std::string::npos);
    EXPECT_NE(text_of_page(path, 1667).find("Line 100000 of a long document"), std::string::npos);
}

TEST(BuildPdf, SourceDateEpochMakesDocumentsReproducible) {
    const EpochSetting epoch("1230000000");  // 23 December 2008, 02:40:00 UTC
    const std::string markup = ":LABEL HELVETICA 12 65 0;made %date at %TIME" + crlf + "text";
    const Built a = build(markup, ", 'T'");
    const Built b = build(markup, ", 'T'");
    ASSERT_EQ(a.status, "0");
    EXPECT_EQ(a.doc, b.doc);
    EXPECT_NE(a.doc.find("/CreationDate (D:20081223024000)\r\n"), std::string::npos);
    EXPECT_NE(a.doc.find("(made 23-12-2008 at 02:40:00 am)'"), std::string::npos);
    const std::string path = save(a.doc);
    qpdf_check(path);
    EXPECT_NE(info(path).find("CreationDate:    Tue Dec 23 02:40:00 2008"), std::string::npos);
}

TEST(BuildPdf, WithoutSourceDateEpochTheClockDates) {
    // Only plain digits, at most 15 of them, name a moment: no sign, and
    // not 16 characters even when their value would do.
    for (const char* setting :
         {static_cast<const char*>(nullptr), "12abc", "", "+1230000000", "-5", "0000001230000000"}) {
        const EpochSetting epoch(setting);
        const std::time_t before = std::time(nullptr);
        const Built b = build(":LABEL COURIER;%DATE %TIME");
        const std::time_t after = std::time(nullptr);
        ASSERT_EQ(b.status, "0");
        const std::size_t at = b.doc.find("/CreationDate (D:");
        ASSERT_NE(at, std::string::npos);
        std::tm tm{};
        std::istringstream(b.doc.substr(at + 17, 14)) >> std::get_time(&tm, "%Y%m%d%H%M%S");
        tm.tm_isdst = -1;
        const std::time_t stamped = std::mktime(&tm);
        EXPECT_GE(stamped, before - 1) << b.doc.substr(at, 40);
        EXPECT_LE(stamped, after + 1) << b.doc.substr(at, 40);
        // The label shows the same moment as the information dictionary.
        char shown[64];
        const int hour12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
        std::snprintf(shown, sizeof shown, "(%02d-%02d-%04d %02d:%02d:%02d %s)'", tm.tm_mday, tm.tm_mon + 1,
                      tm.tm_year + 1900, hour12, tm.tm_min, tm.tm_sec, tm.tm_hour < 12 ? "am" : "pm");
        EXPECT_NE(b.doc.find(shown), std::string::npos) << shown;
    }
}

TEST(BuildPdf, RenderedPageMatchesTheStoredImage) {
    const std::string markup =
        ":LABEL HELVETICA-BOLD 24 65 10 0000FF;Quarterly report" + crlf + ":LINE 65 40 547 40 4" + crlf +
        ":RECT 65 60 200 100 2 FF8000" + crlf + ":RECT 300 60 247 100 4" + crlf +
        ":LABEL HELVETICA 14 320 100;Outlined box" + crlf + ":DIVISION 200" + crlf +
        "Plain text lines in Courier, with (parentheses) and a \\ backslash." + crlf + "Second line." + crlf +
        ":LABEL COURIER-BOLD 12 65 80 333333;Bold label on page %PAGE" + crlf + ":RECT 65 100 482 300 3 E0E0E0";
    const Built b = build(markup);
    ASSERT_EQ(b.status, "0");
    const std::string path = save(b.doc);
    qpdf_check(path);
    const std::string root = temp_dir() + "/page";
    tool({"/usr/bin/pdftoppm", "-r", "36", "-gray", "-singlefile", path, root});
    const Gray got = read_pgm(root + ".pgm");
    // The reference was made by this same command and looked at by eye;
    // TAVIMOR_UPDATE_REFERENCE=1 makes it again after a deliberate change.
    const std::string reference = std::string(TAVIMOR_SOURCE_DIR) + "/tests/rexx/pdf_render_reference.pgm";
    if (std::getenv("TAVIMOR_UPDATE_REFERENCE"))
        std::filesystem::copy_file(root + ".pgm", reference, std::filesystem::copy_options::overwrite_existing);
    const Gray want = read_pgm(reference);
    ASSERT_EQ(want.width, 306);
    ASSERT_EQ(want.height, 396);
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    long long total = 0, far = 0;
    for (std::size_t i = 0; i < want.pixels.size(); ++i) {
        const int d = std::abs(static_cast<unsigned char>(got.pixels[i]) - static_cast<unsigned char>(want.pixels[i]));
        total += d;
        if (d > 64) ++far;
    }
    const double mean = static_cast<double>(total) / static_cast<double>(want.pixels.size());
    EXPECT_LT(mean, 1.0);
    EXPECT_LT(far, static_cast<long long>(want.pixels.size() / 200));
    // The page is not blank: the filled rectangle's middle is a mid grey.
    const auto at = [&](int x, int y) { return static_cast<unsigned char>(got.pixels[y * got.width + x]); };
    EXPECT_GT(at(82, 66), 60);
    EXPECT_LT(at(82, 66), 220);
}
