// A JUnit XML report, as Jenkins and GitLab read it: one test suite of test
// cases, each passed, failed, in error or skipped. A record run has one case
// per record of the file, named as the file names the record, so that a CI
// server's history of each test survives inserted rows: a failure for an
// answer that is not the expected one, an error for a transport error or
// fault, each with the exchange in system-out; skipped for a record not sent
// or a call given up on Ctrl-C. A load run has one case per threshold. The
// suite's properties describe the run (where, what, when, its verdict), and
// an interrupted run gets a failing case of its own, so that it never shows green.
// Cases are kept in a temporary file until the counts the suite opens with
// are known, so a long run does not hold them in memory. The report's own file is opened first of all, so that a path
// that cannot be written fails before anything is sent.
#pragma once

#include "records/CheckedFile.h"
#include "records/RecordRun.h"
#include "records/RunDescription.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

struct JUnitCase {
    enum class Kind { Passed, Failure, Error, Skipped };
    std::string name;
    double seconds = 0;
    std::vector<std::pair<std::string, std::string>> properties;
    Kind kind = Kind::Passed;
    std::string message;     // of a failure, error or skip
    std::string type;        // of a failure or error
    std::string text;        // the failure's or error's own text
    // What the case says beside its result: a record's exchange (heads
    // included, credentials masked) when it did not pass, a threshold's measure.
    std::string systemOut;
};

// The case of one record's result.
JUnitCase junitCaseOf(const RecordResult& result);

// "weighing-cli check records_csv" for the record file records.csv: no dot,
// or Jenkins would take what comes before it for a package.
std::string junitClassNameOf(const std::string& command, const std::string& file);

class JUnitReport {
public:
    // `suite` names the suite, `className` and `file` go into each case
    // (`file` only when not empty). Raises std::runtime_error when the
    // report's file cannot be written or the temporary file cannot be made.
    JUnitReport(std::string path, std::string suite, std::string className, std::string file);
    JUnitReport(const JUnitReport&) = delete;
    JUnitReport& operator=(const JUnitReport&) = delete;

    // Raises std::runtime_error when the case cannot be kept.
    void add(const JUnitCase& testCase);
    // Writes the report of `run` beside its file and puts it in the file's
    // place once whole, so that a report that cannot be written leaves the
    // one there as it was (a device, /dev/null say, is written directly).
    // An interrupted run adds the failing case "run interrupted". Raises
    // std::runtime_error when it cannot.
    void finish(const RunDescription& run);

private:
    std::string path_;
    std::string suite_;
    std::string className_;
    std::string file_;
    CheckedFile cases_;   // a temporary file
    long tests_ = 0;
    long failures_ = 0;
    long errors_ = 0;
    long skipped_ = 0;
};

// The report of a run of the record file `file`, as `weighing-cli check`
// writes it: the same file gives the same suite and case names from either program.
std::unique_ptr<JUnitReport> recordRunReport(const std::string& path, const std::string& file);
