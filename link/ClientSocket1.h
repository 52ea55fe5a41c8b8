#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpSocket>

class QSocketNotifier;

// A non-blocking TCP client in the manner of a socket component: set the
// host and port, activate, send a buffer, and hear of the connection,
// arriving data, the peer closing and errors through signals. Every signal
// comes from the event loop, never from inside a call to this class, and
// none arrives after close().
class TClientSocket : public QObject {
    Q_OBJECT

public:
    explicit TClientSocket(QObject *parent = nullptr);
    ~TClientSocket() override;

    const QString &host() const { return m_host; }
    void setHost(const QString &host) { m_host = host; }
    quint16 port() const { return m_port; }
    void setPort(quint16 port) { m_port = port; }
    bool isActive() const { return m_active; }

    // Starts resolving the host and connecting, and returns at once.
    // Throws std::runtime_error when it cannot start at all.
    void open();
    // Drops the connection and every event not yet delivered.
    void close();

    // Hands the whole buffer to the socket; returns what it took, or -1.
    qint64 sendBuf(const QByteArray &bytes);
    // Everything that has arrived and not been taken yet.
    QByteArray receiveBuf();

signals:
    void connected();
    void dataArrived();
    void disconnected(); // by the peer
    void errorOccurred(QAbstractSocket::SocketError error);

private:
    template<typename Emit>
    void deliverLater(Emit emitSignal);
    void connectFinished(int error);
    void dropConnectNotifier();

    QTcpSocket m_socket;
    qintptr m_pending = -1; // the socket while its connection is being made
    QSocketNotifier *m_connectNotifier = nullptr;
    QString m_host;
    quint16 m_port = 0;
    bool m_active = false;
    quint64 m_connection = 0; // tells events of an earlier connection apart
};

// The window's own socket component.
class TClientSocket1 : public TClientSocket {
    Q_OBJECT

public:
    using TClientSocket::TClientSocket;
};
