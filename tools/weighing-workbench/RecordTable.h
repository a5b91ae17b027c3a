// The records of a file as a table the tester edits: every column of the
// file in its order, the rows in theirs, and each row's result once run.
// The file is read by the same reader as `weighing-cli check`, and edited
// rows are checked by it again before they are sent.
#pragma once

#include "RecordFile.h"
#include "RecordRun.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

class RecordTable : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Reads the file at `path`; its faults ("file:line: field: what"), none
    // when it is sound. The rows read are shown even so.
    QStringList load(const std::string& path);
    // Writes the table as CSV: its columns and rows in their order. Raises std::runtime_error.
    void saveCsv(const std::string& path) const;

    // The records of the rows `indices` (in table order), checked as the
    // reader checks a file's and named as in the whole file; nothing when a
    // row is at fault, with its faults in `faults`.
    std::optional<std::vector<RecordRow>> records(const std::vector<int>& indices, QStringList& faults) const;

    void setResult(int row, const RecordResult& result);
    void clearResults(const std::vector<int>& rows);

    const std::string& fileName() const { return file_; }
    int rows() const { return static_cast<int>(rows_.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Row {
        long line;
        std::vector<std::string> cells;
        std::optional<RecordResult::Verdict> verdict;
        std::string result;   // what the result column says
    };

    std::string file_;
    RecordFormat format_ = RecordFormat::Csv;
    std::vector<std::string> columns_;
    std::vector<Row> rows_;
};

// `value` as a CSV field: quoted when it holds a separator, a quote, a line
// break or surrounding blanks.
std::string csvField(const std::string& value);
