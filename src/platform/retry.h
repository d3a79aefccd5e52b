// The one place where a system call interrupted by a signal is tried again,
// as every blocking read, write, open, lock, connect and send of the
// platform layer must be.  Only for calls that report failure with -1 and
// errno; close is never retried (Linux releases the descriptor even when
// it reports EINTR).
#pragma once

#include <cerrno>

namespace tavimor::platform {

template <class Call>
auto retry_on_eintr(Call call) -> decltype(call()) {
    for (;;) {
        const auto result = call();
        if (!(result == -1 && errno == EINTR)) return result;
    }
}

}  // namespace tavimor::platform
