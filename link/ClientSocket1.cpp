#include "ClientSocket1.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

bool makeNonBlocking(int socket)
{
    const int flags = fcntl(socket, F_GETFL);
    return flags != -1 && fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0 &&
        fcntl(socket, F_SETFD, FD_CLOEXEC) == 0;
}

bool wouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

TClientSocket::SocketError socketError(int error)
{
    return error == ECONNREFUSED ? TClientSocket::SocketError::ConnectionRefused
                                 : TClientSocket::SocketError::Network;
}

} // namespace

TClientSocket::TClientSocket(QObject *parent) : QObject(parent)
{
    connect(&m_readNotifier, &QSocketNotifier::activated, this, &TClientSocket::readable);
    connect(&m_writeNotifier, &QSocketNotifier::activated, this, &TClientSocket::writable);
}

TClientSocket::~TClientSocket()
{
    close();
}

void TClientSocket::open()
{
    if (m_state != State::Closed)
        throw std::runtime_error("the socket is already active");
    sockaddr_in peer {};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(m_port);
    if (inet_pton(AF_INET, m_host.toLatin1().constData(), &peer.sin_addr) != 1 || m_port == 0)
        throw std::runtime_error("the socket has no IPv4 address and port to connect to");

    const int socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == -1 || !makeNonBlocking(socket)) {
        if (socket != -1)
            ::close(socket);
        throw std::runtime_error("no socket could be made");
    }
    const int result = ::connect(socket, reinterpret_cast<const sockaddr *>(&peer), sizeof peer);
    const int error = result == 0 ? 0 : errno;

    m_socket = socket;
    m_state = State::Connecting;
    ++m_connection;
    m_readNotifier.setSocket(socket);
    m_writeNotifier.setSocket(socket);
    // An interrupted connect goes on in the background, as one under way does.
    if (result == 0 || (error != EINPROGRESS && error != EINTR))
        deliverLater([this, error] { connectFinished(error); });
    else
        m_writeNotifier.setEnabled(true);
}

void TClientSocket::close()
{
    m_state = State::Closed;
    ++m_connection;
    m_readNotifier.setEnabled(false);
    m_writeNotifier.setEnabled(false);
    if (m_socket != -1) {
        ::close(m_socket);
        m_socket = -1;
    }
    m_received.clear();
    m_unsent.clear();
    m_unsentSent = 0;
}

qint64 TClientSocket::sendBuf(const QByteArray &bytes)
{
    if (m_state != State::Connected)
        return -1;
    m_unsent.append(bytes);
    sendUnsent(); // on its way now, not at the next turn of the event loop
    return bytes.size();
}

QByteArray TClientSocket::receiveBuf()
{
    return std::exchange(m_received, {});
}

void TClientSocket::writable()
{
    if (m_state != State::Connecting) {
        sendUnsent();
        return;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    connectFinished(error);
}

void TClientSocket::connectFinished(int error)
{
    m_writeNotifier.setEnabled(false);
    if (error != 0) {
        end(error);
        return;
    }
    m_state = State::Connected;
    m_readNotifier.setEnabled(true);
    deliverLater([this] { emit connected(); });
}

// One read a turn, so that a peer that never stops sending cannot hold the
// event loop; the notifier comes back while more is waiting.
void TClientSocket::readable()
{
    char chunk[16384];
    const ssize_t received = ::recv(m_socket, chunk, sizeof chunk, 0);
    if (received > 0) {
        // One event for what waits untaken: it takes all there is by then.
        const bool eventPending = !m_received.isEmpty();
        m_received.append(chunk, static_cast<qsizetype>(received));
        if (!eventPending)
            deliverLater([this] { emit dataArrived(); });
    } else if (received == 0) {
        end(0);
    } else if (errno != EINTR && !wouldBlock(errno)) {
        end(errno);
    }
}

void TClientSocket::sendUnsent()
{
    while (m_unsentSent < m_unsent.size()) {
        const ssize_t sent = ::send(m_socket, m_unsent.constData() + m_unsentSent,
            static_cast<std::size_t>(m_unsent.size() - m_unsentSent), MSG_NOSIGNAL);
        if (sent > 0)
            m_unsentSent += sent;
        else if (sent == 0 || wouldBlock(errno))
            break;
        else if (errno != EINTR) {
            end(errno);
            return;
        }
    }
    if (m_unsentSent == m_unsent.size()) {
        m_unsent.clear();
        m_unsentSent = 0;
    }
    m_writeNotifier.setEnabled(!m_unsent.isEmpty());
}

// The connection is over, by the peer (error 0) or by a fault: no more
// events from the system, and one from this class.
void TClientSocket::end(int error)
{
    m_state = State::Ended;
    m_readNotifier.setEnabled(false);
    m_writeNotifier.setEnabled(false);
    m_unsent.clear();
    m_unsentSent = 0;
    if (error == 0)
        deliverLater([this] { emit disconnected(); });
    else
        deliverLater([this, kind = socketError(error)] { emit errorOccurred(kind); });
}

// Queueing every event keeps the handlers out of this class's own calls,
// and the connection number drops what was queued before a close().
template<typename Emit>
void TClientSocket::deliverLater(Emit emitSignal)
{
    QMetaObject::invokeMethod(
        this,
        [this, connection = m_connection, emitSignal] {
            if (m_state != State::Closed && connection == m_connection)
                emitSignal();
        },
        Qt::QueuedConnection);
}
