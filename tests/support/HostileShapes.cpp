#include "support/HostileShapes.h"

#ifndef _WIN32
#include <iconv.h>
#endif

namespace {

// Literals, not strings: the benchmarks ask for the shapes while static objects are still being made.
constexpr const char* Open =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><r><return";
constexpr const char* Close = "><EX_SUBRC>0</EX_SUBRC></return></r></soap:Body></soap:Envelope>";

// `item(i)` repeated until the text is about `size` bytes long.
template <class Item>
std::string repeated(std::size_t size, Item item)
{
    std::string out;
    for (int i = 0; out.size() < size; ++i)
        out += item(i);
    return out;
}

// `text` in UTF-16LE, as a document of that encoding is sent (ASCII only).
std::string utf16le(const std::string& text)
{
    std::string out = "\xFF\xFE";
    for (const char c : text)
        out += c, out += '\0';
    return out;
}

// `text` in UTF-7 with every '=' written in base64, so that its bytes show none.
std::string utf7(const std::string& text)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-7\"?>";
    for (const char c : text)
        out += c == '=' ? std::string("+AD0-") : std::string(1, c);
    return out;
}

constexpr const char* TooManyAttributes = "The document has an element of more than 256 attributes";
constexpr const char* TooManyNamespaces = "The document declares more than 256 namespaces in scope at one element";

// `text` (ASCII) in units of `width` bytes, the character in the lowest byte
// (little endian) or the highest (big endian): UTF-16 and UCS-4.
std::string inUnits(const std::string& text, std::size_t width, bool bigEndian)
{
    std::string out;
    for (const char c : text) {
        std::string unit(width, '\0');
        unit[bigEndian ? width - 1 : 0] = c;
        out += unit;
    }
    return out;
}

#ifndef _WIN32
// `text` in `encoding`, by iconv.
std::string encodedAs(const std::string& text, const char* encoding)
{
    iconv_t cd = iconv_open(encoding, "UTF-8");
    std::string out(text.size() * 4, '\0');
    char* in = const_cast<char*>(text.data());
    char* to = out.data();
    std::size_t inLeft = text.size(), outLeft = out.size();
    iconv(cd, &in, &inLeft, &to, &outLeft);
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}
#endif

// An envelope of the usual answer with `inside` beside its result.
std::string answerHolding(const std::string& inside)
{
    return std::string(Open) + "><EX_SUBRC>0</EX_SUBRC></return>" + inside +
           "</r></soap:Body></soap:Envelope>";
}

} // namespace

std::string envelopeWithMarkup(int attributes, int namespaces)
{
    std::string tag;
    for (int i = 0; i < attributes; ++i)
        tag += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    // One namespace is declared on the envelope, the others on the response element.
    std::string declarations;
    for (int i = 1; i < namespaces; ++i)
        declarations += " xmlns:p" + std::to_string(i) + "=\"urn:" + std::to_string(i) + "\"";
    return "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><r" + declarations +
           "><return" + tag + "><EX_SUBRC>0</EX_SUBRC></return></r></soap:Body></soap:Envelope>";
}

std::vector<HostileShape> hostileShapesOf(std::size_t size)
{
    const std::string attributes =
        Open + repeated(size, [](int i) { return " a" + std::to_string(i) + "=\"\""; }) + Close;
    const std::string declarations =
        Open + repeated(size, [](int i) { return " xmlns:p" + std::to_string(i) + "=\"u\""; }) + Close;
    const std::string prefixed = Open + repeated(size, [](int i) {
                                     const std::string n = std::to_string(i);
                                     return " xmlns:p" + n + "=\"urn:" + n + "\" p" + n + ":a=\"\"";
                                 }) + Close;
    // 200 scopes of two declarations each, then a prefix of the
    // outermost one looked up through all of them, many times over.
    std::string nested = "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>";
    std::string closing;
    for (int depth = 0; depth < 200; ++depth) {
        nested += "<n xmlns:p" + std::to_string(2 * depth) + "=\"u\" xmlns:q" + std::to_string(2 * depth) + "=\"u\">";
        closing += "</n>";
    }
    nested += repeated(size, [](int) { return std::string("<soap:x/>"); }) + closing + "</soap:Body></soap:Envelope>";
    const std::string defaults =
        "<!DOCTYPE r [<!ATTLIST r " + repeated(size, [](int i) { return "a" + std::to_string(i) + " CDATA 'v' "; }) +
        ">]>" + Open + Close;
    // A name that runs on before the one tag's many '=': each is looked at once.
    const std::string longName =
        "<a x" + repeated(size, [](int) { return std::string(64, 'x'); }) + std::string(257, '=') + "/>";
    const std::string entity =
        "<!DOCTYPE r [<!ENTITY e \"<x " + repeated(size, [](int i) { return "a" + std::to_string(i) + "='' "; }) +
        "/>\">]>" + Open + "><e>&e;</e" + Close;
    return std::vector<HostileShape>{
        {"AttributesOnOneElement", attributes, TooManyAttributes},
        {"NamespaceDeclarationsOnOneElement", declarations, TooManyAttributes},
        {"PrefixedAttributesEachWithItsNamespace", prefixed, TooManyAttributes},
        {"AttributesInUtf16", utf16le(attributes), TooManyAttributes},
#ifndef _WIN32
        // libxml2 on Windows reads no UTF-7 (it has no iconv there).
        {"AttributesInUtf7", utf7(attributes), TooManyAttributes},
#endif
        {"NamespacesInScopeLookedUpOften", nested,
         TooManyNamespaces},
        {"AttributeDefaultsInTheDocumentType", defaults, "The document type declaration is longer than 65536 bytes"},
        {"AttributesInsideAnEntity", entity, "The document type declaration is longer than 65536 bytes"},
        {"LongNameBeforeManyEquals", longName, TooManyAttributes},
    };
}

const std::vector<HostileShape>& hostileShapes()
{
    static const std::vector<HostileShape> shapes = hostileShapesOf(2 * 1024 * 1024);
    return shapes;
}

const std::vector<HostileShape>& encodedShapes()
{
    static const std::vector<HostileShape> shapes = [] {
        std::string attributes;
        for (int i = 0; i < 300; ++i)
            attributes += " a" + std::to_string(i) + "=\"1\"";
        const std::string manyAttributes = answerHolding("<e" + attributes + "/>");
        // 150 scopes of two declarations each.
        std::string nested, closing;
        for (int depth = 0; depth < 150; ++depth) {
            nested += "<n xmlns:p" + std::to_string(depth) + "=\"u\" xmlns:q" + std::to_string(depth) + "=\"u\">";
            closing += "</n>";
        }
        const std::string manyInScope = answerHolding(nested + closing);
        // 300 declarations, each on an element of its own: one at a time in scope.
        std::string siblings;
        for (int i = 0; i < 300; ++i)
            siblings += "<s xmlns:p" + std::to_string(i) + "=\"urn:" + std::to_string(i) + "\"></s>";
        const std::string oneInScopeAtATime = answerHolding("<x>" + siblings + "</x>");
        const auto declared = [](const std::string& encoding) {
            return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"";
        };
        const auto afterTheDeclaration = [&](const std::string& encoding, std::size_t width, const std::string& body) {
            // libxml2 reads the declaration as ASCII up to its closing quote, then in the encoding it names.
            return declared(encoding) + inUnits("?>" + body, width, false);
        };
#ifdef _WIN32
        // libxml2 on Windows has no iconv, so no UCS-4 either.
        const std::string ucs4Le = "Unsupported encoding UCS-4LE", utf32Le = "Unsupported encoding UTF-32LE";
        const std::string ucs4Be = "encoding not supported USC4 big endian";
#else
        const std::string ucs4Le = TooManyAttributes, utf32Le = TooManyAttributes, ucs4Be = TooManyAttributes;
#endif
        std::vector<HostileShape> made{
            {"Utf8", manyAttributes, TooManyAttributes},
            {"LabelledUtf16OnAsciiBytes", declared("UTF-16") + "?>" + manyAttributes,
             "Document labelled UTF-16 but has UTF-8 content\r\nLine: 1\r\n"},
            {"Utf16LittleEndianByItsMark", "\xFF\xFE" + inUnits(manyAttributes, 2, false), TooManyAttributes},
            {"Utf16BigEndianByItsMark", "\xFE\xFF" + inUnits(manyAttributes, 2, true), TooManyAttributes},
            {"Utf16AfterTheDeclaration", afterTheDeclaration("UTF-16LE", 2, manyAttributes), TooManyAttributes},
            {"Ucs4AfterTheDeclaration", afterTheDeclaration("UCS-4LE", 4, manyAttributes), ucs4Le},
            {"Utf32AfterTheDeclaration", afterTheDeclaration("UTF-32LE", 4, manyAttributes), utf32Le},
            {"Ucs4BigEndianFromTheStart", inUnits(declared("UCS-4BE") + "?>" + manyAttributes, 4, true), ucs4Be},
            {"NamespacesInScopeInUtf16", "\xFF\xFE" + inUnits(manyInScope, 2, false), TooManyNamespaces},
            {"OneNamespaceInScopeAtATime", oneInScopeAtATime, ""},
            {"OneNamespaceInScopeAtATimeInUtf16", "\xFF\xFE" + inUnits(oneInScopeAtATime, 2, false), ""},
#ifndef _WIN32
            {"NamespacesInScopeInUcs4", inUnits(declared("UCS-4BE") + "?>" + manyInScope, 4, true), TooManyNamespaces},
            // EBCDIC by its first bytes, in the variant the declaration names.
            {"Ibm500", encodedAs(declared("IBM500") + "?>" + manyAttributes, "IBM500"), TooManyAttributes},
            // "!" is another byte in IBM500 than in IBM037: read as IBM037, the comment would be markup.
            {"Ibm500CommentHoldingEquals",
             encodedAs(declared("IBM500") + "?>" + answerHolding("<!--" + [] {
                           std::string equals;
                           for (int i = 0; i < 300; ++i)
                               equals += "a=b ";
                           return equals;
                       }() + "-->"),
                       "IBM500"),
             ""},
#endif
        };
        return made;
    }();
    return shapes;
}
