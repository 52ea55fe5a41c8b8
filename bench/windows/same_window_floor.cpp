// The floor for the Windows program's start-up and memory that shows what
// its behaviour costs: the same window, drawn by the same FormLook from the
// same design (class, icon, manifest, fonts, colours, every control with
// its text and names), with no behaviour: no keystroke rules, no socket, no
// notice hooks, no MAC suggestion.

#include <windows.h>

#include <commctrl.h>

#include <string>

#include "FormLook.h"
#include "WideText.h"

namespace {

formlook::FormLook *look = nullptr;

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        look->createControls(window, reinterpret_cast<CREATESTRUCTW *>(lParam)->hInstance);
        return 0;
    case WM_CTLCOLORSTATIC:
        return look->controlColour(reinterpret_cast<HWND>(lParam), reinterpret_cast<HDC>(wParam));
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand)
{
    INITCOMMONCONTROLSEX controls {sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    formlook::FormLook designed;
    look = &designed;
    const WNDCLASSEXW windowClass =
        formlook::FormLook::windowClass(instance, windowProc, L"TForm1");
    RegisterClassExW(&windowClass);
    const brontavi::design::Box outer = designed.outerOnScreen();
    HWND window = CreateWindowExW(WS_EX_CONTROLPARENT, L"TForm1",
        wide(brontavi::design::window.caption).c_str(), WS_OVERLAPPEDWINDOW, outer.left, outer.top,
        outer.width, outer.height, nullptr, nullptr, instance, nullptr);
    if (!window)
        return 1;
    ShowWindow(window, showCommand);
    UpdateWindow(window);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (IsDialogMessageW(window, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}
