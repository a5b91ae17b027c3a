// A JUnit XML report of a record run, as Jenkins and GitLab read it: one
// test suite, one test case per record, a failure for an answer that is not
// the expected one, an error for a transport error or fault. Cases are kept
// in a temporary file until the counts the suite opens with are known, so a
// long run does not hold them in memory.
#pragma once

#include "RecordRun.h"

#include <cstdio>
#include <string>

class JUnitReport {
public:
    // Raises std::runtime_error when the temporary file cannot be made.
    JUnitReport(std::string path, std::string suite);
    ~JUnitReport();
    JUnitReport(const JUnitReport&) = delete;
    JUnitReport& operator=(const JUnitReport&) = delete;

    void add(const RecordResult& result);
    // Writes the report to its path. Raises std::runtime_error when it cannot.
    void finish(double seconds);

private:
    std::string path_;
    std::string suite_;
    std::FILE* cases_;
    long tests_ = 0;
    long failures_ = 0;
    long errors_ = 0;
};
