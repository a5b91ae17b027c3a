/*
 * Compares an answer that has already been read with what its operation promises, and records
 * every mismatch as text in the findings instead of throwing. The walk starts at the wrapper
 * element, finds the result in it and counts the result's children against the properties of its
 * class, going down into nested records and ending at text members. An element is resolved through
 * its reference before its content is looked at. Differences share one capped list, so the line
 * that tells how many were left out has to be added after the whole walk.
 */
#include "ContractCheck.h"

#include "soap/Messages.h"
#include "soap/Namespaces.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>

namespace soap {

namespace {

using Node = const AnswerNode*;
using Kind = AnswerNode::Kind;

// Gives names in the form {namespace}name, so "urn:a" and "b" become "{urn:a}b"; an empty
// namespace still shows its braces, as "{}b".
std::string clark(std::string_view ns, std::string_view name)
{
    std::string text = "{";
    text += ns;
    text += '}';
    text += name;
    return text;
}

// The schema types a text member declared xsd:string may arrive as: the
// string type and those derived from it by restriction, in the schema
// namespaces a SOAP 1.1 message may use, and the encoding's own string.
bool isStringType(std::string_view ns, std::string_view name)
{
    static constexpr std::array<std::string_view, 11> Family{
        "string", "normalizedString", "token", "language", "Name", "NCName", "NMTOKEN", "ID", "IDREF", "ENTITY",
        "anySimpleType"};
    const bool schema = ns == ns::Schema || ns == ns::Schema1999 || ns == ns::Schema2000;
    // Of the encoding namespace only "string" passes: "token" is accepted in a schema namespace
    // but refused here.
    if (ns == ns::Encoding)
        return name == "string";
    return schema && std::find(Family.begin(), Family.end(), name) != Family.end();
}

// Records inside records followed by the check.
constexpr int MaxRecordDepth = 8;

} // namespace

// The type an element is marked with by a schema-instance `type`: as
// written, and its namespace and local name as the element's prefixes say.
struct TypeMark {
    // Owns the characters that prefix and local point into, so a filled mark must stay where it
    // is: a copy's views would still refer to the first object's string.
    std::string written;
    std::string_view prefix;
    bool declared = false;   // the prefix stands for a namespace there
    std::string_view ns;
    std::string_view local;
};

namespace {

bool typeMark(Node element, TypeMark& mark)
{
    // The three schema-instance namespaces are tried in this order and the first one that has the
    // attribute wins; an element with none of them is unmarked, which callers accept.
    if (!namespacedAttribute(element, ns::SchemaInstance, "type", mark.written) &&
        !namespacedAttribute(element, ns::SchemaInstance1999, "type", mark.written) &&
        !namespacedAttribute(element, ns::SchemaInstance2000, "type", mark.written))
        return false;
    const std::string_view text = mark.written;
    const auto colon = text.find(':');
    // "xsd:string" splits into prefix "xsd" and local "string"; "string" without a colon has an
    // empty prefix.
    mark.prefix = colon == std::string_view::npos ? std::string_view() : text.substr(0, colon);
    mark.local = colon == std::string_view::npos ? text : text.substr(colon + 1);
    // The lookup comes first so that a default namespace reaches ns for an unprefixed name, too.
    // Such a name counts as declared even where there is no default namespace, so only a written
    // prefix can be reported as undeclared.
    mark.declared = namespaceOfPrefix(element, mark.prefix, mark.ns) || mark.prefix.empty();
    return true;
}

} // namespace

// Keeps references only, so all five arguments must outlive this object. The count of unlisted
// differences is never reset, which makes one object good for one check.
ContractCheck::ContractCheck(const AnswerContract& contract, const TRemotableTypeRegistry& types,
                             const std::vector<std::string>& returnNames,
                             MultiRefIndexOf<const AnswerNode*>& references, AnswerFindings& findings)
    : contract_(contract), types_(types), returnNames_(returnNames), references_(references), findings_(findings)
{
}

void ContractCheck::differ(std::string text)
{
    // Past the limit a difference is only counted, which bounds the list however many mismatches
    // an answer has.
    if (findings_.differences.size() < AnswerFindings::MaxDifferences)
        findings_.differences.push_back(std::move(text));
    else
        ++unlisted_;
}

void ContractCheck::check(Node body, const TRemotableClass& result)
{
    // Set before anything is looked at, so an answer without a Body counts as checked as well.
    findings_.checked = true;
    const auto wrapper = [&] { return clark(contract_.wrapperNamespace, contract_.wrapperName); };
    Node response = body ? firstElementChild(body) : nullptr;
    if (!body)
        differ(msg::format(msg::ContractNoBody, {wrapper()}));
    else if (!response)
        differ(msg::format(msg::ContractEmptyBody, {wrapper()}));
    if (response) {
        // A wrong wrapper does not end the check: the result is still looked for inside it, so one
        // answer can report both kinds of difference.
        if (localName(response) != contract_.wrapperName || namespaceOf(response) != contract_.wrapperNamespace)
            differ(msg::format(msg::ContractWrapper, {clark(namespaceOf(response), localName(response)), wrapper()}));
        if (Node returned = returnElementOf(response, returnNames_)) {
            const std::string name(localName(returned));
            // A null result (nil, or empty) holds no members to check: the verdict says it came without a record.
            if (Node record = resolved(returned, response, name); record && !markedNil(record) && hasChildren(record))
                checkRecord(record, name, result, response, 0);
        } else {
            differ(msg::format(msg::ContractNoResult, {localName(response)}));
        }
    }
    // Added directly, because the list is already full here and differ would merely raise the
    // count again. The list can therefore hold one entry more than MaxDifferences.
    if (unlisted_ > 0)
        findings_.differences.push_back(msg::format(msg::ContractMore, {std::to_string(unlisted_)}));
}

bool ContractCheck::typeDeclared(const TypeMark& mark, const std::string& name)
{
    // Callers test this before they compare types, so an undeclared prefix gives one difference
    // and not a type mismatch on top.
    if (!mark.declared)
        differ(msg::format(msg::ContractUndeclaredPrefix, {name, mark.written, mark.prefix}));
    return mark.declared;
}

Node ContractCheck::resolved(Node element, Node root, const std::string& name)
{
    std::string referenceId;
    Node target = references_.resolve(element, root, referenceId);
    // Getting the same element back with no id means that no reference was followed; an href that
    // is there all the same names nothing in the answer. "#id1" is reported with the id "id1", and
    // the null result makes callers skip the content.
    if (target == element && referenceId.empty())
        if (const auto href = referenceOf(element)) {
            const std::string id = href->starts_with('#') ? href->substr(1) : *href;
            differ(msg::format(msg::ContractDangling, {name, *href, id}));
            return nullptr;
        }
    return target;
}

void ContractCheck::checkRecord(Node record, const std::string& name, const TRemotableClass& type, Node root,
                                int depth)
{
    TypeMark mark;
    // The order matters: typeMark fills the mark that typeDeclared then reads. A record without a
    // mark, or of a class that is not registered, skips the type comparison, but its members are
    // still checked.
    if (const auto entry = types_.find(type); entry && typeMark(record, mark) && typeDeclared(mark, name)) {
        const TRemotableClass* named = types_.classOf(mark.ns, mark.local);
        // A mark fits when it names a registered class that inherits from the expected one, or
        // when it has the expected type name in the wrapper's namespace.
        const bool compatible = (named && named->inheritsFrom(type)) ||
                                (mark.local == entry->XmlTypeName && mark.ns == contract_.wrapperNamespace);
        if (!compatible)
            differ(msg::format(msg::ContractType, {name, mark.written, clark(mark.ns, mark.local),
                                                   clark(entry->Namespace, entry->XmlTypeName)}));
    }

    // How often each member came, and its first element; a record has a
    // handful of members, so these live on the stack unless it has many.
    constexpr std::size_t Few = 16;
    // Sixteen members still use the arrays; seventeen switch both pointers to the vectors, which
    // otherwise stay empty.
    const std::size_t members = type.Properties.size();
    std::array<long, Few> fewCounts{};
    std::array<Node, Few> fewFirsts{};
    std::vector<long> manyCounts(members > Few ? members : 0);
    std::vector<Node> manyFirsts(members > Few ? members : 0);
    long* counts = members > Few ? manyCounts.data() : fewCounts.data();
    Node* firsts = members > Few ? manyFirsts.data() : fewFirsts.data();
    // The names of the elements the record does not have, said once each.
    std::unordered_map<std::string_view, bool> unknown;
    // Children are matched by local name alone, so their namespace makes no difference here.
    for (Node child = firstElementChild(record); child; child = nextElementSibling(child)) {
        const auto prop = std::find_if(type.Properties.begin(), type.Properties.end(),
                                       [&](const TPropInfo& p) { return p.Name == localName(child); });
        if (prop == type.Properties.end()) {
            if (unknown.emplace(localName(child), true).second)
                differ(msg::format(msg::ContractUnknown, {name, localName(child)}));
            continue;
        }
        const auto index = static_cast<std::size_t>(prop - type.Properties.begin());
        // The old count is tested: the first occurrence sees 0 and is kept, later ones only raise
        // the number.
        if (counts[index]++ == 0)
            firsts[index] = child;
    }
    for (std::size_t i = 0; i < members; ++i) {
        const TPropInfo& prop = type.Properties[i];
        if (counts[i] == 0) {
            differ(msg::format(msg::ContractMissing, {name, prop.Name}));
            continue;
        }
        if (counts[i] > 1)
            differ(msg::format(msg::ContractRepeated, {name, prop.Name, std::to_string(counts[i])}));
        // Of a repeated member only the first element is followed. Null means the dangling
        // reference has been reported already, and a nil member has no content to hold against its
        // type.
        Node member = resolved(firsts[i], root, prop.Name);
        if (!member || markedNil(member))
            continue;
        if (prop.Kind == TTypeKind::Class) {
            // A record inside the result is held against its own class; its members are few, its depth one level more.
            if (const TRemotableClass* inner = prop.Class ? prop.Class() : nullptr; inner && depth < MaxRecordDepth)
                checkRecord(member, prop.Name, *inner, root, depth + 1);
        } else {
            checkText(member, prop.Name);
        }
    }
}

void ContractCheck::checkText(Node member, const std::string& name)
{
    TypeMark mark;
    // A member without a type mark passes, since only a mark that contradicts string is a
    // difference.
    if (typeMark(member, mark) && typeDeclared(mark, name) && !isStringType(mark.ns, mark.local))
        differ(msg::format(msg::ContractType, {name, mark.written, clark(mark.ns, mark.local), "xsd:string"}));
    bool cdata = false, comment = false, elements = false;
    // Flags are gathered first so that each kind is reported once per member, however many such
    // children it has. Elements are a difference, while CDATA and comments only become notes,
    // which the cap does not cover.
    for (Node child = member->firstChild; child; child = child->next) {
        cdata = cdata || child->kind == Kind::CData;
        comment = comment || child->kind == Kind::Comment;
        elements = elements || child->kind == Kind::Element;
    }
    if (elements)
        differ(msg::format(msg::ContractMarkup, {name}));
    if (cdata)
        findings_.notes.push_back(msg::format(msg::NoteCData, {name}));
    if (comment)
        findings_.notes.push_back(msg::format(msg::NoteComment, {name}));
}

} // namespace soap
