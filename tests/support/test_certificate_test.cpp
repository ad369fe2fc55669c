/*
 * Checks the generated certificates with real TLS handshakes between a WebSocket client and a
 * loopback server. Each attempt trusts one authority through a temporary CA file and reports
 * whether the connection opened. The accepted cases come first, then three certificates the same
 * authority must not vouch for.
 */
#include "tests/support/test_certificate.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/net/net_error.h"
#include "platform/net/websocket_client.h"
#include "tests/support/loopback_websocket_server.h"

namespace testsupport {
namespace {

// Whether a client that trusts `authority` alone completes its handshake with `server`.
bool trustedBy(const TestCertificate& authority, const LoopbackWebSocketServer& server) {
    // Declared before the client so that it is destroyed after it: the CA file stays on disk for
    // the client's whole life.
    const TestCertificateFile trusted(authority);
    platform::HttpRequest request;
    request.url = server.url("/");
    request.timeout = std::chrono::duration<double>(5.0);
    platform::WebSocketOptions options;
    options.extraCaFile = trusted.path();
    platform::WebSocketClient client(request, options);
    try {
        client.waitUntilOpen();
        return true;
    } catch (const platform::NetError& error) {
        // A timeout or refused connection would also return false, so the kind is checked to make
        // sure that the certificate was the cause.
        EXPECT_EQ(error.kind(), platform::NetErrorKind::tlsFailure);
        return false;
    }
}

TEST(TestCertificate, AnIssuedCertificateIsTrustedThroughItsAuthorityAndIssuesNothingItself) {
    const TestCertificate authority = TestCertificate::generate();
    const TestCertificate issued = authority.issue();
    for (const TestCertificate* served : {&issued, &authority}) {
        LoopbackWebSocketServer server({.tls = *served});
        EXPECT_TRUE(trustedBy(authority, server));
        EXPECT_EQ(server.failedTlsHandshakes(), 0u);
    }

    // Signed by another authority, or by an issued certificate, which is no authority; or issued
    // for another host.
    const struct {
        const char* what;
        TestCertificate served;
    } untrusted[] = {
        {"another authority's", TestCertificate::generate().issue()},
        {"an issued one's", issued.issue()},
        {"for another host", authority.issue({"elsewhere.test"}, {})},
    };
    for (const auto& c : untrusted) {
        SCOPED_TRACE(c.what);
        // A new server for each case keeps failures of earlier cases out of the count awaited
        // below.
        LoopbackWebSocketServer server({.tls = c.served});
        EXPECT_FALSE(trustedBy(authority, server));
        EXPECT_TRUE(server.waitForFailedTlsHandshakes(1));
        EXPECT_TRUE(server.handshakes().empty()) << "the untrusted server saw the upgrade request";
    }
}

}  // namespace
}  // namespace testsupport
