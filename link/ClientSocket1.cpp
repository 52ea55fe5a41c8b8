#include "ClientSocket1.h"

#include <QNetworkProxy>
#include <stdexcept>

TClientSocket::TClientSocket(QObject *parent) : QObject(parent)
{
    // Straight to the peer: the device sits on the local segment, where a
    // system proxy has no business (and looking one up costs each connect).
    m_socket.setProxy(QNetworkProxy::NoProxy);
    connect(&m_socket, &QTcpSocket::connected, this,
        [this] { deliverLater([this] { emit connected(); }); });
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

void TClientSocket::open()
{
    if (m_active)
        throw std::runtime_error("the socket is already active");
    if (m_host.isEmpty() || m_port == 0)
        throw std::runtime_error("the socket has no host or port to connect to");
    m_active = true;
    ++m_connection;
    m_socket.connectToHost(m_host, m_port);
}

void TClientSocket::close()
{
    m_active = false;
    ++m_connection;
    m_socket.abort();
}

qint64 TClientSocket::sendBuf(const QByteArray &bytes)
{
    return m_socket.write(bytes);
}

QByteArray TClientSocket::receiveBuf()
{
    return m_socket.readAll();
}

// QTcpSocket may report from inside connectToHost() or write(); queueing
// every event keeps the handlers out of those calls, and the connection
// number drops what was queued before a close().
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
