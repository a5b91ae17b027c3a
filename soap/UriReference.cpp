#include "soap/UriReference.h"

#include "soap/Text.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace soap {

namespace {

// The five components of a URI reference (RFC 3986, appendix B). An absent
// component differs from an empty one: "?" has an empty query, "" none.
struct Components {
    std::optional<std::string> scheme;
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

bool isSchemeStart(char c) { return std::isalpha(static_cast<unsigned char>(c)); }
bool isSchemeChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }

// Cuts components off the front of the view in order, so each step relies on the earlier ones
// having removed their part.
Components split(std::string_view s)
{
    Components c;
    // The colon has to come before any slash, question mark or hash: "a:b" has the scheme "a", but
    // "a/b:c" is all path.
    const auto colon = s.find_first_of(":/?#");
    if (colon != std::string_view::npos && s[colon] == ':' && colon > 0 && isSchemeStart(s[0])) {
        const auto candidate = s.substr(0, colon);
        bool valid = true;
        for (char ch : candidate)
            valid = valid && isSchemeChar(ch);
        if (valid) {
            c.scheme = std::string(candidate);
            s.remove_prefix(colon + 1);
        }
    }
    if (s.starts_with("//")) {
        s.remove_prefix(2);
        const auto end = s.find_first_of("/?#");
        c.authority = std::string(s.substr(0, end));
        s.remove_prefix(end == std::string_view::npos ? s.size() : end);
    }
    const auto pathEnd = s.find_first_of("?#");
    c.path = std::string(s.substr(0, pathEnd));
    s.remove_prefix(pathEnd == std::string_view::npos ? s.size() : pathEnd);
    if (s.starts_with("?")) {
        const auto end = s.find('#');
        // The length leaves out the question mark: in "?a=1#f" the hash is at 4, so three
        // characters from position 1 give "a=1".
        c.query = std::string(s.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1));
        s.remove_prefix(end == std::string_view::npos ? s.size() : end);
    }
    if (s.starts_with("#"))
        c.fragment = std::string(s.substr(1));
    return c;
}

// RFC 3986, section 5.2.4.
std::string removeDotSegments(std::string_view in)
{
    std::string out;
    while (!in.empty()) {
        if (in.starts_with("../")) {
            in.remove_prefix(3);
        } else if (in.starts_with("./")) {
            in.remove_prefix(2);
        } else if (in.starts_with("/./")) {
            // Only two of the three characters go, as the second slash begins the next segment.
            in.remove_prefix(2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.starts_with("/../") || in == "/..") {
            in = in.size() == 3 ? std::string_view("/") : in.substr(3);
            // Takes back the last segment written, with its slash. For "/a/b/../c" the output
            // "/a/b" shrinks to "/a" and the remaining "/c" makes it "/a/c". With no slash left in
            // the output all of it goes, so surplus ".." segments can't climb above the root.
            const auto last = out.rfind('/');
            out.erase(last == std::string::npos ? 0 : last);
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            // The search starts at 1 so that a leading slash stays with its segment; this also
            // makes every segment at least one character long, so the loop always advances.
            const auto next = in.find('/', 1);
            const auto segment = in.substr(0, next);
            out += segment;
            in.remove_prefix(segment.size());
        }
    }
    return out;
}

// RFC 3986, section 5.2.3.
std::string merge(const Components& base, const std::string& path)
{
    if (base.authority && base.path.empty())
        return "/" + path;
    // Everything after the last slash of the base is replaced: "/a/b" with "c" gives "/a/c".
    const auto slash = base.path.rfind('/');
    return (slash == std::string::npos ? std::string() : base.path.substr(0, slash + 1)) + path;
}

// RFC 3986, section 5.3.
std::string recompose(const Components& c)
{
    std::string out;
    if (c.scheme)
        out += *c.scheme + ":";
    if (c.authority)
        out += "//" + *c.authority;
    out += c.path;
    if (c.query)
        out += "?" + *c.query;
    if (c.fragment)
        out += "#" + *c.fragment;
    return out;
}

} // namespace

std::string resolveReference(std::string_view baseText, std::string_view reference)
{
    const Components base = split(baseText);
    const Components r = split(reference);
    Components t;
    if (r.scheme) {
        t = r;
        t.path = removeDotSegments(r.path);
    } else {
        if (r.authority) {
            t.authority = r.authority;
            t.path = removeDotSegments(r.path);
            t.query = r.query;
        } else {
            if (r.path.empty()) {
                t.path = base.path;
                // The base query survives only when the reference has neither a path nor a query;
                // a bare "?" counts as a query and clears it.
                t.query = r.query ? r.query : base.query;
            } else {
                t.path = removeDotSegments(r.path.starts_with("/") ? r.path : merge(base, r.path));
                t.query = r.query;
            }
            t.authority = base.authority;
        }
        t.scheme = base.scheme;
    }
    // The base's fragment is never inherited, even for an empty reference.
    t.fragment = r.fragment;
    return recompose(t);
}

// Empty for a relative reference. A drive letter passes as a scheme: "C:\dir" gives "c".
std::string schemeOf(std::string_view reference)
{
    const Components c = split(reference);
    return c.scheme ? asciiLower(*c.scheme) : std::string();
}

std::string_view trimLocation(std::string_view location)
{
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and be
    // trimmed as if they were blanks. Control characters are trimmed along with spaces.
    while (!location.empty() && static_cast<unsigned char>(location.front()) <= 32)
        location.remove_prefix(1);
    while (!location.empty() && static_cast<unsigned char>(location.back()) <= 32)
        location.remove_suffix(1);
    return location;
}

bool isHttpLocation(std::string_view location)
{
    const std::string scheme = schemeOf(location);
    return scheme == "http" || scheme == "https";
}

std::string originOf(std::string_view uri)
{
    const Components c = split(uri);
    const std::string scheme = c.scheme ? asciiLower(*c.scheme) : std::string();
    std::string_view hostPort = c.authority ? std::string_view(*c.authority) : std::string_view();
    if (const auto at = hostPort.rfind('@'); at != std::string_view::npos)
        hostPort.remove_prefix(at + 1);
    // A port follows the last colon, unless that colon is inside an IPv6 literal.
    std::string_view host = hostPort;
    std::string_view port;
    const auto colon = hostPort.rfind(':');
    // In "[::1]" a bracket follows the last colon, so there is no port; in "[::1]:8080" none does,
    // and the port is 8080.
    if (colon != std::string_view::npos && hostPort.find(']', colon) == std::string_view::npos) {
        host = hostPort.substr(0, colon);
        port = hostPort.substr(colon + 1);
    }
    std::string effectivePort(port);
    if (effectivePort.empty())
        effectivePort = scheme == "https" ? "443" : scheme == "http" ? "80" : "";
    return scheme + "://" + asciiLower(host) + ":" + effectivePort;
}

namespace {

// What ends the user information of an address, looking back from its '@':
// a slash, or the text around the address (a blank, a quote, a bracket).
// A tab does not: inside an address libcurl refuses, a message still shows it.
bool endsUserInformation(char c)
{
    return c == '/' || c == '\\' || c == ' ' || c == '\'' || c == '"' || c == '<' || c == '>' || c == '(' ||
           c == ')' || c == '[' || c == ']' || c == '\n' || c == '\r';
}

// Whether `text` from `at` on starts with a host, an optional port, and then
// the end of the address: what follows the '@' of user information.
bool hostFollows(std::string_view text, std::size_t at)
{
    const std::size_t start = at;
    while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '.' ||
                                text[at] == '-' || text[at] == '_' || text[at] == '%' || text[at] == '[' ||
                                text[at] == ']' || text[at] == ':'))
        ++at;
    return at > start && (at == text.size() || text[at] == '/' || text[at] == '?' || text[at] == '#' ||
                          std::isspace(static_cast<unsigned char>(text[at])) || text[at] == '\'' || text[at] == '"');
}

} // namespace

std::string maskedPasswords(std::string_view text)
{
    // As libcurl reads an address: its user information runs to the last '@'
    // before the host, and a password follows the first ':' in it, whether
    // the scheme has two slashes, one or none, and whether or not the
    // address is one libcurl takes.
    std::string out;
    std::size_t copied = 0;
    for (std::size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', at + 1)) {
        std::size_t start = at;
        while (start > copied && !endsUserInformation(text[start - 1]))
            --start;
        // A later '@' of the same user information is the one that ends it.
        const std::size_t next = text.find('@', at + 1);
        if (next != std::string_view::npos &&
            std::none_of(text.begin() + static_cast<std::ptrdiff_t>(at), text.begin() + static_cast<std::ptrdiff_t>(next),
                         endsUserInformation))
            continue;
        const std::string_view user = text.substr(start, at - start);
        const std::size_t colon = user.find(':');
        if (colon == std::string_view::npos)
            continue;
        // After a slash the address has a scheme; without one, what follows must be a host.
        const bool afterScheme = start > 0 && text[start - 1] == '/';
        if (!afterScheme && !hostFollows(text, at + 1))
            continue;
        out.append(text.substr(copied, start + colon + 1 - copied)).append("***");
        copied = at;
    }
    if (copied == 0)
        return std::string(text);
    out.append(text.substr(copied));
    return out;
}

} // namespace soap
