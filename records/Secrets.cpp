#include "records/Secrets.h"

#include "records/Console.h"
#include "records/OwnerFile.h"

#include "soap/Text.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

// The first line of a secret file, refused when others may read it (as ssh refuses such a key).
std::string firstLineOf(const std::string& path, const char* what)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(std::string("Cannot read the ") + what + " file '" + path + "'");
    if (ownerfile::readableByOthers(path))
        throw std::runtime_error(std::string("The ") + what + " file '" + path +
                                 "' can be read by others: make it readable by its owner only (chmod 600)");
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::optional<std::string> fromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

std::string askOnTerminal(const std::string& prompt, const std::string& sources)
{
    if (std::optional<std::string> typed = console::askUnseen(prompt))
        return *typed;
    throw std::runtime_error("No " + sources);
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The netrc file as libcurl finds it.
std::string defaultNetrc()
{
#ifdef _WIN32
    const char* home = std::getenv("USERPROFILE");
    const std::string base = home ? home : "";
    std::ifstream dotted(base + "\\.netrc");
    return dotted ? base + "\\.netrc" : base + "\\_netrc";
#else
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.netrc";
#endif
}

// The tokens of a netrc text: words, or double-quoted text with backslash escapes.
std::vector<std::string> tokensOf(const std::string& text)
{
    std::vector<std::string> tokens;
    std::size_t i = 0;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (i < text.size()) {
        if (blank(text[i])) {
            ++i;
            continue;
        }
        std::string token;
        if (text[i] == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i)
                token += text[i] == '\\' && i + 1 < text.size() ? text[++i] : text[i];
            ++i;
        } else {
            while (i < text.size() && !blank(text[i]))
                token += text[i++];
        }
        // A macro's body runs to the next empty line.
        if (token == "macdef") {
            const std::size_t end = text.find("\n\n", i);
            i = end == std::string::npos ? text.size() : end + 2;
            continue;
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

} // namespace

std::optional<std::string> netrcPassword(const std::string& netrc, const std::string& host, const std::string& user)
{
    struct Entry {
        bool isDefault = false;
        std::string machine, login;
        std::optional<std::string> password;
    };
    std::vector<Entry> entries;
    const std::vector<std::string> tokens = tokensOf(netrc);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string& word = tokens[i];
        const bool hasValue = i + 1 < tokens.size();
        if (word == "machine" && hasValue)
            entries.push_back({false, tokens[++i], {}, {}});
        else if (word == "default")
            entries.push_back({true, {}, {}, {}});
        else if (entries.empty())
            continue;
        else if (word == "login" && hasValue)
            entries.back().login = tokens[++i];
        else if (word == "password" && hasValue)
            entries.back().password = tokens[++i];
        else if (word == "account" && hasValue)
            ++i;
    }
    for (const bool wantDefault : {false, true})
        for (const Entry& e : entries)
            if (e.isDefault == wantDefault && (wantDefault || soap::equalsIgnoringCase(e.machine, host)) &&
                e.login == user && e.password)
                return e.password;
    return std::nullopt;
}

std::string findPassword(const std::string& user, const std::string& host, const std::string& passwordFile,
                         const std::string& netrcFile)
{
    if (!passwordFile.empty())
        return firstLineOf(passwordFile, "password");
    if (std::optional<std::string> given = fromEnvironment(PasswordVariable))
        return *given;
    if (std::optional<std::string> kept = netrcPassword(readAll(netrcFile.empty() ? defaultNetrc() : netrcFile), host, user))
        return *kept;
    return askOnTerminal("Password for " + user + ": ",
                         "password for " + user + ": there is no terminal to ask on; give --password-file, set " +
                             PasswordVariable + " or add the password to a netrc file");
}

std::string findPassphrase(const std::string& keyFile, const std::string& passphraseFile)
{
    if (!passphraseFile.empty())
        return firstLineOf(passphraseFile, "passphrase");
    if (std::optional<std::string> given = fromEnvironment(PassphraseVariable))
        return *given;
    return askOnTerminal("Passphrase for " + keyFile + ": ",
                         "passphrase for the key '" + keyFile + "': there is no terminal to ask on; give "
                         "--key-passphrase-file or set " + PassphraseVariable);
}

bool keyNeedsPassphrase(const std::string& keyFile)
{
    const std::string text = readAll(keyFile);
    // PKCS#12 is binary and always has a passphrase, if only an empty one.
    if (text.find("-----BEGIN") == std::string::npos)
        return !text.empty();
    return text.find("ENCRYPTED") != std::string::npos;
}
