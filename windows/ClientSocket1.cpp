#include "ClientSocket1.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

#include <ws2tcpip.h>

namespace {

// Started at the first connection, once for the life of the process: the
// window needs no sockets until Set is pressed. A failed start throws and
// is tried again at the next connection.
void startWindowsSockets()
{
    static const bool started = [] {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
            throw std::runtime_error("Windows Sockets could not be started");
        return true;
    }();
    static_cast<void>(started);
}

} // namespace

TClientSocket::TClientSocket(HWND window, UINT message) : m_window(window), m_message(message)
{
}

TClientSocket::~TClientSocket()
{
    close();
}

void TClientSocket::open()
{
    if (isActive())
        throw std::runtime_error("the socket is already active");
    if (m_host.empty() || m_port == 0)
        throw std::runtime_error("the socket has no host or port to connect to");
    startWindowsSockets();

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    if (inet_pton(AF_INET, m_host.c_str(), &address.sin_addr) != 1)
        throw std::runtime_error("not an IPv4 address: " + m_host);

    m_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (m_socket == INVALID_SOCKET)
        throw std::runtime_error("no socket: error " + std::to_string(WSAGetLastError()));
    // Makes the socket non-blocking and reports through the window.
    constexpr long events = FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE;
    if (WSAAsyncSelect(m_socket, m_window, m_message, events) != 0 ||
        (connect(m_socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 &&
            WSAGetLastError() != WSAEWOULDBLOCK)) {
        const int error = WSAGetLastError();
        close();
        throw std::runtime_error("cannot connect: error " + std::to_string(error));
    }
}

void TClientSocket::close()
{
    m_unsent.clear();
    if (!isActive())
        return;
    WSAAsyncSelect(m_socket, m_window, 0, 0);
    closesocket(m_socket);
    m_socket = INVALID_SOCKET;
}

int TClientSocket::sendBuf(const std::string &bytes)
{
    if (!isActive()) // nothing to send on, and nothing kept for a later one
        return SOCKET_ERROR;
    m_unsent += bytes;
    if (sendUnsent())
        return static_cast<int>(bytes.size());
    // Told through the window like every other event, never from inside the call.
    PostMessageW(m_window, m_message, static_cast<WPARAM>(m_socket),
        WSAMAKESELECTREPLY(FD_WRITE, WSAGetLastError()));
    return SOCKET_ERROR;
}

// Sends what the system takes now; the rest waits for FD_WRITE. False on
// an error other than a full buffer.
bool TClientSocket::sendUnsent()
{
    while (!m_unsent.empty()) {
        const int sent = send(m_socket, m_unsent.data(),
            static_cast<int>(std::min<std::size_t>(m_unsent.size(), INT_MAX)), 0);
        if (sent == SOCKET_ERROR)
            return WSAGetLastError() == WSAEWOULDBLOCK;
        m_unsent.erase(0, static_cast<std::size_t>(sent));
    }
    return true;
}

// One read a call, so that a peer that never stops sending cannot hold the
// window: Windows Sockets posts FD_READ again while more is waiting.
std::string TClientSocket::receiveBuf()
{
    char buffer[16384];
    const int count = recv(m_socket, buffer, sizeof buffer, 0);
    return count > 0 ? std::string(buffer, static_cast<std::size_t>(count)) : std::string();
}

bool TClientSocket::hasUnreadBytes() const
{
    char next;
    return recv(m_socket, &next, 1, MSG_PEEK) > 0;
}

void TClientSocket::handleMessage(WPARAM wParam, LPARAM lParam)
{
    // Messages still queued for a socket closed since are dropped.
    if (!isActive() || static_cast<SOCKET>(wParam) != m_socket)
        return;
    const int error = WSAGETSELECTERROR(lParam);
    switch (WSAGETSELECTEVENT(lParam)) {
    case FD_CONNECT:
        if (error)
            onError(error);
        else
            onConnect();
        break;
    case FD_WRITE:
        if (error)
            onError(error);
        else if (!sendUnsent())
            onError(WSAGetLastError());
        break;
    case FD_READ:
        if (error)
            onError(error);
        else
            onRead();
        break;
    case FD_CLOSE:
        if (error) {
            onError(error);
            break;
        }
        // The last bytes may still wait unread when the close is reported:
        // they are the device's answer, and come first, all of them (the
        // peer has stopped sending).
        while (isActive() && hasUnreadBytes())
            onRead();
        if (isActive())
            onDisconnect();
        break;
    default:
        break;
    }
}
