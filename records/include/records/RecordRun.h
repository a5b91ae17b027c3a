// Submitting a file's records and judging each answer against its
// expectations: over one kept-alive connection, or several, with the
// results handed on in file order all the same.
#pragma once

#include "records/CallEnding.h"
#include "records/RecordFile.h"
#include "records/Trace.h"

#include "service/TALUN_0602.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

// What became of one record.
struct RecordResult {
    // Skipped: not sent, or given up on Ctrl-C before an answer came.
    enum class Verdict { Passed, Failed, Error, Skipped };

    long line = 0;
    std::string name;              // as the record file names the record
    bool named = false;            // the file gave it a name of its own
    std::string shipment;          // SHNUMBER as sent
    std::vector<std::string> values;   // IM_CARWGHT's values as sent, generated parts made
    Verdict verdict = Verdict::Passed;
    bool sent = true;              // false: skipped before it was sent
    std::string reason;            // why it was skipped
    bool answered = false;         // a record came back
    std::string code;              // EX_SUBRC of the answer
    std::string status;            // BTSSTATUS of the answer
    bool faulted = false;          // a SOAP fault came, whatever its faultstring says
    std::string fault;             // the faultstring of a SOAP fault that came
    std::string error;             // the message of a transport error or an unexpected fault
    std::string expectedCode;
    std::string expectedStatus;    // the regular expression; empty: any
    std::string expectedFault;     // the regular expression; empty: no fault expected
    std::optional<double> expectedMaxMs;   // the slowest answer that passes
    std::optional<int> expectedHttp;       // the HTTP status asked for; none: the contract's
    // How the answer breaks the contract (its HTTP status, wrapper, result,
    // members), each naming where; any fails the record.
    std::vector<std::string> contract;
    // What the verdict adds without failing the record: a member read as
    // markup (CDATA, a comment), and, judged leniently, the differences.
    std::vector<std::string> notes;
    double seconds = 0;
    CallEnding ending;             // how the call ended, in parts
    std::string exchanges;         // what went over the wire, as a trace shows it; empty when not kept
    RawExchange raw;               // its bytes, when the connection's log keeps them

    // A result for `row` that has no answer (yet).
    static RecordResult of(const RecordRow& row);

    // "EX_SUBRC "0" and BTSSTATUS matching /accepted/", as a report says what was expected.
    std::string expectation() const;
    // What came: the answer's two fields, or the error, and what the contract found.
    std::string outcome() const;
};

// The port one connection submits through, and the log of its exchanges when they are kept.
struct Connection {
    soap::InterfacePtr<TALUN_0602Soap> port;
    std::unique_ptr<ExchangeLog> log;
};

class RecordRun {
public:
    // Makes one connection; called once per connection, on its own thread.
    using ConnectionMaker = std::function<Connection()>;

    // `connections` connections; with `failFast` the run stops sending at
    // the first record that does not pass. `interrupted` stops it too: the
    // calls under way are given up (a port's binding abandons them). With
    // `rate`, records are sent at most that many a second over all
    // connections, each at its scheduled time.
    RecordRun(long connections, ConnectionMaker makeConnection, bool failFast, const std::atomic<bool>& interrupted,
              double rate = 0);

    // How a stop of the run is worded in the results: the reason of a record
    // not sent, and of a call given up before its answer came. weighing-cli
    // is stopped by Ctrl-C, the workbench by its Cancel button.
    struct StopWords {
        std::string notSent = "not sent: the run was interrupted";
        std::string givenUp = "no answer: the call was given up on Ctrl-C";
    };
    void wordStopsAs(StopWords words) { stopWords_ = std::move(words); }
    // With `lenient`, the contract's differences are notes: they fail no record.
    void judgeContractLeniently(bool lenient) { lenientContract_ = lenient; }

    // Gives the next record to submit, or nothing at the end; raises as a RecordFile does.
    using RowSource = std::function<std::optional<RecordRow>()>;

    // Submits the records of `file` and hands each result to `report`, in
    // file order, one at a time (from the connections' threads). Every
    // record of the file is reported: once the run stops, those not sent are
    // skipped with the reason. Raises RecordFileError as the file does, and
    // what `report` raises.
    void run(RecordFile& file, const std::function<void(const RecordResult&)>& report);
    // The same for the records `next` gives.
    void run(const RowSource& next, const std::function<void(const RecordResult&)>& report);

private:
    long connections_;
    ConnectionMaker makeConnection_;
    bool failFast_;
    const std::atomic<bool>& interrupted_;
    double rate_;
    StopWords stopWords_;
    bool lenientContract_ = false;
};

// How an answer differs from the contract, and what is noted of it.
struct ContractVerdict {
    std::vector<std::string> differences;   // each fails the answer
    std::vector<std::string> notes;
};
// The contract's verdict on an answer (a fault when `faulted`) that came
// with `httpStatus`, of which the proxy's check found `findings`: a status
// other than 200 for an answer or 500 for a fault first, unless the status
// was asked for; with `lenient`, the differences are notes.
ContractVerdict contractVerdict(bool faulted, int httpStatus, bool statusAskedFor, const soap::AnswerFindings& findings,
                                bool lenient);

// Submits `row` through `port` and judges the answer by the row's
// expectations and the contract; with `lenientContract` the contract's
// differences are notes.
RecordResult submitRecord(TALUN_0602Soap& port, const RecordRow& row, bool lenientContract = false);
// Judges what a call of `row` begun at `started` brought, as submitRecord()
// does: `answer` gives it or raises the call's error; `proxy` is the one the
// call went through, for the HTTP status and what its contract check found
// (the proxy's CheckContract must have been on for the call).
RecordResult judgedAnswer(const RecordRow& row, soap::THTTPRIO& proxy, std::chrono::steady_clock::time_point started,
                          const std::function<std::unique_ptr<TALUN_0602_Resp>()>& answer, bool lenientContract);
