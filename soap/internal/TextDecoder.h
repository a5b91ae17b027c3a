// Text in the encodings XML documents declare, beyond the few libxml2 knows
// itself: through iconv on POSIX systems, through the system's code pages on
// Windows.
#pragma once

#include <string>
#include <string_view>

namespace soap {

// `bytes` in UTF-8, decoded from `encoding` (a name as an XML declaration or
// libxml2 gives it); a sequence that does not decode becomes U+FFFD, so the
// result is always valid UTF-8.
std::string decodedText(std::string_view bytes, const char* encoding);

// Makes the encodings decodedText knows known to libxml2 where it has no
// iconv to find them. Called once, before the first parse.
void registerSystemEncodings();

} // namespace soap
