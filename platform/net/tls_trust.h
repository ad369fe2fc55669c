#pragma once

#include <filesystem>
#include <optional>

struct ssl_ctx_st;

namespace platform {

// Peers are always verified against the system's certificate store. A PEM file of further
// trusted certificates can be added process-wide (tests trust their loopback server's
// generated certificate this way) or per client through its options.
void setExtraCaFile(std::optional<std::filesystem::path> file);
std::optional<std::filesystem::path> extraCaFile();

// The client's own setting when it has one, else the process-wide one.
std::optional<std::filesystem::path> effectiveExtraCaFile(
    const std::optional<std::filesystem::path>& own);

// Adds the certificates of a PEM file to an OpenSSL context's trust store, keeping what is
// there. False when the file cannot be read or holds no certificate.
bool addTrustedCertificates(ssl_ctx_st* context, const std::filesystem::path& pemFile);

}  // namespace platform
