// Whole-file functions for scripts: read a file into a variable, write a
// variable into a file, rename, copy and delete.  Every outcome is "0" or
// "1"; contents move as raw bytes.
#include <cerrno>
#include <cstdlib>
#include <string>

#include "files/file_copy.h"
#include "files/path_check.h"
#include "frame/call.h"
#include "frame/text_helpers.h"
#include "frame/variables.h"
#include "platform/files.h"

namespace tavimor::files {
namespace {

bool ends_with_separator(std::string_view s) { return !s.empty() && platform::is_separator(s.back()); }

// Tail 0 of a source stem: a whole number from 0 up; anything else refuses the call.
bool stem_count(std::string_view text, unsigned long& count) {
    const std::string_view t = trim(text);
    if (!is_integer(t)) return false;
    const std::string digits(t);
    errno = 0;
    const long long n = std::strtoll(digits.c_str(), nullptr, 10);
    if (errno != 0 || n < 0 || n > 0x7FFFFFFF) return false;
    count = static_cast<unsigned long>(n);
    return true;
}

}  // namespace
}  // namespace tavimor::files

using namespace tavimor;
using namespace tavimor::files;

TAVIMOR_FUNCTION(getfile) {
    const std::string& name = call.arg(0);
    if (!isvalidpath(name)) return "1";
    platform::File f = platform::open_for_reading(name, platform::Sharing::deny_write);
    if (!f) return "1";
    platform::ByteBuffer data;
    if (!platform::read_all(f.fd(), data)) return "1";
    f.close();
    return setvariable(call.arg(1), data.view()) ? "0" : "1";
}

TAVIMOR_FUNCTION(writetofile) {
    const std::string& name = call.arg(0);
    if (!isvalidpath(name)) return "1";
    // Written straight from the interpreter's copy of the value.
    bool written = false, empty = true;
    lendvariable(call.arg(1), [&](std::string_view value) {
        empty = value.empty();
        written = platform::replace_file(name, value);
    });
    // An empty or unset variable still leaves the file created, and empty.
    if (empty && !written) written = platform::replace_file(name, {});
    return written && !empty ? "0" : "1";
}

TAVIMOR_FUNCTION(renamefile) {
    const std::string& old_name = call.arg(0);
    const std::string& new_name = call.arg(1);
    if (old_name.empty() || new_name.empty() || !isvalidpath(old_name)) return "1";
    return platform::rename_no_replace(old_name, new_name) ? "0" : "1";
}

TAVIMOR_FUNCTION(deletefile) {
    const std::string& name = call.arg(0);
    if (!isvalidpath(name)) return "1";
    const auto e = platform::query(name, false);
    // Only files are deleted here, and a read-only one is protected.
    if (!e || e->is_directory() || e->readonly()) return "1";
    return platform::remove_file(name) ? "0" : "1";
}

TAVIMOR_FUNCTION(copyfile) {
    const std::string& source = call.arg(0);
    const std::string& target = call.arg(1);

    if (source.empty() || source.back() != '.') {
        std::string to = target;
        if (ends_with_separator(to)) to += platform::file_name_part(source);
        return copy_one(source, to) == CopyOutcome::failed ? "1" : "0";
    }

    unsigned long count = 0;
    if (!stem_count(getvariable(source + "0"), count)) return "1";
    if (!platform::exists(target)) return "1";
    std::string folder = target;
    if (!ends_with_separator(folder)) folder += '/';
    for (unsigned long i = 1; i <= count; ++i) {
        const std::string from = getvariable(source + std::to_string(i));
        if (copy_one(from, folder + std::string(platform::file_name_part(from))) == CopyOutcome::failed)
            return "1";
    }
    return "0";
}
