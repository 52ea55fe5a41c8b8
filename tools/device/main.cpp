// brontavi-device: a stand-in for the Brontavi converter, for trying the
// program and testing it without the hardware.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <csignal>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include "DeviceImitation.h"

#ifdef Q_OS_UNIX
namespace {

// A byte of standard input at a time, each when the notifier says one is
// there: reading on could block the service on a line not yet complete. At
// the input's end the notifier is switched off.
void readExchangeStart(DeviceImitation &device, QSocketNotifier &notifier, QTextStream &err)
{
    // Static because a line builds up over many calls, one byte in each.
    static QByteArray line;
    char byte = 0;
    // At the end of input read returns 0 while the descriptor stays readable, so an enabled
    // notifier would fire without pause. A last line without its newline is not used.
    if (::read(STDIN_FILENO, &byte, 1) != 1) {
        notifier.setEnabled(false);
        return;
    }
    if (byte != '\n') {
        line += byte;
        return;
    }
    bool ok = false;
    // Trimming removes a carriage return before the newline, so "12345\r" still gives 12345. An
    // empty line does not convert and is reported.
    const qint64 start = line.trimmed().toLongLong(&ok);
    if (ok)
        device.setExchangeStart(start);
    else
        err << "brontavi-device: not a start time on standard input: " << line << Qt::endl;
    // Cleared after a bad line too, or its text would be put in front of the next number.
    line.clear();
}

} // namespace
#endif

int main(int argc, char *argv[])
{
#ifdef SIGPIPE
    // Output whose reader has gone (brontavi-device | head -1) must not end
    // the service: the failed write is simply lost.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brontavi-device"));

    QCommandLineParser parser;
    QString description = QStringLiteral(
        "Imitates the Brontavi converter: reads one configuration request per connection, "
        "checks it as the device would, prints what it made of it and answers as the mode says.\n\n"
        "Modes (--mode), and what the imitation does in each:\n");
    description += DeviceImitation::modeList();
    description += QStringLiteral(
        "\n\nscripts/try-without-hardware and the tests also put it behind the networks a "
        "technician meets, built of veth links in network namespaces: tools/network.py "
        "--list names them.");
    parser.setApplicationDescription(description);
    parser.addHelpOption();
    const QCommandLineOption addressOption(QStringLiteral("address"),
        QStringLiteral("Address to listen on (default 192.168.1.222)."), QStringLiteral("address"),
        QStringLiteral("192.168.1.222"));
    const QCommandLineOption portOption(QStringLiteral("port"),
        QStringLiteral("Port to listen on (default 80)."), QStringLiteral("port"),
        QStringLiteral("80"));
    const QCommandLineOption modeOption(QStringLiteral("mode"),
        QStringLiteral("How to answer: one of the modes above (default ok)."),
        QStringLiteral("mode"), QStringLiteral("ok"));
    const QCommandLineOption timeoutOption(QStringLiteral("request-timeout"),
        QStringLiteral("Milliseconds a request may take to arrive (default 3000)."),
        QStringLiteral("ms"), QStringLiteral("3000"));
    const QCommandLineOption showRequestOption(
        QStringLiteral("show-request"), QStringLiteral("Also print each request as it arrived."));
    const QCommandLineOption exchangeStartOption(QStringLiteral("exchange-start-on-stdin"),
        QStringLiteral("Read from standard input a line per exchange: the monotonic clock's "
                       "milliseconds (CLOCK_MONOTONIC) when the client started it. Mode late "
                       "counts from the last one instead of from the connection. For tests, "
                       "which write one as they press Set."));
    const QCommandLineOption listModesOption(
        QStringLiteral("list-modes"), QStringLiteral("Print the modes, one a line, and end."));
    const QCommandLineOption describeModesOption(QStringLiteral("describe-modes"),
        QStringLiteral("Print each mode as it is made (what it sends, how and when, and how it "
                       "ends), one a line, and end. For tests."));
    parser.addOptions({addressOption, portOption, modeOption, timeoutOption, showRequestOption,
        exchangeStartOption, listModesOption, describeModesOption});
    parser.process(application);
    if (parser.isSet(listModesOption)) {
        QTextStream(stdout) << DeviceImitation::modeNames().join(QLatin1Char('\n')) << '\n';
        return 0;
    }
    if (parser.isSet(describeModesOption)) {
        QTextStream(stdout) << DeviceImitation::modeDescriptions() << '\n';
        return 0;
    }

    QTextStream err(stderr);
    const QHostAddress address(parser.value(addressOption));
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    const auto mode = DeviceImitation::modeNamed(parser.value(modeOption));
    bool timeoutOk = false;
    const int timeoutMs = parser.value(timeoutOption).toInt(&timeoutOk);
    if (!mode) {
        err << "brontavi-device: unknown mode '" << parser.value(modeOption)
            << "'; choose one of: " << DeviceImitation::modeNames().join(QLatin1Char(' ')) << '\n';
        return 2;
    }
    if (address.isNull() || !portOk || port > 65535 || !timeoutOk || timeoutMs <= 0) {
        err << "brontavi-device: bad option; see --help\n";
        return 2;
    }

    DeviceImitation device(*mode);
    device.setRequestTimeout(std::chrono::milliseconds(timeoutMs));
    QTextStream out(stdout);
    const bool showRequest = parser.isSet(showRequestOption);
    QObject::connect(&device, &DeviceImitation::requestChecked,
        [&out, &device, showRequest](
            const QByteArray &request, const device::RequestVerdict &verdict) {
            if (showRequest) {
                QString shown = QString::fromLatin1(request);
                shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
                out << "---- request, " << request.size() << " bytes:\n" << shown << "\n----\n";
            }
            out << QString::fromStdString(device::describe(verdict)) << "; "
                << device.answerTo(verdict) << Qt::endl;
        });
    QObject::connect(&device, &DeviceImitation::requestArrived,
        [&out](const QList<qint64> &reads, int segments) {
            QStringList sizes;
            for (const qint64 size : reads)
                sizes << QString::number(size);
            out << "request arrived";
            if (segments > 0)
                out << " in " << segments << (segments == 1 ? " segment" : " segments") << ',';
            out << " read " << reads.size() << (reads.size() == 1 ? " time" : " times") << " ("
                << sizes.join(QLatin1String(" + ")) << " bytes)" << Qt::endl;
        });
    QObject::connect(
        &device, &DeviceImitation::connectionAccepted, [&out](const QHostAddress &peer) {
            out << "connection from " << peer.toString() << Qt::endl;
        });
    QObject::connect(&device, &DeviceImitation::connectionDropped,
        [&out](const QString &reason) { out << "dropped: " << reason << Qt::endl; });
    QObject::connect(&device, &DeviceImitation::acceptPaused,
        [&out](const QString &reason, std::chrono::milliseconds pause) {
            out << "cannot accept (" << reason << "); trying again in " << pause.count() << " ms"
                << Qt::endl;
        });
#ifdef Q_OS_UNIX
    QSocketNotifier *exchangeStarts = nullptr;
    if (parser.isSet(exchangeStartOption)) {
        exchangeStarts = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &device);
        QObject::connect(exchangeStarts, &QSocketNotifier::activated, &device,
            [&device, exchangeStarts, &err] { readExchangeStart(device, *exchangeStarts, err); });
    }
#endif
    if (!device.listen(address, static_cast<quint16>(port))) {
        err << "brontavi-device: cannot listen on " << address.toString() << ':' << port << ": "
            << device.errorString() << '\n';
        return 1;
    }
    out << "listening on " << address.toString() << ':' << device.port() << ", mode "
        << parser.value(modeOption) << Qt::endl;
    return application.exec();
}
