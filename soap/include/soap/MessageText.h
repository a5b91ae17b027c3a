// The text values take in a request message: the XML type of a scalar, its
// text exactly as stored (or an error naming it when XML 1.0 cannot carry
// it), and the escaping of text and attribute values. One home for these
// rules, for every writer of messages.
#pragma once

#include "Invokable.h"

#include <string>
#include <string_view>

namespace soap {

// The XML Schema type of a scalar of `kind` ("string" for text).
std::string xmlTypeOf(TTypeKind kind);

// `text` as UTF-8, exactly: a character that XML 1.0 cannot carry (a NUL,
// another control character, U+FFFE, a lone surrogate) raises a
// ConversionError naming `name` (as "owner.name" for a field of a record),
// so that nothing is cut or changed on the way.
std::string xmlText(std::u16string_view text, std::string_view name, std::string_view owner = {});
// 8-bit text must be UTF-8 to go into the message unchanged.
std::string xmlText(const std::string& text, std::string_view name);

// Text from outside (a header, an answer, a file) as XML 1.0 and UTF-8 can
// carry it, for messages that quote it: invalid UTF-8 and U+FFFE/U+FFFF
// become U+FFFD, other control characters than tab, LF and CR "\xNN".
std::string printableText(std::string_view text);

// The value of a scalar argument named `name` as the text the message carries.
std::string scalarText(const TArgValue& value, const std::string& name);

// Text content: markup characters and CR as references.
void appendEscapedText(std::string& out, std::string_view text);
// `text` as xmlText gives it, escaped as appendEscapedText does, in one
// pass. On the error `out` holds part of the text.
void appendXmlText(std::string& out, std::u16string_view text, std::string_view name, std::string_view owner = {});
// An attribute value in double quotes: also the quote, and the white space
// that a reader would otherwise normalise, as references.
void appendEscapedAttribute(std::string& out, std::string_view value);

} // namespace soap
