#include "Submission.h"

#include <chrono>

#include "service/Commands.h"

#include "soap/Errors.h"
#include "soap/Text.h"
#include "soap/UriReference.h"


Submission submit(const ConnectionSettings& settings, const std::vector<std::string>& values,
                  const std::atomic<bool>& cancel)
{
    using Outcome = HistoryEntry::Outcome;
    Submission s;
    s.entry.time = utcTimestamp();
    s.entry.address = settings.address();
    s.entry.record = values;
    std::unique_ptr<ExchangeLog> log;
    // Where the record went: in WSDL mode the endpoint the WSDL named, once it was read.
    std::string postedTo;
    // The call's time, setting up its connection included, whatever came of it.
    const auto started = std::chrono::steady_clock::now();
    try {
        Connection connection = settings.connect(cancel);
        log = std::move(connection.log);
        soap::HttpBinding& binding = connection.port->Proxy().HTTPWebNode();
        binding.Hooks.beforePost = [&postedTo](const std::string& url, std::uint64_t) { postedTo = url; };
        RecordRow row;
        row.values = values;
        const auto answer = connection.port->SubmitDocument_0602(row.request().get());
        if (answer) {
            s.entry.outcome = Outcome::Answer;
            s.entry.code = soap::toUtf8(answer->EX_SUBRC);
            s.entry.status = soap::toUtf8(answer->BTSSTATUS);
        } else {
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
    if (log)
        s.raw = log->takeRaw();
    if (!postedTo.empty())
        s.entry.address = soap::maskedPasswords(postedTo);
    s.entry.httpStatus = httpStatusOf(s.raw.answer);
    return s;
}

HistoryEntry historyEntryOf(const RecordResult& r, const std::vector<std::string>& values, const std::string& address)
{
    using Outcome = HistoryEntry::Outcome;
    HistoryEntry e;
    e.time = utcTimestamp();
    e.address = address;
    e.record = values;
    e.seconds = r.seconds;
    if (r.answered && r.fault.empty()) {
        e.outcome = Outcome::Answer;
        e.code = r.code;
        e.status = r.status;
    } else if (!r.fault.empty()) {
        e.outcome = Outcome::Fault;
        e.faultString = r.fault;
    } else {
        e.error = r.verdict == RecordResult::Verdict::Error ? r.error : r.outcome();
    }
    return e;
}
