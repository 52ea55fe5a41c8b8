#pragma once

#include <chrono>
#include <optional>

namespace brontavi {

// How a notice takes the keyboard: a key answers it only once the notice
// has been on screen long enough for a person to have seen it. A key pressed
// before that, such as the second of a quick double Return whose first one
// pressed Set, was meant for something else and would otherwise close the
// notice before anyone read it.
class NoticeKeys {
public:
    using Clock = std::chrono::steady_clock;

    // Longer than the gap between two presses of a quick double press, and
    // shorter than anyone takes to see a notice and answer it.
    static constexpr std::chrono::milliseconds seeingTime {300};

    // The notice appeared on screen; it counts from the first time only.
    void shown(Clock::time_point at)
    {
        if (!m_shownAt)
            m_shownAt = at;
    }
    // Whether a key pressed at this time answers the notice. A front end
    // that knows when the key was pressed says so; one that does not, gives
    // the time the key reached the notice.
    bool answers(Clock::time_point keyAt) const
    {
        return m_shownAt && keyAt - *m_shownAt >= seeingTime;
    }

private:
    std::optional<Clock::time_point> m_shownAt;
};

namespace design {

// A notice is at least as wide as its caption needs in the title bar: the
// caption's width, a quarter more in case the window manager draws it in a
// larger font than the one it was measured in, room for the window's icon
// and its three title bar buttons, and the frame's margins.
constexpr int noticeWidthForCaption(int captionWidth, int titleBarButtonWidth)
{
    constexpr int titleBarSquares = 4; // icon, minimise, maximise, close
    constexpr int margins = 24;
    return captionWidth + captionWidth / 4 + titleBarSquares * titleBarButtonWidth + margins;
}

} // namespace design
} // namespace brontavi
