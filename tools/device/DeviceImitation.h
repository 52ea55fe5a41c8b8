#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <chrono>
#include <optional>

#include "RequestCheck.h"

class QElapsedTimer;
class QSocketNotifier;
class QTcpSocket;

// A stand-in for the converter: accepts connections, reads one
// configuration request on each, checks it as the device would, and answers
// the way the chosen mode says.
class DeviceImitation : public QObject {
    Q_OBJECT

public:
    enum class Mode {
        Ok, // 200 with a small page; a request that fails the check gets a 400 page
        Reject, // a 500 page
        Close, // closes without a word
        Silent, // keeps the connection open and never answers
        Slow, // the ok answer in small pieces with pauses
        Garbage, // bytes that are not HTTP
        Reset, // aborts the connection
        ResetAtOnce, // aborts each connection as soon as it is accepted
        Late, // the ok answer, 9.8 s after the exchange started
        Continue, // an interim "100 Continue", then a 500 page
        Delayed, // the ok answer, 3 s after the request arrived
        ErrorAfterEmptyLine, // an empty line, then a 500 page
        LowerCaseError, // a 500 page whose status line is in lower case
        TwoSpacesError, // a 500 page with two spaces before the status code
        TabError, // a 500 page with a space and a tab before the status code
        CutShort, // the start of a status line, "HTTP/1.1 5", then closes
    };

    // How long the late device takes to answer.
    static constexpr std::chrono::milliseconds lateAnswer {9800};
    // How long the delayed device takes to answer, from the request.
    static constexpr std::chrono::milliseconds delayedAnswer {3000};

    static std::optional<Mode> modeNamed(const QString &name);
    static QString modeName(Mode mode);
    static QStringList modeNames();
    // Every mode with what it answers, one indented line each.
    static QString modeList();

    explicit DeviceImitation(Mode mode, QObject *parent = nullptr);

    bool listen(const QHostAddress &address, quint16 port);
    QString errorString() const { return m_server.errorString(); }
    quint16 port() const { return m_server.serverPort(); }
    // A request not complete by then is dropped.
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_requestTimeout = timeout; }

    // Requests over this size are dropped unread.
    static constexpr qsizetype maxRequestSize = qsizetype {64} * 1024;
    // How long accepting rests after it failed, e.g. for lack of descriptors.
    static constexpr std::chrono::milliseconds acceptRetryPause {200};

    // When the client started its exchange, in milliseconds of the
    // monotonic clock (QElapsedTimer's reference): the late device counts
    // from then instead of from the connection.
    void setExchangeStart(qint64 monotonicMs) { m_exchangeStart = monotonicMs; }

    // What the imitation answers to a request so checked, as its mode says.
    QString answerTo(const device::RequestVerdict &verdict) const;

    // Bytes that have arrived on open connections and are held unread.
    qint64 unreadBytes() const;
    // Connections that neither side has ended yet.
    qsizetype connectionsOpen() const;

signals:
    void connectionAccepted(const QHostAddress &peer);
    void requestChecked(const QByteArray &request, const device::RequestVerdict &verdict);
    // How the request came: the size of each read it took, and the TCP
    // segments that carried it (0 where the system does not tell).
    void requestArrived(const QList<qint64> &reads, int segments);
    void connectionDropped(const QString &reason);
    void acceptPaused(const QString &reason, std::chrono::milliseconds pause);

private:
    void acceptWaiting();
    void serve(QTcpSocket *connection);
    void answer(QTcpSocket *connection, const device::RequestVerdict &verdict);
    std::chrono::milliseconds sinceExchangeStart(const QElapsedTimer &accepted) const;

    QTcpServer m_server;
    QSocketNotifier *m_acceptor = nullptr;
    Mode m_mode;
    std::chrono::milliseconds m_requestTimeout {3000};
    std::optional<qint64> m_exchangeStart;
};
