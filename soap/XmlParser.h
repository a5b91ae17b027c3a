// Safe parsing of XML received from outside: no network, no DTD loading, no
// expansion of external entities, bounded entity expansion.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <libxml/tree.h>

namespace soap {

struct XmlDocFree {
    void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};
using XmlDocument = std::unique_ptr<xmlDoc, XmlDocFree>;

// Parses `bytes` as namespace-aware XML in the encoding the text declares,
// dropping white-space-only text between elements. A text that is not
// well-formed raises XmlParseError with the parser's reason, the line and
// the first 40 characters of that line. Empty input gives a document
// without a document element.
XmlDocument parseXml(std::string_view bytes);

// Sets the XML library up, once per process and safely from any thread;
// everything here that uses the library calls it first.
void initialiseXml();

} // namespace soap
