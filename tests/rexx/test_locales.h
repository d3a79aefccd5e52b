// Single-byte locales compiled for a test into a private folder, so that
// tests never depend on (or change) the locales installed on the machine.
// Point LOCPATH at the folder to use them.
#pragma once

#include <cstdlib>
#include <string>

#include "rexx/rexx_harness.h"

namespace tavimor::test {

// Compiles source (for example "de_DE") with charmap into folder/name;
// true when localedef succeeded.
inline bool make_locale(const std::string& folder, const std::string& source,
                        const std::string& charmap, const std::string& name) {
    const std::string cmd = "localedef -i " + source + " -f " + charmap + " '" + folder + "/" + name +
                            "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// A folder holding de_DE.ISO-8859-1 and tr_TR.ISO-8859-9, made once per
// test program.
inline const std::string& test_locales() {
    static const std::string folder = [] {
        const std::string dir = temp_dir();
        make_locale(dir, "de_DE", "ISO-8859-1", "de_DE.ISO-8859-1");
        make_locale(dir, "tr_TR", "ISO-8859-9", "tr_TR.ISO-8859-9");
        return dir;
    }();
    return folder;
}

}  // namespace tavimor::test
