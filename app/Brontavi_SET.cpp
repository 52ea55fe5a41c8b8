#include "Application.h"
#include "Brontavi.h"

int main()
{
    TApplication::expectDisplay();
    TApplication application;
    TForm1 Form1;
    Form1.show();
    return application.exec();
}
