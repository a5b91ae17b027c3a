#include "Application.h"

#include "WindowLook.h"

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv), errorBox_(applicationTitle(applicationFilePath()))
{
    applyWindowLook(*this);
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        errorBox_.show(error);
    } catch (...) {
        errorBox_.show(std::string("Unknown error"));
    }
    return true;
}
