// The request writer as it was built first, on a libxml2 tree: kept as the
// reference the string writer is compared with, byte for byte.
#include "reference/TreeRequestWriter.h"

#include "soap/Errors.h"
#include "soap/MessageText.h"
#include "soap/Messages.h"
#include "soap/Namespaces.h"
#include "soap/Text.h"
#include "internal/XmlParser.h"
#include "internal/XmlTree.h"


#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include <libxml/tree.h>
#include <libxml/xmlsave.h>

namespace soap {

namespace {

// libxml2 takes its strings as unsigned bytes, hence the casts. The pointer is borrowed from the
// string, so it holds only while that string lives; a temporary made in the call's argument list
// lasts until the call returns.
const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Declarations are made here as plain attributes, so they are found among an element's properties
// and not in libxml2's own namespace lists. A default declaration, "xmlns" without a colon,
// doesn't match and so never yields a prefix.
bool isNamespaceDeclaration(xmlAttrPtr a) { return std::string_view(reinterpret_cast<const char*>(a->name)).starts_with("xmlns:"); }

// The cast works because libxml2 lays out an attribute with the same leading fields as a node.
std::string attributeValue(xmlAttrPtr a) { return contentOf(reinterpret_cast<xmlNodePtr>(a)); }

// The prefix of the nearest declaration of `ns` from `element` upward; the
// namespace is compared without regard to letter case.
std::string findPrefix(xmlNodePtr element, std::string_view ns)
{
    // The document node above the root is no element, which ends the climb. The 6 is the length of
    // "xmlns:", so "xmlns:xsd" gives "xsd".
    for (xmlNodePtr n = element; n && n->type == XML_ELEMENT_NODE; n = n->parent)
        for (xmlAttrPtr a = n->properties; a; a = a->next)
            if (isNamespaceDeclaration(a) && equalsIgnoringCase(attributeValue(a), ns))
                return reinterpret_cast<const char*>(a->name) + 6;
    return {};
}

// Looks at the element and its ancestors only: a prefix declared on a child or a sibling doesn't
// count as taken.
bool prefixDeclared(xmlNodePtr element, const std::string& prefix)
{
    const std::string name = "xmlns:" + prefix;
    for (xmlNodePtr n = element; n && n->type == XML_ELEMENT_NODE; n = n->parent)
        for (xmlAttrPtr a = n->properties; a; a = a->next)
            if (name == reinterpret_cast<const char*>(a->name))
                return true;
    return false;
}

} // namespace

// The writer of one message: its tables live and die with it, whatever way the call ends.
class TreeRequestWriter {
public:
    TreeRequestWriter(TSOAPConvertOptions options, std::string encoding, TRemotableTypeRegistry& types);
    ~TreeRequestWriter();
    TreeRequestWriter(const TreeRequestWriter&) = delete;
    TreeRequestWriter& operator=(const TreeRequestWriter&) = delete;

    // The whole message for `call`, whose operation element is put in
    // `operationNamespace`. A writer builds one message only: its tables
    // live and die with it, whatever way the call ends.
    std::string write(const TInvocation& call, const std::string& operationNamespace);

private:
    bool has(TSOAPConvertOption o) const { return options_.contains(o); }
    bool typed() const;
    bool multiRefApplies(const TRemotableTypeEntry& entry) const;

    xmlNodePtr appendElement(xmlNodePtr parent, const std::string& qualifiedName);
    void setAttribute(xmlNodePtr element, const std::string& name, const std::string& value);
    void setNamespacedAttribute(xmlNodePtr element, const char* ns, const std::string& localName,
                                const std::string& value);
    void setText(xmlNodePtr element, const std::string& text);

    // Gives a prefix not yet declared in scope at `element`, but leaves the declaring to the
    // caller.
    std::string generatePrefix(xmlNodePtr element);
    std::string prefixDeclaredOn(xmlNodePtr root, const std::string& ns);

    void writeArgument(xmlNodePtr parent, const TParamInfo& param, const TArgValue& value);
    void writeScalar(xmlNodePtr parent, const std::string& name, const char* xmlType, const std::string& text);
    std::string writeRecord(const TRemotable& record, const TRemotableTypeEntry& entry, xmlNodePtr parent,
                            const std::string& elementName, bool multiRef, bool prefixed);
    void writeFields(const TRemotable& record, xmlNodePtr element, bool prefixed);
    void writeNil(xmlNodePtr parent, const std::string& name);
    std::string serialise();

    TSOAPConvertOptions options_;
    std::string encoding_;
    TRemotableTypeRegistry& types_;

    // Owns every node once it is attached; `body_` only points into this tree.
    xmlDocPtr doc_ = nullptr;
    xmlNodePtr body_ = nullptr;
    // Raised before use, so the first prefix is NS1.
    int prefixCounter_ = 0;
    // Raised after use, so the first id is "1".
    int referenceCounter_ = 1;
    // Ids of the records already written as multi-reference values, keyed by address: two equal
    // records at different addresses get an element each.
    std::map<const TRemotable*, std::string> references_;
    // The chain of records whose fields are being written in place at this moment, outermost
    // first.
    std::vector<const TRemotable*> inPlace_;
};


TreeRequestWriter::TreeRequestWriter(TSOAPConvertOptions options, std::string encoding, TRemotableTypeRegistry& types)
    : options_(options), encoding_(std::move(encoding)), types_(types)
{
    initialiseXml();
}

TreeRequestWriter::~TreeRequestWriter()
{
    if (doc_)
        xmlFreeDoc(doc_);
}

bool TreeRequestWriter::typed() const
{
    return !has(TSOAPConvertOption::soSendUntyped) && !has(TSOAPConvertOption::soDocument);
}

// A record goes out by reference only if the option asks for it and neither the other options nor
// its registry entry forbid it; otherwise it is nested where it is used.
bool TreeRequestWriter::multiRefApplies(const TRemotableTypeEntry& entry) const
{
    using enum TSOAPConvertOption;
    return has(soSendMultiRefObj) && !has(soDocument) && !has(soXXXXHdr) && !entry.IsScalar &&
           entry.MultiRef != TMultiRefChoice::Never;
}

xmlNodePtr TreeRequestWriter::appendElement(xmlNodePtr parent, const std::string& qualifiedName)
{
    // Created without a namespace object: the name is kept verbatim and its
    // prefix is resolved by the declarations in scope when the text is read.
    return xmlAddChild(parent, xmlNewDocNode(doc_, nullptr, X(qualifiedName), nullptr));
}

void TreeRequestWriter::setAttribute(xmlNodePtr element, const std::string& name, const std::string& value)
{
    // Plain attributes, declarations included, keep the order they are added in.
    xmlNewProp(element, X(name), X(value));
}

// The element must already hang in the tree, since the prefix is looked up through its parents.
// The namespaces asked for are among those `write` declares on the envelope.
void TreeRequestWriter::setNamespacedAttribute(xmlNodePtr element, const char* ns, const std::string& localName,
                                           const std::string& value)
{
    setAttribute(element, findPrefix(element, ns) + ":" + localName, value);
}

void TreeRequestWriter::setText(xmlNodePtr element, const std::string& text)
{
    xmlAddChild(element, xmlNewDocText(doc_, X(text)));
}

std::string TreeRequestWriter::generatePrefix(xmlNodePtr element)
{
    std::string prefix;
    do
        prefix = "NS" + std::to_string(++prefixCounter_);
    while (prefixDeclared(element, prefix));
    return prefix;
}

// Climbs from `root`, so a declaration on a child is not seen. The operation element declares NS1
// on itself; a record of the same namespace therefore still gets a declaration of its own on the
// Body, as NS2.
std::string TreeRequestWriter::prefixDeclaredOn(xmlNodePtr root, const std::string& ns)
{
    std::string prefix = findPrefix(root, ns);
    if (prefix.empty()) {
        prefix = generatePrefix(root);
        setAttribute(root, "xmlns:" + prefix, ns);
    }
    return prefix;
}

std::string TreeRequestWriter::write(const TInvocation& call, const std::string& operationNamespace)
{
    using enum TSOAPConvertOption;
    const bool document = has(soDocument);

    doc_ = xmlNewDoc(X("1.0"));
    xmlNodePtr envelope = xmlNewDocNode(doc_, nullptr, X(std::string(ns::EnvelopePrefix) + ":Envelope"), nullptr);
    xmlDocSetRootElement(doc_, envelope);
    // Attributes come out in the order they are added, so the order of these calls is part of the
    // bytes compared.
    setAttribute(envelope, std::string("xmlns:") + ns::EnvelopePrefix, ns::Envelope);
    setAttribute(envelope, std::string("xmlns:") + ns::SchemaPrefix, ns::Schema);
    setAttribute(envelope, std::string("xmlns:") + ns::SchemaInstancePrefix, ns::SchemaInstance);
    if (!document)
        setAttribute(envelope, std::string("xmlns:") + ns::EncodingPrefix, ns::Encoding);

    body_ = appendElement(envelope, std::string(ns::EnvelopePrefix) + ":Body");

    const TOperationInfo& operation = call.operation();
    xmlNodePtr parent = body_;
    // With soLiteralParams there is no operation element: the arguments go straight under the
    // Body, which then gets no encodingStyle either.
    if (!has(soLiteralParams)) {
        if (document) {
            parent = appendElement(body_, operation.Name);
            if (!operationNamespace.empty())
                setAttribute(parent, "xmlns", operationNamespace);
        } else if (operationNamespace.empty()) {
            parent = appendElement(body_, operation.Name);
        } else {
            // The prefix is checked against the Body's scope but declared on the operation element
            // itself, just below.
            const std::string prefix = generatePrefix(body_);
            parent = appendElement(body_, prefix + ":" + operation.Name);
            setAttribute(parent, "xmlns:" + prefix, operationNamespace);
        }
        // Set before the arguments are written, because records may add xmlns:NSn declarations to
        // the Body and those must follow this attribute.
        if (!document)
            setNamespacedAttribute(body_, ns::Envelope, "encodingStyle", ns::Encoding);
    }

    // Args runs parallel to all of Params, so an out-only parameter is skipped but still takes up
    // its index. An argument missing at the end is written from an empty value.
    for (std::size_t i = 0; i < operation.Params.size(); ++i)
        if (!operation.Params[i].OutOnly)
            writeArgument(parent, operation.Params[i], i < call.Args.size() ? call.Args[i] : TArgValue{});

    return serialise();
}

void TreeRequestWriter::writeNil(xmlNodePtr parent, const std::string& name)
{
    xmlNodePtr element = appendElement(parent, name);
    setNamespacedAttribute(element, ns::SchemaInstance, "nil", "true");
}

void TreeRequestWriter::writeArgument(xmlNodePtr parent, const TParamInfo& param, const TArgValue& value)
{
    switch (param.Kind) {
    case TTypeKind::Class: {
        // A value that holds no record pointer is treated like a null one and written as nil.
        auto* record = std::holds_alternative<TRemotable*>(value) ? std::get<TRemotable*>(value) : nullptr;
        if (!record) {
            writeNil(parent, param.Name);
            return;
        }
        const TRemotableTypeEntry entry = types_.findOrRegister(record->ClassType());
        if (multiRefApplies(entry)) {
            auto known = references_.find(record);
            // A record seen before is only referred to again. A new one is written under the Body,
            // named after its type, and its id is known before the referring element is made; so
            // where the parent is the Body itself, the record stands ahead of its reference.
            const std::string id = known != references_.end()
                                       ? known->second
                                       : writeRecord(*record, entry, body_, entry.XmlTypeName, true, true);
            setAttribute(appendElement(parent, param.Name), "href", "#" + id);
        } else {
            writeRecord(*record, entry, parent, param.Name, false, false);
        }
        return;
    }
    case TTypeKind::WString:
    case TTypeKind::LString:
    case TTypeKind::Integer:
    case TTypeKind::Int64:
    case TTypeKind::Boolean:
    case TTypeKind::Float:
        writeScalar(parent, param.Name, xmlTypeOf(param.Kind).c_str(), scalarText(value, param.Name));
        return;
    default:
        throw ConversionError(msg::format(msg::TypeKindNotSupported, {typeKindName(param.Kind)}));
    }
}

void TreeRequestWriter::writeScalar(xmlNodePtr parent, const std::string& name, const char* xmlType,
                                const std::string& text)
{
    xmlNodePtr element = appendElement(parent, name);
    // Follows the append because the prefix lookup needs the element's parents. The result is of
    // the form xsi:type="xsd:string".
    if (typed())
        setNamespacedAttribute(element, ns::SchemaInstance, "type", findPrefix(body_, ns::Schema) + ":" + xmlType);
    setText(element, text);
}

std::string TreeRequestWriter::writeRecord(const TRemotable& record, const TRemotableTypeEntry& entry, xmlNodePtr parent,
                                       const std::string& elementName, bool multiRef, bool prefixed)
{
    // Taken before any nested record is written, so an outer record gets 1 and the one it holds 2.
    // A record written in place uses up a number too, though it shows none, which leaves a gap in
    // the ids that follow.
    const std::string id = std::to_string(referenceCounter_++);
    // A record met again inside itself could be nested without end, so it is refused. The same
    // record used twice side by side passes, as it has left the chain by then.
    if (!multiRef && std::find(inPlace_.begin(), inPlace_.end(), &record) != inPlace_.end())
        throw ConversionError(msg::format(msg::MultiRefRequired, {record.ClassType().ClassName}));

    // The changed flag is also what the fields are written with, so records nested in place follow
    // the same choice.
    prefixed = prefixed && !has(TSOAPConvertOption::soDocument);
    const std::string name = prefixed ? prefixDeclaredOn(body_, entry.Namespace) + ":" + elementName : elementName;
    // Multi-reference records all become children of the Body, however deep the field that refers
    // to them; `parent` counts only for those in place.
    xmlNodePtr element = appendElement(multiRef ? body_ : parent, name);
    if (multiRef)
        setAttribute(element, "id", id);
    if (typed())
        setNamespacedAttribute(element, ns::SchemaInstance, "type",
                               prefixDeclaredOn(body_, entry.Namespace) + ":" + entry.XmlTypeName);

    if (multiRef) {
        // Must come before the fields: a record that leads back to itself then finds its id and is
        // closed with an href instead of being written again without end.
        references_[&record] = id;
        writeFields(record, element, prefixed);
    } else {
        inPlace_.push_back(&record);
        writeFields(record, element, prefixed);
        inPlace_.pop_back();
    }
    return id;
}

void TreeRequestWriter::writeFields(const TRemotable& record, xmlNodePtr element, bool prefixed)
{
    const bool dropEmpty = has(TSOAPConvertOption::soDontSendEmptyNodes);
    for (const TPropInfo& prop : record.ClassType().Properties) {
        if (prop.Kind == TTypeKind::Class) {
            const TRemotable* held = prop.GetObject(record);
            // An empty reference is sent as nil, or left out altogether under
            // soDontSendEmptyNodes.
            if (!held) {
                if (!dropEmpty)
                    writeNil(element, prop.Name);
                continue;
            }
            const TRemotableTypeEntry entry = types_.findOrRegister(held->ClassType());
            if (multiRefApplies(entry)) {
                // Unlike an argument's record, which is named after its type, the one referred to
                // here takes the property's name.
                xmlNodePtr reference = appendElement(element, prop.Name);
                auto known = references_.find(held);
                const std::string id = known != references_.end()
                                           ? known->second
                                           : writeRecord(*held, entry, element, prop.Name, true, true);
                setAttribute(reference, "href", "#" + id);
            } else {
                writeRecord(*held, entry, element, prop.Name, false, prefixed);
            }
            continue;
        }
        const std::string text = xmlText(prop.GetText(record), prop.Name, record.ClassType().ClassName);
        if (dropEmpty && text.empty())
            continue;
        // Fields are sent as "string" whatever their kind; only arguments take their type from the
        // kind.
        writeScalar(element, prop.Name, "string", text);
    }
}

std::string TreeRequestWriter::serialise()
{
    const bool utf8 = encoding_.empty() || has(TSOAPConvertOption::soUTF8EncodeXML);
    // The declaration is written by hand and libxml2's own is switched off below, so that no
    // encoding is named when none was given.
    std::string bytes = "<?xml version=\"1.0\"";
    if (!encoding_.empty())
        bytes += " encoding=\"" + encoding_ + "\"";
    bytes += "?>\n";

    std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buffer(xmlBufferCreate(), xmlBufferFree);
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer.get(), utf8 ? "UTF-8" : encoding_.c_str(), XML_SAVE_NO_DECL);
    // libxml2 gives no save context for an encoding it has no converter for.
    if (!save)
        throw ConversionError(msg::format(msg::UnsupportedEncoding, {encoding_}));
    xmlSaveDoc(save, doc_);
    // Closing flushes what is still held back, so the buffer may be read only after it.
    xmlSaveClose(save);
    // Appended by length, since an encoding such as UTF-16 puts zero bytes in the text.
    bytes.append(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())), xmlBufferLength(buffer.get()));
    return bytes;
}

std::string writeRequestMessageWithTree(const TInvocation& call, const std::string& operationNamespace,
                                TSOAPConvertOptions options, const std::string& encoding,
                                TRemotableTypeRegistry& types)
{
    return TreeRequestWriter(options, encoding, types).write(call, operationNamespace);
}

} // namespace soap
