// TLS for the network clients.  Not built yet: every start fails and says so.
#include "platform/tls.h"

namespace tavimor::platform {

class TlsChannel {};

void TlsChannelDeleter::operator()(TlsChannel* channel) const { delete channel; }

TlsChannelPtr tls_start(int, const std::string&, Deadline, std::string& error) {
    error = "TLS is not available in this build";
    return nullptr;
}

bool tls_send_all(TlsChannel&, const char*, std::size_t, Deadline) { return false; }

long tls_receive(TlsChannel&, char*, std::size_t, Deadline) { return -1; }

}  // namespace tavimor::platform
