// The connection page: where records go and how, kept per user (secrets
// excepted) and restored at start; in WSDL mode the services, ports and
// operations the document offers.
#pragma once

#include "BackgroundTask.h"
#include "Connection.h"

#include <QSettings>
#include <QWidget>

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
    // Keeps the settings for the next start, the secrets excepted.
    void save() const;

signals:
    // Whether any certificate is accepted: the window warns as long as it is.
    void insecureChanged(bool insecure);
    // Where records go changed: the mode, the endpoint or the WSDL location.
    void addressChanged();

private:
    void listOperations();

    std::unique_ptr<Ui::ConnectionPage> ui_;
    QSettings& store_;
    std::atomic<bool> cancel_{false};
    BackgroundTask listing_;
};
