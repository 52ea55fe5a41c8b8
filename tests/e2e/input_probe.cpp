// input_probe: one field that takes an input method, as a field of most
// programs does, in a window of its own. The input-method tests type into
// it first, to know that the input method of their session composes.
//
//   input_probe

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    if (argc > 1) {
        const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
        if (!help)
            std::fprintf(stderr, "input_probe: unknown argument '%s'\n", argv[1]);
        std::fputs(
            "usage: input_probe\n(one field that takes an input method, in a window of its own)\n",
            help ? stdout : stderr);
        return help ? 0 : 2;
    }
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("input probe"));
    auto *field = new QLineEdit(&window);
    field->setAccessibleName(QStringLiteral("input probe field"));
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(field);
    window.resize(320, 60);
    window.show();
    return application.exec();
}
