#include "soap/AnswerReader.h"

#include "soap/Errors.h"
#include "soap/Messages.h"
#include "soap/Namespaces.h"
#include "soap/Text.h"
#include "internal/AnswerMarkup.h"
#include "internal/AnswerTree.h"
#include "internal/ContractCheck.h"
#include "internal/Envelope.h"
#include "internal/XmlParser.h"

#include <algorithm>
#include <array>
#include <map>

namespace soap {

namespace {

using Node = const AnswerNode*;
using Kind = AnswerNode::Kind;

// The content of a field element: its text when that is its only child,
// otherwise its children written out as markup (so CDATA keeps its markup).
std::u16string fieldText(const AnswerTree& tree, Node element)
{
    Node child = element->firstChild;
    if (!child)
        return {};
    if (child->kind == Kind::Text && !child->next)
        return fromUtf8(child->content);
    std::string markup;
    for (; child; child = child->next)
        markup += markupOf(tree, child);
    return fromUtf8(markup);
}

// The content of a fault part, which must be a single text or CDATA node.
std::u16string strictText(Node element)
{
    Node child = element->firstChild;
    if (!child)
        return {};
    if (!child->next && (child->kind == Kind::Text || child->kind == Kind::CData))
        return fromUtf8(child->content);
    throw XmlParseError(std::string(msg::NotSingleTextNode));
}

} // namespace

// The reader of one answer.
class AnswerReader {
public:
    // `returnNames` are the names a return element may have besides being the only child.
    AnswerReader(TSOAPConvertOptions options, TRemotableTypeRegistry& types, std::vector<std::string> returnNames);
    ~AnswerReader();
    AnswerReader(const AnswerReader&) = delete;
    AnswerReader& operator=(const AnswerReader&) = delete;

    // The result record of `call`, or null when the answer holds none. The
    // record is the caller's. Record arguments of `call` are updated in
    // place from elements of their name. A reader reads one answer only.
    // With `check`, an answer that is no fault is then held against its contract.
    std::unique_ptr<TRemotable> read(XmlParser& parser, Arena& arena, std::string_view answer,
                                     const TInvocation& call, ReadDeadline deadline = {},
                                     ContractToCheck* check = nullptr);

private:
    void readHeader(Node header, Node envelope);
    std::unique_ptr<TRemotable> readBody(Node body, const TInvocation& call);
    [[noreturn]] void raiseFault(Node fault);
    std::unique_ptr<TRemotable> readResult(Node response, const TInvocation& call);

    Node resolve(Node element, Node root, std::string& referenceId)
    {
        return references_.resolve(element, root, referenceId);
    }
    bool isNull(Node element) const;
    const TRemotableClass& classToCreate(Node element, const TRemotableClass& expected) const;
    TRemotable* readRecord(Node element, const TRemotableClass& expected, Node root);
    // Reads the element (or what it refers to) for an existing record, unless
    // it is null; the record takes the values in applyStaged().
    void fillInPlace(TRemotable& record, Node element, Node root);
    void applyStaged();
    void readFields(TRemotable& record, Node element, Node root);
    template <class F>
    void forEachField(const TRemotableClass& type, Node element, F&& read);
    void readText(TRemotable& record, const TPropInfo& prop, Node element, Node root);
    void adopt(TRemotable& holder, const TPropInfo& prop, TRemotable* value);

    const AnswerTree* tree_ = nullptr;

    TSOAPConvertOptions options_;
    TRemotableTypeRegistry& types_;
    std::vector<std::string> returnNames_;

    // Records made from this answer that no holder has taken yet; on failure
    // they are destroyed with the reader, so the caller receives none of them.
    std::vector<std::unique_ptr<TRemotable>> created_;
    MultiRefIndexOf<Node> references_;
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


AnswerReader::AnswerReader(TSOAPConvertOptions options, TRemotableTypeRegistry& types,
                           std::vector<std::string> returnNames)
    : options_(options), types_(types), returnNames_(std::move(returnNames))
{
}

AnswerReader::~AnswerReader() = default;

std::unique_ptr<TRemotable> AnswerReader::read(XmlParser& parser, Arena& arena, std::string_view answer,
                                               const TInvocation& call, ReadDeadline deadline,
                                               ContractToCheck* check)
{
    const AnswerTree tree(parser, answer, arena, deadline);
    tree_ = &tree;
    Node envelope = envelopeOf(tree);
    std::unique_ptr<TRemotable> result;
    Node body = nullptr;
    forEachEnvelopePart(
        envelope, [&](Node header) { readHeader(header, envelope); },
        [&](Node b) {
            body = b;
            result = readBody(b, call);
        });
    // Only now, with the whole answer read, do the caller's records change.
    applyStaged();
    const TOperationInfo& operation = call.operation();
    if (check && operation.ResultKind == TTypeKind::Class)
        ContractCheck(check->contract, types_, returnNames_, references_, check->findings)
            .check(body, *operation.ResultClass());
    return result;
}

void AnswerReader::readHeader(Node header, Node envelope)
{
    // No header types are registered, so an entry is either ignored or, when
    // it insists on being understood, refused.
    for (Node entry = firstElementChild(header); entry; entry = nextElementSibling(entry)) {
        std::string referenceId;
        Node target = resolve(entry, envelope, referenceId);
        std::string mustUnderstand;
        if (attribute(target, "mustUnderstand", mustUnderstand) && isTrue(mustUnderstand))
            throw RemoteError(msg::format(msg::MustUnderstand, {localName(target)}), u"MustUnderstand", {}, {});
    }
}

std::unique_ptr<TRemotable> AnswerReader::readBody(Node body, const TInvocation& call)
{
    Node response = firstElementChild(body);
    if (!response)
        return nullptr;
    if (localName(response) == "Fault")
        raiseFault(response);
    auto result = readResult(response, call);
    recordsById_.clear();
    return result;
}

void AnswerReader::raiseFault(Node fault)
{
    Node code = nullptr, text = nullptr, actor = nullptr, detail = nullptr;
    for (Node part = firstElementChild(fault); part; part = nextElementSibling(part)) {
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
    std::u16string faultDetail = detail ? fromUtf8(markupOf(*tree_, detail)) : std::u16string();
    throw RemoteError(toUtf8(message), std::move(faultCode), std::move(faultActor), std::move(faultDetail));
}

std::unique_ptr<TRemotable> AnswerReader::readResult(Node response, const TInvocation& call)
{
    const TOperationInfo& operation = call.operation();
    if (!response->firstChild)
        return nullptr;

    Node returnElement = returnElementOf(response, returnNames_);
    if (!returnElement) {
        if (operation.ResultKind == TTypeKind::Class)
            return nullptr;
        throw ConversionError(msg::format(msg::ResultElementExpected, {markupOf(*tree_, response)}));
    }

    TRemotable* result = nullptr;
    std::vector<bool> paramsRead(operation.Params.size());
    for (Node child = firstElementChild(response); child; child = nextElementSibling(child)) {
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
                paramsRead[i])
                continue;
            paramsRead[i] = true;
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

bool AnswerReader::isNull(Node element) const
{
    return markedNil(element) || (!element->firstChild && !referenceOf(element));
}

const TRemotableClass& AnswerReader::classToCreate(Node element, const TRemotableClass& expected) const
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
    const std::string_view written = type;
    const std::string_view prefix = colon == std::string::npos ? std::string_view() : written.substr(0, colon);
    const std::string_view local = colon == std::string::npos ? written : written.substr(colon + 1);
    std::string_view uri;
    namespaceOfPrefix(element, prefix, uri);
    const TRemotableClass* named = types_.classOf(uri, local);
    return named && named->inheritsFrom(expected) ? *named : expected;
}

TRemotable* AnswerReader::readRecord(Node element, const TRemotableClass& expected, Node root)
{
    std::string referenceId;
    Node source = resolve(element, root, referenceId);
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
void AnswerReader::forEachField(const TRemotableClass& type, Node element, F&& read)
{
    // Each field takes the first element of its name that no earlier field
    // took; a record has a handful of fields, so a short list tells which.
    std::vector<Node> takenMany;
    std::array<Node, 32> takenFew;
    std::size_t takenCount = 0;
    const auto taken = [&](Node child) {
        const Node* begin = takenMany.empty() ? takenFew.data() : takenMany.data();
        return std::find(begin, begin + takenCount, child) != begin + takenCount;
    };
    for (const TPropInfo& prop : type.Properties) {
        Node child = element->firstChild;
        while (child && (child->kind != Kind::Element || child->name != prop.Name || taken(child)))
            child = child->next;
        if (!child)
            continue;
        if (takenCount == takenFew.size())
            takenMany.assign(takenFew.begin(), takenFew.end());
        if (takenMany.empty())
            takenFew[takenCount] = child;
        else
            takenMany.push_back(child);
        ++takenCount;
        read(prop, child);
    }
}

void AnswerReader::readText(TRemotable& record, const TPropInfo& prop, Node element, Node root)
{
    std::string referenceId;
    prop.SetText(record, fieldText(*tree_, resolve(element, root, referenceId)));
}

void AnswerReader::fillInPlace(TRemotable& record, Node element, Node root)
{
    std::string referenceId;
    Node source = resolve(element, root, referenceId);
    if (isNull(source))
        return;
    // The values go to a new record of the same class first; the caller's
    // record takes them only once the whole answer has been read.
    Staged staged{&record, record.ClassType().Create(), {}};
    forEachField(record.ClassType(), source, [&](const TPropInfo& prop, Node child) {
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

void AnswerReader::applyStaged()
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

void AnswerReader::readFields(TRemotable& record, Node element, Node root)
{
    forEachField(record.ClassType(), element, [&](const TPropInfo& prop, Node child) {
        if (prop.Kind == TTypeKind::Class)
            adopt(record, prop, readRecord(child, *prop.Class(), root));
        else
            readText(record, prop, child, root);
    });
}

void AnswerReader::adopt(TRemotable& holder, const TPropInfo& prop, TRemotable* value)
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

std::unique_ptr<TRemotable> readAnswerMessage(std::string_view answer, const TInvocation& call,
                                              TSOAPConvertOptions options, TRemotableTypeRegistry& types,
                                              std::vector<std::string> returnNames)
{
    XmlParser parser;
    Arena arena;
    return AnswerReader(options, types, std::move(returnNames)).read(parser, arena, answer, call);
}

std::unique_ptr<TRemotable> readAnswerMessage(XmlParser& parser, Arena& arena, std::string_view answer,
                                              const TInvocation& call, TSOAPConvertOptions options,
                                              TRemotableTypeRegistry& types, std::vector<std::string> returnNames,
                                              ReadDeadline deadline, ContractToCheck* check)
{
    return AnswerReader(options, types, std::move(returnNames)).read(parser, arena, answer, call, deadline, check);
}

} // namespace soap
