// Whole-number rounding done without the maths library, against the
// values the maths library gives.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "frame/whole_numbers.h"

using namespace tavimor;

TEST(WholeNumbers, AgreeWithTheMathsLibrary) {
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {0.0, -0.0, 0.3, -0.3, 0.5, -0.5, 1.5, 2.5, -2.5, 0.49999999999999994,
                             -0.49999999999999994, 4503599627370495.5, 4503599627370497.0, 1e300, -1e300,
                             123456.999, -123456.001, 9.2233720368547758e18, inf, -inf};
    for (double v : values) {
        SCOPED_TRACE(v);
        EXPECT_EQ(floored(v), std::floor(v));
        EXPECT_EQ(std::signbit(floored(v)), std::signbit(std::floor(v)));
        EXPECT_EQ(rounded_half_away(v), std::round(v));
        EXPECT_EQ(std::signbit(rounded_half_away(v)), std::signbit(std::round(v)));
        EXPECT_EQ(absolute(v), std::fabs(v));
    }
    EXPECT_TRUE(std::isnan(floored(std::nan(""))));
    // Powers of ten: as the maths library gives them up to 10^22, and where
    // its pow is an ulp off, the nearest double, as the decimal literal is.
    for (int n = 0; n <= 308; ++n) {
        if (n <= 22) {
            EXPECT_EQ(power_of_10(n), std::pow(10.0, n)) << n;
        }
        EXPECT_LE(absolute(power_of_10(n) - std::pow(10.0, n)), std::pow(10.0, n) * 2.3e-16) << n;
    }
    EXPECT_EQ(power_of_10(23), 1e23);
    EXPECT_EQ(power_of_10(126), 1e126);
    EXPECT_EQ(power_of_10(210), 1e210);
    EXPECT_EQ(power_of_10(308), 1e308);
    EXPECT_EQ(power_of_10(309), inf);
}

TEST(WholeNumbers, MultipleOfIsExactAtAnyMagnitude) {
    const double values[] = {0, 6, 7, 120, 1e15, 1e15 + 1, 9007199254740992.0, 1e20, 3e22, 1.2345e300, 2.5};
    for (double v : values)
        for (int d : {1, 2, 3, 4, 6, 7})
            EXPECT_EQ(multiple_of(v, d), std::fmod(v, d) == 0) << v << " / " << d;
}
