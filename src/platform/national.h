// National settings of the system that formatted dates, times and numbers
// follow.  Read once per process, then only read.
#pragma once

#include <string>

namespace tavimor::platform {

struct NationalSettings {
    std::string date_separator = "/";
    std::string time_separator = ":";
    std::string decimal_separator = ".";  // the environment's locale decides
};

const NationalSettings& national();

}  // namespace tavimor::platform
