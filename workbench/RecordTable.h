// The records of a file as a table the tester edits: every column of the
// file in its order, the rows in theirs, and each row's result once run.
// A row's result is of the run it came from: an edit clears it, as it no
// longer says what the row's values bring, and a row a later run did not
// take shows its result marked as from an earlier run.
// The file is read by the same reader as `weighing-cli check`, and edited
// rows are checked by it again before they are sent. A row's cells are
// kept packed in one string, so that a file of many records stays small.
#pragma once

#include "records/RecordFile.h"
#include "records/RecordRun.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// The table's records as they stood when a run began, read row by row as
// the reader reads a file's: checked, and named as in the whole table.
class TableRecords {
public:
    struct Row {
        long line;
        std::string cells;   // packed
    };

    TableRecords(std::string file, RecordFormat format, std::vector<std::string> columns, std::vector<Row> rows,
                 std::vector<int> chosen);

    // Every row's faults ("file:line: field: what"); none when all can be sent.
    std::vector<std::string> faults() const;
    // The next chosen record, or nothing after the last. Raises RecordFileError.
    std::optional<RecordRow> next();
    std::size_t size() const { return chosen_.size(); }
    const std::string& file() const { return file_; }

private:
    std::vector<std::pair<std::string, std::string>> fieldsOf(const Row& row) const;

    std::string file_;
    RecordFormat format_;
    std::vector<std::string> columns_;
    std::vector<Row> rows_;
    std::vector<int> chosen_;   // ascending
    std::size_t at_ = 0;        // the next row to read
    std::size_t chosenAt_ = 0;
    std::istringstream nothing_;
    std::optional<RecordFile> reader_;
};

class RecordTable : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Reads the file at `path`; its faults ("file:line: field: what"), none
    // when it is sound. The rows read are shown even so.
    QStringList load(const std::string& path);
    // Writes the table as CSV: its columns and rows in their order, with
    // the separator, line ends and quoting (every field, or where needed)
    // of the CSV file it was read from.
    // Raises std::runtime_error.
    void saveCsv(const std::string& path);
    // Whether a cell was edited since the file was read or saved.
    bool modified() const { return modified_; }

    // The rows `chosen` (ascending table rows) as they stand, for a run.
    std::unique_ptr<TableRecords> records(std::vector<int> chosen) const;

    // What a row's result column says, beside the HTTP status and time of its call.
    struct Result {
        RecordResult::Verdict verdict;
        std::string text;        // what failed; empty for a pass
        int httpStatus = 0;      // of its answer; 0 when none came
        double seconds = 0;      // how long its call took; 0 when it was not sent
        RawExchange raw;         // the exchange of a row that did not pass, kept to be shown
    };
    void setResult(int row, Result result);
    // The exchange of a row that failed or met an error in the last run; null for another.
    const RawExchange* exchangeOf(int row) const;
    // The columns after the file's: its result, its HTTP status and its time.
    int resultColumn() const { return static_cast<int>(columns_.size()); }
    // Marks the rows `first` to `last` changed, once a batch of results is in.
    void resultsChanged(int first, int last);
    // Begins a run of `rows`: their results go, and the others' are from an earlier run now.
    void beginRun(const std::vector<int>& rows);
    // Whether a row's result is from a run before the last one.
    bool fromEarlierRun(int row) const;

    const std::string& fileName() const { return file_; }
    int rows() const { return static_cast<int>(rows_.size()); }
    std::string cell(int row, int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    // Writes `cells` (of the file's columns; others are skipped) as one edit, undone and redone as one.
    // Whether any was written.
    bool setCells(const std::vector<std::pair<QModelIndex, QString>>& cells);
    // The tester's edits since the file was read, undone and redone in turn; whether there was one.
    bool undo();
    bool redo();
    bool canUndo() const { return !done_.empty(); }
    bool canRedo() const { return !undone_.empty(); }
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Row {
        long line;
        std::string cells;           // packed
        signed char verdict = -1;    // a RecordResult::Verdict, or -1 before a run
        std::string failure;         // what the result column says when the row did not pass
        std::unique_ptr<RawExchange> exchange;   // of a row that did not pass
        int httpStatus = 0;
        float milliseconds = 0;
        std::uint32_t run = 0;       // the run its result came from
    };

    // A cell's value before and after one of the tester's edits.
    struct CellChange {
        int row;
        int column;
        std::string before;
        std::string after;
    };
    using Edit = std::vector<CellChange>;
    void write(int row, int column, const std::string& value);
    // Gives the cells of `edit` their values before (or after) it; the edit as it goes the other way.
    void apply(const Edit& edit, bool backwards);

    std::vector<Edit> done_;     // oldest first
    std::vector<Edit> undone_;   // the last undone last
    std::string file_;
    RecordFormat format_ = RecordFormat::Csv;
    char separator_ = ',';
    std::string lineEnd_ = "\r\n";
    bool quotesAll_ = false;   // the file quoted every field
    bool modified_ = false;
    std::uint32_t lastRun_ = 0;   // runs of this file since it was read, the last one's number
    std::vector<std::string> columns_;
    std::vector<Row> rows_;
};

