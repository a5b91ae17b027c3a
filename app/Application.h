// The application object: derives the title once, at creation, and catches
// every error that escapes an event handler, showing it in the error box.
#pragma once

#include "desktop/ErrorBox.h"

#include <QApplication>

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    ErrorBox& errorBox() { return errorBox_; }

private:
    ErrorBox errorBox_;
};
