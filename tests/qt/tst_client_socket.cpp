// The socket component's contract, over loopback: it reports only through
// the event loop, nothing after close(), and a peer's close apart from errors.

#include "QtTestSupport.h"
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <csignal>
#include <stdexcept>
#include <sys/socket.h>

#include "ClientSocket1.h"

namespace {

void openTo(TClientSocket &socket, quint16 port)
{
    socket.setHost(QStringLiteral("127.0.0.1"));
    socket.setPort(port);
    socket.open();
}

QByteArray patterned(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 / 3);
    return bytes;
}

// Every event in the order it came, with the data taken as it arrives.
struct EventLog {
    explicit EventLog(TClientSocket &socket)
    {
        QObject::connect(&socket, &TClientSocket::connected, [this] { events << "connected"; });
        QObject::connect(&socket, &TClientSocket::dataArrived, [this, &socket] {
            const QByteArray bytes = socket.receiveBuf();
            if (bytes.isEmpty())
                events << "no data";
            else if (events.isEmpty() || events.last() != "data")
                events << "data";
            data += bytes;
        });
        QObject::connect(
            &socket, &TClientSocket::disconnected, [this] { events << "disconnected"; });
        QObject::connect(
            &socket, &TClientSocket::errorOccurred, [this](TClientSocket::SocketError error) {
                events << (error == TClientSocket::SocketError::Network ? "network error"
                                                                        : "refused");
            });
    }
    bool ended() const
    {
        return !events.isEmpty() &&
            (events.last() == "disconnected" || events.last().endsWith("error"));
    }

    QStringList events;
    QByteArray data;
};

// A reset rather than an orderly close: the connection is dropped at once.
void resetConnection(QTcpSocket *peer)
{
    const linger abortive {1, 0};
    QVERIFY(setsockopt(static_cast<int>(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive,
                sizeof abortive) == 0);
    peer->close();
}

} // namespace

class ClientSocketTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cannotStartWithoutPeerOrTwice();
    void reportsOnlyFromTheEventLoop();
    void reportsNothingAfterClose();
    void refusedConnectionIsAnError();
    void bufferLargerThanTheSystemTakesIsSentWhole();
    void peerEnding_data();
    void peerEnding();
    void sendingWithoutConnectionTakesNothing();
    void sendingToAPeerThatHasGoneIsAnError();

private:
    void connectTo(TClientSocket &socket, const EventLog &log, QTcpSocket *&peer);

    QTcpServer m_server;
};

void ClientSocketTest::init()
{
    m_server.close();
    QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
}

// The client connected to the server's peer, and told so.
void ClientSocketTest::connectTo(TClientSocket &socket, const EventLog &log, QTcpSocket *&peer)
{
    openTo(socket, m_server.serverPort());
    QTRY_VERIFY(m_server.hasPendingConnections());
    peer = m_server.nextPendingConnection();
    QTRY_COMPARE(log.events, QStringList {"connected"});
}

void ClientSocketTest::cannotStartWithoutPeerOrTwice()
{
    TClientSocket1 socket;
    socket.setPort(m_server.serverPort());
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, socket.open());
    socket.setHost(QStringLiteral("127.0.0.1"));
    socket.open();
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, socket.open());
}

void ClientSocketTest::reportsOnlyFromTheEventLoop()
{
    TClientSocket1 socket;
    QSignalSpy connected(&socket, &TClientSocket::connected);
    QSignalSpy arrived(&socket, &TClientSocket::dataArrived);
    openTo(socket, m_server.serverPort());
    QCOMPARE(connected.size(), 0);
    QTRY_COMPARE(connected.size(), 1);

    QTRY_VERIFY(m_server.hasPendingConnections());
    QTcpSocket *peer = m_server.nextPendingConnection();
    QCOMPARE(socket.sendBuf("request"), qint64(7));
    QTRY_COMPARE(peer->bytesAvailable(), qint64(7));
    peer->write("reply");
    QTRY_VERIFY(arrived.size() >= 1);
    QCOMPARE(socket.receiveBuf(), QByteArray("reply"));
}

void ClientSocketTest::reportsNothingAfterClose()
{
    TClientSocket1 socket;
    QSignalSpy connected(&socket, &TClientSocket::connected);
    QSignalSpy errors(&socket, &TClientSocket::errorOccurred);
    openTo(socket, m_server.serverPort());
    socket.close();
    QTest::qWait(200);
    QCOMPARE(connected.size(), 0);
    QCOMPARE(errors.size(), 0);
    QVERIFY(!socket.isActive());
}

void ClientSocketTest::refusedConnectionIsAnError()
{
    const quint16 closedPort = m_server.serverPort();
    m_server.close();
    TClientSocket1 socket;
    QSignalSpy errors(&socket, &TClientSocket::errorOccurred);
    openTo(socket, closedPort);
    QCOMPARE(errors.size(), 0); // not from inside open(), even when refused at once
    QTRY_COMPARE(errors.size(), 1);
    QCOMPARE(errors.first().first().value<TClientSocket::SocketError>(),
        TClientSocket::SocketError::ConnectionRefused);
}

// More than the system takes at once, to a peer that does not read yet:
// sendBuf takes it all, and the rest goes out as the peer makes room.
void ClientSocketTest::bufferLargerThanTheSystemTakesIsSentWhole()
{
    TClientSocket1 socket;
    QSignalSpy connected(&socket, &TClientSocket::connected);
    QSignalSpy errors(&socket, &TClientSocket::errorOccurred);
    openTo(socket, m_server.serverPort());
    QTRY_COMPARE(connected.size(), 1);
    QTRY_VERIFY(m_server.hasPendingConnections());
    QTcpSocket *peer = m_server.nextPendingConnection();

    const QByteArray bytes = patterned(qsizetype {32} << 20);
    QCOMPARE(socket.sendBuf(bytes), qint64(bytes.size()));
    QByteArray received;
    QTRY_VERIFY_WITH_TIMEOUT((received += peer->readAll()).size() >= bytes.size(), 120000);
    QVERIFY2(received == bytes, "other bytes arrived");
    QCOMPARE(errors.size(), 0);
}

// What the peer sends arrives whole and before the end, and the end is told
// apart: an orderly close is the peer's, a reset is an error.
void ClientSocketTest::peerEnding_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("reset");
    QTest::addColumn<QStringList>("events");

    const QStringList closed {"connected", "data", "disconnected"};
    QTest::newRow("close, nothing sent")
        << QByteArray() << false << QStringList {"connected", "disconnected"};
    QTest::newRow("close after a reply")
        << QByteArray("HTTP/1.1 200 OK\r\n\r\n") << false << closed;
    QTest::newRow("close after more than one read takes")
        << patterned(qsizetype {8} << 20) << false << closed;
    QTest::newRow("reset, nothing sent")
        << QByteArray() << true << QStringList {"connected", "network error"};
    QTest::newRow("reset after a reply") << QByteArray("HTTP/1.1 200 OK\r\n") << true
                                         << QStringList {"connected", "data", "network error"};
}

void ClientSocketTest::peerEnding()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, reset);
    QFETCH(QStringList, events);

    TClientSocket1 socket;
    EventLog log(socket);
    QTcpSocket *peer = nullptr;
    connectTo(socket, log, peer);
    if (QTest::currentTestFailed())
        return;
    peer->write(reply);
    // All of it with the client, so that a reset drops none of it.
    QTRY_VERIFY_WITH_TIMEOUT(peer->bytesToWrite() == 0 && log.data.size() == reply.size(), 60000);
    if (reset)
        resetConnection(peer);
    else
        peer->close();
    QTRY_VERIFY(log.ended());
    QCOMPARE(log.events, events);
    QVERIFY2(log.data == reply, "other bytes arrived");
    QTest::qWait(100);
    QCOMPARE(log.events, events); // and nothing after the end
}

void ClientSocketTest::sendingWithoutConnectionTakesNothing()
{
    TClientSocket1 socket;
    QSignalSpy errors(&socket, &TClientSocket::errorOccurred);
    QCOMPARE(socket.sendBuf("request"), qint64(-1));
    openTo(socket, m_server.serverPort());
    QCOMPARE(socket.sendBuf("request"), qint64(-1)); // connecting, not connected
    QTRY_VERIFY(m_server.hasPendingConnections());
    QTcpSocket *peer = m_server.nextPendingConnection();
    QTest::qWait(100);
    QCOMPARE(peer->bytesAvailable(), qint64(0));
    QCOMPARE(errors.size(), 0);
}

// Writing on after the peer has gone fails, as an error from the event
// loop; the program goes on (no SIGPIPE) to tell the user.
void ClientSocketTest::sendingToAPeerThatHasGoneIsAnError()
{
    TClientSocket1 socket;
    EventLog log(socket);
    QTcpSocket *peer = nullptr;
    connectTo(socket, log, peer);
    if (QTest::currentTestFailed())
        return;
    // Qt Network, which serves the test's peer, ignores SIGPIPE for its own
    // sockets; the program has no such library, and neither has the client.
    const auto qtNetworkHandler = std::signal(SIGPIPE, SIG_DFL);
    const auto restoreHandler = qScopeGuard([&] { std::signal(SIGPIPE, qtNetworkHandler); });
    peer->close();
    // Without the event loop, so that the client learns of the close only
    // by writing: the first write draws the peer's reset, a later one fails.
    int writes = 0;
    while (socket.sendBuf("request") != -1 && writes < 500) {
        ++writes;
        QThread::msleep(10);
    }
    QVERIFY2(writes < 500, "the writes never failed");
    QVERIFY(writes >= 1);
    QCOMPARE(log.events, QStringList {"connected"}); // not from inside sendBuf
    QTRY_VERIFY(log.ended());
    QCOMPARE(log.events, (QStringList {"connected", "network error"}));
}

QTEST_GUILESS_MAIN(ClientSocketTest)
#include "tst_client_socket.moc"
