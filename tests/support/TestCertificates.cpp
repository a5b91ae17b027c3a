/*
 * Builds a throwaway certificate authority with OpenSSL, along with certificates it signs for
 * servers and a client, and writes them as files into one folder that the destructor removes. The
 * constructor does the work in a fixed order: the authority's key and self-signed certificate come
 * first, because each later certificate is signed with them, and the PKCS#12 bundles come last,
 * from the client pair kept in memory. Keys and signatures whose numbers came out short are drawn
 * again in a loop before anything is written.
 */
#include "TestCertificates.h"

#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

// Counts the bytes of one number of the key without leading zeros: a 128-byte field whose top byte
// is zero gives 127.
int bytesOf(const EVP_PKEY* key, const char* parameter)
{
    // Must start as null, which makes OpenSSL allocate the number; it is then ours to free, and is
    // wiped first because it may be a private part.
    BIGNUM* value = nullptr;
    if (!EVP_PKEY_get_bn_param(key, parameter, &value))
        throw std::runtime_error("cannot read a test key");
    const int bytes = BN_num_bytes(value);
    BN_clear_free(value);
    return bytes;
}

// Wine's import of an RSA key from PKCS#12 loses a part of it that is shorter than its
// width (one key in a few dozen), and the key then cannot sign: such keys are made again.
bool rsaPartsAreFullWidth(const EVP_PKEY* key)
{
    // A 2048-bit modulus has two primes of 1024 bits, so each of these five parts fills 128 bytes
    // at full width, and the private exponent 256.
    for (const char* part : {OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2, OSSL_PKEY_PARAM_RSA_EXPONENT1,
                             OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1})
        if (bytesOf(key, part) != 128)
            return false;
    return bytesOf(key, OSSL_PKEY_PARAM_RSA_D) == 256;
}

// Elliptic-curve keys, made at once; RSA where a peer takes no other.
Key newKey(bool rsa = false)
{
    // An elliptic-curve key leaves on the first pass; only RSA keys can be drawn again.
    for (;;) {
        Key key(rsa ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256"), EVP_PKEY_free);
        if (!key)
            throw std::runtime_error("cannot make a test key");
        if (!rsa || rsaPartsAreFullWidth(key.get()))
            return key;
    }
}

// Wine's certificate chains read an ECDSA signature whose r or s is shorter than the
// curve's 32 bytes (one signature in about 128) as invalid (CERT_TRUST_IS_NOT_SIGNATURE_VALID).
bool signatureIsFullWidth(const X509* certificate)
{
    // Points into the certificate after the call, so it is not freed here.
    const ASN1_BIT_STRING* signature = nullptr;
    X509_get0_signature(&signature, nullptr, certificate);
    // The decoder advances the pointer it is given, so it gets a copy and the certificate's own
    // stays in place.
    const unsigned char* der = signature->data;
    ECDSA_SIG* parts = d2i_ECDSA_SIG(nullptr, &der, signature->length);
    if (!parts)
        return true; // not an ECDSA signature
    const bool full = BN_num_bytes(ECDSA_SIG_get0_r(parts)) == 32 && BN_num_bytes(ECDSA_SIG_get0_s(parts)) == 32;
    ECDSA_SIG_free(parts);
    return full;
}

// Appends one extension, with `value` in OpenSSL's configuration syntax. The certificate's public
// key must already be set, because the value "hash" is computed from it. X509_add_ext stores a
// copy, so the extension made here is freed.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        throw std::runtime_error("cannot make a test certificate's extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for `key` named `commonName`, signed by `issuerKey` as
// `issuer` (itself when null), valid from an hour ago for a day.
Certificate issue(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, const char* altName)
{
    // Shared by all authorities of the process, so no two certificates made in one run carry the
    // same serial number.
    static std::atomic<long> serial{1};
    Certificate certificate(X509_new(), X509_free);
    // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial++);
    // Both offsets are seconds from now, so the validity spans 90000 seconds, or 25 hours, in all.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                               0);
    // For the authority the signer is the certificate itself, so its subject name has to be filled
    // in before it is copied as the issuer name.
    X509* signer = issuer ? issuer : certificate.get();
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer));
    // Only a certificate without an issuer becomes an authority that may sign others.
    if (!issuer) {
        addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        if (altName)
            addExtension(certificate.get(), signer, NID_subject_alt_name, altName);
    }
    addExtension(certificate.get(), signer, NID_subject_key_identifier, "hash");
    // Each signature is drawn anew: signed again until Wine reads it too.
    do {
        // Signing comes after every field and extension is set, since the signature covers them
        // all; a later change would make it invalid.
        if (!X509_sign(certificate.get(), issuerKey, EVP_sha256()))
            throw std::runtime_error("cannot sign a test certificate");
    } while (!signatureIsFullWidth(certificate.get()));
    return certificate;
}

// Holds a file open for one scope. Closing it flushes the buffered bytes, so the file is complete
// once the writing function returns.
struct File {
    explicit File(const std::filesystem::path& path) : file(std::fopen(path.string().c_str(), "wb"))
    {
        if (!file)
            throw std::runtime_error("cannot write " + path.string());
    }
    // The pointer is not null here: when opening fails the constructor throws, and the destructor
    // does not run.
    ~File() { std::fclose(file); }
    FILE* file;
};

void writeCertificate(const std::filesystem::path& path, X509* certificate)
{
    File out(path);
    PEM_write_X509(out.file, certificate);
}

// The null cipher leaves the key unencrypted, so reading it takes no passphrase.
void writeKey(const std::filesystem::path& path, EVP_PKEY* key)
{
    File out(path);
    PEM_write_PrivateKey(out.file, key, nullptr, nullptr, 0, nullptr, nullptr);
}

} // namespace

TestCertificates::TestCertificates()
    : folder_(std::filesystem::temp_directory_path() /
              ("test-ca-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())))
{
    // Creates the object's own folder and ca.d inside it in one call.
    std::filesystem::create_directories(folder_ / "ca.d");
    const Key caKey = newKey();
    // Named after its folder: authorities of the same name would be taken for each other.
    const std::string caName = "Weighing Test CA " + folder_.filename().string();
    const Certificate ca = issue(caKey.get(), caName.c_str(), nullptr, caKey.get(), nullptr);
    writeCertificate(caFile(), ca.get());
    // OpenSSL looks up an authority in a folder by its subject hash: eight hex digits, a dot and a
    // counter, as in "1a2b3c4d.0". With the ending null that takes 11 of the 16 bytes.
    char hashed[16];
    std::snprintf(hashed, sizeof hashed, "%08lx.0", X509_subject_name_hash(ca.get()));
    writeCertificate(folder_ / "ca.d" / hashed, ca.get());

    // Makes a key, has the authority certify it and writes both. The originals end with the call,
    // so the caller gets duplicates that own themselves; the server calls just drop them.
    const auto leaf = [&](const char* name, const char* altName, const std::string& certificatePath,
                          const std::string& keyPath, bool rsa = false) {
        const Key key = newKey(rsa);
        const Certificate certificate = issue(key.get(), name, ca.get(), caKey.get(), altName);
        writeCertificate(certificatePath, certificate.get());
        writeKey(keyPath, key.get());
        return std::make_pair(Key(EVP_PKEY_dup(key.get()), EVP_PKEY_free), Certificate(X509_dup(certificate.get()), X509_free));
    };
    leaf("127.0.0.1", "IP:127.0.0.1,DNS:localhost", serverCertificate(), serverKey());
    leaf("other.invalid", "DNS:other.invalid", otherHostCertificate(), otherHostKey());
    // Wine imports only RSA keys from PKCS#12.
    const auto [key, certificate] = leaf("weighing tester", nullptr, clientCertificate(), clientKey(), true);

    // Bundles the same client pair twice, once for each passphrase. The null is the list of
    // further certificates, so the authority is not included, and the zeros select OpenSSL's
    // default algorithms and iteration counts.
    for (const auto& [passphrase, file] : {std::pair{Passphrase, clientPkcs12()}, std::pair{"", clientPkcs12WithoutPassphrase()}}) {
        PKCS12* bundle = PKCS12_create(passphrase, "weighing tester", key.get(), certificate.get(), nullptr, 0, 0, 0, 0, 0);
        if (!bundle)
            throw std::runtime_error("cannot make the test PKCS#12 file");
        {
            File out(file);
            i2d_PKCS12_fp(out.file, bundle);
        }
        PKCS12_free(bundle);
    }
}

std::string TestCertificates::certifiedUrl(std::string url)
{
#ifdef _WIN32
    const std::string address = "//127.0.0.1:";
    if (const std::size_t at = url.find(address); at != std::string::npos)
        url.replace(at, address.size(), "//localhost:");
#endif
    return url;
}

TestCertificates::~TestCertificates()
{
    // Taking the error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}
