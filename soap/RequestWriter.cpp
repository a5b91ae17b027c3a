/*
 * Builds the SOAP request envelope for one invocation as text. write resets the state of the
 * previous message and writes the arguments into the operation element or straight into the Body;
 * endMessage then joins the pieces. The start tags of the operation and the Body are made last,
 * because writing a record can still declare a namespace on the Body. A record goes out in place
 * or, as a multi-reference value, as a Body child of its own that href elements point to. Tags,
 * prefixes and buffers stay cached between messages, so one RequestWriter handles one message at a
 * time.
 */
#include "soap/RequestWriter.h"

#include "soap/Errors.h"
#include "soap/MessageText.h"
#include "soap/Messages.h"
#include "soap/Namespaces.h"
#include "soap/Text.h"
#include "internal/RequestWriter.h"
#include "internal/XmlParser.h"

#include <algorithm>
#include <charconv>
#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <libxml/encoding.h>
#include <libxml/tree.h>

namespace soap {

namespace {

// Attributes written once, where they are made, and not looked at again.
using AttributeViews = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// Leaves the tag open, so that the caller can end it as a start tag or as an empty element. Values
// are escaped, names are not.
template <class Range>
void appendStartTag(std::string& out, std::string_view name, const Range& attributes)
{
    out += '<';
    out += name;
    for (const auto& [attribute, value] : attributes) {
        out += ' ';
        out += attribute;
        out += "=\"";
        appendEscapedAttribute(out, value);
        out += '"';
    }
}

void appendEndTag(std::string& out, std::string_view name)
{
    out += "</";
    out += name;
    out += '>';
}

// `utf8` in `encoding`, a character the encoding cannot hold written as a
// decimal character reference.
std::string encoded(const std::string& utf8, const std::string& encoding)
{
    xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(encoding.c_str());
    if (!handler)
        throw ConversionError(msg::format(msg::UnsupportedEncoding, {encoding}));
    std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> in(
        xmlBufferCreateStatic(const_cast<char*>(utf8.data()), utf8.size()), xmlBufferFree);
    std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> out(xmlBufferCreate(), xmlBufferFree);
    // The call without input starts the encoder and lets it write any opening sequence it needs
    // ahead of the text.
    xmlCharEncOutFunc(handler, out.get(), nullptr);
    const int written = xmlCharEncOutFunc(handler, out.get(), in.get());
    // Closed before the result is looked at, so that the throw below does not leak the handler.
    xmlCharEncCloseFunc(handler);
    if (written < 0)
        throw ConversionError(msg::format(msg::UnsupportedEncoding, {encoding}));
    return std::string(reinterpret_cast<const char*>(xmlBufferContent(out.get())), xmlBufferLength(out.get()));
}

// Gives the first match, comparing namespaces without regard to case. A plain xmlns has no prefix
// to offer and is passed over; from "xmlns:NS1" the cut at 6 leaves "NS1". When nothing matches,
// prefix is left untouched.
bool declares(const Attributes& attributes, std::string_view ns, std::string& prefix)
{
    for (const auto& [name, value] : attributes)
        if (name.starts_with("xmlns:") && equalsIgnoringCase(value, ns)) {
            prefix = name.substr(6);
            return true;
        }
    return false;
}

// Whether "xmlns:" `prefix` is among the attributes.
bool declaresPrefix(const Attributes& attributes, std::string_view prefix)
{
    return std::any_of(attributes.begin(), attributes.end(), [&](const auto& a) {
        // The length test makes this an exact match; without it the prefix "S1" would be found in
        // "xmlns:NS1".
        return a.first.size() == 6 + prefix.size() && a.first.starts_with("xmlns:") && a.first.ends_with(prefix);
    });
}

} // namespace

// Searches from the inside out: the operation element only for a place within it, then the Body,
// then the Envelope. An empty result means that no prefix in scope stands for the namespace.
std::string RequestWriter::findPrefix(const Place& at, std::string_view ns) const
{
    std::string prefix;
    if (at.inOperation && declares(operationAttributes_, ns, prefix))
        return prefix;
    if (declares(bodyAttributes_, ns, prefix) || declares(envelopeAttributes_, ns, prefix))
        return prefix;
    return {};
}

namespace {

// Indexed by Fixed, as EnvelopePrefixes in fixedPrefix is, so the two must keep the same order.
constexpr const char* FixedUris[] = {ns::Schema, ns::SchemaInstance, ns::Envelope};

} // namespace

void RequestWriter::declare(Attributes& on, std::string name, std::string_view ns)
{
    // The Envelope's own declarations are added without this function, so the flag means that a
    // fixed namespace was declared again further in. From then on fixedPrefix has to search.
    for (const char* fixed : FixedUris)
        if (equalsIgnoringCase(ns, fixed))
            fixedShadowed_ = true;
    on.emplace_back(std::move(name), ns);
}

const std::string& RequestWriter::fixedPrefix(const Place& at, Fixed ns)
{
    // Unless the Body or the operation element declares one of these
    // namespaces again, their prefixes are the Envelope's own.
    static const std::string EnvelopePrefixes[FixedCount] = {ns::SchemaPrefix, ns::SchemaInstancePrefix,
                                                             ns::EnvelopePrefix};
    if (!fixedShadowed_)
        return EnvelopePrefixes[ns];
    // Declarations are only ever added, so their count tells whether one came since.
    const std::size_t declarations = envelopeAttributes_.size() + bodyAttributes_.size() + operationAttributes_.size();
    KnownPrefix& known = fixedPrefixes_[at.inOperation][ns];
    // Places inside and outside the operation can get different answers. If the operation's
    // namespace is the schema instance URI, declared as NS1, a place inside finds NS1 and one
    // outside finds the Envelope's prefix.
    if (known.declarations != declarations) {
        known.prefix = findPrefix(at, FixedUris[ns]);
        known.declarations = declarations;
    }
    return known.prefix;
}

// Returns 0 for a record without a number; numbering starts at 1, which keeps 0 free for that.
// Records are told apart by address, so two objects with equal contents are two records.
int RequestWriter::knownReference(const TRemotable* record) const
{
    if (referenceIndex_.empty()) {
        for (const auto& [known, number] : references_)
            if (known == record)
                return number;
        return 0;
    }
    const auto found = referenceIndex_.find(record);
    return found == referenceIndex_.end() ? 0 : found->second;
}

void RequestWriter::addReference(const TRemotable* record, int number)
{
    references_.emplace_back(record, number);
    // A usual message has a few records, searched in a short list; a
    // message of many gets an index, so that writing stays linear.
    if (references_.size() > ShortList) {
        // On the first pass beyond the limit the whole list goes into the index, the record just
        // added included, because knownReference reads nothing but the index once it has entries.
        if (referenceIndex_.empty())
            referenceIndex_.insert(references_.begin(), references_.end());
        else
            referenceIndex_.emplace(record, number);
    }
}

// Keeps the registry's answers across messages until a different registry is used. Callers hold
// the returned reference while nested records add entries, and prefixDeclaredOnBody remembers the
// address of an entry's Namespace, so the elements of entries_ must not move when it grows.
const TRemotableTypeEntry& RequestWriter::entryOf(const TRemotableClass& type)
{
    if (entriesOf_ == types_)
        for (const TRemotableTypeEntry& entry : entries_)
            if (entry.Class == &type)
                return entry;
    if (entriesOf_ != types_) {
        entries_.clear();
        entriesOf_ = types_;
    }
    return entries_.emplace_back(types_->findOrRegister(type));
}

// Gives NS1, NS2 and so on, passing over a prefix that the Body or the Envelope already declares.
// The counter restarts with each message and never goes back within one, so the operation's prefix
// is not handed out twice.
std::string RequestWriter::generatePrefix()
{
    std::string prefix;
    do {
        char digits[16];
        const auto [end, error] = std::to_chars(digits, digits + sizeof digits, ++prefixCounter_);
        prefix = "NS";
        prefix.append(digits, end);
    } while (declaresPrefix(bodyAttributes_, prefix) || declaresPrefix(envelopeAttributes_, prefix));
    return prefix;
}

std::string RequestWriter::prefixDeclaredOnBody(const std::string& ns)
{
    // Only this function declares on the Body after the start, so what it
    // found for a namespace holds for the rest of the message.
    for (const auto& [known, prefix] : bodyPrefixes_)
        if (known == &ns)
            return prefix;
    // Looked up as from outside the operation, because a multi-reference value is a sibling of the
    // operation element and cannot see what that declares. A record that shares the operation's
    // namespace therefore gets a prefix of its own on the Body, such as NS2 beside NS1.
    std::string prefix = findPrefix({nullptr, false}, ns);
    if (prefix.empty()) {
        prefix = generatePrefix();
        declare(bodyAttributes_, "xmlns:" + prefix, ns);
    }
    bodyPrefixes_.emplace_back(&ns, prefix);
    return prefix;
}

// Makes the tag again only when the name or an attribute differs from the last use of this slot.
// The text has no closing bracket yet, and the reference shows new text after the next change.
const std::string& RequestWriter::startTag(KnownStartTag& known, const std::string& name, const Attributes& attributes)
{
    const bool same = known.name == name && known.attributes.size() == attributes.size() &&
                      std::equal(attributes.begin(), attributes.end(), known.attributes.begin(),
                                 [](const auto& a, const auto& b) { return a.first == b.first && a.second == b.second; });
    if (!same) {
        known.name = name;
        known.attributes.assign(attributes.begin(), attributes.end());
        known.text.clear();
        appendStartTag(known.text, name, attributes);
    }
    return known.text;
}

// Prepares the tags around the text fields of a type once for each combination of type, typing and
// prefixes, so that writeFields mostly copies finished pieces. Prefixes belong to the key because
// a declaration made during the message can change them.
const RequestWriter::FieldFrames& RequestWriter::fieldFramesOf(const TRemotableClass& type, const Place& at)
{
    const bool typedFields = typed();
    const std::string& schemaInstance = typedFields ? fixedPrefix(at, SchemaInstanceNs) : std::string();
    // Looked up from outside the operation, since what the Envelope and the Body declare is in
    // scope inside it too.
    const std::string& schema = typedFields ? fixedPrefix({nullptr, false}, SchemaNs) : std::string();
    for (const FieldFrames& frames : fieldFrames_)
        if (frames.type == &type && frames.typed == typedFields && frames.schemaInstancePrefix == schemaInstance &&
            frames.schemaPrefix == schema)
            return frames;
    FieldFrames& frames =
        fieldFrames_.emplace_back(FieldFrames{&type, typedFields, schemaInstance, schema, {}, {}, {}});
    for (const TPropInfo& prop : type.Properties) {
        // A slot is added for each property and stays empty for a record field, so that the
        // property's index fits all three lists.
        std::string& open = frames.open.emplace_back();
        std::string& close = frames.close.emplace_back();
        std::string& closeThenOpen = frames.closeThenOpen.emplace_back();
        if (prop.Kind == TTypeKind::Class)
            continue;
        open = '<' + prop.Name;
        if (typedFields) {
            open += ' ' + schemaInstance + ":type=\"";
            appendEscapedAttribute(open, schema);
            open += ":string\"";
        }
        open += '>';
        appendEndTag(close, prop.Name);
        // For neighbouring text fields A and B the slot of B holds the end tag of A followed by
        // the start tag of B. The first slot, and one that follows a record field, stays empty.
        if (frames.close.size() > 1 && !frames.close[frames.close.size() - 2].empty())
            closeThenOpen = frames.close[frames.close.size() - 2] + open;
    }
    return frames;
}

void RequestWriter::startMessage(TSOAPConvertOptions options, const std::string& encoding,
                                 TRemotableTypeRegistry& types)
{
    // encoding and types are kept by pointer here and must outlive the message. bodyChildCount_
    // drops to 0 while the strings in bodyChildren_ remain, to be filled again.
    options_ = options;
    encoding_ = &encoding;
    types_ = &types;
    bodyAttributes_.clear();
    operationAttributes_.clear();
    bodyChildCount_ = 0;
    operationContent_.clear();
    // What a large message took is not kept for the next one.
    if (bodyChildren_.size() > KeptBodyChildren)
        bodyChildren_.resize(KeptBodyChildren);
    for (std::string& child : bodyChildren_)
        if (child.capacity() > KeptTextSize)
            std::string().swap(child);
    if (operationContent_.capacity() > KeptTextSize)
        std::string().swap(operationContent_);
    // The Envelope alone has declarations, so no real count is 0 and openScalar makes the text
    // anew on first use. An old count could otherwise equal a new one by chance.
    for (KnownTypeAttribute& known : typeAttributes_)
        known.declarations = 0;
    // The prefixes found for the fixed namespaces are kept only while one is
    // declared again, which a message rarely does; then they are forgotten.
    if (std::exchange(fixedShadowed_, false))
        for (auto& place : fixedPrefixes_)
            for (KnownPrefix& known : place)
                known = {};
    prefixCounter_ = 0;
    referenceCounter_ = 1;
    // Keyed by the addresses of strings, and its prefixes were declared on a Body that has just
    // been cleared.
    bodyPrefixes_.clear();
    references_.clear();
    referenceIndex_.clear();
    // writeRecord undoes its changes to these two only on its normal way out, so a message cut
    // short by an exception leaves them filled.
    depth_ = 0;
    inPlace_.clear();
}

std::string RequestWriter::write(const TInvocation& call, const std::string& operationNamespace,
                                 TSOAPConvertOptions options, const std::string& encoding,
                                 TRemotableTypeRegistry& types)
{
    using enum TSOAPConvertOption;
    startMessage(options, encoding, types);
    const bool document = has(soDocument);
    // The Envelope declares the same namespaces in every message of a kind
    // (the encoding's only outside document style): they are kept.
    const std::size_t envelopeDeclarations = document ? 3 : 4;
    // The two styles differ in their count, 3 against 4, so the size alone shows whether the kept
    // attributes belong to the other style or are not there yet.
    if (envelopeAttributes_.size() != envelopeDeclarations) {
        envelopeAttributes_.clear();
        envelopeAttributes_.emplace_back(std::string("xmlns:") + ns::EnvelopePrefix, ns::Envelope);
        envelopeAttributes_.emplace_back(std::string("xmlns:") + ns::SchemaPrefix, ns::Schema);
        envelopeAttributes_.emplace_back(std::string("xmlns:") + ns::SchemaInstancePrefix, ns::SchemaInstance);
        if (!document)
            envelopeAttributes_.emplace_back(std::string("xmlns:") + ns::EncodingPrefix, ns::Encoding);
    }

    const TOperationInfo& operation = call.operation();
    // Literal parameters are Body children; otherwise they go into the operation element.
    Place arguments{nullptr, false};
    std::string& operationName = operationName_;
    if (!has(soLiteralParams)) {
        operationName = operation.Name;
        if (document) {
            // As the default namespace it covers the operation's bare name and also the unprefixed
            // elements inside it.
            if (!operationNamespace.empty())
                declare(operationAttributes_, "xmlns", operationNamespace);
        } else if (!operationNamespace.empty()) {
            // Operation Add becomes NS1:Add, with xmlns:NS1 on the operation element itself,
            // provided the Envelope has not taken NS1.
            const std::string prefix = generatePrefix();
            operationName = prefix;
            operationName += ':';
            operationName += operation.Name;
            declare(operationAttributes_, "xmlns:" + prefix, operationNamespace);
        }
        if (!document)
            bodyAttributes_.emplace_back(namespacedName({nullptr, false}, EnvelopeNs, "encodingStyle"), ns::Encoding);
        // Its place among the Body's children is taken now; its text is known at the end.
        newBodyChild();
        arguments = {&operationContent_, true};
    }

    // The index counts out-only parameters too, so call.Args needs a place for them to stay in
    // step. A parameter past the end of Args is written from a default TArgValue.
    for (std::size_t i = 0; i < operation.Params.size(); ++i)
        if (!operation.Params[i].OutOnly)
            writeArgument(arguments, operation.Params[i], i < call.Args.size() ? call.Args[i] : TArgValue{});
    return endMessage(arguments.inOperation ? &operationName : nullptr);
}

std::string RequestWriter::endMessage(const std::string* operationName)
{
    static const std::string envelope = std::string(ns::EnvelopePrefix) + ":Envelope";
    static const std::string body = std::string(ns::EnvelopePrefix) + ":Body";
    if (operationName) {
        // write took this child before any argument could add one, so the first slot is the
        // operation's and it stays ahead of the multi-reference values.
        std::string& element = bodyChildren_.front();
        element += startTag(operationStartTag_, *operationName, operationAttributes_);
        if (operationContent_.empty()) {
            element += "/>";
        } else {
            element += '>';
            element += operationContent_;
            appendEndTag(element, *operationName);
        }
    }

    std::size_t length = 0;
    for (std::size_t i = 0; i < bodyChildCount_; ++i)
        length += bodyChildren_[i].size();
    std::string message;
    message.reserve(length + 1024);
    message += "<?xml version=\"1.0\"";
    if (!encoding_->empty()) {
        message += " encoding=\"";
        message += *encoding_;
        message += '"';
    }
    message += "?>\n";
    const std::size_t declarationEnd = message.size();
    std::string& envelopeStart = envelopeStartTags_[has(TSOAPConvertOption::soDocument)];
    if (envelopeStart.empty()) {
        appendStartTag(envelopeStart, envelope, envelopeAttributes_);
        envelopeStart += '>';
    }
    message += envelopeStart;
    // By now the records have been written, so bodyAttributes_ holds the prefixes that were
    // declared for them on the way.
    message += startTag(bodyStartTag_, body, bodyAttributes_);
    if (length == 0) {
        message += "/>";
    } else {
        message += '>';
        for (std::size_t i = 0; i < bodyChildCount_; ++i)
            message += bodyChildren_[i];
        appendEndTag(message, body);
    }
    appendEndTag(message, envelope);
    message += '\n';

    // The pieces are built as UTF-8, so with no encoding named there is nothing to convert.
    if (encoding_->empty() || has(TSOAPConvertOption::soUTF8EncodeXML))
        return message;
    return message.substr(0, declarationEnd) + encoded(message.substr(declarationEnd), *encoding_);
}

void RequestWriter::writeNil(const Place& at, const std::string& name)
{
    const std::string nil = namespacedName(at, SchemaInstanceNs, "nil");
    std::string& out = target(at);
    appendStartTag(out, name, AttributeViews{{nil, "true"}});
    out += "/>";
}

void RequestWriter::writeReference(const Place& at, const std::string& name, const std::string& id)
{
    // Ids are numbers: nothing in the reference needs escaping.
    std::string& out = target(at);
    out += '<';
    out += name;
    out += " href=\"#";
    out += id;
    out += "\"/>";
}

void RequestWriter::writeArgument(const Place& at, const TParamInfo& param, const TArgValue& value)
{
    switch (param.Kind) {
    case TTypeKind::Class: {
        // A value that holds something other than a record pointer is treated like a null one and
        // written as nil.
        auto* record = std::holds_alternative<TRemotable*>(value) ? std::get<TRemotable*>(value) : nullptr;
        if (!record) {
            writeNil(at, param.Name);
            return;
        }
        const TRemotableTypeEntry& entry = entryOf(record->ClassType());
        if (multiRefApplies(entry)) {
            const int known = knownReference(record);
            // A record met before is only pointed to. A new one is first written in full as a Body
            // child, named after its type, and its number then serves as the id in the reference.
            const std::string id = known ? std::to_string(known)
                                         : writeRecord(*record, entry, at, entry.XmlTypeName, true, true);
            writeReference(at, param.Name, id);
        } else {
            writeRecord(*record, entry, at, param.Name, false, false);
        }
        return;
    }
    case TTypeKind::WString:
    case TTypeKind::LString:
    case TTypeKind::Integer:
    case TTypeKind::Int64:
    case TTypeKind::Boolean:
    case TTypeKind::Float:
        // The type attribute follows the declared kind, while the text follows what the value
        // really holds.
        writeScalar(at, param.Name, xmlTypeOf(param.Kind), scalarText(value, param.Name));
        return;
    default:
        throw ConversionError(msg::format(msg::TypeKindNotSupported, {typeKindName(param.Kind)}));
    }
}

std::string& RequestWriter::openScalar(const Place& at, std::string_view name, std::string_view xmlType)
{
    std::string& out = target(at);
    out += '<';
    out += name;
    if (!typed()) {
        out += '>';
        return out;
    }
    // The most frequent attribute of a message: made again only when the
    // type or a declaration changes.
    const std::size_t declarations = envelopeAttributes_.size() + bodyAttributes_.size() + operationAttributes_.size();
    // One slot for places inside the operation and one for those outside, as the operation element
    // may give the schema instance namespace another prefix.
    KnownTypeAttribute& known = typeAttributes_[at.inOperation];
    if (known.declarations != declarations || known.xmlType != xmlType) {
        known.text = ' ';
        known.text += fixedPrefix(at, SchemaInstanceNs);
        known.text += ":type=\"";
        appendEscapedAttribute(known.text, fixedPrefix({nullptr, false}, SchemaNs));
        known.text += ':';
        appendEscapedAttribute(known.text, xmlType);
        known.text += "\">";
        known.xmlType = xmlType;
        known.declarations = declarations;
    }
    out += known.text;
    return out;
}

void RequestWriter::writeScalar(const Place& at, const std::string& name, std::string_view xmlType,
                                const std::string& text)
{
    std::string& out = openScalar(at, name, xmlType);
    // For writeArgument the characters were already checked by scalarText, which leaves only the
    // escaping.
    appendEscapedText(out, text);
    appendEndTag(out, name);
}

std::string RequestWriter::writeRecord(const TRemotable& record, const TRemotableTypeEntry& entry, const Place& at,
                                       const std::string& elementName, bool multiRef, bool prefixed)
{
    // A number is taken even by a record written in place, which does not show it, so ids can have
    // gaps: after an in-place record with 1, a multi-reference value gets 2.
    const int number = referenceCounter_++;
    const std::string id = std::to_string(number);
    // The list holds the in-place records that are still being written. Meeting one of them again
    // is a cycle that writing in place would never finish, whereas the same record in two sibling
    // fields is simply written twice.
    if (!multiRef && std::find(inPlace_.begin(), inPlace_.end(), &record) != inPlace_.end())
        throw ConversionError(msg::format(msg::MultiRefRequired, {record.ClassType().ClassName}));

    // The names of this element live in text kept for its depth, so that
    // writing them costs no allocation once the writer has warmed up.
    const std::size_t depth = depth_++;
    // Depth 0 uses slots 0 and 1, depth 1 uses slots 2 and 3. The references taken below stay in
    // use while deeper records extend scratch_, so its growth must not move the strings.
    while (scratch_.size() < 2 * depth_)
        scratch_.emplace_back();
    std::string& name = scratch_[2 * depth];
    std::string& typeValue = scratch_[2 * depth + 1];
    prefixed = prefixed && !has(TSOAPConvertOption::soDocument);
    if (prefixed) {
        name = prefixDeclaredOnBody(entry.Namespace);
        name += ':';
        name += elementName;
    } else {
        name = elementName;
    }
    // A multi-reference value is a Body child of its own, outside the operation element.
    std::string& out = multiRef ? newBodyChild() : target(at);
    // out stays in use while nested records may add Body children, so bodyChildren_ must not move
    // its strings when it grows. The flag is cleared for a multi-reference value so that prefix
    // lookups leave out the operation's declarations.
    const Place element{&out, !multiRef && at.inOperation};
    out += '<';
    out += name;
    if (multiRef) {
        // Ids are numbers: nothing to escape.
        out += " id=\"";
        out += id;
        out += '"';
    }
    if (typed()) {
        typeValue = prefixDeclaredOnBody(entry.Namespace);
        typeValue += ':';
        typeValue += entry.XmlTypeName;
        out += ' ';
        out += fixedPrefix(element, SchemaInstanceNs);
        out += ":type=\"";
        appendEscapedAttribute(out, typeValue);
        out += '"';
    }
    const std::size_t afterStartTag = out.size();
    out += '>';
    if (multiRef) {
        // Must come before the fields: a record that leads back to itself then finds its own
        // number and gets a reference, where it would otherwise be written again without end.
        addReference(&record, number);
        writeFields(record, element, prefixed);
    } else {
        inPlace_.push_back(&record);
        writeFields(record, element, prefixed);
        inPlace_.pop_back();
    }
    // Nothing but the bracket follows the start tag, so no field was written. The bracket is
    // overwritten with a slash and a new one added, which makes an empty element.
    if (out.size() == afterStartTag + 1) {
        out.back() = '/';
        out += '>';
    } else {
        appendEndTag(out, name);
    }
    --depth_;
    return id;
}

void RequestWriter::writeFields(const TRemotable& record, const Place& at, bool prefixed)
{
    const bool dropEmpty = has(TSOAPConvertOption::soDontSendEmptyNodes);
    const TRemotableClass& type = record.ClassType();
    const FieldFrames* frames = nullptr;
    // The end tag of the last text field is written with the start tag of
    // the next, when that follows at once.
    constexpr std::size_t None = static_cast<std::size_t>(-1);
    std::size_t openField = None;
    // Uses frames only while a field is open, and a field is opened only after frames has been
    // set, so the null pointer at the start is not followed.
    const auto closeOpenField = [&] {
        if (openField != None)
            target(at) += frames->close[openField];
        openField = None;
    };
    for (std::size_t i = 0; i < type.Properties.size(); ++i) {
        const TPropInfo& prop = type.Properties[i];
        if (prop.Kind == TTypeKind::Class) {
            closeOpenField();
            const TRemotable* held = prop.GetObject(record);
            if (!held) {
                if (!dropEmpty)
                    writeNil(at, prop.Name);
                continue;
            }
            const TRemotableTypeEntry& entry = entryOf(held->ClassType());
            if (multiRefApplies(entry)) {
                const int known = knownReference(held);
                // Here the Body child takes the field's name, whereas writeArgument names it after
                // the type.
                const std::string id =
                    known ? std::to_string(known) : writeRecord(*held, entry, at, prop.Name, true, true);
                writeReference(at, prop.Name, id);
            } else {
                // prefixed is handed down unchanged: outside document style, in-place records
                // within a multi-reference value carry a namespace prefix, while those within an
                // in-place argument do not.
                writeRecord(*held, entry, at, prop.Name, false, prefixed);
            }
            frames = nullptr;
            continue;
        }
        const std::u16string& text = prop.GetText(record);
        if (dropEmpty && text.empty())
            continue;
        // Looked up again after a record field, which may have declared a namespace.
        if (!frames)
            frames = &fieldFramesOf(type, at);
        std::string& out = target(at);
        // None + 1 wraps to 0, so the first test also holds for property 0 with no field open; its
        // closeThenOpen slot is empty, which sends it to the other branch. If field 1 was dropped
        // as empty, field 2 does not follow field 0 directly, and the two tags are written
        // separately.
        if (openField + 1 == i && !frames->closeThenOpen[i].empty()) {
            out += frames->closeThenOpen[i];
        } else {
            closeOpenField();
            out += frames->open[i];
        }
        appendXmlText(out, text, prop.Name, type.ClassName);
        openField = i;
    }
    // The last text field has no successor to write its end tag.
    closeOpenField();
}

std::string writeRequestMessage(const TInvocation& call, const std::string& operationNamespace,
                                TSOAPConvertOptions options, const std::string& encoding,
                                TRemotableTypeRegistry& types)
{
    // Comes first because write may call on libxml2 to convert the encoding.
    initialiseXml();
    // A new writer starts with empty caches and shares no message state with other calls; only a
    // RequestWriter that is kept gains from the caching.
    return RequestWriter().write(call, operationNamespace, options, encoding, types);
}

} // namespace soap
