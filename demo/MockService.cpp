#include "MockService.h"

#include <chrono>

namespace demo {

MockReply MockService::answer(const IncomingRequest& request)
{
    const auto received = std::chrono::system_clock::now();
    const long seq = ++received_;
    const Submission submission = read(request.soapAction, request.hasSoapAction, request.body);
    const SeenRequest seen = seenAs(submission, request.header);
    // The rules as they are now: a reading of the file meanwhile does not change them for this request.
    const std::shared_ptr<const Rules> rules = rules_ ? rules_->current() : nullptr;
    const Rule* rule = rules ? firstMatch(*rules, seen) : nullptr;
    MockReply reply = answerOf(rule, seen, outcomeOf(submission), seq);
    if (log_)
        log_->append(logLine({received, request.from, seen, request.body, reply}));
    return reply;
}

} // namespace demo
