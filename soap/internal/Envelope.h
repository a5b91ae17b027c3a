// Reading a parsed SOAP 1.1 message: its envelope, and the multi-reference
// values (href="#id" to id="id") of the SOAP encoding. The answer reader (on
// its compact tree) and a service reading requests (on a libxml2 tree) go by
// these same rules, written once for both kinds of node.
#pragma once

#include "soap/Namespaces.h"
#include "soap/Text.h"
#include "internal/AnswerTree.h"
#include "internal/XmlParser.h"
#include "internal/XmlTree.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <libxml/tree.h>

namespace soap {

// The Envelope element of `doc`. Raises ConversionError when there is none,
// when the document declares a document type (SOAP 1.1 forbids it, and its
// entities would be expanded at every read of a value), when the document
// element is not the SOAP 1.1 Envelope, or when the Envelope is empty.
xmlNodePtr envelopeOf(const XmlDocument& doc);
const AnswerNode* envelopeOf(const AnswerTree& tree);

// Hands the Header and the Body of `envelope` to `onHeader` and `onBody`, in
// the order they stand; a second Header or Body raises ConversionError when
// it is met.
template <class Node, class OnHeader, class OnBody>
void forEachEnvelopePart(Node envelope, OnHeader&& onHeader, OnBody&& onBody);

// "1" or "true" in any case, as the encoding's boolean marks are written.
bool isTrue(const std::string& value);

// The reference an element makes: a non-empty `href` without namespace.
template <class Node>
std::optional<std::string> referenceOf(Node element)
{
    std::string href;
    if (attribute(element, "href", href) && !href.empty())
        return href;
    return std::nullopt;
}

// Whether the element is marked as a null value (xsi:nil or xsi:NULL true).
template <class Node>
bool markedNil(Node element)
{
    std::string mark;
    return (namespacedAttribute(element, ns::SchemaInstance, "nil", mark) && isTrue(mark)) ||
           (namespacedAttribute(element, ns::SchemaInstance, "NULL", mark) && isTrue(mark));
}

// Resolves references within one message through one index of ids per
// scope, built when first needed, so that resolving stays linear however
// many references there are. Valid as long as the document.
template <class Node>
class MultiRefIndexOf {
public:
    // The element `element` stands for: the one its reference names, or
    // itself when it makes none or the reference names no element. The
    // children of `root` are searched first, then those of each ancestor up
    // to the document; in each scope the first id counts. `referenceId` gets
    // the id of the value (the element's own id when it makes no reference).
    Node resolve(Node element, Node root, std::string& referenceId)
    {
        if (const auto href = referenceOf(element)) {
            if (href->starts_with('#'))
                for (Node scope = root; isElement(scope); scope = parentOf(scope)) {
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

private:
    const std::unordered_map<std::string, Node>& idsOf(Node scope)
    {
        auto [entry, added] = ids_.try_emplace(scope);
        if (added)
            for (Node child = firstElementChild(scope); child; child = nextElementSibling(child)) {
                std::string id;
                if (attribute(child, "id", id))
                    entry->second.try_emplace(std::move(id), child);
            }
        return entry->second;
    }

    std::unordered_map<Node, std::unordered_map<std::string, Node>> ids_;
};

using MultiRefIndex = MultiRefIndexOf<xmlNodePtr>;

// The return element of an RPC response element: its only element child,
// whatever its name; else the first child named one of `returnNames`,
// ignoring case; null when there is none.
template <class Node>
Node returnElementOf(Node response, const std::vector<std::string>& returnNames)
{
    Node only = firstElementChild(response);
    if (only && !nextElementSibling(only))
        return only;
    for (Node child = firstElementChild(response); child; child = nextElementSibling(child))
        for (const std::string& name : returnNames)
            if (equalsIgnoringCase(localName(child), name))
                return child;
    return nullptr;
}

void raiseDuplicateEnvelopePart();

template <class Node, class OnHeader, class OnBody>
void forEachEnvelopePart(Node envelope, OnHeader&& onHeader, OnBody&& onBody)
{
    bool seenHeader = false;
    bool seenBody = false;
    for (Node part = firstElementChild(envelope); part; part = nextElementSibling(part)) {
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
