// The HTTP client's reading of answers: status lines, headers, redirections
// (kept on this machine) and bodies, the answer being the input played by a
// loopback peer.
#include <string>

#include "fuzz_support.h"
#include "net/http_client.h"

FUZZ_LOOPBACK_ONLY

namespace {
fuzz::Peer* const peer = new fuzz::Peer;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    peer->play(fuzz::view(data, size), false);
    const std::string address = "http://127.0.0.1:" + std::to_string(peer->port()) + "/page";
    const auto f = tavimor::net::http_fetch(address, size & 1 ? "POST:a=1" : "b=2", "05-01-2009", "fuzz");
    if (f.status != 0 && !f.document().empty()) __builtin_trap();
    peer->stop();
    return 0;
}
