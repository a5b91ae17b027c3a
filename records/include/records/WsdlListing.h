// What a WSDL offers, for an integrator: every service with its ports
// (binding, SOAP version, address) and each port's operations (SOAP action,
// style, use, input namespace), over the document and the documents it
// imports, as the proxy follows them.
#pragma once

#include "soap/HTTPRIO.h"

#include <nlohmann/json.hpp>

#include <string>

// The listing of the WSDL document `proxy` is set to, fetching it and its imports.
nlohmann::ordered_json wsdlListing(soap::THTTPRIO& proxy);

// The listing as indented text, one line per service, port and operation.
std::string listingText(const nlohmann::ordered_json& listing);
