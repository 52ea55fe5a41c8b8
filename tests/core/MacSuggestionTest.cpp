#include <gtest/gtest.h>

#include "CaseName.h"

#include <set>

#include "brontavi/MacSuggestion.h"

using namespace brontavi;

namespace {

TEST(HexDigit, coversZeroToFifteen)
{
    EXPECT_EQ(hexDigit(0), '0');
    EXPECT_EQ(hexDigit(9), '9');
    EXPECT_EQ(hexDigit(10), 'A');
    EXPECT_EQ(hexDigit(14), 'E');
    EXPECT_EQ(hexDigit(15), 'F');
}

TEST(MacSuggestion, staysInItsRangesAndUsesEveryAllowedDigit)
{
    std::uint32_t seed = 0;
    std::set<char> byte1High, others;
    for (int run = 0; run < 2000; ++run) {
        const auto bytes = suggestMacBytes([&] { return seed++ * 2654435761u; });
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            ASSERT_EQ(bytes[i].size(), 2u);
            ASSERT_EQ(bytes[i].find('F'), std::string::npos) << bytes[i];
            for (const char digit : bytes[i])
                ASSERT_TRUE((digit >= '0' && digit <= '9') || (digit >= 'A' && digit <= 'E'));
            (i == 0 ? byte1High : others).insert(bytes[i][0]);
            others.insert(bytes[i][1]);
        }
        ASSERT_LE(bytes[0], "7E");
    }
    EXPECT_EQ(byte1High, (std::set<char> {'0', '1', '2', '3', '4', '5', '6', '7'}));
    EXPECT_EQ(others.size(), 15u);
}

TEST(MacSuggestion, reseedsFromTheClockBeforeEachByte)
{
    int readings = 0;
    const auto bytes = suggestMacBytes([&] {
        ++readings;
        return 42u;
    });
    EXPECT_EQ(readings, 5);
    // The same reading for every seeding repeats bytes 2 to 5 exactly.
    EXPECT_EQ(bytes[1], bytes[2]);
    EXPECT_EQ(bytes[1], bytes[4]);
}

TEST(MacSuggestion, differsBetweenRunsOnTheRealClock)
{
    std::set<std::array<std::string, macByteCount>> seen;
    for (int run = 0; run < 20; ++run)
        seen.insert(suggestMacBytes());
    EXPECT_GT(seen.size(), 15u);
}

} // namespace
