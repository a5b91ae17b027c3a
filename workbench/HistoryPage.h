// The history's list, newest first, filtered by SHNUMBER, outcome and day
// (UTC); an entry opens in the editor and the raw view, or is sent again.
#pragma once

#include "History.h"

#include <QAbstractTableModel>
#include <QWidget>

#include <memory>
#include <variant>
#include <vector>

namespace Ui {
class HistoryPage;
}

class HistoryModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Shows the entries of `all` and the runs of `runs` (each oldest first)
    // that pass the filter, newest first; a filter by SHNUMBER or outcome
    // shows exchanges alone.
    void show(const std::vector<HistoryEntry>& all, const std::vector<HistoryRun>& runs, const QString& shipment,
              int outcome, const QString& day);
    // The entry of `row`; null for a run.
    const HistoryEntry* entry(int row) const { return std::get_if<HistoryEntry>(&shown_.at(static_cast<std::size_t>(row))); }
    // The run of `row`; null for an entry.
    const HistoryRun* run(int row) const { return std::get_if<HistoryRun>(&shown_.at(static_cast<std::size_t>(row))); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<std::variant<HistoryEntry, HistoryRun>> shown_;
};

class HistoryPage : public QWidget {
    Q_OBJECT
public:
    // `history` must outlive the page.
    HistoryPage(const History& history, QWidget* parent = nullptr);
    ~HistoryPage() override;

    // Reads the history again, as the filter stands; while the page is
    // hidden, only once it shows again.
    void refresh();
    // The entry selected, if any.
    const HistoryEntry* selected() const;

signals:
    void openRequested(const HistoryEntry& entry);
    // A run was opened: its record file, to open again.
    void runOpenRequested(const HistoryRun& run);
    void sendAgainRequested(const HistoryEntry& entry);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void read();

    std::unique_ptr<Ui::HistoryPage> ui_;
    const History& history_;
    HistoryModel model_;
    bool stale_ = true;
};
