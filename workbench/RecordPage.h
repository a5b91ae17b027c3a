// The record editor: IM_CARWGHT's fields as the contract describes them,
// the test record to start from, Send (Ctrl+Return) off the user-interface
// thread with Cancel, and the outcome: the answer's fields, the fault's or
// the error.
#pragma once

#include "BackgroundTask.h"
#include "Submission.h"

#include <QLineEdit>
#include <QWidget>

#include <atomic>
#include <functional>
#include <string>
#include <memory>
#include <string>
#include <vector>

namespace Ui {
class RecordPage;
}

class RecordPage : public QWidget {
    Q_OBJECT
public:
    using SettingsSource = std::function<ConnectionSettings()>;

    // Sends with the settings `settings` gives at the time; every exchange
    // goes into `history`, which must outlive the page.
    RecordPage(SettingsSource settings, History& history, QWidget* parent = nullptr);
    ~RecordPage() override;

    std::vector<std::string> values() const;
    void setValues(const std::vector<std::string>& values);
    // Shows what came of a submission, and the contract's verdict where it has one.
    void showOutcome(const Submission& submission);

    // Sends the record as it stands, to `endpoint` where one is given (else
    // where the connection points); false when a call is still under way.
    bool send(const std::string& endpoint = {});
    void cancel();
    bool sending() const { return task_.running() || waiting_; }

    // Says where a Send over `settings` posts to; while a call runs, it stays as it was.
    void showTarget(const ConnectionSettings& settings);

signals:
    // A submission ended and its outcome is shown.
    void submitted(const Submission& submission);

private:
    std::unique_ptr<Ui::RecordPage> ui_;
    SettingsSource settings_;
    History& history_;
    std::vector<QLineEdit*> fields_;
    std::atomic<bool> cancel_{false};
    bool waiting_ = false;   // until the result reached this thread
    BackgroundTask task_;
};
