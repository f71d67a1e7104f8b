/*
 * Checks the random numbers drawn through Random and RandomFloat: their exact sequence, range and
 * spread. Both draw from one shared state, so each test first sets it with RandomSeed or
 * RandomizeFromClock and then depends only on its own draws. The order of draws matters, since one
 * draw more or less shifts what follows.
 */
#include "explosion/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(RandomTest, SequenceOfASeedIsFixedEverywhere) {
    // Values of PCG32 for this seeding, worked out independently; they must
    // not change with the platform, the compiler or the standard library.
    RandomSeed(42);
    std::vector<int32_t> angles;
    for (int i = 0; i < 6; ++i)
        angles.push_back(Random(360));
    EXPECT_EQ(angles, (std::vector<int32_t>{274, 150, 161, 95, 345, 147}));
    // Seeding again restarts the sequence, so the reals are pinned from the first draw and not the
    // seventh.
    RandomSeed(42);
    EXPECT_EQ(RandomFloat(), 0.7615582346916199f);
    EXPECT_EQ(RandomFloat(), 0.4180872440338135f);
    EXPECT_EQ(RandomFloat(), 0.4481154680252075f);
}

TEST(RandomTest, SameSeedSameSequenceOtherSeedOtherSequence) {
    auto draw = [](uint64_t seed) {
        RandomSeed(seed);
        std::vector<int32_t> values;
        for (int i = 0; i < 20; ++i)
            values.push_back(Random(1000000));
        return values;
    };
    EXPECT_EQ(draw(7), draw(7));
    EXPECT_NE(draw(7), draw(8));
}

TEST(RandomTest, SmallRangesGiveZeroWithoutDrawing) {
    RandomSeed(3);
    float first = RandomFloat();
    RandomSeed(3);
    EXPECT_EQ(Random(0), 0);
    EXPECT_EQ(Random(1), 0);
    EXPECT_EQ(Random(-5), 0);
    // Equal to the first real of this seed only if the three calls above left the state alone.
    EXPECT_EQ(RandomFloat(), first);
}

TEST(RandomTest, WholeNumbersCoverTheirRangeEvenly) {
    RandomSeed(11);
    std::vector<int> counts(360);
    const int draws = 360 * 1000;
    for (int i = 0; i < draws; ++i) {
        int32_t v = Random(360);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 360);
        ++counts[v];
    }
    double chiSquare = 0;
    // Each value is expected 1000 times; a count of 1030 adds 30 * 30 / 1000 = 0.9. The seed is
    // fixed, so the result doesn't vary between runs.
    for (int c : counts)
        chiSquare += (c - 1000.0) * (c - 1000.0) / 1000.0;
    // 359 degrees of freedom: the 99.99% quantile is about 470.
    EXPECT_LT(chiSquare, 470);
}

TEST(RandomTest, LargeRangesStayInside) {
    RandomSeed(5);
    for (int i = 0; i < 1000; ++i) {
        // The largest int32_t as the bound, where an overflow in the scaling would show as a
        // negative value.
        int32_t v = Random(2147483647);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 2147483647);
    }
}

TEST(RandomTest, RealsLieInTheHalfOpenUnitInterval) {
    RandomSeed(9);
    double sum = 0;
    const int draws = 100000;
    for (int i = 0; i < draws; ++i) {
        float u = RandomFloat();
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
        // 16777216 is 2^24. Multiplying by a power of two is exact in float, so the product is
        // whole only for multiples of 2^-24.
        ASSERT_EQ(u * 16777216.0f, std::floor(u * 16777216.0f));  // a multiple of 2^-24
        sum += u;
    }
    // The mean of 100000 even draws has a standard deviation of about 0.0009, so 0.005 leaves more
    // than five of them.
    EXPECT_NEAR(sum / draws, 0.5, 0.005);
}

TEST(RandomTest, ClockSeedsDiffer) {
    RandomizeFromClock();
    std::vector<int32_t> first;
    for (int i = 0; i < 8; ++i)
        first.push_back(Random(1000000));
    // Follows the first seeding almost at once, so the seeds must differ even over a very short
    // time.
    RandomizeFromClock();
    std::vector<int32_t> second;
    for (int i = 0; i < 8; ++i)
        second.push_back(Random(1000000));
    EXPECT_NE(first, second);
}
