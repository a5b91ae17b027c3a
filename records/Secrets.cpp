#include "records/Secrets.h"

#include "records/Console.h"
#include "records/Netrc.h"
#include "records/OwnerFile.h"

#include "soap/Text.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <openssl/pkcs12.h>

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

// PKCS#12 is binary; a PEM file is text of "-----BEGIN" blocks.
bool isPkcs12(const std::string& text)
{
    return !text.empty() && text.find("-----BEGIN") == std::string::npos;
}

// Whether a PKCS#12 bundle opens with the empty passphrase: its integrity
// code checks out with it (as the empty text or as none, which tools make
// alike), or it has none. TLS libraries open such a bundle with "".
bool opensWithoutPassphrase(const std::string& bundle)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(bundle.data());
    PKCS12* parsed = d2i_PKCS12(nullptr, &bytes, static_cast<long>(bundle.size()));
    if (!parsed)
        return false;
    const bool opens = !PKCS12_mac_present(parsed) || PKCS12_verify_mac(parsed, "", 0) == 1 ||
                       PKCS12_verify_mac(parsed, nullptr, 0) == 1;
    PKCS12_free(parsed);
    return opens;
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

} // namespace

bool netrcExists(const std::string& netrcFile)
{
    std::error_code unknown;
    return std::filesystem::exists(netrcFile.empty() ? defaultNetrc() : netrcFile, unknown) || unknown;
}

std::string findPassword(const std::string& user, const std::string& host, const std::string& passwordFile,
                         const std::string& netrcFile)
{
    if (!passwordFile.empty())
        return firstLineOf(passwordFile, "password");
    if (std::optional<std::string> given = fromEnvironment(PasswordVariable))
        return *given;
    const std::string netrc = netrcFile.empty() ? defaultNetrc() : netrcFile;
    try {
        if (std::optional<std::string> kept = netrcPassword(netrcText(netrc), host, user))
            return *kept;
    } catch (const NetrcSyntaxError& e) {
        throw std::runtime_error("The netrc file '" + netrc + "' cannot be read: " + e.what());
    }
    return askOnTerminal("Password for " + user + ": ",
                         "password for " + user + ": there is no terminal to ask on; give --password-file, set " +
                             PasswordVariable + " or add the password to a netrc file");
}

std::string findPassphrase(const std::string& keyFile, const std::string& passphraseFile)
{
    if (!passphraseFile.empty())
        return firstLineOf(passphraseFile, "passphrase");
    // Set but empty, the variable gives the empty passphrase.
    if (const char* given = std::getenv(PassphraseVariable))
        return given;
    // A PKCS#12 file is often kept under the empty passphrase: that one is
    // tried before anybody is asked.
    if (const std::string key = readAll(keyFile); isPkcs12(key) && opensWithoutPassphrase(key))
        return {};
    return askOnTerminal("Passphrase for " + keyFile + ": ",
                         "passphrase for the key '" + keyFile + "': there is no terminal to ask on; give "
                         "--key-passphrase-file or set " + PassphraseVariable);
}

bool keyNeedsPassphrase(const std::string& keyFile)
{
    const std::string text = readAll(keyFile);
    // PKCS#12 always has a passphrase, if only an empty one.
    if (isPkcs12(text))
        return true;
    return text.find("ENCRYPTED") != std::string::npos;
}
