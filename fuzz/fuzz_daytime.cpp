// The daytime client: ntpdatetime through its entry point against a
// loopback peer whose answer is the input, in every layout form.
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "net/daytime.h"

FUZZ_LOOPBACK_ONLY

namespace {
fuzz::Peer* const peer = new fuzz::Peer;
// The client echoes the answer on standard output; keep it out of the log.
const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::view(data, size);
    peer->play(input, true);
    const std::string server = "127.0.0.1:" + std::to_string(peer->port());
    static const char* forms[] = {"I", "A", "S"};
    fuzz::call(ntpdatetime, {server, forms[size % 3]});
    peer->stop();
    for (char form : {'I', 'A', 'S'}) tavimor::net::daytime_result(input.substr(0, 300), form);
    return 0;
}
