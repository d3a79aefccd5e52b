// Charset conversion with glibc's iconv; no library beyond the C library.
#include "platform/charset.h"

#include <cerrno>
#include <iconv.h>

#include "platform/ascii.h"

namespace tavimor::platform {

namespace {

// Labels that mail programs write but iconv spells otherwise, or where a
// superset reads what the label's senders really write (gb2312 mail holds
// GBK characters, as readers everywhere assume).
// Held in place (no pointers), so the table is not relocated at load.
struct Alias {
    char label[20];
    char name[12];
};
constexpr Alias aliases[] = {
    {"gb2312", "GB18030"},          {"gbk", "GB18030"},          {"x-gbk", "GB18030"},
    {"eucgb2312_cn", "GB18030"},  // how Python's email package labels gb2312 text
    {"ks_c_5601-1987", "CP949"},    {"x-sjis", "SHIFT_JIS"},     {"iso-8859-8-i", "ISO-8859-8"},
    {"x-mac-roman", "MACINTOSH"},   {"unicode-1-1-utf-7", "UTF-7"},
};

// A name iconv may see: letters, digits and "-_.:" only, so that no
// "//" suffix or other option of iconv's own can be slipped in.
bool plain_name(std::string_view name) {
    if (name.empty() || name.size() > 40) return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.' || c == ':';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> to_utf8(std::string_view bytes, std::string_view charset) {
    if (!plain_name(charset)) return std::nullopt;
    std::string name(charset);
    for (const Alias& a : aliases)
        if (equal_nocase(charset, a.label)) name = a.name;
    const iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;

    std::string out(bytes.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    std::size_t done = 0;
    bool ok = true;
    // The final call with no input returns a stateful charset (iso-2022-jp)
    // to its initial state, which may write bytes too.
    for (bool flushing = false;;) {
        char* to = out.data() + done;
        std::size_t to_left = out.size() - done;
        const std::size_t r = flushing ? iconv(cd, nullptr, nullptr, &to, &to_left)
                                       : iconv(cd, &in, &in_left, &to, &to_left);
        done = out.size() - to_left;
        if (r != static_cast<std::size_t>(-1)) {
            if (flushing) break;
            flushing = true;
            continue;
        }
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        ok = false;  // EILSEQ: not valid in charset; EINVAL: cut inside a character
        break;
    }
    iconv_close(cd);
    if (!ok) return std::nullopt;
    out.resize(done);
    return out;
}

}  // namespace tavimor::platform
