#include "AnswerTree.h"

#include "XmlParser.h"
#include "soap/Errors.h"
#include "soap/MessageText.h"
#include "soap/Messages.h"


#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

namespace soap {

namespace {

std::string_view view(const xmlChar* text)
{
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

std::string_view view(const xmlChar* text, std::size_t length)
{
    return {reinterpret_cast<const char*>(text), length};
}

bool isBlank(xmlChar c) { return c == 0x20 || c == 0x9 || c == 0xA || c == 0xD; }

bool isHexDigit(xmlChar c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

void appendChild(AnswerNode* parent, AnswerNode* child)
{
    child->parent = parent;
    if (parent->lastChild)
        parent->lastChild->next = child;
    else
        parent->firstChild = child;
    parent->lastChild = child;
}

} // namespace

// Builds the tree from the parser's events, deciding on blank text as the
// parser's own tree builder has it decided.
struct AnswerTreeBuilder {
    AnswerTree& tree;
    Arena& arena;
    AnswerNode* current = nullptr;
    ReadDeadline deadline;
    std::size_t nodes = 0;
    bool tooManyNodes = false;
    std::size_t eventsSeen = 0;
    bool pastDeadline = false;

    // Looks at the clock every few thousand events; past the deadline the
    // parser is stopped.
    static bool inTime(void* context)
    {
        AnswerTreeBuilder& builder = of(context);
        if (!builder.deadline || ++builder.eventsSeen % 4096 != 0 || std::chrono::steady_clock::now() < *builder.deadline)
            return true;
        builder.pastDeadline = true;
        xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
        return false;
    }

    // Counts a node made for what the parser hands on;
    // past the bound the parser is stopped, so that the tree's memory stays
    // bounded however the answer is shaped.
    static bool admit(void* context)
    {
        if (!inTime(context))
            return false;
        AnswerTreeBuilder& builder = of(context);
        if (++builder.nodes <= AnswerTree::MaxNodes)
            return true;
        builder.tooManyNodes = true;
        xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
        return false;
    }

    static AnswerTreeBuilder& of(void* context)
    {
        return *static_cast<AnswerTreeBuilder*>(XmlParser::eventState(static_cast<xmlParserCtxtPtr>(context)));
    }

    static void startElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                             int namespaceCount, const xmlChar** namespaces, int attributeCount, int /*defaulted*/,
                             const xmlChar** attributes)
    {
        if (!admit(context))
            return;
        AnswerTreeBuilder& builder = of(context);
        Arena& arena = builder.arena;
        AnswerNode* element = arena.make<AnswerNode>();
        // Names and namespaces are the parser's own, kept in its dictionary
        // until its next text: no copies.
        element->prefix = view(prefix);
        element->name = view(localName);
        element->ns = view(uri);
        if (namespaceCount > 0) {
            auto* declared = arena.makeArray<AnswerNamespace>(static_cast<std::size_t>(namespaceCount));
            std::uint32_t kept = 0;
            for (int i = 0; i < namespaceCount; ++i) {
                const std::string_view name = view(namespaces[2 * i]);
                const std::string_view href = view(namespaces[2 * i + 1]);
                // The xml prefix is predefined: declaring it is not kept.
                if (name == "xml" && href == reinterpret_cast<const char*>(XML_XML_NAMESPACE))
                    continue;
                declared[kept].prefix = name;
                declared[kept].uri = href;
                ++kept;
            }
            element->namespaces = declared;
            element->namespaceCount = kept;
        }
        if (attributeCount > 0) {
            auto* values = arena.makeArray<AnswerAttribute>(static_cast<std::size_t>(attributeCount));
            for (int i = 0; i < attributeCount; ++i) {
                const xmlChar** attribute = attributes + 5 * i;
                values[i].name = view(attribute[0]);
                values[i].prefix = view(attribute[1]);
                values[i].ns = view(attribute[2]);
                values[i].value = attributeValue(arena, attribute[3], attribute[4]);
            }
            element->attributes = values;
            element->attributeCount = static_cast<std::uint32_t>(attributeCount);
        }
        if (builder.current)
            appendChild(builder.current, element);
        else
            builder.tree.root_ = element;
        builder.current = element;
    }

    static std::string_view attributeValue(Arena& arena, const xmlChar* value, const xmlChar* end)
    {
        std::string decoded;
        const std::string_view text = eventAttributeValue(value, end, decoded);
        return text.empty() ? std::string_view("", 0) : arena.copy(text);
    }

    static void endElement(void* context, const xmlChar*, const xmlChar*, const xmlChar*)
    {
        AnswerTreeBuilder& builder = of(context);
        if (builder.current)
            builder.current = builder.current->parent;
    }

    static void characters(void* context, const xmlChar* text, int length)
    {
        if (!inTime(context))
            return;
        auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
        AnswerTreeBuilder& builder = of(context);
        AnswerNode* element = builder.current;
        if (!element)
            return;
        if (!fromReference(ctxt, text, length)) {
            // The parser checks text for blanks when it starts with one, and
            // always on its slower path, which copies the text out of the input.
            const bool inInput = text >= ctxt->input->base && text < ctxt->input->end;
            if (!inInput || isBlank(text[0])) {
                if (builder.areBlanks(ctxt, text, length))
                    return;
                if (*ctxt->space < 0)
                    element->keptCheckedText = true;
            }
        }
        builder.addText(context, AnswerNode::Kind::Text, text, length);
    }

    // Whether the text comes from a character or entity reference just read:
    // such text is never checked for blanks.
    static bool fromReference(xmlParserCtxtPtr ctxt, const xmlChar* text, int length)
    {
        const xmlChar* cur = ctxt->input->cur;
        const xmlChar* base = ctxt->input->base;
        if (cur == base || cur[-1] != ';')
            return false;
        // Text read from the input ends with what the input has before the
        // parser's position; a reference's text does not, unless it is ";".
        if (!(length == 1 && text[0] == ';'))
            return true;
        const xmlChar* p = cur - 2;
        while (p > base && isHexDigit(*p))
            --p;
        if (p > base && (*p == 'x' || *p == 'X'))
            --p;
        return p > base && *p == '#' && p[-1] == '&';
    }

    // libxml2's rule for white space it may drop, with this tree standing in
    // for its own (no DTD can be present here).
    bool areBlanks(xmlParserCtxtPtr ctxt, const xmlChar* text, int length) const
    {
        const int space = *ctxt->space;
        if (space == 1 || (space < 0 && current->keptCheckedText))
            return false;
        for (int i = 0; i < length; ++i)
            if (!isBlank(text[i]))
                return false;
        const xmlChar* raw = ctxt->input->cur;
        if (raw[0] != '<' && raw[0] != 0xD)
            return false;
        if (!current->firstChild && raw[0] == '<' && raw[1] == '/')
            return false;
        if (const AnswerNode* last = current->lastChild) {
            if (last->kind == AnswerNode::Kind::Text || current->firstChild->kind == AnswerNode::Kind::Text)
                return false;
        }
        return true;
    }

    void addText(void* context, AnswerNode::Kind kind, const xmlChar* text, int length)
    {
        const std::string_view more = view(text, static_cast<std::size_t>(length));
        if (AnswerNode* last = current->lastChild; last && last->kind == kind) {
            last->content = arena.append(last->content, more);
            return;
        }
        if (!admit(context))
            return;
        AnswerNode* node = arena.make<AnswerNode>();
        node->kind = kind;
        node->content = arena.copy(more);
        appendChild(current, node);
    }

    static void cdata(void* context, const xmlChar* text, int length)
    {
        if (!inTime(context))
            return;
        AnswerTreeBuilder& builder = of(context);
        if (builder.current)
            builder.addText(context, AnswerNode::Kind::CData, text, length);
    }

    // A comment or an instruction, in place inside the current element; none outside the root.
    static AnswerNode* addMarkupNode(void* context, AnswerNode::Kind kind, const xmlChar* content)
    {
        if (!admit(context))
            return nullptr;
        AnswerTreeBuilder& builder = of(context);
        if (!builder.current)
            return nullptr;
        AnswerNode* node = builder.arena.make<AnswerNode>();
        node->kind = kind;
        node->content = builder.arena.copy(view(content));
        appendChild(builder.current, node);
        return node;
    }

    static void comment(void* context, const xmlChar* text)
    {
        addMarkupNode(context, AnswerNode::Kind::Comment, text);
    }

    static void instruction(void* context, const xmlChar* target, const xmlChar* data)
    {
        if (AnswerNode* node = addMarkupNode(context, AnswerNode::Kind::Instruction, data)) {
            node->name = of(context).arena.copy(view(target));
            node->instructionHasContent = data != nullptr;
        }
    }

    // A document type: the rest is left to the tree parser.
    static void documentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*)
    {
        of(context).tree.hasDocumentType_ = true;
        xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
    }

    // Called once the XML declaration is read. The whole answer is already
    // in the parser's buffer; unless it has to be converted from another
    // encoding piece by piece, nothing more will come, so the parser's many
    // attempts to read more near the end are cut short. Past the parser's
    // lookup limit the input is left as it is, so that the parser's own
    // check of huge input decides as it always has.
    static void startDocument(void* context)
    {
        xmlParserInputBufferPtr input = static_cast<xmlParserCtxtPtr>(context)->input->buf;
        if (input && !input->encoder && xmlBufUse(input->buffer) < XML_MAX_LOOKUP_LIMIT)
            input->readcallback = nullptr;
    }

    static const xmlSAXHandler& events()
    {
        static const xmlSAXHandler handler = [] {
            xmlSAXHandler h{};
            xmlSAXVersion(&h, 2);
            h.startDocument = startDocument;
            h.internalSubset = documentType;
            h.startElementNs = startElement;
            h.endElementNs = endElement;
            h.characters = characters;
            h.ignorableWhitespace = xmlSAX2IgnorableWhitespace;
            h.cdataBlock = cdata;
            h.comment = comment;
            h.processingInstruction = instruction;
            h.reference = nullptr;
            return h;
        }();
        return handler;
    }
};

AnswerTree::AnswerTree(XmlParser& parser, std::string_view bytes, Arena& arena, ReadDeadline deadline)
{
    arena.clear();
    AnswerTreeBuilder builder{*this, arena, nullptr, deadline};
    hasEncoding_ = parser.parseEvents(bytes, AnswerTreeBuilder::events(), &builder, deadline);
    // The parser may hand on a long text in a few events, between two looks
    // at the clock: a read that ended past the deadline fails all the same.
    if (builder.pastDeadline || (deadline && std::chrono::steady_clock::now() > *deadline))
        throw TransportError(std::string(msg::AnswerReadTimedOut));
    if (builder.tooManyNodes)
        throw XmlParseError(msg::format(msg::TooManyNodes, {std::to_string(MaxNodes)}));
    if (hasDocumentType_) {
        // Such a text is refused; the tree parser gives its errors (entity
        // expansion included) exactly, before that.
        root_ = nullptr;
        parser.parse(bytes);
    }
}

const AnswerNode* firstElementChild(const AnswerNode* node)
{
    const AnswerNode* child = node ? node->firstChild : nullptr;
    while (child && child->kind != AnswerNode::Kind::Element)
        child = child->next;
    return child;
}

const AnswerNode* nextElementSibling(const AnswerNode* node)
{
    const AnswerNode* next = node->next;
    while (next && next->kind != AnswerNode::Kind::Element)
        next = next->next;
    return next;
}

bool namespacedAttribute(const AnswerNode* element, const char* ns, const char* name, std::string& value)
{
    const std::string_view wanted = ns ? std::string_view(ns) : std::string_view();
    for (std::uint32_t i = 0; i < element->attributeCount; ++i) {
        const AnswerAttribute& a = element->attributes[i];
        // No namespace asked: only an attribute in none matches.
        const bool inNamespace = !a.ns.empty() || !a.prefix.empty();
        if (a.name == name && (ns ? inNamespace && a.ns == wanted : !inNamespace)) {
            value.assign(a.value);
            return true;
        }
    }
    return false;
}

bool attribute(const AnswerNode* element, const char* name, std::string& value)
{
    return namespacedAttribute(element, nullptr, name, value);
}

bool namespaceOfPrefix(const AnswerNode* element, std::string_view prefix, std::string_view& uri)
{
    if (prefix == "xml") {
        uri = reinterpret_cast<const char*>(XML_XML_NAMESPACE);
        return true;
    }
    for (const AnswerNode* node = element; node; node = node->parent) {
        for (std::uint32_t i = 0; i < node->namespaceCount; ++i)
            if (node->namespaces[i].prefix == prefix) {
                uri = node->namespaces[i].uri;
                return true;
            }
        // An ancestor's own namespace counts, too, as libxml2 searches it.
        if (node != element && !node->ns.empty() && node->prefix == prefix) {
            uri = node->ns;
            return true;
        }
    }
    return false;
}

} // namespace soap
