/*
 * Gathers status, reason, content type and location from header lines given to take() one at a
 * time, until it returns true at the blank line.
 */
#include "soap/AnswerHead.h"

#include "soap/Text.h"

#include <charconv>

namespace soap {

// The result is a view into the caller's characters, valid only as long as they are.
std::string_view trimmedLine(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

void AnswerHead::clear()
{
    status = 0;
    reason.clear();
    contentType.clear();
    location.clear();
}

bool AnswerHead::take(std::string_view line)
{
    if (line.starts_with("HTTP/")) {
        // A new status line starts a new head, so nothing from an earlier one remains.
        clear();
        // "HTTP/1.1 200 OK": the code after the first blank, the phrase after the second.
        const auto code = line.find(' ');
        if (code == std::string_view::npos)
            return false;
        const std::string_view rest = line.substr(code + 1);
        // Parsing stops at the first non-digit; without digits the status stays 0.
        std::from_chars(rest.data(), rest.data() + rest.size(), status);
        const auto phrase = rest.find(' ');
        if (phrase != std::string_view::npos)
            reason = trimmedLine(rest.substr(phrase + 1));
    } else if (startsWithIgnoringCase(line, "content-type:")) {
        // 13 is the length of "content-type:".
        contentType = trimmedLine(line.substr(13));
    } else if (startsWithIgnoringCase(line, "location:")) {
        location = trimmedLine(line.substr(9));
    } else if (trimmedLine(line).empty()) {
        return true;
    }
    return false;
}

std::string mimeBoundaryOf(std::string_view contentType)
{
    if (!startsWithIgnoringCase(contentType, "multipart/related"))
        return {};
    const auto at = contentType.find("boundary=");
    if (at == std::string_view::npos)
        return {};
    const auto value = contentType.substr(at + 9);
    // "boundary=abc; type=x" gives "abc"; without a semicolon the whole rest is taken.
    return std::string(value.substr(0, value.find(';')));
}

} // namespace soap
