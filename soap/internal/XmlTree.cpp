/*
 * Reads names, text and attributes out of a libxml2 tree without changing it. localName and
 * namespaceOf give views into the tree's own strings, while contentOf and markupOf return copies
 * that outlive it. Both attribute lookups end in contentOf, so element and attribute values are
 * read by the same rules.
 */
#include "XmlTree.h"

#include <memory>

namespace soap {

std::string_view localName(xmlNodePtr node)
{
    return node && node->name ? reinterpret_cast<const char*>(node->name) : "";
}

std::string_view namespaceOf(xmlNodePtr node)
{
    return node && node->ns && node->ns->href ? reinterpret_cast<const char*>(node->ns->href) : "";
}

std::string contentOf(xmlNodePtr node)
{
    // The usual value, one text alone, is read where it lies.
    if (node && (node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE)) {
        const xmlNodePtr only = node->children;
        if (!only)
            return {};
        // Several children, a CDATA section or an entity reference go on to xmlNodeGetContent,
        // which joins the pieces: a&e;b, with e declared in the DTD, is three children.
        if (!only->next && only->type == XML_TEXT_NODE && only->content)
            return reinterpret_cast<const char*>(only->content);
    }
    struct Free {
        void operator()(xmlChar* p) const { xmlFree(p); }
    };
    std::unique_ptr<xmlChar, Free> text(xmlNodeGetContent(node));
    return text ? reinterpret_cast<const char*>(text.get()) : "";
}

std::string markupOf(xmlNodePtr node)
{
    std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buffer(xmlBufferCreate(), xmlBufferFree);
    // Format 0 adds no indentation, so the markup gains no white space the tree lacks.
    xmlNodeDump(buffer.get(), node->doc, node, 0, 0);
    return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())), xmlBufferLength(buffer.get()));
}

bool attribute(xmlNodePtr element, const char* name, std::string& value)
{
    return namespacedAttribute(element, nullptr, name, value);
}

bool namespacedAttribute(xmlNodePtr element, const char* ns, const char* name, std::string& value)
{
    xmlAttrPtr attr = xmlHasNsProp(element, reinterpret_cast<const xmlChar*>(name), reinterpret_cast<const xmlChar*>(ns));
    // libxml2 may answer with the DTD's declaration of a default instead of an attribute node;
    // that counts as absent, and `value` stays as it was.
    if (!attr || attr->type != XML_ATTRIBUTE_NODE)
        return false;
    value = contentOf(reinterpret_cast<xmlNodePtr>(attr));
    return true;
}

xmlNodePtr firstElementChild(xmlNodePtr node)
{
    xmlNodePtr child = node ? node->children : nullptr;
    while (child && child->type != XML_ELEMENT_NODE)
        child = child->next;
    return child;
}

xmlNodePtr nextElementSibling(xmlNodePtr node)
{
    xmlNodePtr next = node->next;
    while (next && next->type != XML_ELEMENT_NODE)
        next = next->next;
    return next;
}

} // namespace soap
