// Reading a parsed SOAP 1.1 message: its envelope, and the multi-reference
// values (href="#id" to id="id") of the SOAP encoding. The answer reader and
// a service reading requests go by these same rules.
#pragma once

#include "internal/XmlParser.h"
#include "internal/XmlTree.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include <libxml/tree.h>

namespace soap {

// The Envelope element of `doc`. Raises ConversionError when there is none,
// when the document declares a document type (SOAP 1.1 forbids it, and its
// entities would be expanded at every read of a value), when the document
// element is not the SOAP 1.1 Envelope, or when the Envelope is empty.
xmlNodePtr envelopeOf(const XmlDocument& doc);

// Hands the Header and the Body of `envelope` to `onHeader` and `onBody`, in
// the order they stand; a second Header or Body raises ConversionError when
// it is met.
template <class OnHeader, class OnBody>
void forEachEnvelopePart(xmlNodePtr envelope, OnHeader&& onHeader, OnBody&& onBody);

// "1" or "true" in any case, as the encoding's boolean marks are written.
bool isTrue(const std::string& value);
// The reference an element makes: a non-empty `href` without namespace.
std::optional<std::string> referenceOf(xmlNodePtr element);
// Whether the element is marked as a null value (xsi:nil or xsi:NULL true).
bool markedNil(xmlNodePtr element);

// Resolves references within one message through one index of ids per
// scope, built when first needed, so that resolving stays linear however
// many references there are. Valid as long as the document.
class MultiRefIndex {
public:
    // The element `element` stands for: the one its reference names, or
    // itself when it makes none or the reference names no element. The
    // children of `root` are searched first, then those of each ancestor up
    // to the document; in each scope the first id counts. `referenceId` gets
    // the id of the value (the element's own id when it makes no reference).
    xmlNodePtr resolve(xmlNodePtr element, xmlNodePtr root, std::string& referenceId);

private:
    const std::unordered_map<std::string, xmlNodePtr>& idsOf(xmlNodePtr scope);

    std::unordered_map<xmlNodePtr, std::unordered_map<std::string, xmlNodePtr>> ids_;
};

void raiseDuplicateEnvelopePart();

template <class OnHeader, class OnBody>
void forEachEnvelopePart(xmlNodePtr envelope, OnHeader&& onHeader, OnBody&& onBody)
{
    bool seenHeader = false;
    bool seenBody = false;
    for (xmlNodePtr part = firstElementChild(envelope); part; part = nextElementSibling(part)) {
        const std::string_view name = localName(part);
        if (name == "Header") {
            if (std::exchange(seenHeader, true))
                raiseDuplicateEnvelopePart();
            onHeader(part);
        } else if (name == "Body") {
            if (std::exchange(seenBody, true))
                raiseDuplicateEnvelopePart();
            onBody(part);
        }
    }
}

} // namespace soap
