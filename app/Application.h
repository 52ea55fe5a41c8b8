#pragma once

#include <QApplication>

// The application object. Its one addition to QApplication is the default
// error report: an exception that escapes an event handler is shown to the
// user in an error box, and the program goes on with its window open.
class TApplication : public QApplication {
    Q_OBJECT

public:
    TApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

private:
    void reportError(const QString &message);
};
