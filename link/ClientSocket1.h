#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

// A non-blocking TCP client in the manner of a socket component: set the
// host and port, activate, send a buffer, and hear of the connection,
// arriving data, the peer closing and errors through signals. Every signal
// comes from the event loop, never from inside a call to this class, and
// none arrives after close().
//
// Built on the system's sockets and QtCore's notifiers alone: the program
// talks to one address on the local segment, and needs nothing of a
// network library (proxies, name lookup, TLS) but its memory.
class TClientSocket : public QObject {
    Q_OBJECT

public:
    enum class SocketError {
        ConnectionRefused, // nothing listens at the port
        Network, // the connection could not be made, or was lost
    };
    Q_ENUM(SocketError)

    explicit TClientSocket(QObject *parent = nullptr);
    ~TClientSocket() override;

    void setHost(const QString &host) { m_host = host; }
    void setPort(quint16 port) { m_port = port; }
    bool isActive() const { return m_state != State::Closed; }

    // Starts connecting to the IPv4 address and port set, and returns at once.
    // Throws std::runtime_error when it cannot start at all.
    void open();
    // Drops the connection and every event not yet delivered.
    void close();

    // Takes the whole buffer once connected, and returns its size; what
    // the system does not take at once goes out as the peer makes room.
    // Returns -1 when there is no connection to send on.
    qint64 sendBuf(const QByteArray &bytes);
    // Everything that has arrived and not been taken yet.
    QByteArray receiveBuf();

signals:
    void connected();
    void dataArrived();
    void disconnected(); // by the peer
    void errorOccurred(TClientSocket::SocketError error);

private:
    enum class State { Closed, Connecting, Connected, Ended };

    template<typename Emit>
    void deliverLater(Emit emitSignal);
    void writable();
    void readable();
    void connectFinished(int error);
    void sendUnsent();
    void end(int error);

    int m_socket = -1;
    State m_state = State::Closed;
    QSocketNotifier m_readNotifier {QSocketNotifier::Read};
    QSocketNotifier m_writeNotifier {QSocketNotifier::Write};
    QByteArray m_received;
    QByteArray m_unsent;
    qsizetype m_unsentSent = 0; // how much of m_unsent is already out
    QString m_host;
    quint16 m_port = 0;
    quint64 m_connection = 0; // tells events of an earlier connection apart
};

// The window's own socket component.
class TClientSocket1 : public TClientSocket {
    Q_OBJECT

public:
    using TClientSocket::TClientSocket;
};
