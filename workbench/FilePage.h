// Record files: a table of the records of a CSV, JSON Lines or JSON file,
// run all or in part over 1 to 16 connections off the user-interface
// thread, each row marked with its result, and the results exported as
// JUnit and JSON Lines by the writers of `weighing-cli check`.
#pragma once

#include "Connection.h"
#include "History.h"
#include "RecordTable.h"

#include <QTemporaryDir>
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
    void saveCsv(const QString& path);
    // Asks for a file and opens it, once the table's edits may go.
    void askToOpen();
    // Asks where and saves the table as CSV; whether it was saved.
    bool askToSave();
    // Whether the table's edits may go: true when there are none, or the
    // tester saved them or chose to drop them when asked; false to keep them.
    bool mayDropEdits();
    // Starts a run of the rows `rows` (all when empty); false when the file
    // has faults or a run is under way. Rows that fail the reader's check
    // since they were edited are listed when the run ends, and nothing is sent.
    bool run(std::vector<int> rows = {});
    void cancel();
    bool running() const { return worker_.joinable(); }

    void exportJUnit(const QString& path) const;
    void exportJsonLines(const QString& path) const;
    // The report `weighing-cli check --html` writes, with charts.
    void exportHtml(const QString& path) const;

    // Says where a run over `settings` posts to; while a run is under way, where it does.
    void showTarget(const ConnectionSettings& settings);

    RecordTable& table() { return table_; }
    // How long the last run took, in seconds.
    double runSeconds() const { return seconds_; }
    QStringList faults() const;

signals:
    // A run ended (done, cancelled or failed).
    void runFinished();
    // Exchanges were added to the history.
    void historyChanged();
    // The tester asked to see the exchange of a row that did not pass.
    void exchangeRequested(const RawExchange& exchange);
    // A file was written: what, and where.
    void wrote(const QString& message);

private:
    // What the table shows of one result.
    struct Outcome {
        RecordTable::Result result;
        bool sent;
    };

    // Runs `records`; `edited`: they hold edits not saved in their file.
    // With `lenientContract` the contract's differences are notes, not failures.
    void work(const ConnectionSettings& settings, long connections, TableRecords& records, bool edited,
              bool lenientContract);
    void showTargetText(const QString& text);
    void takeResults();
    // Widens the HTTP status's and the time's columns to the values of the `newest` results shown.
    void fitNumbers(std::size_t newest);
    void finishRun();
    void showFaults(const QStringList& faults);
    std::vector<int> selectedRows() const;
    void updateButtons();
    // The summary line: the file, its records, and whether they were edited.
    void showSummary();

    std::unique_ptr<Ui::FilePage> ui_;
    SettingsSource settings_;
    History& history_;
    RecordTable table_;
    std::uint64_t run_ = 0;   // the run's id in the history; 0 when it is not kept there
    std::string runProfile_;  // the profile the run went by, as the history names it
    bool fileFaulty_ = true;

    // The run under way.
    std::vector<int> runRows_;                 // table rows, in the order sent
    std::atomic<bool> cancel_{false};
    std::thread worker_;
    std::mutex lock_;
    std::deque<Outcome> arrived_;              // handed on by the run, not yet shown
    bool workerDone_ = false;
    std::string workerError_;
    std::string historyError_;                 // the first exchange the history could not keep
    std::vector<std::string> rowFaults_;       // of rows edited since the file was read
    QTimer poll_;
    std::size_t shown_ = 0;                    // results shown so far
    long counts_[4] = {};                      // by verdict
    long givenUp_ = 0;                         // skipped, though sent: under way when the run was cancelled
    double seconds_ = 0;

    // The last run's reports, written as its results came, so that a run
    // of any length holds none of them in memory; exported as copies.
    std::unique_ptr<QTemporaryDir> reports_;
    bool reported_ = false;
};
