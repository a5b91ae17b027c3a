// A document's bytes decoded once into the UTF-8 text the XML parser then
// reads, in the encoding libxml2 itself would choose and with its own
// decoders: the first bytes (a byte order mark, or "<?xm" in UTF-16, UCS-4
// or EBCDIC) decide how the text starts, and an encoding the XML declaration
// names takes over right after the declaration's closing quote, as libxml2
// switches there. The parser is given this text alone, with the
// declaration's encoding ignored, so that the bounds checked on it are the
// bounds of what it reads, whatever the declaration says.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace soap {

class DocumentText {
public:
    using Deadline = std::optional<std::chrono::steady_clock::time_point>;

    // Decodes `bytes`, which must outlive the object. Raises XmlParseError
    // where libxml2 would refuse the encoding (unsupported, labelled UTF-16
    // on ASCII bytes, bytes the encoding does not hold), and past `deadline`
    // a TransportError.
    explicit DocumentText(std::string_view bytes, Deadline deadline = {});

    // The text in UTF-8: the bytes themselves when the parser would read them
    // so, else their decoding behind a UTF-8 byte order mark, which keeps the
    // parser from taking the text for another encoding.
    std::string_view text() const { return text_; }
    // The encoding the XML declaration names, as it is written there; empty when it names none.
    const std::string& declaredEncoding() const { return declaredEncoding_; }

private:
    std::string decoded_;
    std::string_view text_;
    std::string declaredEncoding_;
};

} // namespace soap
