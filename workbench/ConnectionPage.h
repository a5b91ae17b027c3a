// The connection page: where records go and how, kept per user (secrets
// excepted) and restored at start; in WSDL mode the services, ports and
// operations the document offers.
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
    // Keeps the settings for the next start, the secrets excepted, and in
    // the active profile where there is one.
    void save();

    // Shows the settings of `profile`, or leaves them as they are and names
    // no profile (null); the session's secrets stay.
    void useProfile(const ConnectionProfile* profile);
    // The settings shown, as a profile of the name `name`.
    ConnectionProfile asProfile(const std::string& name) const;
    const std::string& profileName() const { return profile_; }

signals:
    // Whether any certificate is accepted: the window warns as long as it is.
    void insecureChanged(bool insecure);
    // Where records go changed: the mode, the endpoint, the WSDL location or the profile.
    void addressChanged();
    // The settings were kept: the active profile, where there is one, takes them.
    void saved(const ConnectionProfile& profile);

private:
    void listOperations();

    std::unique_ptr<Ui::ConnectionPage> ui_;
    std::string profile_;
    QSettings& store_;
    std::atomic<bool> cancel_{false};
    BackgroundTask listing_;
};
