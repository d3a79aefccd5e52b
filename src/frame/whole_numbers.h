// Rounding to whole numbers without the maths library.  Every CGI request
// loads this library, and the maths library would be one more shared object
// for the dynamic linker to find, map and relocate at each start; the few
// operations needed here are exact in plain double arithmetic.
#pragma once

#include <bit>
#include <charconv>
#include <cmath>  // std::fabs, std::signbit: compiler built-ins
#include <cstdint>
#include <cstdlib>

namespace tavimor {

// Doubles of this size or more have no fraction.
inline constexpr double whole_from = 4503599627370496.0;  // 2^52

inline double absolute(double x) { return std::fabs(x); }  // a built-in: clears the sign bit

// The whole part, toward zero.
inline double truncated(double x) {
    if (!(absolute(x) < whole_from)) return x;  // also infinities and NaN
    const double t = static_cast<double>(static_cast<std::int64_t>(x));
    return (t == 0 && std::signbit(x)) ? -0.0 : t;
}

inline double floored(double x) {
    const double t = truncated(x);
    return t > x ? t - 1 : t;
}

// Halves away from zero.  The fraction a - t is exact below 2^52, so no
// value just under a half is pushed over it.
inline double rounded_half_away(double x) {
    const double a = absolute(x);
    double t = truncated(a);
    if (a - t >= 0.5) t += 1;
    return std::signbit(x) ? -t : t;
}

// 10 to a whole power of 0 or more, correctly rounded: products of tens are
// exact up to 10^22; above that the C library reads "1e<n>".
inline double power_of_10(int n) {
    if (n <= 22) {
        double p = 1;
        for (int i = 0; i < n; ++i) p *= 10;
        return p;
    }
    char text[16] = {'1', 'e'};
    std::to_chars(text + 2, text + sizeof text - 1, n);
    return std::strtod(text, nullptr);
}

// Whether the whole-numbered x is a multiple of divisor (above 0), exactly:
// x is taken apart into mantissa and power of two and the remainder built
// from both in whole numbers.
inline bool multiple_of(double x, std::int64_t divisor) {
    x = absolute(x);
    if (x != floored(x)) return false;
    if (x < 9007199254740992.0) return static_cast<std::int64_t>(x) % divisor == 0;  // 2^53
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    const int exponent = static_cast<int>((bits >> 52) & 0x7ff) - 1075;  // x = mantissa * 2^exponent
    const std::uint64_t mantissa = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    const auto d = static_cast<unsigned __int128>(divisor);
    unsigned __int128 r = mantissa % d;
    for (int i = 0; i < exponent; ++i) r = (r * 2) % d;
    return r == 0;
}

}  // namespace tavimor
