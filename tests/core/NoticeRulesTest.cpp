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
