#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace testsupport {

// A self-signed certificate and its private key, made at run time, for a loopback TLS server, or
// as the authority of the servers' certificates it issues. By default it is valid for 127.0.0.1,
// ::1 and localhost for one day.
struct TestCertificate {
    std::string certificatePem;
    std::string privateKeyPem;

    static TestCertificate generate(const std::vector<std::string>& dnsNames = {"localhost"},
                                    const std::vector<std::string>& ipAddresses = {"127.0.0.1",
                                                                                   "::1"});

    // A server's certificate for the names, signed by this one as its authority: a client that
    // trusts this one trusts that one, and nothing marks it an authority itself.
    TestCertificate issue(const std::vector<std::string>& dnsNames = {"localhost"},
                          const std::vector<std::string>& ipAddresses = {"127.0.0.1", "::1"}) const;

    // Writes the certificate (not the key) as a PEM file, to be trusted as an extra CA.
    void writeCertificate(const std::filesystem::path& file) const;
};

// A generated certificate with its PEM waiting in a temporary file, for a TLS server to serve and
// a client to trust. The file goes with the object.
class TestCertificateFile {
public:
    explicit TestCertificateFile(TestCertificate certificate = TestCertificate::generate());

    const TestCertificate& certificate() const { return certificate_; }
    const std::filesystem::path& path() const { return path_; }

private:
    TempDir dir_;
    TestCertificate certificate_;
    std::filesystem::path path_;
};

}  // namespace testsupport
