#include "MarkupBounds.h"

#include "soap/Errors.h"
#include "soap/Messages.h"
#include "soap/Text.h"

#include "internal/TextDecoder.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include <libxml/encoding.h>

namespace soap {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The markup of `bytes` as single bytes: each code unit of `width` bytes
// below 0x80 as that character, every other one as 0x80. Enough to find
// the markup of UTF-16 and UCS-4, where every character below 0x80 is
// one unit.
std::string markupOfUnits(std::string_view bytes, std::size_t width, bool bigEndian)
{
    std::string out;
    out.reserve(bytes.size() / width);
    for (std::size_t i = 0; i + width <= bytes.size(); i += width) {
        unsigned long unit = 0;
        for (std::size_t b = 0; b < width; ++b) {
            const auto byte = static_cast<unsigned char>(bytes[i + (bigEndian ? b : width - 1 - b)]);
            unit = unit << 8 | byte;
        }
        out += unit < 0x80 ? static_cast<char>(unit) : '\x80';
    }
    return out;
}

// The encoding the XML declaration at the start of `bytes` names; empty without one.
std::string declaredEncoding(std::string_view bytes)
{
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    if (!bytes.starts_with("<?xml"))
        return {};
    const std::string_view declaration = bytes.substr(0, bytes.find("?>"));
    std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos)
        return {};
    at = declaration.find_first_of("\"'", at);
    if (at == std::string_view::npos)
        return {};
    const std::size_t end = declaration.find(declaration[at], at + 1);
    return end == std::string_view::npos ? std::string() : std::string(declaration.substr(at + 1, end - at - 1));
}

// Whether every byte below 0x80 of a text in `encoding` is that ASCII
// character: then the bytes show the markup as they are.
bool keepsAscii(const std::string& encoding)
{
    const auto named = [&](std::string_view prefix) {
        return encoding.size() >= prefix.size() && equalsIgnoringCase(encoding.substr(0, prefix.size()), prefix);
    };
    return encoding.empty() || equalsIgnoringCase(encoding, "UTF-8") || equalsIgnoringCase(encoding, "UTF8") ||
           equalsIgnoringCase(encoding, "US-ASCII") || equalsIgnoringCase(encoding, "ASCII") || named("ISO-8859-") ||
           named("windows-125");
}

// The text the parser will read, as far as its markup goes.
std::string_view markupOf(std::string_view bytes, std::string& converted)
{
    const auto* start = reinterpret_cast<const unsigned char*>(bytes.data());
    switch (bytes.size() < 4 ? XML_CHAR_ENCODING_NONE : xmlDetectCharEncoding(start, 4)) {
    case XML_CHAR_ENCODING_UTF16LE: return converted = markupOfUnits(bytes, 2, false);
    case XML_CHAR_ENCODING_UTF16BE: return converted = markupOfUnits(bytes, 2, true);
    case XML_CHAR_ENCODING_UCS4LE: return converted = markupOfUnits(bytes, 4, false);
    case XML_CHAR_ENCODING_UCS4BE: return converted = markupOfUnits(bytes, 4, true);
    case XML_CHAR_ENCODING_EBCDIC: return converted = decodedText(bytes, "IBM037");
    default: break;
    }
    // Other encodings (UTF-7, ISO-2022, the CJK ones) may write markup
    // characters otherwise, or use their bytes inside other characters.
    const std::string encoding = declaredEncoding(bytes);
    if (keepsAscii(encoding))
        return bytes;
    return converted = decodedText(bytes, encoding.c_str());
}

// One pass over the markup: start and end tags, comments, CDATA,
// instructions and the document type, as the parser will see them.
class MarkupScan {
public:
    explicit MarkupScan(std::string_view text) : text_(text) {}

    void run()
    {
        const std::size_t size = text_.size();
        while (at_ < size) {
            const void* open = std::memchr(text_.data() + at_, '<', size - at_);
            if (!open)
                return;
            at_ = static_cast<std::size_t>(static_cast<const char*>(open) - text_.data()) + 1;
            switch (at_ < size ? text_[at_] : '\0') {
            case '?':
                skipPast("?>", at_);
                break;
            case '/':
                endTag();
                break;
            case '!':
                if (text_.compare(at_, 3, "!--") == 0)
                    skipPast("-->", at_ + 3);
                else if (text_.compare(at_, 8, "![CDATA[") == 0)
                    skipPast("]]>", at_);
                else
                    documentType();
                break;
            default:
                if (!startTag())
                    return;   // not closed, or deeper than the parser goes: it refuses the document there
            }
        }
    }

private:
    // Deeper than this the parser refuses the document itself.
    static constexpr std::size_t DeepestScope = 512;

    void skipPast(std::string_view end, std::size_t from)
    {
        const std::size_t found = text_.find(end, from);
        at_ = found == std::string_view::npos ? text_.size() : found + end.size();
    }

    // Past the closing quote of a value opened at `at_`.
    void skipQuoted()
    {
        const std::size_t end = text_.find(text_[at_], at_ + 1);
        at_ = end == std::string_view::npos ? text_.size() : end + 1;
    }

    void documentType()
    {
        const std::size_t start = at_ - 1;
        bool inSubset = false;
        while (at_ < text_.size()) {
            if (at_ - start > MarkupBounds::MaxDocumentTypeBytes)
                throw XmlParseError(msg::format(msg::DocumentTypeTooLong,
                                                {std::to_string(MarkupBounds::MaxDocumentTypeBytes)}));
            const char c = text_[at_];
            if (c == '"' || c == '\'') {
                skipQuoted();
            } else if (inSubset && text_.substr(at_).starts_with("<!--")) {
                skipPast("-->", at_ + 4);
            } else if (inSubset && text_.substr(at_).starts_with("<?")) {
                skipPast("?>", at_);
            } else {
                ++at_;
                if (c == '[')
                    inSubset = true;
                else if (c == ']')
                    inSubset = false;
                else if (c == '>' && !inSubset)
                    return;
            }
        }
    }

    void endTag()
    {
        if (depth_ > 0)
            inScope_ -= scopes_[--depth_];
        skipPast(">", at_);
    }

    // Whether the attribute whose '=' is at `equals` declares a namespace.
    bool declaresNamespace(std::size_t equals) const
    {
        std::size_t end = equals;
        while (end > 0 && isBlank(text_[end - 1]))
            --end;
        std::size_t begin = end;
        while (begin > 0 && !isBlank(text_[begin - 1]) && text_[begin - 1] != '"' && text_[begin - 1] != '\'')
            --begin;
        const std::string_view name = text_.substr(begin, end - begin);
        return name.starts_with("xmlns") && (name.size() == 5 || name[5] == ':');
    }

    bool startTag()
    {
        // What the loop stops at; everything else in a tag is names and blanks.
        static constexpr auto Stops = [] {
            std::array<bool, 256> stops{};
            for (const unsigned char c : {'"', '\'', '=', '>'})
                stops[c] = true;
            return stops;
        }();
        const std::size_t size = text_.size();
        std::size_t attributes = 0, declarations = 0;
        for (;;) {
            while (at_ < size && !Stops[static_cast<unsigned char>(text_[at_])])
                ++at_;
            if (at_ >= size)
                return false;   // not closed: the parser refuses it
            const char c = text_[at_];
            if (c == '>')
                break;
            if (c == '=') {
                if (++attributes > MarkupBounds::MaxAttributes)
                    throw XmlParseError(
                        msg::format(msg::TooManyAttributes, {std::to_string(MarkupBounds::MaxAttributes)}));
                declarations += declaresNamespace(at_);
                ++at_;
            } else {
                skipQuoted();
            }
        }
        const bool empty = text_[at_ - 1] == '/';
        ++at_;
        if (inScope_ + declarations > MarkupBounds::MaxNamespacesInScope)
            throw XmlParseError(
                msg::format(msg::TooManyNamespaces, {std::to_string(MarkupBounds::MaxNamespacesInScope)}));
        if (empty)
            return true;
        if (depth_ == DeepestScope)
            return false;
        scopes_[depth_++] = static_cast<std::uint16_t>(declarations);
        inScope_ += declarations;
        return true;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    // The namespace declarations of each open element (at most MaxAttributes each).
    std::array<std::uint16_t, DeepestScope> scopes_;
    std::size_t depth_ = 0;
    std::size_t inScope_ = 0;
};

} // namespace

void refuseBeyondMarkupBounds(std::string_view bytes)
{
    std::string converted;
    MarkupScan(markupOf(bytes, converted)).run();
}

} // namespace soap
