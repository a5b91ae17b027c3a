// One weighing record of a tester's file with what the service is expected
// to answer, and the checks that make one of a file's fields, whatever the
// file's format.
#pragma once

#include "service/TALUN_0602.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// A field longer than this could not travel in a request that the demo
// service (1 MiB) or any sane service takes: refused while the file is read.
inline constexpr std::size_t MaxFieldBytes = 1024 * 1024;

// A fault of the file, as "file:line: field: what is wrong" (the field where there is one).
struct RecordFileError : std::runtime_error {
    RecordFileError(const std::string& file, long line, const std::string& field, const std::string& what);
};

// One record and its expectations.
struct RecordRow {
    long line = 0;                     // where the record starts in the file
    // What reports call the record: its name column, else its SHNUMBER; the
    // second of a name is "#2", and so on, in file order, numbered on past a
    // name a row gives itself, so that each is unique. Stays the same when
    // rows are inserted elsewhere.
    std::string name;
    std::vector<std::string> values;   // UTF-8, in the order of IM_CARWGHT's fields, exactly as written
    std::string expectedCode = "0";    // expect_EX_SUBRC
    std::string expectedStatus;        // expect_BTSSTATUS: an ECMAScript regular expression; empty: any
    std::shared_ptr<const std::regex> statusPattern;   // shared by the rows of one pattern
    std::string expectedFault;         // expect_fault: the fault's faultstring must match; empty: no fault
    std::shared_ptr<const std::regex> faultPattern;
    std::optional<double> expectedMaxMs;   // expect_max_ms: a slower answer does not pass
    // expect_http: the HTTP status the answer must come with; none: 200 for
    // an answer, 500 for a fault, as SOAP 1.1 over HTTP sends them.
    std::optional<int> expectedHttp;
    bool generated = false;            // some value has parts made as it is sent (GeneratedValues.h)
    // Every field of the record as the file gives it, name and value, in the
    // file's order: what a table of the records shows and saves again.
    std::vector<std::pair<std::string, std::string>> fields;

    // The request that submits this record, as the window submits its own.
    std::unique_ptr<TALUN_0602_Req> request() const;
    // The record as it is sent `seq`-th in its run: its generated parts made
    // (the record itself when it has none). What is made can always be sent:
    // the file's reading made each once and checked it.
    RecordRow sentAs(long seq) const;
    // Whether `code` and `status` are what the row expects.
    bool expects(const std::string& code, const std::string& status) const;
    // Whether a fault saying `faultString` is what the row expects.
    bool expectsFault(const std::string& faultString) const;
};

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

// The fields of IM_CARWGHT, in the record's order.
const std::vector<soap::TPropInfo>& recordFields();
// Whether `name` may head a column: a field of IM_CARWGHT, an expectation,
// "name", or a note of the tester's (a name starting with "#").
bool isRecordColumn(const std::string& name);
bool validUtf8(const std::string& text);
// The ECMAScript regular expression `text`, compiled. Raises
// std::invalid_argument saying what is wrong with it ("is not a valid regular
// expression: …"), also for a repetition count above 1000 or a repetition
// repeated ("a**"), which would take the matcher exponential time.
std::shared_ptr<const std::regex> compiledPattern(const std::string& text);
// What is wrong with a text longer than `limit`: "is longer than N bytes, more than `what`".
std::string tooLong(std::size_t limit, const char* what);

// Makes records of a file's fields (name and value, in the file's order):
// every value checked as the request writer would take it, each expectation
// compiled, each record named uniquely in the order they come.
class RecordChecker {
public:
    // `file` is the file's name in messages.
    explicit RecordChecker(std::string file);

    // The record of `fields`, read on `line`. Raises RecordFileError.
    RecordRow rowOf(long line, std::vector<std::pair<std::string, std::string>> fields);

private:
    std::shared_ptr<const std::regex> patternOf(long line, const std::string& field, const std::string& text);
    void name(RecordRow& row, std::string given);
    [[noreturn]] void fail(long line, const std::string& field, const std::string& what) const;

    std::string file_;
    // The last pattern compiled: a file's rows mostly repeat theirs, and compiling costs more than a row.
    std::shared_ptr<const std::regex> lastPattern_;
    std::string lastPatternText_;
    NameCounter names_;   // the names rows give
    NameCounter made_;    // the names made of them
};
