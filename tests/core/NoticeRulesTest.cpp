#include <gtest/gtest.h>

#include "CaseName.h"

#include "brontavi/NoticeRules.h"

using brontavi::NoticeKeys;
using namespace std::chrono_literals;

namespace {

struct KeyCase {
    const char *name;
    bool shown;
    std::chrono::milliseconds keyAfterShown;
    bool answers;
};

class NoticeKey : public testing::TestWithParam<KeyCase> { };

TEST_P(NoticeKey, answersOnlyOnceTheNoticeCouldHaveBeenSeen)
{
    const KeyCase &c = GetParam();
    const NoticeKeys::Clock::time_point shownAt {1h};
    NoticeKeys keys;
    if (c.shown)
        keys.shown(shownAt);
    EXPECT_EQ(keys.answers(shownAt + c.keyAfterShown), c.answers);
}

INSTANTIATE_TEST_SUITE_P(NoticeRules, NoticeKey,
    testing::Values(KeyCase {"notYetShown", false, 10s, false},
        // Pressed before the notice appeared, and reaching it only now.
        KeyCase {"longBeforeItAppeared", true, -2s, false},
        KeyCase {"aSeeingTimeBeforeItAppeared", true, -300ms, false},
        KeyCase {"justBeforeItAppeared", true, -1ms, false},
        KeyCase {"atTheSameMoment", true, 0ms, false},
        KeyCase {"secondOfADoublePress", true, 60ms, false},
        KeyCase {"justBeforeItCouldBeSeen", true, 299ms, false},
        KeyCase {"onceItCouldBeSeen", true, 300ms, true},
        KeyCase {"aPersonsAnswer", true, 2s, true}),
    CaseName());

// Painted again later, the notice has still been on screen since the first time.
TEST(NoticeRules, countsFromTheFirstTimeTheNoticeWasShown)
{
    const NoticeKeys::Clock::time_point first {1h};
    NoticeKeys keys;
    keys.shown(first);
    keys.shown(first + 250ms);
    EXPECT_TRUE(keys.answers(first + NoticeKeys::seeingTime));
}

} // namespace

namespace {

struct WidthCase {
    const char *name;
    int captionWidth;
    int titleBarButtonWidth;
};

class NoticeWidth : public testing::TestWithParam<WidthCase> { };

// The whole caption fits in the title bar beside the icon and the three
// buttons, with room over for a larger title font and the frame.
TEST_P(NoticeWidth, holdsTheCaptionBesideTheTitleBarSquares)
{
    const WidthCase &c = GetParam();
    const int width =
        brontavi::design::noticeWidthForCaption(c.captionWidth, c.titleBarButtonWidth);
    const int squares = 4 * c.titleBarButtonWidth;
    EXPECT_GE(width, c.captionWidth + c.captionWidth / 4 + squares + 16);
    // Not wider than that needs by much: a notice is no banner.
    EXPECT_LE(width, c.captionWidth + c.captionWidth / 4 + squares + 32);
}

INSTANTIATE_TEST_SUITE_P(NoticeRules, NoticeWidth,
    testing::Values(WidthCase {"noCaption", 0, 18}, WidthCase {"applicationTitle", 87, 18},
        WidthCase {"notice", 28, 18}, WidthCase {"twiceTheScale", 174, 36},
        WidthCase {"largeTitleFont", 130, 30}),
    CaseName());

} // namespace
