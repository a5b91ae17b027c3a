// How a call ended, in parts a script can take apart instead of reading a
// message: "answer", "fault" (a SOAP fault), "http-error" (an HTTP status
// that is no SOAP answer), "transport" (no answer: refused, timed out, TLS)
// or "unreadable-answer" (an answer the reader cannot read).
#pragma once

#include <nlohmann/json.hpp>

#include <exception>
#include <string>

struct CallEnding {
    std::string outcome = "answer";
    int httpStatus = 0;   // of the answer; 0 when none came
    std::string faultCode, faultString, faultActor, detail;

    // The ending of a call that raised `error`, whose answer (if one came) had the status `answerStatus`.
    static CallEnding of(const std::exception& error, int answerStatus);

    // Adds its parts to `object`: outcome, httpStatus where one came, and a fault's parts.
    void addTo(nlohmann::ordered_json& object) const;
    // Its JUnit type: "SoapFault", "HttpError", "TransportError" or "UnreadableAnswer".
    std::string junitType() const;
};
