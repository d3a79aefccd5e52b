// The SMTP dialogue against a server whose replies are the input: sendsmtp
// runs in Regina in this process and talks to a loopback peer that answers
// each command line with the next reply.
#include <string>

#include "fuzz_support.h"

FUZZ_LOOPBACK_ONLY

namespace {
fuzz::Peer* peer = nullptr;
const bool registered = [] {
    fuzz::register_function("sendsmtp", sendsmtp);
    peer = new fuzz::Peer;
    return true;
}();
const std::string program = R"(
parse arg relay
text = 'Hello' || '0d0a'x || '.dot line' || '0d0a'x || 'bye'
rcpt.0 = 3; rcpt.1 = 'a@example.org'; rcpt.2 = 'b@example.org'; rcpt.3 = 'c@example.org'
return sendsmtp(relay, 'me@example.org', 'RCPT.', 'Subject', 'TEXT', '', 'Q')
)";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    peer->play(fuzz::view(data, size), true);
    const std::string relay = "127.0.0.1:" + std::to_string(peer->port());
    fuzz::rexx(program, {relay});
    peer->stop();
    return 0;
}
