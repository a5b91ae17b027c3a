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

// The WSDL 1.1 document of the weighing service with its one SOAP 1.1 port at `endpoint`.
std::string wsdlDocument(const std::string& endpoint);

// Decodes a SubmitDocument_0602 request sent with `soapAction` (the header's
// value as received, empty when it is missing) and answers it: 200 with the
// response record, or 500 with a SOAP fault.
Reply submit(const std::string& soapAction, bool hasSoapAction, const std::string& body);

} // namespace demo
