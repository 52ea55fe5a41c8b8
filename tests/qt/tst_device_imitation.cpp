// The device imitation against clients that misbehave: it answers as its
// mode says and never crashes or stalls on a bad request. Loopback only.

#include <QTcpSocket>
#include <QtTest>
#include <future>

#include "DeviceImitation.h"
#include "brontavi/ConfigurationRequest.h"

namespace {

const QByteArray goodRequest = QByteArray::fromStdString(
    brontavi::configurationRequest({{"192", "168", "001", "010"}, {"69", "D8", "9E", "FD", "A2"}}));

// A blocking client on a thread of its own, so that the device keeps
// serving on the test's event loop: connects, sends, and collects whatever
// comes back until the device closes or the wait is over.
std::future<QByteArray> client(quint16 port, QByteArray sent, int waitMs = 3000)
{
    return std::async(std::launch::async, [=] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(2000))
            return QByteArray("no connection");
        socket.write(sent);
        socket.waitForBytesWritten(2000);
        QByteArray answer;
        QElapsedTimer timer;
        timer.start();
        while (socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < waitMs) {
            socket.waitForReadyRead(20);
            answer += socket.readAll();
        }
        return answer + socket.readAll();
    });
}

QByteArray await(std::future<QByteArray> &pending)
{
    // The device lives on this thread: keep its event loop turning meanwhile.
    while (pending.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QTest::qWait(10);
    return pending.get();
}

} // namespace

class DeviceImitationTest : public QObject {
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void silentConnectionDoesNotHoldUpTheNext();
    void badRequestsAreDroppedAndTheNextServed_data();
    void badRequestsAreDroppedAndTheNextServed();
};

void DeviceImitationTest::answers_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("answerStart"); // empty: no answer at all
    QTest::addColumn<bool>("accepted");

    const QByteArray spoiled = QByteArray(goodRequest).replace("Keep-Alive", "keep-alive");
    QTest::newRow("ok") << "ok" << goodRequest << QByteArray("HTTP/1.1 200 OK\r\n") << true;
    QTest::newRow("ok, bad request") << "ok" << spoiled << QByteArray("HTTP/1.1 400 ") << false;
    QTest::newRow("slow") << "slow" << goodRequest << QByteArray("HTTP/1.1 200 OK\r\n") << true;
    QTest::newRow("reject") << "reject" << goodRequest << QByteArray("HTTP/1.1 500 ") << true;
    QTest::newRow("garbage") << "garbage" << goodRequest << QByteArray("\x00\xff", 2) << true;
    QTest::newRow("close") << "close" << goodRequest << QByteArray() << true;
    QTest::newRow("reset") << "reset" << goodRequest << QByteArray() << true;
}

void DeviceImitationTest::answers()
{
    QFETCH(QString, mode);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, answerStart);
    QFETCH(bool, accepted);

    DeviceImitation device(*DeviceImitation::modeNamed(mode));
    QVERIFY(device.listen(QHostAddress::LocalHost, 0));
    QList<device::RequestVerdict> verdicts;
    connect(&device, &DeviceImitation::requestChecked, this,
        [&](const QByteArray &, const device::RequestVerdict &v) { verdicts << v; });

    auto pending = client(device.port(), sent);
    const QByteArray answer = await(pending);
    QVERIFY2(answer.startsWith(answerStart), answer.constData());
    if (answerStart.isEmpty())
        QVERIFY(answer.isEmpty());
    if (answerStart.startsWith("HTTP/1.1 200")) // a complete page, Content-Length and all
        QVERIFY(answer.endsWith("</html>"));
    QCOMPARE(verdicts.size(), 1);
    QCOMPARE(verdicts.first().accepted, accepted);
}

void DeviceImitationTest::silentConnectionDoesNotHoldUpTheNext()
{
    DeviceImitation device(DeviceImitation::Mode::Silent);
    QVERIFY(device.listen(QHostAddress::LocalHost, 0));
    QSignalSpy checked(&device, &DeviceImitation::requestChecked);

    auto first = client(device.port(), goodRequest, 600);
    QTRY_COMPARE(checked.size(), 1);
    auto second = client(device.port(), goodRequest, 600);
    QTRY_COMPARE(checked.size(), 2);
    QCOMPARE(await(first), QByteArray());
    QCOMPARE(await(second), QByteArray());
}

void DeviceImitationTest::badRequestsAreDroppedAndTheNextServed_data()
{
    QTest::addColumn<QByteArray>("sent");

    QTest::newRow("never finished") << goodRequest.left(300);
    QTest::newRow("no header end") << QByteArray(2000, 'x');
    QTest::newRow("oversized") << QByteArray(DeviceImitation::maxRequestSize + 10, 'x');
    QTest::newRow("huge Content-Length")
        << QByteArray(goodRequest).replace("Content-Length: 79", "Content-Length: 99999999");
    QTest::newRow("binary") << QByteArray("\x00\x01\x02\r\n\r\n", 7);
}

void DeviceImitationTest::badRequestsAreDroppedAndTheNextServed()
{
    QFETCH(QByteArray, sent);

    DeviceImitation device(DeviceImitation::Mode::Ok);
    device.setRequestTimeout(std::chrono::milliseconds(300));
    QVERIFY(device.listen(QHostAddress::LocalHost, 0));
    QList<bool> accepted;
    connect(&device, &DeviceImitation::requestChecked, this,
        [&](const QByteArray &, const device::RequestVerdict &v) { accepted << v.accepted; });

    auto bad = client(device.port(), sent);
    const QByteArray badAnswer = await(bad);
    QVERIFY2(badAnswer.isEmpty() || badAnswer.startsWith("HTTP/1.1 400 "), badAnswer.constData());

    auto good = client(device.port(), goodRequest);
    QVERIFY(await(good).startsWith("HTTP/1.1 200 OK"));
    QVERIFY(!accepted.isEmpty());
    QVERIFY(accepted.last()); // the good request after the bad one
}

QTEST_GUILESS_MAIN(DeviceImitationTest)
#include "tst_device_imitation.moc"
