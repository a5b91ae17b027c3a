// The encodings XML documents declare beyond the few libxml2 knows itself:
// on POSIX systems libxml2 finds them through iconv; on Windows, where it has
// no iconv, the system's code pages are made known to it.
#pragma once

namespace soap {

// Called once, before the first parse or decoding.
void registerSystemEncodings();

} // namespace soap
