// What the demo weighing service answers, apart from any network: its WSDL
// document, and the answer to a SubmitDocument_0602 request (the response
// record, or a SOAP fault saying exactly what is wrong with the request).
#pragma once

#include "service/TALUN_0602.h"

#include <memory>
#include <optional>
#include <string>

namespace demo {

struct Reply {
    int status;
    std::string body;
};

// Requests larger than this are refused with 413 before they are read.
inline constexpr std::size_t MaxRequestBytes = 1024 * 1024;
// Connections served at once; more wait until one ends.
inline constexpr std::size_t MaxConnections = 256;

// EX_SUBRC of an accepted record, and of the records the weighing rules refuse.
inline constexpr const char* Accepted = "0";
inline constexpr const char* RefusedShipment = "1";     // the shipment number is empty
inline constexpr const char* RefusedWeight = "2";       // a weight is not a whole number of kilograms, 0 or more
inline constexpr const char* RefusedDateOrTime = "3";   // a date (YYYYMMDD) or time (HHMMSS) that does not exist
inline constexpr const char* RefusedNetWeight = "4";    // MWGHT less VWGHT is below zero

// The WSDL 1.1 document of the weighing service with its one SOAP 1.1 port at `endpoint`.
std::string wsdlDocument(const std::string& endpoint);

// A SubmitDocument_0602 request as the service read it.
struct Submission {
    std::string soapAction;               // the header's value as received, empty when it is missing
    bool hasSoapAction = false;
    std::unique_ptr<IM_CARWGHT> record;   // null when the body could not be read
    std::string unreadable;               // why it could not: the faultstring the service answers with
};

// Decodes the body of a request sent with `soapAction` by the SOAP encoding
// rules, whatever its SOAPAction.
Submission read(const std::string& soapAction, bool hasSoapAction, const std::string& body);

// What the weighing rules make of a record: EX_SUBRC "0", or the code of the
// rule that refuses it, with the reason in BTSSTATUS.
struct Verdict {
    std::string code;
    std::string status;
};

// What the service answers to a submission: the weighing rules' verdict, or
// the faultstring of a Client fault (a wrong or missing SOAPAction first,
// then a body it could not read).
struct Outcome {
    std::optional<Verdict> verdict;
    std::string fault;
};
Outcome outcomeOf(const Submission& submission);

// The answer of an outcome: 200 with the response record, or 500 with the fault.
Reply replyOf(const Outcome& outcome);

// The envelope of a response record with `code` and `status`, escaped.
std::string responseEnvelope(const std::string& code, const std::string& status);
// The envelope of a SOAP fault with `faultcode` and `faultstring` as given, escaped.
std::string faultEnvelope(const std::string& faultcode, const std::string& faultstring);

// Decodes a SubmitDocument_0602 request and answers it: replyOf(outcomeOf(read(…))).
Reply submit(const std::string& soapAction, bool hasSoapAction, const std::string& body);

} // namespace demo
