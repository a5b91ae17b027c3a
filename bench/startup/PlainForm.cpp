// The client's window without the SOAP layer: the same layout and look,
// shown and ended the same way, with no proxy, commands or service behind
// it. The client's start-up is held to this.
#include "WindowLook.h"
#include "ui_Unit1.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    applyWindowLook(application);
    QWidget window;
    Ui::TForm1 form;
    form.setupUi(&window);
    applyFormLook(window, form);
    window.resize(775, 385);
    window.show();
    QTimer::singleShot(0, &application, &QApplication::quit);
    return application.exec();
}
