// A private certificate authority made at test time, in a folder of its own
// that goes with the object: the CA's certificate (as a file and as a folder
// named by subject hash), a server certificate for 127.0.0.1, one for
// another host name, and a client certificate (PEM, and PKCS#12 under a
// passphrase).
#pragma once

#include <filesystem>
#include <string>

class TestCertificates {
public:
    TestCertificates();
    ~TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    static constexpr const char* Passphrase = "p12-s3cret";

    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    std::string caFile() const { return path("ca.pem"); }
    std::string caFolder() const { return path("ca.d"); }
    // Issued for IP 127.0.0.1 and the name localhost.
    std::string serverCertificate() const { return path("server.pem"); }
    std::string serverKey() const { return path("server-key.pem"); }
    // Issued for the host name other.invalid only.
    std::string otherHostCertificate() const { return path("other.pem"); }
    std::string otherHostKey() const { return path("other-key.pem"); }
    std::string clientCertificate() const { return path("client.pem"); }
    std::string clientKey() const { return path("client-key.pem"); }
    // Certificate and key in one PKCS#12 file, under Passphrase.
    std::string clientPkcs12() const { return path("client.p12"); }
    // The same under the empty passphrase.
    std::string clientPkcs12WithoutPassphrase() const { return path("client-open.p12"); }

    // The loopback server's URL as a client names it to match serverCertificate(): by the
    // name on Windows, where libcurl's Schannel back end, checking a chain itself (given a CA
    // file), matches names only and not addresses.
    static std::string certifiedUrl(std::string url);

    // How the system's TLS library words a refusal: OpenSSL's, or Schannel's as libcurl reports it.
#ifdef _WIN32
    static constexpr const char* UntrustedByTheSystem = "SEC_E_UNTRUSTED_ROOT";
    static constexpr const char* UntrustedByTheCaFile = "CertGetCertificateChain trust error CERT_TRUST_IS_PARTIAL_CHAIN";
    static constexpr const char* OtherHost = "failed to match connection hostname (localhost)";
    // A server that wants a client certificate and gets none, as the client meets the refusal:
    // the ways, any one, split by "|". With TLS 1.3 the server checks the client's certificate
    // once the client has finished its part of the handshake, so the client meets either the
    // server's alert or the connection the server closed, whichever comes first.
    // (Wine's Schannel gives SEC_E_INTERNAL_ERROR as the reason.)
    static constexpr const char* NoClientCertificate = "schannel: next InitializeSecurityContext failed";
#else
    static constexpr const char* UntrustedByTheSystem = "SSL certificate problem: unable to get local issuer certificate";
    static constexpr const char* UntrustedByTheCaFile = "SSL certificate problem: unable to get local issuer certificate";
    static constexpr const char* OtherHost = "no alternative certificate subject name matches target host name '127.0.0.1'";
    static constexpr const char* NoClientCertificate =
        "SSL routines::tlsv13 alert certificate required|Send failure: Broken pipe|Send failure: Connection reset by "
        "peer|getpeername() failed with errno 107: Transport endpoint is not connected|Recv failure: Connection reset "
        "by peer";
#endif

private:
    std::filesystem::path folder_;
};
