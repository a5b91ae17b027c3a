#include "Envelope.h"

#include "soap/Errors.h"
#include "soap/Messages.h"
#include "soap/Namespaces.h"
#include "soap/Text.h"

namespace soap {

xmlNodePtr envelopeOf(const XmlDocument& doc)
{
    xmlNodePtr envelope = xmlDocGetRootElement(doc.get());
    if (!envelope)
        throw ConversionError(std::string(msg::InvalidResponse));
    if (doc->intSubset || doc->extSubset)
        throw ConversionError(std::string(msg::DocumentTypeInMessage));
    if (localName(envelope) != "Envelope" || namespaceOf(envelope) != ns::Envelope)
        throw ConversionError(msg::format(msg::DocumentElementExpected,
                                          {ns::Envelope, "Envelope", namespaceOf(envelope), localName(envelope)}));
    if (!envelope->children)
        throw ConversionError(std::string(msg::EmptyEnvelope));
    return envelope;
}

void raiseDuplicateEnvelopePart()
{
    throw ConversionError(std::string(msg::DuplicateEnvelopePart));
}

bool isTrue(const std::string& value)
{
    return value == "1" || equalsIgnoringCase(value, "true");
}

std::optional<std::string> referenceOf(xmlNodePtr element)
{
    std::string href;
    if (attribute(element, "href", href) && !href.empty())
        return href;
    return std::nullopt;
}

bool markedNil(xmlNodePtr element)
{
    std::string mark;
    return (namespacedAttribute(element, ns::SchemaInstance, "nil", mark) && isTrue(mark)) ||
           (namespacedAttribute(element, ns::SchemaInstance, "NULL", mark) && isTrue(mark));
}

xmlNodePtr MultiRefIndex::resolve(xmlNodePtr element, xmlNodePtr root, std::string& referenceId)
{
    if (const auto href = referenceOf(element)) {
        if (href->starts_with('#'))
            for (xmlNodePtr scope = root; scope && scope->type == XML_ELEMENT_NODE; scope = scope->parent) {
                const auto& ids = idsOf(scope);
                if (const auto found = ids.find(href->substr(1)); found != ids.end()) {
                    referenceId = found->first;
                    return found->second;
                }
            }
        return element;
    }
    attribute(element, "id", referenceId);
    return element;
}

const std::unordered_map<std::string, xmlNodePtr>& MultiRefIndex::idsOf(xmlNodePtr scope)
{
    auto [entry, added] = ids_.try_emplace(scope);
    if (added)
        for (xmlNodePtr child = firstElementChild(scope); child; child = nextElementSibling(child)) {
            std::string id;
            if (attribute(child, "id", id))
                entry->second.try_emplace(std::move(id), child);
        }
    return entry->second;
}

} // namespace soap
