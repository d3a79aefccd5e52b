// PDF file structure.  Object numbers are fixed: 1 information, 2 catalog,
// 3 page tree (written last), 4 to 7 fonts, 8 resources, then three objects
// per page (page, content stream, stream length), then the embedded fonts
// of an encoded document, whose resources come after them.
#include "pdf/pdf_file.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "pdf/text_encoding.h"

namespace tavimor::pdf {

using namespace std::string_view_literals;

namespace {

// Builds the whole document by appending to out_, so the length of out_ at any moment is the
// offset of what comes next. The constructor writes the head, each begin_page and end_page pair
// adds three objects, add_object and add_stream follow after the last page, and finish closes the
// file. Object numbers are computed from pages_ and extras_, which lets objects refer to ones not
// yet written. begin_object records where objects start, and finish turns those offsets into the
// cross-reference table.
constexpr std::string_view crlf = "\r\n";

// Both members are complete dictionary lines. The order of the table matters: entry i becomes
// object 4 + i, and resources ties /F1 to /F4 to objects 4 to 7.
struct Font {
    std::string_view name;
    std::string_view base;
};
constexpr Font fonts[] = {
    {"/Name /F1", "/BaseFont /Courier"},
    {"/Name /F2", "/BaseFont /Courier-Bold"},
    {"/Name /F3", "/BaseFont /Helvetica"},
    {"/Name /F4", "/BaseFont /Helvetica-Bold"},
};

struct SpecialTable {
    bool special[256]{};
    constexpr SpecialTable() {
        for (unsigned char c : {'\r', '\n', '(', ')', '\\'}) special[c] = true;
    }
};
constexpr SpecialTable specials;

// True when any byte of the eight in x is CR, LF, "(", ")" or backslash:
// the usual zero-byte test on x xor each special byte spread over a word.
inline bool has_special(std::uint64_t x) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    // Subtracting 1 from a zero byte borrows and sets its high bit; ~v drops bytes whose high bit
    // was already set. "(" is 0x28, so xor with 0x28 in each byte turns just the "(" bytes into
    // zero.
    auto zero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    return (zero(x ^ (ones * '\r')) | zero(x ^ (ones * '\n')) | zero(x ^ (ones * '(')) |
            zero(x ^ (ones * ')')) | zero(x ^ (ones * '\\'))) != 0;
}

}  // namespace

// Text from index from up to i is scanned but not yet copied, so ordinary runs go out in one
// append. For "a(b" the "(" at 1 flushes "a" and adds "\(", from becomes 2, and the last append
// adds "b". CR LF gives two blanks.
void escape_text(std::string_view text, std::string& out) {
    const char* const data = text.data();
    const std::size_t size = text.size();
    std::size_t from = 0, i = 0;
    while (i < size) {
        // Whole words without a special byte are skipped eight at a time.
        if (i + 8 <= size) {
            std::uint64_t word;
            // The copy makes reading a word at an unaligned position legal; i can be at any offset
            // here.
            std::memcpy(&word, data + i, 8);
            if (!has_special(word)) {
                i += 8;
                continue;
            }
        }
        const char c = data[i];
        // Plain char may be signed, so without the cast a byte such as 0xE9 could give a negative
        // index.
        if (!specials.special[static_cast<unsigned char>(c)]) {
            ++i;
            continue;
        }
        out.append(data + from, i - from);
        if (c == '\r' || c == '\n') {
            out += ' ';
        } else {
            out += '\\';
            out += c;
        }
        from = ++i;
    }
    out.append(data + from, size - from);
}

void FileWriter::line(std::string_view text) {
    out_.append(text);
    out_.append(crlf);
}

void FileWriter::reference_line(std::string_view key, std::size_t number) {
    out_.append(key);
    out_ += ' ';
    append_number(out_, number);
    line(" 0 R");
}

void FileWriter::begin_object(std::size_t number) {
    // Numbers do not arrive in order: object 3 comes last and object 8 may follow the pages, so
    // gaps hold 0 until they are filled.
    if (offsets_.size() <= number) offsets_.resize(number + 1, 0);
    offsets_[number] = out_.size();
    append_number(out_, number);
    line(" 0 obj");
}

FileWriter::FileWriter(const DocumentInfo& info) {
    offsets_.reserve(64);
    line(info.encoded ? "%PDF-1.3" : "%PDF-1.1");
    // Four bytes above 0x7F in a comment line mark the file as binary for programs that might
    // otherwise treat it as text.
    line("%\xD4\xD2\xA4\xCB");

    begin_object(1);
    line("<<");
    out_.append("/CreationDate (D:"sv);
    escape_text(info.creation_date, out_);
    line(")");
    // The creator and producer the original platform wrote, kept for
    // compatibility: stored documents and the tools that sort them may rely
    // on these entries.
    line("/Creator (An OS/2 Application!)");
    line("/Producer (Tavimor.dll for OS/2)");
    auto entry = [this](std::string_view key, const std::string& value) {
        if (value.empty()) return;
        out_.append(key);
        out_ += ' ';
        append_info_string(value, out_);
        out_.append(crlf);
    };
    entry("/Title", info.title);
    entry("/Subject", info.subject);
    entry("/Author", info.author);
    line(">>");
    line("endobj");

    begin_object(2);
    line("<<");
    line("/Type /Catalog");
    line("/Pages 3 0 R");
    line(">>");
    line("endobj");

    std::size_t number = 4;
    for (const Font& f : fonts) {
        begin_object(number++);
        line("<<");
        line("/Type /Font");
        line("/Subtype /Type1");
        line(f.name);
        line(f.base);
        if (info.encoded) line("/Encoding /WinAnsiEncoding");
        line(">>");
        line("endobj");
    }

    // Embedded fonts get their numbers after the last page, so an encoded document has to wait
    // with object 8; the pages can refer to it already because its number is fixed.
    if (info.encoded) resources_due_ = true;
    else resources({});
}

void FileWriter::resources(std::string_view fonts) {
    begin_object(8);
    line("<<");
    out_.append("/Font << /F1 4 0 R /F2 5 0 R /F3 6 0 R /F4 7 0 R"sv);
    out_.append(fonts);
    line(" >>");
    line("/ProcSet [ /PDF /Text ]");
    line(">>");
    line("endobj");
}

void FileWriter::add_resources(std::string_view fonts) {
    // Does nothing unless object 8 is still due, so it is written once, and finish can call this
    // unconditionally.
    if (!resources_due_) return;
    resources_due_ = false;
    resources(fonts);
}

std::size_t FileWriter::add_object(std::string_view body) {
    // With two pages the first extra object is 9 + 6 = 15. A page begun after this would take the
    // same numbers, so all pages must be finished first.
    const std::size_t n = 9 + 3 * pages_ + extras_++;
    begin_object(n);
    // "endobj" follows directly, so body must end with its own line end.
    out_.append(body);
    line("endobj");
    return n;
}

std::size_t FileWriter::add_stream(std::string_view entries, std::string_view data) {
    const std::size_t n = 9 + 3 * pages_ + extras_++;
    begin_object(n);
    line("<<");
    out_.append("/Length "sv);
    append_number(out_, data.size());
    out_.append(crlf);
    out_.append(entries);
    line(">>");
    line("stream");
    out_.append(data);
    // This line end is not counted in /Length, which covers data alone.
    out_.append(crlf);
    line("endstream");
    line("endobj");
    return n;
}

void FileWriter::add_page(std::string_view content) {
    begin_page().append(content);
    end_page();
}

std::string& FileWriter::begin_page() {
    // The first page takes objects 9, 10 and 11, the second 12, 13 and 14. pages_ grows only in
    // end_page, so both halves compute the same p.
    const std::size_t p = 6 + 3 * (pages_ + 1);

    begin_object(p);
    line("<<");
    line("/Type /Page");
    line("/Parent 3 0 R");
    line("/Resources 8 0 R");
    reference_line("/Contents", p + 1);
    line(">>");
    line("endobj");

    begin_object(p + 1);
    line("<<");
    // The length is unknown until the content has been written, so it is a reference to object p +
    // 2, which end_page supplies.
    reference_line("/Length", p + 2);
    line(">>");
    line("stream");
    content_start_ = out_.size();
    return out_;
}

void FileWriter::end_page() {
    const std::size_t p = 6 + 3 * (pages_ + 1);
    // Must be measured before "endstream" is appended, or that line would count as content.
    const std::size_t length = out_.size() - content_start_;
    line("endstream");
    line("endobj");

    begin_object(p + 2);
    append_number(out_, length);
    out_.append(crlf);
    line("endobj");

    kids_ += ' ';
    append_number(kids_, p);
    kids_.append(" 0 R"sv);
    ++pages_;
}

std::string FileWriter::finish() {
    add_resources({});
    begin_object(3);
    line("<<");
    line("/Type /Pages");
    out_.append("/Count "sv);
    append_number(out_, pages_);
    out_.append(crlf);
    line("/MediaBox [ 0 0 612 792 ]");
    out_.append("/Kids ["sv);
    out_.append(kids_);
    line(" ]");
    line(">>");
    line("endobj");

    // Two pages and one extra object give 16: objects 0 to 15.
    const std::size_t size = 9 + 3 * pages_ + extras_;  // objects 0 to 8 + 3n + extras
    offsets_.resize(size, 0);
    const std::size_t xref = out_.size();
    line("xref");
    out_.append("0 "sv);
    append_number(out_, size);
    out_.append(crlf);
    out_.reserve(out_.size() + 20 * size + 128);
    // Object 0 heads the list of free entries. Readers find entry n by position, so each must be
    // exactly 20 bytes: 10 digits, blank, 5 digits, blank, letter, blank, CR.
    out_.append("0000000000 65535 f \r"sv);
    for (std::size_t n = 1; n < size; ++n) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%10.10llu 00000 n \r",
                      static_cast<unsigned long long>(offsets_[n]));
        out_.append(entry, 20);
    }
    line("trailer");
    line("<<");
    out_.append("/Size "sv);
    append_number(out_, size);
    out_.append(crlf);
    line("/Root 2 0 R");
    line("/Info 1 0 R");
    line(">>");
    line("startxref");
    append_number(out_, xref);
    out_.append(crlf);
    line("%%EOF");
    return std::move(out_);
}

}  // namespace tavimor::pdf
