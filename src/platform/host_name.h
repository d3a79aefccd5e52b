// The machine's own host name, for the clients that introduce themselves to
// a server (sendsmtp's EHLO).
#pragma once

#include <string>

namespace tavimor::platform {

// gethostname(2)'s answer; "localhost" when the call fails or the name is
// empty.
std::string host_name();

}  // namespace tavimor::platform
