// Writes the SOAP 1.1 request message of one call: RPC style with SOAP
// encoding (records as multi-reference values under href/id), or the
// variants the converter's options select. Touches no network.
#pragma once

#include "Invokable.h"
#include "Options.h"
#include "TypeRegistry.h"

#include <string>

namespace soap {

// The whole message for `call`, whose operation element is put in
// `operationNamespace`. `encoding` is declared in the XML declaration when
// not empty, and the bytes are written in it unless soUTF8EncodeXML is set.
std::string writeRequestMessage(const TInvocation& call, const std::string& operationNamespace,
                                TSOAPConvertOptions options, const std::string& encoding,
                                TRemotableTypeRegistry& types);

} // namespace soap
