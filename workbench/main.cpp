// The weighing workbench: the tester's own records, the raw exchange and
// the history, beside the weighing client's window.
//   weighing-workbench [RECORD_FILE]   a record file given opens in the record-file page
#include "History.h"
#include "SavedFile.h"
#include "Workbench.h"
#include "WorkbenchApplication.h"

#include "records/Console.h"
#include "records/Profiles.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv)
{
    if (const char* answer = WorkbenchApplication::answerWithoutWindow(argc, argv)) {
        console::useExactStreams();
        std::fputs(answer, stdout);
        return std::fflush(stdout) == 0 ? 0 : 2;
    }
    WorkbenchApplication application(argc, argv);
    QSettings store;
    std::unique_ptr<History> history;
    try {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        // The history file of earlier versions, where there is one, is read into the store once.
        const std::filesystem::path data(folder.toStdWString());
        history = std::make_unique<History>(data / "history.sqlite", data / "history");
        // What the workbench keeps for itself, its owner's alone: the history's folder and the settings'.
        keepForOwnerOnly(folder);
        if (const QString settings = store.fileName(); QFileInfo(settings).isFile()) {
            keepForOwnerOnly(settings);
            keepForOwnerOnly(QFileInfo(settings).absolutePath());
        }
    } catch (const std::exception& error) {
        application.errorBox().show(error);
        return 1;
    }
    Workbench workbench(store, *history, defaultProfilesFile());
    workbench.show();
    if (const QStringList arguments = application.arguments(); arguments.size() > 1) {
        try {
            workbench.openRecordFile(arguments.at(1));
        } catch (const std::exception& error) {
            application.errorBox().show(error);
        }
    }
    return application.exec();
}
