#include "WindowsSockets.h"

#include <stdexcept>
#include <string>

namespace {

template<typename Function>
void resolve(HMODULE library, const char *name, Function &function)
{
    // Through void *: GCC's -Wcast-function-type refuses FARPROC to another
    // function type, which is what GetProcAddress's result is for.
    // NOLINTNEXTLINE(bugprone-casting-through-void)
    function = reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(library, name)));
    if (!function)
        throw std::runtime_error(std::string("Windows Sockets lacks ") + name);
}

WindowsSockets load()
{
    // By its full path in the system's folder: never a library of that name
    // beside the program.
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        throw std::runtime_error("no system folder to load Windows Sockets from");
    const HMODULE library = LoadLibraryW((std::wstring(folder) + L"\\ws2_32.dll").c_str());
    if (!library)
        throw std::runtime_error("Windows Sockets could not be loaded");
    WindowsSockets functions {};
    resolve(library, "WSAStartup", functions.startup);
    resolve(library, "socket", functions.socket);
    resolve(library, "WSAAsyncSelect", functions.asyncSelect);
    resolve(library, "connect", functions.connect);
    resolve(library, "send", functions.send);
    resolve(library, "recv", functions.recv);
    resolve(library, "closesocket", functions.closesocket);
    resolve(library, "WSAGetLastError", functions.lastError);
    resolve(library, "inet_pton", functions.inetPton);
    resolve(library, "htons", functions.htons);
    WSADATA data;
    if (functions.startup(MAKEWORD(2, 2), &data) != 0)
        throw std::runtime_error("Windows Sockets could not be started");
    return functions;
}

} // namespace

const WindowsSockets &windowsSockets()
{
    // A failed load throws and is tried again at the next connection.
    static const WindowsSockets loaded = load();
    return loaded;
}
