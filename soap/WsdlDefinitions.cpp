/*
 * Reads a WSDL document into plain structures and answers lookups of services, ports, bindings and
 * operations by name. Reading walks the children of the root once, then builds hash indexes from
 * normalised names to positions in the vectors. A lookup normalises its name the same way and
 * turns the positions found into pointers. Those pointers lead into the Definitions object, so
 * they must not outlive it or a change to its vectors.
 */
#include "soap/WsdlDefinitions.h"

#include "soap/Text.h"
#include "internal/XmlParser.h"
#include "internal/XmlTree.h"

namespace soap::wsdl {

namespace {

// The local name must match exactly, while the namespace may differ in the case of ASCII letters.
// The type test comes first, so other kinds of node are turned down before their names are read.
bool is(xmlNodePtr node, const char* ns, const char* name)
{
    return node->type == XML_ELEMENT_NODE && localName(node) == name && equalsIgnoringCase(namespaceOf(node), ns);
}

// Whether the attribute was found isn't passed on, so callers test for an empty string.
std::string attributeOf(xmlNodePtr element, const char* name)
{
    std::string value;
    attribute(element, name, value);
    return value;
}

// The first child of `parent` that is `name` in `ns`.
xmlNodePtr childOf(xmlNodePtr parent, const char* ns, const char* name)
{
    for (xmlNodePtr child = firstElementChild(parent); child; child = nextElementSibling(child))
        if (is(child, ns, name))
            return child;
    return nullptr;
}

Port readPort(xmlNodePtr element)
{
    // The third value is true for any child node, including text or a comment, and not just for an
    // address element.
    Port port{attributeOf(element, "name"), attributeOf(element, "binding"), element->children != nullptr, {}, {}};
    if (xmlNodePtr address = childOf(element, SoapBindingNamespace, "address"))
        port.soapAddress = attributeOf(address, "location");
    if (xmlNodePtr address = childOf(element, Soap12BindingNamespace, "address"))
        port.soap12Address = attributeOf(address, "location");
    return port;
}

// The first child of `parent` that is `name` in the SOAP 1.1 binding namespace, else in the SOAP 1.2 one.
xmlNodePtr soapChildOf(xmlNodePtr parent, const char* name)
{
    xmlNodePtr child = childOf(parent, SoapBindingNamespace, name);
    return child ? child : childOf(parent, Soap12BindingNamespace, name);
}

Service readService(xmlNodePtr element, const char* ns)
{
    Service service{attributeOf(element, "name"), {}};
    for (xmlNodePtr child = firstElementChild(element); child; child = nextElementSibling(child))
        if (is(child, ns, "port"))
            service.ports.push_back(readPort(child));
    return service;
}

BindingOperation readOperation(xmlNodePtr element, const char* ns, const std::string& bindingStyle)
{
    BindingOperation operation{attributeOf(element, "name"), {}, {}, {}, bindingStyle, {}, {}};
    if (xmlNodePtr soap = childOf(element, SoapBindingNamespace, "operation"))
        operation.soapAction = attributeOf(soap, "soapAction");
    if (xmlNodePtr input = childOf(element, ns, "input"))
        if (xmlNodePtr body = childOf(input, SoapBindingNamespace, "body"))
            operation.inputBodyNamespace = attributeOf(body, "namespace");
    if (xmlNodePtr soap = soapChildOf(element, "operation")) {
        operation.listedAction = attributeOf(soap, "soapAction");
        // An empty or missing style must not overwrite the one taken over from the binding.
        if (const std::string style = attributeOf(soap, "style"); !style.empty())
            operation.style = style;
    }
    if (xmlNodePtr input = childOf(element, ns, "input"))
        if (xmlNodePtr body = soapChildOf(input, "body")) {
            operation.inputUse = attributeOf(body, "use");
            operation.listedNamespace = attributeOf(body, "namespace");
        }
    return operation;
}

Binding readBinding(xmlNodePtr element, const char* ns)
{
    Binding binding{attributeOf(element, "name"), {}, {}, {}};
    // A SOAP binding's style is the default of its operations; WSDL's own default is "document".
    std::string style;
    // SOAP 1.1 wins if both kinds of binding element are present. With neither, soapVersion and
    // the style stay empty, which marks a binding that isn't SOAP.
    if (xmlNodePtr soap = childOf(element, SoapBindingNamespace, "binding")) {
        binding.soapVersion = "1.1";
        style = attributeOf(soap, "style");
    } else if (xmlNodePtr soap12 = childOf(element, Soap12BindingNamespace, "binding")) {
        binding.soapVersion = "1.2";
        style = attributeOf(soap12, "style");
    }
    // The style has to be settled before the loop below, because each operation receives its own
    // copy of it.
    if (!binding.soapVersion.empty() && style.empty())
        style = "document";
    for (xmlNodePtr child = firstElementChild(element); child; child = nextElementSibling(child)) {
        std::string verb;
        // The first verb found is kept.
        if (!binding.httpVerb && is(child, HttpBindingNamespace, "binding") && attribute(child, "verb", verb))
            binding.httpVerb = verb;
        else if (is(child, ns, "operation"))
            binding.operations.push_back(readOperation(child, ns, style));
    }
    return binding;
}

// Null positions mean that the name is unknown and give an empty result. Otherwise the pointers
// come in the order of the positions, and they point into the vector passed in, not to copies.
template <class T>
std::vector<const T*> pick(const std::vector<T>& items, const std::vector<std::size_t>* positions)
{
    std::vector<const T*> out;
    if (positions)
        for (std::size_t at : *positions)
            out.push_back(&items[at]);
    return out;
}

} // namespace

std::optional<Definitions> Definitions::read(std::string_view content)
{
    const XmlDocument doc = parseXml(content);
    xmlNodePtr root = xmlDocGetRootElement(doc.get());
    // A document without a root, or with a different root element, is no definitions document and
    // yields no value.
    if (!root || !is(root, WsdlNamespace, "definitions"))
        return std::nullopt;
    // Children are recognised in the namespace their parent has.
    const std::string ns(namespaceOf(root));

    Definitions d;
    // Must be read before the loop below, which compares each declared namespace with it.
    d.targetNamespace_ = attributeOf(root, "targetNamespace");
    for (xmlNsPtr declared = root->nsDef; declared; declared = declared->next) {
        // A default namespace declaration has no prefix and is skipped; keyOf places names without
        // a prefix in the target namespace instead. Only declarations on the root are collected,
        // so a prefix declared further down counts as undeclared.
        if (!declared->prefix)
            continue;
        const std::string prefix = reinterpret_cast<const char*>(declared->prefix);
        const std::string uri = declared->href ? reinterpret_cast<const char*>(declared->href) : "";
        d.prefixes_.emplace(prefix, uri);
        // The first prefix declared for the target namespace is kept, and qualified() puts it
        // before names.
        if (d.targetPrefix_.empty() && equalsIgnoringCase(uri, d.targetNamespace_))
            d.targetPrefix_ = prefix;
    }
    for (xmlNodePtr child = firstElementChild(root); child; child = nextElementSibling(child)) {
        if (is(child, ns.c_str(), "service"))
            d.services_.push_back(readService(child, ns.c_str()));
        else if (is(child, ns.c_str(), "binding"))
            d.bindings_.push_back(readBinding(child, ns.c_str()));
        else if (is(child, ns.c_str(), "import"))
            d.imports_.push_back(attributeOf(child, "location"));
    }
    // Has to come last, as keys need the target namespace and prefixes and positions need the
    // filled vectors. The index stores positions, not pointers, so it still holds once the object
    // is moved into the result.
    d.index();
    return d;
}

// Gives names that mean the same thing the same key. With the target namespace "urn:A" and "tns"
// declared for "urn:a", both "Add" and "tns:Add" become "nurn:a", a newline and "Add". Only the
// namespace is lowered, so "add" remains a different name. The leading "n" or "p" keeps an
// undeclared prefix from colliding with a namespace of the same spelling.
std::string Definitions::keyOf(std::string_view name) const
{
    const auto colon = name.find(':');
    const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
    const std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
    // A prefix that stands for a namespace is keyed by that namespace, so that
    // different prefixes of one namespace meet; an undeclared one by itself.
    if (prefix.empty())
        return "n" + asciiLower(targetNamespace_) + '\n' + std::string(local);
    if (const auto it = prefixes_.find(std::string(prefix)); it != prefixes_.end())
        return "n" + asciiLower(it->second) + '\n' + std::string(local);
    return "p" + std::string(prefix) + '\n' + std::string(local);
}

// Names may repeat, so each key holds a list of positions in document order.
void Definitions::index()
{
    for (std::size_t s = 0; s < services_.size(); ++s) {
        serviceIndex_[keyOf(services_[s].name)].push_back(s);
        // Added for every service, even one without ports, so that the entry at position s belongs
        // to service s. The operation indexes follow the bindings in the same way.
        Index& ports = portIndex_.emplace_back();
        for (std::size_t p = 0; p < services_[s].ports.size(); ++p)
            ports[keyOf(services_[s].ports[p].name)].push_back(p);
    }
    for (std::size_t b = 0; b < bindings_.size(); ++b) {
        bindingIndex_[keyOf(bindings_[b].name)].push_back(b);
        Index& operations = operationIndex_.emplace_back();
        for (std::size_t o = 0; o < bindings_[b].operations.size(); ++o)
            operations[keyOf(bindings_[b].operations[o].name)].push_back(o);
    }
}

namespace {

// Null when the key is absent. A list that is found has at least one position, since index()
// creates a key only to add to it.
const std::vector<std::size_t>* find(const std::unordered_map<std::string, std::vector<std::size_t>>& index,
                                     const std::string& key)
{
    const auto it = index.find(key);
    return it == index.end() ? nullptr : &it->second;
}

} // namespace

std::vector<const Service*> Definitions::servicesNamed(std::string_view name) const
{
    return pick(services_, find(serviceIndex_, keyOf(name)));
}

std::vector<const Port*> Definitions::portsNamed(const Service& service, std::string_view name) const
{
    // The position is worked out from the address, so the service must be an element of this
    // object's own vector, as servicesNamed returns it; a copy would give a meaningless position.
    // The second service gives 1 and so selects the second port index.
    const auto at = static_cast<std::size_t>(&service - services_.data());
    return pick(service.ports, find(portIndex_.at(at), keyOf(name)));
}

const Port* Definitions::firstPortNamed(const Service& service, std::string_view name) const
{
    const auto at = static_cast<std::size_t>(&service - services_.data());
    const auto* positions = find(portIndex_.at(at), keyOf(name));
    // Several ports may share a key; the front position is the one that comes first in the
    // document.
    return positions ? &service.ports[positions->front()] : nullptr;
}

std::vector<const Binding*> Definitions::bindingsNamed(std::string_view name) const
{
    return pick(bindings_, find(bindingIndex_, keyOf(name)));
}

std::vector<const BindingOperation*> Definitions::operationsNamed(const Binding& binding, std::string_view name) const
{
    // As with services, the binding must be the element itself and not a copy, or the subtraction
    // has no meaning.
    const auto at = static_cast<std::size_t>(&binding - bindings_.data());
    return pick(binding.operations, find(operationIndex_.at(at), keyOf(name)));
}

// Expects a name without a prefix, since it doesn't look for one: with the target prefix "tns",
// "Add" becomes "tns:Add". If no prefix was declared for the target namespace, the name comes back
// unchanged, and keyOf still reads it as belonging there.
std::string Definitions::qualified(std::string_view name) const
{
    return targetPrefix_.empty() ? std::string(name) : targetPrefix_ + ":" + std::string(name);
}

} // namespace soap::wsdl
