// Where weighing-cli takes a password or a key's passphrase from, so that a
// pipeline can hand one over without it showing in the process list or
// being read from the records on standard input. First found wins:
// a file of the owner's only, an environment variable, the netrc file (for
// passwords), and last the terminal itself, never standard input.
#pragma once

#include <string>

inline constexpr const char* PasswordVariable = "WEIGHING_PASSWORD";
inline constexpr const char* PassphraseVariable = "WEIGHING_KEY_PASSPHRASE";

// The password of `user` at `host`: from `passwordFile` (its first line),
// the environment variable, the netrc file (`netrcFile`, or ~/.netrc when
// empty) or the terminal. Raises std::runtime_error when no source gives one.
std::string findPassword(const std::string& user, const std::string& host, const std::string& passwordFile,
                         const std::string& netrcFile);

// Whether there is a netrc file to read: `netrcFile`, or the one libcurl
// finds when empty.
bool netrcExists(const std::string& netrcFile);

// The passphrase of the key in `keyFile`: from `passphraseFile`, the
// environment variable or the terminal. Raises as findPassword does.
std::string findPassphrase(const std::string& keyFile, const std::string& passphraseFile);

// Whether the key in `keyFile` (a PEM key, or a PKCS#12 bundle) is kept under a passphrase.
bool keyNeedsPassphrase(const std::string& keyFile);
