#include "AnswerMarkup.h"

#include "soap/MessageText.h"

namespace soap {

namespace {

void appendHexReference(std::string& out, unsigned value)
{
    char digits[8];
    int count = 0;
    do {
        digits[count++] = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    } while (value);
    out += "&#x";
    while (count)
        out += digits[--count];
    out += ';';
}

bool isXmlChar(unsigned c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

void appendAttributeValue(std::string& out, std::string_view value, bool hasEncoding)
{
    const auto byte = [&](std::size_t i) { return i < value.size() ? static_cast<unsigned char>(value[i]) : 0u; };
    for (std::size_t i = 0; i < value.size();) {
        const unsigned c = byte(i);
        switch (c) {
        case '\n': out += "&#10;"; ++i; continue;
        case '\r': out += "&#13;"; ++i; continue;
        case '\t': out += "&#9;"; ++i; continue;
        case '"': out += "&quot;"; ++i; continue;
        case '<': out += "&lt;"; ++i; continue;
        case '>': out += "&gt;"; ++i; continue;
        case '&': out += "&amp;"; ++i; continue;
        default: break;
        }
        if (c < 0x80 || byte(i + 1) == 0 || hasEncoding) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // Without a declared encoding a non-ASCII character is written as a reference.
        unsigned value32 = 0;
        std::size_t length = 1;
        if (c < 0xC0) {
            length = 1;
        } else if (c < 0xE0) {
            value32 = ((c & 0x1F) << 6) | (byte(i + 1) & 0x3F);
            length = 2;
        } else if (c < 0xF0 && byte(i + 2) != 0) {
            value32 = ((c & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
            length = 3;
        } else if (c < 0xF8 && byte(i + 2) != 0 && byte(i + 3) != 0) {
            value32 = ((c & 0x07) << 18) | ((byte(i + 1) & 0x3F) << 12) | ((byte(i + 2) & 0x3F) << 6) |
                      (byte(i + 3) & 0x3F);
            length = 4;
        }
        if (length == 1 || !isXmlChar(value32)) {
            appendHexReference(out, c);
            ++i;
            continue;
        }
        appendHexReference(out, value32);
        i += length;
    }
}

void appendQualifiedName(std::string& out, std::string_view prefix, std::string_view name)
{
    if (!prefix.empty()) {
        out += prefix;
        out += ':';
    }
    out += name;
}

void appendQuotedNamespace(std::string& out, std::string_view uri)
{
    if (uri.find('"') == std::string_view::npos) {
        out += '"';
        out += uri;
        out += '"';
    } else if (uri.find('\'') == std::string_view::npos) {
        out += '\'';
        out += uri;
        out += '\'';
    } else {
        out += '"';
        for (char c : uri) {
            if (c == '"')
                out += "&quot;";
            else
                out += c;
        }
        out += '"';
    }
}

void appendCData(std::string& out, std::string_view content)
{
    if (content.empty()) {
        out += "<![CDATA[]]>";
        return;
    }
    // A "]]>" inside is split across two sections, as libxml2 does.
    std::size_t start = 0;
    for (std::size_t end = 0; end < content.size(); ++end) {
        if (content.compare(end, 3, "]]>") == 0) {
            end += 2;
            out += "<![CDATA[";
            out += content.substr(start, end - start);
            out += "]]>";
            start = end;
        }
    }
    if (start != content.size()) {
        out += "<![CDATA[";
        out += content.substr(start);
        out += "]]>";
    }
}

void appendMarkup(std::string& out, const AnswerNode* node, bool hasEncoding)
{
    switch (node->kind) {
    case AnswerNode::Kind::Text:
        appendEscapedText(out, node->content);
        return;
    case AnswerNode::Kind::CData:
        appendCData(out, node->content);
        return;
    case AnswerNode::Kind::Comment:
        out += "<!--";
        out += node->content;
        out += "-->";
        return;
    case AnswerNode::Kind::Instruction:
        out += "<?";
        out += node->name;
        if (node->instructionHasContent) {
            out += ' ';
            out += node->content;
        }
        out += "?>";
        return;
    case AnswerNode::Kind::Element:
        break;
    }
    out += '<';
    appendQualifiedName(out, node->prefix, node->name);
    for (std::uint32_t i = 0; i < node->namespaceCount; ++i) {
        const AnswerNamespace& declared = node->namespaces[i];
        out += declared.prefix.empty() ? " xmlns" : " xmlns:";
        out += declared.prefix;
        out += '=';
        appendQuotedNamespace(out, declared.uri);
    }
    for (std::uint32_t i = 0; i < node->attributeCount; ++i) {
        const AnswerAttribute& a = node->attributes[i];
        out += ' ';
        appendQualifiedName(out, a.prefix, a.name);
        out += "=\"";
        appendAttributeValue(out, a.value, hasEncoding);
        out += '"';
    }
    if (!node->firstChild) {
        out += "/>";
        return;
    }
    out += '>';
    // The parser refuses nesting deeper than 256 elements, so recursion stays shallow.
    for (const AnswerNode* child = node->firstChild; child; child = child->next)
        appendMarkup(out, child, hasEncoding);
    out += "</";
    appendQualifiedName(out, node->prefix, node->name);
    out += '>';
}

} // namespace

std::string markupOf(const AnswerTree& tree, const AnswerNode* node)
{
    std::string out;
    appendMarkup(out, node, tree.hasEncoding());
    return out;
}

} // namespace soap
