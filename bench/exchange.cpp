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

#include <QMessageBox>
#include <QNetworkInterface>
#include <QProcess>
#include <QPushButton>
#include <chrono>
#include <optional>

#include "Application.h"
#include "Brontavi.h"
#include "Statistics.h"
#include "brontavi/ConfigurationRequest.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Notes when a notice appears and answers it at once.
class NoticeClock : public QObject {
public:
    std::optional<Clock::time_point> shownAt;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *box = qobject_cast<QMessageBox *>(watched);
        if (box && event->type() == QEvent::Show && !shownAt) {
            shownAt = Clock::now();
            QMetaObject::invokeMethod(
                box, [box] { box->done(QMessageBox::Ok); }, Qt::QueuedConnection);
        }
        return false;
    }
};

double programExchange(NoticeClock &notices)
{
    TForm1 form;
    form.show();
    QCoreApplication::processEvents();
    notices.shownAt.reset();
    const auto start = Clock::now();
    form.findChild<QPushButton *>(QStringLiteral("Button1"))->click();
    while (!notices.shownAt || form.isVisible())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return std::chrono::duration<double, std::milli>(*notices.shownAt - start).count();
}

double plainClient(const std::string &request)
{
    const auto start = Clock::now();
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in device {};
    device.sin_family = AF_INET;
    device.sin_port = htons(80);
    inet_pton(AF_INET, "192.168.1.222", &device.sin_addr);
    char first = 0;
    if (::connect(socket, reinterpret_cast<sockaddr *>(&device), sizeof device) != 0 ||
        ::send(socket, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size()) ||
        ::recv(socket, &first, 1, 0) != 1)
        qFatal("the plain client got no answer from the device imitation");
    const double elapsed = msSince(start);
    ::close(socket);
    return elapsed;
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
        qFatal("192.168.1.222 is not a local address: run this inside tests/in-device-netns.sh");
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;

    const brontavi::FieldTexts design {
        {"192", "168", "001", "010"}, {"69", "D8", "9E", "FD", "A2"}};
    const std::string request = brontavi::configurationRequest(design);
    const QByteArray body = QByteArray::fromStdString(brontavi::configurationBody(design));

    NoticeClock notices;
    application.installEventFilter(&notices);
    programExchange(notices); // warms up both sides
    plainClient(request);

    std::vector<double> ours, plain, curl;
    for (int i = 0; i < runs; ++i) {
        ours.push_back(programExchange(notices));
        plain.push_back(plainClient(request));
        curl.push_back(curlPost(body));
    }
    printRow("exchange, Set clicked until the outcome is known", ours, plain, "ms");
    printRow("curl posting the same body (against the same floor)", curl, plain, "ms");
    return 0;
}
