// The rules of a mock back end: each rule says which requests it takes
// (patterns on the request's fields, its SOAPAction and a header) and how it
// answers them. The first rule that takes a request answers it; a request
// none takes gets the demo's own weighing rules. Rules are read once and
// never changed: a file read again makes new ones.
#pragma once

#include "FieldPattern.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace demo {

// How a rule answers. A part not given is the demo's own: a rule of only a
// delay answers as the demo would, later.
struct RuleAnswer {
    std::optional<std::string> code;          // answer_EX_SUBRC, its generated values made for each answer
    std::optional<std::string> status;        // answer_BTSSTATUS, likewise
    std::optional<std::string> faultcode;     // answer_faultcode: the answer is this SOAP fault
    std::string faultstring;                  // answer_faultstring, likewise made
    std::optional<int> http;                  // answer_http; else 200, or 500 for a fault
    std::chrono::milliseconds delay{0};       // answer_delay_ms: waited before answering
    std::shared_ptr<const std::string> body;  // answer_body: the file's bytes, sent as they are
    std::string bodyPath;                     // the file's name as the rule gives it
    std::string contentType;                  // answer_content_type; empty: text/xml; charset=utf-8
    bool close = false;                       // answer_close: the connection closed without an answer
};

struct Rule {
    std::string name;
    long line = 0;   // where the rule is in its file
    // Patterns on fields of the request, by the field's place in IM_CARWGHT.
    std::vector<std::pair<std::size_t, FieldPattern>> fields;
    std::optional<FieldPattern> soapAction;   // match_SOAPAction
    std::string headerName;                   // match_header's name
    std::optional<FieldPattern> header;       // and its pattern
    RuleAnswer answer;
};

using Rules = std::vector<Rule>;

} // namespace demo
