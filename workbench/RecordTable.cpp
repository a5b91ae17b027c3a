/*
 * Holds a record file as an editable table, with the result of each row's latest run beside its
 * values. Loading reads the whole file into locals and only then replaces the table; each row
 * keeps its cells packed in one string, which is unpacked when needed. Edits pass through setCells
 * and apply, which feed undo and redo and drop the changed row's result. For a run, records()
 * hands out a separate copy of the rows, beginRun must precede the results, and setResult stamps
 * each with the current run number.
 */
#include "RecordTable.h"

#include "SavedFile.h"

#include "service/Commands.h"
#include "soap/MessageText.h"

#include <QBrush>
#include <QColor>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace {

// A fault past the first that repeats the one before it, or one no later
// row can mend (the header, the file's own form), ends the reading.
constexpr int MaxFaults = 50;

bool endsReading(const std::string& fault, const RecordFile& file)
{
    // The decision rests on the wording of the reader's messages, so a change to those texts has
    // to be made here too.
    return !file.readsOnAfterAnError() || fault.find("is not valid CSV") != std::string::npos ||
           fault.find("not closed") != std::string::npos || fault.find("is longer than") != std::string::npos;
}

// How a CSV file writes its lines, as its first line shows: its line end
// ("\n" alone, else "\r\n") and whether it quotes every field.
struct CsvStyle {
    std::string lineEnd = "\r\n";
    bool quotesAll = false;
};

CsvStyle styleOf(const std::string& path)
{
    // Binary mode keeps the '\r' before a line end, which is what tells the two styles apart.
    std::ifstream in(path, std::ios::binary);
    std::string first;
    std::getline(in, first);
    CsvStyle style;
    // getline removes the "\n" only: "a,b\r\n" leaves "a,b\r" and keeps the default, while "a,b\n"
    // leaves "a,b" and selects "\n". An empty file fails the read and keeps the default as well.
    if (in && (first.empty() || first.back() != '\r'))
        style.lineEnd = "\n";
    // A byte order mark aside, a header whose first name is quoted quotes them all.
    if (first.starts_with("\xEF\xBB\xBF"))
        first.erase(0, 3);
    style.quotesAll = first.starts_with('"');
    return style;
}

// What a record expects when its file leaves the column out.
std::string absentValue(const std::string& column)
{
    return column == "expect_EX_SUBRC" ? "0" : "";
}

// Cells packed one after the other, each as its length (4 bytes) and its bytes.
void pack(std::string& cells, const std::string& value)
{
    // The length is stored in the machine's own byte order, which is enough for cells that stay in
    // memory. The value "0" takes 5 bytes, and an empty one takes 4. A value must be shorter than
    // 4 GiB for its length to fit.
    const auto size = static_cast<std::uint32_t>(value.size());
    cells.append(reinterpret_cast<const char*>(&size), sizeof size).append(value);
}

std::vector<std::string> unpacked(const std::string& cells, const std::vector<std::string>& columns)
{
    std::vector<std::string> values;
    for (std::size_t at = 0; at < cells.size();) {
        std::uint32_t size;
        // Copied with memcpy because a length may start at any byte, not just at an aligned one.
        std::memcpy(&size, cells.data() + at, sizeof size);
        values.push_back(cells.substr(at + sizeof size, size));
        at += sizeof size + size;
    }
    // Columns a later record of the file brought.
    for (std::size_t c = values.size(); c < columns.size(); ++c)
        values.push_back(absentValue(columns[c]));
    return values;
}

std::string packed(const std::vector<std::string>& values)
{
    std::string cells;
    for (const std::string& value : values)
        pack(cells, value);
    return cells;
}

} // namespace

TableRecords::TableRecords(std::string file, RecordFormat format, std::vector<std::string> columns,
                           std::vector<Row> rows, std::vector<int> chosen)
    : file_(std::move(file)), format_(format), columns_(std::move(columns)), rows_(std::move(rows)),
      chosen_(std::move(chosen))
{
    // Rows reach this reader through rowOf, which is given their fields directly, so it needs
    // nothing from its stream.
    reader_.emplace(nothing_, file_, format_);
}

std::vector<std::pair<std::string, std::string>> TableRecords::fieldsOf(const Row& row) const
{
    std::vector<std::pair<std::string, std::string>> fields;
    std::vector<std::string> values = unpacked(row.cells, columns_);
    for (std::size_t c = 0; c < columns_.size(); ++c)
        fields.emplace_back(columns_[c], std::move(values[c]));
    return fields;
}

std::vector<std::string> TableRecords::faults() const
{
    // A checker of its own leaves reader_ untouched, since next() depends on that one having seen
    // the rows in order. A row that fails adds one entry, and the check goes on with the row after
    // it.
    std::istringstream nothing;
    RecordFile checker(nothing, file_, format_);
    std::vector<std::string> faults;
    for (const Row& row : rows_) {
        try {
            checker.rowOf(row.line, fieldsOf(row));
        } catch (const RecordFileError& e) {
            faults.push_back(soap::printableText(e.what()));
        }
    }
    return faults;
}

std::optional<RecordRow> TableRecords::next()
{
    // Every row is read, in order, so that a record is named as in the whole table.
    while (chosenAt_ < chosen_.size()) {
        // Only the next entry of chosen_ is compared, so the list must be ascending and free of
        // repeats. With {2, 5}, the first call reads rows 0 to 2 and returns row 2; the second
        // reads rows 3 to 5 and returns row 5.
        const std::size_t index = at_++;
        RecordRow row = reader_->rowOf(rows_.at(index).line, fieldsOf(rows_[index]));
        if (static_cast<int>(index) == chosen_[chosenAt_]) {
            ++chosenAt_;
            row.fields.clear();
            return row;
        }
    }
    return std::nullopt;
}

QStringList RecordTable::load(const std::string& path)
{
    QStringList faults;
    // Until beginResetModel everything goes into locals, so a file that cannot be opened throws
    // with the old table still in place.
    const RecordFormat format = recordFormatOf(path, {});
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("Cannot read the record file '" + path + "'");
    std::vector<std::string> columns;
    std::vector<Row> rows;
    RecordFile file(in, path, format);
    for (std::string last;;) {
        try {
            std::optional<RecordRow> row = file.next();
            if (!row)
                break;
            // The row starts with a place for each column known so far. If those are A and B and
            // the row gives A and C, then C is appended to columns, values and given alike, and B
            // gets its absent value. Earlier rows are not touched: unpacked() and cell() supply C
            // for them.
            std::vector<std::string> values(columns.size());
            std::vector<bool> given(columns.size());
            for (auto& [name, value] : row->fields) {
                auto column = std::find(columns.begin(), columns.end(), name);
                if (column == columns.end()) {
                    columns.push_back(name);
                    values.emplace_back();
                    given.push_back(false);
                    column = columns.end() - 1;
                }
                const auto c = static_cast<std::size_t>(column - columns.begin());
                values[c] = std::move(value);
                given[c] = true;
            }
            for (std::size_t c = 0; c < columns.size(); ++c)
                if (!given[c])
                    values[c] = absentValue(columns[c]);
            // A verdict of -1 means that the row has no result.
            rows.push_back({row->line, packed(values), -1, {}, nullptr});
        } catch (const RecordFileError& e) {
            // The same text twice means that reading on brings nothing new. A good row in between
            // does not reset the comparison.
            if (e.what() == last)
                break;
            last = e.what();
            // In the words weighing-cli check uses for it.
            faults << QString::fromStdString(withFullStop(soap::printableText(e.what())));
            if (faults.size() == MaxFaults || endsReading(e.what(), file))
                break;
        }
    }
    // An empty table is reported too, so the caller is not left with neither rows nor a reason.
    if (rows.empty() && faults.isEmpty())
        faults << QString::fromStdString(path + ": holds no record");

    beginResetModel();
    file_ = path;
    format_ = format;
    modified_ = false;
    // Edits name their cells by row and column number, so those of the old table would hit
    // unrelated cells in the new one.
    done_.clear();
    undone_.clear();
    lastRun_ = 0;
    // A CSV file is saved as it was written: its separator and its line ends.
    separator_ = format == RecordFormat::Csv && file.delimiter() ? file.delimiter() : ',';
    const CsvStyle style = format == RecordFormat::Csv ? styleOf(path) : CsvStyle{};
    lineEnd_ = style.lineEnd;
    quotesAll_ = style.quotesAll;
    columns_ = std::move(columns);
    rows_ = std::move(rows);
    endResetModel();
    return faults;
}

void RecordTable::saveCsv(const std::string& path)
{
    // The cells are unpacked against all the columns, so a row read before a later column appeared
    // still gets a field for it.
    saveWhole(QString::fromStdString(path), [&](QIODevice& file) {
        const auto line = [&](const std::vector<std::string>& values) {
            std::string text;
            for (std::size_t c = 0; c < values.size(); ++c) {
                if (c)
                    text += separator_;
                text += csvField(values[c], quotesAll_);
            }
            text += lineEnd_;
            file.write(text.data(), static_cast<qint64>(text.size()));
        };
        line(columns_);
        for (const Row& row : rows_)
            line(unpacked(row.cells, columns_));
    });
    // Reached only when saveWhole returns normally; after an exception the table still counts as
    // modified.
    modified_ = false;
}

std::unique_ptr<TableRecords> RecordTable::records(std::vector<int> chosen) const
{
    // Only the line and the cells are copied, which leaves the results behind and keeps edits made
    // during a run from reaching its records.
    std::vector<TableRecords::Row> rows;
    rows.reserve(rows_.size());
    for (const Row& row : rows_)
        rows.push_back({row.line, row.cells});
    return std::make_unique<TableRecords>(file_, format_, columns_, std::move(rows), std::move(chosen));
}

std::string RecordTable::cell(int row, int column) const
{
    // Steps from length to length and copies just the cell asked for, which spares data() from
    // unpacking the row for each cell it shows. Running off the end means that the column came
    // with a later record.
    const std::string& cells = rows_.at(static_cast<std::size_t>(row)).cells;
    std::size_t at = 0;
    for (int c = 0; at < cells.size(); ++c) {
        std::uint32_t size;
        std::memcpy(&size, cells.data() + at, sizeof size);
        if (c == column)
            return cells.substr(at + sizeof size, size);
        at += sizeof size + size;
    }
    return absentValue(columns_.at(static_cast<std::size_t>(column)));
}

void RecordTable::setResult(int row, Result result)
{
    Row& target = rows_.at(static_cast<std::size_t>(row));
    const auto verdict = result.verdict;
    target.verdict = static_cast<signed char>(verdict);
    target.failure = std::move(result.text);
    target.httpStatus = result.httpStatus;
    target.milliseconds = static_cast<float>(result.seconds * 1000);
    // beginRun must have raised lastRun_ already, or the result would be counted to the run
    // before. Views are not told here; that is left to resultsChanged.
    target.run = lastRun_;
    // The bytes are kept only for failed and errored rows that have some, so a long run of passed
    // rows does not hold on to its exchanges.
    const bool kept = (verdict == RecordResult::Verdict::Failed || verdict == RecordResult::Verdict::Error) &&
                      !(result.raw.request.empty() && result.raw.answer.empty());
    target.exchange = kept ? std::make_unique<RawExchange>(std::move(result.raw)) : nullptr;
}

const RawExchange* RecordTable::exchangeOf(int row) const
{
    return rows_.at(static_cast<std::size_t>(row)).exchange.get();
}

void RecordTable::resultsChanged(int first, int last)
{
    // The three result columns follow the record's own: with 8 columns they are 8, 9 and 10.
    const int column = static_cast<int>(columns_.size());
    emit dataChanged(index(first, column), index(last, column + 2));
}

void RecordTable::beginRun(const std::vector<int>& rows)
{
    // Raising the number is enough to make the untouched results old: a row last run in run 1 no
    // longer matches once run 2 begins. Rows taking part lose their verdict, so they count as
    // having no result until one arrives.
    ++lastRun_;
    for (const int row : rows) {
        Row& target = rows_.at(static_cast<std::size_t>(row));
        target.verdict = -1;
        target.failure.clear();
        target.exchange.reset();
        target.httpStatus = 0;
        target.milliseconds = 0;
    }
    // Every other row's result is marked as from an earlier run now.
    if (!rows_.empty())
        resultsChanged(0, static_cast<int>(rows_.size()) - 1);
}

bool RecordTable::fromEarlierRun(int row) const
{
    const Row& r = rows_.at(static_cast<std::size_t>(row));
    return r.verdict >= 0 && r.run != lastRun_;
}

int RecordTable::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows, so any valid parent gets 0.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RecordTable::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() || columns_.empty() ? 0 : static_cast<int>(columns_.size()) + 3;
}

QVariant RecordTable::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const Row& row = rows_.at(static_cast<std::size_t>(index.row()));
    const auto column = static_cast<std::size_t>(index.column());
    if (column < columns_.size()) {
        if (role == Qt::EditRole)
            return QString::fromStdString(cell(index.row(), index.column()));
        if (role != Qt::DisplayRole)
            return {};
        // A cell of a megabyte would take the table seconds to lay out: it shows its start.
        constexpr std::size_t Shown = 1000;
        // The cut at 1000 bytes can fall inside a UTF-8 character, so the last decoded unit is
        // dropped: 1500 ASCII letters show as 999 and an ellipsis. The edit role above returns the
        // whole value, so opening a long cell for editing does not shorten it.
        const std::string value = cell(index.row(), index.column());
        return value.size() <= Shown ? QString::fromStdString(value)
                                     : QString::fromUtf8(value.data(), Shown).chopped(1) + QChar(0x2026);
    }
    using Verdict = RecordResult::Verdict;
    const bool earlier = fromEarlierRun(index.row());
    // A result of an earlier run is greyed, its HTTP status and time with it.
    if (earlier && role == Qt::ForegroundRole)
        return QBrush(QColor(0x70, 0x70, 0x70));
    // These are the HTTP and time columns; a zero in either shows as blank.
    if (column > columns_.size()) {
        if (role != Qt::DisplayRole || row.verdict < 0)
            return {};
        if (column == columns_.size() + 1)
            return row.httpStatus ? QVariant(row.httpStatus) : QVariant();
        return row.milliseconds > 0 ? QVariant(QString::number(row.milliseconds, 'f', 1)) : QVariant();
    }
    // Without a result the failure text is empty, and so is the cell. In the tip below, the result
    // is filled in last, so a "%1" within it is not taken for a place.
    const QString result = row.verdict == static_cast<signed char>(Verdict::Passed)
                               ? QStringLiteral("passed")
                               : QString::fromStdString(row.failure);
    // The column is as wide as it is: the whole result shows in the tip.
    if (role == Qt::ToolTipRole && earlier)
        return QStringLiteral("From run %1 of this file; the last run, run %2, did not take this row.\n%3")
            .arg(row.run)
            .arg(lastRun_)
            .arg(result);
    if (role == Qt::ToolTipRole && !row.failure.empty())
        return QString::fromStdString(row.failure);
    if (role == Qt::DisplayRole)
        return earlier ? QStringLiteral("earlier run: ") + result : result;
    // Tested before the verdict's colours, so an old pass is grey and not green.
    if (role == Qt::BackgroundRole && earlier)
        return QBrush(QColor(0xee, 0xee, 0xee));
    if (role == Qt::BackgroundRole && row.verdict >= 0) {
        switch (static_cast<Verdict>(row.verdict)) {
        case Verdict::Passed:
            return QBrush(QColor(0xd9, 0xf2, 0xd9));
        case Verdict::Failed:
            return QBrush(QColor(0xfd, 0xe2, 0xe1));
        case Verdict::Error:
            return QBrush(QColor(0xff, 0xe8, 0xb0));
        case Verdict::Skipped:
            break;
        }
    }
    return {};
}

bool RecordTable::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // A typed value takes the same path as a batch, so it can be undone, and setting a cell to
    // what it already holds returns false.
    return role == Qt::EditRole && setCells({{index, value.toString()}});
}

bool RecordTable::setCells(const std::vector<std::pair<QModelIndex, QString>>& cells)
{
    // The whole batch becomes one undo step. Invalid indexes, result columns and unchanged values
    // are skipped, and the old values are all read before any is written.
    Edit edit;
    for (const auto& [index, value] : cells) {
        if (!index.isValid() || static_cast<std::size_t>(index.column()) >= columns_.size())
            continue;
        std::string after = value.toStdString();
        std::string before = cell(index.row(), index.column());
        if (before != after)
            edit.push_back({index.row(), index.column(), std::move(before), std::move(after)});
    }
    if (edit.empty())
        return false;
    apply(edit, false);
    done_.push_back(std::move(edit));
    // A new edit ends the line of undone ones, whose old values may no longer match the table.
    undone_.clear();
    return true;
}

bool RecordTable::undo()
{
    if (done_.empty())
        return false;
    // Applied before it changes stacks, so if writing throws, the edit remains on done_.
    apply(done_.back(), true);
    undone_.push_back(std::move(done_.back()));
    done_.pop_back();
    return true;
}

bool RecordTable::redo()
{
    if (undone_.empty())
        return false;
    apply(undone_.back(), false);
    done_.push_back(std::move(undone_.back()));
    undone_.pop_back();
    return true;
}

void RecordTable::apply(const Edit& edit, bool backwards)
{
    // The range starts inside out so that the first change sets both ends. The edit must not be
    // empty; setCells sees to that.
    int first = rows(), last = -1;
    for (const CellChange& change : edit) {
        write(change.row, change.column, backwards ? change.before : change.after);
        first = std::min(first, change.row);
        last = std::max(last, change.row);
    }
    // Undo sets this as well, since it can step back past the last save.
    modified_ = true;
    emit dataChanged(index(first, 0), index(last, static_cast<int>(columns_.size())));
}

void RecordTable::write(int rowIndex, int column, const std::string& value)
{
    Row& row = rows_.at(static_cast<std::size_t>(rowIndex));
    // A new value may differ in length, which would shift the cells after it, so the row is packed
    // afresh. That also writes out the absent values of later columns.
    std::vector<std::string> values = unpacked(row.cells, columns_);
    values[static_cast<std::size_t>(column)] = value;
    row.cells = packed(values);
    // The result no longer says what the row's values bring.
    row.verdict = -1;
    row.failure.clear();
    row.exchange.reset();
}

Qt::ItemFlags RecordTable::flags(const QModelIndex& index) const
{
    const Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // An invalid index has column -1, which becomes a huge number in the cast and so is not
    // editable.
    return static_cast<std::size_t>(index.column()) < columns_.size() ? flags | Qt::ItemIsEditable : flags;
}

QVariant RecordTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // Rows are numbered by their line in the file, not by their position in the table.
    if (orientation == Qt::Vertical)
        return QString::number(rows_.at(static_cast<std::size_t>(section)).line);
    const auto column = static_cast<std::size_t>(section);
    if (column < columns_.size())
        return QString::fromStdString(columns_[column]);
    return column == columns_.size() ? QStringLiteral("result") : column == columns_.size() + 1 ? QStringLiteral("HTTP")
                                                                                                   : QStringLiteral("ms");
}
