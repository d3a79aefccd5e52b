// The system's random bytes (platform/random.h).
#include "platform/random.h"

#include <sys/random.h>

#include <random>

#include "platform/retry.h"

namespace tavimor::platform {

std::string random_bytes(std::size_t n) {
    std::string out(n, '\0');
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = retry_on_eintr([&] { return ::getrandom(out.data() + got, n - got, 0); });
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    if (got < n) {
        // A kernel without getrandom: the run-time reads the same generator
        // through its device file.
        std::random_device device;
        for (; got < n; ++got) out[got] = static_cast<char>(device() & 0xFF);
    }
    return out;
}

}  // namespace tavimor::platform
