// The certificate authorities the system trusts, as PEM text. A CA file the
// user gives is handed to libcurl together with them, because libcurl then
// trusts that file alone, on every TLS back end.
#pragma once

#include <string>

namespace soap {

// Empty when the system's authorities cannot be read.
std::string systemCertificates();

// Where the system keeps its bundle of authorities as a file: the one named by
// SSL_CERT_FILE (OpenSSL's own variable) when it is set, else the one libcurl
// was built to read. Empty on a system whose TLS library keeps its own store.
std::string systemCertificateFile();

} // namespace soap
