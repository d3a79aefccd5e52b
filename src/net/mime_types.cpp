// MIME type table.  Rows are searched in order and the first one wins, so
// later duplicates (".zip", ".rtf") are kept only because callers may know
// the table as it stands.
#include "net/mime_types.h"

#include "frame/text_helpers.h"

namespace tavimor::net {

// Row order decides the answer where an extension stands in two rows: ".zip" gives
// application/x-zip and ".rtf" gives text/rtf, so moving a row can change a result. The count of
// 37 is repeated in the header's extern declaration, and the two must agree.
const std::array<MimeRow, 37> mime_list{{
    {"text/css", ".css"},
    {"text/html", ".htm .html .html.gz"},
    {"text/plain", ".asc .txt .text .1st .me"},
    {"text/rtf", ".rtf"},
    {"text/vnd.wap.wml", ".wml"},
    {"text/vnd.wap.wmlscript", ".wmls"},
    {"image/gif", ".gif"},
    {"image/jpeg", ".jpg .jpeg .jpe"},
    {"image/bmp", ".bmp"},
    {"image/png", ".png"},
    {"image/tiff", ".tif .tiff"},
    {"image/x-icon", ".ico"},
    {"image/vnd.wap/wbmp", ".wbmp"},
    {"video/mpeg", ".mpg .mpeg"},
    {"video/quicktime", ".qt .mov"},
    {"video/msvideo", ".avi"},
    {"application/pdf", ".pdf"},
    {"application/x-gzip", ".gz .z"},
    {"application/x-tar", ".tar .tgz"},
    {"application/x-zip", ".zip"},
    {"application/zip", ".zip"},
    {"audio/basic", ".au .snd"},
    {"audio/mpeg", ".mpga .mp2 .mp3"},
    {"audio/x-pn-realaudio", ".ram .ra .rm"},
    {"audio/x-mpegurl", ".m3u"},
    {"audio/x-wav", ".wav"},
    {"audio/x-midi", ".mid .midi .kar"},
    {"application/x-ns-proxy-autoconfig", ".pac"},
    {"application/msword", ".doc"},
    {"application/vnd.ms-excel", ".xls"},
    {"application/vnd.ms-powerpoint", ".ppt"},
    {"application/rtf", ".rtf"},
    {"application/rsu", ".rsu"},
    {"application/xml", ".xml .xsl"},
    {"application/xml-dtd", ".dtd"},
    {"application/xhtml+xml", ".xhtml .xht"},
    {"application/xslt+xml", ".xslt"},
}};

namespace {

// Compares ext with one blank-separated entry at a time, so ".tif" does not match inside ".tiff".
// For ".tif .tiff" and ".TIFF", blank is 4: the first entry differs, five characters are removed,
// and the remaining ".tiff" matches.
bool lists(std::string_view extensions, std::string_view ext) {
    while (!extensions.empty()) {
        const auto blank = extensions.find(' ');
        if (equal_nocase(extensions.substr(0, blank), ext)) return true;
        // The last entry has been compared by now; going on would wrap npos + 1 to 0, remove
        // nothing and loop forever.
        if (blank == std::string_view::npos) break;
        extensions.remove_prefix(blank + 1);
    }
    return false;
}

}  // namespace

std::string_view mime_type(std::string_view filename) {
    constexpr std::string_view fallback = "application/octet-stream";
    const std::string_view name = trim(filename);
    const auto dot = name.rfind('.');
    const auto sep = name.find_last_of("/\\:");
    // A dot before the last separator belongs to a directory: in "a.b/readme" dot is 1 and sep is
    // 3, so the fallback is returned.
    if (dot == std::string_view::npos || (sep != std::string_view::npos && sep > dot)) return fallback;
    const std::string_view ext = name.substr(dot);
    for (const auto& row : mime_list)
        if (lists(row.extensions, ext)) return row.type.view();
    return fallback;
}

}  // namespace tavimor::net
