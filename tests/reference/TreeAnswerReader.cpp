#include "reference/TreeAnswerReader.h"

#include "soap/AnswerReader.h"

#include "soap/Errors.h"
#include "soap/Messages.h"
#include "soap/Namespaces.h"
#include "soap/Text.h"
#include "internal/Envelope.h"
#include "internal/XmlParser.h"
#include "internal/XmlTree.h"

#include <algorithm>
#include <map>
#include <set>

#include <libxml/tree.h>

namespace soap {

namespace {

// The content of a field element: its text when that is its only child,
// otherwise its children written out as markup (so CDATA keeps its markup).
std::string fieldText(xmlNodePtr element)
{
    xmlNodePtr child = element->children;
    if (!child)
        return {};
    if (child->type == XML_TEXT_NODE && !child->next)
        return contentOf(child);
    std::string markup;
    for (; child; child = child->next)
        markup += markupOf(child);
    return markup;
}

// The content of a fault part, which must be a single text or CDATA node.
std::u16string strictText(xmlNodePtr element)
{
    xmlNodePtr child = element->children;
    if (!child)
        return {};
    if (!child->next && (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE))
        return fromUtf8(contentOf(child));
    throw XmlParseError(std::string(msg::NotSingleTextNode));
}

} // namespace

// The reader of one answer, on the libxml2 tree.
class TreeAnswerReader {
public:
    // `returnNames` are the names a return element may have besides being the only child.
    TreeAnswerReader(TSOAPConvertOptions options, TRemotableTypeRegistry& types, std::vector<std::string> returnNames);
    ~TreeAnswerReader();
    TreeAnswerReader(const TreeAnswerReader&) = delete;
    TreeAnswerReader& operator=(const TreeAnswerReader&) = delete;

    // The result record of `call`, or null when the answer holds none. The
    // record is the caller's. Record arguments of `call` are updated in
    // place from elements of their name. A reader reads one answer only.
    std::unique_ptr<TRemotable> read(XmlParser& parser, std::string_view answer, const TInvocation& call);

private:
    void readHeader(xmlNodePtr header, xmlNodePtr envelope);
    std::unique_ptr<TRemotable> readBody(xmlNodePtr body, const TInvocation& call);
    [[noreturn]] void raiseFault(xmlNodePtr fault);
    std::unique_ptr<TRemotable> readResult(xmlNodePtr response, const TInvocation& call);

    xmlNodePtr resolve(xmlNodePtr element, xmlNodePtr root, std::string& referenceId)
    {
        return references_.resolve(element, root, referenceId);
    }
    bool isNull(xmlNodePtr element) const;
    const TRemotableClass& classToCreate(xmlNodePtr element, const TRemotableClass& expected) const;
    TRemotable* readRecord(xmlNodePtr element, const TRemotableClass& expected, xmlNodePtr root);
    // Reads the element (or what it refers to) for an existing record, unless
    // it is null; the record takes the values in applyStaged().
    void fillInPlace(TRemotable& record, xmlNodePtr element, xmlNodePtr root);
    void applyStaged();
    void readFields(TRemotable& record, xmlNodePtr element, xmlNodePtr root);
    template <class F>
    void forEachField(const TRemotableClass& type, xmlNodePtr element, F&& read);
    void readText(TRemotable& record, const TPropInfo& prop, xmlNodePtr element, xmlNodePtr root);
    void adopt(TRemotable& holder, const TPropInfo& prop, TRemotable* value);

    TSOAPConvertOptions options_;
    TRemotableTypeRegistry& types_;
    std::vector<std::string> returnNames_;

    // Records made from this answer that no holder has taken yet; on failure
    // they are destroyed with the reader, so the caller receives none of them.
    std::vector<std::unique_ptr<TRemotable>> created_;
    MultiRefIndex references_;
    // Records read so far under their id.
    std::map<std::string, TRemotable*> recordsById_;
    // Values read for the caller's own records, given to them when the whole answer is read.
    struct Staged {
        TRemotable* target;
        std::unique_ptr<TRemotable> values;
        std::vector<const TPropInfo*> read;
    };
    std::vector<Staged> staged_;
};


TreeAnswerReader::TreeAnswerReader(TSOAPConvertOptions options, TRemotableTypeRegistry& types,
                           std::vector<std::string> returnNames)
    : options_(options), types_(types), returnNames_(std::move(returnNames))
{
}

TreeAnswerReader::~TreeAnswerReader() = default;

std::unique_ptr<TRemotable> TreeAnswerReader::read(XmlParser& parser, std::string_view answer, const TInvocation& call)
{
    const XmlDocument doc = parser.parse(answer);
    xmlNodePtr envelope = envelopeOf(doc);
    std::unique_ptr<TRemotable> result;
    forEachEnvelopePart(
        envelope, [&](xmlNodePtr header) { readHeader(header, envelope); },
        [&](xmlNodePtr body) { result = readBody(body, call); });
    // Only now, with the whole answer read, do the caller's records change.
    applyStaged();
    return result;
}

void TreeAnswerReader::readHeader(xmlNodePtr header, xmlNodePtr envelope)
{
    // No header types are registered, so an entry is either ignored or, when
    // it insists on being understood, refused.
    for (xmlNodePtr entry = firstElementChild(header); entry; entry = nextElementSibling(entry)) {
        std::string referenceId;
        xmlNodePtr target = resolve(entry, envelope, referenceId);
        std::string mustUnderstand;
        if (attribute(target, "mustUnderstand", mustUnderstand) && isTrue(mustUnderstand))
            throw RemoteError(msg::format(msg::MustUnderstand, {localName(target)}), u"MustUnderstand", {}, {});
    }
}

std::unique_ptr<TRemotable> TreeAnswerReader::readBody(xmlNodePtr body, const TInvocation& call)
{
    xmlNodePtr response = firstElementChild(body);
    if (!response)
        return nullptr;
    if (localName(response) == "Fault")
        raiseFault(response);
    auto result = readResult(response, call);
    recordsById_.clear();
    return result;
}

void TreeAnswerReader::raiseFault(xmlNodePtr fault)
{
    xmlNodePtr code = nullptr, text = nullptr, actor = nullptr, detail = nullptr;
    for (xmlNodePtr part = firstElementChild(fault); part; part = nextElementSibling(part)) {
        const std::string_view name = localName(part);
        if (equalsIgnoringCase(name, "faultcode"))
            code = part;
        else if (equalsIgnoringCase(name, "faultstring"))
            text = part;
        else if (equalsIgnoringCase(name, "faultactor"))
            actor = part;
        else if (equalsIgnoringCase(name, "detail"))
            detail = part;
    }
    const std::u16string message = text ? strictText(text) : std::u16string();
    std::u16string faultActor = actor ? strictText(actor) : std::u16string();
    std::u16string faultCode = code ? strictText(code) : std::u16string();
    std::u16string faultDetail = detail ? fromUtf8(markupOf(detail)) : std::u16string();
    throw RemoteError(toUtf8(message), std::move(faultCode), std::move(faultActor), std::move(faultDetail));
}

std::unique_ptr<TRemotable> TreeAnswerReader::readResult(xmlNodePtr response, const TInvocation& call)
{
    const TOperationInfo& operation = call.operation();
    if (!response->children)
        return nullptr;

    xmlNodePtr returnElement = firstElementChild(response);
    if (!returnElement || nextElementSibling(returnElement)) {
        returnElement = nullptr;
        for (xmlNodePtr child = firstElementChild(response); child && !returnElement; child = nextElementSibling(child))
            for (const std::string& name : returnNames_)
                if (equalsIgnoringCase(localName(child), name)) {
                    returnElement = child;
                    break;
                }
    }
    if (!returnElement) {
        if (operation.ResultKind == TTypeKind::Class)
            return nullptr;
        throw ConversionError(msg::format(msg::ResultElementExpected, {markupOf(response)}));
    }

    TRemotable* result = nullptr;
    std::set<std::size_t> paramsRead;
    for (xmlNodePtr child = firstElementChild(response); child; child = nextElementSibling(child)) {
        if (child == returnElement) {
            if (operation.ResultKind == TTypeKind::Class)
                result = readRecord(child, *operation.ResultClass(), response);
            continue;
        }
        // An element named after a record argument updates that record in place, once.
        for (std::size_t i = 0; i < operation.Params.size() && i < call.Args.size(); ++i) {
            const TParamInfo& param = operation.Params[i];
            auto* const* record = std::get_if<TRemotable*>(&call.Args[i]);
            if (param.Kind != TTypeKind::Class || !record || !*record || localName(child) != param.Name ||
                !paramsRead.insert(i).second)
                continue;
            fillInPlace(**record, child, response);
        }
    }

    // What the result and its holders did not take is dropped here.
    std::unique_ptr<TRemotable> owned;
    for (auto& made : created_)
        if (made.get() == result)
            owned = std::move(made);
    created_.clear();
    return owned;
}

bool TreeAnswerReader::isNull(xmlNodePtr element) const
{
    return markedNil(element) || (!element->children && !referenceOf(element));
}

const TRemotableClass& TreeAnswerReader::classToCreate(xmlNodePtr element, const TRemotableClass& expected) const
{
    std::string type;
    bool typed = namespacedAttribute(element, ns::SchemaInstance, "type", type);
    if (!typed && options_.contains(TSOAPConvertOption::soTryAllSchema))
        typed = namespacedAttribute(element, ns::SchemaInstance1999, "type", type) ||
                namespacedAttribute(element, ns::SchemaInstance2000, "type", type);
    if (!typed)
        typed = attribute(element, "type", type);
    if (!typed)
        return expected;
    const auto colon = type.find(':');
    const std::string prefix = colon == std::string::npos ? "" : type.substr(0, colon);
    const std::string local = colon == std::string::npos ? type : type.substr(colon + 1);
    xmlNsPtr declared = xmlSearchNs(element->doc, element,
                                    prefix.empty() ? nullptr : reinterpret_cast<const xmlChar*>(prefix.c_str()));
    const std::string uri = declared && declared->href ? reinterpret_cast<const char*>(declared->href) : "";
    const TRemotableClass* named = types_.classOf(uri, local);
    return named && named->inheritsFrom(expected) ? *named : expected;
}

TRemotable* TreeAnswerReader::readRecord(xmlNodePtr element, const TRemotableClass& expected, xmlNodePtr root)
{
    std::string referenceId;
    xmlNodePtr source = resolve(element, root, referenceId);
    if (isNull(source))
        return nullptr;

    if (!referenceId.empty()) {
        // A record already read under this id is the value, when it is of the expected class.
        auto known = recordsById_.find(referenceId);
        if (known != recordsById_.end() && known->second->ClassType().inheritsFrom(expected))
            return known->second;
    }

    created_.push_back(classToCreate(source, expected).Create());
    TRemotable* record = created_.back().get();
    if (!referenceId.empty())
        recordsById_.emplace(referenceId, record);
    readFields(*record, source, root);
    return record;
}

template <class F>
void TreeAnswerReader::forEachField(const TRemotableClass& type, xmlNodePtr element, F&& read)
{
    // Each field takes the first element of its name that no earlier field took.
    std::set<xmlNodePtr> taken;
    for (const TPropInfo& prop : type.Properties) {
        xmlNodePtr child = element->children;
        while (child && (child->type != XML_ELEMENT_NODE || localName(child) != prop.Name || taken.count(child)))
            child = child->next;
        if (!child)
            continue;
        taken.insert(child);
        read(prop, child);
    }
}

void TreeAnswerReader::readText(TRemotable& record, const TPropInfo& prop, xmlNodePtr element, xmlNodePtr root)
{
    std::string referenceId;
    prop.SetText(record, fromUtf8(fieldText(resolve(element, root, referenceId))));
}

void TreeAnswerReader::fillInPlace(TRemotable& record, xmlNodePtr element, xmlNodePtr root)
{
    std::string referenceId;
    xmlNodePtr source = resolve(element, root, referenceId);
    if (isNull(source))
        return;
    // The values go to a new record of the same class first; the caller's
    // record takes them only once the whole answer has been read.
    Staged staged{&record, record.ClassType().Create(), {}};
    forEachField(record.ClassType(), source, [&](const TPropInfo& prop, xmlNodePtr child) {
        if (prop.Kind == TTypeKind::Class) {
            // A record already in place is filled, not replaced: its holder owns it.
            if (TRemotable* held = prop.GetObject(record)) {
                fillInPlace(*held, child, root);
                return;
            }
            adopt(*staged.values, prop, readRecord(child, *prop.Class(), root));
        } else {
            readText(*staged.values, prop, child, root);
        }
        staged.read.push_back(&prop);
    });
    staged_.push_back(std::move(staged));
}

void TreeAnswerReader::applyStaged()
{
    for (Staged& staged : staged_)
        for (const TPropInfo* prop : staged.read) {
            if (prop->Kind == TTypeKind::Class) {
                TRemotable* value = prop->GetObject(*staged.values);
                prop->SetObject(*staged.values, nullptr);
                prop->SetObject(*staged.target, value);
            } else {
                prop->SetText(*staged.target, prop->GetText(*staged.values));
            }
        }
    staged_.clear();
}

void TreeAnswerReader::readFields(TRemotable& record, xmlNodePtr element, xmlNodePtr root)
{
    forEachField(record.ClassType(), element, [&](const TPropInfo& prop, xmlNodePtr child) {
        if (prop.Kind == TTypeKind::Class)
            adopt(record, prop, readRecord(child, *prop.Class(), root));
        else
            readText(record, prop, child, root);
    });
}

void TreeAnswerReader::adopt(TRemotable& holder, const TPropInfo& prop, TRemotable* value)
{
    if (!value)
        return;
    // A record has one holder: a record shared under one id is given to the first field only.
    auto made = std::find_if(created_.begin(), created_.end(), [&](const auto& p) { return p.get() == value; });
    if (made == created_.end())
        return;
    made->release();
    created_.erase(made);
    prop.SetObject(holder, value);
}

std::unique_ptr<TRemotable> readAnswerMessageWithTree(std::string_view answer, const TInvocation& call,
                                                      TSOAPConvertOptions options, TRemotableTypeRegistry& types,
                                                      std::vector<std::string> returnNames)
{
    XmlParser parser;
    return TreeAnswerReader(options, types, std::move(returnNames)).read(parser, answer, call);
}

} // namespace soap
