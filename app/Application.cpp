#include "Application.h"

#include <QLibraryInfo>
#include <QList>
#include <QLocale>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "FormLook.h"
#include "brontavi/Texts.h"

namespace {

// QApplication keeps referring to its argc and argv: they live as long as
// the program.
int argumentCount = 1;
char programName[] = "Brontavi_SET";
char *programNameOnly[] = {programName, nullptr};

// While the platform starts, its messages are held back: without a display
// they would only say in many lines what noDisplay says in one.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
QtMessageHandler handlerBeforeStart = nullptr;
bool holdingMessages = false;
QList<HeldMessage> heldMessages;

QString displayNamed(const char *variable)
{
    const QByteArray value = qgetenv(variable);
    return QString::fromUtf8(variable) +
        (value.isEmpty() ? formlook::qs(brontavi::texts::notSet)
                         : QStringLiteral("=") + QString::fromLocal8Bit(value));
}

void whileThePlatformStarts(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg) {
        const QString line = QStringLiteral("Brontavi_SET: %1（%2，%3）\n")
                                 .arg(formlook::qs(brontavi::texts::noDisplay),
                                     displayNamed("DISPLAY"), displayNamed("WAYLAND_DISPLAY"));
        std::fputs(line.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }
    heldMessages.append({type, context.category, text});
}

} // namespace

void TApplication::expectDisplay()
{
    holdingMessages = true;
    handlerBeforeStart = qInstallMessageHandler(whileThePlatformStarts);
}

TApplication::TApplication() : QApplication(argumentCount, programNameOnly)
{
    // The platform has started: messages go where they went before, the
    // held ones first.
    if (holdingMessages) {
        holdingMessages = false;
        qInstallMessageHandler(handlerBeforeStart);
        for (const HeldMessage &held : std::as_const(heldMessages)) {
            const QMessageLogContext context(nullptr, 0, nullptr, held.category.constData());
            qt_message_output(held.type, context, held.text);
        }
        heldMessages.clear();
    }

    // Ties the window to its launcher; the entry's StartupWMClass matches
    // the window class, which is the program name.
    setDesktopFileName(QStringLiteral(BRONTAVI_APP_ID));
    setWindowIcon(formlook::programIcon());
    if (m_qtTexts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
            QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(&m_qtTexts);
}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        reportError(QString::fromUtf8(error.what()));
    } catch (...) {
        reportError(QString::fromUtf8(brontavi::texts::unknownError.data(),
            static_cast<qsizetype>(brontavi::texts::unknownError.size())));
    }
    return false;
}

void TApplication::reportError(const QString &message)
{
    QMessageBox::critical(activeWindow(), applicationName(), message);
}
