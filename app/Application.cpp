#include "Application.h"

#include <QMessageBox>
#include <exception>

#include "brontavi/Texts.h"

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv)
{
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
