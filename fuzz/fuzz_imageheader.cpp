// The image header readers: the leading bytes of any file under both
// readers, and the fitting of whatever size they report.
#include "files/image_size.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavimor::files;
    const std::string_view bytes = fuzz::view(data, size);
    for (ImageReader r : {ImageReader::gif_or_bmp, ImageReader::jpeg}) {
        const std::size_t limit = r == ImageReader::jpeg ? jpeg_header_bytes : gif_bmp_header_bytes;
        auto s = read_image_header(bytes.substr(0, limit), r);
        if (!s) continue;
        fit_image(*s, 640, 480);
        if (s->width > 640 && s->width > 0 && s->height > 0) __builtin_trap();
    }
    reader_for(bytes.substr(0, 64));
    return 0;
}
