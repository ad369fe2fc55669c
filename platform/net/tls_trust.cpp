#include "platform/net/tls_trust.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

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

}  // namespace platform
