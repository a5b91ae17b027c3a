// The connection profiles, always on screen above the pages: the list to
// choose one from, and new, rename and remove. The profile chosen fills the
// connection page, takes the page's settings each time they are kept, and
// names itself in the window's title. The profiles live in one file that
// weighing-cli --profile reads too.
#pragma once

#include "ConnectionPage.h"

#include "records/Profiles.h"

#include <QComboBox>
#include <QObject>
#include <QPushButton>

#include <filesystem>
#include <memory>

class ProfileChooser : public QObject {
    Q_OBJECT
public:
    struct Controls {
        QComboBox* list;
        QPushButton* saveAs;
        QPushButton* rename;
        QPushButton* remove;
    };

    // Reads the profiles of `file` (a file that cannot be read is reported
    // in `note` and no profile is offered); `page` and the controls must
    // outlive the chooser.
    ProfileChooser(std::filesystem::path file, ConnectionPage& page, Controls controls, QObject* parent = nullptr);

    // What went wrong reading the profiles file; empty when nothing did.
    const std::string& note() const { return note_; }
    const Profiles& profiles() const { return *profiles_; }

signals:
    // The profile in use changed (its name; empty for none).
    void chosen(const QString& name);

private:
    void showList();
    void choose(int index);
    void saveAs();
    void renameProfile();
    void removeProfile();
    void keep(const ConnectionProfile& profile);

    std::unique_ptr<Profiles> profiles_;
    ConnectionPage& page_;
    Controls controls_;
    std::string note_;
};
