#include "Application.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <exception>

#include "FormLook.h"
#include "brontavi/Texts.h"

namespace {

// QApplication keeps referring to its argc and argv: they live as long as
// the program.
int argumentCount = 1;
char programName[] = "Brontavi_SET";
char *programNameOnly[] = {programName, nullptr};

} // namespace

TApplication::TApplication() : QApplication(argumentCount, programNameOnly)
{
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
