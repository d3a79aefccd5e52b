// The fonts a document's text is shown in.  ASCII markup is shown as it
// always was.  Other markup is read by the library's UTF-8 rule: bytes are
// Windows-1252 and shown by the standard fonts as they are; UTF-8 text is
// shown by the standard fonts wherever Windows-1252 has the character, and
// by an embedded subset of a DejaVu face (Sans Mono for Courier, Sans for
// Helvetica) everywhere else, and the characters no DejaVu face has (CJK)
// by a subset of one fallback face shared by all four styles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/font_subset.h"
#include "pdf/pdf_file.h"

namespace tavimor::pdf {

// The four standard fonts, in the order of their resources /F1 to /F4.
enum class Style { courier, courier_bold, helvetica, helvetica_bold };

class TextFonts {
public:
    explicit TextFonts(std::string_view markup);
    TextFonts(const TextFonts&) = delete;
    TextFonts& operator=(const TextFonts&) = delete;
    ~TextFonts();

    // Anything but ASCII in the markup.
    bool encoded() const { return encoded_; }
    // The markup is UTF-8 text: lines wrap at characters, not bytes.
    bool utf8() const { return utf8_; }

    // Appends the operators that show text on the next line of the open
    // text object, whose font is style at size points; that font is the
    // current one again afterwards.
    void show_line(std::string_view text, Style style, long long size, std::string& out);

    // Writes the embedded fonts the pages used and the shared resources
    // that name them.  Call once, after the last page.
    void finish(FileWriter& writer);

private:
    // One embedded face: the characters shown with it, numbered from 1 in
    // the order they first appeared (the CIDs of the content streams).
    struct Face {
        bool tried = false;
        platform::FontFacePtr font;
        std::string name;  // the file's name without ".ttf"
        std::vector<char32_t> characters;
        std::unordered_map<char32_t, std::uint16_t> cid;
    };

    // The face that shows style's characters beyond Windows-1252, opened on
    // first use; null when it cannot be (one line on standard error per
    // document says so).
    Face* face_for(Style style);
    // The face that draws cp: face itself, or the fallback when only that
    // one has the character.  A character neither has stays with face and
    // shows its box.
    Face& drawing(Face& face, char32_t cp);
    std::uint16_t cid_of(Face& face, char32_t cp);
    void write_face(FileWriter& writer, Face& face, std::size_t index, std::string& resources);

    bool encoded_ = false;
    bool utf8_ = false;
    bool warned_ = false;
    Face faces_[5];  // by Style, then the fallback
};

}  // namespace tavimor::pdf
