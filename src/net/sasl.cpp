/*
 * Builds base64 initial responses for three SASL mechanisms and handles the secrets in them. Each
 * builder assembles its raw message locally, then encoded_and_wiped encodes and overwrites it; the
 * returned text still holds the secret, so wiping that is left to the caller.
 */
#include "net/sasl.h"

#include "net/base64.h"
#include "net/socket_session.h"

namespace tavimor::net {

namespace {

std::string encoded_and_wiped(std::string& raw) {
    std::string out = base64_encode(raw);
    wipe(raw);
    return out;
}

}  // namespace

std::string sasl_plain(std::string_view user, std::string_view password) {
    std::string raw;
    // Two extra bytes for the NULs; with the room reserved, appending does not reallocate and
    // leave password copies in freed memory.
    raw.reserve(user.size() + password.size() + 2);
    raw += '\0';
    raw += user;
    raw += '\0';
    raw += password;
    return encoded_and_wiped(raw);
}

std::string sasl_xoauth2(std::string_view user, std::string_view token) {
    std::string raw = "user=";
    raw += user;
    // The literal is split because \x01a would be read as one hex escape.
    raw += "\x01" "auth=Bearer ";
    raw += token;
    raw += "\x01\x01";
    return encoded_and_wiped(raw);
}

std::string sasl_oauthbearer(std::string_view user, std::string_view token) {
    std::string raw = "n,a=";
    for (const char ch : user) {
        if (ch == ',') raw += "=2C";
        else if (ch == '=') raw += "=3D";
        else raw += ch;
    }
    raw += ",\x01" "auth=Bearer ";
    raw += token;
    raw += "\x01\x01";
    return encoded_and_wiped(raw);
}

bool may_send_secret(const Connection& c) { return is_tls(c) || peer_is_loopback(c); }

void wipe(std::string& secret) {
    // Through a volatile pointer, so the stores are not dropped as dead.
    volatile char* p = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
    secret.clear();
}

}  // namespace tavimor::net
