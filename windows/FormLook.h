#pragma once

#include <windows.h>

#include <array>

#include "brontavi/FormDesign.h"

// The window as the design table draws it, and nothing more: window class,
// caption, place, fonts, colours, and every control with its text, box,
// names for screen readers and tab order. No keystroke rules, no exchange.
// The program's window builds itself with it.
namespace formlook {

using DesignedControls = std::array<HWND, brontavi::design::controls.size()>;

// Each control's identifier: its place in the design's one enumeration.
int controlIdOf(brontavi::design::ControlId id);

class FormLook {
public:
    FormLook();
    ~FormLook();
    FormLook(const FormLook &) = delete;
    FormLook &operator=(const FormLook &) = delete;

    // The window class: the program's icon, the arrow cursor and the
    // designed background, with the given window procedure.
    static WNDCLASSEXW windowClass(HINSTANCE instance, WNDPROC procedure, const wchar_t *name);

    // The window's frame on the screen, in pixels at the screen's DPI: its
    // designed place, or as near it as the screen's work area allows.
    brontavi::design::Box outerOnScreen() const;

    // Makes every control of the design in form, in creation (and tab)
    // order, with its font, length limit and names for screen readers.
    DesignedControls createControls(HWND form, HINSTANCE instance);

    // WM_CTLCOLORSTATIC: a label's or a read-only field's colours by its
    // designed role; the brush to paint its background with.
    LRESULT controlColour(HWND control, HDC context) const;

private:
    int scaled(int pixels) const;

    int m_dpi = 96;
    HFONT m_controlFont = nullptr;
    HFONT m_underlinedFont = nullptr;
};

} // namespace formlook
