// The certificate authorities the system trusts, as PEM text. A CA file the
// user gives is handed to libcurl together with them, because libcurl then
// trusts that file alone, on every TLS back end.
#pragma once

#include <string>

namespace soap {

// Empty when the system's authorities cannot be read.
std::string systemCertificates();

} // namespace soap
