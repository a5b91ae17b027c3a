#include "XmlParser.h"

#include "soap/Errors.h"
#include "soap/Messages.h"
#include "soap/Text.h"

#include "internal/MarkupBounds.h"
#include "internal/TextDecoder.h"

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

// The text the parser read, in UTF-8: the input in the encoding it found.
std::string textRead(std::string_view bytes, xmlParserCtxtPtr ctxt)
{
    const xmlCharEncodingHandler* encoder =
        ctxt->input && ctxt->input->buf ? ctxt->input->buf->encoder : nullptr;
    if (encoder && encoder->name)
        return decodedText(bytes, encoder->name);
    return toUtf8(fromUtf8(bytes));
}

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
constexpr int ParseOptions = XML_PARSE_NONET | XML_PARSE_NOBLANKS;

[[noreturn]] void raiseParseError(std::string_view bytes, xmlParserCtxtPtr ctxt, FirstError& first)
{
    if (!first.set)
        first.reason = "The document is not well-formed";
    throw XmlParseError(msg::format(msg::ParseError, {first.reason, "\r\n", "Line", std::to_string(first.line),
                                                      "\r\n", sourceLine(textRead(bytes, ctxt), first.line)}));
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
    refuseBeyondMarkupBounds(bytes);
    // The context is kept from one text to the next; its dictionary of names
    // is, too, so a context that has collected many is replaced.
    xmlParserCtxtPtr ctxt = keptContext(context_->ctxt, nullptr);
    ParseRun run;
    FirstError& first = run.first;
    ctxt->_private = &run;
    // Short texts are kept inside their nodes (XML_PARSE_COMPACT): no reader
    // changes a parsed tree.
    XmlDocument doc(xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                      ParseOptions | XML_PARSE_COMPACT));
    ctxt->_private = nullptr;
    if (doc && ctxt->wellFormed && ctxt->nsWellFormed && !first.set) {
        if (doc->intSubset && doc->intSubset->entities &&
            EntityExpansion(doc.get(), expansionLimit(bytes.size())).exceedsLimit())
            throw XmlParseError(msg::format(msg::EntityExpansionTooLarge,
                                            {std::to_string(expansionLimit(bytes.size()))}));
        return doc;
    }
    raiseParseError(bytes, ctxt, first);
}

void XmlParser::parseEvents(std::string_view bytes, const xmlSAXHandler& events, void* state)
{
    initialiseXml();
    if (bytes.empty())
        return;
    refuseTooLarge(bytes);
    refuseBeyondMarkupBounds(bytes);
    xmlParserCtxtPtr ctxt = keptContext(context_->events, &events);
    ParseRun run;
    run.state = state;
    ctxt->_private = &run;
    XmlDocument none(xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                       ParseOptions));
    ctxt->_private = nullptr;
    // A parser stopped by a callback raises no error after the stop, so an
    // error here came before it (the parser also stops itself, on an
    // encoding it cannot read).
    if (!ctxt->wellFormed || !ctxt->nsWellFormed || run.first.set)
        raiseParseError(bytes, ctxt, run.first);
}

void* XmlParser::eventState(xmlParserCtxtPtr context)
{
    return static_cast<ParseRun*>(context->_private)->state;
}

XmlDocument parseXml(std::string_view bytes)
{
    return XmlParser().parse(bytes);
}

} // namespace soap
