#include "MessageText.h"

#include "Errors.h"
#include "Messages.h"
#include "Text.h"

#include <cstdio>
#include <limits>
#include <variant>

namespace soap {

namespace {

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

bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

} // namespace

std::string xmlTypeOf(TTypeKind kind)
{
    switch (kind) {
    case TTypeKind::Integer: return "int";
    case TTypeKind::Int64: return "long";
    case TTypeKind::Boolean: return "boolean";
    case TTypeKind::Float: return "double";
    default: return "string";
    }
}

std::string xmlText(std::u16string_view text, const std::string& name)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        if ((c >= 0xD800 && c <= 0xDFFF) || !isXmlChar(c)) {
            char code[8];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
            throw ConversionError(msg::format(msg::CharacterNotInXml, {name, code}));
        }
    }
    return toUtf8(text);
}

std::string xmlText(const std::string& text, const std::string& name)
{
    const std::u16string wide = fromUtf8(text);
    if (toUtf8(wide) != text)
        throw ConversionError(msg::format(msg::NotUtf8, {name}));
    return xmlText(wide, name);
}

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

void appendEscapedText(std::string& out, std::string_view text)
{
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\r': out += "&#13;"; break;
        default: out += c;
        }
    }
}

void appendEscapedAttribute(std::string& out, std::string_view value)
{
    for (char c : value) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\r': out += "&#13;"; break;
        case '\n': out += "&#10;"; break;
        case '\t': out += "&#9;"; break;
        default: out += c;
        }
    }
}

} // namespace soap
