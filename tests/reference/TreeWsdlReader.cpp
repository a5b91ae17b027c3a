/*
 * Reads a WSDL document into a libxml2 tree and walks it from the root, filling a TreeDefinitions
 * with services, bindings, import locations and a prefix for the target namespace. Each level has
 * its own function that looks at direct children alone: readDefinitionsWithTree hands services to
 * readService and bindings to readBinding, which pass ports to readPort and operations to
 * readOperation. The root's own namespace travels down as `ns` to match WSDL elements, while SOAP
 * and HTTP extension elements are matched against fixed namespaces. Document order is kept in
 * every list.
 */
#include "reference/TreeWsdlReader.h"

#include "soap/Text.h"
#include "internal/XmlParser.h"
#include "internal/XmlTree.h"

namespace soap::wsdl {

namespace {

// The node type is tested first, so text and comment nodes never match. The local name must match
// exactly, but the namespace may differ in letter case.
bool is(xmlNodePtr node, const char* ns, const char* name)
{
    return node->type == XML_ELEMENT_NODE && localName(node) == name && equalsIgnoringCase(namespaceOf(node), ns);
}

// The success flag of attribute() is dropped, so callers treat a missing attribute like an empty
// one. readBinding calls attribute() itself where the difference matters.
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
    // The third field is true for a child node of any kind, text included, not just for elements.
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
    BindingOperation operation{attributeOf(element, "name"), {}, {}, {}, bindingStyle, {}, {}, {}};
    if (xmlNodePtr soap = childOf(element, SoapBindingNamespace, "operation"))
        operation.soapAction = attributeOf(soap, "soapAction");
    if (xmlNodePtr input = childOf(element, ns, "input"))
        if (xmlNodePtr body = childOf(input, SoapBindingNamespace, "body"))
            operation.inputBodyNamespace = attributeOf(body, "namespace");
    if (xmlNodePtr soap = soapChildOf(element, "operation")) {
        operation.listedAction = attributeOf(soap, "soapAction");
        // An absent or empty style must not wipe out the binding's style, which the operation
        // started with.
        if (const std::string style = attributeOf(soap, "style"); !style.empty())
            operation.style = style;
    }
    if (xmlNodePtr input = childOf(element, ns, "input"))
        if (xmlNodePtr body = soapChildOf(input, "body")) {
            operation.inputUse = attributeOf(body, "use");
            operation.listedNamespace = attributeOf(body, "namespace");
        }
    if (xmlNodePtr output = childOf(element, ns, "output"))
        if (xmlNodePtr body = childOf(output, SoapBindingNamespace, "body"))
            operation.outputBodyNamespace = attributeOf(body, "namespace");
    return operation;
}

Binding readBinding(xmlNodePtr element, const char* ns)
{
    Binding binding{attributeOf(element, "name"), {}, {}, {}};
    // A SOAP binding's style is the default of its operations; WSDL's own default is "document".
    std::string style;
    // When a binding carries both SOAP elements, the 1.1 one decides version and style.
    if (xmlNodePtr soap = childOf(element, SoapBindingNamespace, "binding")) {
        binding.soapVersion = "1.1";
        style = attributeOf(soap, "style");
    } else if (xmlNodePtr soap12 = childOf(element, Soap12BindingNamespace, "binding")) {
        binding.soapVersion = "1.2";
        style = attributeOf(soap12, "style");
    }
    // Must run before the loop, because each operation copies the style as it is read. Bindings
    // without a SOAP element keep an empty style.
    if (!binding.soapVersion.empty() && style.empty())
        style = "document";
    for (xmlNodePtr child = firstElementChild(element); child; child = nextElementSibling(child)) {
        std::string verb;
        // The first HTTP binding element with a verb wins; later ones fall through and match
        // nothing.
        if (!binding.httpVerb && is(child, HttpBindingNamespace, "binding") && attribute(child, "verb", verb))
            binding.httpVerb = verb;
        else if (is(child, ns, "operation"))
            binding.operations.push_back(readOperation(child, ns, style));
    }
    return binding;
}

} // namespace

std::optional<TreeDefinitions> readDefinitionsWithTree(std::string_view content)
{
    const XmlDocument doc = parseXml(content);
    xmlNodePtr root = xmlDocGetRootElement(doc.get());
    if (!root || !is(root, WsdlNamespace, "definitions"))
        return std::nullopt;
    const std::string ns(namespaceOf(root));
    TreeDefinitions d;
    const std::string targetNamespace = attributeOf(root, "targetNamespace");
    // nsDef lists the declarations on the root element itself. A default namespace has no prefix
    // and is skipped: with xmlns="urn:a", xmlns:tns="urn:a" and target "urn:a", the prefix is
    // "tns". The first match is kept.
    for (xmlNsPtr declared = root->nsDef; declared; declared = declared->next) {
        if (!declared->prefix)
            continue;
        const std::string uri = declared->href ? reinterpret_cast<const char*>(declared->href) : "";
        if (d.targetPrefix.empty() && equalsIgnoringCase(uri, targetNamespace))
            d.targetPrefix = reinterpret_cast<const char*>(declared->prefix);
    }
    for (xmlNodePtr child = firstElementChild(root); child; child = nextElementSibling(child)) {
        if (is(child, ns.c_str(), "service"))
            d.services.push_back(readService(child, ns.c_str()));
        else if (is(child, ns.c_str(), "binding"))
            d.bindings.push_back(readBinding(child, ns.c_str()));
        else if (is(child, ns.c_str(), "import"))
            d.imports.push_back(attributeOf(child, "location"));
    }
    return d;
}

} // namespace soap::wsdl
