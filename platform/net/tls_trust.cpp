/*
 * Holds the process-wide extra CA file and applies trust and name settings to OpenSSL objects. The
 * path sits in a function-local static that is read and written under one mutex.
 */
#include "platform/net/tls_trust.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>

#include <mutex>

namespace platform {

namespace {

std::mutex& settingMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<std::filesystem::path>& setting() {
    static std::optional<std::filesystem::path> file;
    return file;
}

}  // namespace

void setExtraCaFile(std::optional<std::filesystem::path> file) {
    std::lock_guard lock(settingMutex());
    setting() = std::move(file);
}

std::optional<std::filesystem::path> extraCaFile() {
    std::lock_guard lock(settingMutex());
    // The return value is copied while the lock is still held; a reference would let callers read
    // the path during a change.
    return setting();
}

std::optional<std::filesystem::path> effectiveExtraCaFile(
    const std::optional<std::filesystem::path>& own) {
    return own ? own : extraCaFile();
}

bool addTrustedCertificates(ssl_ctx_st* context, const std::filesystem::path& pemFile) {
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    if (store == nullptr) {
        return false;
    }
    return X509_STORE_load_locations(store, pemFile.c_str(), nullptr) == 1;
}

bool expectPeerName(ssl_st* connection, std::string_view host, bool hostIsAddress) {
    // The SNI call below reads a C string, so a NUL inside the host would cut the name short. An
    // empty name would make OpenSSL skip the host check.
    if (host.empty() || host.find('\0') != std::string_view::npos) return false;
    X509_VERIFY_PARAM* param = SSL_get0_param(connection);
    // A string_view need not end in NUL, which the C calls rely on.
    const std::string name(host);
    if (hostIsAddress) {
        // An address is not sent as SNI.
        return X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) == 1;
    }
    return SSL_set_tlsext_host_name(connection, name.c_str()) == 1 &&
           X509_VERIFY_PARAM_set1_host(param, name.data(), name.size()) == 1;
}

}  // namespace platform
