// The figures the benchmark table gives: the interval that says whether a
// ratio is within its aim.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "CaseName.h"
#include "Statistics.h"

namespace {

struct MedianCase {
    const char *name;
    std::vector<double> runs;
    double median;
};

class Median : public testing::TestWithParam<MedianCase> { };

// With an even count the median is the mean of the two middle runs, not
// either of them: at the default 80 runs, the 40th and 41st.
TEST_P(Median, isTheMiddleRunOrTheMeanOfTheTwoMiddleOnes)
{
    EXPECT_EQ(median(GetParam().runs), GetParam().median);
}

std::vector<double> shuffledRuns(std::size_t count)
{
    std::vector<double> values(count);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<double>(i + 1);
    std::shuffle(values.begin(), values.end(), std::mt19937(11));
    return values;
}

INSTANTIATE_TEST_SUITE_P(Table, Median,
    testing::Values(MedianCase {"oneRun", {7}, 7}, MedianCase {"twoRuns", {4, 1}, 2.5},
        MedianCase {"threeRunsUnsorted", {9, 1, 5}, 5},
        MedianCase {"fourRunsUnsorted", {8, 1, 4, 2}, 3},
        MedianCase {"eightyRuns", shuffledRuns(80), 40.5},
        MedianCase {"eightyOneRuns", shuffledRuns(81), 41}),
    CaseName());

struct IntervalCase {
    const char *name;
    std::size_t runs;
    std::size_t low; // the order statistics bounding the interval, from 0
    std::size_t high;
};

class MedianInterval : public testing::TestWithParam<IntervalCase> { };

// Binomial tables give these: 300 runs, 133rd and 168th; 80 runs (the
// benchmark's default), 31st and 50th; 32 runs, 10th and 23rd; 25 runs, 8th
// and 18th; 15 runs, 4th and 12th; 6 runs, 1st and 6th; fewer, the whole
// range. From 32 runs on, the chance of no run below the median is past
// what a 32-bit shift can count.
TEST_P(MedianInterval, isBoundedByTheBinomialOrderStatistics)
{
    std::vector<double> values(GetParam().runs);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<double>(i);
    std::shuffle(values.begin(), values.end(), std::mt19937(7));
    const auto [low, high] = medianInterval(values);
    EXPECT_EQ(low, static_cast<double>(GetParam().low));
    EXPECT_EQ(high, static_cast<double>(GetParam().high));
}

INSTANTIATE_TEST_SUITE_P(Table, MedianInterval,
    testing::Values(IntervalCase {"threeHundredRuns", 300, 132, 167},
        IntervalCase {"eightyRuns", 80, 30, 49}, IntervalCase {"thirtyTwoRuns", 32, 9, 22},
        IntervalCase {"twentyFiveRuns", 25, 7, 17}, IntervalCase {"fifteenRuns", 15, 3, 11},
        IntervalCase {"sixRuns", 6, 0, 5}, IntervalCase {"fiveRuns", 5, 0, 4},
        IntervalCase {"oneRun", 1, 0, 0}),
    CaseName());

// Each run of ours against the floor's run beside it, not against another.
TEST(PairedRatios, pairRunByRun)
{
    EXPECT_EQ(pairedRatios({2, 9, 4}, {1, 3, 8}), (std::vector<double> {2, 3, 0.5}));
}

} // namespace
