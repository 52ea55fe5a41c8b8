// The socket component's contract, over loopback: it reports only through
// the event loop, nothing after close(), and a peer's close apart from errors.

#include "QtTestSupport.h"
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <stdexcept>

#include "ClientSocket1.h"

namespace {

void openTo(TClientSocket &socket, quint16 port)
{
    socket.setHost(QStringLiteral("127.0.0.1"));
    socket.setPort(port);
    socket.open();
}

} // namespace

class ClientSocketTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cannotStartWithoutPeerOrTwice();
    void reportsOnlyFromTheEventLoop();
    void reportsNothingAfterClose();
    void peerClosingIsNotAnError();
    void refusedConnectionIsAnError();
    void bufferLargerThanTheSystemTakesIsSentWhole();

private:
    QTcpServer m_server;
};

void ClientSocketTest::init()
{
    m_server.close();
    QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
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

void ClientSocketTest::peerClosingIsNotAnError()
{
    TClientSocket1 socket;
    QSignalSpy disconnected(&socket, &TClientSocket::disconnected);
    QSignalSpy errors(&socket, &TClientSocket::errorOccurred);
    openTo(socket, m_server.serverPort());
    QTRY_VERIFY(m_server.hasPendingConnections());
    m_server.nextPendingConnection()->close();
    QTRY_COMPARE(disconnected.size(), 1);
    QCOMPARE(errors.size(), 0);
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
    QCOMPARE(errors.first().first().value<QAbstractSocket::SocketError>(),
        QAbstractSocket::ConnectionRefusedError);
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

    QByteArray bytes(qsizetype {32} << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 / 3);
    QCOMPARE(socket.sendBuf(bytes), qint64(bytes.size()));
    QByteArray received;
    QTRY_VERIFY_WITH_TIMEOUT((received += peer->readAll()).size() >= bytes.size(), 120000);
    QVERIFY2(received == bytes, "other bytes arrived");
    QCOMPARE(errors.size(), 0);
}

QTEST_GUILESS_MAIN(ClientSocketTest)
#include "tst_client_socket.moc"
