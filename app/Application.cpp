/*
 * Builds the application base before the error box, whose title needs its file path; an event
 * whose handler throws counts as handled.
 */
#include "Application.h"

#include "WindowLook.h"

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv), errorBox_(applicationTitle(applicationFilePath()))
{
    applyWindowLook(*this);
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    return deliveredShowingErrors(errorBox_, [&] { return QApplication::notify(receiver, event); });
}
