// TLS for the network clients, on OpenSSL 3 loaded with dlopen at the first
// start.  The OpenSSL headers give the types, the constants and, through
// decltype, the exact type of every function taken from the library; the
// library itself is never linked, so a script that does not speak TLS maps
// none of it.  Everything is made once per process and never freed: a CGI
// process makes a few connections and ends.
#include "platform/tls.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>

#include "platform/environment.h"
#include "platform/process.h"
#include "platform/retry.h"

namespace tavimor::platform {

namespace {

// The functions taken from libssl (libcrypto's come through the same
// handle: dlsym searches the dependencies of the object it was given).
struct OpenSsl {
    decltype(&TLS_client_method) tls_client_method;
    decltype(&SSL_CTX_new) ctx_new;
    decltype(&SSL_CTX_ctrl) ctx_ctrl;
    decltype(&SSL_CTX_set_options) ctx_set_options;
    decltype(&SSL_CTX_get_cert_store) ctx_get_cert_store;
    decltype(&SSL_new) ssl_new;
    decltype(&SSL_free) ssl_free;
    decltype(&SSL_set_fd) set_fd;
    decltype(&SSL_ctrl) ssl_ctrl;
    decltype(&SSL_set_verify) set_verify;
    decltype(&SSL_set1_host) set1_host;
    decltype(&SSL_get0_param) get0_param;
    decltype(&SSL_connect) connect;
    decltype(&SSL_read) read;
    decltype(&SSL_write) write;
    decltype(&SSL_shutdown) shutdown;
    decltype(&SSL_get_error) get_error;
    decltype(&SSL_get_verify_result) get_verify_result;
    decltype(&X509_STORE_add_lookup) store_add_lookup;
    decltype(&X509_LOOKUP_hash_dir) lookup_hash_dir;
    decltype(&X509_LOOKUP_file) lookup_file;
    decltype(&X509_LOOKUP_ctrl) lookup_ctrl;
    decltype(&X509_VERIFY_PARAM_set1_ip_asc) param_set1_ip_asc;
    decltype(&X509_verify_cert_error_string) verify_error_string;
    decltype(&ERR_get_error) err_get_error;
    decltype(&ERR_reason_error_string) err_reason;
    decltype(&ERR_clear_error) err_clear;
};

// Zero-initialised: nothing runs when the library is loaded.
OpenSsl ssl_api;
SSL_CTX* context = nullptr;
bool library_missing = false;  // the load failed once: not tried again

constexpr const char* default_library = "libssl.so.3";
constexpr const char* default_certificate_dir = "/etc/ssl/certs";

std::string missing_library_message(const std::string& file) {
    if (file == default_library) return "TLS needs libssl.so.3 (Debian package libssl3), which is not installed";
    return "TLS needs " + file + ", which cannot be loaded";
}

template <class F>
bool resolve(void* handle, const char* name, F& to) {
    to = reinterpret_cast<F>(dlsym(handle, name));
    return to != nullptr;
}

// Loads libssl and takes every function; false (with error) when the
// library or one of its functions is missing.
bool load_library(std::string& error) {
    if (ssl_api.ssl_new != nullptr) return true;
    // A test or packaging aid: another file in place of libssl.so.3.
    const std::string file = environment("TAVIMOR_TLS_LIBRARY").value_or(default_library);
    if (library_missing) {
        error = missing_library_message(file);
        return false;
    }
    void* handle = dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
    OpenSsl api{};
    const bool ok = handle != nullptr && resolve(handle, "TLS_client_method", api.tls_client_method) &&
                    resolve(handle, "SSL_CTX_new", api.ctx_new) && resolve(handle, "SSL_CTX_ctrl", api.ctx_ctrl) &&
                    resolve(handle, "SSL_CTX_set_options", api.ctx_set_options) &&
                    resolve(handle, "SSL_CTX_get_cert_store", api.ctx_get_cert_store) &&
                    resolve(handle, "SSL_new", api.ssl_new) && resolve(handle, "SSL_free", api.ssl_free) &&
                    resolve(handle, "SSL_set_fd", api.set_fd) && resolve(handle, "SSL_ctrl", api.ssl_ctrl) &&
                    resolve(handle, "SSL_set_verify", api.set_verify) &&
                    resolve(handle, "SSL_set1_host", api.set1_host) &&
                    resolve(handle, "SSL_get0_param", api.get0_param) && resolve(handle, "SSL_connect", api.connect) &&
                    resolve(handle, "SSL_read", api.read) && resolve(handle, "SSL_write", api.write) &&
                    resolve(handle, "SSL_shutdown", api.shutdown) && resolve(handle, "SSL_get_error", api.get_error) &&
                    resolve(handle, "SSL_get_verify_result", api.get_verify_result) &&
                    resolve(handle, "X509_STORE_add_lookup", api.store_add_lookup) &&
                    resolve(handle, "X509_LOOKUP_hash_dir", api.lookup_hash_dir) &&
                    resolve(handle, "X509_LOOKUP_file", api.lookup_file) &&
                    resolve(handle, "X509_LOOKUP_ctrl", api.lookup_ctrl) &&
                    resolve(handle, "X509_VERIFY_PARAM_set1_ip_asc", api.param_set1_ip_asc) &&
                    resolve(handle, "X509_verify_cert_error_string", api.verify_error_string) &&
                    resolve(handle, "ERR_get_error", api.err_get_error) &&
                    resolve(handle, "ERR_reason_error_string", api.err_reason) &&
                    resolve(handle, "ERR_clear_error", api.err_clear);
    if (!ok) {
        // A library without one of the functions is not the OpenSSL 3 this
        // code was written for: treated as missing.
        if (handle != nullptr) dlclose(handle);
        library_missing = true;
        error = missing_library_message(file);
        return false;
    }
    ssl_api = api;
    return true;
}

// The reason of the oldest error OpenSSL queued, or fallback.
std::string queued_reason(const char* fallback) {
    const unsigned long code = ssl_api.err_get_error();
    const char* reason = code != 0 ? ssl_api.err_reason(code) : nullptr;
    return reason != nullptr ? reason : fallback;
}

// The one context of the process: TLS 1.2 at least, the peer's chain
// checked against the trusted certificates.  The system's are looked up
// by subject hash in their folder when a chain needs one, never read
// whole (the bundle file of every trusted authority costs tens of
// milliseconds to parse); SSL_CERT_FILE adds the certificates of a file.
bool make_context(std::string& error) {
    if (context != nullptr) return true;
    SSL_CTX* made = ssl_api.ctx_new(ssl_api.tls_client_method());
    if (made == nullptr) {
        error = "TLS set-up failed: " + queued_reason("no context");
        return false;
    }
    ssl_api.ctx_ctrl(made, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
    // A peer that closes without a close_notify ends the stream like one
    // that sends it: the protocols above know their own message ends.
    ssl_api.ctx_set_options(made, SSL_OP_IGNORE_UNEXPECTED_EOF);
    X509_STORE* store = ssl_api.ctx_get_cert_store(made);
    const std::string folders = environment("SSL_CERT_DIR").value_or(default_certificate_dir);
    if (X509_LOOKUP* by_hash = ssl_api.store_add_lookup(store, ssl_api.lookup_hash_dir()))
        ssl_api.lookup_ctrl(by_hash, X509_L_ADD_DIR, folders.c_str(), X509_FILETYPE_PEM, nullptr);
    if (const auto file = environment("SSL_CERT_FILE"); file && !file->empty())
        if (X509_LOOKUP* from_file = ssl_api.store_add_lookup(store, ssl_api.lookup_file()))
            ssl_api.lookup_ctrl(from_file, X509_L_FILE_LOAD, file->c_str(), X509_FILETYPE_PEM, nullptr);
    ssl_api.err_clear();  // a folder or file that is not there only means fewer trusted certificates
    context = made;
    return true;
}

long long steady_now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

enum class Wait { ready, timed_out, failed };

// Waits until fd can be read (or written) or the deadline passes.  A
// signal ends the wait as a failure, so that a server's SIGTERM ends the
// call instead of being swallowed by a retry.
Wait wait_for(int fd, bool for_writing, Deadline deadline) {
    int timeout = -1;
    if (deadline.at_ms >= 0) {
        const long long left = deadline.at_ms - steady_now_ms();
        if (left <= 0) return Wait::timed_out;
        timeout = left > INT_MAX ? INT_MAX : static_cast<int>(left);
    }
    pollfd p{fd, static_cast<short>(for_writing ? POLLOUT : POLLIN), 0};
    const int n = ::poll(&p, 1, timeout);
    if (n == 0) return Wait::timed_out;
    return n > 0 ? Wait::ready : Wait::failed;
}

bool is_address_literal(const std::string& host) {
    unsigned char address[16];
    return inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
}

bool verification_off() {
    const auto setting = environment("TAVIMOR_TLS_VERIFY");
    if (!setting) return false;
    std::string v;
    for (const char c : *setting) v += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return v == "off";
}

}  // namespace

class TlsChannel {
public:
    TlsChannel(SSL* ssl, int fd) : ssl_(ssl), fd_(fd) {}
    ~TlsChannel() {
        // One try at a close_notify: the socket is closed next whatever
        // the peer does.
        BrokenPipeGuard guard;
        ssl_api.err_clear();
        ssl_api.shutdown(ssl_);
        ssl_api.ssl_free(ssl_);
    }
    TlsChannel(const TlsChannel&) = delete;
    TlsChannel& operator=(const TlsChannel&) = delete;

    SSL* ssl() const { return ssl_; }
    int fd() const { return fd_; }

private:
    SSL* ssl_;
    int fd_;
};

void TlsChannelDeleter::operator()(TlsChannel* channel) const { delete channel; }

TlsChannelPtr tls_start(int fd, const std::string& host, Deadline deadline, std::string& error) {
    if (!load_library(error)) {
        // The script sees only the client's failure: the reason goes to the
        // server's error log, once for each connection that needed it.
        std::fprintf(stderr, "%s\n", error.c_str());
        return nullptr;
    }
    if (!make_context(error)) return nullptr;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        error = "TLS cannot use the connection";
        return nullptr;
    }
    ssl_api.err_clear();
    SSL* ssl = ssl_api.ssl_new(context);
    if (ssl == nullptr) {
        error = "TLS set-up failed: " + queued_reason("no session");
        return nullptr;
    }
    TlsChannelPtr channel(new TlsChannel(ssl, fd));
    std::string name = host;
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    const bool literal = is_address_literal(name);
    bool set = ssl_api.set_fd(ssl, fd) == 1;
    // Server name indication carries host names only, never addresses.
    if (set && !literal && !name.empty())
        set = ssl_api.ssl_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                               const_cast<char*>(name.c_str())) == 1;
    if (verification_off()) {
        ssl_api.set_verify(ssl, SSL_VERIFY_NONE, nullptr);
    } else {
        ssl_api.set_verify(ssl, SSL_VERIFY_PEER, nullptr);
        if (set) {
            set = literal ? ssl_api.param_set1_ip_asc(ssl_api.get0_param(ssl), name.c_str()) == 1
                          : ssl_api.set1_host(ssl, name.c_str()) == 1;
        }
    }
    if (!set) {
        error = "TLS set-up failed for " + name;
        return nullptr;
    }
    BrokenPipeGuard guard;
    for (;;) {
        ssl_api.err_clear();
        const int r = ssl_api.connect(ssl);
        if (r == 1) return channel;
        const int reason = ssl_api.get_error(ssl, r);
        if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE) {
            const Wait w = wait_for(fd, reason == SSL_ERROR_WANT_WRITE, deadline);
            if (w == Wait::ready) continue;
            error = w == Wait::timed_out ? "TLS handshake with " + name + " timed out"
                                         : "TLS handshake with " + name + " interrupted";
            return nullptr;
        }
        const long verified = ssl_api.get_verify_result(ssl);
        if (verified != X509_V_OK) {
            error = "TLS certificate of " + name + " not accepted: " + ssl_api.verify_error_string(verified);
        } else if (reason == SSL_ERROR_SYSCALL) {
            error = "TLS handshake with " + name + " failed: the connection was closed";
        } else {
            error = "TLS handshake with " + name + " failed: " + queued_reason("protocol error");
        }
        return nullptr;
    }
}

bool tls_send_all(TlsChannel& channel, const char* data, std::size_t size, Deadline deadline) {
    BrokenPipeGuard guard;
    std::size_t sent = 0;
    while (sent < size) {
        const std::size_t piece = size - sent > INT_MAX ? INT_MAX : size - sent;
        ssl_api.err_clear();
        const int n = ssl_api.write(channel.ssl(), data + sent, static_cast<int>(piece));
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        const int reason = ssl_api.get_error(channel.ssl(), n);
        if (reason != SSL_ERROR_WANT_READ && reason != SSL_ERROR_WANT_WRITE) return false;
        // A write that waits is repeated with the same bytes, as OpenSSL asks.
        if (wait_for(channel.fd(), reason == SSL_ERROR_WANT_WRITE, deadline) != Wait::ready) return false;
    }
    return true;
}

long tls_receive(TlsChannel& channel, char* to, std::size_t size, Deadline deadline) {
    if (size == 0) return 0;
    const int want = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    for (;;) {
        ssl_api.err_clear();
        const int n = ssl_api.read(channel.ssl(), to, want);
        if (n > 0) return n;
        const int reason = ssl_api.get_error(channel.ssl(), n);
        if (reason == SSL_ERROR_ZERO_RETURN) return 0;
        if (reason != SSL_ERROR_WANT_READ && reason != SSL_ERROR_WANT_WRITE) return -1;
        if (wait_for(channel.fd(), reason == SSL_ERROR_WANT_WRITE, deadline) != Wait::ready) return -1;
    }
}

}  // namespace tavimor::platform
