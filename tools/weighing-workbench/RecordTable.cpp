/*
 * Holds the records of one file as an editable Qt table, saves them as CSV and turns rows back
 * into checked records for a run. load() fills columns_ and rows_, on which the other methods
 * work; each row keeps its cells as plain text in the order of columns_. One more column after
 * those shows the row's result, so an index equal to columns_.size() means the result. An edit
 * through setData() drops the row's result, records() sends the current cells through RecordFile's
 * checks, and setResult() enters what a run gave.
 */
#include "RecordTable.h"

#include "soap/MessageText.h"

#include <QBrush>
#include <QColor>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

// A fault past the first that repeats the one before it, or one no later
// row can mend (the header, the file's own form), ends the reading.
constexpr int MaxFaults = 50;

// The kind of a fault is told by the wording of its message alone, so these phrases must stay in
// step with what RecordFile raises. In a JSON array the first fault ends the reading, whatever it
// says.
bool endsReading(const std::string& fault, RecordFormat format)
{
    return format == RecordFormat::JsonArray || fault.find("header") != std::string::npos ||
           fault.find("is not valid CSV") != std::string::npos || fault.find("not closed") != std::string::npos ||
           fault.find("is longer than") != std::string::npos;
}

// What a record expects when its file leaves the column out.
std::string absentValue(const std::string& column)
{
    // The table needs a cell for each column in each row. A record without expect_EX_SUBRC
    // therefore shows "0" and is saved with it; other missing columns become empty cells.
    return column == "expect_EX_SUBRC" ? "0" : "";
}

} // namespace

std::string csvField(const std::string& value)
{
    // A semicolon calls for quotes too, although saveCsv() separates by commas. An empty value
    // stays unquoted, and the test for it keeps front() and back() off an empty string.
    const bool quoted = value.find_first_of(",;\"\r\n") != std::string::npos ||
                        (!value.empty() && (value.front() == ' ' || value.back() == ' '));
    if (!quoted)
        return value;
    std::string out = "\"";
    // A quote inside the value is doubled: a "b" comes out as "a ""b""".
    for (const char c : value)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

QStringList RecordTable::load(const std::string& path)
{
    // Everything is gathered in locals first, so a file that cannot be opened raises its exception
    // while the table still holds what it held before.
    QStringList faults;
    std::vector<std::string> columns;
    std::vector<RecordRow> read;
    const RecordFormat format = recordFormatOf(path, {});
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("Cannot read the record file '" + path + "'");
    RecordFile file(in, path, format);
    // Reading goes on after a fault, so that one pass can report several. `last` outlives the
    // single turn of the loop to show when the reader repeats itself.
    for (std::string last;;) {
        try {
            std::optional<RecordRow> row = file.next();
            if (!row)
                break;
            // Columns stand in the order they first appear in any record: fields a, b in the first
            // and c, a in the second give a, b, c.
            for (const auto& [name, value] : row->fields)
                if (std::find(columns.begin(), columns.end(), name) == columns.end())
                    columns.push_back(name);
            read.push_back(std::move(*row));
        } catch (const RecordFileError& e) {
            if (e.what() == last)
                break;
            last = e.what();
            faults << QString::fromStdString(soap::printableText(e.what()));
            if (faults.size() == MaxFaults || endsReading(e.what(), format))
                break;
        }
    }
    // An empty file is named as a fault only when no other fault already explains why there are no
    // rows.
    if (read.empty() && faults.isEmpty())
        faults << QString::fromStdString(path + ": holds no record");

    // Columns and rows change together between the begin and end of the reset, since a view must
    // not ask for cells while they disagree.
    beginResetModel();
    file_ = path;
    format_ = format;
    columns_ = std::move(columns);
    rows_.clear();
    for (RecordRow& r : read) {
        Row row{r.line, {}, std::nullopt, {}};
        for (const std::string& column : columns_) {
            // columns_ holds each name once, so no value is moved from twice; where a record
            // repeats a field name, its first value counts.
            const auto given = std::find_if(r.fields.begin(), r.fields.end(),
                                            [&](const auto& field) { return field.first == column; });
            row.cells.push_back(given == r.fields.end() ? absentValue(column) : std::move(given->second));
        }
        rows_.push_back(std::move(row));
    }
    endResetModel();
    return faults;
}

void RecordTable::saveCsv(const std::string& path) const
{
    // The whole text is built in memory before the target is opened, because opening it truncates
    // what was there.
    std::ostringstream out;
    for (std::size_t c = 0; c < columns_.size(); ++c)
        out << (c ? "," : "") << csvField(columns_[c]);
    out << "\r\n";
    for (const Row& row : rows_) {
        for (std::size_t c = 0; c < row.cells.size(); ++c)
            out << (c ? "," : "") << csvField(row.cells[c]);
        out << "\r\n";
    }
    // Binary mode keeps the "\r\n" written above as it is; text mode on Windows would turn it into
    // "\r\r\n".
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << out.str();
    // Flushed before the check, as a full disk may show only once the buffered bytes are written.
    file.flush();
    if (!file)
        throw std::runtime_error("Cannot write the record file '" + path + "'");
}

std::optional<std::vector<RecordRow>> RecordTable::records(const std::vector<int>& indices, QStringList& faults) const
{
    // Every row is read, in order, so that a record is named as in the whole file.
    std::istringstream nothing;
    // The checker gets an empty stream because only rowOf() is called on it; the file name and
    // format are those of the last load.
    RecordFile checker(nothing, file_, format_);
    std::vector<RecordRow> all;
    for (const Row& row : rows_) {
        std::vector<std::pair<std::string, std::string>> fields;
        for (std::size_t c = 0; c < columns_.size(); ++c)
            fields.emplace_back(columns_[c], row.cells[c]);
        try {
            all.push_back(checker.rowOf(row.line, std::move(fields)));
        } catch (const RecordFileError& e) {
            faults << QString::fromStdString(soap::printableText(e.what()));
            // An empty record takes the place of the faulty one and checking goes on, so that the
            // faults of later rows are reported in the same pass.
            all.emplace_back();
        }
    }
    // `faults` must come in empty: an entry already there would also make the answer nothing.
    if (!faults.isEmpty())
        return std::nullopt;
    std::vector<RecordRow> chosen;
    // The records are moved out, so an index may appear only once in `indices`. One outside the
    // table makes at() throw.
    for (const int index : indices)
        chosen.push_back(std::move(all.at(static_cast<std::size_t>(index))));
    return chosen;
}

void RecordTable::setResult(int row, const RecordResult& r)
{
    using Verdict = RecordResult::Verdict;
    Row& target = rows_.at(static_cast<std::size_t>(row));
    target.verdict = r.verdict;
    // Failed shows both sides of the comparison, Error the outcome alone; what remains is Skipped,
    // with its reason.
    target.result = r.verdict == Verdict::Passed ? "passed"
                    : r.verdict == Verdict::Failed
                        ? "failed: expected " + r.expectation() + ", got " + r.outcome()
                    : r.verdict == Verdict::Error ? r.outcome()
                                                  : "skipped: " + r.reason;
    target.result = soap::printableText(target.result);
    // With four columns the cells are 0 to 3 and the result is 4. Only that cell is announced, as
    // the others did not change.
    const QModelIndex cell = index(row, static_cast<int>(columns_.size()));
    emit dataChanged(cell, cell);
}

void RecordTable::clearResults(const std::vector<int>& rows)
{
    for (const int row : rows) {
        rows_.at(static_cast<std::size_t>(row)).verdict.reset();
        rows_.at(static_cast<std::size_t>(row)).result.clear();
    }
    // One signal covers the result column of the whole table, whichever rows were cleared. An
    // empty table is left out, since its last row would be -1.
    if (!rows_.empty())
        emit dataChanged(index(0, static_cast<int>(columns_.size())),
                         index(static_cast<int>(rows_.size()) - 1, static_cast<int>(columns_.size())));
}

int RecordTable::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RecordTable::columnCount(const QModelIndex& parent) const
{
    // The result column exists only beside others: three columns give 4, none gives 0 and not 1.
    return parent.isValid() || columns_.empty() ? 0 : static_cast<int>(columns_.size()) + 1;
}

QVariant RecordTable::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const Row& row = rows_.at(static_cast<std::size_t>(index.row()));
    const auto column = static_cast<std::size_t>(index.column());
    if (column < columns_.size())
        return role == Qt::DisplayRole || role == Qt::EditRole ? QString::fromStdString(row.cells[column]) : QVariant();
    if (role == Qt::DisplayRole)
        return QString::fromStdString(row.result);
    // A skipped row leaves the switch without a colour, as does a row not yet run.
    if (role == Qt::BackgroundRole && row.verdict) {
        using Verdict = RecordResult::Verdict;
        switch (*row.verdict) {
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
    // An invalid index has column -1, which becomes a huge number here; the next test refuses it
    // along with the result column.
    const auto column = static_cast<std::size_t>(index.column());
    if (role != Qt::EditRole || !index.isValid() || column >= columns_.size())
        return false;
    Row& row = rows_.at(static_cast<std::size_t>(index.row()));
    row.cells[column] = value.toString().toStdString();
    // The result belongs to the values that were run, so an edit makes it out of date. The signal
    // below spans the row up to the result column for that reason.
    row.verdict.reset();
    row.result.clear();
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), static_cast<int>(columns_.size())));
    return true;
}

Qt::ItemFlags RecordTable::flags(const QModelIndex& index) const
{
    const Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    return static_cast<std::size_t>(index.column()) < columns_.size() ? flags | Qt::ItemIsEditable : flags;
}

QVariant RecordTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // Rows are labelled with their line in the file and not their position, so that they can be
    // matched with the "file:line" of a fault.
    if (orientation == Qt::Vertical)
        return QString::number(rows_.at(static_cast<std::size_t>(section)).line);
    const auto column = static_cast<std::size_t>(section);
    return column < columns_.size() ? QString::fromStdString(columns_[column]) : QStringLiteral("result");
}
