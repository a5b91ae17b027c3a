// The rows of a file of named fields: CSV (RFC 4180, a header row of names,
// separated by commas or, as spreadsheets in many countries save it,
// semicolons), JSON Lines (one object of name to value per line) or JSON
// (one array of such objects). A value is a string or a number, taken as the
// text it is written with. Each row comes as its line and its fields (name
// and value, in the file's order), read as a stream, one row at a time, and
// checked only as the format needs: what the fields mean is the reader's
// above it (record files, the demo service's rules).
#pragma once

#include "records/RecordRow.h"

#include <csv.h>

#include <deque>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

enum class RecordFormat { Csv, JsonLines, JsonArray };

// A JSON row longer than this is refused before it is parsed.
inline constexpr std::size_t MaxJsonLineBytes = 16 * MaxFieldBytes;
// Fields of one CSV row: a record's, its expectations and room to spare.
inline constexpr std::size_t MaxCsvFields = 1000;

// The format a file's name says (".csv", ".jsonl", ".ndjson" or ".json"), unless `given` names one.
RecordFormat recordFormatOf(const std::string& path, const std::string& given);

// One row of a file: where it starts, and its fields in the file's order.
struct FieldRow {
    long line = 0;
    std::vector<std::pair<std::string, std::string>> fields;
};

// The names a CSV file's header may and must hold.
struct ColumnNames {
    std::function<bool(const std::string&)> known;   // whether `name` may head a column
    std::string unknown;                             // what is wrong with one that may not
    std::vector<std::string> required;               // the names the header must hold
};

class FieldFile {
public:
    // Reads from `in`; `name` is the file's name in messages. A CSV file's
    // separator is `delimiter`, or when 0 the one its header row uses, and
    // its header is held to `columns`.
    FieldFile(std::istream& in, std::string name, RecordFormat format, ColumnNames columns, char delimiter = 0);
    ~FieldFile();
    FieldFile(const FieldFile&) = delete;
    FieldFile& operator=(const FieldFile&) = delete;

    // The next row, or nothing at the end of the file. Raises RecordFileError.
    std::optional<FieldRow> next();
    // Whether the rows after one refused can still be read: not once a CSV
    // file's header row was refused, nor in a JSON array, where the reader
    // cannot find the next row.
    bool readsOnAfterAnError() const;
    // The separator of a CSV file, once its header row was read; else 0.
    char delimiter() const { return delimiter_; }

private:
    std::optional<FieldRow> nextJson();
    std::optional<FieldRow> nextJsonInArray();
    std::optional<FieldRow> nextCsv();
    // The row of one JSON object's text, which starts on `line`.
    FieldRow rowOfJson(long line, const std::string& text);
    // Feeds the CSV parser one more piece of a line; false at the end of the file.
    bool feedCsvPiece();
    void takeHeader(const std::vector<std::string>& names);
    [[noreturn]] void fail(long line, const std::string& field, const std::string& what) const;

    static void onField(void* data, std::size_t size, void* self);
    static void onRowEnd(int, void* self);

    std::istream& in_;
    std::string name_;
    RecordFormat format_;
    ColumnNames columnNames_;
    long line_ = 0;   // the last line read

    csv_parser csv_{};
    char delimiter_;                     // 0 until the header row tells
    std::vector<std::string> columns_;   // the CSV header's names
    std::vector<std::string> fields_;    // of the row being parsed
    bool tooManyFields_ = false;         // the row being parsed has more than MaxCsvFields
    bool atLineStart_ = true;
    long rowStart_ = 1;
    bool rowPending_ = true;              // the next row starts on the next line with content
    std::deque<std::pair<long, std::vector<std::string>>> rows_;
    bool ended_ = false;
    bool arrayOpened_ = false;            // JSON: the array's "[" has been read
    bool arrayEnded_ = false;
};
