/*
 * Reads a WSDL document into services with their ports and bindings with their operations, then
 * answers lookups by name. The parser's events drive a reader that keeps a stack of element kinds
 * and fills the definitions as elements open and close. A document with a document type is instead
 * parsed to a tree and walked in the same order, through the same reader. Once the root has been
 * recognised as WSDL, indexes from name keys to positions are built, and the lookups depend on
 * them. Names are keyed by namespace and local name, so differently prefixed spellings of one name
 * find the same entries.
 */
#include "soap/WsdlDefinitions.h"

#include "soap/Text.h"
#include "internal/XmlParser.h"
#include "internal/XmlTree.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>

#include <utility>

namespace soap::wsdl {

namespace {

// libxml2 passes null for an absent prefix or namespace; it becomes an empty view here, since a
// string_view cannot be built from a null pointer.
std::string_view view(const xmlChar* text)
{
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

// An element as the reader meets it, from the parser's events or from a tree.
class ElementView {
public:
    virtual ~ElementView() = default;
    virtual std::string_view name() const = 0;
    virtual std::string_view ns() const = 0;
    // The value of the attribute `name` of no namespace, empty when there is none.
    virtual std::string attribute(const char* name) const = 0;
    // Tells an absent attribute from an empty one, which `attribute` cannot.
    virtual bool hasAttribute(const char* name) const = 0;
    // The namespaces the element declares with a prefix, in document order.
    virtual std::vector<std::pair<std::string, std::string>> prefixes() const = 0;

    // The local name must match exactly, while the namespace is compared without regard to ASCII
    // case.
    bool is(std::string_view inNs, const char* local) const
    {
        return name() == local && equalsIgnoringCase(ns(), inNs);
    }
};

} // namespace

// Reads the definitions as their elements come, in document order, keeping
// nothing of the document but what a lookup needs. Where WSDL takes the
// first of several children (an address, a SOAP binding, an input), the
// later ones are passed over; where a child of one binding namespace counts
// only when none of the other is there, both are kept until the parent ends.
class Definitions::Reader {
public:
    // Pushes one kind for each element, `Other` included, so that the pop in `end` always belongs
    // to the element that closes. The parent's kind has to be taken before the push.
    void start(const ElementView& element)
    {
        const Kind parent = path_.empty() ? Kind::Document : path_.back();
        // Set for a child of any name, known or not, because the port is still the innermost entry
        // at this point.
        if (parent == Kind::Port)
            definitions_.services_.back().ports.back().hasChildNodes = true;
        // The kind is settled before `read` runs: `read` sets `inputSeen_`, and setting it earlier
        // would turn the first input into `Other`.
        path_.push_back(kindOf(parent, element));
        read(path_.back(), element);
    }

    // Text, a comment or an instruction inside the current element.
    void content()
    {
        // The path is empty for a comment or an instruction outside the root element. Text deeper
        // inside a port needs no mark, as the child that holds it has already set one.
        if (!path_.empty() && path_.back() == Kind::Port)
            definitions_.services_.back().ports.back().hasChildNodes = true;
    }

    // Operations and bindings are completed only here, since their SOAP children may come in
    // either order. An operation closes before its binding, so its own style is known when the
    // binding's default is handed down.
    void end()
    {
        switch (path_.back()) {
        case Kind::Operation: endOperation(); break;
        case Kind::Binding: endBinding(); break;
        default: break;
        }
        path_.pop_back();
    }

    // Gives nothing when the root was not a WSDL `definitions` element. The indexes hold
    // positions, not pointers, so they stay right when the definitions are moved out; the reader
    // is spent afterwards.
    std::optional<Definitions> finish()
    {
        if (!isWsdl_)
            return std::nullopt;
        definitions_.index();
        return std::move(definitions_);
    }

private:
    enum class Kind {
        Document, Definitions, Import, Service, Port, SoapAddress, Soap12Address, Binding, SoapBinding, Soap12Binding,
        HttpBinding, Operation, SoapOperation, Soap12Operation, Input, SoapBody, Soap12Body, Output, OutputSoapBody,
        Other
    };

    // What a SOAP child of one namespace says, once it is met.
    struct SoapChild {
        bool seen = false;
        std::string first;    // soapAction, style or namespace
        std::string second;   // style or use
    };

    // `soap` or `soap12` for the element `local` of the SOAP 1.1 or 1.2 binding namespace; else Other.
    static Kind bindingChild(const ElementView& e, const char* local, Kind soap, Kind soap12)
    {
        if (e.name() != local)
            return Kind::Other;
        if (equalsIgnoringCase(e.ns(), SoapBindingNamespace))
            return soap;
        return equalsIgnoringCase(e.ns(), Soap12BindingNamespace) ? soap12 : Kind::Other;
    }

    // An element counts only in its proper place: the same name under another parent is `Other`,
    // and so is everything below an `Other`. A `service` nested in an unknown element is therefore
    // never recorded.
    Kind kindOf(Kind parent, const ElementView& e) const
    {
        switch (parent) {
        case Kind::Document:
            // Only the root is tested against the WSDL namespace constant; its children are tested
            // against `ns_`, which `startDefinitions` takes from the root itself.
            return e.is(WsdlNamespace, "definitions") ? Kind::Definitions : Kind::Other;
        case Kind::Definitions:
            return e.is(ns_, "service") ? Kind::Service
                 : e.is(ns_, "binding") ? Kind::Binding
                 : e.is(ns_, "import")  ? Kind::Import
                                        : Kind::Other;
        case Kind::Service:
            return e.is(ns_, "port") ? Kind::Port : Kind::Other;
        case Kind::Port:
            return bindingChild(e, "address", Kind::SoapAddress, Kind::Soap12Address);
        case Kind::Binding:
            // The HTTP, SOAP 1.1 and SOAP 1.2 binding elements share the local name "binding" with
            // each other, and only the namespace tells them apart.
            if (e.is(HttpBindingNamespace, "binding"))
                return Kind::HttpBinding;
            if (e.is(ns_, "operation"))
                return Kind::Operation;
            return bindingChild(e, "binding", Kind::SoapBinding, Kind::Soap12Binding);
        case Kind::Operation:
            // A second input becomes `Other`, which also hides its body, so the first input's
            // values cannot be mixed with those of a later one.
            if (e.is(ns_, "input"))
                return inputSeen_ ? Kind::Other : Kind::Input;
            if (e.is(ns_, "output"))
                return outputSeen_ ? Kind::Other : Kind::Output;
            return bindingChild(e, "operation", Kind::SoapOperation, Kind::Soap12Operation);
        case Kind::Input:
            return bindingChild(e, "body", Kind::SoapBody, Kind::Soap12Body);
        case Kind::Output:
            // Only a SOAP 1.1 body is recorded for the output; a SOAP 1.2 one is passed over.
            return bindingChild(e, "body", Kind::OutputSoapBody, Kind::Other);
        default:
            return Kind::Other;
        }
    }

    // The calls to `back()` rely on `kindOf`: a port is recognised only directly inside a service,
    // and an operation only inside a binding, so the entry they add to exists and is the one still
    // open.
    void read(Kind kind, const ElementView& e)
    {
        auto& d = definitions_;
        switch (kind) {
        case Kind::Definitions: startDefinitions(e); break;
        case Kind::Import: d.imports_.push_back(e.attribute("location")); break;
        case Kind::Service: d.services_.push_back({e.attribute("name"), {}}); break;
        case Kind::Port:
            d.services_.back().ports.push_back({e.attribute("name"), e.attribute("binding"), false, {}, {}});
            break;
        case Kind::SoapAddress:
            // The first address wins even without a `location`: it stores an empty string, which
            // still counts as set, and later addresses are ignored.
            if (auto& address = d.services_.back().ports.back().soapAddress; !address)
                address = e.attribute("location");
            break;
        case Kind::Soap12Address:
            if (auto& address = d.services_.back().ports.back().soap12Address; !address)
                address = e.attribute("location");
            break;
        case Kind::Binding:
            d.bindings_.push_back({e.attribute("name"), {}, {}, {}});
            // Without this reset, a binding that has no SOAP child would take over the style and
            // version of the one before it.
            soapBinding_ = soap12Binding_ = {};
            break;
        case Kind::SoapBinding: firstOf(soapBinding_, e.attribute("style")); break;
        case Kind::Soap12Binding: firstOf(soap12Binding_, e.attribute("style")); break;
        case Kind::HttpBinding:
            // Unlike an address, an HTTP binding element without a `verb` leaves the place open
            // for a later one that has it.
            if (auto& verb = d.bindings_.back().httpVerb; !verb && e.hasAttribute("verb"))
                verb = e.attribute("verb");
            break;
        case Kind::Operation:
            d.bindings_.back().operations.push_back({e.attribute("name"), {}, {}, {}, {}, {}, {}, {}});
            // These belong to the operation now opening. Values left from the previous one would
            // otherwise be copied into it by `endOperation`, and its input and output would be
            // taken for repeats.
            soapOperation_ = soap12Operation_ = soapBody_ = soap12Body_ = outputSoapBody_ = {};
            inputSeen_ = outputSeen_ = false;
            break;
        case Kind::SoapOperation: firstOf(soapOperation_, e.attribute("soapAction"), e.attribute("style")); break;
        case Kind::Soap12Operation: firstOf(soap12Operation_, e.attribute("soapAction"), e.attribute("style")); break;
        case Kind::Input: inputSeen_ = true; break;
        case Kind::Output: outputSeen_ = true; break;
        case Kind::OutputSoapBody: firstOf(outputSoapBody_, e.attribute("namespace")); break;
        case Kind::SoapBody: firstOf(soapBody_, e.attribute("namespace"), e.attribute("use")); break;
        case Kind::Soap12Body: firstOf(soap12Body_, e.attribute("namespace"), e.attribute("use")); break;
        default: break;
        }
    }

    static void firstOf(SoapChild& child, std::string first, std::string second = {})
    {
        if (!child.seen)
            child = {true, std::move(first), std::move(second)};
    }

    // The SOAP 1.1 child where there is one, else the SOAP 1.2 one.
    static const SoapChild& soapChildOf(const SoapChild& soap, const SoapChild& soap12)
    {
        return soap.seen ? soap : soap12;
    }

    void startDefinitions(const ElementView& e)
    {
        isWsdl_ = true;
        // Children are recognised in the namespace their parent has.
        ns_ = e.ns();
        auto& d = definitions_;
        // Has to be read before the prefixes, which are compared with it to find the one that
        // stands for the target namespace.
        d.targetNamespace_ = e.attribute("targetNamespace");
        for (auto& [prefix, uri] : e.prefixes()) {
            // The first matching prefix in document order is kept for `qualified`. The comparison
            // and the copy must precede the `emplace` below, which moves both strings away.
            if (d.targetPrefix_.empty() && equalsIgnoringCase(uri, d.targetNamespace_))
                d.targetPrefix_ = prefix;
            // Only declarations on the root element are recorded; a prefix declared further down
            // is treated as undeclared by `keyOf`.
            d.prefixes_.emplace(std::move(prefix), std::move(uri));
        }
    }

    // `soapAction` and `inputBodyNamespace` come from SOAP 1.1 children alone, while the listed
    // values fall back to SOAP 1.2. An operation with just a SOAP 1.2 child whose action is
    // "urn:a" ends with an empty `soapAction` and "urn:a" as `listedAction`.
    void endOperation()
    {
        BindingOperation& operation = definitions_.bindings_.back().operations.back();
        operation.soapAction = soapOperation_.first;
        operation.inputBodyNamespace = soapBody_.first;
        const SoapChild& soap = soapChildOf(soapOperation_, soap12Operation_);
        operation.listedAction = soap.first;
        operation.style = soap.second;   // the binding's style where empty, once the binding has ended
        const SoapChild& body = soapChildOf(soapBody_, soap12Body_);
        operation.listedNamespace = body.first;
        operation.inputUse = body.second;
        operation.outputBodyNamespace = outputSoapBody_.first;
    }

    void endBinding()
    {
        Binding& binding = definitions_.bindings_.back();
        // A SOAP binding's style is the default of its operations; WSDL's own default is "document".
        std::string style;
        // With neither SOAP binding present, as in a plain HTTP binding, the style stays empty and
        // so do the operations' missing styles.
        if (soapBinding_.seen || soap12Binding_.seen) {
            binding.soapVersion = soapBinding_.seen ? "1.1" : "1.2";
            // SOAP 1.1 takes precedence as a whole: if its element has no style, the result is
            // "document", even where the SOAP 1.2 element says "rpc".
            style = soapChildOf(soapBinding_, soap12Binding_).first;
            if (style.empty())
                style = "document";
        }
        // An operation's own style stands. Under a binding of style "rpc", an operation marked
        // "document" keeps that and an unmarked one becomes "rpc".
        for (BindingOperation& operation : binding.operations)
            if (operation.style.empty())
                operation.style = style;
    }

    Definitions definitions_;
    bool isWsdl_ = false;
    std::string ns_;
    // The kinds of the open elements, outermost first; empty outside the root.
    std::vector<Kind> path_;
    SoapChild soapBinding_, soap12Binding_;
    SoapChild soapOperation_, soap12Operation_, soapBody_, soap12Body_, outputSoapBody_;
    bool inputSeen_ = false;
    bool outputSeen_ = false;
};

namespace {

// An element of the parser's start event.
class EventElement final : public ElementView {
public:
    EventElement(const xmlChar* localName, const xmlChar* uri, int namespaceCount, const xmlChar** namespaces,
                 int attributeCount, const xmlChar** attributes)
        : name_(view(localName)), ns_(view(uri)), namespaceCount_(namespaceCount), namespaces_(namespaces),
          attributeCount_(attributeCount), attributes_(attributes)
    {
    }

    std::string_view name() const override { return name_; }
    std::string_view ns() const override { return ns_; }

    std::string attribute(const char* name) const override
    {
        const xmlChar** found = find(name);
        if (!found)
            return {};
        std::string decoded;
        // The value is given by a start and an end pointer and has no terminating zero. The string
        // is made before the local `decoded` goes out of scope.
        return std::string(eventAttributeValue(found[3], found[4], decoded));
    }

    bool hasAttribute(const char* name) const override { return find(name) != nullptr; }

    std::vector<std::pair<std::string, std::string>> prefixes() const override
    {
        std::vector<std::pair<std::string, std::string>> out;
        for (int i = 0; i < namespaceCount_; ++i)
            if (namespaces_[2 * i])
                out.emplace_back(view(namespaces_[2 * i]), view(namespaces_[2 * i + 1]));
        return out;
    }

private:
    const xmlChar** find(const char* name) const
    {
        for (int i = 0; i < attributeCount_; ++i) {
            // Each attribute takes five entries: local name, prefix, namespace, value start and
            // value end. Entry 2 is null for an attribute of no namespace, so a namespaced
            // attribute with the same local name does not match.
            const xmlChar** attribute = attributes_ + 5 * i;
            if (!attribute[2] && view(attribute[0]) == name)
                return attribute;
        }
        return nullptr;
    }

    std::string_view name_;
    std::string_view ns_;
    int namespaceCount_;
    const xmlChar** namespaces_;
    int attributeCount_;
    const xmlChar** attributes_;
};

// An element of a parsed tree.
class TreeElement final : public ElementView {
public:
    explicit TreeElement(xmlNodePtr node) : node_(node) {}

    std::string_view name() const override { return localName(node_); }
    std::string_view ns() const override { return namespaceOf(node_); }

    std::string attribute(const char* name) const override
    {
        std::string value;
        // The qualifier is needed because the member function of the same name hides the free one.
        soap::attribute(node_, name, value);
        return value;
    }

    bool hasAttribute(const char* name) const override
    {
        std::string value;
        return soap::attribute(node_, name, value);
    }

    std::vector<std::pair<std::string, std::string>> prefixes() const override
    {
        std::vector<std::pair<std::string, std::string>> out;
        // `nsDef` lists what this element itself declares, not what it inherits, which matches
        // what the start event reports.
        for (xmlNsPtr declared = node_->nsDef; declared; declared = declared->next)
            if (declared->prefix)
                out.emplace_back(view(declared->prefix), view(declared->href));
        return out;
    }

private:
    xmlNodePtr node_;
};

// Hands the parser's events to the reader. A document type stops the
// parser: such a document is read from its tree (below), where its entity
// references are expanded within the tree parser's bounds.
struct EventReader {
    Definitions::Reader& reader;
    bool hasDocumentType = false;

    // The parser hands its own context to each callback; the reader's state is fetched from there,
    // and the cast holds because `Definitions::read` passes an `EventReader`.
    static EventReader& of(void* context)
    {
        return *static_cast<EventReader*>(XmlParser::eventState(static_cast<xmlParserCtxtPtr>(context)));
    }

    static void startElement(void* context, const xmlChar* localName, const xmlChar*, const xmlChar* uri,
                             int namespaceCount, const xmlChar** namespaces, int attributeCount, int,
                             const xmlChar** attributes)
    {
        of(context).reader.start(EventElement(localName, uri, namespaceCount, namespaces, attributeCount, attributes));
    }

    static void endElement(void* context, const xmlChar*, const xmlChar*, const xmlChar*) { of(context).reader.end(); }
    static void characters(void* context, const xmlChar*, int) { of(context).reader.content(); }
    static void comment(void* context, const xmlChar*) { of(context).reader.content(); }
    static void instruction(void* context, const xmlChar*, const xmlChar*) { of(context).reader.content(); }

    // The document type comes before the root element, so parsing stops before any element has
    // reached the reader.
    static void documentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*)
    {
        of(context).hasDocumentType = true;
        xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
    }

    static const xmlSAXHandler& events()
    {
        static const xmlSAXHandler handler = [] {
            xmlSAXHandler h{};
            // Fills the table with libxml2's default SAX2 handlers, so it has to come before the
            // assignments, which it would otherwise overwrite.
            xmlSAXVersion(&h, 2);
            h.internalSubset = documentType;
            h.startElementNs = startElement;
            h.endElementNs = endElement;
            // Blank text counts as content as well: the tree parser keeps
            // it where an element holds nothing else.
            h.characters = characters;
            h.ignorableWhitespace = characters;
            h.cdataBlock = characters;
            h.comment = comment;
            h.processingInstruction = instruction;
            h.reference = nullptr;
            return h;
        }();
        return handler;
    }
};

// Walks a parsed tree in document order, as the parser's events would come.
void readTree(xmlDocPtr doc, Definitions::Reader& reader)
{
    xmlNodePtr root = xmlDocGetRootElement(doc);
    for (xmlNodePtr node = root; node;) {
        if (node->type == XML_ELEMENT_NODE)
            reader.start(TreeElement(node));
        else
            reader.content();
        // Only elements are entered: the children of an entity reference node belong to the
        // entity's declaration, and their parent links would not lead back here.
        if (node->type == XML_ELEMENT_NODE && node->children) {
            node = node->children;
            continue;
        }
        // Up past every element that has no next sibling, ending each.
        for (;;) {
            if (node->type == XML_ELEMENT_NODE)
                reader.end();
            // The test comes before the look at `next`, so comments that follow the root element
            // are not visited.
            if (node == root) {
                node = nullptr;
                break;
            }
            if (node->next) {
                node = node->next;
                break;
            }
            node = node->parent;
        }
    }
}

// Null positions, meaning an unknown name, give an empty list. The pointers refer into `items` and
// hold only as long as that vector is neither changed nor destroyed.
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
    initialiseXml();
    Reader reader;
    EventReader events{reader};
    XmlParser().parseEvents(content, EventReader::events(), &events);
    if (!events.hasDocumentType)
        return reader.finish();
    // A fresh reader is used because the first may already have been given comments or
    // instructions that stood before the document type.
    Reader fromTree;
    const XmlDocument doc = parseXml(content);
    readTree(doc.get(), fromTree);
    return fromTree.finish();
}
// Builds the text under which a name is indexed and looked up. With "tns" declared for the target
// namespace "urn:Shop", both "Orders" and "tns:Orders" give 'n', "urn:shop", a newline and
// "Orders". An undeclared "x:Orders" gives 'p', "x", a newline and "Orders"; the leading letter
// keeps a prefix from meeting a namespace of the same spelling. Local names keep their case.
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

// Must run once, after everything is read: the keys need the target namespace and the prefixes,
// and a second run would list each position twice. Entries that share a key are kept in document
// order.
void Definitions::index()
{
    for (std::size_t s = 0; s < services_.size(); ++s) {
        serviceIndex_[keyOf(services_[s].name)].push_back(s);
        // One index is added for each service, even one without ports, so that `portIndex_` and
        // `services_` stay parallel by position.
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

// A list that is found has at least one position, since `index` creates a list only to append to
// it; `firstPortNamed` relies on this when it takes the front.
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

// `service` must be an element of this object's own `services_`, such as one returned by
// `servicesNamed`, and not a copy: its position is worked out from its address.
std::vector<const Port*> Definitions::portsNamed(const Service& service, std::string_view name) const
{
    const auto at = static_cast<std::size_t>(&service - services_.data());
    return pick(service.ports, find(portIndex_.at(at), keyOf(name)));
}

const Port* Definitions::firstPortNamed(const Service& service, std::string_view name) const
{
    const auto at = static_cast<std::size_t>(&service - services_.data());
    const auto* positions = find(portIndex_.at(at), keyOf(name));
    return positions ? &service.ports[positions->front()] : nullptr;
}

std::vector<const Binding*> Definitions::bindingsNamed(std::string_view name) const
{
    return pick(bindings_, find(bindingIndex_, keyOf(name)));
}

// As with ports, `binding` has to be a reference into this object's `bindings_`, because its
// address selects the index.
std::vector<const BindingOperation*> Definitions::operationsNamed(const Binding& binding, std::string_view name) const
{
    const auto at = static_cast<std::size_t>(&binding - bindings_.data());
    return pick(binding.operations, find(operationIndex_.at(at), keyOf(name)));
}

// Expects a local name and does not look for a prefix already there. With the target prefix "tns",
// "Orders" becomes "tns:Orders"; without a target prefix it is returned unchanged.
std::string Definitions::qualified(std::string_view name) const
{
    return targetPrefix_.empty() ? std::string(name) : targetPrefix_ + ":" + std::string(name);
}

} // namespace soap::wsdl
