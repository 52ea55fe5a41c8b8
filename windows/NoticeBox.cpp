#include "NoticeBox.h"

#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <type_traits>
#include <utility>

namespace {

constexpr UINT_PTR boxSubclass = 1;

// Asks the box to fit its caption once it has laid itself out.
UINT fitCaptionMessage()
{
    static const UINT message = RegisterWindowMessageW(L"Brontavi_SET.FitCaption");
    return message;
}

struct HookRemover {
    void operator()(HHOOK hook) const { UnhookWindowsHookEx(hook); }
};
using Hook = std::unique_ptr<std::remove_pointer_t<HHOOK>, HookRemover>;

// When a key was pressed: its message's own time on the tick clock, carried
// over to the notice's clock. A key pressed before the notice was painted can
// reach the box's loop well after the painting on a slow machine; it is
// judged by when it was pressed, not by when its turn came.
brontavi::NoticeKeys::Clock::time_point pressedAt(const MSG &message)
{
    // The difference of two tick counts is right across their wrap-around;
    // a key stamped later than now counts as pressed now.
    const auto age = static_cast<LONG>(GetTickCount() - message.time);
    return brontavi::NoticeKeys::Clock::now() - std::chrono::milliseconds(std::max(age, LONG {0}));
}

bool isDialog(HWND window)
{
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    return std::wstring_view(className) == L"#32770";
}

int captionTextWidth(HWND window, const std::wstring &caption)
{
    NONCLIENTMETRICSW metrics {};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        return 0;
    HFONT font = CreateFontIndirectW(&metrics.lfCaptionFont);
    HDC context = GetDC(window);
    HGDIOBJ previous = SelectObject(context, font);
    SIZE size {};
    GetTextExtentPoint32W(context, caption.c_str(), static_cast<int>(caption.size()), &size);
    SelectObject(context, previous);
    ReleaseDC(window, context);
    DeleteObject(font);
    return size.cx;
}

RECT rectIn(HWND parent, HWND child)
{
    RECT rect {};
    GetWindowRect(child, &rect);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT *>(&rect), 2);
    return rect;
}

} // namespace

NoticeBox *NoticeBox::s_open = nullptr;

void NoticeBox::show(HWND owner, const std::wstring &text, const std::wstring &caption, UINT style)
{
    NoticeBox notice(caption);
    // A notice opened from within another's message loop takes over the
    // hooks until it is answered.
    NoticeBox *const outer = std::exchange(s_open, &notice);
    {
        const DWORD thread = GetCurrentThreadId();
        const Hook activation(SetWindowsHookExW(WH_CBT, activationHook, nullptr, thread));
        const Hook dialogMessages(
            SetWindowsHookExW(WH_MSGFILTER, dialogMessageHook, nullptr, thread));
        MessageBoxW(owner, text.c_str(), caption.c_str(), style);
    }
    s_open = outer;
}

// The message box is found as it is activated, before it is first painted.
LRESULT CALLBACK NoticeBox::activationHook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_ACTIVATE && s_open && !s_open->m_box)
        // NOLINTNEXTLINE(performance-no-int-to-ptr): HCBT_ACTIVATE passes the window in wParam
        s_open->adopt(reinterpret_cast<HWND>(wParam));
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The box's own message loop hands every message here before it acts on it;
// a message swallowed here never reaches the box.
LRESULT CALLBACK NoticeBox::dialogMessageHook(int code, WPARAM wParam, LPARAM lParam)
{
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a message hook gets the MSG in lParam
    if (code == MSGF_DIALOGBOX && s_open && s_open->swallows(*reinterpret_cast<MSG *>(lParam)))
        return TRUE;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The box is on screen once it has been painted.
LRESULT CALLBACK NoticeBox::boxProc(
    HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR noticePointer)
{
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the subclass keeps its object as a DWORD_PTR
    auto *notice = reinterpret_cast<NoticeBox *>(noticePointer);
    if (message == fitCaptionMessage()) {
        notice->fitCaption();
        return 0;
    }
    const LRESULT result = DefSubclassProc(box, message, wParam, lParam);
    if (message == WM_PAINT)
        notice->m_keys.shown(brontavi::NoticeKeys::Clock::now());
    else if (message == WM_NCDESTROY)
        RemoveWindowSubclass(box, boxProc, boxSubclass);
    return result;
}

void NoticeBox::adopt(HWND box)
{
    if (!isDialog(box))
        return;
    m_box = box;
    SetWindowSubclass(box, boxProc, boxSubclass, reinterpret_cast<DWORD_PTR>(this));
    // Where the box is activated before it has placed its controls, fitting
    // now would be undone: it is fitted from its own queue, before it is
    // first painted.
    PostMessageW(box, fitCaptionMessage(), 0, 0);
}

bool NoticeBox::keyAnswers(const brontavi::NoticeKeys &keys, const MSG &key)
{
    return keys.answers(pressedAt(key));
}

bool NoticeBox::swallows(const MSG &message) const
{
    return message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST &&
        !keyAnswers(m_keys, message);
}

// Widens the box about its centre until its caption fits, and places its
// button again: centred, or kept at the right where it was there.
void NoticeBox::fitCaption() const
{
    RECT frame {};
    GetWindowRect(m_box, &frame);
    const int width = frame.right - frame.left;
    const int wanted = brontavi::design::noticeWidthForCaption(captionTextWidth(m_box, m_caption),
        (std::max)(GetSystemMetrics(SM_CXSIZE), GetSystemMetrics(SM_CYCAPTION)));
    if (wanted <= width)
        return;
    const int grow = wanted - width;
    SetWindowPos(m_box, nullptr, frame.left - grow / 2, frame.top, wanted, frame.bottom - frame.top,
        SWP_NOZORDER | SWP_NOACTIVATE);

    HWND button = GetDlgItem(m_box, IDOK);
    if (!button)
        return;
    RECT client {};
    GetClientRect(m_box, &client);
    const RECT place = rectIn(m_box, button);
    const int oldClientWidth = client.right - grow;
    const bool atTheRight = 2 * (oldClientWidth - place.right) < place.left;
    const int left =
        atTheRight ? place.left + grow : (client.right - (place.right - place.left)) / 2;
    SetWindowPos(
        button, nullptr, left, place.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
