// Base64 encoder and decoder.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "net/base64.h"

using tavimor::net::base64_decode;
using tavimor::net::base64_encode;

TEST(Base64, KnownEncodings) {
    struct Case {
        std::string bytes, text;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\0\0", 3), "AAAA"},
        {"\xFF\xFF\xFE", "///+"},
        {"\xFB\xEF\xBE", "++++"},
    };
    // The zero-byte case passes its length because a string built from a plain literal would stop
    // at the first NUL. The last two rows reach the two symbols outside letters and digits: FF FF
    // FE splits into 63, 63, 63, 62, giving "///+".
    for (const auto& c : cases) {
        EXPECT_EQ(base64_encode(c.bytes), c.text);
        EXPECT_EQ(base64_decode(c.text), c.bytes) << c.text;
    }
}

TEST(Base64, RoundTripEveryLengthAndByte) {
    std::mt19937 gen(7);
    std::string bytes;
    // The string gains one byte per pass, so lengths 0 to 299 meet each remainder modulo three,
    // and thus each padding form, many times.
    for (int n = 0; n < 300; ++n) {
        const std::string text = base64_encode(bytes);
        ASSERT_EQ(text.size(), tavimor::net::base64_length(bytes.size()));
        ASSERT_EQ(base64_decode(text), bytes) << n;
        bytes.push_back(static_cast<char>(gen() & 0xFF));
    }
}

TEST(Base64, DecodingSkipsLineBreaksAndStrangers) {
    EXPECT_EQ(base64_decode("Zm9v\r\nYmFy\r\n"), "foobar");
    // Dropping "*" and "!" leaves "Zm9vYmFy".
    EXPECT_EQ(base64_decode("Zm9v*Ym!Fy"), "foobar");
    EXPECT_EQ(base64_decode("Zm9vYg"), "foob");  // unpadded end
    EXPECT_EQ(base64_decode("Z"), "");           // six bits make no byte
}
