// Directory listing on Linux: every entry but "." and "..", hidden ones
// included, each with what lstat says about it (links are never followed,
// so a walk built on this stays inside its tree).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace tavimor::platform {

// Calls visit for each entry of directory; visit returns false to stop.
// False when the directory cannot be opened or read.
bool list_directory(const std::string& directory,
                    const std::function<bool(std::string_view name, const Entry& entry)>& visit);

}  // namespace tavimor::platform
