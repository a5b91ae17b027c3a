// The connection page: where records go and how, kept per user (secrets
// excepted) and restored at start; in WSDL mode the services, ports and
// operations the document offers. Where a profile is in use, edits are the
// session's until the profile is saved: the page knows the profile as it
// showed it, and so whether what it shows now differs.
#pragma once

#include "BackgroundTask.h"
#include "Connection.h"

#include <QSettings>
#include <QWidget>

#include "records/Profiles.h"

#include <memory>
#include <string>

namespace Ui {
class ConnectionPage;
}

class ConnectionPage : public QWidget {
    Q_OBJECT
public:
    // Restores the settings kept in `store`, which must outlive the page.
    ConnectionPage(QSettings& store, QWidget* parent = nullptr);
    ~ConnectionPage() override;

    // The settings as the page shows them, the session's secrets included.
    ConnectionSettings settings() const;
    // Keeps the settings for the next start, the secrets excepted; never
    // writes a profile.
    void save();

    // Shows the settings of `profile`, or leaves them as they are and names
    // no profile (null); the session's secrets stay.
    void useProfile(const ConnectionProfile* profile);
    // The profile in use is now called `name`; the settings shown stay, edits included.
    void profileRenamed(const std::string& name);
    // The settings shown are now the profile's as saved.
    void profileSaved();
    // The settings shown, as a profile of the name `name`.
    ConnectionProfile asProfile(const std::string& name) const;
    const std::string& profileName() const { return profile_; }
    // Whether a profile is in use and the settings shown differ from it as saved.
    bool profileModified() const;

signals:
    // Whether any certificate is accepted: the window warns as long as it is.
    void insecureChanged(bool insecure);
    // A setting shown changed, or the profile in use, or whether it is saved.
    void changed();

private:
    // The settings shown, without whether they are the profile's as saved.
    ConnectionSettings shown() const;
    void listOperations();

    std::unique_ptr<Ui::ConnectionPage> ui_;
    std::string profile_;
    ConnectionProfile unedited_;   // the profile in use as the page showed it
    QSettings& store_;
    std::atomic<bool> cancel_{false};
    BackgroundTask listing_;
};
