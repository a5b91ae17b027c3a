/*
 * Shows a record file as a table, sends its records from a worker thread and exports the results.
 * run() copies the records and settings into the worker, which stores each sent exchange in the
 * history and queues the result in arrived_ under lock_. On the user-interface thread a timer
 * calls takeResults(), which moves queued results into the table and results_, and finishRun()
 * joins the worker once it has reported its end. A run counts as under way until that join, and
 * open() and run() refuse to start meanwhile.
 */
#include "FilePage.h"

#include "ui_FilePage.h"

#include "JUnitReport.h"
#include "ResultLine.h"
#include "Submission.h"

#include "Commands.h"

#include <QFileDialog>
#include <QHeaderView>

#include <fstream>

FilePage::FilePage(SettingsSource settings, History& history, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::FilePage>()), settings_(std::move(settings)), history_(history)
{
    ui_->setupUi(this);
    // The model comes first, as the view's selection model read in selectedRows() belongs to it.
    ui_->records->setModel(&table_);
    ui_->records->horizontalHeader()->setStretchLastSection(true);
    ui_->errors->setVisible(false);
    // Results are taken from the run in batches, so that a fast run never floods the event loop.
    poll_.setInterval(25);
    connect(&poll_, &QTimer::timeout, this, &FilePage::takeResults);

    connect(ui_->openFile, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, tr("Open a record file"), {},
                                                          tr("Record files (*.csv *.jsonl *.ndjson *.json)"));
        if (!path.isEmpty())
            open(path);
    });
    connect(ui_->saveFile, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, tr("Save as CSV"), {}, tr("CSV files (*.csv)"));
        if (!path.isEmpty())
            saveCsv(path);
    });
    connect(ui_->runAll, &QPushButton::clicked, this, [this] { run(); });
    connect(ui_->runSelected, &QPushButton::clicked, this, [this] {
        // An empty selection must not reach run(), which takes an empty list to mean all rows.
        if (const std::vector<int> rows = selectedRows(); !rows.empty())
            run(rows);
    });
    connect(ui_->cancelRun, &QPushButton::clicked, this, &FilePage::cancel);
    connect(ui_->exportJUnit, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, tr("Export JUnit"), {}, tr("JUnit XML (*.xml)"));
        if (!path.isEmpty())
            exportJUnit(path);
    });
    connect(ui_->exportJsonLines, &QPushButton::clicked, this, [this] {
        const QString path =
            QFileDialog::getSaveFileName(this, tr("Export JSON Lines"), {}, tr("JSON Lines (*.jsonl)"));
        if (!path.isEmpty())
            exportJsonLines(path);
    });
    updateButtons();
}

FilePage::~FilePage()
{
    // The worker uses members of the page, and destroying a joinable std::thread ends the program.
    // Setting the flag first keeps the join from waiting for the whole run.
    cancel_ = true;
    if (worker_.joinable())
        worker_.join();
}

void FilePage::open(const QString& path)
{
    // A run places its results by row number, so the table must not be replaced under it.
    if (running())
        return;
    const QStringList faults = table_.load(path.toStdString());
    fileFaulty_ = !faults.isEmpty();
    showFaults(faults);
    // The old results belong to the former file; clearing them also disables the exports.
    results_.clear();
    ui_->progress->setValue(0);
    ui_->summary->setText(tr("%1: %n record(s)", nullptr, table_.rows()).arg(path));
    updateButtons();
}

void FilePage::saveCsv(const QString& path) const
{
    table_.saveCsv(path.toStdString());
}

// Reads the texts back from the list widget, where showFaults() put them; no other copy is kept.
QStringList FilePage::faults() const
{
    QStringList all;
    for (int i = 0; i < ui_->errors->count(); ++i)
        all << ui_->errors->item(i)->text();
    return all;
}

void FilePage::showFaults(const QStringList& faults)
{
    ui_->errors->clear();
    ui_->errors->addItems(faults);
    ui_->errors->setVisible(!faults.isEmpty());
}

std::vector<int> FilePage::selectedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : ui_->records->selectionModel()->selectedRows())
        rows.push_back(index.row());
    // The selection may come in the order of clicking; sorted, rows 5, 2 and 9 are sent as 2, 5,
    // 9.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Derives all states afresh, so it has to be called after each change to the run, the table or the
// results.
void FilePage::updateButtons()
{
    const bool idle = !running();
    const bool runnable = idle && !fileFaulty_ && table_.rows() > 0;
    ui_->openFile->setEnabled(idle);
    ui_->runAll->setEnabled(runnable);
    ui_->runSelected->setEnabled(runnable);
    ui_->saveFile->setEnabled(idle && table_.rows() > 0);
    ui_->cancelRun->setEnabled(!idle);
    ui_->exportJUnit->setEnabled(idle && !results_.empty());
    ui_->exportJsonLines->setEnabled(idle && !results_.empty());
    ui_->connections->setEnabled(idle);
}

bool FilePage::run(std::vector<int> rows)
{
    if (running() || fileFaulty_)
        return false;
    if (rows.empty())
        for (int row = 0; row < table_.rows(); ++row)
            rows.push_back(row);
    QStringList faults;
    std::optional<std::vector<RecordRow>> records = table_.records(rows, faults);
    showFaults(faults);
    if (!records)
        return false;

    // Read once, here on the calling thread; the worker gets a copy, so later changes do not
    // affect the run.
    const ConnectionSettings settings = settings_();
    insecure_ = settings.acceptAnyCertificate;
    runRows_ = std::move(rows);
    table_.clearResults(runRows_);
    results_.clear();
    results_.reserve(runRows_.size());
    // The worker's shared fields can be reset without the lock, as no worker exists yet.
    arrived_.clear();
    workerDone_ = false;
    workerError_.clear();
    cancel_ = false;
    ui_->progress->setRange(0, static_cast<int>(runRows_.size()));
    ui_->progress->setValue(0);
    ui_->summary->setText(tr("Running %n record(s) …", nullptr, static_cast<int>(runRows_.size())));
    started_ = std::chrono::steady_clock::now();
    const long connections = ui_->connections->value();
    worker_ = std::thread([this, settings, connections, records = std::move(*records)] {
        std::string error;
        try {
            RecordRun run(connections, [&] { return settings.connect(cancel_); }, false, cancel_);
            std::size_t next = 0, reported = 0;
            const std::string address = settings.address();
            run.run([&]() -> std::optional<RecordRow> {
                if (next == records.size())
                    return std::nullopt;
                return records[next++];
            },
                    [&](const RecordResult& result) {
                        // Kept before it is shown, as every exchange is.
                        if (result.sent)
                            history_.append(historyEntryOf(result, records[reported].values, address), result.raw);
                        // Counted for unsent records too. The history pairs results with records
                        // by this position, so it relies on results arriving in the order of the
                        // records.
                        ++reported;
                        RecordResult shown = result;
                        // The history already has the raw data, so the copy held for display drops
                        // it; a passed result drops its exchanges as well.
                        shown.raw = {};
                        if (shown.verdict == RecordResult::Verdict::Passed)
                            shown.exchanges.clear();
                        std::lock_guard guard(lock_);
                        arrived_.push_back(std::move(shown));
                    });
        } catch (const std::exception& e) {
            // An exception leaving the thread function would end the program, so its text is kept
            // for finishRun() to show.
            error = withFullStop(e.what());
        }
        std::lock_guard guard(lock_);
        workerError_ = error;
        // Set after the last result is queued, so whoever sees it under the lock also finds all
        // results.
        workerDone_ = true;
    });
    poll_.start();
    updateButtons();
    return true;
}

void FilePage::cancel()
{
    // Only asks the run to stop; the page stays busy until takeResults() sees that the worker has
    // ended.
    cancel_ = true;
}

void FilePage::takeResults()
{
    std::deque<RecordResult> batch;
    bool done;
    {
        // Queue and end flag are read under one lock: if done is true, this batch holds the last
        // results. The swap keeps the lock short, and the table is updated outside it.
        std::lock_guard guard(lock_);
        batch.swap(arrived_);
        done = workerDone_;
    }
    for (RecordResult& result : batch) {
        // The count of results so far is the position of the next: with runRows_ 4, 7, 9 and two
        // results kept, this one belongs to row 9. Hence the row is marked before the result is
        // appended.
        table_.setResult(runRows_.at(results_.size()), result);
        results_.push_back(std::move(result));
    }
    ui_->progress->setValue(static_cast<int>(results_.size()));
    if (!batch.empty())
        emit historyChanged();
    if (done)
        finishRun();
}

void FilePage::finishRun()
{
    poll_.stop();
    // After the join running() is false and workerError_ can be read without the lock.
    worker_.join();
    seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    long passed = 0, failed = 0, errors = 0, skipped = 0;
    // The conditional chooses which counter to increment; a verdict other than the three named
    // counts as not sent.
    for (const RecordResult& r : results_)
        ++(r.verdict == RecordResult::Verdict::Passed   ? passed
           : r.verdict == RecordResult::Verdict::Failed ? failed
           : r.verdict == RecordResult::Verdict::Error  ? errors
                                                        : skipped);
    // Unsent records are left out of the rate: 90 passed, 6 failed and 4 errors in 4 s give 25.0
    // calls/s, however many were skipped.
    QString summary = tr("records: %1  passed: %2  failed: %3  errors: %4  not sent: %5  in %6 s: %7 calls/s")
                          .arg(results_.size())
                          .arg(passed)
                          .arg(failed)
                          .arg(errors)
                          .arg(skipped)
                          .arg(seconds_, 0, 'f', 2)
                          .arg(seconds_ > 0 ? static_cast<double>(passed + failed + errors) / seconds_ : 0.0, 0, 'f', 1);
    if (!workerError_.empty())
        summary += "\n" + QString::fromStdString(workerError_);
    ui_->summary->setText(summary);
    updateButtons();
    // Emitted last, so that receivers find the page idle with its results complete.
    emit runFinished();
}

void FilePage::exportJUnit(const QString& path) const
{
    const auto report = recordRunReport(path.toStdString(), table_.fileName(), insecure_);
    for (const RecordResult& r : results_)
        report->add(junitCaseOf(r));
    report->finish(seconds_);
}

void FilePage::exportJsonLines(const QString& path) const
{
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
    for (const RecordResult& r : results_)
        out << jsonLine(resultJson(r, insecure_)) << '\n';
    // Flushed before the test, so that an error in writing buffered data is noticed as well as a
    // failed open.
    out.flush();
    if (!out)
        throw std::runtime_error("Cannot write " + path.toStdString());
}
