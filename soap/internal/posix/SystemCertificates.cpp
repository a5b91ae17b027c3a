/*
 * Takes the path of the CA bundle from the environment or else from libcurl, and reads that file
 * whole into a string.
 */
#include "internal/SystemCertificates.h"

#include "internal/CurlLibrary.h"
#include "internal/LocalFile.h"

#include <cstdlib>

namespace soap {

namespace {

// Far more than the system's bundle of some 150 authorities (200 KB).
constexpr std::size_t MaxBundleSize = std::size_t{16} * 1024 * 1024;

} // namespace

std::string systemCertificateFile()
{
    // A variable set to an empty string counts as unset, so libcurl's path is used.
    if (const char* named = std::getenv("SSL_CERT_FILE"); named && *named)
        return named;
    const curl_version_info_data* info = curlLibrary().version_info(CURLVERSION_NOW);
    // cainfo is null when libcurl has no default bundle, and a std::string must not be built from
    // a null pointer.
    return info && info->cainfo ? info->cainfo : std::string();
}

std::string systemCertificates()
{
    const std::string file = systemCertificateFile();
    if (file.empty())
        return {};
    try {
        return readRegularFile(file, MaxBundleSize);
    } catch (const std::exception&) {
        // The caller sees the same empty text for a failed read as for no known bundle.
        return {};
    }
}

} // namespace soap
