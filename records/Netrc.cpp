#include "records/Netrc.h"

#include "soap/Text.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// libcurl reads the file with fgets into a buffer of this size.
constexpr std::size_t LineBuffer = 4096;

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isSpace(char c) { return isBlank(c) || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The lines libcurl takes from `text`, each ending in '\n': read in pieces of
// at most LineBuffer - 1 bytes, a piece that holds no whole line makes the
// line be passed over, and a NUL byte ends what a piece holds (at the start
// of a piece, it ends the file).
std::vector<std::string> linesOf(std::string_view text)
{
    std::vector<std::string> lines;
    bool partial = false;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t newline = text.find('\n', at);
        const std::size_t end = std::min({newline == std::string_view::npos ? text.size() : newline + 1,
                                          at + LineBuffer - 1, text.size()});
        const std::string_view piece = text.substr(at, end - at);
        at = end;
        const std::size_t length = std::min(piece.find('\0'), piece.size());
        if (length == 0)
            break;
        // The end of the input was met while the piece was read.
        const bool ended = at == text.size() && piece.size() < LineBuffer - 1 && piece.back() != '\n';
        if (piece[length - 1] == '\n') {
            if (!partial)
                lines.emplace_back(piece);
            partial = false;
        } else if (ended) {
            if (!partial && length + 1 < LineBuffer)
                lines.emplace_back(std::string(piece.substr(0, length)) + "\n");
            break;
        } else {
            partial = true;
        }
    }
    return lines;
}

} // namespace

std::string netrcText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<std::string> netrcPassword(std::string_view netrc, const std::string& host, const std::string& user)
{
    enum class State { Nothing, HostFound, HostValid, Macro };
    enum class Keyword { None, Login, Password };
    constexpr unsigned FoundLogin = 1, FoundPassword = 2;
    State state = State::Nothing;
    Keyword keyword = Keyword::None;
    unsigned found = 0;
    bool ourLogin = false;
    bool hostFound = false;
    std::optional<std::string> password;
    bool done = false;

    for (std::string& line : linesOf(netrc)) {
        if (done)
            break;
        if (state == State::Macro) {
            if (line[0] != '\n' && line[0] != '\r')
                continue;
            state = State::Nothing;
        }
        std::size_t at = 0;
        while (at < line.size() && !done) {
            while (at < line.size() && isBlank(line[at]))
                ++at;
            if (at >= line.size() || line[at] == '#')
                break;
            std::string token;
            if (line[at] != '"') {
                const std::size_t start = at;
                while (at < line.size() && !isSpace(line[at]))
                    ++at;
                token = line.substr(start, at - start);
            } else {
                bool escape = false, closed = false;
                for (++at; at < line.size(); ++at) {
                    char c = line[at];
                    if (escape) {
                        escape = false;
                        c = c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
                    } else if (c == '\\') {
                        escape = true;
                        continue;
                    } else if (c == '"') {
                        ++at;
                        closed = true;
                        break;
                    }
                    token += c;
                }
                if (escape || !closed)
                    throw NetrcSyntaxError("a quoted token is not closed");
            }
            // libcurl steps over the character that ended the token (after a
            // quoted one, whatever follows the closing quote).
            ++at;

            switch (state) {
            case State::Nothing:
                if (soap::equalsIgnoringCase(token, "macdef")) {
                    state = State::Macro;
                } else if (soap::equalsIgnoringCase(token, "machine")) {
                    state = State::HostFound;
                    keyword = Keyword::None;
                    found = 0;
                    ourLogin = false;
                    password.reset();
                } else if (soap::equalsIgnoringCase(token, "default")) {
                    state = State::HostValid;
                    hostFound = true;
                }
                break;
            case State::Macro:
                // The empty token a line's CR or LF makes ends the macro there.
                if (token.empty())
                    state = State::Nothing;
                break;
            case State::HostFound:
                if (soap::equalsIgnoringCase(host, token)) {
                    state = State::HostValid;
                    hostFound = true;
                } else {
                    state = State::Nothing;
                }
                break;
            case State::HostValid:
                if (keyword == Keyword::Login) {
                    ourLogin = token == user;
                    found |= FoundLogin;
                    keyword = Keyword::None;
                } else if (keyword == Keyword::Password) {
                    password = token;
                    found |= FoundPassword;
                    keyword = Keyword::None;
                } else if (soap::equalsIgnoringCase(token, "login")) {
                    keyword = Keyword::Login;
                } else if (soap::equalsIgnoringCase(token, "password")) {
                    keyword = Keyword::Password;
                } else if (soap::equalsIgnoringCase(token, "machine")) {
                    state = State::HostFound;
                    keyword = Keyword::None;
                    found = 0;
                    password.reset();
                } else if (soap::equalsIgnoringCase(token, "default")) {
                    hostFound = true;
                    password.reset();
                }
                done = found == (FoundLogin | FoundPassword) && ourLogin;
                break;
            }
        }
    }
    if (!hostFound || !ourLogin)
        return std::nullopt;
    return password ? password : std::string();
}
