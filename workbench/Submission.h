// One record sent as the tester wrote it, and what came of it, in the form
// the history keeps: the answer's fields, the fault's, or the error.
#pragma once

#include "Connection.h"
#include "History.h"

#include "records/RecordRun.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct Submission {
    HistoryEntry entry;
    RawExchange raw;
    // The contract's verdict on the answer or fault (none when no answer
    // was read): its HTTP status, wrapper, result and members.
    std::optional<ContractVerdict> contract;
};

// The contract's verdict as the pages show it: "By the contract." or each
// difference on a line of its own, then the notes; empty when there is none.
std::string contractText(const Submission& s);

// Sends `values` (IM_CARWGHT's, in its order, exactly as written) over a
// new connection of `settings` and waits for the outcome. `cancel` gives the
// call up within a second. With `lenientContract` the contract's differences
// are notes. Raises nothing: an error is the outcome.
Submission submit(const ConnectionSettings& settings, const std::vector<std::string>& values,
                  const std::atomic<bool>& cancel, bool lenientContract = false);

// A request as the tester wrote it: the body, and its heads.
struct WrittenRequest {
    std::string body;
    std::optional<std::string> action;   // the call's own where not given
    bool charsetInContentType = false;   // "text/xml; charset="utf-8"" rather than "text/xml"
};

// Posts the request exactly as written as a call of SubmitDocument_0602
// over a new connection of `settings` and waits for the outcome, as
// submit() does.
Submission submitWritten(const ConnectionSettings& settings, const WrittenRequest& request,
                         const std::atomic<bool>& cancel);

// What SubmitDocument_0602 would post for `values` over `settings`: the
// body and its SOAP action (in WSDL mode the document is read first).
// Raises std::runtime_error (the error's message) when it cannot be made.
std::pair<std::string, std::string> submissionOf(const ConnectionSettings& settings,
                                                 const std::vector<std::string>& values,
                                                 const std::atomic<bool>& cancel);

// A submission and what the history could not keep of it (empty when it kept it).
struct KeptSubmission {
    Submission submission;
    std::string historyError;
};

// Keeps `s` in `history` (its entry then has its id), before it is shown,
// so that a crash loses nothing that was shown.
KeptSubmission keptIn(History& history, Submission s);

// The history's entry of a result of a record run over `address`: a
// fault with every part the single exchange keeps of it.
HistoryEntry historyEntryOf(const RecordResult& result, const std::vector<std::string>& values,
                            const std::string& address);
// What the record-file page says of a result: nothing for a pass; what was
// expected and what came for a failure (a fault by its code and string);
// the error; or why it was skipped.
std::string resultText(const RecordResult& result);
