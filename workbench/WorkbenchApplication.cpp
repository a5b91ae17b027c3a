#include "WorkbenchApplication.h"

#include <QIcon>

#include <string>
#include <string_view>

WorkbenchApplication::WorkbenchApplication(int& argc, char** argv)
    : QApplication(argc, argv), errorBox_(applicationTitle(applicationFilePath()))
{
    // Settings: ~/.config/weighing-client/weighing-workbench.conf (the registry under Windows);
    // history: ~/.local/share/weighing-client/weighing-workbench (AppData\Roaming under Windows).
    setOrganizationName("weighing-client");
    setApplicationName("weighing-workbench");
    setApplicationVersion(WEIGHING_VERSION);
    setWindowIcon(QIcon(":/workbench.png"));
}

const char* WorkbenchApplication::answerWithoutWindow(int argc, char** argv)
{
    static const std::string version = std::string("weighing-workbench ") + WEIGHING_VERSION + "\n";
    static const std::string help =
        "usage: weighing-workbench [RECORD_FILE]\n"
        "A window for the tester's own weighing records, the raw SOAP exchange and the history of\n"
        "every exchange. A RECORD_FILE given (CSV, JSON Lines or JSON) opens in the Record files page.\n"
        "  --help      this text\n"
        "  --version   the version\n"
        "Settings: ~/.config/weighing-client/weighing-workbench.conf; history:\n"
        "~/.local/share/weighing-client/weighing-workbench/history.sqlite. See weighing-workbench(1).\n";
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h")
            return help.c_str();
        if (argument == "--version")
            return version.c_str();
    }
    return nullptr;
}

bool WorkbenchApplication::notify(QObject* receiver, QEvent* event)
{
    return deliveredShowingErrors(errorBox_, [&] { return QApplication::notify(receiver, event); });
}
