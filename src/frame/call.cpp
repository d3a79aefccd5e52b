// Argument conversion, count checks and result writing for every entry point.
#include "frame/call.h"

#include <cstring>
#include <new>

#include "frame/text_helpers.h"
#include "frame/utf8.h"
#include "platform/ascii.h"

namespace tavimor {

namespace {

// Where a text longer than limit bytes is cut: at limit, or for UTF-8 text
// before the character that limit would split.  Only the text up to the
// cut and the character across it are looked at, so a long value costs no
// more than a short one.
std::size_t cut_point(std::string_view text, std::size_t limit) {
    const std::size_t end = utf8::cut_back(text, limit);
    if (end == limit) return limit;
    const std::size_t across = end + utf8::sequence_length(static_cast<unsigned char>(text[end]));
    if (across <= limit || across > text.size()) return limit;
    return utf8::is_text(text.substr(0, across)) ? end : limit;
}

}  // namespace

Call::Call(unsigned long argc, const RXSTRING* argv, const frame::Row& row) : argv_(argv) {
    args_.reserve(argc);
    marks_.reserve(argc);
    for (unsigned long i = 0; i < argc; ++i) {
        const RXSTRING& a = argv[i];
        if (a.strptr == nullptr) {
            args_.emplace_back();
            marks_.push_back(omitted_mark);
            continue;
        }
        // The text ends at its first NUL byte; the length field bounds the
        // scan so that an unterminated string is never read past its end.
        // The cut is remembered: bodies refuse a name that held a NUL.
        std::size_t len = a.strlength;
        unsigned char marks = 0;
        if (const void* nul = std::memchr(a.strptr, 0, len)) {
            len = static_cast<std::size_t>(static_cast<const char*>(nul) - a.strptr);
            marks = nul_mark;
        }
        if (!row.is_long(i) && len > short_limit) len = cut_point(std::string_view(a.strptr, len), short_limit);
        args_.emplace_back(a.strptr, len);
        marks_.push_back(marks);
    }
}

const std::string& Call::arg(std::size_t i) const {
    static const std::string empty_text;  // built on first use, not at every load
    return i < args_.size() ? args_[i] : empty_text;
}

bool Call::any_nul(std::initializer_list<std::size_t> positions) const {
    for (const std::size_t i : positions)
        if (holds_nul(i)) return true;
    return false;
}

std::string Call::upper(std::size_t i) const { return platform::ascii_upper(arg(i)); }

std::string_view Call::trimmed(std::size_t i) const { return trim(arg(i)); }

std::string Call::upper_trimmed(std::size_t i) const { return platform::ascii_upper(trimmed(i)); }

long long Call::opt_whole(std::size_t i, long long low, long long high, long long fallback) const {
    if (arg(i).empty()) return fallback;
    return check_whole(i, low, high);
}

long long Call::check_whole(std::size_t i, long long low, long long high) const {
    const std::optional<long long> n = parse_whole(arg(i));
    check(n && *n >= low && *n <= high);
    return *n;
}

char Call::option(std::size_t i, std::string_view letters, char fallback) const {
    if (arg(i).empty()) return fallback;
    const char c = platform::upper_ascii(arg(i).front());
    check(letters.find(c) != std::string_view::npos);
    return c;
}

namespace frame {

void write_result(PRXSTRING result, std::string_view text, std::size_t limit) noexcept {
    if (result == nullptr) return;
    std::size_t len = text.size();
    if (const void* nul = std::memchr(text.data(), 0, len))
        len = static_cast<std::size_t>(static_cast<const char*>(nul) - text.data());
    if (len > limit) len = cut_point(text.substr(0, len), limit);
    if (result->strptr == nullptr || result->strlength < len + 1) {
        // Interpreters normally hand over a 256-byte buffer; if not, or for
        // a long result, get one that the interpreter frees itself.
        const std::size_t size = (len > short_limit ? len : short_limit) + 1;
        auto* buf = static_cast<char*>(RexxAllocateMemory(static_cast<ULONG>(size)));
        if (buf == nullptr) {
            result->strlength = 0;
            return;
        }
        result->strptr = buf;
    }
    std::memcpy(result->strptr, text.data(), len);
    result->strptr[len] = '\0';
    result->strlength = static_cast<ULONG>(len);
}

APIRET dispatch(int row, unsigned long argc, PRXSTRING argv, PRXSTRING result, Body body) noexcept {
    const Row& r = function_table[static_cast<std::size_t>(row)];
    if (!r.accepts(argc)) return 40;
    try {
        Call call(argc, argv, r);
        const std::string text = body(call);
        write_result(result, text, call.long_result() ? text.size() : short_limit);
        return 0;
    } catch (const incorrect_call&) {
        return 40;
    } catch (...) {
        // Memory exhausted or any other failure of the run-time support:
        // answer "incorrect call" rather than take the interpreter down.
        return 40;
    }
}

}  // namespace frame
}  // namespace tavimor
