// The calling convention every external function shares.  A function is
// written as
//
//     // encodestring(text) -> the text disguised
//     TAVIMOR_FUNCTION(encodestring) {
//         return encode(call.arg(0));
//     }
//
// and receives its arguments already converted; it returns its result text
// (the frame keeps the first 255 characters unless the body called
// call.allow_long_result()) or throws incorrect_call for
// call status 40.  The macro refuses a name that is not a function (F row)
// of the one list, include/tavimor_functions.h.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "tavimor.h"
#include "frame/function_table.h"

namespace tavimor {

// Thrown by a function body to answer "incorrect call" (status 40).
struct incorrect_call {};

// Longest argument text a short argument keeps, and longest result, in
// bytes; a UTF-8 text is cut back to its last whole character within it.
constexpr std::size_t short_limit = 255;

class Call {
public:
    Call(unsigned long argc, const RXSTRING* argv, const frame::Row& row);

    // Number of arguments, omitted ones included.
    std::size_t count() const { return args_.size(); }
    // Argument i (0-based) after conversion; empty when omitted or beyond count().
    const std::string& arg(std::size_t i) const;
    // True when argument i was given (present in the call and not omitted).
    bool given(std::size_t i) const { return i < args_.size() && !(marks_[i] & omitted_mark); }
    // True when argument i held a NUL byte within its length, so that arg(i)
    // is only the part before it.  A name cut there names another file or
    // variable than the one the script checked: bodies refuse such names
    // with their failure status.
    bool holds_nul(std::size_t i) const { return i < args_.size() && (marks_[i] & nul_mark); }
    // True when any of the arguments at these positions holds a NUL; the
    // one-line check a body makes on its name arguments before using them.
    bool any_nul(std::initializer_list<std::size_t> positions) const;
    // The interpreter's own string for argument i, unconverted (null when omitted).
    const RXSTRING* raw(std::size_t i) const { return i < args_.size() ? &argv_[i] : nullptr; }

    // Typed readings of argument i, in the manner of Lua's luaL_check* and
    // luaL_opt* helpers.  Each number goes through parse_whole (one parser,
    // one overflow rule); a refused argument is status 40.

    // Argument i with its ASCII letters upper-cased (keywords, names).
    std::string upper(std::size_t i) const;
    // Argument i without blanks and control characters at either end.
    std::string_view trimmed(std::size_t i) const;
    // Trimmed, then upper-cased.
    std::string upper_trimmed(std::size_t i) const;
    // Argument i as a whole number from low to high; fallback when it is
    // omitted or empty; status 40 when it is not a whole number or outside
    // the range.
    long long opt_whole(std::size_t i, long long low, long long high, long long fallback) const;
    // The same, but the argument must be there.
    long long check_whole(std::size_t i, long long low, long long high) const;
    // The first character of argument i upper-cased, which must be one of
    // letters; fallback when the argument is omitted or empty.
    char option(std::size_t i, std::string_view letters, char fallback) const;
    // Status 40 unless condition holds (luaL_argcheck).
    static void check(bool condition) {
        if (!condition) throw incorrect_call{};
    }

    // Lets this call answer a result longer than 255 characters, for the
    // one body whose result is no use cut (a header line).
    void allow_long_result() { long_result_ = true; }
    bool long_result() const { return long_result_; }

private:
    // One byte of marks per argument: whether it was omitted, whether a
    // NUL cut it short.
    static constexpr unsigned char omitted_mark = 1, nul_mark = 2;
    std::vector<std::string> args_;
    std::vector<unsigned char> marks_;
    const RXSTRING* argv_;
    bool long_result_ = false;
};

namespace frame {

using Body = std::string (*)(Call&);

// Applies row's count rule, converts arguments, runs body and writes its
// result; never lets an exception reach the interpreter.
APIRET dispatch(int row, unsigned long argc, PRXSTRING argv, PRXSTRING result, Body body) noexcept;

// Copies up to limit bytes of text (up to a NUL byte; for UTF-8 text, up
// to the last whole character within them) into result,
// in a buffer of the interpreter's allocator when its own is too small.
void write_result(PRXSTRING result, std::string_view text, std::size_t limit = short_limit) noexcept;

}  // namespace frame
}  // namespace tavimor

#define TAVIMOR_EXPORT __attribute__((visibility("default")))

#define TAVIMOR_FUNCTION(fname)                                                            \
    static_assert(::tavimor::frame::has_entry(#fname),                                     \
                  #fname " is no F row of include/tavimor_functions.h");                   \
    static std::string fname##_body(::tavimor::Call& call);                                \
    extern "C" TAVIMOR_EXPORT APIRET APIENTRY fname(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, \
                                                    PRXSTRING result) {                    \
        constexpr int row = ::tavimor::frame::find_row(#fname);                            \
        return ::tavimor::frame::dispatch(row, argc, argv, result, &fname##_body);         \
    }                                                                                      \
    static std::string fname##_body([[maybe_unused]] ::tavimor::Call& call)
