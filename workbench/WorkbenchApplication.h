// The workbench's application object: names the program for its settings
// and data folder, and shows every error that escapes an event handler in
// the error box.
#pragma once

#include "desktop/ErrorBox.h"

#include <QApplication>

class WorkbenchApplication : public QApplication {
public:
    // What --help and --version print, with no display needed: before the
    // application object exists. Null for other arguments.
    static const char* answerWithoutWindow(int argc, char** argv);

    WorkbenchApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    ErrorBox& errorBox() { return errorBox_; }

private:
    ErrorBox errorBox_;
};
