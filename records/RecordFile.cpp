#include "records/RecordFile.h"

namespace {

// A record file's header names the fields of IM_CARWGHT, every one of them, and the columns a record may have.
ColumnNames recordColumns()
{
    ColumnNames columns{isRecordColumn, "is not a field of IM_CARWGHT", {}};
    for (const auto& field : recordFields())
        columns.required.push_back(field.Name);
    return columns;
}

} // namespace

RecordFile::RecordFile(std::istream& in, std::string name, RecordFormat format, char delimiter)
    : fields_(in, name, format, recordColumns(), delimiter), checker_(std::move(name))
{
}

std::optional<RecordRow> RecordFile::next()
{
    std::optional<FieldRow> row = fields_.next();
    if (!row)
        return std::nullopt;
    return rowOf(row->line, std::move(row->fields));
}

RecordRow RecordFile::rowOf(long line, std::vector<std::pair<std::string, std::string>> fields)
{
    return checker_.rowOf(line, std::move(fields));
}

std::string csvField(const std::string& value, bool always)
{
    const bool quoted = always || value.find_first_of(",;\"\r\n") != std::string::npos ||
                        (!value.empty() && (value.front() == ' ' || value.back() == ' '));
    if (!quoted)
        return value;
    std::string out = "\"";
    for (const char c : value)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}
