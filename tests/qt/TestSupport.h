#pragma once

#include "QtTestSupport.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QMessageBox>
#include <QNetworkInterface>
#include <QPointer>
#include <QTimer>
#include <functional>

#include "Application.h"
#include "brontavi/Device.h"

// Stops the whole run unless the device address is one of this machine's
// own, as it is only inside the private network namespace the tests are
// started in: a click on Set must never reach a real 192.168.1.222.
inline void requireDeviceAddressIsLocal()
{
    const QHostAddress device(
        QString::fromLatin1(brontavi::deviceAddress.data(), brontavi::deviceAddress.size()));
    if (!QNetworkInterface::allAddresses().contains(device))
        qFatal("192.168.1.222 is not a local address: these tests connect there and must run "
               "inside the private network namespace of tools/in-device-netns.sh");
}

// Answers every modal message box as soon as it is open, and keeps what it said.
class NoticeWatcher : public QObject {
public:
    struct Notice {
        QString title;
        QString text;
        QMessageBox::Icon icon;
    };

    NoticeWatcher()
    {
        connect(&m_poll, &QTimer::timeout, this, &NoticeWatcher::answer);
        m_poll.start(5);
    }

    QList<Notice> seen;
    // Called as each notice is seen, before it is answered.
    std::function<void()> whenSeen;
    // Where set, a notice is seen and answered once this holds; if it has
    // not held after a while, it is answered all the same, and answeredEarly
    // says so.
    std::function<bool()> answerWhen;
    bool answeredEarly = false;

private:
    void answer()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        if (answerWhen && !answerWhen()) {
            if (box != m_waitingFor) {
                m_waitingFor = box;
                m_waiting.start();
            }
            if (m_waiting.elapsed() < giveUpMs)
                return;
            answeredEarly = true;
        }
        seen.append({box->windowTitle(), box->text(), box->icon()});
        if (whenSeen)
            whenSeen();
        box->done(QMessageBox::Ok);
    }

    static constexpr qint64 giveUpMs = 5000;
    QTimer m_poll;
    QPointer<QMessageBox> m_waitingFor;
    QElapsedTimer m_waiting;
};

// A test main with the program's own application object, guarded by the check above.
#define BRONTAVI_TEST_MAIN(TestObject)                                                             \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        TApplication application;                                                                  \
        requireDeviceAddressIsLocal();                                                             \
        TestObject test;                                                                           \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
