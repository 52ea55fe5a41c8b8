// The honest floor for start-up and memory: the program's window with the
// same controls, texts, fonts, colours and icon, built from the same design,
// and no behaviour at all: no keystroke rules, no exchange, no network.

#include <QApplication>
#include <QWidget>

#include "FormLook.h"

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setWindowIcon(formlook::programIcon());
    QWidget window;
    formlook::buildDesignedWindow(window);
    window.show();
    return application.exec();
}
