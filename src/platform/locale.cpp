// Locale access through a private locale object: the process's global
// locale (which the interpreter may have set) is never consulted or changed.
#include "platform/locale.h"

#include <clocale>
#include <ctype.h>
#include <locale.h>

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

}  // namespace tavimor::platform
