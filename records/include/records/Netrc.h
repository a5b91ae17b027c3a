// A netrc file read as libcurl reads it, so that the password weighing-cli
// takes for a user is the one libcurl would take from the same file: its
// lines (at most 4,095 bytes each; a longer one, or one holding a NUL byte,
// is passed over), its tokens (words, or double-quoted text with \n, \r and
// \t escapes), comments from a '#' that starts a token to the end of its
// line, `macdef` bodies to the next empty line, `default` entries, and the
// first entry of the machine or default that names the user and gives a
// password ending the search.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// A netrc text libcurl refuses to read: a quoted token that is not closed.
struct NetrcSyntaxError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The text of the netrc file at `path` as libcurl reads it: in the C
// library's text mode, so that on Windows CRLF line ends come as LF. Empty
// when there is no such file.
std::string netrcText(const std::string& path);

// The password the netrc text gives `user` at `host`, as libcurl finds it
// for a user it is given (an entry naming the user without a password gives
// an empty one). One difference: where no entry of the host names the user,
// libcurl would send the last password of that host's entries, another
// user's; here there is none. Raises NetrcSyntaxError.
std::optional<std::string> netrcPassword(std::string_view netrc, const std::string& host, const std::string& user);
