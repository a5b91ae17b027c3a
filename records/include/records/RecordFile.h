// Weighing records from a file of the tester's own: CSV (RFC 4180, a header
// row of field names, separated by commas or, as spreadsheets in many
// countries save it, semicolons), JSON Lines (one object of field name to
// value per line) or JSON (one array of such objects). A value is a string
// or a number, taken as the text it is written with. Each record comes with
// a name and with what the service is expected to answer. The file is read
// as a stream, one record at a time.
#pragma once

#include "service/TALUN_0602.h"

#include <csv.h>

#include <deque>
#include <cstdint>
#include <unordered_map>
#include <istream>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

enum class RecordFormat { Csv, JsonLines, JsonArray };

// A field longer than this could not travel in a request that the demo
// service (1 MiB) or any sane service takes: refused while the file is read.
inline constexpr std::size_t MaxFieldBytes = 1024 * 1024;
// A JSON record longer than this is refused before it is parsed.
inline constexpr std::size_t MaxJsonLineBytes = 16 * MaxFieldBytes;
// Fields of one CSV row: the record's, its expectations and room to spare.
inline constexpr std::size_t MaxCsvFields = 1000;

// A fault of the file, as "file:line: field: what is wrong" (the field where there is one).
struct RecordFileError : std::runtime_error {
    RecordFileError(const std::string& file, long line, const std::string& field, const std::string& what);
};

// One record and its expectations.
struct RecordRow {
    long line = 0;                     // where the record starts in the file
    // What reports call the record: its name column, else its SHNUMBER; the
    // second of a name is "#2", and so on, in file order. Stays the same
    // when rows are inserted elsewhere.
    std::string name;
    std::vector<std::string> values;   // UTF-8, in the order of IM_CARWGHT's fields, exactly as written
    std::string expectedCode = "0";    // expect_EX_SUBRC
    std::string expectedStatus;        // expect_BTSSTATUS: an ECMAScript regular expression; empty: any
    std::shared_ptr<const std::regex> statusPattern;   // shared by the rows of one pattern
    std::string expectedFault;         // expect_fault: the fault's faultstring must match; empty: no fault
    std::shared_ptr<const std::regex> faultPattern;
    // Every field of the record as the file gives it, name and value, in the
    // file's order: what a table of the records shows and saves again.
    std::vector<std::pair<std::string, std::string>> fields;

    // The request that submits this record, as the window submits its own.
    std::unique_ptr<TALUN_0602_Req> request() const;
    // Whether `code` and `status` are what the row expects.
    bool expects(const std::string& code, const std::string& status) const;
    // Whether a fault saying `faultString` is what the row expects.
    bool expectsFault(const std::string& faultString) const;
};

// The format a file's name says (".csv", ".jsonl", ".ndjson" or ".json"), unless `given` names one.
RecordFormat recordFormatOf(const std::string& path, const std::string& given);

// The header row of a CSV file holding the test record, and that record: a starting point.
std::string recordTemplate();

// The test record as a row, expected to be answered as the window expects: EX_SUBRC "0".
RecordRow testRecordRow();

// How often each record name came so far, by a 64-bit hash of the name:
// 16 bytes a name in an open-addressing table, where a map of the names
// themselves would take some 100. Two names of one hash (about one chance
// in 10^7 in a file of a million names) would number the second "#2".
class NameCounter {
public:
    // Counts `name` once more; its count so far, this one included.
    long count(const std::string& name);

private:
    void grow();

    std::vector<std::uint64_t> slots_;               // 0: empty
    std::size_t used_ = 0;
    std::unordered_map<std::uint64_t, long> repeats_;   // the names that came more than once
};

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
    std::shared_ptr<const std::regex> patternOf(long line, const std::string& field, const std::string& text);
    void name(RecordRow& row, std::string given);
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
    // The last pattern compiled: a file's rows mostly repeat theirs, and compiling costs more than a row.
    std::shared_ptr<const std::regex> lastPattern_;
    std::string lastPatternText_;
    NameCounter names_;
    bool arrayOpened_ = false;            // JSON: the array's "[" has been read
    bool arrayEnded_ = false;
};
