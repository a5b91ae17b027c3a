/*
 * Sends one record or one hand-written body and turns whatever happens into a Submission. submit()
 * and submitWritten() differ only in the call they hand to submitted(), which connects, makes the
 * call, judges the answer and converts every exception it catches into the entry's fields.
 * submissionOf() builds the request without that conversion, so its errors reach the caller. The
 * other functions work on finished outcomes: keptIn() stores one in the history, historyEntryOf()
 * gives a record run's result the same form as a single call's, and contractText() and
 * resultText() put verdicts into words.
 */
#include "Submission.h"

#include <chrono>
#include <functional>

#include "service/Commands.h"

#include "soap/Errors.h"
#include "soap/Text.h"
#include "soap/UriReference.h"


namespace {

// Calls the service with `call` over a new connection of `settings` and
// keeps what came of it, and the contract's verdict on it; raises nothing:
// an error is the outcome.
Submission submitted(const ConnectionSettings& settings, const std::atomic<bool>& cancel, bool lenientContract,
                     const std::function<std::unique_ptr<TALUN_0602_Resp>(TALUN_0602Soap& port)>& call)
{
    using Outcome = HistoryEntry::Outcome;
    // Filled before anything can fail, so that a connection that cannot be made still leaves an
    // entry with its time, address and profile.
    Submission s;
    s.entry.time = utcTimestamp();
    s.entry.address = settings.address();
    s.entry.profile = settings.profileLabel();
    std::unique_ptr<ExchangeLog> log;
    // Where the record went: in WSDL mode the endpoint the WSDL named, once it was read.
    std::string postedTo;
    // The call's time, setting up its connection included, whatever came of it.
    const auto started = std::chrono::steady_clock::now();
    try {
        // The connection ends with this block, on success or exception. The log is moved out of it
        // because the raw exchange is taken only after the block.
        Connection connection = settings.connect(cancel);
        log = std::move(connection.log);
        soap::THTTPRIO& proxy = connection.port->Proxy();
        soap::HttpBinding& binding = proxy.HTTPWebNode();
        // The hook writes to a local of this function by reference, which holds because postedTo
        // is declared before the connection and outlives it. With several posts the last address
        // stays.
        binding.Hooks.beforePost = [&postedTo](const std::string& url, std::uint64_t) { postedTo = url; };
        proxy.CheckContract = true;
        std::unique_ptr<TALUN_0602_Resp> answer;
        try {
            answer = call(*connection.port);
        } catch (const soap::RemoteError&) {
            // A fault is judged by its status alone, here, while the connection that read it still is.
            s.contract = contractVerdict(true, binding.answerStatus(), false, {}, lenientContract);
            // Thrown on to the outer handlers, which fill in the fault's fields; the contract's
            // verdict is already kept by then.
            throw;
        }
        s.contract = contractVerdict(false, binding.answerStatus(), false, proxy.ContractFindings(), lenientContract);
        if (answer) {
            s.entry.outcome = Outcome::Answer;
            s.entry.code = soap::toUtf8(answer->EX_SUBRC);
            s.entry.status = soap::toUtf8(answer->BTSSTATUS);
        } else {
            // The outcome is left as a new entry has it, as in the handlers below that set only
            // the error.
            s.entry.error = "The answer held no record.";
        }
    } catch (const soap::SilentAbort&) {
        s.entry.error = "The call was cancelled.";
    } catch (const soap::RemoteError& e) {
        s.entry.outcome = Outcome::Fault;
        s.entry.faultCode = soap::toUtf8(e.faultCode());
        s.entry.faultString = e.what();
        s.entry.faultActor = soap::toUtf8(e.faultActor());
        s.entry.faultDetail = soap::toUtf8(e.faultDetail());
    } catch (const std::exception& e) {
        s.entry.error = withFullStop(e.what());
    }
    s.entry.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // There is no log when connecting itself failed; the raw exchange then stays empty.
    if (log)
        s.raw = log->takeRaw();
    // When nothing was posted, the address of the settings stands.
    if (!postedTo.empty())
        s.entry.address = soap::maskedPasswords(postedTo);
    // Read from the raw answer, so it has to follow takeRaw().
    s.entry.httpStatus = httpStatusOf(s.raw.answer);
    return s;
}

RecordRow rowOf(const std::vector<std::string>& values)
{
    RecordRow row;
    row.values = values;
    return row;
}

} // namespace

Submission submit(const ConnectionSettings& settings, const std::vector<std::string>& values,
                  const std::atomic<bool>& cancel, bool lenientContract)
{
    // The request is a temporary that lives to the end of the full expression, and so until the
    // call has returned.
    Submission s = submitted(settings, cancel, lenientContract, [&](TALUN_0602Soap& port) {
        return port.SubmitDocument_0602(rowOf(values).request().get());
    });
    s.entry.record = values;
    return s;
}

Submission submitWritten(const ConnectionSettings& settings, const WrittenRequest& request,
                         const std::atomic<bool>& cancel)
{
    // Leniency is off here: a hand-written request is judged by the strict contract.
    Submission s = submitted(settings, cancel, false, [&](TALUN_0602Soap& port) {
        // Set on the binding before the post, since it decides the head the request goes out with.
        port.Proxy().HTTPWebNode().UseUTF8InHeader = request.charsetInContentType;
        return ::submitWritten(port, request.body, request.action);
    });
    // No record is set: this flag tells a reader of the history to go by the raw request instead
    // of the values.
    s.entry.written = true;
    return s;
}

std::pair<std::string, std::string> submissionOf(const ConnectionSettings& settings,
                                                 const std::vector<std::string>& values,
                                                 const std::atomic<bool>& cancel)
{
    Connection connection = settings.connect(cancel, false);
    return submissionRequest(*connection.port, *rowOf(values).request());
}

std::string contractText(const Submission& s)
{
    // No verdict gives an empty text, which differs from a verdict without differences. One
    // difference "a" and one note "b" give "Breaks the contract:", "- a" and "Note: b" on three
    // lines.
    if (!s.contract)
        return {};
    std::string text = s.contract->differences.empty() ? "By the contract." : "Breaks the contract:";
    for (const std::string& difference : s.contract->differences)
        text += "\n- " + difference;
    for (const std::string& note : s.contract->notes)
        text += "\nNote: " + note;
    return text;
}

KeptSubmission keptIn(History& history, Submission s)
{
    // The submission is moved in before the append, so a history that cannot be written still
    // returns the whole outcome, with the reason beside it.
    KeptSubmission kept{std::move(s), {}};
    try {
        kept.submission.entry.id = history.append(kept.submission.entry, kept.submission.raw);
    } catch (const std::exception& e) {
        kept.historyError = e.what();
    }
    return kept;
}

HistoryEntry historyEntryOf(const RecordResult& r, const std::vector<std::string>& values, const std::string& address)
{
    using Outcome = HistoryEntry::Outcome;
    HistoryEntry e;
    e.time = utcTimestamp();
    e.address = address;
    e.record = values;
    e.seconds = r.seconds;
    e.httpStatus = r.ending.httpStatus;
    // A fault is told by how the call ended, never by its text: its faultstring may be empty.
    if (r.ending.outcome == "fault") {
        e.outcome = Outcome::Fault;
        e.faultCode = r.ending.faultCode;
        e.faultString = r.ending.faultString;
        e.faultActor = r.ending.faultActor;
        e.faultDetail = r.ending.detail;
    } else if (r.answered) {
        e.outcome = Outcome::Answer;
        e.code = r.code;
        e.status = r.status;
    } else {
        // Neither a fault nor an answer: an Error verdict has its own message, while others, such
        // as a skipped row, are described by outcome().
        e.error = r.verdict == RecordResult::Verdict::Error ? r.error : r.outcome();
    }
    return e;
}

std::string resultText(const RecordResult& r)
{
    using Verdict = RecordResult::Verdict;
    // The order matters: passed and skipped rows return before the call's ending is looked at. A
    // failed row whose fault has code "S1" and string "no weight" reads: failed: expected ..., got
    // the fault S1 "no weight".
    if (r.verdict == Verdict::Passed)
        return {};
    if (r.verdict == Verdict::Skipped)
        return "skipped: " + r.reason;
    const CallEnding& end = r.ending;
    // What came, the fault's code included, whatever its faultstring says.
    const std::string got =
        end.outcome != "fault" ? r.outcome()
                               : "the fault " + (end.faultCode.empty() ? "without a faultcode" : end.faultCode) +
                                     (end.faultString.empty() ? " with an empty faultstring"
                                                              : " \"" + end.faultString + "\"");
    if (r.verdict == Verdict::Failed)
        return "failed: expected " + r.expectation() + ", got " + got;
    // Only a fault gets the prefix; another error's outcome() text is shown as it is.
    return end.outcome == "fault" ? "error: " + got : got;
}
