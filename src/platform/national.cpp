// National separators.  Linux has no system-wide date or time separator
// setting, so those keep their defaults; the decimal separator is that of
// the environment's locale (LC_ALL / LC_NUMERIC / LANG), "." in the C locale.
#include "platform/national.h"

#include <langinfo.h>
#include <locale.h>

namespace tavimor::platform {

namespace {

NationalSettings read_settings() {
    NationalSettings s;
    // A locale of its own, so the process's global locale is never touched.
    if (locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0))) {
        const char* radix = nl_langinfo_l(RADIXCHAR, loc);
        if (radix != nullptr && *radix != '\0') s.decimal_separator = radix;
        freelocale(loc);
    }
    return s;
}

}  // namespace

const NationalSettings& national() {
    static const NationalSettings settings = read_settings();
    return settings;
}

}  // namespace tavimor::platform
