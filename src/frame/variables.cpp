// Variable-pool requests: direct (literal) names, one SHVBLOCK per call, or
// a set chained with the fetch that keeps a stem's tail table in order.
#include "frame/variables.h"

#include <cstring>

#include "platform/memory.h"
#include "tavimor.h"

namespace tavimor {

namespace {

struct Request {
    SHVBLOCK block{};
    char name[max_name_length + 1];
    bool usable = false;
    bool counted_tail = false;  // see setvariable

    Request(std::string_view n, unsigned char code) {
        if (n.size() > max_name_length) return;  // longer names are refused
        // A variable symbol cannot start with a digit or a dot; the pool's
        // direct interface would take "1ABC" as a name, REXX source cannot.
        if (n.empty() || (n[0] >= '0' && n[0] <= '9') || n[0] == '.') return;
        std::size_t dot = n.size();
        for (std::size_t i = 0; i < n.size(); ++i) {
            name[i] = platform::upper_ascii(n[i]);
            if (n[i] == '.' && dot == n.size()) dot = i;
        }
        name[n.size()] = '\0';
        for (std::size_t i = dot + 1; i < n.size() && !counted_tail; ++i) counted_tail = n[i] < '0' || n[i] > '9';
        block.shvnext = nullptr;
        block.shvname.strptr = name;
        block.shvname.strlength = n.size();
        block.shvcode = code;
        block.shvret = 0;
        usable = true;
    }

    unsigned char run() {
        RexxVariablePool(&block);
        return block.shvret;
    }
};

// A fetch into an interpreter-allocated buffer; the buffer is released
// when the fetch goes out of scope.
struct Fetch {
    Request req;
    unsigned char flags = RXSHV_BADN;

    explicit Fetch(std::string_view name) : req(name, RXSHV_FETCH) {
        if (!req.usable) return;
        req.block.shvvalue.strptr = nullptr;
        req.block.shvvalue.strlength = 0;
        flags = req.run();
        // What is made of a large value is most often as large.
        if (has_value()) platform::prepare_for_copies(req.block.shvvalue.strlength);
    }
    ~Fetch() {
        if (req.usable && req.block.shvvalue.strptr != nullptr)
            RexxFreeMemory(req.block.shvvalue.strptr);
    }
    Fetch(const Fetch&) = delete;
    Fetch& operator=(const Fetch&) = delete;

    bool has_value() const { return flags == RXSHV_OK || flags == RXSHV_TRUNC; }
    std::string_view value() const {
        if (!has_value() || req.block.shvvalue.strptr == nullptr) return {};
        return {req.block.shvvalue.strptr, req.block.shvvalue.strlength};
    }
};

}  // namespace

// Why a set of some stem items is followed by a fetch of the same name.
// The interpreter keeps a stem's tails in a hash table of their own and
// rebuilds it (at four times its count of tails) whenever the collisions
// met in it outnumber twice the reads and writes counted on it; a direct
// set counts its write on the table of the variables, never on the
// stem's.  Its hash reads the digits of a tail as one number, dots
// skipped, so "7.0", "70" and "0.7.0" meet and the tails i.0 .. i.4 of
// items i crowd into few buckets: past a few collisions every set that
// meets one rebuilds the whole table, and n such sets cost n * n.  A
// direct fetch counts its read on the stem's table, and a fetch of the
// name just set finds it first in its bucket, meeting nothing; with it,
// the table is rebuilt about as often as it fills.  Tails of one whole
// number, the ones a counter writes, hash to distinct values and never
// meet: those sets go alone.
bool setvariable(std::string_view name, std::string_view value) {
    Request req(name, RXSHV_SET);
    if (!req.usable) return false;
    static char empty[1] = {0};
    req.block.shvvalue.strptr = value.empty() ? empty : const_cast<char*>(value.data());
    req.block.shvvalue.strlength = value.size();
    SHVBLOCK count{};
    char first_byte[1];
    if (req.counted_tail) {
        count.shvname = req.block.shvname;
        count.shvvalue.strptr = first_byte;  // a buffer of ours: nothing allocated, at most a byte copied
        count.shvvalue.strlength = sizeof first_byte;
        count.shvvaluelen = sizeof first_byte;
        count.shvcode = RXSHV_FETCH;
        req.block.shvnext = &count;
    }
    platform::prepare_for_copies(value.size());  // the interpreter's copy
    const unsigned char flags = req.run();
    return flags == RXSHV_OK || flags == RXSHV_NEWV;
}

std::string getvariable(std::string_view name) {
    Fetch f(name);
    return std::string(f.value());
}

std::size_t variablelength(std::string_view name) {
    Fetch f(name);
    return f.value().size();
}

bool variableexists(std::string_view name) {
    Fetch f(name);
    return f.flags != RXSHV_NEWV;
}

bool lendvariable(std::string_view name, const std::function<void(std::string_view)>& use) {
    Fetch f(name);
    if (!f.has_value()) return false;
    use(f.value());
    return true;
}

std::size_t getvariableprefix(std::string_view name, char* buffer, std::size_t size, bool& longer) {
    longer = false;
    Request req(name, RXSHV_FETCH);
    if (!req.usable || size == 0) return 0;
    req.block.shvvalue.strptr = buffer;
    req.block.shvvalue.strlength = size;
    req.block.shvvaluelen = size;
    const unsigned char flags = req.run();
    if (flags != RXSHV_OK && flags != RXSHV_TRUNC) return 0;
    // A value that fills the buffer exactly is flagged as truncated too;
    // taking it as longer only costs the caller a whole fetch.
    longer = flags == RXSHV_TRUNC;
    return req.block.shvvaluelen;
}

std::size_t getvariablebytes(std::string_view name, char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return variablelength(name);
    bool longer = false;
    const std::size_t copied = getvariableprefix(name, buffer, size, longer);
    // The interpreter reports only the copied length; ask for the real one.
    return longer ? variablelength(name) : copied;
}

std::string stemname(std::string_view name) {
    std::string stem(name);
    if (stem.empty() || stem.back() != '.') stem += '.';
    return stem;
}

}  // namespace tavimor
