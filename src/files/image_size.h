// Pixel sizes from the first bytes of GIF, BMP and JPEG files, and the
// proportional scaling that fits a size into a box.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavimor::files {

// Which header reader a file name asks for, by its extension (any case).
enum class ImageReader { none, gif_or_bmp, jpeg };
ImageReader reader_for(std::string_view file_name);

// How many leading bytes a reader looks at.
constexpr std::size_t gif_bmp_header_bytes = 80;
constexpr std::size_t jpeg_header_bytes = 20000;

struct ImageSize {
    std::string_view type;  // "GIF", "BMP" or "JPG"
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// The type and size the leading bytes show; nullopt when they match none.
// Within a reader the content decides (a GIF named .bmp is a GIF).
std::optional<ImageSize> read_image_header(std::string_view bytes, ImageReader reader);

// Shrinks to the maximum width, then to the maximum height, keeping the
// proportions and rounding to whole pixels; limits of 0 or less do nothing,
// and nothing is ever enlarged.
void fit_image(ImageSize& size, std::int64_t max_width, std::int64_t max_height);

}  // namespace tavimor::files
