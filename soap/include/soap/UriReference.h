// URI references as RFC 3986 defines them: resolving a relative reference
// against the address of the document it was found in, and telling where an
// address points. Used for the locations of imported WSDL documents.
#pragma once

#include <string>
#include <string_view>

namespace soap {

// `reference` resolved against the absolute URI `base` (RFC 3986, section 5.2,
// dot segments removed). An absolute reference comes back as written but for
// its dot segments.
std::string resolveReference(std::string_view base, std::string_view reference);

// The scheme of a URI reference in lower case; empty when it has none.
std::string schemeOf(std::string_view reference);

// Scheme, host and port of an absolute URI, in lower case and with the
// scheme's default port filled in (80 for http, 443 for https), so that two
// addresses of the same server compare equal. User information is left out.
std::string originOf(std::string_view uri);

// `text` with the password of every URL in it masked: "http://bob:s3cret@host/"
// becomes "http://bob:***@host/". What a message, a report or a list shows
// of an address; the address itself keeps its password for the wire.
std::string maskedPasswords(std::string_view text);

// `location` without the blanks and control characters (codes 0 to 32)
// around it: no part of a location as a document gives it.
std::string_view trimLocation(std::string_view location);

// Whether `location` has the scheme http or https: such a location is
// fetched, and nothing else is (a location without "//" included, which
// then fails as a URL instead of being read as a file).
bool isHttpLocation(std::string_view location);

} // namespace soap
