// Image header readers and scaling on bytes made here, plus the path check.
#include <gtest/gtest.h>

#include <string>

#include "files/image_size.h"
#include "files/path_check.h"

using tavimor::files::fit_image;
using tavimor::files::ImageReader;
using tavimor::files::ImageSize;
using tavimor::files::read_image_header;
using tavimor::files::reader_for;

namespace {

// Builds image headers byte by byte and checks what read_image_header gets from them, then tests
// the choice of a reader by extension, the scaling in fit_image and the path check. The builders
// stack on each other: le16, le32 and be16 write numbers, and gif, bmp_v3, bmp_core and sof lay
// out headers with them, little-endian for GIF and BMP and big-endian for JPEG. shown turns a
// result into one string, so that a table row states type, width and height together, or "none".
std::string le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)}; }
// Takes a signed value so that a negative height can be written. The conversion to unsigned gives
// two's complement: -480 becomes FFFFFE20, stored as 20 FE FF FF.
std::string le32(long v) {
    const auto u = static_cast<unsigned long>(v);
    return le16(u & 0xFFFF) + le16(u >> 16 & 0xFFFF);
}
std::string be16(unsigned v) { return {static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)}; }

std::string gif(const char* signature, unsigned w, unsigned h) {
    return std::string(signature) + le16(w) + le16(h) + std::string(40, '\x11');
}
// The file header takes 14 bytes, then the header size of 40; width and height follow at offsets
// 18 and 22 with 32 bits each.
std::string bmp_v3(long w, long h) {
    return "BM" + le32(1000) + le32(0) + le32(54) + le32(40) + le32(w) + le32(h) + le16(1) + le16(24) +
           std::string(30, '\0');
}
// With a header size of 12, width and height have only 16 bits each, at offsets 18 and 20. The
// reader has to go by the size field to tell the two layouts apart.
std::string bmp_core(unsigned w, unsigned h) {
    return "BM" + le32(1000) + le32(0) + le32(26) + le32(12) + le16(w) + le16(h) + le16(1) + le16(8) +
           std::string(30, '\0');
}
// Height comes before width, as in the frame header itself. The length of 17 counts its own 2
// bytes, 1 for precision, 4 for the size, 1 for the component count and 9 for three components; it
// stays 17 when a test asks for another count.
std::string sof(unsigned marker, unsigned h, unsigned w, unsigned precision = 8, unsigned components = 3) {
    return std::string("\xFF") + static_cast<char>(marker) + be16(17) + static_cast<char>(precision) + be16(h) +
           be16(w) + static_cast<char>(components) + std::string(9, '\x01');
}
const std::string soi = "\xFF\xD8";

std::string shown(const std::optional<ImageSize>& s) {
    if (!s) return "none";
    return std::string(s->type) + " " + std::to_string(s->width) + " " + std::to_string(s->height);
}

}  // namespace

TEST(ImageHeader, ReadsEachFormat) {
    const std::string padding(30000, '\0');
    // The short bitmap has 19 bytes, and its last one, 5, sits at offset 18 and so becomes the low
    // byte of the width. In the bitmap array 14 bytes precede the first bitmap; the 1024 and 768
    // among them must not be taken for its size. For JPEG the last frame header that counts wins,
    // so the image beats its thumbnail.
    struct Case {
        const char* what;
        std::string bytes;
        ImageReader reader;
        const char* expected;
    } cases[] = {
        {"GIF89a", gif("GIF89a", 120, 60), ImageReader::gif_or_bmp, "GIF 120 60"},
        {"GIF87a, large", gif("GIF87a", 65535, 300), ImageReader::gif_or_bmp, "GIF 65535 300"},
        {"not a GIF version", gif("GIF88a", 1, 1), ImageReader::gif_or_bmp, "none"},
        {"Windows bitmap", bmp_v3(640, 480), ImageReader::gif_or_bmp, "BMP 640 480"},
        {"bitmap stored top row first", bmp_v3(640, -480), ImageReader::gif_or_bmp, "BMP 640 480"},
        {"bitmap wider than 16 bits", bmp_v3(70000, 20), ImageReader::gif_or_bmp, "BMP 70000 20"},
        {"bitmap with the 12-byte core header", bmp_core(640, 480), ImageReader::gif_or_bmp, "BMP 640 480"},
        {"bitmap array: its first bitmap",
         "BA" + le32(100) + le32(0) + le16(1024) + le16(768) + bmp_core(32, 16), ImageReader::gif_or_bmp,
         "BMP 32 16"},
        {"short bitmap: missing values are 0", "BM" + std::string(16, '\0') + "\x05", ImageReader::gif_or_bmp,
         "BMP 5 0"},
        {"a GIF read by the JPEG reader", gif("GIF89a", 1, 1), ImageReader::jpeg, "none"},
        {"JPEG by the GIF reader", soi + sof(0xC0, 10, 20), ImageReader::gif_or_bmp, "none"},
        {"baseline JPEG", soi + "\xFF\xE0" + be16(16) + std::string(14, 'j') + sof(0xC0, 480, 640),
         ImageReader::jpeg, "JPG 640 480"},
        {"progressive JPEG", soi + sof(0xC2, 7, 9, 8, 1), ImageReader::jpeg, "JPG 9 7"},
        {"thumbnail first, image last", soi + sof(0xC0, 120, 160) + std::string(500, '\0') + sof(0xC0, 1200, 1600),
         ImageReader::jpeg, "JPG 1600 1200"},
        {"12-bit frame or two components do not count", soi + sof(0xC1, 5, 5, 12) + sof(0xC3, 6, 6, 8, 2),
         ImageReader::jpeg, "none"},
        {"frame header past the first 20,000 bytes", soi + padding + sof(0xC0, 10, 10), ImageReader::jpeg, "none"},
        {"no start of image", sof(0xC0, 10, 10), ImageReader::jpeg, "none"},
        {"frame header cut short", soi + sof(0xC0, 10, 10).substr(0, 9), ImageReader::jpeg, "none"},
        {"no reader", gif("GIF89a", 1, 1), ImageReader::none, "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(read_image_header(c.bytes, c.reader)), c.expected) << c.what;
}

TEST(ImageHeader, ReaderByExtension) {
    EXPECT_EQ(reader_for("/x/a.GIF"), ImageReader::gif_or_bmp);
    EXPECT_EQ(reader_for("a.bmp"), ImageReader::gif_or_bmp);
    EXPECT_EQ(reader_for("a.Jpg"), ImageReader::jpeg);
    EXPECT_EQ(reader_for("a.jpeg"), ImageReader::jpeg);
    EXPECT_EQ(reader_for("a.png"), ImageReader::none);
    // Without a dot the whole name is no extension, even if it reads like one.
    EXPECT_EQ(reader_for("gif"), ImageReader::none);
}

TEST(ImageHeader, FitsIntoTheBox) {
    // A limit of 0 or less means no limit on that side. The tighter limit decides and the other
    // side is rounded: 800x600 into 400x200 scales by 200/600, and 800 * 200 / 600 = 266.7 gives
    // 267. 3x2 into width 2 gives 1.33, so 1. Smaller images are not enlarged, and 0x0 stays as it
    // is.
    struct Case {
        std::int64_t w, h, max_w, max_h, want_w, want_h;
    } cases[] = {
        {120, 60, 60, 0, 60, 30},      {800, 600, 400, 200, 267, 200}, {800, 600, 0, 0, 800, 600},
        {800, 600, -5, -5, 800, 600},  {100, 50, 1000, 1000, 100, 50}, {100, 50, 100, 50, 100, 50},
        {3, 2, 2, 0, 2, 1},            {0, 0, 10, 10, 0, 0},           {600, 800, 0, 400, 300, 400},
    };
    for (const auto& c : cases) {
        ImageSize s{"GIF", c.w, c.h};
        fit_image(s, c.max_w, c.max_h);
        EXPECT_EQ(s.width, c.want_w) << c.w << "x" << c.h << " into " << c.max_w << "x" << c.max_h;
        EXPECT_EQ(s.height, c.want_h) << c.w << "x" << c.h << " into " << c.max_w << "x" << c.max_h;
    }
}

TEST(PathCheck, FolderOfTheName) {
    using tavimor::files::is_valid_path;
    // Only the folder in front of the last separator has to exist, not the name itself. The
    // results depend on the machine: /tmp and /proc/version must be there. A relative path passes
    // even when its folders do not exist.
    struct Case {
        const char* path;
        bool valid;
    } cases[] = {
        {"", false},
        {"C:\\CONFIG.SYS", false},       // no drives here
        {"c:", false},
        {"relative/anything/at/all", true},
        {"x", true},
        {"/", true},
        {"/rootfile", true},
        {"/tmp/not-there-yet.txt", true},
        {"/tmp/", true},
        {"/no-such-folder-here/x", false},
        {"/tmp\\name", true},            // '\' splits too
        {"/proc/version/x", true},       // a file counts as an entry
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_path(c.path), c.valid) << c.path;
}
