#include <gtest/gtest.h>

#include "CaseName.h"

#include "brontavi/Colours.h"

using namespace brontavi::design;

namespace {

constexpr Rgb black {0, 0, 0};
constexpr Rgb white {255, 255, 255};

TEST(Colours, contrastRatioRunsFromOneToTwentyOne)
{
    EXPECT_DOUBLE_EQ(contrastRatio(black, white), 21.0);
    EXPECT_DOUBLE_EQ(contrastRatio(white, black), 21.0);
    EXPECT_DOUBLE_EQ(contrastRatio(Rgb {0x80, 0x40, 0x20}, Rgb {0x80, 0x40, 0x20}), 1.0);
}

// The figures the design gives its texts with Windows' standard colours.
TEST(Colours, designedContrastOfEachText)
{
    EXPECT_NEAR(designedContrast(Colour::WindowText), 4.06, 0.01); // the labels
    EXPECT_NEAR(designedContrast(Colour::ActiveCaption), 2.42, 0.01); // the hints, the address
    EXPECT_NEAR(designedContrast(Colour::Blue), 1.66, 0.01); // the welcome
}

struct ReadableCase {
    const char *name;
    Rgb text;
    Rgb background;
    Colour role;
    bool unchanged;
    bool darkened; // where changed: darker than the theme's colour, or lighter
};

class Readable : public testing::TestWithParam<ReadableCase> { };

double lightness(const Rgb &colour)
{
    return colour.red + colour.green + colour.blue;
}

TEST_P(Readable, reachesTheDesignedContrastWithTheLeastChange)
{
    const ReadableCase &c = GetParam();
    const Rgb shown = readableText(c.text, c.background, c.role);
    const double minimum = designedContrast(c.role);
    EXPECT_GE(contrastRatio(shown, c.background), minimum);
    if (c.unchanged) {
        EXPECT_EQ(shown, c.text);
        return;
    }
    EXPECT_EQ(lightness(shown) < lightness(c.text), c.darkened);
    // The least change: the figure and its margin, not all the way to black or white.
    EXPECT_GE(contrastRatio(shown, c.background), minimum * adjustedMargin);
    EXPECT_LT(contrastRatio(shown, c.background), minimum * adjustedMargin * 1.03);
}

INSTANTIATE_TEST_SUITE_P(Table, Readable,
    testing::Values(
        // Windows' standard scheme is the design itself.
        ReadableCase {"standardHint", {0x99, 0xB4, 0xD1}, {0x6D, 0x6D, 0x6D}, Colour::ActiveCaption,
            true, false},
        ReadableCase {"standardLabel", black, {0x6D, 0x6D, 0x6D}, Colour::WindowText, true, false},
        // Qt's light default: the highlight on disabled-text grey, 1.96:1.
        ReadableCase {"lightDefaultHint", {0x30, 0x8C, 0xC6}, {0xBE, 0xBE, 0xBE},
            Colour::ActiveCaption, false, true},
        // A dark theme: a dark blue highlight on a mid grey, 1.04:1, and light
        // labels at 3.4:1.
        ReadableCase {
            "darkHint", {0x15, 0x53, 0x9E}, {0x6E, 0x6E, 0x6E}, Colour::ActiveCaption, false, true},
        ReadableCase {
            "darkLabel", {0xC8, 0xC8, 0xC8}, {0x60, 0x60, 0x60}, Colour::WindowText, false, false},
        // Light labels on a grey that even white cannot stand out from
        // enough: dark instead.
        ReadableCase {"lightSideCannotReach", {0xEE, 0xEE, 0xEC}, {0x8B, 0x8E, 0x8F},
            Colour::WindowText, false, true},
        // Lighter than a dark background: lightened.
        ReadableCase {"lightTextOnDark", {0x50, 0x50, 0x50}, {0x30, 0x30, 0x30}, Colour::WindowText,
            false, false},
        // Darker, on a background too dark for a darker text to stand out:
        // lightened instead.
        ReadableCase {"darkerSideCannotReach", {0x10, 0x10, 0x10}, {0x20, 0x20, 0x20},
            Colour::WindowText, false, false}),
    CaseName());

} // namespace
