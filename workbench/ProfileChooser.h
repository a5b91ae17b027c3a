// The connection profiles, always on screen above the pages: the list to
// choose one from, Save and Revert, and new, rename and remove. The profile
// chosen fills the connection page; edits there are the session's until the
// tester saves them (the list marks the profile while they are not), and
// leaving an edited profile, for another or by quitting, asks first. The
// profiles live in one file that weighing-cli --profile reads too, which
// changes only when the tester asks.
#pragma once

#include "ConnectionPage.h"

#include "records/Profiles.h"

#include <QAction>
#include <QComboBox>
#include <QObject>
#include <QPushButton>

#include <filesystem>
#include <functional>
#include <memory>

class ProfileChooser : public QObject {
    Q_OBJECT
public:
    struct Controls {
        QComboBox* list;
        QAction* save;
        QAction* revert;
        QPushButton* saveAs;
        QPushButton* rename;
        QPushButton* remove;
    };

    // Reads the profiles of `file` (a file that cannot be read is reported
    // in `note` and no profile is offered) and shows the profile the page
    // names as saved; `page` and the controls must outlive the chooser.
    ProfileChooser(std::filesystem::path file, ConnectionPage& page, Controls controls, QObject* parent = nullptr);

    // What went wrong reading the profiles file; empty when nothing did.
    const std::string& note() const { return note_; }
    const Profiles& profiles() const { return *profiles_; }

    // Whether the profile in use may be left: true when it has no edits, or
    // the tester saved them or chose to drop them (the page then shows it as
    // saved) when asked; false to stay with them.
    bool mayLeaveProfile();

signals:
    // The profiles file was written: what changed in it, and where it is.
    void wrote(const QString& message);

private:
    void showList();
    // The list's mark of edits, and Save and Revert, as the page stands.
    void showEdits();
    void choose(int index);
    void saveProfile();
    void revertProfile();
    void saveAs();
    void renameProfile();
    void removeProfile();
    // Writes the profiles as `change` leaves them, and says so with `done`; the ones kept change only
    // once the file is written.
    void rewrite(const std::function<void(Profiles&)>& change, const QString& done);

    std::unique_ptr<Profiles> profiles_;
    ConnectionPage& page_;
    Controls controls_;
    std::string note_;
};
