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

// Helpers for reading a parsed tree.
std::string localName(xmlNodePtr node);
std::string namespaceOf(xmlNodePtr node);
std::string contentOf(xmlNodePtr node);
// The node and everything below it written out as XML.
std::string markupOf(xmlNodePtr node);
// Whether the attribute is there; its value goes to `value`.
bool attribute(xmlNodePtr element, const char* name, std::string& value);
bool namespacedAttribute(xmlNodePtr element, const char* ns, const char* name, std::string& value);
xmlNodePtr firstElementChild(xmlNodePtr node);
xmlNodePtr nextElementSibling(xmlNodePtr node);

} // namespace soap
