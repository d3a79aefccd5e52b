// The POP3 dialogue against a server whose replies are the input: every
// mode of pop3mail, and a token login, runs in Regina in this process against
// a loopback peer that answers each command line with the next reply.
#include <string>

#include "fuzz_support.h"

FUZZ_LOOPBACK_ONLY

namespace {
fuzz::Peer* peer = nullptr;
const bool registered = [] {
    fuzz::register_function("pop3mail", pop3mail);
    peer = new fuzz::Peer;
    return true;
}();
const std::string program = R"(
parse arg server
r = pop3mail(server, 'user', 'secret', 'QUERY', 'COUNT')
r = r pop3mail(server, 'user', 'secret', 'READ', 'MSG')
r = r pop3mail(server, 'user', 'secret', 'FETCH', 'MSG', 1)
r = r pop3mail(server, 'user', 'secret', 'HEADER', 'MSG', 2)
pop3mail_token = copies('t', 300)
r = r pop3mail(server, 'user', '', 'QUERY', 'COUNT')
return r
)";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    peer->play(fuzz::view(data, size), true);
    fuzz::rexx(program, {"127.0.0.1:" + std::to_string(peer->port())});
    peer->stop();
    return 0;
}
