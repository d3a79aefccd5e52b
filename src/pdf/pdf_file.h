// The PDF file around the page contents: header, document information,
// catalog, the four standard fonts, shared resources, one page object,
// content stream and length object per page, page tree, cross-reference
// table and trailer.  The document is built as one text in memory, and
// object offsets are taken while it is written.  A document of ASCII text
// is PDF 1.1 exactly as it always was; any other is PDF 1.3, its standard
// fonts in WinAnsiEncoding, and may add embedded fonts after the pages.
#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavimor::pdf {

// Appends the decimal digits of a whole number, signed or not, as the
// document's numbers and positions are written.
template <std::integral Number>
void append_number(std::string& out, Number value) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

// Appends text to out as the body of a PDF literal string: CR and LF become
// blanks, "(", ")" and backslash get a backslash in front.
void escape_text(std::string_view text, std::string& out);

struct DocumentInfo {
    std::string creation_date;  // "yyyymmddhhnnss", local time
    std::string title;         // empty: no entry
    std::string subject;
    std::string author;
    // Text beyond ASCII somewhere in the document: PDF 1.3, WinAnsiEncoding
    // for the standard fonts, and the shared resources written by
    // add_resources once the fonts the pages used are known.
    bool encoded = false;
};

class FileWriter {
public:
    // Writes the head: everything before the first page.
    explicit FileWriter(const DocumentInfo& info);

    // Adds one page whose content stream is content, exactly as given.
    void add_page(std::string_view content);

    // The same in two steps, so that a page's content is written straight
    // into the document: begin_page returns the text to append the content
    // to, end_page closes the stream and writes its length.
    std::string& begin_page();
    void end_page();

    void reserve(std::size_t bytes) { out_.reserve(bytes); }

    std::size_t pages() const { return pages_; }

    // Objects after the last page (the embedded fonts): each gets the next
    // number, which is returned.  body is everything between the object
    // line and "endobj"; a stream object is given its dictionary entries
    // and data, and its length is added.
    std::size_t add_object(std::string_view body);
    std::size_t add_stream(std::string_view entries, std::string_view data);

    // The shared resources of an encoded document, with fonts (" /F5 20 0
    // R ...") beside the four standard ones; finish writes them without
    // when they were not added.
    void add_resources(std::string_view fonts);

    // Writes the page tree, the cross-reference table and the trailer, and
    // hands over the finished document.  The writer is spent afterwards.
    std::string finish();

private:
    void begin_object(std::size_t number);
    void resources(std::string_view fonts);
    void line(std::string_view text);
    // A line "key n 0 R": an entry that refers to object n.
    void reference_line(std::string_view key, std::size_t number);

    std::string out_;
    std::vector<std::size_t> offsets_;  // offsets_[n] is where object n starts
    std::string kids_;                  // " 9 0 R 12 0 R ..."
    std::size_t pages_ = 0;
    std::size_t content_start_ = 0;  // where the open page's content begins
    std::size_t extras_ = 0;         // objects after the last page
    bool resources_due_ = false;     // object 8 not yet written
};

}  // namespace tavimor::pdf
