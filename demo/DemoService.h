// What the demo weighing service answers, apart from any network: its WSDL
// document, and the answer to a SubmitDocument_0602 request (the response
// record, or a SOAP fault saying exactly what is wrong with the request).
#pragma once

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

// Decodes a SubmitDocument_0602 request sent with `soapAction` (the header's
// value as received, empty when it is missing) and answers it: 200 with the
// response record (EX_SUBRC "0", or the code of the weighing rule that
// refuses the record, with the reason in BTSSTATUS), or 500 with a SOAP
// fault for a request it cannot read.
Reply submit(const std::string& soapAction, bool hasSoapAction, const std::string& body);

} // namespace demo
