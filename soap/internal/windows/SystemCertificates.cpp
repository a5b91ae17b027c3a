#include "internal/SystemCertificates.h"

#include <windows.h>
#include <wincrypt.h>

namespace soap {

// The trusted root authorities of the user's certificate store (which holds
// the machine's and those an administrator deployed), as Schannel would check
// a server against them.
std::string systemCertificates()
{
    HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    if (!store)
        return {};
    std::string pem;
    PCCERT_CONTEXT certificate = nullptr;
    while ((certificate = CertEnumCertificatesInStore(store, certificate))) {
        constexpr DWORD Format = CRYPT_STRING_BASE64HEADER | CRYPT_STRING_NOCR;
        DWORD size = 0;
        if (!CryptBinaryToStringA(certificate->pbCertEncoded, certificate->cbCertEncoded, Format, nullptr, &size))
            continue;
        std::string text(size, '\0');
        if (CryptBinaryToStringA(certificate->pbCertEncoded, certificate->cbCertEncoded, Format, text.data(), &size))
            pem.append(text.data(), size);
    }
    CertCloseStore(store, 0);
    return pem;
}

// Schannel checks against the store itself.
std::string systemCertificateFile()
{
    return {};
}

} // namespace soap
