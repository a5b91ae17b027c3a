// Safe parsing of XML received from outside: no network, no DTD loading, no
// expansion of external entities, bounded entity expansion.
#pragma once

#include "soap/Errors.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace soap {

struct XmlDocFree {
    void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};
using XmlDocument = std::unique_ptr<xmlDoc, XmlDocFree>;

// Parses `bytes` as namespace-aware XML in the encoding the text declares
// (decoded first, see DocumentText, and checked against MarkupBounds),
// dropping white-space-only text between elements. A text that is not
// well-formed raises XmlParseError with the parser's reason, the line and
// the first 40 characters of that line. Empty input gives a document
// without a document element.
XmlDocument parseXml(std::string_view bytes);

// The error of a text the parser refuses: `reason`, the line `line` and the
// first 40 characters of that line of `text` (UTF-8, a byte order mark left out).
XmlParseError parseErrorAt(std::string_view text, const std::string& reason, int line);

// The same, keeping one parser context from one text to the next: cheaper
// for the answers of one proxy. Used by one thread at a time.
class XmlParser {
public:
    // Names a kept context may have collected before it is replaced.
    static constexpr int MaxKeptNames = 4096;

    XmlParser();
    ~XmlParser();
    XmlParser(const XmlParser&) = delete;
    XmlParser& operator=(const XmlParser&) = delete;

    XmlDocument parse(std::string_view bytes);

    // Parses `bytes` as parse() does, with the same options and errors, but
    // hands what it reads to the callbacks of `events` instead of building
    // a tree. They receive the parser context, and eventState() of it gives
    // `state`. A callback may stop the parser (xmlStopParser); the parse
    // then ends without an error of its own. Past `deadline` the decoding
    // and the check of the bounds give up with a TransportError (the
    // callbacks look at the clock themselves). Whether the text's XML
    // declaration names an encoding.
    bool parseEvents(std::string_view bytes, const xmlSAXHandler& events, void* state,
                     std::optional<std::chrono::steady_clock::time_point> deadline = {});
    static void* eventState(xmlParserCtxtPtr context);

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// An attribute's value from the parser's start event (`value` to `end`) as
// the tree parser stores it: a value the parser had to copy (references,
// normalised white space) carries each '&' it stands for as "&#38;", and
// nothing else is left to decode without a DTD. Gives the value where it
// lies, or its decoding kept in `decoded`.
std::string_view eventAttributeValue(const unsigned char* value, const unsigned char* end, std::string& decoded);

// Sets the XML library up, once per process and safely from any thread;
// everything here that uses the library calls it first.
void initialiseXml();

} // namespace soap
