// The login exchanges (SASL, RFC 4422) the mail clients share: the initial
// responses of PLAIN (RFC 4616), XOAUTH2 and OAUTHBEARER (RFC 7628), base64
// as they go on the wire, and the rule for when a secret may be sent.
// Secrets pass through here and are never kept: callers wipe what they
// built once it is sent.
#pragma once

#include <string>
#include <string_view>

namespace tavimor::net {

class Connection;

// base64("" NUL user NUL password)
std::string sasl_plain(std::string_view user, std::string_view password);
// base64("user=" user ^A "auth=Bearer " token ^A ^A)
std::string sasl_xoauth2(std::string_view user, std::string_view token);
// base64("n,a=" user "," ^A "auth=Bearer " token ^A ^A), with "," and "="
// in the user name written as "=2C" and "=3D"
std::string sasl_oauthbearer(std::string_view user, std::string_view token);

// A password or token may be sent only over TLS, or to a loopback peer.
bool may_send_secret(const Connection& c);

// Overwrites a string that held a secret before it is released.
void wipe(std::string& secret);

}  // namespace tavimor::net
