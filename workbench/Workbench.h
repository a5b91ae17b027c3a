// The workbench: the tester's own records sent to the service they name,
// the raw exchange, the history of every exchange, and record files run as
// `weighing-cli check` runs them.
#pragma once

#include "History.h"

#include <QMainWindow>
#include <QSettings>

#include <filesystem>
#include <memory>

namespace Ui {
class Workbench;
}
class ConnectionPage;
class RecordPage;
class ExchangePage;
class HistoryPage;
class FilePage;
class RawRequestPage;
class ProfileChooser;
struct Submission;

class Workbench : public QMainWindow {
    Q_OBJECT
public:
    // Settings are kept in `store` and exchanges in `history`, both of
    // which must outlive the window; the connection profiles in `profiles`.
    Workbench(QSettings& store, History& history, std::filesystem::path profiles, QWidget* parent = nullptr);
    ~Workbench() override;

    ConnectionPage& connection() { return *connection_; }
    RecordPage& record() { return *record_; }
    ExchangePage& exchange() { return *exchange_; }
    HistoryPage& history() { return *history_; }
    FilePage& files() { return *files_; }
    RawRequestPage& rawRequest() { return *raw_; }

    // Opens a record file in the record-file page and shows that page.
    void openRecordFile(const QString& path);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void openEntry(const HistoryEntry& entry);
    // A submission's outcome and exchange shown, and the history read again.
    void shown(const Submission& submission);
    // Sends an entry's record again to where it went, or, as the tester
    // chooses when the connection points elsewhere now, to the connection.
    void sendAgain(const HistoryEntry& entry);

    std::unique_ptr<Ui::Workbench> ui_;
    QSettings& store_;
    History& kept_;
    ConnectionPage* connection_;
    RecordPage* record_;
    ExchangePage* exchange_;
    HistoryPage* history_;
    FilePage* files_;
    RawRequestPage* raw_;
    ProfileChooser* profiles_;
};
