// Environment lookup as CGI scripts expect it on this platform.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavimor::platform {

// The value of an environment variable: an exact match of the name first,
// then one that differs only in ASCII letter case.  nullopt when unset.
std::optional<std::string> environment(std::string_view name);

}  // namespace tavimor::platform
