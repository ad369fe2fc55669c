#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

struct ssl_ctx_st;
struct ssl_st;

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

// Before a client's handshake: names the server (SNI) and sets the host name, or for an address
// the IP address, that the server's certificate must carry. False when any of it cannot be set:
// the handshake must then not go on, or any trusted certificate would pass.
bool expectPeerName(ssl_st* connection, std::string_view host, bool hostIsAddress);

}  // namespace platform
