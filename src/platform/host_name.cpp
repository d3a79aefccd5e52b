// The machine's host name (platform/host_name.h).
#include "platform/host_name.h"

#include <unistd.h>

#include <climits>
#include <cstring>

namespace tavimor::platform {

std::string host_name() {
    // HOST_NAME_MAX is 64 on Linux; the buffer keeps room for the NUL that
    // gethostname leaves out when it cuts a longer name.
    char buffer[HOST_NAME_MAX + 2] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0') return "localhost";
    return std::string(buffer, ::strnlen(buffer, sizeof buffer));
}

}  // namespace tavimor::platform
