// Weighing records from a file of the tester's own: CSV (RFC 4180, a header
// row of field names, separated by commas or, as spreadsheets in many
// countries save it, semicolons), JSON Lines (one object of field name to
// value per line) or JSON (one array of such objects). A value is a string
// or a number, taken as the text it is written with. Each record comes with
// a name and with what the service is expected to answer. The file is read
// as a stream, one record at a time.
#pragma once

#include "records/RecordRow.h"

#include <csv.h>

#include <deque>
#include <istream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

enum class RecordFormat { Csv, JsonLines, JsonArray };

// A JSON record longer than this is refused before it is parsed.
inline constexpr std::size_t MaxJsonLineBytes = 16 * MaxFieldBytes;
// Fields of one CSV row: the record's, its expectations and room to spare.
inline constexpr std::size_t MaxCsvFields = 1000;

// `value` as a CSV field: quoted when it holds a separator, a quote, a line
// break or surrounding blanks, or `always`.
std::string csvField(const std::string& value, bool always = false);

// The format a file's name says (".csv", ".jsonl", ".ndjson" or ".json"), unless `given` names one.
RecordFormat recordFormatOf(const std::string& path, const std::string& given);

class RecordFile {
public:
    // Reads from `in`; `name` is the file's name in messages. A CSV file's
    // separator is `delimiter`, or when 0 the one its header row uses.
    RecordFile(std::istream& in, std::string name, RecordFormat format, char delimiter = 0);
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // The next record, or nothing at the end of the file. Raises RecordFileError.
    std::optional<RecordRow> next();
    // Whether the records after one refused can still be read: not once a
    // CSV file's header row was refused, nor in a JSON array, where the
    // reader cannot find the next record.
    bool readsOnAfterAnError() const;
    // The separator of a CSV file, once its header row was read; else 0.
    char delimiter() const { return delimiter_; }

    // The record of `fields` (name and value), checked and named as a record
    // of this file read on `line`: for records a tester edited after they
    // were read. Raises RecordFileError.
    RecordRow rowOf(long line, std::vector<std::pair<std::string, std::string>> fields);

private:
    std::optional<RecordRow> nextJson();
    std::optional<RecordRow> nextJsonInArray();
    std::optional<RecordRow> nextCsv();
    // The record of one JSON object's text, which starts on `line`.
    RecordRow rowOfJson(long line, const std::string& text);
    // Feeds the CSV parser one more piece of a line; false at the end of the file.
    bool feedCsvPiece();
    void takeHeader(const std::vector<std::string>& names);
    [[noreturn]] void fail(long line, const std::string& field, const std::string& what) const;

    static void onField(void* data, std::size_t size, void* self);
    static void onRowEnd(int, void* self);

    std::istream& in_;
    std::string name_;
    RecordFormat format_;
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
    RecordChecker checker_;
};
