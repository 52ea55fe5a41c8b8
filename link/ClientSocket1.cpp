#include "ClientSocket1.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QSocketNotifier>
#include <stdexcept>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_WIN
using NativeSocket = SOCKET;
constexpr NativeSocket noSocket = INVALID_SOCKET;
int lastError()
{
    return WSAGetLastError();
}
bool connectIsUnderWay(int error)
{
    return error == WSAEWOULDBLOCK;
}
bool makeNonBlocking(NativeSocket socket)
{
    u_long nonBlocking = 1;
    return ioctlsocket(socket, FIONBIO, &nonBlocking) == 0;
}
void closeNative(NativeSocket socket)
{
    closesocket(socket);
}
#else
using NativeSocket = int;
constexpr NativeSocket noSocket = -1;
int lastError()
{
    return errno;
}
bool connectIsUnderWay(int error)
{
    return error == EINPROGRESS;
}
bool makeNonBlocking(NativeSocket socket)
{
    return fcntl(socket, F_SETFL, fcntl(socket, F_GETFL) | O_NONBLOCK) == 0 &&
        fcntl(socket, F_SETFD, FD_CLOEXEC) == 0;
}
void closeNative(NativeSocket socket)
{
    ::close(socket);
}
#endif

QAbstractSocket::SocketError connectError(int error)
{
#ifdef Q_OS_WIN
    const bool refused = error == WSAECONNREFUSED;
#else
    const bool refused = error == ECONNREFUSED;
#endif
    return refused ? QAbstractSocket::ConnectionRefusedError : QAbstractSocket::NetworkError;
}

} // namespace

TClientSocket::TClientSocket(QObject *parent) : QObject(parent)
{
    // Straight to the peer: the device sits on the local segment, where a
    // system proxy has no business.
    m_socket.setProxy(QNetworkProxy::NoProxy);
    connect(&m_socket, &QTcpSocket::readyRead, this,
        [this] { deliverLater([this] { emit dataArrived(); }); });
    connect(
        &m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            // The peer closing is its own event, not an error.
            if (error == QAbstractSocket::RemoteHostClosedError)
                deliverLater([this] { emit disconnected(); });
            else
                deliverLater([this, error] { emit errorOccurred(error); });
        });
}

TClientSocket::~TClientSocket()
{
    close();
}

// The connection is made here, one attempt, and only the connected socket
// is handed to QTcpSocket: QTcpSocket learns the result of a pending connect
// by calling connect() again, which after a reset starts a second connection.
void TClientSocket::open()
{
    if (m_active)
        throw std::runtime_error("the socket is already active");
    QHostAddress address;
    if (!address.setAddress(m_host) || address.protocol() != QAbstractSocket::IPv4Protocol ||
        m_port == 0)
        throw std::runtime_error("the socket has no IPv4 address and port to connect to");

    const NativeSocket socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == noSocket || !makeNonBlocking(socket)) {
        if (socket != noSocket)
            closeNative(socket);
        throw std::runtime_error("no socket could be made");
    }
    sockaddr_in peer {};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(m_port);
    peer.sin_addr.s_addr = htonl(address.toIPv4Address());
    const int result = ::connect(socket, reinterpret_cast<const sockaddr *>(&peer), sizeof peer);
    const int error = result == 0 ? 0 : lastError();

    m_active = true;
    ++m_connection;
    m_pending = static_cast<qintptr>(socket);
    if (result != 0 && !connectIsUnderWay(error)) {
        deliverLater([this, error] { connectFinished(error); });
        return;
    }
    m_connectNotifier = new QSocketNotifier(m_pending, QSocketNotifier::Write, this);
    connect(m_connectNotifier, &QSocketNotifier::activated, this, [this] {
        int socketError = 0;
        socklen_t length = sizeof socketError;
        getsockopt(static_cast<NativeSocket>(m_pending), SOL_SOCKET, SO_ERROR,
            reinterpret_cast<char *>(&socketError), &length);
        connectFinished(socketError);
    });
}

void TClientSocket::connectFinished(int error)
{
    dropConnectNotifier();
    if (error != 0) {
        closeNative(static_cast<NativeSocket>(m_pending));
        m_pending = -1;
        deliverLater([this, error] { emit errorOccurred(connectError(error)); });
        return;
    }
    m_socket.setSocketDescriptor(m_pending);
    m_pending = -1;
    deliverLater([this] { emit connected(); });
}

void TClientSocket::dropConnectNotifier()
{
    delete m_connectNotifier;
    m_connectNotifier = nullptr;
}

void TClientSocket::close()
{
    m_active = false;
    ++m_connection;
    dropConnectNotifier();
    if (m_pending != -1) {
        closeNative(static_cast<NativeSocket>(m_pending));
        m_pending = -1;
    }
    m_socket.abort();
}

qint64 TClientSocket::sendBuf(const QByteArray &bytes)
{
    const qint64 written = m_socket.write(bytes);
    m_socket.flush(); // on its way now, not at the next turn of the event loop
    return written;
}

QByteArray TClientSocket::receiveBuf()
{
    return m_socket.readAll();
}

// Queueing every event keeps the handlers out of this class's own calls,
// and the connection number drops what was queued before a close().
template<typename Emit>
void TClientSocket::deliverLater(Emit emitSignal)
{
    QMetaObject::invokeMethod(
        this,
        [this, connection = m_connection, emitSignal] {
            if (m_active && connection == m_connection)
                emitSignal();
        },
        Qt::QueuedConnection);
}
