#include "DocumentText.h"

#include "XmlParser.h"
#include "soap/Errors.h"
#include "soap/Messages.h"
#include "soap/Text.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include <libxml/encoding.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

namespace soap {

namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The encoding an XML declaration names, and where its closing quote ends.
struct EncodingDecl {
    std::string name;
    std::size_t end = 0;
};

// The encoding named by the XML declaration at the start of `text`, read as
// libxml2 reads it: "<?xml" and a blank, a version if there is one, then
// "encoding", "=" and a quoted name of a letter, letters, digits, ".", "_"
// and "-". Nothing where the declaration names none, or names it so that
// libxml2 would refuse it.
std::optional<EncodingDecl> encodingDeclared(std::string_view text)
{
    if (text.size() < 6 || !text.starts_with("<?xml") || !isBlank(text[5]))
        return std::nullopt;
    std::size_t at = 5;
    const auto skipBlanks = [&] {
        while (at < text.size() && isBlank(text[at]))
            ++at;
    };
    const auto equalsSign = [&] {
        skipBlanks();
        if (at >= text.size() || text[at] != '=')
            return false;
        ++at;
        skipBlanks();
        return at < text.size() && (text[at] == '"' || text[at] == '\'');
    };
    skipBlanks();
    if (text.substr(at).starts_with("version")) {
        at += 7;
        if (!equalsSign())
            return std::nullopt;
        const std::size_t close = text.find(text[at], at + 1);
        if (close == std::string_view::npos)
            return std::nullopt;
        at = close + 1;
    }
    skipBlanks();
    if (!text.substr(at).starts_with("encoding"))
        return std::nullopt;
    at += 8;
    if (!equalsSign())
        return std::nullopt;
    const char quote = text[at++];
    const std::size_t start = at;
    if (at >= text.size() || !isLetter(text[at]))
        return std::nullopt;
    while (at < text.size() && (isLetter(text[at]) || (text[at] >= '0' && text[at] <= '9') || text[at] == '.' ||
                                text[at] == '_' || text[at] == '-'))
        ++at;
    if (at >= text.size() || text[at] != quote)
        return std::nullopt;
    return EncodingDecl{std::string(text.substr(start, at - start)), at + 1};
}

bool named(const std::string& name, std::string_view a, std::string_view b)
{
    return equalsIgnoringCase(name, a) || equalsIgnoringCase(name, b);
}

struct HandlerClose {
    void operator()(xmlCharEncodingHandler* handler) const { xmlCharEncCloseFunc(handler); }
};
using Handler = std::unique_ptr<xmlCharEncodingHandler, HandlerClose>;

struct BufferFree {
    void operator()(xmlBuffer* buffer) const { xmlBufferFree(buffer); }
};

// Keeps libxml2's report of a conversion error from its global error
// channel (standard error) while this thread converts; the caller raises
// its own.
class QuietConversion {
public:
    QuietConversion() { xmlSetStructuredErrorFunc(nullptr, [](void*, xmlErrorPtr) {}); }
    ~QuietConversion() { xmlSetStructuredErrorFunc(nullptr, nullptr); }
    QuietConversion(const QuietConversion&) = delete;
    QuietConversion& operator=(const QuietConversion&) = delete;
};

// `bytes` decoded by `handler`, appended to `out` (UTF-8 so far, for the
// line of an error). Raises XmlParseError at bytes the encoding does not hold.
void decodeInto(std::string& out, xmlCharEncodingHandler* handler, std::string_view bytes,
                const DocumentText::Deadline& deadline)
{
    // In pieces, so that the deadline is looked at as the text grows.
    constexpr std::size_t Piece = 1024 * 1024;
    const QuietConversion quiet;
    const std::unique_ptr<xmlBuffer, BufferFree> in(xmlBufferCreate()), decoded(xmlBufferCreate());
    if (!in || !decoded)
        throw std::bad_alloc();
    const auto failAt = [&](const xmlBuffer& left) {
        char shown[48];
        const auto byte = [&](int i) { return i < static_cast<int>(left.use) ? left.content[i] : 0; };
        std::snprintf(shown, sizeof shown, "0x%02X 0x%02X 0x%02X 0x%02X", byte(0), byte(1), byte(2), byte(3));
        int line = 1;
        for (const char c : out)
            line += c == '\n';
        throw parseErrorAt(out, std::string("input conversion failed due to input error, bytes ") + shown, line);
    };
    for (std::size_t at = 0; at < bytes.size();) {
        if (deadline && std::chrono::steady_clock::now() > *deadline)
            throw TransportError(std::string(msg::AnswerReadTimedOut));
        const std::size_t take = std::min(Piece, bytes.size() - at);
        if (xmlBufferAdd(in.get(), reinterpret_cast<const xmlChar*>(bytes.data() + at), static_cast<int>(take)) != 0)
            throw std::bad_alloc();
        at += take;
        // As much as converts; a character cut at the end of the piece waits for the next.
        while (in->use > 0) {
            const unsigned before = in->use;
            xmlCharEncInFunc(handler, decoded.get(), in.get());
            out.append(reinterpret_cast<const char*>(decoded->content), decoded->use);
            xmlBufferEmpty(decoded.get());
            if (in->use == before) {
                // Nothing more converts: bytes the encoding does not hold, or the start of a
                // character that the next piece completes.
                if (at == bytes.size() || in->use > 8)
                    failAt(*in);
                break;
            }
        }
    }
    if (in->use > 0)
        failAt(*in);
}

// The bytes each ASCII character of the encoding `detected` takes.
std::size_t unitOf(xmlCharEncoding detected)
{
    switch (detected) {
    case XML_CHAR_ENCODING_UTF16LE:
    case XML_CHAR_ENCODING_UTF16BE:
        return 2;
    case XML_CHAR_ENCODING_UCS4LE:
    case XML_CHAR_ENCODING_UCS4BE:
    case XML_CHAR_ENCODING_UCS4_2143:
    case XML_CHAR_ENCODING_UCS4_3412:
        return 4;
    default:
        return 1;
    }
}

// libxml2's name for an encoding it found by the first bytes but has no decoder for.
const char* unsupportedName(xmlCharEncoding detected)
{
    switch (detected) {
    case XML_CHAR_ENCODING_UCS4LE:
        return "USC4 little endian";
    case XML_CHAR_ENCODING_UCS4BE:
        return "USC4 big endian";
    case XML_CHAR_ENCODING_UCS4_2143:
        return "UCS4 2143";
    case XML_CHAR_ENCODING_UCS4_3412:
        return "UCS4 3412";
    default:
        return "EBCDIC";
    }
}

} // namespace

DocumentText::DocumentText(std::string_view bytes, Deadline deadline) : text_(bytes)
{
    initialiseXml();
    const xmlCharEncoding detected =
        bytes.size() >= 4 ? xmlDetectCharEncoding(reinterpret_cast<const unsigned char*>(bytes.data()), 4)
                          : XML_CHAR_ENCODING_NONE;
    const auto lossy = [&] { return toUtf8(fromUtf8(bytes)); };

    if (detected == XML_CHAR_ENCODING_NONE || detected == XML_CHAR_ENCODING_UTF8) {
        // ASCII's characters as they are: the parser reads the bytes, unless the declaration names another encoding.
        const std::size_t mark = bytes.starts_with(ByteOrderMark) ? ByteOrderMark.size() : 0;
        const std::optional<EncodingDecl> declared = encodingDeclared(bytes.substr(mark));
        if (!declared)
            return;
        declaredEncoding_ = declared->name;
        if (named(declared->name, "UTF-16", "UTF16"))
            throw parseErrorAt(lossy(), "Document labelled UTF-16 but has UTF-8 content", 1);
        if (named(declared->name, "UTF-8", "UTF8"))
            return;
        const Handler handler(xmlFindCharEncodingHandler(declared->name.c_str()));
        if (!handler)
            throw parseErrorAt(lossy(), "Unsupported encoding " + declared->name, 1);
        const std::size_t split = mark + declared->end;
        decoded_.append(ByteOrderMark).append(bytes.substr(mark, declared->end));
        decodeInto(decoded_, handler.get(), bytes.substr(split), deadline);
        text_ = decoded_;
        return;
    }

    // UTF-16, UCS-4 or EBCDIC from the first byte on.
    const Handler first(xmlGetCharEncodingHandler(detected));
    if (!first)
        throw parseErrorAt(lossy(), std::string("encoding not supported ") + unsupportedName(detected), 1);
    std::size_t mark = 0;
    if ((detected == XML_CHAR_ENCODING_UTF16LE && bytes.starts_with("\xFF\xFE")) ||
        (detected == XML_CHAR_ENCODING_UTF16BE && bytes.starts_with("\xFE\xFF")))
        mark = 2;
    decoded_.append(ByteOrderMark);
    decodeInto(decoded_, first.get(), bytes.substr(mark), deadline);
    const std::string_view text = std::string_view(decoded_).substr(ByteOrderMark.size());
    if (const std::optional<EncodingDecl> declared = encodingDeclared(text)) {
        declaredEncoding_ = declared->name;
        // libxml2 switches to another decoder after the closing quote, where every character
        // before it took one unit of the first encoding.
        const bool ascii = std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(declared->end),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (!named(declared->name, "UTF-16", "UTF16") && !named(declared->name, "UTF-8", "UTF8") && ascii) {
            const Handler other(xmlFindCharEncodingHandler(declared->name.c_str()));
            if (!other)
                throw parseErrorAt(std::string(text), "Unsupported encoding " + declared->name, 1);
            if (other.get() != first.get()) {
                const std::size_t split = mark + declared->end * unitOf(detected);
                decoded_.resize(ByteOrderMark.size() + declared->end);
                if (split < bytes.size())
                    decodeInto(decoded_, other.get(), bytes.substr(split), deadline);
            }
        }
    }
    text_ = decoded_;
}

} // namespace soap
