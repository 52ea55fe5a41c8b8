#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <chrono>
#include <cstddef>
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
    // A mode is a row of the one table of modes (DeviceImitation.cpp), found
    // by its name; adding a mode is adding a row. --help lists them.
    class Mode {
        friend class DeviceImitation;
        explicit Mode(std::size_t row) : m_row(row) { }
        std::size_t m_row;
    };

    // How long the late device takes to answer.
    static constexpr std::chrono::milliseconds lateAnswer {9800};
    // How long the delayed device takes to answer, from the request.
    static constexpr std::chrono::milliseconds delayedAnswer {3000};

    // The mode of that name; none where no row has it.
    static std::optional<Mode> modeNamed(const QString &name);
    static QStringList modeNames();
    // Every mode with what it answers, one indented line each.
    static QString modeList();
    // Every mode as it is made, a line each, for the tests that watch each
    // on the wire: name, bytes sent first and status line (hexadecimal),
    // page, pieces, ending and when it acts.
    static QString modeDescriptions();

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
