#pragma once

#include <windows.h>

#include <string>

#include "brontavi/NoticeRules.h"

// A notice as the window shows it: a message box, wide enough for its
// caption, and answered by no key that reached it before a person could
// have seen it.
class NoticeBox {
public:
    // Shows the box, owned by owner, and returns once it has been answered.
    static void show(HWND owner, const std::wstring &text, const std::wstring &caption, UINT style);

    // Whether a key message answers a notice whose keys are these: judged by
    // when the key was pressed (the message's time), not when it arrived.
    static bool keyAnswers(const brontavi::NoticeKeys &keys, const MSG &key);

private:
    explicit NoticeBox(const std::wstring &caption) : m_caption(caption) { }

    // Hooks carry no pointer of their own: the one open notice is found here.
    static NoticeBox *s_open;

    static LRESULT CALLBACK activationHook(int code, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK dialogMessageHook(int code, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK boxProc(
        HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR noticePointer);

    void adopt(HWND box);
    void fitCaption() const;
    bool swallows(const MSG &message) const;

    std::wstring m_caption;
    HWND m_box = nullptr;
    brontavi::NoticeKeys m_keys;
};
