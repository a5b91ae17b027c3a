// Record files: a table of the records of a CSV, JSON Lines or JSON file,
// run all or in part over 1 to 16 connections off the user-interface
// thread, each row marked with its result, and the results exported as
// JUnit and JSON Lines by the writers of `weighing-cli check`.
#pragma once

#include "Connection.h"
#include "History.h"
#include "RecordTable.h"

#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Ui {
class FilePage;
}

class FilePage : public QWidget {
    Q_OBJECT
public:
    using SettingsSource = std::function<ConnectionSettings()>;

    // `history` keeps every exchange of a run and must outlive the page.
    FilePage(SettingsSource settings, History& history, QWidget* parent = nullptr);
    ~FilePage() override;

    // Opens the record file at `path`; its faults are listed, and a file with faults is not run.
    void open(const QString& path);
    void saveCsv(const QString& path) const;
    // Runs the rows `rows` (all when empty); false when nothing could be run.
    bool run(std::vector<int> rows = {});
    void cancel();
    bool running() const { return worker_.joinable(); }

    void exportJUnit(const QString& path) const;
    void exportJsonLines(const QString& path) const;

    RecordTable& table() { return table_; }
    // How long the last run took, in seconds.
    double runSeconds() const { return seconds_; }
    QStringList faults() const;

signals:
    // A run ended (done, cancelled or failed).
    void runFinished();
    // Exchanges were added to the history.
    void historyChanged();

private:
    void takeResults();
    void finishRun();
    void showFaults(const QStringList& faults);
    std::vector<int> selectedRows() const;
    void updateButtons();

    std::unique_ptr<Ui::FilePage> ui_;
    SettingsSource settings_;
    History& history_;
    RecordTable table_;
    bool fileFaulty_ = true;

    // The run under way.
    std::vector<int> runRows_;                 // table rows, in the order sent
    std::atomic<bool> cancel_{false};
    std::thread worker_;
    std::mutex lock_;
    std::deque<RecordResult> arrived_;         // handed on by the run, not yet shown
    bool workerDone_ = false;
    std::string workerError_;
    QTimer poll_;
    std::chrono::steady_clock::time_point started_;

    // The last run's results, for export.
    std::vector<RecordResult> results_;
    double seconds_ = 0;
    bool insecure_ = false;
};
