// The floor for start-up and memory: a bare Qt window of the program's size
// and kind, with nothing in it.

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.move(216, 114);
    window.resize(514, 205);
    window.show();
    return application.exec();
}
