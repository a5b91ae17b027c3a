#include "XmlParser.h"

#include "soap/Errors.h"
#include "soap/Messages.h"
#include "soap/Text.h"

#include "internal/DocumentText.h"
#include "internal/MarkupBounds.h"
#include "internal/SystemEncodings.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include <libxml/dict.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

namespace soap {

namespace {

struct FirstError {
    bool set = false;
    std::string reason;
    int line = 0;
};

// What one parse keeps in its context's `_private`.
struct ParseRun {
    FirstError first;
    void* state = nullptr;
};

void keepFirstError(void* userData, xmlErrorPtr error)
{
    auto* ctxt = static_cast<xmlParserCtxtPtr>(userData);
    auto* first = &static_cast<ParseRun*>(ctxt->_private)->first;
    if (first->set || error->level < XML_ERR_ERROR)
        return;
    first->set = true;
    first->reason = error->message ? error->message : "XML error";
    while (!first->reason.empty() && (first->reason.back() == '\n' || first->reason.back() == '\r'))
        first->reason.pop_back();
    first->line = error->line;
}

// The first 40 characters of line `number` (counted from 1) of `text`.
std::string sourceLine(std::string_view text, int number)
{
    std::size_t start = 0;
    for (int line = 1; line < number && start != std::string_view::npos; ++line) {
        start = text.find('\n', start);
        if (start != std::string_view::npos)
            ++start;
    }
    if (start == std::string_view::npos || start > text.size())
        return {};
    std::string_view rest = text.substr(start);
    rest = rest.substr(0, rest.find_first_of("\r\n"));
    std::size_t end = 0;
    for (int characters = 0; end < rest.size() && characters < 40; ++characters) {
        ++end;
        while (end < rest.size() && (static_cast<unsigned char>(rest[end]) & 0xC0) == 0x80)
            ++end;
    }
    return std::string(rest.substr(0, end));
}

} // namespace

XmlParseError parseErrorAt(std::string_view text, const std::string& reason, int line)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    return XmlParseError(msg::format(msg::ParseError, {reason, "\r\n", "Line", std::to_string(line), "\r\n",
                                                       sourceLine(toUtf8(fromUtf8(text)), line)}));
}

namespace {

// What the entity references of a document expand to when its values are
// read: every use counts, with the references inside an entity's own text.
// The parser bounds only the expansions it makes itself; a value read from
// the tree is expanded again at each reference, so a small document with a
// long entity used many times would make a huge text.
class EntityExpansion {
public:
    EntityExpansion(xmlDocPtr doc, std::uint64_t limit) : doc_(doc), limit_(limit) {}

    // Whether the whole document expands to more than the limit.
    bool exceedsLimit()
    {
        std::uint64_t total = 0;
        const auto count = [&](xmlNodePtr node) {
            if (node->type == XML_ENTITY_REF_NODE)
                total = std::min(limit_ + 1, total + sizeOf(xmlGetDocEntity(doc_, node->name), 0));
        };
        // Iterative walk over the elements and their content, not the
        // declarations: the tree may be as deep as the parser allows.
        const auto top = reinterpret_cast<xmlNodePtr>(doc_);
        for (xmlNodePtr node = doc_->children; node && total <= limit_;) {
            count(node);
            if (node->type == XML_ELEMENT_NODE) {
                for (xmlAttrPtr attr = node->properties; attr; attr = attr->next)
                    for (xmlNodePtr part = attr->children; part; part = part->next)
                        count(part);
                if (node->children) {
                    node = node->children;
                    continue;
                }
            }
            while (node && node != top && !node->next)
                node = node->parent;
            node = node && node != top ? node->next : nullptr;
        }
        return total > limit_;
    }

private:
    // Nesting deeper than the parser's own limit counts as too much.
    static constexpr int MaxDepth = 40;

    std::uint64_t sizeOf(xmlEntityPtr entity, int depth)
    {
        if (!entity || !entity->content)
            return 0;
        if (depth > MaxDepth)
            return limit_ + 1;
        if (const auto known = sizes_.find(entity); known != sizes_.end())
            return known->second;
        const std::string_view text(reinterpret_cast<const char*>(entity->content));
        std::uint64_t size = text.size();
        for (std::size_t amp = text.find('&'); amp != std::string_view::npos && size <= limit_;
             amp = text.find('&', amp + 1)) {
            const std::size_t semicolon = text.find(';', amp);
            if (semicolon == std::string_view::npos)
                break;
            const std::string name(text.substr(amp + 1, semicolon - amp - 1));
            if (!name.empty() && name[0] != '#')
                size += sizeOf(xmlGetDocEntity(doc_, reinterpret_cast<const xmlChar*>(name.c_str())), depth + 1);
        }
        size = std::min(size, limit_ + 1);
        sizes_.emplace(entity, size);
        return size;
    }

    xmlDocPtr doc_;
    std::uint64_t limit_;
    std::unordered_map<xmlEntityPtr, std::uint64_t> sizes_;
};

// The most a document's entity references may expand to: a small multiple
// of the document's own size.
std::uint64_t expansionLimit(std::size_t documentSize)
{
    return std::max<std::uint64_t>(std::uint64_t{8} * documentSize, std::uint64_t{1} << 20);
}

} // namespace

void initialiseXml()
{
    static const bool initialised = (xmlInitParser(), registerSystemEncodings(), true);
    (void)initialised;
}

using ParserContext = std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)>;

struct XmlParser::Context {
    ParserContext ctxt{nullptr, xmlFreeParserCtxt};     // building trees
    ParserContext events{nullptr, xmlFreeParserCtxt};   // handing on events
};

namespace {

// The kept context `ctxt`, made anew when there is none or it has collected
// many names; its errors go to keepFirstError.
xmlParserCtxtPtr keptContext(ParserContext& ctxt, const xmlSAXHandler* events)
{
    if (ctxt && ctxt->dict && xmlDictSize(ctxt->dict) > XmlParser::MaxKeptNames)
        ctxt.reset();
    if (!ctxt) {
        ctxt.reset(xmlNewParserCtxt());
        if (!ctxt)
            throw std::bad_alloc();
    }
    // The handlers are set for every text: a kept context may have been
    // given others before.
    if (events)
        *ctxt->sax = *events;
    ctxt->sax->serror = keepFirstError;
    return ctxt.get();
}

// Neither XML_PARSE_NOENT nor XML_PARSE_DTDLOAD: external entities are
// neither loaded nor expanded. No XML_PARSE_HUGE: expansion stays bounded.
// The text is UTF-8 already (DocumentText): the encoding its declaration
// names is not switched to again.
constexpr int ParseOptions = XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_IGNORE_ENC;

[[noreturn]] void raiseParseError(std::string_view text, FirstError& first)
{
    throw parseErrorAt(text, first.set ? first.reason : "The document is not well-formed", first.line);
}

void refuseTooLarge(std::string_view bytes)
{
    // The parser counts in int: a longer text would be read only in part.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw XmlParseError(msg::format(msg::DocumentTooLarge, {std::to_string(bytes.size())}));
}

} // namespace

XmlParser::XmlParser() : context_(std::make_unique<Context>()) {}
XmlParser::~XmlParser() = default;

XmlDocument XmlParser::parse(std::string_view bytes)
{
    initialiseXml();
    if (bytes.empty())
        return XmlDocument(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));

    refuseTooLarge(bytes);
    const DocumentText document(bytes);
    const std::string_view text = document.text();
    refuseTooLarge(text);
    refuseBeyondMarkupBounds(text);
    // The context is kept from one text to the next; its dictionary of names
    // is, too, so a context that has collected many is replaced.
    xmlParserCtxtPtr ctxt = keptContext(context_->ctxt, nullptr);
    ParseRun run;
    FirstError& first = run.first;
    ctxt->_private = &run;
    // Short texts are kept inside their nodes (XML_PARSE_COMPACT): no reader
    // changes a parsed tree.
    XmlDocument doc(xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                      ParseOptions | XML_PARSE_COMPACT));
    ctxt->_private = nullptr;
    if (doc && ctxt->wellFormed && ctxt->nsWellFormed && !first.set) {
        // As the parser records a declared encoding it switches to itself: a
        // tree written out again keeps non-ASCII attribute values as they are then.
        if (!document.declaredEncoding().empty())
            doc->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>(document.declaredEncoding().c_str()));
        if (doc->intSubset && doc->intSubset->entities &&
            EntityExpansion(doc.get(), expansionLimit(bytes.size())).exceedsLimit())
            throw XmlParseError(msg::format(msg::EntityExpansionTooLarge,
                                            {std::to_string(expansionLimit(bytes.size()))}));
        return doc;
    }
    raiseParseError(text, first);
}

bool XmlParser::parseEvents(std::string_view bytes, const xmlSAXHandler& events, void* state,
                            std::optional<std::chrono::steady_clock::time_point> deadline)
{
    initialiseXml();
    if (bytes.empty())
        return false;
    refuseTooLarge(bytes);
    const DocumentText document(bytes, deadline);
    const std::string_view text = document.text();
    refuseTooLarge(text);
    refuseBeyondMarkupBounds(text, deadline);
    xmlParserCtxtPtr ctxt = keptContext(context_->events, &events);
    ParseRun run;
    run.state = state;
    ctxt->_private = &run;
    XmlDocument none(xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                       ParseOptions));
    ctxt->_private = nullptr;
    // A parser stopped by a callback raises no error after the stop, so an
    // error here came before it.
    if (!ctxt->wellFormed || !ctxt->nsWellFormed || run.first.set)
        raiseParseError(text, run.first);
    return !document.declaredEncoding().empty();
}

void* XmlParser::eventState(xmlParserCtxtPtr context)
{
    return static_cast<ParseRun*>(context->_private)->state;
}

std::string_view eventAttributeValue(const xmlChar* value, const xmlChar* end, std::string& decoded)
{
    const std::string_view text(reinterpret_cast<const char*>(value), static_cast<std::size_t>(end - value));
    if (*end != 0 || text.find('&') == std::string_view::npos)
        return text;
    decoded.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        decoded += text[i];
        if (text.compare(i, 5, "&#38;") == 0)
            i += 4;
    }
    return decoded;
}

XmlDocument parseXml(std::string_view bytes)
{
    return XmlParser().parse(bytes);
}

} // namespace soap
