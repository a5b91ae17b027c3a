#include "support/HostileShapes.h"


namespace {

constexpr std::size_t Size = 2 * 1024 * 1024;

// Literals, not strings: the benchmarks ask for the shapes while static objects are still being made.
constexpr const char* Open =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><r><return";
constexpr const char* Close = "><EX_SUBRC>0</EX_SUBRC></return></r></soap:Body></soap:Envelope>";

// `item(i)` repeated until the text is about Size long.
template <class Item>
std::string repeated(Item item)
{
    std::string out;
    for (int i = 0; out.size() < Size; ++i)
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

const std::vector<HostileShape>& hostileShapes()
{
    static const std::vector<HostileShape> shapes = [] {
        const std::string attributes =
            Open + repeated([](int i) { return " a" + std::to_string(i) + "=\"\""; }) + Close;
        const std::string declarations =
            Open + repeated([](int i) { return " xmlns:p" + std::to_string(i) + "=\"u\""; }) + Close;
        const std::string prefixed = Open + repeated([](int i) {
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
        nested += repeated([](int) { return std::string("<soap:x/>"); }) + closing + "</soap:Body></soap:Envelope>";
        const std::string defaults =
            "<!DOCTYPE r [<!ATTLIST r " + repeated([](int i) { return "a" + std::to_string(i) + " CDATA 'v' "; }) +
            ">]>" + Open + Close;
        const std::string entity =
            "<!DOCTYPE r [<!ENTITY e \"<x " + repeated([](int i) { return "a" + std::to_string(i) + "='' "; }) +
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
             "The document declares more than 256 namespaces in scope at one element"},
            {"AttributeDefaultsInTheDocumentType", defaults, "The document type declaration is longer than 65536 bytes"},
            {"AttributesInsideAnEntity", entity, "The document type declaration is longer than 65536 bytes"},
        };
    }();
    return shapes;
}
