// The demo service as a mock back end: each request answered by the first
// rule in force that takes it, or by the demo's own weighing rules, and
// logged. Apart from any network, as DemoService is.
#pragma once

#include "LiveRules.h"
#include "RequestLog.h"
#include "RuleMatch.h"

#include <atomic>
#include <string>

namespace demo {

struct IncomingRequest {
    std::string soapAction;   // the header's value as received, empty when it is missing
    bool hasSoapAction = false;
    const std::string& body;
    std::string from;         // the peer's address and port
    HeaderLookup header;
};

class MockService {
public:
    // Either may be null: no rules (the demo's own answers), no log.
    MockService(const LiveRules* rules, RequestLog* log) : rules_(rules), log_(log) {}

    // The answer to `request`, logged. From any thread.
    MockReply answer(const IncomingRequest& request);

private:
    const LiveRules* rules_;
    RequestLog* log_;
    std::atomic<long> received_{0};   // the requests so far: {{seq}} of an answer
};

} // namespace demo
