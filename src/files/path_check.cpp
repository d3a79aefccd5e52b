// The path check: "/" stands for a drive's root, a relative name for one
// that carries no drive.
#include "files/path_check.h"

#include <string>

#include "platform/files.h"

namespace tavimor::files {

bool is_valid_path(std::string_view path) {
    if (path.empty() || platform::names_drive(path)) return false;
    if (path[0] != '/') return true;
    std::size_t last = path.size();
    while (last > 0 && !platform::is_separator(path[last - 1])) --last;
    // last is one past the final separator; the root keeps its slash.
    if (last <= 1) return true;
    return platform::exists(std::string(path.substr(0, last - 1)));
}

}  // namespace tavimor::files
