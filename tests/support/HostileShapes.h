// Documents of about 2 MB shaped so that an XML parser's work would grow
// faster than their size: many attributes or namespace declarations on one
// element, many namespaces in scope, a long document type. Each is a SOAP
// envelope, so answers, WSDL documents and requests to the demo can all be
// given it; each must be refused with its message.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct HostileShape {
    const char* name;
    std::string document;
    std::string refusal;   // the message it is refused with
};

// Built once; shared by the tests and the benchmarks.
const std::vector<HostileShape>& hostileShapes();
// The same shapes at about `size` bytes each, built anew.
std::vector<HostileShape> hostileShapesOf(std::size_t size);

// Documents of a few KB in each encoding a document may come in: 300
// attributes on one element, or 300 namespaces in scope, refused as in
// UTF-8; or a document that must be read although a decoding by other rules
// than the parser's would find too many (its refusal is empty).
const std::vector<HostileShape>& encodedShapes();

// An envelope whose answer element carries `attributes` attributes with
// `namespaces` declarations in scope (on the envelope and the response
// element): as
// much as the bounds allow must be read.
std::string envelopeWithMarkup(int attributes, int namespaces);
