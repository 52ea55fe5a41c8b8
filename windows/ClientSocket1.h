#pragma once

#include <winsock2.h>

#include <cstdint>
#include <functional>
#include <string>

// A non-blocking TCP client on Windows Sockets in the manner of a socket
// component: set the host and port, activate, send a buffer, and hear of
// the connection, arriving data, the peer closing and errors through the
// window's message loop (WSAAsyncSelect). The window hands every message it
// gets for the socket to handleMessage(); nothing is reported from inside
// a call, and nothing after close().
class TClientSocket {
public:
    TClientSocket(HWND window, UINT message);
    ~TClientSocket();
    TClientSocket(const TClientSocket &) = delete;
    TClientSocket &operator=(const TClientSocket &) = delete;

    void setHost(std::string host) { m_host = std::move(host); }
    void setPort(std::uint16_t port) { m_port = port; }
    bool isActive() const { return m_socket != INVALID_SOCKET; }

    // Starts connecting and returns at once; throws std::runtime_error when
    // it cannot start at all.
    void open();
    void close();

    // Takes the whole buffer: what the system cannot take at once goes out
    // as it makes room (FD_WRITE). Returns the bytes taken, or SOCKET_ERROR:
    // with no socket, having taken nothing; else with the error reported
    // through the window as well.
    int sendBuf(const std::string &bytes);
    // What one read takes of the bytes that have arrived: a peer that never
    // stops sending cannot hold the window (FD_READ comes again for the rest).
    std::string receiveBuf();
    // Bytes have arrived that receiveBuf has not taken yet.
    bool hasUnreadBytes() const;

    void handleMessage(WPARAM wParam, LPARAM lParam);

    std::function<void()> onConnect;
    std::function<void()> onRead;
    std::function<void()> onDisconnect; // by the peer
    std::function<void(int error)> onError;

private:
    bool sendUnsent();

    HWND m_window;
    UINT m_message;
    std::string m_host;
    std::uint16_t m_port = 0;
    SOCKET m_socket = INVALID_SOCKET;
    std::string m_unsent; // taken by sendBuf, not yet by the system
};

// The window's own socket component.
class TClientSocket1 : public TClientSocket {
public:
    using TClientSocket::TClientSocket;
};
