#include "FormLook.h"

#include <commctrl.h>
#include <oleacc.h>

#include <algorithm>
#include <string>
#include <vector>

#include "WideText.h"
#include "brontavi/Colours.h"

namespace {

namespace design = brontavi::design;

constexpr COLORREF clBlue = RGB(0, 0, 255);

// Each control's identifier is its place in the design's one enumeration.
constexpr int firstControlId = 100;

COLORREF systemColour(design::Colour role)
{
    switch (role) {
    case design::Colour::WindowText:
        return GetSysColor(COLOR_WINDOWTEXT);
    case design::Colour::GrayText:
        return GetSysColor(COLOR_GRAYTEXT);
    case design::Colour::ActiveCaption:
        return GetSysColor(COLOR_ACTIVECAPTION);
    case design::Colour::ButtonFace:
        return GetSysColor(COLOR_BTNFACE);
    case design::Colour::Blue:
        return clBlue;
    }
    return GetSysColor(COLOR_WINDOWTEXT);
}

// A label's text is made readable enough on the window's background, in
// whatever colour scheme the user has chosen.
COLORREF textColour(const design::Control &control)
{
    if (control.kind != design::Kind::Label)
        return systemColour(control.textColour);
    const auto rgb = [](COLORREF colour) {
        return design::Rgb {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
    };
    const design::Rgb shown = design::readableText(rgb(systemColour(control.textColour)),
        rgb(systemColour(design::window.background)), control.textColour);
    return RGB(shown.red, shown.green, shown.blue);
}

HBRUSH systemBrush(design::Colour role)
{
    switch (role) {
    case design::Colour::GrayText:
        return GetSysColorBrush(COLOR_GRAYTEXT);
    case design::Colour::ButtonFace:
        return GetSysColorBrush(COLOR_BTNFACE);
    default:
        return GetSysColorBrush(COLOR_WINDOW);
    }
}

HFONT fixedPitchFont(const wchar_t *face, int height, bool underline)
{
    LOGFONTW font {};
    font.lfHeight = height;
    font.lfUnderline = underline;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    wcsncpy_s(font.lfFaceName, face, _TRUNCATE);
    return CreateFontIndirectW(&font);
}

bool hasEveryGlyph(HDC context, HFONT font, const std::wstring &text)
{
    HGDIOBJ previous = SelectObject(context, font);
    std::vector<WORD> glyphs(text.size());
    const bool complete = GetGlyphIndicesW(context, text.c_str(), static_cast<int>(text.size()),
                              glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS) != GDI_ERROR &&
        std::find(glyphs.begin(), glyphs.end(), WORD {0xFFFF}) == glyphs.end();
    SelectObject(context, previous);
    return complete;
}

// "Fixedsys" where it has the glyphs of every text shown; otherwise the first
// fixed-pitch face that has them, so that no Chinese text shows as boxes
// whatever the system's code page.
HFONT createControlFont(int height, bool underline)
{
    std::wstring shown;
    for (const design::Control &control : design::controls)
        shown += wide(control.text);
    HDC context = GetDC(nullptr);
    HFONT chosen = nullptr;
    const std::wstring designed = wide(design::window.controlFontFamily);
    for (const wchar_t *face : {designed.c_str(), L"NSimSun", L"SimSun",
             L"WenQuanYi Micro Hei Mono", L"WenQuanYi Micro Hei"}) {
        HFONT candidate = fixedPitchFont(face, height, underline);
        if (hasEveryGlyph(context, candidate, shown)) {
            chosen = candidate;
            break;
        }
        DeleteObject(candidate);
    }
    ReleaseDC(nullptr, context);
    return chosen ? chosen : fixedPitchFont(designed.c_str(), height, underline);
}

const wchar_t *windowClassOf(design::Kind kind)
{
    switch (kind) {
    case design::Kind::Label:
        return L"STATIC";
    case design::Kind::Edit:
        return L"EDIT";
    case design::Kind::Button:
        return L"BUTTON";
    }
    return L"STATIC";
}

DWORD styleOf(const design::Control &control)
{
    DWORD style = WS_CHILD | WS_VISIBLE;
    if (control.tabPosition != design::notATabStop)
        style |= WS_TABSTOP;
    switch (control.kind) {
    case design::Kind::Label:
        return style | SS_LEFT | SS_NOPREFIX;
    case design::Kind::Edit:
        return style | ES_AUTOHSCROLL | (control.readOnly ? ES_READONLY : 0);
    case design::Kind::Button:
        return style | BS_PUSHBUTTON;
    }
    return style;
}

// Names and descriptions for screen readers, set on each control's window
// through the system's accessibility services (Dynamic Annotation).
class AccessibleAnnotations {
public:
    AccessibleAnnotations()
    {
        m_comStarted = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
            reinterpret_cast<void **>(&m_services));
    }
    ~AccessibleAnnotations()
    {
        if (m_services)
            m_services->Release();
        if (m_comStarted)
            CoUninitialize();
    }
    AccessibleAnnotations(const AccessibleAnnotations &) = delete;
    AccessibleAnnotations &operator=(const AccessibleAnnotations &) = delete;

    void annotate(HWND control, const MSAAPROPID &property, std::string_view text)
    {
        if (m_services && !text.empty())
            m_services->SetHwndPropStr(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                property, wide(text).c_str());
    }

private:
    IAccPropServices *m_services = nullptr;
    bool m_comStarted = false;
};

// The designed place, or as near it as the work area of the screen it is on
// (the screen less the task bar) allows.
design::Box placeOnScreen(const design::Box &outer)
{
    MONITORINFO monitor {};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(
            MonitorFromPoint({outer.left, outer.top}, MONITOR_DEFAULTTONEAREST), &monitor))
        return outer;
    const RECT &work = monitor.rcWork;
    return design::placeWithin(
        outer, {work.left, work.top, work.right - work.left, work.bottom - work.top});
}

} // namespace

namespace formlook {

int controlIdOf(design::ControlId id)
{
    return firstControlId + static_cast<int>(id);
}

FormLook::FormLook()
{
    HDC screen = GetDC(nullptr);
    m_dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
}

FormLook::~FormLook()
{
    DeleteObject(m_controlFont);
    DeleteObject(m_underlinedFont);
}

WNDCLASSEXW FormLook::windowClass(HINSTANCE instance, WNDPROC procedure, const wchar_t *name)
{
    WNDCLASSEXW windowClass {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    windowClass.hIconSm = windowClass.hIcon;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = systemBrush(design::window.background);
    windowClass.lpszClassName = name;
    return windowClass;
}

int FormLook::scaled(int pixels) const
{
    return MulDiv(pixels, m_dpi, 96);
}

design::Box FormLook::outerOnScreen() const
{
    const design::Box &designed = design::window.outer;
    return placeOnScreen({scaled(designed.left), scaled(designed.top), scaled(designed.width),
        scaled(designed.height)});
}

DesignedControls FormLook::createControls(HWND form, HINSTANCE instance)
{
    const int fontHeight = -scaled(design::window.fontPixelHeight);
    m_controlFont = createControlFont(fontHeight, false);
    m_underlinedFont = createControlFont(fontHeight, true);

    // Created in tab order within each row, which is the order Tab follows.
    DesignedControls controls {};
    for (const design::Control &designed : design::controls) {
        const design::Box &box = designed.box;
        HWND created = CreateWindowExW(designed.kind == design::Kind::Edit ? WS_EX_CLIENTEDGE : 0,
            windowClassOf(designed.kind), wide(designed.text).c_str(), styleOf(designed),
            scaled(box.left), scaled(box.top), scaled(box.width), scaled(box.height), form,
            // NOLINTNEXTLINE(performance-no-int-to-ptr): a child window takes its id as its menu
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(controlIdOf(designed.id))), instance,
            nullptr);
        SendMessageW(created, WM_SETFONT,
            reinterpret_cast<WPARAM>(designed.underlined ? m_underlinedFont : m_controlFont),
            FALSE);
        // The field's own limit holds for typing and pasting alike.
        if (designed.kind == design::Kind::Edit)
            SendMessageW(created, EM_LIMITTEXT, designed.maxLength, 0);
        controls[static_cast<std::size_t>(designed.id)] = created;
    }

    AccessibleAnnotations annotations;
    for (const design::Control &designed : design::controls) {
        HWND described = controls[static_cast<std::size_t>(designed.id)];
        annotations.annotate(described, PROPID_ACC_NAME, designed.accessibleName);
        annotations.annotate(described, PROPID_ACC_DESCRIPTION, designed.accessibleDescription);
    }
    return controls;
}

// System colours by the design's roles; labels stand on the window's own
// background, a read-only field on its designed one.
LRESULT FormLook::controlColour(HWND shown, HDC context) const
{
    const int place = GetDlgCtrlID(shown) - firstControlId;
    if (place < 0 || static_cast<std::size_t>(place) >= design::controls.size())
        return reinterpret_cast<LRESULT>(systemBrush(design::window.background));
    const design::Control &designed = design::controls[static_cast<std::size_t>(place)];
    SetTextColor(context, textColour(designed));
    if (designed.background) {
        SetBkColor(context, systemColour(*designed.background));
        return reinterpret_cast<LRESULT>(systemBrush(*designed.background));
    }
    SetBkMode(context, TRANSPARENT);
    return reinterpret_cast<LRESULT>(systemBrush(design::window.background));
}

} // namespace formlook
