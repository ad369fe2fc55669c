/*
 * Runs expectPeerName on real OpenSSL connections that never start a handshake, then reads back
 * what was stored. Accepted rows must show the server name and the name to verify, or for an
 * address only the IP; refused rows check just the false result.
 */
#include "platform/net/tls_trust.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>

namespace platform {
namespace {

struct PeerNameCase {
    std::string host;
    bool isAddress;
    bool settable;
};

TEST(ExpectPeerName, SetsTheServerNameAndTheNameToVerifyOrRefuses) {
    using Context = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;
    using Connection = std::unique_ptr<SSL, decltype(&SSL_free)>;
    const Context context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    ASSERT_TRUE(context);
    // The explicit length 21 counts 10 characters, the NUL and 10 more; without it the string
    // would end at the NUL and become an acceptable name.
    const PeerNameCase cases[] = {
        {"stt-rt.soniox.com", false, true},
        {"127.0.0.1", true, true},
        {"::1", true, true},
        {std::string(300, 'a'), false, false},  // longer than a server name may be
        {std::string("soniox.com\0.evil.test", 21), false, false},
        {"", false, false},
        {"not-an-address", true, false},
    };
    for (const auto& c : cases) {
        // A new connection for each row keeps names set by an earlier row from showing up in a
        // later one.
        const Connection connection(SSL_new(context.get()), SSL_free);
        ASSERT_TRUE(connection);
        EXPECT_EQ(expectPeerName(connection.get(), c.host, c.isAddress), c.settable) << c.host;
        if (!c.settable) continue;
        const char* sent = SSL_get_servername(connection.get(), TLSEXT_NAMETYPE_host_name);
        const char* verified = X509_VERIFY_PARAM_get0_host(SSL_get0_param(connection.get()), 0);
        if (c.isAddress) {
            EXPECT_EQ(sent, nullptr) << c.host;  // an address is no server name
            EXPECT_EQ(verified, nullptr) << c.host;
            // This getter returns an allocated string that the caller must free; OPENSSL_free
            // accepts null, so a failed expectation above it does no harm.
            char* address = X509_VERIFY_PARAM_get1_ip_asc(SSL_get0_param(connection.get()));
            EXPECT_NE(address, nullptr) << c.host;
            OPENSSL_free(address);
        } else {
            EXPECT_STREQ(sent, c.host.c_str());
            EXPECT_STREQ(verified, c.host.c_str());
        }
    }
}

}  // namespace
}  // namespace platform
