// gzip decoding through zlib, loaded on first use.  zlib.h gives the types
// and constants only; every function comes from the table filled at load.
#include "platform/inflate.h"

#include <dlfcn.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>

namespace tavimor::platform {

namespace {

// Decodes a whole gzip document held in memory into a string that grows as needed, up to a
// caller's limit. The decoder asks for the function table before anything else and gives up when
// there is none. One stream state then serves the whole input: a loop refills input, makes room
// for output and runs zlib until the last member ends or an error stops it. Both outcomes of the
// loop pass through the same cleanup.
struct Zlib {
    decltype(&inflateInit2_) init = nullptr;
    decltype(&inflate) run = nullptr;
    decltype(&inflateEnd) end = nullptr;
    decltype(&inflateReset) reset = nullptr;
    decltype(&zlibVersion) version = nullptr;
};

// Loaded once; nullptr when zlib is not there (tried once per process).
const Zlib* zlib() {
    static bool tried = false;
    static Zlib z;
    static bool loaded = false;
    if (tried) return loaded ? &z : nullptr;
    // Set before dlopen, so a failed load is remembered too and later calls return nullptr without
    // another attempt.
    tried = true;
    void* lib = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return nullptr;
    z.init = reinterpret_cast<decltype(z.init)>(dlsym(lib, "inflateInit2_"));
    z.run = reinterpret_cast<decltype(z.run)>(dlsym(lib, "inflate"));
    z.end = reinterpret_cast<decltype(z.end)>(dlsym(lib, "inflateEnd"));
    z.reset = reinterpret_cast<decltype(z.reset)>(dlsym(lib, "inflateReset"));
    z.version = reinterpret_cast<decltype(z.version)>(dlsym(lib, "zlibVersion"));
    loaded = z.init && z.run && z.end && z.reset && z.version;
    return loaded ? &z : nullptr;
}

}  // namespace

bool gunzip(std::string_view data, std::string& out, unsigned long long limit, std::string& error) {
    const Zlib* z = zlib();
    if (z == nullptr) {
        error = "a gzip document needs libz.so.1 (Debian package zlib1g), which cannot be loaded";
        std::fprintf(stderr, "%s\n", error.c_str());
        std::fflush(stderr);
        return false;
    }
    // Zeroed allocator fields make zlib use its default allocators; zero avail_in makes the loop's
    // first pass feed the input.
    z_stream s{};
    // 16 + window bits: a gzip header and trailer, not a bare deflate stream.
    if (z->init(&s, 16 + MAX_WBITS, z->version(), static_cast<int>(sizeof s)) != Z_OK) {
        error = "zlib could not start";
        return false;
    }
    out.clear();
    // Never starts at zero, since doubling could not grow it: 1,000 input bytes give 65,536, and
    // 100,000 give 300,000.
    out.resize(data.size() < (1u << 16) ? (1u << 16) : data.size() * 3);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    std::size_t used = 0;
    bool ok = true;
    // avail_in is 32 bits wide: the input goes in pieces.
    std::size_t fed = 0;
    for (;;) {
        if (s.avail_in == 0 && fed < data.size()) {
            const std::size_t piece = std::min<std::size_t>(data.size() - fed, 1u << 30);
            s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + fed));
            s.avail_in = static_cast<uInt>(piece);
            fed += piece;
        }
        if (used == out.size()) {
            if (out.size() >= limit) {
                error = "the decoded document is too large";
                ok = false;
                break;
            }
            // The byte beyond limit tells a full document from an oversized one: with limit
            // 100,000, a 65,536-byte buffer grows to 100,001, which only an oversized document can
            // fill.
            out.resize(std::min<unsigned long long>(out.size() * 2, limit + 1));
        }
        const std::size_t room = std::min<std::size_t>(out.size() - used, 1u << 30);
        s.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        s.avail_out = static_cast<uInt>(room);
        const int r = z->run(&s, Z_NO_FLUSH);
        // Counted before r is examined, because the call that ends a member may also have written
        // bytes.
        used += room - s.avail_out;
        if (r == Z_STREAM_END) {
            // Another member may follow (concatenated gzip files).
            if (s.avail_in == 0 && fed == data.size()) break;
            if (z->reset(&s) != Z_OK) {
                ok = false;
                error = "zlib could not go on";
                break;
            }
            continue;
        }
        if (r != Z_OK && r != Z_BUF_ERROR) {
            error = "the gzip document is damaged";
            ok = false;
            break;
        }
        // Z_BUF_ERROR alone only means no progress; with all input consumed and output room left,
        // the stream is cut short. Empty data ends here too.
        if (r == Z_BUF_ERROR && s.avail_in == 0 && fed == data.size() && s.avail_out != 0) {
            error = "the gzip document ends before its end";
            ok = false;
            break;
        }
    }
    z->end(&s);
    // The first buffer may already exceed limit, so a document can finish without reaching the
    // check in the loop.
    if (ok && used > limit) {
        error = "the decoded document is too large";
        ok = false;
    }
    out.resize(ok ? used : 0);
    return ok;
}

}  // namespace tavimor::platform
