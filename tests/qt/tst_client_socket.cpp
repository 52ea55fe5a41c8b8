// The socket component's contract, over loopback: it reports only through
// the event loop, nothing after close(), and a peer's close apart from errors.

#include "QtTestSupport.h"
#include <QDir>
#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <csignal>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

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

// The descriptors this process has open.
QSet<int> openDescriptors()
{
    QSet<int> numbers;
    for (const QString &name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files))
        numbers.insert(name.toInt());
    return numbers;
}

// The most the system lets a socket's send buffer grow to (Linux: the last
// of net.ipv4.tcp_wmem): twice that is more than one write can take.
qsizetype largestSendBuffer()
{
    QFile limits(QStringLiteral("/proc/sys/net/ipv4/tcp_wmem"));
    if (limits.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> values = limits.readAll().simplified().split(' ');
        if (values.size() == 3 && values.last().toLongLong() > 0)
            return qsizetype(values.last().toLongLong());
    }
    return qsizetype {16} << 20;
}

// What Qt prints while one of these lives: warnings, such as a notifier's
// about a descriptor that was closed under it.
class MessageRecorder {
public:
    MessageRecorder() { s_previous = qInstallMessageHandler(record); }
    ~MessageRecorder()
    {
        qInstallMessageHandler(s_previous);
        s_messages.clear();
    }
    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;
    static const QStringList &messages() { return s_messages; }

private:
    static void record(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        s_messages << message;
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QStringList s_messages;
};

} // namespace

class ClientSocketTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cannotStartWithoutPeerOrTwice();
    void reportsOnlyFromTheEventLoop();
    void reportsNothingAfterClose();
    void closedDescriptorIsNotWatched_data();
    void closedDescriptorIsNotWatched();
    void refusedConnectionIsAnError();
    void bufferLargerThanTheSystemTakesIsSentWhole();
    void peerEnding_data();
    void peerEnding();
    void sendingWithoutConnectionTakesNothing();
    void closeLeavesNothingUnsentForTheNextConnection();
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

// Once closed, the socket's old descriptor number is nothing to it: not
// while it stands closed (Qt would warn of a closed descriptor watched),
// and not once the number is another descriptor's, ready to read and write.
void ClientSocketTest::closedDescriptorIsNotWatched_data()
{
    QTest::addColumn<bool>("connectedFirst");
    QTest::addColumn<bool>("numberReused");
    QTest::newRow("closed while connecting") << false << false;
    QTest::newRow("closed while connecting, number reused") << false << true;
    QTest::newRow("closed when connected") << true << false;
    QTest::newRow("closed when connected, number reused") << true << true;
}

void ClientSocketTest::closedDescriptorIsNotWatched()
{
    QFETCH(bool, connectedFirst);
    QFETCH(bool, numberReused);
    const MessageRecorder recorder;
    TClientSocket1 socket;
    const EventLog log(socket);
    const QSet<int> before = openDescriptors();
    openTo(socket, m_server.serverPort());
    const QList<int> opened = (openDescriptors() - before).values();
    QCOMPARE(opened.size(), 1);
    if (connectedFirst) {
        QTRY_VERIFY(m_server.hasPendingConnections());
        QTRY_COMPARE(log.events, QStringList {"connected"});
    }
    const QStringList eventsBefore = log.events;
    socket.close();

    int pair[2] = {-1, -1};
    if (numberReused) {
        QCOMPARE(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        QCOMPARE(dup2(pair[0], opened.first()), opened.first());
        QCOMPARE(write(pair[1], "x", 1), ssize_t(1));
    }
    QTest::qWait(300);
    if (numberReused) {
        ::close(opened.first());
        ::close(pair[0]);
        ::close(pair[1]);
    }
    QCOMPARE(log.events, eventsBefore);
    QVERIFY(!socket.isActive());
    QCOMPARE(MessageRecorder::messages(), QStringList());
}

// A refused connection is an error and never a connection, however its
// end reaches the component (at once, or as a connect that finished).
void ClientSocketTest::refusedConnectionIsAnError()
{
    const quint16 closedPort = m_server.serverPort();
    m_server.close();
    TClientSocket1 socket;
    const EventLog log(socket);
    QSignalSpy errors(&socket, &TClientSocket::errorOccurred);
    openTo(socket, closedPort);
    QCOMPARE(errors.size(), 0); // not from inside open(), even when refused at once
    QTRY_COMPARE(errors.size(), 1);
    QCOMPARE(errors.first().first().value<TClientSocket::SocketError>(),
        TClientSocket::SocketError::ConnectionRefused);
    QTest::qWait(100);
    QCOMPARE(log.events, QStringList {"refused"});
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

    const QByteArray bytes = patterned(2 * largestSendBuffer());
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
        << patterned(qsizetype {64} << 10) << false << closed;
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

// A connection closed with bytes still unsent (its peer read nothing)
// leaves none of them to lead the next connection's request.
void ClientSocketTest::closeLeavesNothingUnsentForTheNextConnection()
{
    TClientSocket1 socket;
    EventLog log(socket);
    QTcpSocket *deaf = nullptr;
    connectTo(socket, log, deaf);
    if (QTest::currentTestFailed())
        return;
    const QByteArray unsent = patterned(2 * largestSendBuffer());
    QCOMPARE(socket.sendBuf(unsent), qint64(unsent.size()));
    socket.close();
    delete deaf;

    log.events.clear();
    QTcpSocket *peer = nullptr;
    connectTo(socket, log, peer);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(socket.sendBuf("request"), qint64(7));
    QTRY_COMPARE(peer->bytesAvailable(), qint64(7));
    QTest::qWait(100); // anything sent before the request would be here by now
    const QByteArray received = peer->readAll();
    QVERIFY2(received == "request",
        qPrintable(QStringLiteral("the peer received %1 bytes").arg(received.size())));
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
