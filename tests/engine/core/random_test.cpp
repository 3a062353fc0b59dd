/*
 * Checks that a seed replays its sequence and that draws stay within 0 to 1; the tests seed the
 * shared generator themselves and end by restoring seed 1.
 */
#include "engine/core/random.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<float> Draws(int n) {
    std::vector<float> out;
    for (int i = 0; i < n; ++i)
        out.push_back(e3dRandom());
    return out;
}

TEST(Random, ASeedGivesTheSameNumbersAgain) {
    e3dRandom_Seed(9);
    std::vector<float> first = Draws(16);
    e3dRandom_Seed(10);
    std::vector<float> other = Draws(16);
    e3dRandom_Seed(9);
    EXPECT_EQ(Draws(16), first);
    EXPECT_NE(other, first);
    e3dRandom_Seed(1); // as at the start of a process
}

TEST(Random, NumbersCoverZeroToOne) {
    e3dRandom_Seed(3);
    float low = 1, high = 0;
    for (float r : Draws(20000)) {
        ASSERT_GE(r, 0.0f);
        ASSERT_LE(r, 1.0f);
        low = r < low ? r : low;
        high = r > high ? r : high;
    }
    // Evenly spread, 20000 draws put about 20 in each outer thousandth.
    EXPECT_LT(low, 0.001f);
    EXPECT_GT(high, 0.999f);
    e3dRandom_Seed(1);
}

} // namespace
