#include "Envelope.h"

#include "soap/Errors.h"
#include "soap/Messages.h"
#include "soap/Namespaces.h"
#include "soap/Text.h"

namespace soap {

namespace {

// The document element, checked to be a SOAP 1.1 Envelope with content, in
// a document that declares no document type.
template <class Node>
Node checkedEnvelope(Node envelope, bool documentType)
{
    // A document with a document type has a document element when it is well-formed.
    if (documentType)
        throw ConversionError(std::string(msg::DocumentTypeInMessage));
    if (!envelope)
        throw ConversionError(std::string(msg::InvalidResponse));
    if (localName(envelope) != "Envelope" || namespaceOf(envelope) != ns::Envelope)
        throw ConversionError(msg::format(msg::DocumentElementExpected,
                                          {ns::Envelope, "Envelope", namespaceOf(envelope), localName(envelope)}));
    if (!hasChildren(envelope))
        throw ConversionError(std::string(msg::EmptyEnvelope));
    return envelope;
}

} // namespace

xmlNodePtr envelopeOf(const XmlDocument& doc)
{
    return checkedEnvelope(xmlDocGetRootElement(doc.get()), doc->intSubset || doc->extSubset);
}

const AnswerNode* envelopeOf(const AnswerTree& tree)
{
    return checkedEnvelope(tree.root(), tree.hasDocumentType());
}

void raiseDuplicateEnvelopePart()
{
    throw ConversionError(std::string(msg::DuplicateEnvelopePart));
}

bool isTrue(const std::string& value)
{
    return value == "1" || equalsIgnoringCase(value, "true");
}

} // namespace soap
