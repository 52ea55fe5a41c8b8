/*
 * Plays a small HTTP device on a listening socket so that a client can be tried against good, bad
 * and broken answers. The event loop wakes acceptWaiting(), which hands each accepted socket to
 * serve(); there the request is gathered in pieces, measured and checked, and answer() then writes
 * what the mode calls for. The sockets are children of m_server, which is how the counting methods
 * find them, and each one deletes itself once disconnected. The mode table feeds name lookup and
 * help text, while answerTo() words for a log what answer() does on the wire, so a change to one
 * mode usually touches all three.
 */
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

// Both texts point at string literals, so an entry owns nothing and the table can be constexpr.
struct ModeEntry {
    const char *name;
    DeviceImitation::Mode mode;
    const char *does; // one line of --help
};

// The order here is the order in which modeNames() and modeList() present the modes. A mode
// without an entry could not be chosen by name, and modeName() would give an empty string for it.
constexpr ModeEntry modes[] = {
    {"ok", DeviceImitation::Mode::Ok,
        "200 OK with a short page (400 Bad Request to a request that fails the check)"},
    {"reject", DeviceImitation::Mode::Reject, "500 Internal Server Error with a short page"},
    {"close", DeviceImitation::Mode::Close, "closes the connection without a word"},
    {"silent", DeviceImitation::Mode::Silent, "keeps the connection open and never answers"},
    {"slow", DeviceImitation::Mode::Slow, "the ok answer in pieces of 8 bytes, 40 ms apart"},
    {"garbage", DeviceImitation::Mode::Garbage, "answers bytes that are not HTTP"},
    {"reset", DeviceImitation::Mode::Reset, "resets the connection once the request is in"},
    {"reset-at-once", DeviceImitation::Mode::ResetAtOnce,
        "resets each connection as soon as it is accepted, before any request"},
    {"late", DeviceImitation::Mode::Late,
        "the ok answer 9.8 s after the connection, or after the start a test gives "
        "(--exchange-start-on-stdin)"},
    {"continue", DeviceImitation::Mode::Continue, "100 Continue, then a 500 page"},
    {"delayed", DeviceImitation::Mode::Delayed, "the ok answer 3 s after the request arrived"},
    {"error-after-empty-line", DeviceImitation::Mode::ErrorAfterEmptyLine,
        "an empty line, then a 500 page"},
    {"lowercase-error", DeviceImitation::Mode::LowerCaseError,
        "a 500 page whose status line is in lower case (http/1.1 500 ...)"},
    {"two-spaces-error", DeviceImitation::Mode::TwoSpacesError,
        "a 500 page with two spaces before the status code"},
    {"tab-error", DeviceImitation::Mode::TabError,
        "a 500 page with a space and a tab before the status code"},
    {"cut-short", DeviceImitation::Mode::CutShort,
        "the start of a status line, \"HTTP/1.1 5\", then closes"},
};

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

// The page with its status line written another way.
QByteArray withStatusLine(QByteArray page, const QByteArray &statusLine)
{
    // Everything up to the first line end is replaced; the line end itself, the headers and the
    // body stay, so the Content-Length remains right.
    return page.replace(0, page.indexOf("\r\n"), statusLine);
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

// The match is exact and case-sensitive: "reset" is found, "Reset" gives nullopt.
std::optional<DeviceImitation::Mode> DeviceImitation::modeNamed(const QString &name)
{
    for (const ModeEntry &entry : modes) {
        if (name == QLatin1String(entry.name))
            return entry.mode;
    }
    return std::nullopt;
}

QString DeviceImitation::modeName(Mode mode)
{
    for (const ModeEntry &entry : modes) {
        if (entry.mode == mode)
            return QLatin1String(entry.name);
    }
    return {};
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
    const QString okAnswer =
        verdict.accepted ? QStringLiteral("200 OK") : QStringLiteral("400 Bad Request");
    QString answer;
    switch (m_mode) {
    case Mode::Ok:
        // Leaves early, without the closing note on the mode, since this is the plain answer that
        // follows from the verdict alone.
        return QStringLiteral("answered ") + okAnswer;
    case Mode::Reject:
        answer = QStringLiteral("answered 500 Internal Server Error");
        break;
    case Mode::Close:
        answer = QStringLiteral("closed without answering");
        break;
    case Mode::Silent:
        answer = QStringLiteral("keeps the connection open and never answers");
        break;
    case Mode::Slow:
        answer = QStringLiteral("answers %1 in small pieces").arg(okAnswer);
        break;
    case Mode::Garbage:
        answer = QStringLiteral("answered bytes that are not HTTP");
        break;
    case Mode::Reset:
    case Mode::ResetAtOnce:
        answer = QStringLiteral("reset the connection");
        break;
    case Mode::Late:
        answer = QStringLiteral("answers %1 at %2 s")
                     .arg(okAnswer)
                     .arg(static_cast<double>(lateAnswer.count()) / 1000);
        break;
    case Mode::Continue:
        answer = QStringLiteral("answered 100 Continue, then 500 Internal Server Error");
        break;
    case Mode::Delayed:
        answer = QStringLiteral("answers %1 after %2 s")
                     .arg(okAnswer)
                     .arg(static_cast<double>(delayedAnswer.count()) / 1000);
        break;
    case Mode::ErrorAfterEmptyLine:
        answer = QStringLiteral("answered an empty line, then 500 Internal Server Error");
        break;
    case Mode::LowerCaseError:
        answer = QStringLiteral("answered 500 Internal Server Error, in lower case");
        break;
    case Mode::TwoSpacesError:
        answer = QStringLiteral("answered 500 Internal Server Error, two spaces before the code");
        break;
    case Mode::TabError:
        answer = QStringLiteral("answered 500 Internal Server Error, a tab before the code");
        break;
    case Mode::CutShort:
        answer = QStringLiteral("answered \"HTTP/1.1 5\" and closed");
        break;
    }
    return answer + QStringLiteral(", as mode %1 says").arg(modeName(m_mode));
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
    // Deferred, because the signal can come from within a call on the same socket, such as abort()
    // in the handlers below; deleting it at once would pull the object away under that call.
    connect(connection, &QTcpSocket::disconnected, connection, &QObject::deleteLater);
    if (m_mode == Mode::ResetAtOnce) {
        emit connectionDropped(
            QStringLiteral("reset at once, before any request, as mode reset-at-once says"));
        resetConnection(connection);
        // The disconnected signal may have asked for this already; a second deleteLater() does no
        // harm.
        connection->deleteLater();
        return;
    }
    // Started before the handler below is made, which captures a copy: the copy keeps this
    // starting point, so the late mode counts from here and not from the request's arrival.
    QElapsedTimer accepted;
    accepted.start();
    // Has two tasks: it drops a client that is too slow, and while it runs it marks the request as
    // still incomplete. It is started once and not renewed by arriving data, so a client trickling
    // single bytes is dropped as well.
    auto *deadline = new QTimer(connection);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, connection, [this, connection] {
        emit connectionDropped(
            QStringLiteral("request not complete after %1 ms").arg(m_requestTimeout.count()));
        connection->abort();
    });
    deadline->start(m_requestTimeout);

    // Shared pointers, since a lambda's by-value captures are const; the buffers live as long as
    // the connected handler does.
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
            // With a segment size of 1460 and 3000 bytes waiting, the reads are 1460, 1460 and 80
            // bytes.
            const QByteArray read = connection->read(segmentSize);
            received->append(read);
            reads->append(read.size());
        }
        // Measured anew over everything received so far, as the part that tells the length may
        // itself arrive split over several reads. Without a value the length is not known yet.
        const auto length = device::requestLength(received->toStdString());
        // Refuses both what has already grown too large and what is only announced as too large,
        // so the body of an oversized request need not arrive first.
        if (received->size() > maxRequestSize ||
            (length && *length > static_cast<std::size_t>(maxRequestSize))) {
            deadline->stop();
            emit connectionDropped(QStringLiteral("request over %1 bytes").arg(maxRequestSize));
            connection->abort();
            return;
        }
        // More bytes than the length still count as complete, and the surplus goes to the check
        // along with the request.
        if (!length || static_cast<std::size_t>(received->size()) < *length)
            return;
        // From here on the inactive timer sends further data to the skipping branch above, so a
        // request is checked and answered only once.
        deadline->stop();
        const device::RequestVerdict verdict = device::checkRequest(received->toStdString());
        emit requestChecked(*received, verdict);
        // The read sizes come from the loop above, the segment count from the system, where 0
        // means it is not told.
        emit requestArrived(*reads, dataSegmentsIn(connection));
        if (m_mode != Mode::Late && m_mode != Mode::Delayed) {
            answer(connection, verdict);
            return;
        }
        // The late device answers a while after the connection was accepted,
        // the delayed one a while after the request arrived.
        const auto pause = m_mode == Mode::Late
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

// Runs once per complete request, at once or from the timer in serve(). Where it writes and then
// calls disconnectFromHost(), the socket first sends what is pending and closes after that, so the
// page arrives whole.
void DeviceImitation::answer(QTcpSocket *connection, const device::RequestVerdict &verdict)
{
    const QByteArray serverError = page("500 Internal Server Error", "Parameters not saved.");
    const QByteArray okAnswer = verdict.accepted
        ? page("200 OK", "Parameters saved. Restart the converter.")
        : page("400 Bad Request",
              QString::fromStdString(verdict.difference).toHtmlEscaped().toUtf8());
    switch (m_mode) {
    case Mode::Ok:
    case Mode::Late:
    case Mode::Delayed:
        connection->write(okAnswer);
        connection->disconnectFromHost();
        break;
    case Mode::Reject:
        connection->write(serverError);
        connection->disconnectFromHost();
        break;
    case Mode::Close:
        connection->disconnectFromHost();
        break;
    // Nothing is written or closed. The deadline was stopped when the request came in, so the
    // connection lasts until the client ends it.
    case Mode::Silent:
        break;
    case Mode::Slow:
        sendPiecesSlowly(connection, okAnswer);
        break;
    case Mode::Garbage:
        // The length is given because the first byte is zero: taken as a C string, the data would
        // end before it began. The 20 are 4 bytes, 14 characters of text with its spaces, and 2
        // bytes.
        connection->write(QByteArray("\x00\xff\x13\x37 no http here \x01\x02", 20));
        connection->disconnectFromHost();
        break;
    case Mode::Continue:
        connection->write("HTTP/1.1 100 Continue\r\n\r\n");
        connection->write(serverError);
        connection->disconnectFromHost();
        break;
    case Mode::ErrorAfterEmptyLine:
        // The line end stands before the status line, so a client reading the first line as the
        // status finds it empty.
        connection->write("\r\n" + serverError);
        connection->disconnectFromHost();
        break;
    case Mode::LowerCaseError:
        connection->write(withStatusLine(serverError, "http/1.1 500 internal server error"));
        connection->disconnectFromHost();
        break;
    case Mode::TwoSpacesError:
        connection->write(withStatusLine(serverError, "HTTP/1.1  500 Internal Server Error"));
        connection->disconnectFromHost();
        break;
    case Mode::TabError:
        connection->write(withStatusLine(serverError, "HTTP/1.1 \t500 Internal Server Error"));
        connection->disconnectFromHost();
        break;
    case Mode::CutShort:
        connection->write("HTTP/1.1 5");
        connection->disconnectFromHost();
        break;
    case Mode::Reset:
    case Mode::ResetAtOnce:
        resetConnection(connection);
        break;
    }
}
