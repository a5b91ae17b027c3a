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

const AnswerNode* envelopeOf(const AnswerTree& tree)
{
    const AnswerNode* envelope = tree.root();
    if (tree.hasDocumentType())
        throw ConversionError(std::string(msg::DocumentTypeInMessage));
    if (!envelope)
        throw ConversionError(std::string(msg::InvalidResponse));
    if (localName(envelope) != "Envelope" || namespaceOf(envelope) != ns::Envelope)
        throw ConversionError(msg::format(msg::DocumentElementExpected,
                                          {ns::Envelope, "Envelope", namespaceOf(envelope), localName(envelope)}));
    if (!envelope->firstChild)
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

} // namespace soap
