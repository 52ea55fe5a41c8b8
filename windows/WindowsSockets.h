#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

// Windows Sockets, loaded from the system's folder at the first connection
// and started then, not with the program: loading its library before the
// window is shown costs the first paint under Wine as much as the rest of
// the program's behaviour together. The functions the socket component
// uses, all there since Windows 2000 (inet_pton since Vista).
struct WindowsSockets {
    decltype(&::WSAStartup) startup;
    decltype(&::socket) socket;
    decltype(&::WSAAsyncSelect) asyncSelect;
    decltype(&::connect) connect;
    decltype(&::send) send;
    decltype(&::recv) recv;
    decltype(&::closesocket) closesocket;
    decltype(&::WSAGetLastError) lastError;
    decltype(&::inet_pton) inetPton;
    decltype(&::htons) htons;
};

// Loads and starts Windows Sockets the first time, once for the life of the
// process; throws std::runtime_error when it cannot.
const WindowsSockets &windowsSockets();
