// The raw request: a body the tester writes as they like (starting from the
// exact bytes the Record page's record would send), with its SOAPAction and
// Content-Type, posted exactly as written through the same binding as a
// record (TLS, credentials, proxy, time limit) off the user-interface
// thread. What came shows as a record's outcome, or as the reader's error
// beside the raw answer; every written call goes into the history, marked.
#pragma once

#include "BackgroundTask.h"
#include "Submission.h"

#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Ui {
class RawRequestPage;
}

class RawRequestPage : public QWidget {
    Q_OBJECT
public:
    using SettingsSource = std::function<ConnectionSettings()>;
    using RecordSource = std::function<std::vector<std::string>()>;

    // Sends with the settings `settings` gives at the time and starts from
    // the record `record` gives; every exchange goes into `history`, which
    // must outlive the page.
    RawRequestPage(SettingsSource settings, RecordSource record, History& history, QWidget* parent = nullptr);
    ~RawRequestPage() override;

    // Puts the request the record would send in the editor: its body and SOAP action.
    void startFromRecord();
    // Puts `body` and `action` in the editor, as a request of the history was sent.
    void setRequest(const std::string& body, const std::string& action);
    std::string body() const;

    // Sends the body as written; false when a call is under way.
    bool send();
    void cancel();
    bool busy() const { return task_.running() || waiting_; }

protected:
    void showEvent(QShowEvent* event) override;

signals:
    // A written call ended: its outcome is shown and kept.
    void submitted(const Submission& submission);

private:
    void showOutcome(const Submission& submission);
    void setBusy(bool busy);

    std::unique_ptr<Ui::RawRequestPage> ui_;
    SettingsSource settings_;
    RecordSource record_;
    History& history_;
    std::atomic<bool> cancel_{false};
    bool waiting_ = false;   // until the result reached this thread
    BackgroundTask task_;
};
