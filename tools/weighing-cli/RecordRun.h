// Submitting a file's records and judging each answer against its
// expectations: over one kept-alive connection, or several, with the
// results handed on in file order all the same.
#pragma once

#include "RecordFile.h"

#include "service/TALUN_0602.h"

#include <atomic>
#include <functional>
#include <string>

// What became of one record.
struct RecordResult {
    // Skipped: the call was given up on Ctrl-C before an answer came.
    enum class Verdict { Passed, Failed, Error, Skipped };

    long line = 0;
    std::string shipment;          // SHNUMBER as written
    Verdict verdict = Verdict::Passed;
    bool answered = false;         // a record came back
    std::string code;              // EX_SUBRC of the answer
    std::string status;            // BTSSTATUS of the answer
    std::string error;             // the message of a transport error or fault
    std::string expectedCode;
    std::string expectedStatus;    // the regular expression; empty: any
    double seconds = 0;

    // "EX_SUBRC "0" and BTSSTATUS matching /accepted/", as a report says what was expected.
    std::string expectation() const;
    // What came: the answer's two fields, or the error.
    std::string outcome() const;
};

class RecordRun {
public:
    // Makes the port one connection submits through; called once per connection, on its own thread.
    using PortMaker = std::function<soap::InterfacePtr<TALUN_0602Soap>()>;

    // `connections` ports; with `failFast` the run ends at the first record that does not pass.
    // `interrupted` ends it too: the calls under way are given up (a port's
    // binding abandons them) and their records reported as skipped.
    RecordRun(long connections, PortMaker makePort, bool failFast, const std::atomic<bool>& interrupted);

    // Submits every record of `file` and hands each result to `report`, in
    // file order, one at a time (from the connections' threads). Raises
    // RecordFileError as the file does, and what `report` raises.
    void run(RecordFile& file, const std::function<void(const RecordResult&)>& report);

private:
    long connections_;
    PortMaker makePort_;
    bool failFast_;
    const std::atomic<bool>& interrupted_;
};

// Submits `row` through `port` and judges the answer.
RecordResult submitRecord(TALUN_0602Soap& port, const RecordRow& row);
