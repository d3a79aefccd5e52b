// What the PDF writer reads from a TrueType font program it embeds: the
// glyph of each character (cmap), the advance of each glyph (hmtx) and the
// figures of the font descriptor (head, hhea, OS/2, post).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tavimor::pdf {

struct TrueType {
    unsigned units_per_em = 1000;
    int x_min = 0, y_min = 0, x_max = 0, y_max = 0;
    int ascent = 0, descent = 0, cap_height = 0;
    int italic_angle = 0;  // whole degrees
    bool fixed_pitch = false;
    std::vector<std::uint16_t> advances;  // by glyph; the last one repeats beyond

    // One run of the character map: characters first..last have glyphs
    // glyph_of(first) onward (delta), or, for the segments of a format 4
    // table that index a glyph array, the glyphs listed there.
    struct Range {
        char32_t first, last;
        std::uint32_t delta;              // added to the character, modulo 65536 for format 4
        std::uint32_t array = 0;          // offset of the glyph list in glyph_array + 1; 0 for none
    };
    std::vector<Range> ranges;            // sorted by first
    std::vector<std::uint16_t> glyph_array;
    bool short_delta = true;              // format 4 arithmetic

    // The glyph of cp; 0 (.notdef) when the font has none.
    std::uint16_t glyph(char32_t cp) const;

    // A glyph's advance in thousandths of the em, rounded.
    int width(std::uint16_t glyph) const;

    // A font unit in thousandths of the em, rounded.
    int scaled(int units) const;
};

// The font program read; nullopt when a table it needs is missing or short.
std::optional<TrueType> read_true_type(std::string_view font);

}  // namespace tavimor::pdf
