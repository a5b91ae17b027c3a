// Which rule takes a request, and the answer it makes: the rule's parts
// where it gives them, the demo's own answer for the rest.
#pragma once

#include "DemoService.h"
#include "Rules.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace demo {

// A header's value by its name (any case); none when the request has none of that name.
using HeaderLookup = std::function<std::optional<std::string>(const std::string& name)>;

// A request as the rules see it.
struct SeenRequest {
    const Submission& submission;
    std::vector<std::string> fields;   // UTF-8, in IM_CARWGHT's order; empty when the body could not be read
    HeaderLookup header;
};

// `submission` with its fields as text, as they are matched and logged.
SeenRequest seenAs(const Submission& submission, HeaderLookup header);

// The first of `rules` that takes `request`, or null. A rule with patterns
// on fields takes no request whose body could not be read.
const Rule* firstMatch(const Rules& rules, const SeenRequest& request);

// An answer of the mock, and what it says.
struct MockReply {
    std::string rule;   // the rule that answered; empty: the demo's weighing rules
    Reply reply;
    std::string contentType;
    std::chrono::milliseconds delay{0};   // to wait before answering
    bool close = false;                   // close the connection without an answer
    // The answer's EX_SUBRC and BTSSTATUS, or its faultstring; neither for a
    // body from a file or a connection closed.
    std::optional<Verdict> verdict;
    std::optional<std::string> faultstring;
};

// The answer of `rule` (null: the demo's own, `own`) to the `seq`-th request received.
MockReply answerOf(const Rule* rule, const SeenRequest& request, const Outcome& own, long seq);

} // namespace demo
