// Short text held in place, for constant tables: a table of these holds no
// pointers, so it stays in read-only data that the dynamic linker never
// relocates, and loading the library writes no page of it.
#pragma once

#include <cstddef>
#include <string_view>

namespace tavimor::frame {

template <std::size_t N>
struct FixedText {
    static_assert(N < 256, "the length is kept in one byte");
    char text[N] = {};
    unsigned char length = 0;

    template <std::size_t K>
    consteval FixedText(const char (&s)[K]) : length(static_cast<unsigned char>(K - 1)) {
        static_assert(K >= 1 && K - 1 <= N, "text longer than its room");
        for (std::size_t i = 0; i + 1 < K; ++i) text[i] = s[i];
    }
    constexpr std::string_view view() const { return {text, length}; }
    constexpr operator std::string_view() const { return view(); }
    constexpr const char* data() const { return text; }
    constexpr std::size_t size() const { return length; }
};

}  // namespace tavimor::frame
