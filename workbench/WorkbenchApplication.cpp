#include "WorkbenchApplication.h"

#include <QIcon>

WorkbenchApplication::WorkbenchApplication(int& argc, char** argv)
    : QApplication(argc, argv), errorBox_(applicationTitle(applicationFilePath()))
{
    // Settings: ~/.config/weighing-client/weighing-workbench.conf (the registry under Windows);
    // history: ~/.local/share/weighing-client/weighing-workbench (AppData\Roaming under Windows).
    setOrganizationName("weighing-client");
    setApplicationName("weighing-workbench");
    setWindowIcon(QIcon(":/workbench.png"));
}

bool WorkbenchApplication::notify(QObject* receiver, QEvent* event)
{
    return deliveredShowingErrors(errorBox_, [&] { return QApplication::notify(receiver, event); });
}
