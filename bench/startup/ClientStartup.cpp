// The client's start-up as its entry makes it, ending as soon as the shown
// window has been laid out and painted: the start-up benchmark runs it.
#include "Application.h"
#include "Unit1.h"

#include <QTimer>

int main(int argc, char** argv)
{
    TApplication application(argc, argv);
    TForm1 Form1;
    Form1.show();
    // Runs once the events of showing the window have been handled.
    QTimer::singleShot(0, &application, &QApplication::quit);
    return application.exec();
}
