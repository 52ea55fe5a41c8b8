// uiprobe: prints the program's visible top-level windows (its form and any
// message box) and their controls as one JSON line, read from outside the
// program through window messages, as a UI automation tool does; Wine's
// Notepad too, which the input-method tests type into to know that their
// input method composes.
//
//   uiprobe             every window of class TForm1, #32770 (a message box)
//                       or Notepad
//   uiprobe --design    the design table instead: each control's name and
//                       box (left, top, width, height at 96 dpi), in order

#include <windows.h>

#include <oleacc.h>

#include <cstdio>
#include <string>
#include <vector>

#include "WideText.h"
#include "brontavi/FormDesign.h"

namespace {

std::string json(const std::wstring &text)
{
    std::string out = "\"";
    for (const char c : utf8(text)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::wstring textOf(HWND window)
{
    // WM_GETTEXT reaches into the other process, as GetWindowText does not.
    const auto length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::wstring classOf(HWND window)
{
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

std::string rectOf(HWND window)
{
    RECT box {};
    GetWindowRect(window, &box);
    std::string out = "[";
    for (const LONG edge : {box.left, box.top, box.right, box.bottom}) {
        out += std::to_string(edge);
        out += ',';
    }
    out.back() = ']';
    return out;
}

// What a screen reader hears of the control, through the system's
// accessibility interface (IAccessible), as it would ask.
std::string accessible(HWND window)
{
    IAccessible *object = nullptr;
    if (FAILED(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
            reinterpret_cast<void **>(&object))) ||
        !object)
        return "\"name\":null,\"description\":null";
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    std::string out;
    BSTR name = nullptr;
    out += "\"name\":";
    out += SUCCEEDED(object->get_accName(self, &name)) && name ? json(name) : "null";
    SysFreeString(name);
    BSTR description = nullptr;
    out += ",\"description\":";
    out += SUCCEEDED(object->get_accDescription(self, &description)) && description
        ? json(description)
        : "null";
    SysFreeString(description);
    object->Release();
    return out;
}

HWND focusOf(HWND window)
{
    GUITHREADINFO thread {};
    thread.cbSize = sizeof thread;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &thread))
        return nullptr;
    return thread.hwndFocus;
}

const char *boolean(bool value)
{
    return value ? "true" : "false";
}

// One control or window as a JSON object, left open for more members.
std::string describe(HWND window, HWND focus)
{
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    const std::wstring kind = classOf(window);
    std::string out = "{\"class\":";
    out += json(kind);
    out += ",\"text\":";
    out += json(textOf(window));
    out += ",\"id\":";
    out += std::to_string(GetDlgCtrlID(window));
    out += ",\"enabled\":";
    out += boolean(IsWindowEnabled(window));
    out += ",\"visible\":";
    out += boolean(IsWindowVisible(window));
    out += ",\"readonly\":";
    out += boolean(kind == L"Edit" && (style & ES_READONLY));
    out += ",\"icon\":";
    // An icon control counts only when it holds an icon.
    out += boolean(kind == L"Static" && (style & SS_TYPEMASK) == SS_ICON &&
        SendMessageW(window, STM_GETICON, 0, 0) != 0);
    out += ",\"focused\":";
    out += boolean(window == focus);
    out += ",\"clientedge\":";
    out += boolean((GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) != 0);
    out += ",\"rect\":";
    out += rectOf(window);
    if (kind != L"#32770") {
        out += ',';
        out += accessible(window);
    }
    return out;
}

BOOL CALLBACK addChild(HWND child, LPARAM list)
{
    reinterpret_cast<std::vector<HWND> *>(list)->push_back(child);
    return TRUE;
}

BOOL CALLBACK addTopLevel(HWND window, LPARAM list)
{
    const std::wstring kind = classOf(window);
    if (IsWindowVisible(window) && (kind == L"TForm1" || kind == L"#32770" || kind == L"Notepad"))
        reinterpret_cast<std::vector<HWND> *>(list)->push_back(window);
    return TRUE;
}

} // namespace

// The window as designed, for the tests that compare it with the window shown.
std::string designTable()
{
    std::string out = "[";
    for (const brontavi::design::Control &control : brontavi::design::controls) {
        if (out.size() > 1)
            out += ',';
        out += "{\"name\":\"" + std::string(control.name) + "\",\"box\":[" +
            std::to_string(control.box.left) + ',' + std::to_string(control.box.top) + ',' +
            std::to_string(control.box.width) + ',' + std::to_string(control.box.height) + "]}";
    }
    return out + "]\n";
}

int wmain(int argc, wchar_t **argv)
{
    if (argc == 2 && std::wstring(argv[1]) == L"--design") {
        const std::string out = designTable();
        std::fwrite(out.data(), 1, out.size(), stdout);
        return 0;
    }
    // Screen coordinates as they are: a probe unaware of the DPI would be
    // given them scaled to 96 dpi, as Wine 9 and later do, like Windows.
    SetProcessDPIAware();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::vector<HWND> windows;
    EnumWindows(addTopLevel, reinterpret_cast<LPARAM>(&windows));
    std::string out = "[";
    for (HWND window : windows) {
        std::vector<HWND> children;
        EnumChildWindows(window, addChild, reinterpret_cast<LPARAM>(&children));
        if (out.size() > 1)
            out += ',';
        const HWND focus = focusOf(window);
        out += describe(window, focus);
        out += ",\"children\":[";
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (i)
                out += ',';
            out += describe(children[i], focus);
            out += '}';
        }
        out += "]}";
    }
    out += "]\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
