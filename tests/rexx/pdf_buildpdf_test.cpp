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
#include <map>
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "rexx/rexx_harness.h"

using tavimor::test::child_env;
using tavimor::test::read_file;
using tavimor::test::write_file;
using tavimor::test::write_script;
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

// Page 1 of path rendered in grey by pdftoppm with the extra arguments
// (a resolution, perhaps a crop).
Gray render(const std::string& path, std::vector<std::string> args) {
    static int count = 0;
    const std::string root = temp_dir() + "/page" + std::to_string(++count);
    args.insert(args.begin(), "/usr/bin/pdftoppm");
    args.insert(args.end(), {"-gray", "-singlefile", path, root});
    tool(args);
    return read_pgm(root + ".pgm");
}

// The mean difference per pixel of two renderings of one size, and the
// number of pixels that differ a lot; -1 when the sizes differ.
struct Difference {
    double mean = -1;
    long long far = 0;
};
Difference difference(const Gray& a, const Gray& b) {
    if (a.width != b.width || a.height != b.height || a.pixels.empty()) return {};
    long long total = 0, far = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const int d = std::abs(static_cast<unsigned char>(a.pixels[i]) - static_cast<unsigned char>(b.pixels[i]));
        total += d;
        if (d > 64) ++far;
    }
    return {static_cast<double>(total) / static_cast<double>(a.pixels.size()), far};
}

// Compares a rendering loosely with the stored reference of width by
// height pixels: a mean difference below one level of 255, and few pixels
// that differ a lot.  The reference was made by the same command and
// looked at by eye; TAVIMOR_UPDATE_REFERENCE=1 makes it again after a
// deliberate change.
void expect_like(const Gray& got, const std::string& reference_name, int width, int height) {
    const std::string reference = std::string(TAVIMOR_SOURCE_DIR) + "/tests/rexx/" + reference_name;
    if (std::getenv("TAVIMOR_UPDATE_REFERENCE") && !got.pixels.empty()) {
        std::ofstream f(reference, std::ios::binary);
        f << "P5\n" << got.width << " " << got.height << "\n255\n" << got.pixels;
    }
    const Gray want = read_pgm(reference);
    EXPECT_EQ(want.width, width) << reference_name;
    EXPECT_EQ(want.height, height) << reference_name;
    const Difference d = difference(got, want);
    if (d.mean < 0) {
        ADD_FAILURE() << "no rendering of " << width << "x" << height << " to compare with " << reference_name;
        return;
    }
    EXPECT_LT(d.mean, 1.0) << reference_name;
    EXPECT_LT(d.far, static_cast<long long>(want.pixels.size() / 200)) << reference_name;
}

// Renders page 1 of path at 36 dpi and compares it with the stored
// reference; returns the rendering.
Gray expect_rendered_like(const std::string& path, const std::string& reference_name) {
    const Gray got = render(path, {"-r", "36"});
    expect_like(got, reference_name, 306, 396);
    return got;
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
    const Gray got = expect_rendered_like(path, "pdf_render_reference.pgm");
    ASSERT_EQ(got.pixels.size(), 306u * 396u);
    // The page is not blank: the filled rectangle's middle is a mid grey.
    const auto at = [&](int x, int y) { return static_cast<unsigned char>(got.pixels[y * got.width + x]); };
    EXPECT_GT(at(82, 66), 60);
    EXPECT_LT(at(82, 66), 220);
}

namespace {

// Runs argv through the shell with its standard error in a file; returns
// standard output and what the program wrote on standard error.
struct Ran {
    tavimor::test::ProcessResult result;
    std::string errors;
};
Ran run_capturing_errors(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    const std::string errors = temp_dir() + "/errors.txt";
    std::vector<std::string> sh{"/bin/sh", "-c", "e=$1; shift; exec \"$@\" 2>\"$e\"", "sh", errors};
    sh.insert(sh.end(), argv.begin(), argv.end());
    Ran r;
    r.result = run_process(sh, env);
    r.errors = read_file(errors);
    return r;
}

// The demo's confirmation page for one stored registration of who, run as
// a web server runs it; the PDF document it sends (empty when it sends
// none) and its standard error.
struct Confirmation {
    std::string pdf, errors;
};
Confirmation confirm(const std::string& who, const std::map<std::string, std::string>& settings = {}) {
    const std::string data = temp_dir();
    write_file(data + "/registrations.txt",
               "REGISTRATION: 7|24/12/2026|ABCDEF0123456789|" + who + "|Acme|a@example.org|555 0100|||||YES|NO|\r\n");
    std::map<std::string, std::string> env{{"REQUEST_METHOD", "GET"},
                                           {"QUERY_STRING", "id=7&key=ABCDEF0123456789"},
                                           {"EXAMPLE_DATA", data},
                                           {"SOURCE_DATE_EPOCH", "1798128000"}};
    env.insert(settings.begin(), settings.end());
    const Ran r = run_capturing_errors({std::string(TAVIMOR_SOURCE_DIR) + "/examples/site/confirm.rexx"}, child_env(env));
    const std::size_t at = r.result.out.find("%PDF-");
    EXPECT_EQ(r.result.exit_code, 0);
    return {at == std::string::npos ? "" : r.result.out.substr(at), r.errors};
}

// The name on the confirmation page, at 144 dpi: 64 by 24 pixels.
Gray name_on_confirmation(const std::string& path) {
    return render(path, {"-r", "144", "-x", "350", "-y", "232", "-W", "64", "-H", "24"});
}

}  // namespace

// The demo's confirmation for names in several scripts: the text comes back
// exactly, the document stays small, and only characters beyond
// Windows-1252 bring an embedded font: a DejaVu face, or for CJK characters,
// which no DejaVu face has, the fallback face; the name is drawn in its
// glyphs (a crop of the page against a stored one).  The renderings are
// kept in build/artefacts.
TEST(BuildPdf, DemoConfirmationForNamesInEveryScript) {
    const struct {
        std::string name;
        std::string face;  // the embedded face, "" for none
        std::string crop;  // a reference of the drawn name, "" for none
    } cases[] = {{"Zoë Ñuñez", "", ""},
                 {"Łódź", "+DejaVuSansMono ", ""},
                 {"Ελένη", "+DejaVuSansMono ", ""},
                 {"東京", "+wqy-microhei ", "pdf_render_cjk_name_reference.pgm"},
                 {"김민수", "+wqy-microhei ", ""}};
    const std::string artefacts = std::string(TAVIMOR_BINARY_DIR) + "/artefacts";
    std::filesystem::create_directories(artefacts);
    int n = 0;
    for (const auto& c : cases) {
        const Confirmation got = confirm(c.name);
        ASSERT_FALSE(got.pdf.empty()) << c.name;
        EXPECT_EQ(got.errors, "") << c.name;
        EXPECT_LT(got.pdf.size(), 100u * 1024) << c.name;
        EXPECT_EQ(got.pdf.find("/Subtype /Type0") != std::string::npos, !c.face.empty()) << c.name;
        const std::string path = save(got.pdf);
        qpdf_check(path);
        const std::string text = text_of_page(path, 1);
        EXPECT_NE(text.find("Name:") , std::string::npos) << text;
        EXPECT_NE(text.find(" " + c.name + "\n"), std::string::npos) << c.name << "\n" << text;
        if (!c.face.empty()) {
            // Every embedded face is a subset with its text map, and only
            // the face that draws the name is embedded.
            const std::string fonts = tool({"/usr/bin/pdffonts", path});
            EXPECT_NE(fonts.find(c.face), std::string::npos) << fonts;
            std::istringstream lines(fonts);
            int embedded = 0;
            for (std::string line; std::getline(lines, line);) {
                if (line.find("CID TrueType") == std::string::npos) continue;
                ++embedded;
                EXPECT_NE(line.find(" yes yes yes "), std::string::npos) << fonts;
            }
            EXPECT_EQ(embedded, 1) << fonts;
        }
        if (!c.crop.empty()) expect_like(name_on_confirmation(path), c.crop, 64, 24);
        // The renderer has nothing to complain about.
        const Ran shown = run_capturing_errors(
            {"/usr/bin/pdftoppm", "-r", "60", "-png", "-singlefile", path, artefacts + "/confirm-" + std::to_string(++n)},
            tavimor::test::tool_env());
        EXPECT_EQ(shown.result.exit_code, 0) << c.name;
        EXPECT_EQ(shown.errors, "") << c.name;
    }
}

// Without the fallback face, CJK characters are DejaVu's box, as before
// there was one: no error, and the text still comes back.
TEST(BuildPdf, WithoutTheFallbackFaceCjkShowsTheBox) {
    const Confirmation got = confirm("東京", {{"TAVIMOR_PDF_FALLBACK_FONT", temp_dir() + "/NoSuchFace.ttf"}});
    ASSERT_FALSE(got.pdf.empty());
    EXPECT_EQ(got.errors, "");
    EXPECT_NE(got.pdf.find("+DejaVuSansMono\r\n"), std::string::npos);
    EXPECT_EQ(got.pdf.find("NoSuchFace"), std::string::npos);
    const std::string path = save(got.pdf);
    qpdf_check(path);
    EXPECT_NE(text_of_page(path, 1).find(" 東京\n"), std::string::npos);
    // Far from the drawn name: the crop comparison tells glyphs from boxes.
    const Gray want = read_pgm(std::string(TAVIMOR_SOURCE_DIR) + "/tests/rexx/pdf_render_cjk_name_reference.pgm");
    const Difference d = difference(name_on_confirmation(path), want);
    EXPECT_GT(d.mean, 10.0);
    EXPECT_GT(d.far, 60);
}

// Windows-1252 bytes and the same characters in UTF-8 make the very same
// document: the standard fonts show both through WinAnsiEncoding.
TEST(BuildPdf, Latin1BytesAndUtf8GiveTheSameDocument) {
    const EpochSetting epoch("1230000000");
    const struct {
        std::string utf8, bytes;
    } cases[] = {
        {"Zoë Ñuñez, Bestätigung", "Zo\xEB \xD1u\xF1" "ez, Best\xE4tigung"},
        {"€ “quoted” – Œuvre ÿ", "\x80 \x93quoted\x94 \x96 \x8Cuvre \xFF"},
    };
    for (const auto& c : cases) {
        const Built u = build("Text: " + c.utf8 + crlf + ":LABEL HELVETICA-BOLD 14 65 300;" + c.utf8);
        const Built b = build("Text: " + c.bytes + crlf + ":LABEL HELVETICA-BOLD 14 65 300;" + c.bytes);
        ASSERT_EQ(u.status, "0");
        EXPECT_EQ(u.doc, b.doc) << c.utf8;
        EXPECT_NE(b.doc.find("(Text: " + c.bytes + ")'"), std::string::npos);
        EXPECT_NE(b.doc.find("/Encoding /WinAnsiEncoding"), std::string::npos);
        EXPECT_EQ(b.doc.find("/Type0"), std::string::npos);
        const std::string path = save(b.doc);
        qpdf_check(path);
        const std::string t = text_of_page(path, 1);
        EXPECT_NE(t.find("Text: " + c.utf8 + "\n"), std::string::npos) << t;
        EXPECT_NE(t.find(c.utf8), t.rfind(c.utf8)) << "the label shows it too\n" << t;
    }
}

TEST(BuildPdf, InformationStringsBeyondAsciiReadBack) {
    const Built u = build("x", ", 'Bestätigung', '東京 (Tokyo) 𝄞', 'Ελένη'");
    const Built b = build("x", ", 'Best\xE4tigung', 'Caf\xE9', '\x80 5'");
    ASSERT_EQ(u.status, "0");
    EXPECT_NE(u.doc.find("/Title <FEFF0042006500730074" "00E4" "0074006900670075006E0067>\r\n"), std::string::npos);
    EXPECT_NE(u.doc.find("D834DD1E>"), std::string::npos) << "a surrogate pair beyond the BMP";
    const std::string ui = info(save(u.doc));
    EXPECT_NE(ui.find("Title:           Bestätigung\n"), std::string::npos) << ui;
    EXPECT_NE(ui.find("Subject:         東京 (Tokyo) 𝄞\n"), std::string::npos) << ui;
    EXPECT_NE(ui.find("Author:          Ελένη\n"), std::string::npos) << ui;
    const std::string path = save(b.doc);
    qpdf_check(path);
    const std::string bi = info(path);
    EXPECT_NE(bi.find("Title:           Bestätigung\n"), std::string::npos) << bi;
    EXPECT_NE(bi.find("Subject:         Café\n"), std::string::npos) << bi;
    EXPECT_NE(bi.find("Author:          € 5\n"), std::string::npos) << bi;
}

// A document of ASCII markup is byte for byte the one the library always
// made (the reference was written before text beyond ASCII was shown).
TEST(BuildPdf, AsciiMarkupGivesTheDocumentOfOld) {
    const EpochSetting epoch("1230000000");
    const std::string made = rexx_value(R"(crlf = '0d0a'x
doc = ':LABEL HELVETICA-BOLD 18 65 10 1F3A68;Quarterly (report) \ page %PAGE' || crlf ,
  || ':LABEL courier-bold 9 400 20;%DATE %TIME' || crlf ,
  || ':LABEL HELVETICA 11 300 30 FF8000;Helvetica' || crlf ,
  || ':LABEL COURIER 12 65 40;Courier' || crlf ,
  || ':LINE 65 56 547 56 2' || crlf || ':RECT 65 60 200 40 3 E0E0E0' || crlf || ':DIVISION 110' || crlf
do i = 1 to 70
  doc = doc || 'Line' i 'of the body, with a tab' || '09'x || 'and a nul' || '00'x || crlf
end
doc = doc || copies('word ', 30) || crlf || copies('x', 150) || crlf || ':DIVISION' || crlf || ':NEWPAGE' || crlf || 'last'
call buildpdf 'doc', 'The (first) report', 'Sales', 'A. Writer'
return doc)");
    EXPECT_EQ(made, read_file(std::string(TAVIMOR_SOURCE_DIR) + "/tests/rexx/pdf_ascii_reference.pdf"));
}

// Without the font or without HarfBuzz the document is still made, in the
// standard fonts with "?" for what they cannot show, and one line on
// standard error says why.
TEST(BuildPdf, WithoutFontOrSubsetterTheStandardFontsShowQuestionMarks) {
    const std::string script = write_script("fallback.rexx", R"(doc = 'Łódź Zoë'
say buildpdf('doc', 'Łódź')
call charout 'out.pdf', doc, 1
)");
    const std::string folder = script.substr(0, script.rfind('/'));
    for (const auto& setting : std::vector<std::pair<std::string, std::string>>{
             {"TAVIMOR_PDF_FONTS", temp_dir()}, {"TAVIMOR_FONT_SUBSET_LIBRARY", "/nonexistent/libharfbuzz-subset.so.0"}}) {
        std::filesystem::remove(folder + "/out.pdf");
        const Ran r = run_capturing_errors({"/bin/sh", "-c", "cd \"$0\" && exec regina ./fallback.rexx", folder},
                                           child_env({setting}));
        EXPECT_EQ(r.result.out, "0\n") << setting.first;
        EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << r.errors;
        EXPECT_EQ(r.errors.rfind("buildpdf: ", 0), 0u) << r.errors;
        EXPECT_NE(r.errors.find("shown as ?"), std::string::npos) << r.errors;
        const std::string doc = read_file(folder + "/out.pdf");
        EXPECT_EQ(doc.find("/Type0"), std::string::npos);
        const std::string path = save(doc);
        qpdf_check(path);
        EXPECT_NE(text_of_page(path, 1).find("?\xC3\xB3" "d? Zo\xC3\xAB"), std::string::npos);
        EXPECT_NE(info(path).find("Title:           Łódź\n"), std::string::npos);
    }
}

// Characters beyond Windows-1252 in each of the four fonts, beside the
// standard ones, drawn by the embedded subsets at their widths; the CJK
// one by the fallback face.
TEST(BuildPdf, RenderedScriptsMatchTheStoredImage) {
    const std::string markup =
        ":LABEL HELVETICA-BOLD 24 65 10 1F3A68;Ελένη Łódź Кирилл" + crlf +
        ":LABEL HELVETICA 16 65 50;Plain: Ωμέγα – žluťoučký kůň 東" + crlf +
        ":LABEL COURIER-BOLD 14 65 80;Bold mono: ĄĘŚŻ ψχω" + crlf + ":DIVISION 120" + crlf +
        "Name:           Łódź" + crlf + "Name:           Ελένη Παπαδοπούλου" + crlf +
        "Name:           Zoë Ñuñez" + crlf + "|" + std::string(10, '-') + "|" + crlf + "|ŁŁŁŁŁŁŁŁŁŁ|";
    const Built b = build(markup);
    ASSERT_EQ(b.status, "0");
    const std::string path = save(b.doc);
    qpdf_check(path);
    expect_rendered_like(path, "pdf_render_scripts_reference.pgm");
    const std::string t = text_of_page(path, 1);
    for (const char* s : {"Ελένη Łódź Кирилл", "Plain: Ωμέγα – žluťoučký kůň 東", "Bold mono: ĄĘŚŻ ψχω",
                          "Ελένη Παπαδοπούλου", "|ŁŁŁŁŁŁŁŁŁŁ|"})
        EXPECT_NE(t.find(s), std::string::npos) << s << "\n" << t;
}
