// Image header readers and getimagesize.  Only fixed offsets of the first
// bytes are read; bytes beyond the end of a short file count as 0.
#include "files/image_size.h"

#include <cmath>

#include "frame/call.h"
#include "frame/text_helpers.h"
#include "frame/whole_numbers.h"
#include "platform/files.h"

namespace tavimor::files {

namespace {

unsigned byte_at(std::string_view b, std::size_t i) {
    return i < b.size() ? static_cast<unsigned char>(b[i]) : 0u;
}
std::int64_t le16(std::string_view b, std::size_t i) { return byte_at(b, i) | byte_at(b, i + 1) << 8; }
std::int64_t be16(std::string_view b, std::size_t i) { return byte_at(b, i) << 8 | byte_at(b, i + 1); }
std::int32_t le32(std::string_view b, std::size_t i) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(le16(b, i)) |
                                     static_cast<std::uint32_t>(le16(b, i + 2)) << 16);
}

bool has_extension(std::string_view name, std::string_view extension) {
    return name.size() >= extension.size() &&
           equal_nocase(name.substr(name.size() - extension.size()), extension);
}

std::optional<ImageSize> bitmap_size(std::string_view b) {
    if (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a") return ImageSize{"GIF", le16(b, 6), le16(b, 8)};
    // A bitmap array: its first bitmap follows the 14-byte array header.
    if (b.substr(0, 2) == "BA") b = b.size() > 14 ? b.substr(14) : std::string_view{};
    if (b.substr(0, 2) != "BM" && b.substr(0, 2) != "BA") return std::nullopt;
    if (b.size() >= 26 && le32(b, 14) >= 40) {
        // Headers of 40 bytes and more hold signed 32-bit sizes; a negative
        // height marks a bitmap stored top row first.
        const std::int64_t w = le32(b, 18), h = le32(b, 22);
        return ImageSize{"BMP", w < 0 ? -w : w, h < 0 ? -h : h};
    }
    const std::int64_t h = le16(b, 20);
    return ImageSize{"BMP", le16(b, 18), h != 0 ? h : le16(b, 22)};
}

std::optional<ImageSize> jpeg_size(std::string_view b) {
    if (byte_at(b, 0) != 0xFF || byte_at(b, 1) != 0xD8) return std::nullopt;
    std::optional<ImageSize> found;
    // The last frame header wins: an embedded thumbnail comes before the image's own.
    for (std::size_t i = 0; i + 9 < b.size(); ++i) {
        if (byte_at(b, i) != 0xFF) continue;
        const unsigned marker = byte_at(b, i + 1), components = byte_at(b, i + 9);
        if (marker < 0xC0 || marker > 0xC3 || byte_at(b, i + 4) != 8) continue;
        if (components != 1 && components != 3 && components != 4) continue;
        found = ImageSize{"JPG", be16(b, i + 7), be16(b, i + 5)};
    }
    return found;
}

// A maximum width or height; what is no whole number means none, as does
// any limit of 0 or less.
std::int64_t limit_argument(std::string_view text) { return parse_whole(text).value_or(0); }

std::int64_t rounded(double v) { return static_cast<std::int64_t>(floored(v + 0.5)); }

}  // namespace

ImageReader reader_for(std::string_view name) {
    if (has_extension(name, ".GIF") || has_extension(name, ".BMP")) return ImageReader::gif_or_bmp;
    if (has_extension(name, ".JPG") || has_extension(name, ".JPEG")) return ImageReader::jpeg;
    return ImageReader::none;
}

std::optional<ImageSize> read_image_header(std::string_view bytes, ImageReader reader) {
    switch (reader) {
    case ImageReader::gif_or_bmp: return bitmap_size(bytes.substr(0, gif_bmp_header_bytes));
    case ImageReader::jpeg: return jpeg_size(bytes.substr(0, jpeg_header_bytes));
    case ImageReader::none: break;
    }
    return std::nullopt;
}

void fit_image(ImageSize& s, std::int64_t max_width, std::int64_t max_height) {
    if (max_width > 0 && max_width < s.width) {
        s.height = rounded(static_cast<double>(s.height) * static_cast<double>(max_width) /
                           static_cast<double>(s.width));
        s.width = max_width;
    }
    if (max_height > 0 && max_height < s.height) {
        s.width = rounded(static_cast<double>(s.width) * static_cast<double>(max_height) /
                          static_cast<double>(s.height));
        s.height = max_height;
    }
}

}  // namespace tavimor::files

using namespace tavimor;
using namespace tavimor::files;

// getimagesize(file [, maxwidth [, maxheight]]) -> "type width height", or "" when unknown
TAVIMOR_FUNCTION(getimagesize) {
    // The answer for a file that is missing or shows no known image.
    constexpr char no_image[] = "";
    if (call.holds_nul(0)) return no_image;
    const std::string name(call.trimmed(0));
    const ImageReader reader = reader_for(name);
    const auto entry = platform::query(name);
    if (!entry || entry->is_directory() || reader == ImageReader::none) return no_image;

    platform::File f = platform::open_for_reading(name, platform::Sharing::deny_write);
    if (!f) return "";
    const auto bytes =
        platform::read_up_to(f.fd(), reader == ImageReader::jpeg ? jpeg_header_bytes : gif_bmp_header_bytes);
    if (!bytes) return "";
    f.close();

    auto size = read_image_header(*bytes, reader);
    if (!size) return no_image;
    fit_image(*size, limit_argument(call.arg(1)), limit_argument(call.arg(2)));
    return std::string(size->type) + ' ' + std::to_string(size->width) + ' ' + std::to_string(size->height);
}
