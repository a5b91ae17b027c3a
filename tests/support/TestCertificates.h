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
    // Issued for IP 127.0.0.1.
    std::string serverCertificate() const { return path("server.pem"); }
    std::string serverKey() const { return path("server-key.pem"); }
    // Issued for the host name other.invalid only.
    std::string otherHostCertificate() const { return path("other.pem"); }
    std::string otherHostKey() const { return path("other-key.pem"); }
    std::string clientCertificate() const { return path("client.pem"); }
    std::string clientKey() const { return path("client-key.pem"); }
    // Certificate and key in one PKCS#12 file, under Passphrase.
    std::string clientPkcs12() const { return path("client.p12"); }

private:
    std::filesystem::path folder_;
};
