// Which peers may see a password or token in the clear (sendsmtp's login
// without TLS): loopback addresses only, in every form the resolver gives.
#include <gtest/gtest.h>

#include <string>

#include "platform/connection.h"

using tavimor::platform::is_loopback;
using tavimor::platform::numeric_addresses;

TEST(Loopback, OnlyThisMachinesLoopbackAddresses) {
    const struct {
        const char* address;
        bool loopback;
    } cases[] = {
        {"127.0.0.1", true},       {"127.255.255.254", true}, {"127.1", true},  // the C library's short form
        {"::1", true},             {"::ffff:127.0.0.1", true}, {"0:0:0:0:0:0:0:1", true},
        {"126.255.255.255", false}, {"128.0.0.1", false},      {"10.0.0.1", false},
        {"192.168.1.1", false},    {"0.0.0.0", false},         {"::", false},
        {"::ffff:10.0.0.1", false}, {"::127.0.0.1", false},    {"fe80::1", false},
        {"2001:db8::1", false},    {"::2", false},
    };
    for (const auto& c : cases) {
        const auto list = numeric_addresses(c.address);
        ASSERT_EQ(list.size(), 1u) << c.address;
        EXPECT_EQ(is_loopback(list[0]), c.loopback) << c.address;
    }
}
