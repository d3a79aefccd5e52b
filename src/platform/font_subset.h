// Font subsets for PDF documents: HarfBuzz's subsetter is loaded with
// dlopen when the first document needs a character that the standard fonts
// do not have, so every other document (and every other function) pays
// nothing for it.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tavimor::platform {

class FontFace;  // one opened font file; opaque outside font_subset.cpp

struct FontFaceDeleter {
    void operator()(FontFace* face) const;
};
using FontFacePtr = std::unique_ptr<FontFace, FontFaceDeleter>;

// Opens a TrueType font file.  Null when HarfBuzz cannot be loaded or the
// file is missing or holds no glyphs, with error holding one line that
// says why.  TAVIMOR_FONT_SUBSET_LIBRARY (environment) names another file
// in place of libharfbuzz-subset.so.0, a packaging and test aid.
FontFacePtr font_open(const std::string& path, std::string& error);

// True when the face has a glyph of its own for cp.
bool font_has(const FontFace& face, char32_t cp);

// A TrueType font program with only the glyphs of characters (those the
// face has) and a drawn .notdef, without hinting; empty when the subsetter
// fails.
std::string font_subset(const FontFace& face, const std::vector<char32_t>& characters);

// Writes line and a line end on standard error: a document made without
// the fonts it wanted says so once.
void font_warning(const std::string& line);

}  // namespace tavimor::platform
