/*
 * Keeps the list of named connection profiles, its buttons and the connection page in step. The
 * page says which profile is in use and whether its settings were edited; showList() rebuilds the
 * list from that and showEdits() marks the edits. Saving, renaming and removing go through
 * rewrite(), which writes the file before the profiles in memory change, and the page is told only
 * afterwards.
 */
#include "ProfileChooser.h"

#include "TitledDialogs.h"

#include <QMessageBox>

ProfileChooser::ProfileChooser(std::filesystem::path file, ConnectionPage& page, Controls controls, QObject* parent)
    : QObject(parent), page_(page), controls_(controls)
{
    // A file that cannot be read leaves profiles_ null, and showList() then disables the list and
    // the buttons for saving as new, renaming and removing.
    try {
        profiles_ = std::make_unique<Profiles>(file);
    } catch (const std::exception& e) {
        // The file is left as it is, for its owner to mend: no profile is offered, none written over it.
        note_ = e.what();
        profiles_.reset();
    }
    // The profile the settings name shows as its file has it: edits of an earlier session were
    // dropped or saved when it ended. One that is no longer there names none.
    page_.useProfile(profiles_ ? profiles_->find(page_.profileName()) : nullptr);
    showList();
    connect(controls_.list, &QComboBox::activated, this, &ProfileChooser::choose);
    connect(controls_.save, &QAction::triggered, this, &ProfileChooser::saveProfile);
    connect(controls_.revert, &QAction::triggered, this, &ProfileChooser::revertProfile);
    connect(controls_.saveAs, &QPushButton::clicked, this, &ProfileChooser::saveAs);
    connect(controls_.rename, &QPushButton::clicked, this, &ProfileChooser::renameProfile);
    connect(controls_.remove, &QPushButton::clicked, this, &ProfileChooser::removeProfile);
    connect(&page_, &ConnectionPage::changed, this, &ProfileChooser::showEdits);
}

void ProfileChooser::showList()
{
    // Clearing and refilling moves the current index, and nobody is to take that for a choice.
    const QSignalBlocker quiet(controls_.list);
    controls_.list->clear();
    // Its empty data is the name that choose() reads as no profile. It stays the current item
    // unless a name below matches the page's.
    controls_.list->addItem(tr("(no profile)"), QString());
    if (profiles_)
        for (const ConnectionProfile& p : profiles_->all()) {
            const QString name = QString::fromStdString(p.name);
            controls_.list->addItem(name, name);
            if (p.name == page_.profileName())
                controls_.list->setCurrentIndex(controls_.list->count() - 1);
        }
    const bool usable = profiles_ != nullptr;
    controls_.list->setEnabled(usable);
    controls_.saveAs->setEnabled(usable);
    controls_.rename->setEnabled(usable && !page_.profileName().empty());
    controls_.remove->setEnabled(usable && !page_.profileName().empty());
    showEdits();
}

void ProfileChooser::showEdits()
{
    const bool modified = page_.profileModified();
    const int current = controls_.list->currentIndex();
    // Index 0 is no profile and gets no mark. The name comes from the item's data, not its text,
    // so the star never becomes part of it however often this runs.
    if (current > 0) {
        const QString name = controls_.list->itemData(current).toString();
        controls_.list->setItemText(current, modified ? tr("%1 *").arg(name) : name);
        controls_.list->setItemData(current, modified ? tr("Edited, not saved") : QString(), Qt::ToolTipRole);
    }
    controls_.save->setEnabled(modified);
    controls_.revert->setEnabled(modified);
}

// Tells whether the caller may go on to another profile. Only Cancel says no; Save and Discard
// deal with the edits first. A save that fails throws instead of answering, and choose() relies on
// that.
bool ProfileChooser::mayLeaveProfile()
{
    if (!page_.profileModified())
        return true;
    const auto answer = ask(
        controls_.list->window(), tr("Edited profile"),
        tr("The connection settings differ from the profile %1 as saved. Save them in the profile?")
            .arg(QString::fromStdString(page_.profileName())),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    if (answer == QMessageBox::Save)
        saveProfile();
    else if (answer == QMessageBox::Discard)
        revertProfile();
    return answer != QMessageBox::Cancel;
}

void ProfileChooser::choose(int index)
{
    const std::string name = controls_.list->itemData(index).toString().toStdString();
    // The signal also comes when the current item is picked again, which must not ask about edits.
    if (name == page_.profileName())
        return;
    bool leave = false;
    try {
        leave = mayLeaveProfile();
    } catch (...) {
        // Edits that could not be saved stay, and so does the profile they are of.
        showList();
        throw;
    }
    if (!leave) {
        // The list already shows the new choice, so it is set back to the profile still in use.
        showList();
        return;
    }
    page_.useProfile(name.empty() ? nullptr : profiles_->find(name));
    page_.save();
    showList();
}

void ProfileChooser::saveProfile()
{
    if (!page_.profileModified())
        return;
    const ConnectionProfile edited = page_.asProfile(page_.profileName());
    rewrite([&](Profiles& profiles) { profiles.put(edited); },
            tr("Saved the profile %1").arg(QString::fromStdString(edited.name)));
    // Reached only once the file is written: if rewrite() throws, the page is not told that its
    // edits are saved.
    page_.profileSaved();
}

void ProfileChooser::revertProfile()
{
    if (!page_.profileName().empty())
        page_.useProfile(profiles_->find(page_.profileName()));
}

void ProfileChooser::saveAs()
{
    const QString name = askText(controls_.list->window(), tr("Save as a new profile"), tr("The new profile's name:"));
    if (name.trimmed().isEmpty())
        return;
    // Checked on the trimmed name, the one it is stored under, so that saving as new does not
    // write over a profile already there.
    if (profiles_->find(name.trimmed().toStdString()))
        throw std::runtime_error("There is a profile " + name.trimmed().toStdString() + " already");
    // The edits go to the new profile; the one they began from stays as its file has it.
    const ConnectionProfile profile = page_.asProfile(name.trimmed().toStdString());
    rewrite([&](Profiles& profiles) { profiles.put(profile); },
            tr("Saved the new profile %1").arg(QString::fromStdString(profile.name)));
    // Looked up after rewrite(), which replaces the profiles: a pointer found before it must not
    // be used any more.
    page_.useProfile(profiles_->find(profile.name));
    page_.save();
    showList();
}

void ProfileChooser::renameProfile()
{
    const std::string from = page_.profileName();
    const QString to = askText(controls_.list->window(), tr("Rename the profile"),
                               tr("The new name of %1:").arg(QString::fromStdString(from)), QString::fromStdString(from));
    if (to.trimmed().isEmpty() || to.trimmed().toStdString() == from)
        return;
    // The profile is renamed as saved; edits not saved stay edits of it.
    rewrite([&](Profiles& profiles) { profiles.rename(from, to.trimmed().toStdString()); },
            tr("Renamed the profile %1 to %2").arg(QString::fromStdString(from), to.trimmed()));
    page_.profileRenamed(to.trimmed().toStdString());
    page_.save();
    showList();
}

void ProfileChooser::removeProfile()
{
    const std::string name = page_.profileName();
    if (ask(controls_.list->window(), tr("Remove the profile"),
            tr("Remove the profile %1? The connection keeps its settings.").arg(QString::fromStdString(name))) !=
        QMessageBox::Yes)
        return;
    rewrite([&](Profiles& profiles) { profiles.remove(name); },
            tr("Removed the profile %1").arg(QString::fromStdString(name)));
    // The page lets go of the profile only after it is gone from the file, so a failed write
    // leaves the page as it was.
    page_.useProfile(nullptr);
    page_.save();
    showList();
}

// Applies the change to a copy, writes the copy to the file and only then takes it over. If the
// change or the writing throws, the profiles in memory stay as they were and wrote is not sent.
// profiles_ must not be null here.
void ProfileChooser::rewrite(const std::function<void(Profiles&)>& change, const QString& done)
{
    Profiles next = *profiles_;
    change(next);
    next.save();
    *profiles_ = std::move(next);
    emit wrote(tr("%1 in %2").arg(done, QString::fromStdString(profiles_->file().string())));
}
