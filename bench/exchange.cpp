// The exchange against its floor: from Set clicked until the program knows
// the outcome (its notice appears), against a plain blocking socket client
// that connects, sends the same 625 bytes and reads the first byte of the
// reply, and against curl posting the same body. The device imitation must
// be listening at 192.168.1.222:80, inside a private network namespace.
//
//   bench_exchange RUNS

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QChildEvent>
#include <QMessageBox>
#include <QNetworkInterface>
#include <QProcess>
#include <QPushButton>
#include <chrono>
#include <optional>

#include "Application.h"
#include "Brontavi.h"
#include "ClientSocket1.h"
#include "Statistics.h"
#include "brontavi/ConfigurationRequest.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The moments of one exchange of the program's, from Set clicked.
struct ProgramTimes {
    double connected; // connected, and the request handed to the socket
    double decided; // the reply read and the outcome decided: the notice is being built
    double shown; // the notice on screen
};

// Notes when the form starts building a notice (the outcome is decided)
// and when a notice appears, and answers it at once.
class NoticeClock : public QObject {
public:
    QWidget *form = nullptr;
    std::optional<Clock::time_point> decidedAt;
    std::optional<Clock::time_point> shownAt;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The only widget the form gains during an exchange is its notice.
        if (watched == form && event->type() == QEvent::ChildAdded && !decidedAt &&
            static_cast<QChildEvent *>(event)->child()->isWidgetType())
            decidedAt = Clock::now();
        auto *box = qobject_cast<QMessageBox *>(watched);
        if (box && event->type() == QEvent::Show && !shownAt) {
            shownAt = Clock::now();
            QMetaObject::invokeMethod(
                box, [box] { box->done(QMessageBox::Ok); }, Qt::QueuedConnection);
        }
        return false;
    }
};

ProgramTimes programExchange(NoticeClock &notices)
{
    TForm1 form;
    form.show();
    QCoreApplication::processEvents();
    notices.form = &form;
    notices.decidedAt.reset();
    notices.shownAt.reset();
    std::optional<Clock::time_point> connectedAt;
    // Connected after the form's own handler, so it runs once that has sent.
    QObject::connect(form.findChild<TClientSocket *>(QStringLiteral("ClientSocket11")),
        &TClientSocket::connected, &form, [&connectedAt] { connectedAt = Clock::now(); });
    const auto start = Clock::now();
    form.findChild<QPushButton *>(QStringLiteral("Button1"))->click();
    while (!notices.shownAt || form.isVisible())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!connectedAt || !notices.decidedAt)
        qFatal("the exchange ended without connecting or deciding");
    return {msBetween(start, *connectedAt), msBetween(start, *notices.decidedAt),
        msBetween(start, *notices.shownAt)};
}

// The moments of the floor's exchange, from its start.
struct PlainTimes {
    double connected; // connected and the request sent
    double answered; // the reply's first byte read
};

PlainTimes plainClient(const std::string &request)
{
    const auto start = Clock::now();
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in device {};
    device.sin_family = AF_INET;
    device.sin_port = htons(80);
    inet_pton(AF_INET, "192.168.1.222", &device.sin_addr);
    char first = 0;
    if (::connect(socket, reinterpret_cast<sockaddr *>(&device), sizeof device) != 0 ||
        ::send(socket, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size()))
        qFatal("the plain client could not send to the device imitation");
    const double connected = msSince(start);
    if (::recv(socket, &first, 1, 0) != 1)
        qFatal("the plain client got no answer from the device imitation");
    const double answered = msSince(start);
    ::close(socket);
    return {connected, answered};
}

double curlPost(const QByteArray &body)
{
    const auto start = Clock::now();
    QProcess curl;
    curl.start(QStringLiteral("curl"),
        {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
            QStringLiteral("--data-binary"), QStringLiteral("@-"),
            QStringLiteral("http://192.168.1.222/x6.tzg")});
    curl.write(body);
    curl.closeWriteChannel();
    if (!curl.waitForFinished(10000) || curl.exitCode() != 0)
        qFatal("curl failed against the device imitation");
    return msSince(start);
}

} // namespace

int main(int argc, char *argv[])
{
    TApplication application;
    if (!QNetworkInterface::allAddresses().contains(QHostAddress(QStringLiteral("192.168.1.222"))))
        qFatal("192.168.1.222 is not a local address: run this inside tools/in-device-netns.sh");
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;

    const brontavi::FieldTexts design {
        {"192", "168", "001", "010"}, {"69", "D8", "9E", "FD", "A2"}};
    const brontavi::SendableFields sent = brontavi::checkFields(design).sendable.value();
    const std::string request = brontavi::configurationRequest(sent);
    const QByteArray body = QByteArray::fromStdString(brontavi::configurationBody(sent));

    NoticeClock notices;
    application.installEventFilter(&notices);
    programExchange(notices); // warms up both sides
    plainClient(request);

    std::vector<double> ours, plain, curl;
    std::vector<double> oursConnect, oursReply, oursNotice, plainConnect, plainReply;
    for (int i = 0; i < runs; ++i) {
        const ProgramTimes program = programExchange(notices);
        const PlainTimes floor = plainClient(request);
        ours.push_back(program.shown);
        plain.push_back(floor.answered);
        curl.push_back(curlPost(body));
        oursConnect.push_back(program.connected);
        oursReply.push_back(program.decided - program.connected);
        oursNotice.push_back(program.shown - program.decided);
        plainConnect.push_back(floor.connected);
        plainReply.push_back(floor.answered - floor.connected);
    }
    printRow("exchange, Set clicked until the outcome is known", ours, plain, "ms");
    printRow("curl posting the same body (against the same floor)", curl, plain, "ms");
    // Where the exchange's time goes, part by part (medians of each part).
    std::printf("\n| exchange, part by part | Brontavi_SET | plain client |\n|---|---|---|\n");
    std::printf("| click to connected, request handed over | %.3f ms | %.3f ms (connect, send) |\n",
        median(oursConnect), median(plainConnect));
    std::printf("| then until the reply is read and the outcome decided | %.3f ms | %.3f ms (first "
                "byte) |\n",
        median(oursReply), median(plainReply));
    std::printf(
        "| then until the notice is built and shown | %.3f ms | none |\n", median(oursNotice));
    return 0;
}
