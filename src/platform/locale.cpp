// Locale access through private locale objects: the process's global
// locale (which the interpreter may have set) is never consulted or changed.
#include "platform/locale.h"

#include <clocale>
#include <ctype.h>
#include <locale.h>
#include <wctype.h>

#include "platform/ascii.h"

namespace tavimor::platform {

ByteTable upper_table(const std::string& locale_name) {
    locale_t loc = newlocale(LC_CTYPE_MASK, locale_name.c_str(), static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr))
        loc = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    ByteTable table{};
    for (int c = 0; c < 256; ++c) {
        int u = c;
        if (loc != static_cast<locale_t>(nullptr)) u = toupper_l(c, loc);
        else u = static_cast<unsigned char>(upper_ascii(static_cast<char>(c)));
        // A multibyte locale may map a byte to a character outside the byte
        // range; such a byte has no single-byte upper case.
        table[static_cast<std::size_t>(c)] = (u >= 0 && u < 256) ? static_cast<unsigned char>(u)
                                                                  : static_cast<unsigned char>(c);
    }
    if (loc != static_cast<locale_t>(nullptr)) freelocale(loc);
    return table;
}

namespace {

// C.UTF-8 is the one locale whose rules do not depend on a language: the
// environment's locale may be Turkish or a single-byte one, and UTF-8 text
// must map alike under every one of them.
struct Unicode {
    locale_t loc = static_cast<locale_t>(nullptr);
    wctype_t combining = 0;
    Unicode() {
        for (const char* name : {"C.UTF-8", "C.utf8"}) {
            loc = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
            if (loc != static_cast<locale_t>(nullptr)) break;
        }
        if (loc != static_cast<locale_t>(nullptr)) combining = wctype_l("combining", loc);
    }
    // Kept for the life of the process: a library unloaded with the
    // process needs no cleanup, and a call during exit still finds it.
};

const Unicode& unicode() {
    static const Unicode u;
    return u;
}

bool ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

char32_t wide_upper(char32_t c) {
    const Unicode& u = unicode();
    if (u.loc == static_cast<locale_t>(nullptr)) return (c >= 'a' && c <= 'z') ? c - 32 : c;
    return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), u.loc));
}

char32_t wide_lower(char32_t c) {
    const Unicode& u = unicode();
    if (u.loc == static_cast<locale_t>(nullptr)) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), u.loc));
}

bool wide_is_alpha(char32_t c) {
    const Unicode& u = unicode();
    if (u.loc == static_cast<locale_t>(nullptr)) return ascii_letter(c);
    return iswalpha_l(static_cast<wint_t>(c), u.loc) != 0;
}

bool wide_is_alnum(char32_t c) {
    const Unicode& u = unicode();
    if (u.loc == static_cast<locale_t>(nullptr)) return ascii_letter(c) || (c >= '0' && c <= '9');
    return iswalnum_l(static_cast<wint_t>(c), u.loc) != 0;
}

bool wide_is_combining(char32_t c) {
    const Unicode& u = unicode();
    if (u.combining == 0) return false;
    return iswctype_l(static_cast<wint_t>(c), u.combining, u.loc) != 0;
}

}  // namespace tavimor::platform
