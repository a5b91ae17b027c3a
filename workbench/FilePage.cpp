/*
 * Runs the records of a file against a service and shows each result in the file's table. run()
 * prepares everything on the window's thread and starts a worker thread in work(), which posts the
 * records, writes the reports to a temporary folder and queues outcomes in arrived_. A timer calls
 * takeResults() to move them into the table, and after the last batch finishRun() joins the worker
 * and sums up. What both threads touch during a run is guarded by lock_. The exports copy the
 * finished reports, so they need a run that got as far as setting reported_.
 */
#include "FilePage.h"

#include "records/HtmlReport.h"

#include "SavedFile.h"
#include "TitledDialogs.h"

#include "ui_FilePage.h"

#include "records/JUnitReport.h"
#include "records/ResultLine.h"
#include "Submission.h"
#include "Target.h"

#include "service/Commands.h"

#include "soap/MessageText.h"

#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>

#include <algorithm>
#include <chrono>
#include <deque>
#include <fstream>
#include <iterator>

#ifdef __GLIBC__
#include <malloc.h>
#endif

// Rows of a run that did not pass made as tall as their result; past these, the tip shows it.
constexpr long MaxTallRows = 500;

FilePage::FilePage(SettingsSource settings, History& history, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::FilePage>()), settings_(std::move(settings)), history_(history)
{
    ui_->setupUi(this);
    ui_->records->setModel(&table_);
    // Only this many rows are measured when columns are fitted to their contents, so a long file
    // does not make opening slow.
    ui_->records->horizontalHeader()->setResizeContentsPrecision(200);
    ui_->errors->setVisible(false);
    // Results are taken from the run in batches, ten times a second, so that
    // a fast run neither floods the event loop nor takes the CPU its calls need.
    poll_.setInterval(100);
    connect(&poll_, &QTimer::timeout, this, &FilePage::takeResults);

    connect(ui_->openFile, &QPushButton::clicked, this, &FilePage::askToOpen);
    // An edit marks the file; results coming in during a run do not.
    connect(&table_, &QAbstractItemModel::dataChanged, this, [this] {
        if (table_.modified())
            showSummary();
    });
    connect(ui_->saveFile, &QPushButton::clicked, this, &FilePage::askToSave);
    // A row that did not pass opens its exchange from its result (double-click, or Enter on it).
    const auto openExchange = [this](const QModelIndex& index) {
        if (index.isValid() && index.column() == table_.resultColumn())
            if (const RawExchange* raw = table_.exchangeOf(index.row()))
                emit exchangeRequested(*raw);
    };
    connect(ui_->records, &QAbstractItemView::activated, this, openExchange);
    connect(ui_->runAll, &QPushButton::clicked, this, [this] { run(); });
    connect(ui_->runSelected, &QPushButton::clicked, this, [this] {
        // The check for an empty selection matters: run() takes an empty list to mean every row,
        // so without it a click with nothing selected would post the whole file.
        if (const std::vector<int> rows = selectedRows(); !rows.empty())
            run(rows);
    });
    connect(ui_->cancelRun, &QPushButton::clicked, this, &FilePage::cancel);
    connect(ui_->exportJUnit, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, tr("Export JUnit"), {}, tr("JUnit XML (*.xml)"));
        if (!path.isEmpty()) {
            exportJUnit(path);
            emit wrote(tr("Exported the results as JUnit to %1").arg(path));
        }
    });
    connect(ui_->exportHtml, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, tr("Export an HTML report"), {}, tr("HTML (*.html)"));
        if (!path.isEmpty()) {
            exportHtml(path);
            emit wrote(tr("Exported the results as an HTML report to %1").arg(path));
        }
    });
    connect(ui_->exportJsonLines, &QPushButton::clicked, this, [this] {
        const QString path =
            QFileDialog::getSaveFileName(this, tr("Export JSON Lines"), {}, tr("JSON Lines (*.jsonl)"));
        if (!path.isEmpty()) {
            exportJsonLines(path);
            emit wrote(tr("Exported the results as JSON Lines to %1").arg(path));
        }
    });
    // Last, because both calls write to widgets that setupUi() has made.
    showTarget(settings_());
    updateButtons();
}

// The worker uses this page's members, so it has to end before they go; destroying a std::thread
// that is still joinable would also terminate the program. Setting cancel_ first keeps the join
// from waiting for the whole file.
FilePage::~FilePage()
{
    cancel_ = true;
    if (worker_.joinable())
        worker_.join();
}

void FilePage::open(const QString& path)
{
    if (running())
        return;
    // Loading does not ask about unsaved edits; askToOpen() does that before it comes here. A file
    // with faults can still be looked at, but fileFaulty_ keeps it from being run.
    const QStringList faults = table_.load(path.toStdString());
    fileFaulty_ = !faults.isEmpty();
    // The result, its HTTP status and time (the model's last columns) show first; the file's
    // columns as wide as their values.
    QHeaderView& header = *ui_->records->horizontalHeader();
    // The rows made tall for the last file's results are of that file: each file's rows begin at one height.
    QHeaderView& rowHeader = *ui_->records->verticalHeader();
    rowHeader.setDefaultSectionSize(rowHeader.defaultSectionSize());
    // The order the last file's columns were shown in is the header's own: each file's is its own.
    for (int column = 0; column < header.count(); ++column)
        header.moveSection(header.visualIndex(column), column);
    // Each move puts one column at its place from the left. With the result at column 5, columns
    // 5, 6 and 7 land at positions 0, 1 and 2, and the file's own columns follow in their order.
    if (const int result = table_.resultColumn(); result > 0) {
        for (int shown = 0; shown < 3; ++shown)
            header.moveSection(header.visualIndex(result + shown), shown);
        ui_->records->resizeColumnsToContents();
        // After the fit to contents, which would otherwise replace this width with that of the
        // longest result.
        header.resizeSection(result, 360);
    }
    showFaults(faults);
    // The reports still in the temporary folder are of the file before, so exporting stays off
    // until this one has been run.
    reported_ = false;
    ui_->progress->setValue(0);
    showSummary();
    updateButtons();
}

void FilePage::askToOpen()
{
    if (running() || !mayDropEdits())
        return;
    const QString path = QFileDialog::getOpenFileName(this, tr("Open a record file"), {},
                                                      tr("Record files (*.csv *.jsonl *.ndjson *.json)"));
    if (!path.isEmpty())
        open(path);
}

// Returns true only once the file is written. mayDropEdits() relies on this: a cancelled file
// dialog gives false, and the edits are kept.
bool FilePage::askToSave()
{
    if (running() || table_.rows() == 0)
        return false;
    const QString path = QFileDialog::getSaveFileName(this, tr("Save as CSV"), {}, tr("CSV files (*.csv)"));
    if (path.isEmpty())
        return false;
    saveCsv(path);
    return true;
}

// Keeps out of the way during a run, when the label tells of the run. An edit made after a run
// replaces that run's summary with the line for an edited file.
void FilePage::showSummary()
{
    if (table_.fileName().empty() || running())
        return;
    const QString file = QString::fromStdString(table_.fileName());
    ui_->summary->setText(table_.modified() ? tr("%1: %n record(s), edited and not saved", nullptr, table_.rows()).arg(file)
                                            : tr("%1: %n record(s)", nullptr, table_.rows()).arg(file));
}

void FilePage::showTarget(const ConnectionSettings& settings)
{
    // While a run is under way, the page says where that run posts to.
    if (running())
        return;
    showTargetText(tr("Runs against %1").arg(targetOf(settings)));
}

void FilePage::showTargetText(const QString& text)
{
    ui_->target->setText(text);
    // Wrapped where the page is narrow, and whole in the tip; a label's name is all a screen reader reads of it.
    ui_->target->setToolTip(text);
    ui_->target->setAccessibleName(text);
}

void FilePage::saveCsv(const QString& path)
{
    table_.saveCsv(path.toStdString());
    // Comes after the save, because the text depends on whether the table still counts as
    // modified.
    showSummary();
    emit wrote(tr("Saved %n record(s) as CSV to %1", nullptr, table_.rows()).arg(path));
}

// True means the caller may replace the records. Cancel gives false, and so does Save when the
// save itself was called off.
bool FilePage::mayDropEdits()
{
    if (!table_.modified())
        return true;
    const auto answer = ask(
        this, tr("Edited records"),
        tr("The records of %1 were edited. Save them first?").arg(QString::fromStdString(table_.fileName())),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    if (answer == QMessageBox::Discard)
        return true;
    return answer == QMessageBox::Save && askToSave();
}

// The list widget is the only store of the faults shown, so they are read back from it.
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

// Qt promises no order for selected rows, which can follow the order of the clicks. Sorting makes
// a partial run go through the file from top to bottom.
std::vector<int> FilePage::selectedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : ui_->records->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Has to be called after each change to what it reads: the run's state, the loaded rows,
// fileFaulty_ and reported_. The worker sets reported_, but `idle &&` comes first, so it is not
// read here while a run is under way.
void FilePage::updateButtons()
{
    const bool idle = !running();
    const bool runnable = idle && !fileFaulty_ && table_.rows() > 0;
    ui_->openFile->setEnabled(idle);
    ui_->runAll->setEnabled(runnable);
    ui_->runSelected->setEnabled(runnable);
    ui_->saveFile->setEnabled(idle && table_.rows() > 0);
    ui_->cancelRun->setEnabled(!idle);
    ui_->exportJUnit->setEnabled(idle && reported_);
    ui_->exportJsonLines->setEnabled(idle && reported_);
    ui_->exportHtml->setEnabled(idle && reported_);
    ui_->connections->setEnabled(idle);
}

// Returns false, with nothing changed, when a run is under way or the file has faults. An empty
// list stands for all rows.
bool FilePage::run(std::vector<int> rows)
{
    if (running() || fileFaulty_)
        return false;
    if (rows.empty())
        for (int row = 0; row < table_.rows(); ++row)
            rows.push_back(row);
    // Taken once and copied into the worker, so settings changed during the run do not reach it.
    const ConnectionSettings settings = settings_();
    runProfile_ = settings.profileLabel();
    // takeResults() finds the row of each result by its position in this list, so it has to hold
    // the same rows in the same order as the records given to the worker.
    runRows_ = rows;
    table_.beginRun(runRows_);
    showFaults({});
    // The members shared with the worker are reset without lock_, which is sound only because the
    // thread does not exist yet.
    arrived_.clear();
    workerDone_ = false;
    workerError_.clear();
    historyError_.clear();
    run_ = 0;
    rowFaults_.clear();
    shown_ = 0;
    std::fill(std::begin(counts_), std::end(counts_), 0);
    givenUp_ = 0;
    cancel_ = false;
    // Cleared before the folder is replaced: the old QTemporaryDir removes its files when it goes,
    // so the earlier reports can no longer be exported.
    reported_ = false;
    reports_ = std::make_unique<QTemporaryDir>();
    if (!reports_->isValid())
        throw std::runtime_error("Cannot make a temporary folder for the run's reports: " +
                                 reports_->errorString().toStdString());
    ui_->progress->setRange(0, static_cast<int>(runRows_.size()));
    ui_->progress->setValue(0);
    ui_->summary->setText(tr("Running %n record(s) …", nullptr, static_cast<int>(runRows_.size())));
    showTargetText(tr("Running against %1").arg(targetOf(settings)));
    // The captures are evaluated here, on the window's thread. The worker gets its own values from
    // the spin box, the check box and the table and touches no widget, which Qt allows on the
    // window's thread alone.
    worker_ = std::thread([this, settings, connections = static_cast<long>(ui_->connections->value()),
                           records = table_.records(std::move(rows)), edited = table_.modified(),
                           lenient = ui_->lenientContract->isChecked()] {
        work(settings, connections, *records, edited, lenient);
    });
    poll_.start();
    updateButtons();
    return true;
}

// Runs on the worker thread. Errors are caught and passed on as text, since an exception leaving a
// thread ends the program, and the last step sets workerDone_ on success and failure alike;
// without it the timer would poll forever.
void FilePage::work(const ConnectionSettings& settings, long connections, TableRecords& records, bool edited,
                    bool lenientContract)
{
    std::string error;
    std::vector<std::string> faults;
    try {
        // Checked for the whole run before anything is posted: one faulty row means that no record
        // is sent and no report is made.
        faults = records.faults();
        if (faults.empty()) {
            // The steady clock measures how long the run takes, as it does not jump when the
            // system's time is set; the system clock gives the start and end named in the reports.
            const auto started = std::chrono::steady_clock::now();
            const std::string address = settings.address();
            const auto junit = recordRunReport(reports_->filePath("junit.xml").toStdString(), records.file());
            // What the run's reports say of it: where its calls went, what was asked, how it ended.
            RunDescription described;
            described.program = std::string("weighing-workbench ") + WEIGHING_VERSION;
            described.command = "record file run";
            if (settings.byWsdl) {
                described.wsdl = address;
                described.wsdlService = TALUN_0602::ServiceName;
                described.wsdlPort = TALUN_0602::PortName;
            }
            described.profile = settings.profile;
            described.concurrency = connections;
            described.timeLimit = settings.timeLimit;
            described.records = records.file();
            described.insecure = settings.acceptAnyCertificate;
            described.lenientContract = lenientContract;
            described.started = std::chrono::system_clock::now();
            // `reported` counts every result, `done` leaves out the skipped ones, and `passed`
            // counts passes alone.
            long passed = 0, done = 0, reported = 0;
            std::ofstream lines(reports_->filePath("results.jsonl").toStdString(), std::ios::binary);
            // A report of records that are not the file's as it stands on disk says so in its title.
            CheckReport html(reports_->filePath("report.html").toStdString(),
                             edited ? records.file() + " (edited, not saved)" : records.file());
            // Results are handed on one at a time, so these need no lock. What came within a
            // moment is kept in the history in one transaction, and shown only once it is kept.
            bool historyFailed = false;
            // The run is kept as one: its summary, and the exchanges of the records that did not pass.
            std::uint64_t kept = 0;
            try {
                // When this fails, `kept` stays 0. finishRun() takes a run_ of 0 to mean that
                // there is no run in the history to complete.
                kept = history_.startRun(records.file(), address);
            } catch (const std::exception& e) {
                historyFailed = true;
                std::lock_guard guard(lock_);
                historyError_ = e.what();
            }
            {
                std::lock_guard guard(lock_);
                run_ = kept;
            }
            std::vector<std::pair<HistoryEntry, RawExchange>> toKeep;
            std::deque<Outcome> toShow;
            auto lastKept = std::chrono::steady_clock::now();
            // Writes the history without holding lock_, so a slow disk does not block the window;
            // the lock is taken only to note an error and to hand over the outcomes.
            const auto keepAndShow = [&] {
                if (!toKeep.empty() && !historyFailed) {
                    // A history that cannot be written is reported once; the run and its reports go on.
                    try {
                        history_.append(toKeep, kept);
                    } catch (const std::exception& e) {
                        historyFailed = true;
                        std::lock_guard guard(lock_);
                        historyError_ = e.what();
                    }
                }
                // Emptied even when the write failed, so exchanges that cannot be kept do not pile
                // up in memory for the rest of the run.
                toKeep.clear();
                lastKept = std::chrono::steady_clock::now();
                std::lock_guard guard(lock_);
                std::move(toShow.begin(), toShow.end(), std::back_inserter(arrived_));
                toShow.clear();
            };
            std::mutex endpointLock;
            RecordRun run(
                connections,
                [&] {
                    Connection connection = settings.connect(cancel_);
                    const std::string endpoint = endpointOf(*connection.port);
                    // Connections can be opened on several threads at once. The first one to get
                    // here names the endpoint for the reports, and the others leave it as it is.
                    std::lock_guard guard(endpointLock);
                    if (described.endpoint.empty())
                        described.endpoint = endpoint;
                    return connection;
                },
                false, cancel_);
            run.wordStopsAs({"not sent: the run was cancelled", "no answer: the call was given up on Cancel"});
            run.judgeContractLeniently(lenientContract);
            run.run(
                [&]() -> std::optional<RecordRow> { return records.next(); },
                [&](const RecordResult& result) {
                    using Verdict = RecordResult::Verdict;
                    // Kept with the values as they were sent, generated parts made.
                    if (result.sent && (result.verdict == Verdict::Failed || result.verdict == Verdict::Error))
                        toKeep.emplace_back(historyEntryOf(result, result.values, address), result.raw);
                    ++reported;
                    passed += result.verdict == Verdict::Passed ? 1 : 0;
                    done += result.verdict != Verdict::Skipped ? 1 : 0;
                    junit->add(junitCaseOf(result));
                    lines << jsonLine(resultJson(result, settings.acceptAnyCertificate)) << '\n';
                    html.add(result);
                    const std::string text = resultText(result);
                    // Hides the counter of the same name and is wider than it: skipped records are
                    // included. For these the raw exchange is left out, so a long run that goes
                    // well does not hold all its messages in memory.
                    const bool passed = result.verdict == Verdict::Passed || result.verdict == Verdict::Skipped;
                    toShow.push_back({{result.verdict, soap::printableText(text), result.ending.httpStatus,
                                       result.sent ? result.seconds : 0, passed ? RawExchange{} : result.raw},
                                      result.sent});
                    // Kept before shown, as every exchange is; the window shows results ten times a second.
                    if (toKeep.size() >= 256 || std::chrono::steady_clock::now() - lastKept > std::chrono::milliseconds(50))
                        keepAndShow();
                });
            // The limits above are tested only when a result comes in, so the last few can still
            // be waiting here. Without this call they would reach neither the history nor the
            // table.
            keepAndShow();
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            described.ended = std::chrono::system_clock::now();
            // Cancelling outranks the counts. Otherwise one skipped record is enough to miss
            // Passed: with 10 reported, 9 passed and 1 skipped, 9 is not 10 and the run is Failed.
            // A run of no records counts as passed, 0 being equal to 0.
            described.verdict = cancel_             ? RunDescription::Verdict::Interrupted
                                : passed == reported ? RunDescription::Verdict::Passed
                                                     : RunDescription::Verdict::Failed;
            // With 100 results of which 63 were skipped this reads "after 37 of 100 records".
            described.interruption = "after " + std::to_string(done) + " of " + std::to_string(reported) + " records";
            junit->finish(described);
            html.finish(described, html.summary(seconds));
            // Flushed before the test, because a full disk may show only when the buffer is
            // written out. The exception skips reported_, so a report that was cut short is not
            // offered for export.
            lines.flush();
            if (!lines)
                throw std::runtime_error("Cannot write the run's JSON Lines to a temporary file");
            // Held to the end of this block only, so it is free again when the lock is taken
            // below.
            std::lock_guard guard(lock_);
            seconds_ = seconds;
            reported_ = true;
        }
    } catch (const std::exception& e) {
        error = withFullStop(e.what());
    }
    // The outcomes were queued before this point, so whoever sees workerDone_ under the lock finds
    // all of them in arrived_ or already taken.
    std::lock_guard guard(lock_);
    workerError_ = error;
    rowFaults_ = std::move(faults);
    workerDone_ = true;
}

// Only raises the flag and returns at once. The run winds down on its own threads, and the page
// stays busy until takeResults() sees the worker done.
void FilePage::cancel()
{
    cancel_ = true;
}

void FilePage::takeResults()
{
    std::deque<Outcome> batch;
    bool done;
    {
        // Both are read under one lock, so `done` means that this batch is the last. Swapping
        // keeps the lock short: the table is updated after it is released.
        std::lock_guard guard(lock_);
        batch.swap(arrived_);
        done = workerDone_;
    }
    if (!batch.empty()) {
        // Start at opposite ends so that the first result sets both. Rows 7, 3 and 9 give the
        // range 3 to 9.
        int first = table_.rows(), last = -1;
        std::vector<int> tallRows;
        for (Outcome& outcome : batch) {
            // Pairs results with rows by count alone, so results must arrive in the order the rows
            // were given. at() raises if there were more results than rows.
            const int row = runRows_.at(shown_++);
            // Copied now because the result is moved into the table before the verdict is counted.
            const RecordResult::Verdict verdict = outcome.result.verdict;
            // The counts do not include this row yet: with 499 failures and errors so far it is
            // the 500th and still made tall, with 500 it is not.
            if ((verdict == RecordResult::Verdict::Failed || verdict == RecordResult::Verdict::Error) &&
                counts_[static_cast<int>(RecordResult::Verdict::Failed)] + counts_[static_cast<int>(RecordResult::Verdict::Error)] <
                    MaxTallRows)
                tallRows.push_back(row);
            table_.setResult(row, std::move(outcome.result));
            ++counts_[static_cast<int>(verdict)];
            // A call under way when the run was cancelled: sent, and given up.
            givenUp_ += verdict == RecordResult::Verdict::Skipped && outcome.sent;
            first = std::min(first, row);
            last = std::max(last, row);
        }
        // One notice for the whole batch instead of one for each row spares the view repeated
        // work.
        table_.resultsChanged(first, last);
        fitNumbers(batch.size());
        // The rows that did not pass are as tall as their whole result, as many as a tester reads.
        for (const int row : tallRows)
            ui_->records->resizeRowToContents(row);
        ui_->progress->setValue(static_cast<int>(shown_));
        emit historyChanged();
    }
    // Only after the batch is in the table, because the summary is made from the counts updated
    // above.
    if (done)
        finishRun();
}

// Expects shown_ to include the new results already. With 120 shown and 20 new ones it measures
// entries 100 to 119 of runRows_, so the cost follows the batch and not the file.
void FilePage::fitNumbers(std::size_t newest)
{
    // The HTTP status and the time are read as numbers: their columns grow to the widest value, never cut it.
    QHeaderView& header = *ui_->records->horizontalHeader();
    // The grid line takes one pixel of the column, which the cell's own size hint does not
    // include.
    const int grid = ui_->records->showGrid() ? 1 : 0;
    for (const int column : {table_.resultColumn() + 1, table_.resultColumn() + 2}) {
        int widest = header.sectionSize(column);
        for (std::size_t i = shown_ - newest; i < shown_; ++i)
            widest = std::max(widest, ui_->records->sizeHintForIndex(table_.index(runRows_[i], column)).width() + grid);
        if (widest > header.sectionSize(column))
            header.resizeSection(column, widest);
    }
}

void FilePage::finishRun()
{
    poll_.stop();
    // The wait is short, as workerDone_ is the last thing the worker sets. From here on nothing
    // else writes the shared members, so they are read below without lock_.
    worker_.join();
#ifdef __GLIBC__
    // The run's connections and records were freed on several threads' heaps: give those pages back.
    malloc_trim(0);
#endif
    using Verdict = RecordResult::Verdict;
    const long passed = counts_[static_cast<int>(Verdict::Passed)], failed = counts_[static_cast<int>(Verdict::Failed)],
               errors = counts_[static_cast<int>(Verdict::Error)], skipped = counts_[static_cast<int>(Verdict::Skipped)];
    // Skipped records are split in two: those given up were sent, the rest never were. The rate
    // counts only calls that came to a verdict: 90 passed, 6 failed and 4 errors in 2 seconds make
    // 50.0 calls/s. No time measured gives 0.0 instead of a division by zero.
    QString summary = tr("records: %1  passed: %2  failed: %3  errors: %4  given up: %5  not sent: %6  in %7 s: %8 calls/s")
                          .arg(shown_)
                          .arg(passed)
                          .arg(failed)
                          .arg(errors)
                          .arg(givenUp_)
                          .arg(skipped - givenUp_)
                          .arg(seconds_, 0, 'f', 2)
                          .arg(seconds_ > 0 ? static_cast<double>(passed + failed + errors) / seconds_ : 0.0, 0, 'f', 1);
    // Nothing was sent in this case, so the line replaces the summary instead of adding to it.
    if (!rowFaults_.empty()) {
        QStringList faults;
        for (const std::string& fault : rowFaults_)
            faults << QString::fromStdString(fault);
        showFaults(faults);
        summary = tr("Not run: %n edited row(s) cannot be sent as they stand.", nullptr, static_cast<int>(faults.size()));
    }
    if (!workerError_.empty())
        summary += "\n" + QString::fromStdString(workerError_);
    // The summary goes to the history before any history error is added to it. A failure here is
    // noted only if there was none before, so the first cause is the one shown.
    if (run_ && rowFaults_.empty()) {
        try {
            history_.finishRun(run_, summary.toStdString(), seconds_, runProfile_);
        } catch (const std::exception& e) {
            if (historyError_.empty())
                historyError_ = e.what();
        }
    }
    if (!historyError_.empty())
        summary += "\n" + QString::fromStdString(historyError_);
    ui_->summary->setText(summary);
    updateButtons();
    // showTarget() ignores changes during a run, so the label catches up with the settings as they
    // are now.
    showTarget(settings_());
    emit runFinished();
}

namespace {

// Copies a report of the run to where the user wants it.
void copyReport(const QString& from, const QString& to)
{
    // Opened before saveWhole() is called, so a missing report raises before the target is
    // touched. The copy goes in pieces of 64 KiB, so its memory does not grow with the report.
    QFile report(from);
    if (!report.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot read the report " + from.toStdString());
    saveWhole(to, [&](QIODevice& file) {
        char buffer[65536];
        for (qint64 got; (got = report.read(buffer, sizeof buffer)) > 0;)
            file.write(buffer, got);
    });
}

} // namespace

// As with the other two exports, reports_ is null until the first run, so this may be called only
// once a run has reported; the buttons are enabled on that condition.
void FilePage::exportJUnit(const QString& path) const
{
    copyReport(reports_->filePath("junit.xml"), path);
}

void FilePage::exportJsonLines(const QString& path) const
{
    copyReport(reports_->filePath("results.jsonl"), path);
}

void FilePage::exportHtml(const QString& path) const
{
    copyReport(reports_->filePath("report.html"), path);
}
