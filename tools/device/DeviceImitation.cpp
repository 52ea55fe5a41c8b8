#include "DeviceImitation.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <cstddef>
#include <linux/tcp.h>
#include <netinet/in.h>
#endif

namespace {

// When a mode acts: as soon as it accepts the connection, once the request
// is in, or a while after (DeviceImitation::lateAnswer from the exchange's
// start, delayedAnswer from the request).
enum class Timing { OnAccept, OnRequest, Late, Delayed };
// The page a mode sends: none, the ok page (200, or 400 to a request that
// fails the check) or the 500 page.
enum class Page { None, Ok, Error };
// How a mode ends the connection once it has sent what it sends.
enum class Ending { Close, Reset, KeepOpen };

// A mode, whole: its name, what --help says it does, what it says it did
// (%1: the ok page's status, %2: the seconds it waits), and what it sends,
// when and how, and how it ends. Its fields in the order a row reads best,
// as sixteen constant rows need no packing.
struct ModeEntry { // NOLINT(clang-analyzer-optin.performance.Padding)
    const char *name;
    const char *does;
    const char *did;
    Timing timing = Timing::OnRequest;
    std::string_view before {}; // sent first
    Page page = Page::None;
    std::string_view statusLine {}; // the page's own, written another way
    bool inPieces = false; // 8 bytes at a time, 40 ms apart
    Ending ending = Ending::Close;
};

using namespace std::string_view_literals;

constexpr ModeEntry modes[] = {
    {"ok", "200 OK with a short page (400 Bad Request to a request that fails the check)",
        "answered %1", Timing::OnRequest, {}, Page::Ok},
    {"reject", "500 Internal Server Error with a short page", "answered 500 Internal Server Error",
        Timing::OnRequest, {}, Page::Error},
    {"close", "closes the connection without a word", "closed without answering"},
    {"silent", "keeps the connection open and never answers",
        "keeps the connection open and never answers", Timing::OnRequest, {}, Page::None, {}, false,
        Ending::KeepOpen},
    {"slow", "the ok answer in pieces of 8 bytes, 40 ms apart", "answers %1 in small pieces",
        Timing::OnRequest, {}, Page::Ok, {}, true},
    {"garbage", "answers bytes that are not HTTP", "answered bytes that are not HTTP",
        Timing::OnRequest, "\x00\xff\x13\x37 no http here \x01\x02"sv},
    {"reset", "resets the connection once the request is in", "reset the connection",
        Timing::OnRequest, {}, Page::None, {}, false, Ending::Reset},
    {"reset-at-once", "resets each connection as soon as it is accepted, before any request",
        "reset at once, before any request", Timing::OnAccept, {}, Page::None, {}, false,
        Ending::Reset},
    {"late",
        "the ok answer 9.8 s after the connection, or after the start a test gives "
        "(--exchange-start-on-stdin)",
        "answers %1 at %2 s", Timing::Late, {}, Page::Ok},
    {"continue", "100 Continue, then a 500 page",
        "answered 100 Continue, then 500 Internal Server Error", Timing::OnRequest,
        "HTTP/1.1 100 Continue\r\n\r\n"sv, Page::Error},
    {"delayed", "the ok answer 3 s after the request arrived", "answers %1 after %2 s",
        Timing::Delayed, {}, Page::Ok},
    {"error-after-empty-line", "an empty line, then a 500 page",
        "answered an empty line, then 500 Internal Server Error", Timing::OnRequest, "\r\n"sv,
        Page::Error},
    {"lowercase-error", "a 500 page whose status line is in lower case (http/1.1 500 ...)",
        "answered 500 Internal Server Error, in lower case", Timing::OnRequest, {}, Page::Error,
        "http/1.1 500 internal server error"sv},
    {"two-spaces-error", "a 500 page with two spaces before the status code",
        "answered 500 Internal Server Error, two spaces before the code", Timing::OnRequest, {},
        Page::Error, "HTTP/1.1  500 Internal Server Error"sv},
    {"tab-error", "a 500 page with a space and a tab before the status code",
        "answered 500 Internal Server Error, a tab before the code", Timing::OnRequest, {},
        Page::Error, "HTTP/1.1 \t500 Internal Server Error"sv},
    {"cut-short", "the start of a status line, \"HTTP/1.1 5\", then closes",
        "answered \"HTTP/1.1 5\" and closed", Timing::OnRequest, "HTTP/1.1 5"sv},
};

QByteArray bytesOf(std::string_view text)
{
    return {text.data(), static_cast<qsizetype>(text.size())};
}

// Builds a whole response. The message goes into the HTML as it stands, so a caller passing text
// from elsewhere must escape it first, as answer() does with the verdict's difference.
QByteArray page(const QByteArray &status, const QByteArray &message)
{
    const QByteArray html =
        "<html><head><title>Brontavi</title></head><body><p>" + message + "</p></body></html>";
    // Content-Length is the size of the encoded bytes, not of the characters: an "é" in UTF-8
    // counts as two. A wrong number would make a client wait for more or cut the page.
    return "HTTP/1.1 " + status +
        "\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(html.size()) +
        "\r\nConnection: close\r\n\r\n" + html;
}

// Writes one piece and calls itself again for the rest. With 20 bytes it sends 8 at once, 8 after
// 40 ms and 4 after 80 ms, and closes straight after the last piece.
void sendPiecesSlowly(QTcpSocket *connection, QByteArray rest)
{
    constexpr qsizetype piece = 8;
    constexpr int pauseMs = 40;
    connection->write(rest.left(piece));
    rest.remove(0, piece);
    if (rest.isEmpty()) {
        connection->disconnectFromHost();
        return;
    }
    // The connection is the timer's context object: if the client goes away and the socket is
    // deleted, the pending call is dropped instead of writing to a dead pointer.
    QTimer::singleShot(
        pauseMs, connection, [connection, rest] { sendPiecesSlowly(connection, rest); });
}

// Closing with a zero linger time makes the system send a reset.
void resetConnection(QTcpSocket *connection)
{
    linger immediately {};
    immediately.l_onoff = 1;
    immediately.l_linger = 0;
    // This has to come before abort(), which closes the socket. The decltype gives the platform's
    // own descriptor type: SOCKET on Windows, int elsewhere.
    setsockopt(static_cast<decltype(socket(0, 0, 0))>(connection->socketDescriptor()), SOL_SOCKET,
        SO_LINGER, reinterpret_cast<const char *>(&immediately), sizeof immediately);
    connection->abort();
}

// One accept on the non-blocking listening socket: a descriptor, or none
// because no connection is waiting (emptyBacklog), or an error to report.
struct Accepted {
    qintptr descriptor = -1;
    bool emptyBacklog = false;
    QString error;
};

// Relies on the listener being non-blocking: acceptWaiting() calls this until the backlog is
// empty, and a blocking accept would then hold up the whole event loop. Failures that concern only
// one waiting client are skipped by the loop and never reach the caller.
Accepted acceptOne(qintptr listener)
{
    for (;;) {
#ifdef Q_OS_WIN
        const SOCKET accepted = ::accept(static_cast<SOCKET>(listener), nullptr, nullptr);
        if (accepted != INVALID_SOCKET)
            return {static_cast<qintptr>(accepted), false, {}};
        const int error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK)
            return {-1, true, {}};
        // A client that reset its connection while waiting, or an interrupted call, says nothing
        // about the next one in the queue.
        if (error == WSAECONNRESET || error == WSAEINTR)
            continue;
        return {-1, false, QStringLiteral("Windows Sockets error %1").arg(error)};
#else
        const int accepted = ::accept(static_cast<int>(listener), nullptr, nullptr);
        if (accepted >= 0)
            return {accepted, false, {}};
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return {-1, true, {}};
        // A client that gave up while waiting, or a signal: the next one may be fine.
        if (errno == ECONNABORTED || errno == EINTR)
            continue;
        return {-1, false, QString::fromLocal8Bit(std::strerror(errno))};
#endif
    }
}

#ifdef Q_OS_LINUX
// What the system knows of the connection, where it tells it.
std::optional<tcp_info> tcpInfoOf(const QTcpSocket *connection)
{
    tcp_info info {};
    socklen_t length = sizeof info;
    // The system fills in only as much of the structure as it knows and sets length to that. The
    // answer is accepted only if it reaches the end of tcpi_data_segs_in, the furthest field read
    // here; a shorter one would leave that field at zero and pass for a real count.
    if (getsockopt(static_cast<int>(connection->socketDescriptor()), IPPROTO_TCP, TCP_INFO, &info,
            &length) != 0 ||
        length < offsetof(tcp_info, tcpi_data_segs_in) + sizeof info.tcpi_data_segs_in)
        return std::nullopt;
    return info;
}
#endif

// The data segments received on the connection so far (0: not told).
int dataSegmentsIn(const QTcpSocket *connection)
{
#ifdef Q_OS_LINUX
    if (const auto info = tcpInfoOf(connection))
        return static_cast<int>(info->tcpi_data_segs_in);
#else
    Q_UNUSED(connection);
#endif
    return 0;
}

// The largest segment the connection receives, where the system tells: a
// small device's own stack hands its service one segment at a time, and
// the imitation takes what arrived in pieces of that size.
qint64 receivedSegmentSize(const QTcpSocket *connection)
{
#ifdef Q_OS_LINUX
    if (const auto info = tcpInfoOf(connection); info && info->tcpi_rcv_mss > 0)
        return info->tcpi_rcv_mss;
#else
    Q_UNUSED(connection);
#endif
    // With no size told there is no limit, so the loop in serve() takes all that is waiting in a
    // single read.
    return std::numeric_limits<qint64>::max();
}

void closeDescriptor(qintptr descriptor)
{
#ifdef Q_OS_WIN
    ::closesocket(static_cast<SOCKET>(descriptor));
#else
    ::close(static_cast<int>(descriptor));
#endif
}

} // namespace

std::optional<DeviceImitation::Mode> DeviceImitation::modeNamed(const QString &name)
{
    for (std::size_t row = 0; row < std::size(modes); ++row) {
        if (name == QLatin1String(modes[row].name))
            return Mode(row);
    }
    return std::nullopt;
}

QStringList DeviceImitation::modeNames()
{
    QStringList names;
    for (const ModeEntry &entry : modes)
        names << QLatin1String(entry.name);
    return names;
}

// The names are padded on the right to the longest one, so the descriptions line up. The longest
// is "error-after-empty-line" with 22 characters, so "ok" gets 20 spaces of padding before the two
// that part the columns.
QString DeviceImitation::modeList()
{
    qsizetype width = 0;
    for (const ModeEntry &entry : modes)
        width = std::max(width, qsizetype(std::strlen(entry.name)));
    QStringList lines;
    for (const ModeEntry &entry : modes) {
        // A negative field width makes arg() align to the left.
        lines << QStringLiteral("  %1  %2")
                     .arg(QLatin1String(entry.name), -int(width))
                     .arg(QLatin1String(entry.does));
    }
    return lines.join(QLatin1Char('\n'));
}

DeviceImitation::DeviceImitation(Mode mode, QObject *parent) : QObject(parent), m_mode(mode)
{
}

QString DeviceImitation::answerTo(const device::RequestVerdict &verdict) const
{
    const ModeEntry &entry = modes[m_mode.m_row];
    const auto seconds = [](std::chrono::milliseconds wait) {
        return QString::number(static_cast<double>(wait.count()) / 1000);
    };
    QString did = QString::fromUtf8(entry.did);
    if (did.contains(QLatin1String("%1")))
        did = did.arg(
            verdict.accepted ? QStringLiteral("200 OK") : QStringLiteral("400 Bad Request"));
    if (did.contains(QLatin1String("%2")))
        did = did.arg(seconds(entry.timing == Timing::Late ? lateAnswer : delayedAnswer));
    return did + QStringLiteral(", as mode %1 says").arg(QLatin1String(entry.name));
}

QString DeviceImitation::modeDescriptions()
{
    const auto hex = [](std::string_view bytes) {
        return QString::fromLatin1(bytesOf(bytes).toHex());
    };
    QStringList lines;
    for (const ModeEntry &entry : modes) {
        static const char *const pages[] = {"none", "ok", "error"};
        static const char *const endings[] = {"close", "reset", "open"};
        static const char *const timings[] = {"accept", "request", "late", "delayed"};
        lines << QStringLiteral("%1 before=%2 page=%3 status-line=%4 pieces=%5 ending=%6 when=%7")
                     .arg(QLatin1String(entry.name), hex(entry.before),
                         QLatin1String(pages[static_cast<int>(entry.page)]), hex(entry.statusLine),
                         entry.inPieces ? QStringLiteral("yes") : QStringLiteral("no"),
                         QLatin1String(endings[static_cast<int>(entry.ending)]),
                         QLatin1String(timings[static_cast<int>(entry.timing)]));
    }
    return lines.join(QLatin1Char('\n'));
}

// Counts what has arrived in the sockets' buffers but was not yet read by serve(), summed over all
// connections that still exist.
qint64 DeviceImitation::unreadBytes() const
{
    qint64 unread = 0;
    for (const QTcpSocket *connection : m_server.findChildren<QTcpSocket *>())
        unread += connection->bytesAvailable();
    return unread;
}

qsizetype DeviceImitation::connectionsOpen() const
{
    const auto connections = m_server.findChildren<QTcpSocket *>();
    // A socket that is closing, or is closed and waiting for its deferred deletion, is still a
    // child of the server, so the state has to be asked as well.
    return std::count_if(connections.begin(), connections.end(), [](const QTcpSocket *connection) {
        return connection->state() == QAbstractSocket::ConnectedState;
    });
}

// The server only listens; the imitation accepts by itself. QTcpServer
// takes a failed accept for a temporary one once any accept has found the
// backlog empty, and then tries again at once, for as long as the failure
// lasts: out of descriptors, that is a busy loop.
bool DeviceImitation::listen(const QHostAddress &address, quint16 port)
{
    if (!m_server.listen(address, port))
        return false;
    // Switches off the server's own notifier; otherwise it and m_acceptor would both react to the
    // same waiting connection.
    m_server.pauseAccepting();
    m_acceptor = new QSocketNotifier(m_server.socketDescriptor(), QSocketNotifier::Read, this);
    connect(m_acceptor, &QSocketNotifier::activated, this, &DeviceImitation::acceptWaiting);
    return true;
}

// Takes every waiting connection. When accepting fails, for lack of file
// descriptors say, it rests and tries again a little later, when
// connections may have ended: never at once, which would spin.
void DeviceImitation::acceptWaiting()
{
    for (;;) {
        const Accepted accepted = acceptOne(m_server.socketDescriptor());
        if (accepted.emptyBacklog)
            return;
        if (accepted.descriptor < 0) {
            // The notifier keeps firing while a connection waits, so it must be off during the
            // rest. Once enabled again it reports those still waiting, and none of them is lost by
            // the pause.
            m_acceptor->setEnabled(false);
            emit acceptPaused(accepted.error, acceptRetryPause);
            QTimer::singleShot(
                acceptRetryPause, m_acceptor, [this] { m_acceptor->setEnabled(true); });
            return;
        }
        // Children of the server, where unreadBytes() finds them.
        auto *connection = new QTcpSocket(&m_server);
        // On failure the socket has not taken the descriptor over, so it is closed by hand; left
        // open, it would use up descriptors and bring on the very accept failures handled above.
        if (!connection->setSocketDescriptor(accepted.descriptor)) {
            emit connectionDropped(connection->errorString());
            delete connection;
            closeDescriptor(accepted.descriptor);
            continue;
        }
        serve(connection);
    }
}

// Each connection is served on its own, so a stalled one never holds up the next.
void DeviceImitation::serve(QTcpSocket *connection)
{
    emit connectionAccepted(connection->peerAddress());
    connect(connection, &QTcpSocket::disconnected, connection, &QObject::deleteLater);
    const ModeEntry &entry = modes[m_mode.m_row];
    if (entry.timing == Timing::OnAccept) {
        emit connectionDropped(answerTo({}));
        answer(connection, {});
        connection->deleteLater();
        return;
    }
    QElapsedTimer accepted;
    accepted.start();
    auto *deadline = new QTimer(connection);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, connection, [this, connection] {
        emit connectionDropped(
            QStringLiteral("request not complete after %1 ms").arg(m_requestTimeout.count()));
        connection->abort();
    });
    deadline->start(m_requestTimeout);

    auto received = std::make_shared<QByteArray>();
    auto reads = std::make_shared<QList<qint64>>();
    connect(connection, &QTcpSocket::readyRead, connection, [=, this] {
        if (!deadline->isActive()) {
            // The request is in: whatever else the client sends is read and
            // dropped, so a chatty client on a silent device costs no memory.
            connection->skip(connection->bytesAvailable());
            return;
        }
        const qint64 segmentSize = receivedSegmentSize(connection);
        while (connection->bytesAvailable() > 0) {
            const QByteArray read = connection->read(segmentSize);
            received->append(read);
            reads->append(read.size());
        }
        const auto length = device::requestLength(received->toStdString());
        if (received->size() > maxRequestSize ||
            (length && *length > static_cast<std::size_t>(maxRequestSize))) {
            deadline->stop();
            emit connectionDropped(QStringLiteral("request over %1 bytes").arg(maxRequestSize));
            connection->abort();
            return;
        }
        if (!length || static_cast<std::size_t>(received->size()) < *length)
            return;
        deadline->stop();
        const device::RequestVerdict verdict = device::checkRequest(received->toStdString());
        emit requestChecked(*received, verdict);
        emit requestArrived(*reads, dataSegmentsIn(connection));
        if (entry.timing == Timing::OnRequest) {
            answer(connection, verdict);
            return;
        }
        // The late device answers a while after the connection was accepted,
        // the delayed one a while after the request arrived.
        const auto pause = entry.timing == Timing::Late
            ? std::max(lateAnswer - sinceExchangeStart(accepted), std::chrono::milliseconds(0))
            : delayedAnswer;
        // Precise: a coarse timer this long may fire half a second late.
        QTimer::singleShot(pause, Qt::PreciseTimer, connection,
            [this, connection, verdict] { answer(connection, verdict); });
    });
}

// From the start the client gave, where it gave one; else from the
// connection, which a busy client may make a while after it started.
std::chrono::milliseconds DeviceImitation::sinceExchangeStart(const QElapsedTimer &accepted) const
{
    // The given start must be in milliseconds of the clock QElapsedTimer uses, as it is subtracted
    // from that clock's reading: a start of 49700 and a reading of 50000 make 300 ms, and a late
    // answer due at 9800 ms then waits another 9500. If the moment has passed, serve() uses a
    // pause of 0.
    if (!m_exchangeStart)
        return std::chrono::milliseconds(accepted.elapsed());
    QElapsedTimer now;
    now.start();
    return std::chrono::milliseconds(now.msecsSinceReference() - *m_exchangeStart);
}

void DeviceImitation::answer(QTcpSocket *connection, const device::RequestVerdict &verdict)
{
    const ModeEntry &entry = modes[m_mode.m_row];
    QByteArray bytes = bytesOf(entry.before);
    if (entry.page == Page::Error)
        bytes += page("500 Internal Server Error", "Parameters not saved.");
    else if (entry.page == Page::Ok)
        bytes += verdict.accepted
            ? page("200 OK", "Parameters saved. Restart the converter.")
            : page("400 Bad Request",
                  QString::fromStdString(verdict.difference).toHtmlEscaped().toUtf8());
    if (!entry.statusLine.empty()) {
        const qsizetype line = bytesOf(entry.before).size();
        bytes.replace(line, bytes.indexOf("\r\n", line) - line, bytesOf(entry.statusLine));
    }
    if (entry.ending == Ending::Reset) {
        resetConnection(connection);
        return;
    }
    if (entry.inPieces) {
        sendPiecesSlowly(connection, bytes);
        return;
    }
    connection->write(bytes);
    if (entry.ending == Ending::Close)
        connection->disconnectFromHost();
}
