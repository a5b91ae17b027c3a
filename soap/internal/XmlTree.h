// Reading a parsed libxml2 tree: names, namespaces, text and attributes of
// nodes, and the walk over element children.
#pragma once

#include <string>
#include <string_view>

#include <libxml/tree.h>

namespace soap {

// Views into the tree: valid as long as the document.
std::string_view localName(xmlNodePtr node);
std::string_view namespaceOf(xmlNodePtr node);
std::string contentOf(xmlNodePtr node);
// The node and everything below it written out as XML.
std::string markupOf(xmlNodePtr node);
// Whether the attribute is there; its value goes to `value`.
bool attribute(xmlNodePtr element, const char* name, std::string& value);
bool namespacedAttribute(xmlNodePtr element, const char* ns, const char* name, std::string& value);
inline bool isElement(xmlNodePtr node) { return node && node->type == XML_ELEMENT_NODE; }
inline xmlNodePtr parentOf(xmlNodePtr node) { return node->parent; }
inline bool hasChildren(xmlNodePtr node) { return node->children != nullptr; }
xmlNodePtr firstElementChild(xmlNodePtr node);
xmlNodePtr nextElementSibling(xmlNodePtr node);

} // namespace soap
