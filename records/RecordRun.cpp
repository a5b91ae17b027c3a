#include "records/RecordRun.h"

#include "service/Commands.h"

#include "soap/Errors.h"
#include "soap/Messages.h"
#include "soap/Text.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <sstream>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// What SOAP 1.1 over HTTP answers with (WS-I Basic Profile R1111, R1126).
constexpr const char* AnswerStatusDiffers = "the answer came with HTTP status %d, where an answer that is no fault comes with 200";
constexpr const char* FaultStatusDiffers = "the fault came with HTTP status %d, where SOAP 1.1 over HTTP sends a fault with 500";
constexpr const char* LenientNote = "not held against the verdict (lenient contract): ";

std::string joined(const std::vector<std::string>& parts)
{
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : "; ") + part;
    return text;
}

} // namespace

std::string RecordResult::expectation() const
{
    const std::string http = expectedHttp ? "HTTP " + std::to_string(*expectedHttp) + " and " : std::string();
    if (!expectedFault.empty())
        return http + "a fault whose faultstring matches /" + expectedFault + "/";
    std::string within;
    if (expectedMaxMs) {
        std::ostringstream ms;
        ms << *expectedMaxMs;
        within = " within " + ms.str() + " ms";
    }
    return http + "EX_SUBRC \"" + expectedCode + "\"" +
           (expectedStatus.empty() ? std::string() : " and BTSSTATUS matching /" + expectedStatus + "/") + within;
}

std::string RecordResult::outcome() const
{
    if (verdict == Verdict::Error)
        return "error: " + error;
    if (verdict == Verdict::Skipped)
        return reason;
    std::string text;
    if (expectedHttp)
        text = "HTTP " + std::to_string(ending.httpStatus) + ", ";
    if (faulted) {
        text += "the fault \"" + fault + "\"";
    } else if (!answered) {
        text += "an answer without record";
    } else {
        std::string in;
        if (expectedMaxMs) {
            std::ostringstream ms;
            ms.setf(std::ios::fixed);
            ms.precision(1);
            ms << seconds * 1000;
            in = " in " + ms.str() + " ms";
        }
        text += "EX_SUBRC \"" + code + "\", BTSSTATUS \"" + status + "\"" + in;
    }
    if (!contract.empty())
        text += "; by the contract: " + joined(contract);
    if (!notes.empty())
        text += "; " + joined(notes);
    return text;
}

RecordResult RecordResult::of(const RecordRow& row)
{
    RecordResult result;
    result.line = row.line;
    result.name = row.name;
    result.shipment = row.values.front();
    result.values = row.values;
    result.expectedCode = row.expectedCode;
    result.expectedStatus = row.expectedStatus;
    result.expectedFault = row.expectedFault;
    result.expectedMaxMs = row.expectedMaxMs;
    result.expectedHttp = row.expectedHttp;
    result.named = std::any_of(row.fields.begin(), row.fields.end(),
                               [](const auto& field) { return field.first == "name" && !field.second.empty(); });
    return result;
}

ContractVerdict contractVerdict(bool faulted, int httpStatus, bool statusAskedFor, const soap::AnswerFindings& findings,
                                bool lenient)
{
    ContractVerdict verdict;
    std::vector<std::string> differences;
    if (!statusAskedFor && faulted && httpStatus != 500)
        differences.push_back(soap::msg::format(FaultStatusDiffers, {std::to_string(httpStatus)}));
    else if (!statusAskedFor && !faulted && httpStatus != 200)
        differences.push_back(soap::msg::format(AnswerStatusDiffers, {std::to_string(httpStatus)}));
    if (findings.checked) {
        differences.insert(differences.end(), findings.differences.begin(), findings.differences.end());
        verdict.notes = findings.notes;
    }
    if (lenient)
        for (const std::string& difference : differences)
            verdict.notes.push_back(LenientNote + difference);
    else
        verdict.differences = std::move(differences);
    return verdict;
}

RecordResult submitRecord(TALUN_0602Soap& port, const RecordRow& row, bool lenientContract)
{
    soap::THTTPRIO& proxy = port.Proxy();
    proxy.CheckContract = true;
    const auto started = std::chrono::steady_clock::now();
    return judgedAnswer(
        row, proxy, started,
        [&] {
            const auto request = row.request();
            return port.SubmitDocument_0602(request.get());
        },
        lenientContract);
}

namespace {

// Holds the HTTP status and the contract's findings against what came: a
// status the row does not ask for fails the record; a difference from the
// contract fails it too, or is a note when judged leniently.
void judgeByContract(RecordResult& result, const RecordRow& row, int httpStatus,
                     const soap::AnswerFindings& findings, bool lenient)
{
    using Verdict = RecordResult::Verdict;
    if (row.expectedHttp && httpStatus != *row.expectedHttp && result.verdict == Verdict::Passed)
        result.verdict = Verdict::Failed;
    ContractVerdict verdict = contractVerdict(result.faulted, httpStatus, row.expectedHttp.has_value(), findings,
                                              lenient);
    result.contract = std::move(verdict.differences);
    result.notes = std::move(verdict.notes);
    if (!result.contract.empty() && result.verdict == Verdict::Passed)
        result.verdict = Verdict::Failed;
}

} // namespace

RecordResult judgedAnswer(const RecordRow& row, soap::THTTPRIO& proxy, std::chrono::steady_clock::time_point started,
                          const std::function<std::unique_ptr<TALUN_0602_Resp>()>& answerOfCall, bool lenientContract)
{
    using Verdict = RecordResult::Verdict;
    const soap::HttpBinding& binding = proxy.HTTPWebNode();
    RecordResult result = RecordResult::of(row);
    try {
        const auto answer = answerOfCall();
        result.answered = answer != nullptr;
        if (answer) {
            result.code = soap::toUtf8(answer->EX_SUBRC);
            result.status = soap::toUtf8(answer->BTSSTATUS);
        }
        result.verdict = result.answered && row.expects(result.code, result.status) ? Verdict::Passed : Verdict::Failed;
        result.ending.httpStatus = binding.answerStatus();
        judgeByContract(result, row, result.ending.httpStatus, proxy.ContractFindings(), lenientContract);
    } catch (const soap::SilentAbort&) {
        throw;
    } catch (const soap::RemoteError& e) {
        result.ending = CallEnding::of(e, binding.answerStatus());
        result.faulted = true;
        result.fault = e.what();
        // A fault is the answer when the row expects one; otherwise an error as any other.
        if (!row.faultPattern) {
            result.verdict = Verdict::Error;
            result.error = withFullStop(e.what());
        } else {
            result.verdict = row.expectsFault(result.fault) ? Verdict::Passed : Verdict::Failed;
        }
        judgeByContract(result, row, result.ending.httpStatus, {}, lenientContract);
    } catch (const std::exception& e) {
        result.verdict = Verdict::Error;
        result.error = withFullStop(e.what());
        result.ending = CallEnding::of(e, binding.answerStatus());
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // An answer slower than the row allows does not pass, whatever it says.
    if (result.verdict == Verdict::Passed && row.expectedMaxMs && result.seconds * 1000 > *row.expectedMaxMs)
        result.verdict = Verdict::Failed;
    return result;
}

namespace {

constexpr const char* NotSentFailFast = "not sent: an earlier record did not pass and the run stopped (--fail-fast)";

} // namespace

RecordRun::RecordRun(long connections, ConnectionMaker makeConnection, bool failFast,
                     const std::atomic<bool>& interrupted, double rate)
    : connections_(connections), makeConnection_(std::move(makeConnection)), failFast_(failFast),
      interrupted_(interrupted), rate_(rate)
{
}

void RecordRun::run(RecordFile& file, const std::function<void(const RecordResult&)>& report)
{
    run([&file] { return file.next(); }, report);
}

void RecordRun::run(const RowSource& next, const std::function<void(const RecordResult&)>& report)
{
    // Each connection's thread reads the next record, submits it, and hands
    // on whatever is done in file order; no thread only waits on the others,
    // so a record costs no wake-ups. Results ahead of the first one not yet
    // handed on are bounded, so a long file never sits in memory.
    const long window = connections_ * 16;

    std::mutex lock;
    std::condition_variable behind;   // the results ahead reached the bound
    long read = 0, reported = 0, waitingForRoom = 0;
    bool fileEnded = false, stopping = false, reporting = false;
    std::map<long, RecordResult> done;
    std::exception_ptr failure;

    // Hands on the results that are next in file order; one thread at a time. Called with the lock held.
    const auto handOn = [&](std::unique_lock<std::mutex>& guard) {
        if (reporting)
            return;
        reporting = true;
        for (auto next = done.find(reported); !stopping && next != done.end(); next = done.find(reported)) {
            const RecordResult result = std::move(next->second);
            done.erase(next);
            ++reported;
            guard.unlock();
            try {
                report(result);
            } catch (...) {
                guard.lock();
                failure = failure ? failure : std::current_exception();
                stopping = true;
                break;
            }
            guard.lock();
            if (failFast_ && result.verdict != RecordResult::Verdict::Passed)
                stopping = true;
        }
        reporting = false;
        if (waitingForRoom > 0)
            behind.notify_all();
    };

    const auto started = std::chrono::steady_clock::now();
    // Waits until record `index` is due at the rate asked for; false when the run was interrupted meanwhile.
    const auto waitForTurn = [&](long index) {
        if (rate_ <= 0)
            return true;
        const auto due = started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                       std::chrono::duration<double>(static_cast<double>(index) / rate_));
        while (!interrupted_ && std::chrono::steady_clock::now() < due)
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                due - std::chrono::steady_clock::now(), std::chrono::milliseconds(100)));
        return !interrupted_;
    };

    const auto work = [&] {
        Connection connection;
        std::string setupError;
        try {
            connection = makeConnection_();
        } catch (const std::exception& e) {
            // Every record this connection takes fails with the reason.
            setupError = withFullStop(e.what());
        }
        std::unique_lock guard(lock);
        for (;;) {
            ++waitingForRoom;
            behind.wait(guard, [&] { return stopping || interrupted_ || read - reported < window; });
            --waitingForRoom;
            if (stopping || fileEnded || interrupted_)
                return;
            std::optional<RecordRow> row;
            try {
                row = next();
            } catch (...) {
                failure = failure ? failure : std::current_exception();
                stopping = true;
                behind.notify_all();
                return;
            }
            if (!row) {
                fileEnded = true;
                return;
            }
            const long index = read++;
            guard.unlock();
            // The record as it goes out: its generated parts made for its place in the run.
            *row = row->sentAs(index + 1);
            RecordResult result = RecordResult::of(*row);
            if (!connection.port) {
                result.verdict = RecordResult::Verdict::Error;
                result.error = setupError;
            } else if (!waitForTurn(index)) {
                result.verdict = RecordResult::Verdict::Skipped;
                result.sent = false;
                result.reason = stopWords_.notSent;
            } else {
                try {
                    result = submitRecord(*connection.port, *row, lenientContract_);
                } catch (const soap::SilentAbort&) {
                    // Given up on a stop. Its place in the file order is
                    // filled all the same, or the results after it would
                    // never be handed on and the threads waiting for room
                    // would wait for ever.
                    result.verdict = RecordResult::Verdict::Skipped;
                    result.reason = stopWords_.givenUp;
                }
                if (connection.log) {
                    result.exchanges = connection.log->take();
                    if (connection.log->keepsRaw())
                        result.raw = connection.log->takeRaw();
                }
            }
            guard.lock();
            done.emplace(index, std::move(result));
            handOn(guard);
        }
    };

    std::vector<std::thread> threads;
    try {
        for (long c = 0; c < connections_; ++c)
            threads.emplace_back(work);
    } catch (...) {
        {
            std::lock_guard guard(lock);
            stopping = true;
        }
        behind.notify_all();
        for (std::thread& t : threads)
            t.join();
        throw;
    }
    for (std::thread& t : threads)
        t.join();
    // A thread that ended while another still submitted may have left results behind it.
    std::unique_lock guard(lock);
    handOn(guard);
    if (failure)
        std::rethrow_exception(failure);
    guard.unlock();
    // Every record is reported: those done after the run stopped as they
    // came, in file order, and those never sent as skipped.
    for (auto& [index, result] : done)
        report(result);
    const std::string reason = interrupted_ ? stopWords_.notSent : NotSentFailFast;
    while (const std::optional<RecordRow> row = next()) {
        RecordResult skipped = RecordResult::of(*row);
        skipped.verdict = RecordResult::Verdict::Skipped;
        skipped.sent = false;
        skipped.reason = reason;
        report(skipped);
    }
}
