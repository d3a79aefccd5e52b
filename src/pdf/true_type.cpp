// TrueType tables, read with every offset checked against the program's
// size: the program comes from the subsetter, but a damaged font file on
// the machine must not make the writer read beyond it.
#include "pdf/true_type.h"

#include <algorithm>
#include <cstring>

namespace tavimor::pdf {

namespace {

// Reads big-endian numbers from the font program. A read that does not fit yields 0 instead of
// failing, so a caller must test has() first wherever a 0 could pass for a real value.
class Reader {
public:
    explicit Reader(std::string_view data) : data_(data) {}
    // Written as a subtraction because at + n could wrap around for offsets taken from a damaged
    // file; testing at first keeps size - at from going below zero.
    bool has(std::size_t at, std::size_t n) const { return at <= data_.size() && n <= data_.size() - at; }
    std::uint32_t u16(std::size_t at) const {
        if (!has(at, 2)) return 0;
        return static_cast<std::uint32_t>(byte(at)) << 8 | byte(at + 1);
    }
    // The cast through 16 bits restores the sign: 0xFF38 reads as -200.
    int s16(std::size_t at) const { return static_cast<std::int16_t>(static_cast<std::uint16_t>(u16(at))); }
    std::uint32_t u32(std::size_t at) const { return u16(at) << 16 | u16(at + 2); }
    std::string_view data() const { return data_; }

private:
    unsigned char byte(std::size_t at) const { return static_cast<unsigned char>(data_[at]); }
    std::string_view data_;
};

struct Table {
    std::size_t offset = 0, length = 0;
    bool found = false;
};

// The table directory starts at byte 12 with 16-byte records: tag, checksum, offset, length. The
// first record with the tag decides, and a table that reaches past the end of the program counts
// as not found, so callers may rely on offset and length lying inside the data.
Table find_table(const Reader& r, const char* tag) {
    const std::uint32_t count = r.u16(4);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t record = 12 + 16 * static_cast<std::size_t>(i);
        if (!r.has(record, 16)) break;
        if (std::memcmp(r.data().data() + record, tag, 4) != 0) continue;
        Table t{r.u32(record + 8), r.u32(record + 12), true};
        if (!r.has(t.offset, t.length)) return {};
        return t;
    }
    return {};
}

bool read_format4(const Reader& r, std::size_t at, TrueType& font) {
    const std::size_t length = r.u16(at + 2);
    if (!r.has(at, length) || length < 16) return false;
    const std::size_t segments = r.u16(at + 6) / 2;
    // Four parallel arrays of one 16-bit entry per segment; the extra 2 skips the padding word
    // after the end codes. With at = 0 and 3 segments they start at 14, 22, 28 and 34.
    const std::size_t ends = at + 14, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments,
                      offsets = deltas + 2 * segments;
    if (offsets + 2 * segments > at + length) return false;
    for (std::size_t i = 0; i < segments; ++i) {
        const char32_t first = r.u16(starts + 2 * i), last = r.u16(ends + 2 * i);
        // The segment starting at 0xFFFF only terminates the table and maps no character.
        if (first > last || first == 0xFFFF) continue;
        TrueType::Range range{first, last, r.u16(deltas + 2 * i)};
        // A range offset counts bytes from its own entry, and glyph_array starts at entry 0, so
        // the list begins at index i + o / 2. The added 1 keeps 0 free for "no list": i = 1 and o
        // = 4 store 4, meaning glyph_array[3].
        if (const std::uint32_t o = r.u16(offsets + 2 * i); o != 0) range.array = static_cast<std::uint32_t>(i + o / 2 + 1);
        font.ranges.push_back(range);
    }
    // The glyph lists are addressed from the range-offset array onward.
    for (std::size_t p = offsets; p + 2 <= at + length; p += 2) font.glyph_array.push_back(static_cast<std::uint16_t>(r.u16(p)));
    font.short_delta = true;
    return true;
}

bool read_format12(const Reader& r, std::size_t at, TrueType& font) {
    const std::uint32_t groups = r.u32(at + 12);
    // Checking all groups at once bounds the loop, so a damaged count cannot fill ranges with
    // made-up entries.
    if (!r.has(at + 16, static_cast<std::size_t>(groups) * 12)) return false;
    for (std::uint32_t g = 0; g < groups; ++g) {
        const std::size_t p = at + 16 + 12 * static_cast<std::size_t>(g);
        const char32_t first = r.u32(p), last = r.u32(p + 4);
        if (first > last) continue;
        // The group holds the glyph of its first character. The difference may wrap modulo 2^32,
        // and adding the character in glyph() wraps it back: first 0x4E00 with glyph 5 gives glyph
        // 7 for 0x4E02.
        font.ranges.push_back({first, last, r.u32(p + 8) - static_cast<std::uint32_t>(first)});
    }
    font.short_delta = false;
    return true;
}

// The Unicode map: a full-repertoire table (format 12) where there is one,
// else the BMP one (format 4).
bool read_cmap(const Reader& r, const Table& cmap, TrueType& font) {
    const std::uint32_t count = r.u16(cmap.offset + 2);
    std::size_t bmp = 0, full = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t record = cmap.offset + 4 + 8 * static_cast<std::size_t>(i);
        const std::uint32_t platform = r.u16(record), encoding = r.u16(record + 2);
        const std::size_t at = cmap.offset + r.u32(record + 4);
        // Platform 0 is Unicode; platform 3 is Windows, where encoding 1 is the BMP and 10 the
        // full repertoire. Other subtables are not keyed by Unicode characters.
        if (!(platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10)))) continue;
        const std::uint32_t format = r.u16(at);
        if (format == 12 && full == 0) full = at;
        if (format == 4 && bmp == 0) bmp = at;
    }
    // With neither format present this succeeds and leaves ranges empty, so every character gets
    // glyph 0. A format 12 table that fails is not replaced by the format 4 one.
    const bool ok = full != 0 ? read_format12(r, full, font) : bmp == 0 || read_format4(r, bmp, font);
    std::sort(font.ranges.begin(), font.ranges.end(),
              [](const TrueType::Range& a, const TrueType::Range& b) { return a.first < b.first; });
    return ok;
}

}  // namespace

std::uint16_t TrueType::glyph(char32_t cp) const {
    // Finds the first range that starts after cp; the one before it is the only candidate
    // examined, which is why read_cmap must leave ranges sorted.
    auto it = std::upper_bound(ranges.begin(), ranges.end(), cp,
                               [](char32_t c, const Range& range) { return c < range.first; });
    if (it == ranges.begin()) return 0;
    const Range& range = *--it;
    if (cp > range.last) return 0;
    std::uint32_t g;
    if (range.array != 0) {
        const std::size_t index = range.array - 1 + (cp - range.first);
        if (index >= glyph_array.size()) return 0;
        g = glyph_array[index];
        // A 0 in the list means no glyph and must be returned before the delta turns it into some
        // other glyph.
        if (g == 0) return 0;
        g += range.delta;
    } else {
        g = static_cast<std::uint32_t>(cp) + range.delta;
    }
    // Format 4 adds modulo 65536: character 0x41 with delta 0xFFC4 gives 0x10005, which is glyph
    // 5.
    if (short_delta) g &= 0xFFFF;
    return g <= 0xFFFF ? static_cast<std::uint16_t>(g) : 0;
}

int TrueType::scaled(int units) const {
    // Rounds halves away from zero for both signs, since integer division alone would cut toward
    // zero: -401 units of a 2048 em become -196. The em cannot be 0 here after read_true_type,
    // which refuses such a font.
    const long long v = static_cast<long long>(units) * 1000;
    const long long em = units_per_em;
    return static_cast<int>(v >= 0 ? (v + em / 2) / em : -((-v + em / 2) / em));
}

int TrueType::width(std::uint16_t glyph) const {
    if (advances.empty()) return 0;
    return scaled(advances[std::min<std::size_t>(glyph, advances.size() - 1)]);
}

std::optional<TrueType> read_true_type(std::string_view program) {
    const Reader r(program);
    const Table head = find_table(r, "head"), hhea = find_table(r, "hhea"), hmtx = find_table(r, "hmtx"),
                cmap = find_table(r, "cmap"), os2 = find_table(r, "OS/2"), post = find_table(r, "post");
    // The minimum lengths cover the fields read below at fixed offsets. OS/2, post and cmap may be
    // absent.
    if (!head.found || head.length < 54 || !hhea.found || hhea.length < 36 || !hmtx.found) return std::nullopt;
    TrueType font;
    font.units_per_em = r.u16(head.offset + 18);
    if (font.units_per_em == 0) return std::nullopt;
    font.x_min = r.s16(head.offset + 36);
    font.y_min = r.s16(head.offset + 38);
    font.x_max = r.s16(head.offset + 40);
    font.y_max = r.s16(head.offset + 42);
    font.ascent = r.s16(hhea.offset + 4);
    font.descent = r.s16(hhea.offset + 6);
    font.cap_height = font.ascent;
    // sCapHeight is there from version 2 of the OS/2 table on.
    if (os2.found && os2.length >= 90 && r.u16(os2.offset) >= 2) font.cap_height = r.s16(os2.offset + 88);
    if (post.found && post.length >= 16) {
        font.italic_angle = r.s16(post.offset + 4);  // the whole part of a 16.16 number
        font.fixed_pitch = r.u32(post.offset + 12) != 0;
    }
    const std::size_t metrics = r.u16(hhea.offset + 34);
    // Each entry is 4 bytes, the advance followed by the left side bearing. This check keeps the
    // loop inside hmtx, and refusing 0 entries ensures that width() has a last advance to repeat.
    if (metrics == 0 || 4 * metrics > hmtx.length) return std::nullopt;
    font.advances.reserve(metrics);
    for (std::size_t g = 0; g < metrics; ++g) font.advances.push_back(static_cast<std::uint16_t>(r.u16(hmtx.offset + 4 * g)));
    // A subset of characters the font has none of holds no map at all: its
    // characters all show .notdef.
    if (cmap.found && !read_cmap(r, cmap, font)) return std::nullopt;
    return font;
}

}  // namespace tavimor::pdf
