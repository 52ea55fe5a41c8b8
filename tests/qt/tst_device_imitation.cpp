// The device imitation against clients that misbehave: it answers as its
// mode says and never crashes or stalls on a bad request. Loopback only.

#include "QtTestSupport.h"
#include <QTcpSocket>
#include <future>
#include <vector>

#ifdef Q_OS_UNIX
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "DeviceImitation.h"
#include "brontavi/ConfigurationRequest.h"

namespace {

// The program's request for the design's fields, as Set sends it.
std::string programRequest()
{
    brontavi::FieldTexts fields;
    fields.octets = {"192", "168", "001", "010"};
    fields.macBytes = {"69", "D8", "9E", "FD", "A2"};
    return brontavi::configurationRequest(brontavi::checkFields(fields).sendable.value());
}

const QByteArray goodRequest = QByteArray::fromStdString(programRequest());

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
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(2000)) { }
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
    void lateAnswerCountsFromTheExchangeStart();
    void silentConnectionDoesNotHoldUpTheNext();
    void silentDeviceKeepsNothingOfWhatFollows();
    void acceptingResumesAfterRunningOutOfDescriptors();
    void keepsServingWhenItsOutputIsGone();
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
    // Each mode's bytes and ending on the wire are the scripts' test's part
    // (DeviceOnTheWireTest); here, what the check makes of the request.
}

void DeviceImitationTest::answers()
{
    QFETCH(QString, mode);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, answerStart);
    QFETCH(bool, accepted);

    DeviceImitation device(DeviceImitation::modeNamed(mode).value());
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

void DeviceImitationTest::lateAnswerCountsFromTheExchangeStart()
{
    // A client that started its exchange 9.5 s ago, and connects only now:
    // the answer is due in half a second, not 9.8 s after the connection.
    DeviceImitation device(DeviceImitation::modeNamed("late").value());
    QVERIFY(device.listen(QHostAddress::LocalHost, 0));
    QElapsedTimer now;
    now.start();
    device.setExchangeStart(now.msecsSinceReference() - 9500);

    auto pending = client(device.port(), goodRequest, 5000);
    const QByteArray answer = await(pending);
    QVERIFY2(answer.startsWith("HTTP/1.1 200 OK"), answer.constData());
}

void DeviceImitationTest::silentConnectionDoesNotHoldUpTheNext()
{
    DeviceImitation device(DeviceImitation::modeNamed("silent").value());
    QVERIFY(device.listen(QHostAddress::LocalHost, 0));
    QSignalSpy checked(&device, &DeviceImitation::requestChecked);

    auto first = client(device.port(), goodRequest, 600);
    QTRY_COMPARE(checked.size(), 1);
    auto second = client(device.port(), goodRequest, 600);
    QTRY_COMPARE(checked.size(), 2);
    QCOMPARE(await(first), QByteArray());
    QCOMPARE(await(second), QByteArray());
}

void DeviceImitationTest::silentDeviceKeepsNothingOfWhatFollows()
{
    DeviceImitation device(DeviceImitation::modeNamed("silent").value());
    QVERIFY(device.listen(QHostAddress::LocalHost, 0));
    QSignalSpy checked(&device, &DeviceImitation::requestChecked);

    // Client and device share this event loop, so the test can look at the
    // device while the client is still connected.
    constexpr qsizetype followingBytes = qsizetype {32} * 1024 * 1024;
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, device.port());
    client.write(goodRequest);
    QTRY_COMPARE_WITH_TIMEOUT(checked.size(), 1, 60000);
    client.write(QByteArray(followingBytes, 'x'));
    QTRY_VERIFY_WITH_TIMEOUT(client.bytesToWrite() == 0, 60000);
    QTest::qWait(100); // what is still in flight is the kernel's, not the device's

    QCOMPARE(client.state(), QAbstractSocket::ConnectedState);
    QVERIFY2(device.unreadBytes() <= DeviceImitation::maxRequestSize,
        QByteArray::number(device.unreadBytes()).constData());
}

void DeviceImitationTest::acceptingResumesAfterRunningOutOfDescriptors()
{
#ifndef Q_OS_UNIX
    QSKIP("descriptor limits are a Unix matter");
#else
    DeviceImitation device(DeviceImitation::modeNamed("ok").value());
    QVERIFY(device.listen(QHostAddress::LocalHost, 0));
    QSignalSpy paused(&device, &DeviceImitation::acceptPaused);
    QSignalSpy checked(&device, &DeviceImitation::requestChecked);

    // One connection served first, as on any device that has been in use:
    // accepting has then found the backlog empty once.
    auto first = client(device.port(), goodRequest);
    QVERIFY(await(first).startsWith("HTTP/1.1 200 OK"));

    // A low limit, filled up to the last descriptor, which the client takes:
    // the device then has none left to accept the connection with.
    rlimit limit {};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit original = limit;
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 512);
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &limit), 0);
    std::vector<int> fillers;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;)
        fillers.push_back(fd);
    QVERIFY(!fillers.empty());
    ::close(fillers.back());
    fillers.pop_back();
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(client >= 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(device.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::connect(client, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    QCOMPARE(::send(client, goodRequest.constData(), goodRequest.size(), 0), goodRequest.size());

    QTRY_VERIFY_WITH_TIMEOUT(!paused.isEmpty(), 60000);

    // While out of descriptors it rests between attempts: over a second,
    // a few tries and far less than a core (a retry loop takes all of it).
    const auto cpuSeconds = [] {
        rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    QElapsedTimer starved;
    starved.start();
    const double cpuBefore = cpuSeconds();
    QTest::qWait(1000);
    const double cpuShare =
        (cpuSeconds() - cpuBefore) / (static_cast<double>(starved.elapsed()) / 1000);
    QVERIFY2(cpuShare < 0.25, QByteArray::number(cpuShare).constData());
    QVERIFY(paused.size() > 1); // it went on trying
    QCOMPARE(checked.size(), 1); // the first connection's, nothing more yet

    for (const int fd : fillers)
        ::close(fd);
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &original), 0);

    // Served once descriptors are free again, without a new connection.
    QByteArray answer;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            char buffer[4096];
            const auto got = ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0)
                answer.append(buffer, got);
            return got == 0; // the device closed after its answer
        }(),
        60000);
    ::close(client);
    QCOMPARE(checked.size(), 2);
    QVERIFY2(answer.startsWith("HTTP/1.1 200 OK"), answer.constData());
#endif
}

void DeviceImitationTest::keepsServingWhenItsOutputIsGone()
{
#ifndef Q_OS_UNIX
    QSKIP("broken pipes are a Unix matter");
#else
    // Started as a shell would start `brontavi-device | head -1`: output into a
    // pipe, SIGPIPE at its default (QProcess would have it ignored).
    int output[2];
    QCOMPARE(::pipe(output), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    posix_spawn_file_actions_addclose(&actions, output[1]);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    const char *const arguments[] = {
        BRONTAVI_DEVICE_PROGRAM, "--address", "127.0.0.1", "--port", "0", nullptr};
    pid_t device = 0;
    const int spawned = posix_spawn(&device, arguments[0], &actions, &attributes,
        const_cast<char *const *>(arguments), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(output[1]);
    QCOMPARE(spawned, 0);
    auto stopDevice = qScopeGuard([device] {
        ::kill(device, SIGKILL);
        ::waitpid(device, nullptr, 0);
    });

    // The first line, "listening on 127.0.0.1:N, mode ok", is all that is read.
    QByteArray listening;
    char byte = 0;
    while (!listening.endsWith('\n') && ::read(output[0], &byte, 1) == 1)
        listening += byte;
    ::close(output[0]);
    const QRegularExpressionMatch port =
        QRegularExpression(QStringLiteral(":(\\d+),")).match(QString::fromLatin1(listening));
    QVERIFY2(port.hasMatch(), listening.constData());

    for (int connection = 1; connection <= 2; ++connection) {
        auto pending = client(static_cast<quint16>(port.captured(1).toUInt()), goodRequest);
        const QByteArray answer = await(pending);
        QVERIFY2(answer.startsWith("HTTP/1.1 200 OK"), answer.constData());
    }
    int status = 0;
    QCOMPARE(::waitpid(device, &status, WNOHANG), 0); // still running
#endif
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

    DeviceImitation device(DeviceImitation::modeNamed("ok").value());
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
