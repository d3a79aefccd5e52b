// Whole-file functions for scripts: read a file into a variable, write a
// variable into a file, rename, copy and delete.  Every outcome is "0" or
// "1"; contents move as raw bytes.
#include <optional>
#include <string>

#include "files/file_copy.h"
#include "files/path_check.h"
#include "frame/call.h"
#include "frame/text_helpers.h"
#include "frame/variables.h"
#include "platform/files.h"

namespace tavimor::files {
namespace {

// Every function here answers one of these.
constexpr char done[] = "0";
constexpr char not_done[] = "1";

std::string status(bool ok) { return ok ? done : not_done; }

bool ends_with_separator(std::string_view s) { return !s.empty() && platform::is_separator(s.back()); }

// Tail 0 of a source stem, trimmed: a whole number from 0 to 2^31 - 1;
// anything else (nullopt) refuses the call.
std::optional<unsigned long> stem_count(std::string_view text) {
    const std::optional<long long> n = parse_whole(trim(text));
    if (!n || *n < 0 || *n > 0x7FFFFFFF) return std::nullopt;
    return static_cast<unsigned long>(*n);
}

}  // namespace
}  // namespace tavimor::files

using namespace tavimor;
using namespace tavimor::files;

// getfile(file, variable) -> "0" the whole file is in the variable, "1" not
TAVIMOR_FUNCTION(getfile) {
    if (call.any_nul({0, 1})) return not_done;
    const std::string& name = call.arg(0);
    if (!is_valid_path(name)) return not_done;
    // A writer's lock is waited for: the file is whole again in a moment.
    platform::File f = platform::open_for_reading_waiting(name);
    if (!f) return not_done;
    platform::ByteBuffer data;
    if (!platform::read_all(f.fd(), data)) return not_done;
    f.close();
    return status(setvariable(call.arg(1), data.view()));
}

// writetofile(file, variable) -> "0" the file holds the value, "1" not (or the value is empty)
TAVIMOR_FUNCTION(writetofile) {
    if (call.any_nul({0, 1})) return not_done;
    const std::string& name = call.arg(0);
    if (!is_valid_path(name)) return not_done;
    // Written straight from the interpreter's copy of the value.
    bool written = false, empty = true;
    lendvariable(call.arg(1), [&](std::string_view value) {
        empty = value.empty();
        written = platform::replace_file(name, value);
    });
    // An empty or unset variable still leaves the file created, and empty.
    if (empty && !written) written = platform::replace_file(name, {});
    return status(written && !empty);
}

// renamefile(old, new) -> "0" renamed, "1" not
TAVIMOR_FUNCTION(renamefile) {
    if (call.any_nul({0, 1})) return not_done;
    const std::string& old_name = call.arg(0);
    const std::string& new_name = call.arg(1);
    if (old_name.empty() || new_name.empty() || !is_valid_path(old_name)) return not_done;
    return status(platform::rename_no_replace(old_name, new_name));
}

// deletefile(file) -> "0" deleted, "1" refused or failed
TAVIMOR_FUNCTION(deletefile) {
    if (call.holds_nul(0)) return not_done;
    const std::string& name = call.arg(0);
    if (!is_valid_path(name)) return not_done;
    const auto e = platform::query(name, false);
    // Only files are deleted here, and a read-only one is protected.
    if (!e || e->is_directory() || e->readonly()) return not_done;
    return status(platform::remove_file(name));
}

// copyfile(source, target) -> "0" every source that could be opened was copied, "1" at the first failure
TAVIMOR_FUNCTION(copyfile) {
    if (call.any_nul({0, 1})) return not_done;
    const std::string& source = call.arg(0);
    const std::string& target = call.arg(1);

    if (source.empty() || source.back() != '.') {
        std::string to = target;
        if (ends_with_separator(to)) to += platform::file_name_part(source);
        return status(copy_one(source, to) != CopyOutcome::failed);
    }

    const std::optional<unsigned long> count = stem_count(getvariable(source + "0"));
    if (!count || !platform::exists(target)) return not_done;
    std::string folder = target;
    if (!ends_with_separator(folder)) folder += '/';
    for (unsigned long i = 1; i <= *count; ++i) {
        const std::string from = getvariable(source + std::to_string(i));
        if (copy_one(from, folder + std::string(platform::file_name_part(from))) == CopyOutcome::failed)
            return not_done;
    }
    return done;
}
