// Random bytes from the system, for values that a visitor or a peer must not
// be able to guess (a mail's MIME boundary).
#pragma once

#include <cstddef>
#include <string>

namespace tavimor::platform {

// n bytes from the kernel's generator (getrandom(2), which waits only until
// it has been seeded after boot); the C++ run-time's random device should
// the call be missing.
std::string random_bytes(std::size_t n);

}  // namespace tavimor::platform
