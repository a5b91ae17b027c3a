/*
 * Turns argument values into text that an XML message can carry. Strings are held to the
 * characters XML 1.0 allows, a violation raising ConversionError, and escaping differs between
 * element content and attribute values. scalarText checks but does not escape, so its result still
 * has to pass through appendEscapedText, whereas appendXmlText does both at once. printableText
 * refuses nothing for its control characters and rewrites them instead.
 */
#include "soap/MessageText.h"

#include "soap/Errors.h"
#include "soap/Messages.h"
#include "soap/Text.h"

#include <cstdio>
#include <limits>
#include <variant>

namespace soap {

namespace {

// The special values are spelled as XML Schema has them, which printf does not do. Seventeen
// significant digits let a double be read back unchanged; a longest result such as
// -1.7976931348623157e+308 has 24 characters and fits the buffer.
std::string floatText(double v)
{
    if (v != v)
        return "NaN";
    if (v == std::numeric_limits<double>::infinity())
        return "INF";
    if (v == -std::numeric_limits<double>::infinity())
        return "-INF";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

// Surrogate halves, 0xFFFE and 0xFFFF fall into the gaps between the ranges.
bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

} // namespace

std::string xmlTypeOf(TTypeKind kind)
{
    // Both string kinds take the default, as does a kind that has no scalar form.
    switch (kind) {
    case TTypeKind::Integer: return "int";
    case TTypeKind::Int64: return "long";
    case TTypeKind::Boolean: return "boolean";
    case TTypeKind::Float: return "double";
    default: return "string";
    }
}

namespace {

[[noreturn]] void raiseNotInXml(char32_t c, std::string_view name, std::string_view owner)
{
    // Room for one UTF-16 unit only: "U+", four hex digits and the terminator take 7 of the 8
    // bytes. Callers therefore pass a single unit, not a combined code point.
    char code[8];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    const std::string named = owner.empty() ? std::string(name) : std::string(owner) + "." + std::string(name);
    throw ConversionError(msg::format(msg::CharacterNotInXml, {named, code}));
}

bool isHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

} // namespace

std::string xmlText(std::u16string_view text, std::string_view name, std::string_view owner)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A proper pair stands for a code point from 0x10000 to 0x10FFFF, all of which XML allows,
        // so both units are passed over. A half without its partner is refused below.
        if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            ++i;
            continue;
        }
        if ((c >= 0xD800 && c <= 0xDFFF) || !isXmlChar(c))
            raiseNotInXml(c, name, owner);
    }
    return toUtf8(text);
}

std::string xmlText(const std::string& text, std::string_view name)
{
    const std::u16string wide = fromUtf8(text);
    // Bytes that do not come back the same from the trip through UTF-16 are refused instead of
    // being sent altered.
    if (toUtf8(wide) != text)
        throw ConversionError(msg::format(msg::NotUtf8, {std::string(name)}));
    return xmlText(wide, name);
}

// The overload is picked by the type the value holds, not by the parameter's declared kind. An
// empty value and a record pointer both give empty text.
std::string scalarText(const TArgValue& value, const std::string& name)
{
    struct {
        const std::string& name;
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(TRemotable*) const { return {}; }
        std::string operator()(const std::u16string& v) const { return xmlText(v, name); }
        std::string operator()(const std::string& v) const { return xmlText(v, name); }
        std::string operator()(std::int32_t v) const { return std::to_string(v); }
        std::string operator()(std::int64_t v) const { return std::to_string(v); }
        std::string operator()(bool v) const { return v ? "true" : "false"; }
        std::string operator()(double v) const { return floatText(v); }
    } text{name};
    return std::visit(text, value);
}

namespace {

// Which bytes a text must not carry as they are.
struct Specials {
    bool is[256] = {};
    constexpr explicit Specials(std::string_view characters)
    {
        // Plain char may be signed; without the cast a byte from 0x80 up could index before the
        // table.
        for (char c : characters)
            is[static_cast<unsigned char>(c)] = true;
    }
};

// Appends `text` with each special character replaced by its reference; the
// runs between them go in one piece.
template <class Reference>
void appendEscaped(std::string& out, std::string_view text, const Specials& specials, Reference reference)
{
    // The first byte not yet copied. For "a&b" the loop copies "a", adds the reference and sets
    // run to 2; the last append then copies "b".
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!specials.is[static_cast<unsigned char>(text[i])])
            continue;
        out.append(text.data() + run, i - run);
        out += reference(text[i]);
        run = i + 1;
    }
    out.append(text.data() + run, text.size() - run);
}

// An XML parser turns a raw carriage return into a line feed, so it has to go as a reference to
// survive.
constexpr Specials TextSpecials("&<>\r");
// In an attribute value a parser also turns raw tabs and line feeds into spaces, and a raw quote
// would end the value.
constexpr Specials AttributeSpecials("&<>\"\r\n\t");

} // namespace

void appendEscapedText(std::string& out, std::string_view text)
{
    appendEscaped(out, text, TextSpecials, [](char c) {
        switch (c) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        default: return "&#13;";
        }
    });
}

void appendXmlText(std::string& out, std::u16string_view text, std::string_view name, std::string_view owner)
{
    // One pass: checked, encoded and escaped straight into room made at
    // once for the longest outcome, five bytes a unit ("&amp;").
    const std::size_t start = out.size();
    // p points into out, so nothing may append to out before the final resize. After a throw out
    // keeps the enlarged size, and its contents have to be discarded.
    out.resize(start + 5 * text.size());
    char* p = out.data() + start;
    const auto put = [&p](std::string_view reference) {
        for (char c : reference)
            *p++ = c;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c < 0x80) {
            if (c >= 0x20 && !TextSpecials.is[c])
                *p++ = static_cast<char>(c);
            else if (c == '&')
                put("&amp;");
            else if (c == '<')
                put("&lt;");
            else if (c == '>')
                put("&gt;");
            else if (c == '\r')
                put("&#13;");
            else if (c == '\t' || c == '\n')
                *p++ = static_cast<char>(c);
            else
                raiseNotInXml(c, name, owner);
        } else if (c < 0x800) {
            *p++ = static_cast<char>(0xC0 | (c >> 6));
            *p++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            // The units D83D DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80.
            // The increment inside the expression also consumes the low half.
            const char32_t full = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
            *p++ = static_cast<char>(0xF0 | (full >> 18));
            *p++ = static_cast<char>(0x80 | ((full >> 12) & 0x3F));
            *p++ = static_cast<char>(0x80 | ((full >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (full & 0x3F));
        } else if ((c >= 0xD800 && c <= 0xDFFF) || !isXmlChar(c)) {
            // Reached by a surrogate without its partner and by 0xFFFE and 0xFFFF.
            raiseNotInXml(c, name, owner);
        } else {
            *p++ = static_cast<char>(0xE0 | (c >> 12));
            *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    out.resize(static_cast<std::size_t>(p - out.data()));
}

void appendEscapedAttribute(std::string& out, std::string_view value)
{
    appendEscaped(out, value, AttributeSpecials, [](char c) {
        switch (c) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '"': return "&quot;";
        case '\r': return "&#13;";
        case '\n': return "&#10;";
        default: return "&#9;";
        }
    });
}

std::string printableText(std::string_view text)
{
    std::u16string shown;
    for (const char16_t c : fromUtf8(text)) {
        // The unit 0x1B becomes the four characters \x1B, the high hex digit first; tab and line
        // breaks stay as they are.
        if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') {
            constexpr const char16_t* Hex = u"0123456789ABCDEF";
            shown += u"\\x";
            shown += Hex[c >> 4];
            shown += Hex[c & 0xF];
        } else {
            // These two units are not XML characters either, so U+FFFD is shown in their place.
            shown += c == 0xFFFE || c == 0xFFFF ? char16_t{0xFFFD} : c;
        }
    }
    return toUtf8(shown);
}

} // namespace soap
