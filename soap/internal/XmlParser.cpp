#include "XmlParser.h"

#include "soap/Errors.h"
#include "soap/Messages.h"
#include "soap/Text.h"

#include <cerrno>
#include <limits>

#include <iconv.h>
#include <libxml/dict.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

namespace soap {

namespace {

struct FirstError {
    bool set = false;
    std::string reason;
    int line = 0;
};

void keepFirstError(void* userData, xmlErrorPtr error)
{
    auto* ctxt = static_cast<xmlParserCtxtPtr>(userData);
    auto* first = static_cast<FirstError*>(ctxt->_private);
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

// `bytes` in UTF-8, decoded from `encoding` (an iconv name); a sequence that
// does not decode becomes U+FFFD, so the result is always valid UTF-8.
std::string decoded(std::string_view bytes, const char* encoding)
{
    std::string out;
    iconv_t cd = iconv_open("UTF-8", encoding);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return toUtf8(fromUtf8(bytes));
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char buffer[4096];
    while (inLeft > 0) {
        char* to = buffer;
        std::size_t room = sizeof buffer;
        const std::size_t done = iconv(cd, &in, &inLeft, &to, &room);
        out.append(buffer, static_cast<std::size_t>(to - buffer));
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // An invalid or cut sequence: one byte is skipped and marked.
            out += "\xEF\xBF\xBD";
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    return out;
}

// The text the parser read, in UTF-8: the input in the encoding it found.
std::string textRead(std::string_view bytes, xmlParserCtxtPtr ctxt)
{
    const xmlCharEncodingHandler* encoder =
        ctxt->input && ctxt->input->buf ? ctxt->input->buf->encoder : nullptr;
    if (encoder && encoder->name)
        return decoded(bytes, encoder->name);
    return toUtf8(fromUtf8(bytes));
}

} // namespace

void initialiseXml()
{
    static const bool initialised = (xmlInitParser(), true);
    (void)initialised;
}

struct XmlParser::Context {
    std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> ctxt{nullptr, xmlFreeParserCtxt};
};

XmlParser::XmlParser() : context_(std::make_unique<Context>()) {}
XmlParser::~XmlParser() = default;

XmlDocument XmlParser::parse(std::string_view bytes)
{
    initialiseXml();
    if (bytes.empty())
        return XmlDocument(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));

    // The parser counts in int: a longer text would be read only in part.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw XmlParseError(msg::format(msg::DocumentTooLarge, {std::to_string(bytes.size())}));
    // The context is kept from one text to the next; its dictionary of names
    // is, too, so a context that has collected many is replaced.
    auto& ctxt = context_->ctxt;
    if (ctxt && ctxt->dict && xmlDictSize(ctxt->dict) > MaxKeptNames)
        ctxt.reset();
    if (!ctxt) {
        ctxt.reset(xmlNewParserCtxt());
        if (!ctxt)
            throw std::bad_alloc();
        ctxt->sax->serror = keepFirstError;
    }
    FirstError first;
    ctxt->_private = &first;
    // Neither XML_PARSE_NOENT nor XML_PARSE_DTDLOAD: external entities are
    // neither loaded nor expanded. No XML_PARSE_HUGE: expansion stays bounded.
    // Short texts are kept inside their nodes (XML_PARSE_COMPACT): no reader
    // changes a parsed tree.
    XmlDocument doc(xmlCtxtReadMemory(ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_COMPACT));
    ctxt->_private = nullptr;
    if (doc && ctxt->wellFormed && ctxt->nsWellFormed && !first.set)
        return doc;
    if (!first.set)
        first.reason = "The document is not well-formed";
    throw XmlParseError(msg::format(msg::ParseError, {first.reason, "\r\n", "Line", std::to_string(first.line),
                                                      "\r\n", sourceLine(textRead(bytes, ctxt.get()), first.line)}));
}

XmlDocument parseXml(std::string_view bytes)
{
    return XmlParser().parse(bytes);
}

} // namespace soap
