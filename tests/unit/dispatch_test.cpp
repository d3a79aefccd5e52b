// The frame's boundary: count rules, result cut, and no exception escaping.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "frame/call.h"

using namespace tavimor;

namespace {

int row(const char* name) { return frame::find_row(name); }

std::string echo_first(Call& call) { return call.arg(0); }
std::string echo_count(Call& call) {
    std::string s = std::to_string(call.count());
    for (std::size_t i = 0; i < call.count(); ++i) s += call.given(i) ? "g" : "o";
    return s;
}
std::string exhausted(Call&) { throw std::bad_alloc(); }
std::string refuses(Call&) { throw incorrect_call{}; }

struct Result {
    char buf[256];
    RXSTRING rx{sizeof buf, buf};
    std::string text() const { return std::string(rx.strptr, rx.strlength); }
};

}  // namespace

TEST(Dispatch, ExceptionsBecomeStatus40AndLeaveTheResultAlone) {
    RXSTRING arg{1, const_cast<char*>("x")};
    for (auto body : {&exhausted, &refuses}) {
        Result r;
        r.rx.strlength = 77;
        EXPECT_EQ(frame::dispatch(row("encodestring"), 1, &arg, &r.rx, body), 40u);
        EXPECT_EQ(r.rx.strlength, 77u);
    }
}

TEST(Dispatch, ArgumentsAndResults) {
    std::string big(300, 'q');
    big[0] = 'A';
    RXSTRING args[3] = {{300, big.data()}, {0, nullptr}, {0, const_cast<char*>("")}};
    Result r;
    const auto fresh = [&r] { r.rx = {sizeof r.buf, r.buf}; };
    // Short argument and result both stop at 255 characters.
    ASSERT_EQ(frame::dispatch(row("encodestring"), 1, args, &r.rx, &echo_first), 0u);
    EXPECT_EQ(r.rx.strlength, 255u);
    EXPECT_EQ(r.rx.strptr[255], '\0');
    // A long argument arrives whole (the result is still cut).
    fresh();
    ASSERT_EQ(frame::dispatch(row("getfieldnames"), 1, args, &r.rx, &echo_first), 0u);
    EXPECT_EQ(r.rx.strlength, 255u);
    // Omitted arguments count; empty ones are given.
    fresh();
    ASSERT_EQ(frame::dispatch(row("getformdata"), 3, args, &r.rx, &echo_count), 0u);
    EXPECT_EQ(r.text(), "3gog");
    // An unterminated argument is read only up to its length; a NUL ends it.
    char raw[4] = {'a', 'b', 'c', 'd'};
    RXSTRING cut{3, raw};
    fresh();
    ASSERT_EQ(frame::dispatch(row("encodestring"), 1, &cut, &r.rx, &echo_first), 0u);
    EXPECT_EQ(r.text(), "abc");
    char nul[10] = {'a', 'b', 'c', 0, 'e', 'f', 'g', 'h', 'i', 'j'};
    RXSTRING with_nul{10, nul};
    fresh();
    ASSERT_EQ(frame::dispatch(row("encodestring"), 1, &with_nul, &r.rx, &echo_first), 0u);
    EXPECT_EQ(r.text(), "abc");
}

TEST(Dispatch, CountRulesFromTheTable) {
    RXSTRING args[6] = {};
    for (const auto& rowdef : frame::function_table) {
        if (rowdef.rule == frame::Rule::no_entry) continue;
        const int i = frame::find_row(rowdef.name);
        for (unsigned n = 0; n <= 6; ++n) {
            Result r;
            const bool ok = rowdef.rule == frame::Rule::any ||
                            (rowdef.rule == frame::Rule::at_least && n >= rowdef.count) ||
                            (rowdef.rule == frame::Rule::exactly && n == rowdef.count);
            EXPECT_EQ(frame::dispatch(i, n, args, &r.rx, &echo_count), ok ? 0u : 40u)
                << rowdef.name.view() << " with " << n;
        }
    }
}

TEST(Dispatch, SmallResultBufferIsReplaced) {
    char tiny[4];
    RXSTRING rx{sizeof tiny, tiny};
    std::string text(100, 'z');
    RXSTRING arg{100, text.data()};
    ASSERT_EQ(frame::dispatch(row("encodestring"), 1, &arg, &rx, &echo_first), 0u);
    EXPECT_NE(rx.strptr, tiny);
    EXPECT_EQ(std::string(rx.strptr, rx.strlength), text);
    RexxFreeMemory(rx.strptr);
}
