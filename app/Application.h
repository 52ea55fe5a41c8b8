#pragma once

#include <QApplication>
#include <QTranslator>

// The application object. It takes no command line: Qt is given the
// program's name alone, so none of Qt's own options (-qwindowtitle,
// -stylesheet, ...) can change the window. It names the desktop entry, gives
// every window the program's icon and has Qt's own texts (the notices'
// buttons) in Simplified Chinese like the rest. An exception that escapes an
// event handler is shown to the user in an error box, and the program goes on
// with its window open.
class TApplication : public QApplication {
    Q_OBJECT

public:
    // Call before the application object is made: if no display can be
    // opened then, the program says so in one line on standard error and
    // exits with status 1, where Qt would abort.
    static void expectDisplay();

    TApplication();

    bool notify(QObject *receiver, QEvent *event) override;

private:
    void reportError(const QString &message);

    QTranslator m_qtTexts;
};
