// Conversions between the records' wide text (UTF-16) and the UTF-8 that
// XML documents and messages carry.
#pragma once

#include <string>
#include <string_view>

namespace soap {

// Unpaired surrogates become U+FFFD.
std::string toUtf8(std::u16string_view text);
// Invalid sequences become U+FFFD.
std::u16string fromUtf8(std::string_view text);

// ASCII-only case-insensitive equality, as the protocol compares names and namespaces.
bool equalsIgnoringCase(std::string_view a, std::string_view b);
bool startsWithIgnoringCase(std::string_view s, std::string_view prefix);
// `s` with ASCII letters in lower case; other bytes unchanged.
std::string asciiLower(std::string_view s);

} // namespace soap
