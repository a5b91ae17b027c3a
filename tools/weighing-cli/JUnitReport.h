// A JUnit XML report of a record run, as Jenkins and GitLab read it: one
// test suite, one test case per record of the file, named as the file names
// the record, so that a CI server's history of each test survives inserted
// rows; a failure for an answer that is not the expected one, an error for a
// transport error or fault, each with the exchange in system-out; skipped
// for a record not sent or a call given up on Ctrl-C. Cases are kept in a temporary file until the
// counts the suite opens with are known, so a long run does not hold them
// in memory. The report's own file is opened first of all, so that a path
// that cannot be written fails before anything is sent.
#pragma once

#include "CheckedFile.h"
#include "RecordRun.h"

#include <string>

class JUnitReport {
public:
    // Raises std::runtime_error when the report's file cannot be written
    // or the temporary file cannot be made.
    // `recordFile` is the record file's name as given; `insecure` marks a
    // run whose server certificates went unchecked.
    JUnitReport(std::string path, const std::string& recordFile, bool insecure);
    JUnitReport(const JUnitReport&) = delete;
    JUnitReport& operator=(const JUnitReport&) = delete;

    // Raises std::runtime_error when the case cannot be kept.
    void add(const RecordResult& result);
    // Writes the report to its file and closes it. Raises std::runtime_error when it cannot.
    void finish(double seconds);

private:
    std::string path_;
    std::string suite_;
    std::string className_;
    std::string recordFile_;
    bool insecure_;
    CheckedFile report_;
    CheckedFile cases_;   // a temporary file
    long tests_ = 0;
    long failures_ = 0;
    long errors_ = 0;
    long skipped_ = 0;
};
