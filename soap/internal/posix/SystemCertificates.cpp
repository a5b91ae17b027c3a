#include "internal/SystemCertificates.h"

#include "internal/CurlLibrary.h"
#include "internal/LocalFile.h"

namespace soap {

namespace {

// Far more than the system's bundle of some 150 authorities (200 KB).
constexpr std::size_t MaxBundleSize = std::size_t{16} * 1024 * 1024;

} // namespace

// The bundle libcurl was built to read.
std::string systemCertificates()
{
    const curl_version_info_data* info = curlLibrary().version_info(CURLVERSION_NOW);
    if (!info || !info->cainfo)
        return {};
    try {
        return readRegularFile(info->cainfo, MaxBundleSize);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace soap
