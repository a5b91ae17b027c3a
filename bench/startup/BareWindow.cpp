// A bare Qt window of the client window's size, shown and ended the same way:
// what any Qt window costs, the measure the client's start-up is held to.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.resize(775, 385);
    window.show();
    QTimer::singleShot(0, &application, &QApplication::quit);
    return application.exec();
}
