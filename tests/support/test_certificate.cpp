/*
 * Builds short-lived P-256 certificates in memory with OpenSSL and hands them out as PEM text.
 * Both generate and issue go through make, which differs only in whether an issuer is given: that
 * decides the issuer name, the signing key and the CA extensions. The issuer's PEM is parsed again
 * on each issue, so a TestCertificate holds plain strings and no OpenSSL objects. A step that
 * fails a check throws std::runtime_error.
 */
#include "tests/support/test_certificate.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

namespace testsupport {

namespace {

// The free function is a template argument, so the deleter has no state and each smart pointer is
// tied to its matching OpenSSL release call.
template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

void addExtension(X509* cert, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate stands in as both issuer and subject, which is enough because none of the
    // values passed in this file copies anything from the issuer.
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    check(extension != nullptr, "extension");
    X509_add_ext(cert, extension, -1);
    // X509_add_ext stores its own duplicate, so this one still has to be released here.
    X509_EXTENSION_free(extension);
}

std::string drain(BIO* bio) {
    char* data = nullptr;
    // The pointer leads into the BIO's own memory, so the bytes are copied out before the caller's
    // BIO is freed.
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

// The BIO reads from the string's bytes without copying them, so `pem` must outlive the returned
// pointer.
BioPtr memoryOf(const std::string& pem) {
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    check(bio != nullptr, "PEM buffer");
    return bio;
}

// A certificate for the names, signed by `issuer` (certificate and key), or by itself without one.
// A self-signed one is trusted directly as its own authority, so it may sign itself and others;
// an issued one may not sign.
TestCertificate make(const std::vector<std::string>& dnsNames, const std::vector<std::string>& ipAddresses,
                     const TestCertificate* issuer) {
    KeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key");

    CertPtr cert(X509_new());
    check(cert != nullptr, "certificate");
    // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    // The mask keeps 31 bits, so the serial is never negative, even where long has 32 bits.
    const long serial = static_cast<long>(std::random_device{}() & 0x7fffffff);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Validity starts a minute in the past, so a small clock difference or rounding to seconds
    // does not make the certificate not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 60 * 60);
    X509_set_pubkey(cert.get(), key.get());
    // This points into the certificate itself: entries added through it change the subject
    // directly, and it is not freed separately.
    X509_NAME* name = X509_get_subject_name(cert.get());
    // Each its own name: one whose subject equals its issuer's counts as self-signed.
    const std::string commonName = "loopback test server " + std::to_string(serial);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);

    CertPtr issuerCert;
    KeyPtr issuerKey;
    if (issuer) {
        // The temporary BIO lives until the end of the full expression, which covers the parse.
        issuerCert.reset(PEM_read_bio_X509(memoryOf(issuer->certificatePem).get(), nullptr, nullptr, nullptr));
        issuerKey.reset(PEM_read_bio_PrivateKey(memoryOf(issuer->privateKeyPem).get(), nullptr, nullptr, nullptr));
        check(issuerCert != nullptr && issuerKey != nullptr, "issuer");
        X509_set_issuer_name(cert.get(), X509_get_subject_name(issuerCert.get()));
    } else {
        // The name is copied, so this has to come after the common name was added; otherwise
        // issuer and subject would differ.
        X509_set_issuer_name(cert.get(), name);
    }

    std::string altNames;
    for (const auto& dns : dnsNames)
        altNames += (altNames.empty() ? "" : ",") + std::string("DNS:") + dns;
    for (const auto& ip : ipAddresses)
        altNames += (altNames.empty() ? "" : ",") + std::string("IP:") + ip;
    if (!altNames.empty()) addExtension(cert.get(), NID_subject_alt_name, altNames);
    if (issuer) {
        addExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), NID_key_usage, "critical,digitalSignature");
    } else {
        addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
    }
    addExtension(cert.get(), NID_ext_key_usage, "serverAuth");
    // Signing comes last because the signature covers the fields and extensions set above.
    // X509_sign returns the signature's length, or 0 on failure, hence the comparison with zero.
    check(X509_sign(cert.get(), issuer ? issuerKey.get() : key.get(), EVP_sha256()) > 0, "signature");

    TestCertificate out;
    BioPtr certBio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(certBio.get(), cert.get()) == 1, "certificate PEM");
    out.certificatePem = drain(certBio.get());
    BioPtr keyBio(BIO_new(BIO_s_mem()));
    // No cipher and no passphrase are given, so the key is written unencrypted and make can read
    // it back without a prompt when this certificate issues another.
    check(PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                   nullptr) == 1,
          "key PEM");
    out.privateKeyPem = drain(keyBio.get());
    return out;
}

}  // namespace

TestCertificate TestCertificate::generate(const std::vector<std::string>& dnsNames,
                                          const std::vector<std::string>& ipAddresses) {
    return make(dnsNames, ipAddresses, nullptr);
}

TestCertificate TestCertificate::issue(const std::vector<std::string>& dnsNames,
                                       const std::vector<std::string>& ipAddresses) const {
    return make(dnsNames, ipAddresses, this);
}

void TestCertificate::writeCertificate(const std::filesystem::path& file) const {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << certificatePem;
    check(static_cast<bool>(out), "write");
}

// Members are initialised in declaration order, so `dir_` exists before `path_` is built from it,
// and its destructor takes the written file away.
TestCertificateFile::TestCertificateFile(TestCertificate certificate)
    : certificate_(std::move(certificate)), path_(dir_.path() / "trusted.pem") {
    certificate_.writeCertificate(path_);
}

}  // namespace testsupport
