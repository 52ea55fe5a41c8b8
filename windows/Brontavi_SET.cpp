#include <windows.h>

#include <commctrl.h>

#include <exception>

#include "Brontavi.h"
#include "brontavi/Texts.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand)
{
    INITCOMMONCONTROLSEX controls {sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    try {
        TForm1 Form1(instance);
        ShowWindow(Form1.handle(), showCommand);
        UpdateWindow(Form1.handle());

        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            // Tab and Shift+Tab move between the controls.
            if (IsWindow(Form1.handle()) && IsDialogMessageW(Form1.handle(), &message))
                continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        return static_cast<int>(message.wParam);
    } catch (const std::exception &error) {
        TForm1::reportError(nullptr, error.what());
        return 1;
    } catch (...) {
        TForm1::reportError(nullptr, brontavi::texts::unknownError);
        return 1;
    }
}
