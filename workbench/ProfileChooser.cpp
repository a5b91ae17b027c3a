#include "ProfileChooser.h"

#include <QInputDialog>
#include <QMessageBox>

ProfileChooser::ProfileChooser(std::filesystem::path file, ConnectionPage& page, Controls controls, QObject* parent)
    : QObject(parent), page_(page), controls_(controls)
{
    try {
        profiles_ = std::make_unique<Profiles>(file);
    } catch (const std::exception& e) {
        // The file is left as it is, for its owner to mend: no profile is offered, none written over it.
        note_ = e.what();
        profiles_.reset();
    }
    // A profile the settings name that is no longer there names none.
    if (!profiles_ || !profiles_->find(page_.profileName()))
        page_.useProfile(nullptr);
    showList();
    connect(controls_.list, &QComboBox::activated, this, &ProfileChooser::choose);
    connect(controls_.saveAs, &QPushButton::clicked, this, &ProfileChooser::saveAs);
    connect(controls_.rename, &QPushButton::clicked, this, &ProfileChooser::renameProfile);
    connect(controls_.remove, &QPushButton::clicked, this, &ProfileChooser::removeProfile);
    connect(&page_, &ConnectionPage::saved, this, &ProfileChooser::keep);
}

void ProfileChooser::showList()
{
    const QSignalBlocker quiet(controls_.list);
    controls_.list->clear();
    controls_.list->addItem(tr("(no profile)"));
    if (profiles_)
        for (const ConnectionProfile& p : profiles_->all()) {
            controls_.list->addItem(QString::fromStdString(p.name));
            if (p.name == page_.profileName())
                controls_.list->setCurrentIndex(controls_.list->count() - 1);
        }
    const bool usable = profiles_ != nullptr;
    controls_.list->setEnabled(usable);
    controls_.saveAs->setEnabled(usable);
    controls_.rename->setEnabled(usable && !page_.profileName().empty());
    controls_.remove->setEnabled(usable && !page_.profileName().empty());
    emit chosen(QString::fromStdString(page_.profileName()));
}

void ProfileChooser::choose(int index)
{
    page_.useProfile(index <= 0 ? nullptr : profiles_->find(controls_.list->itemText(index).toStdString()));
    page_.save();
    showList();
}

void ProfileChooser::saveAs()
{
    const QString name = QInputDialog::getText(controls_.list->window(), tr("Save as a new profile"),
                                               tr("The new profile's name:"));
    if (name.trimmed().isEmpty())
        return;
    if (profiles_->find(name.trimmed().toStdString()))
        throw std::runtime_error("There is a profile " + name.trimmed().toStdString() + " already");
    ConnectionProfile profile = page_.asProfile(name.trimmed().toStdString());
    profiles_->put(profile);
    profiles_->save();
    page_.useProfile(profiles_->find(profile.name));
    page_.save();
    showList();
}

void ProfileChooser::renameProfile()
{
    const std::string from = page_.profileName();
    const QString to = QInputDialog::getText(controls_.list->window(), tr("Rename the profile"),
                                             tr("The new name of %1:").arg(QString::fromStdString(from)),
                                             QLineEdit::Normal, QString::fromStdString(from));
    if (to.trimmed().isEmpty() || to.trimmed().toStdString() == from)
        return;
    profiles_->rename(from, to.trimmed().toStdString());
    profiles_->save();
    page_.useProfile(profiles_->find(to.trimmed().toStdString()));
    page_.save();
    showList();
}

void ProfileChooser::removeProfile()
{
    const std::string name = page_.profileName();
    if (QMessageBox::question(controls_.list->window(), tr("Remove the profile"),
                              tr("Remove the profile %1? The connection keeps its settings.")
                                  .arg(QString::fromStdString(name))) != QMessageBox::Yes)
        return;
    profiles_->remove(name);
    profiles_->save();
    page_.useProfile(nullptr);
    page_.save();
    showList();
}

void ProfileChooser::keep(const ConnectionProfile& profile)
{
    if (!profiles_ || !profiles_->find(profile.name) || *profiles_->find(profile.name) == profile)
        return;
    profiles_->put(profile);
    profiles_->save();
}
