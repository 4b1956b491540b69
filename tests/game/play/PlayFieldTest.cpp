/*
 * Checks that PlayField::timeText formats seconds exactly as printf's "%.3f''" does, on values at
 * rounding edges and at extremes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "game/play/PlayField.h"

namespace {

std::string printed(double seconds)
{
    // 512 bytes hold the 301 integer digits that 1e300 prints, plus the decimals and primes.
    char text[512];
    std::snprintf(text, sizeof(text), "%.3f''", seconds);
    return text;
}

TEST(PlayField, TheTimeReadsAsThreeDecimalsWithTwoPrimesAsPrintfWouldRoundIt)
{
    // Exact binary halves round to even; the others by their exact value.
    const double cases[] = {0.0,   0.0005, 0.0625, 0.1875, 1.0625, 2.5e-4,  12.3456,        19.9999999,
                            20.0,  59.9995, 0.001, 1e9,    -0.0,   -1.0625, 123456.78949999, 1e300};
    for (double seconds : cases)
        EXPECT_EQ(PlayField::timeText(seconds), printed(seconds)) << seconds;
    // These two pin the rounding independently of printf: 12.3456 becomes 12.346, and the exact
    // binary half 0.0625 becomes 0.062, rounded to even.
    EXPECT_EQ(PlayField::timeText(12.3456), "12.346''");
    EXPECT_EQ(PlayField::timeText(0.0625), "0.062''");
}

} // namespace
