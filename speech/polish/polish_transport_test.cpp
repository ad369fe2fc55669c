/*
 * Runs the production transport against a local test server and checks what reaches the caller: an
 * error status with its body, an unfollowed redirect, or an exception for an oversized reply, a
 * silent peer or a stop. Each test scripts the server first, then sends through a transport built
 * for that call. The size and timeout tests also measure time, because the right error must not
 * come late.
 */
#include "speech/polish/polish_transport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "platform/concurrency/cancellation_probe.h"
#include "platform/net/net_error.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/net_error_probe.h"

namespace velmar {
namespace {

using testsupport::HttpReply;
using testsupport::LoopbackHttpServer;

platform::HttpRequest post(const LoopbackHttpServer& server, const std::string& path) {
    platform::HttpRequest request;
    request.method = "POST";
    request.url = server.url(path);
    request.headers.set("Content-Type", "application/json");
    request.body = R"({"input":"text"})";
    return request;
}

TEST(URLSessionPolishTransport, ReturnsTheWholeReplyWhateverItsStatus) {
    LoopbackHttpServer server;
    HttpReply reply = HttpReply::withStatus(429, R"({"error":"rate limited"})");
    // The body is 24 bytes, so with chunks of 5 the comparison below holds only if the pieces are
    // joined in order.
    reply.chunkSize = 5;
    server.respondWith(reply);
    const PolishReply got = URLSessionPolishTransport().send(post(server, "/v1/responses"), 5.0, {});
    EXPECT_EQ(got.status, 429);
    EXPECT_EQ(got.body, R"({"error":"rate limited"})");
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].body, R"({"input":"text"})");
}

TEST(URLSessionPolishTransport, HandsARedirectBackWithoutFollowingIt) {
    LoopbackHttpServer server;
    server.setHandler([&server](const testsupport::RecordedHttpRequest& request) {
        // A followed redirect would arrive here as a second request and spoil both expectations
        // below.
        if (request.target == "/elsewhere") return HttpReply::ok("followed");
        return HttpReply::redirect(302, server.url("/elsewhere"));
    });
    EXPECT_EQ(URLSessionPolishTransport().send(post(server, "/v1/messages"), 5.0, {}).status, 302);
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST(URLSessionPolishTransport, RefusesAReplyPastItsLimitAtOnce) {
    constexpr std::size_t kLimit = URLSessionPolishTransport::kMaxReplyBytes;
    // The first reply announces 1 GiB, which can be refused from the length alone; the second
    // comes in chunks and is sized 64 KiB past the limit.
    for (const HttpReply& reply : {HttpReply::declaring(std::uint64_t{1} << 30),
                                   HttpReply::endlessChunks(kLimit + 64 * 1024, 64 * 1024)}) {
        LoopbackHttpServer server;
        server.respondWith(reply);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(testsupport::netErrorKindOf(
                      [&] { URLSessionPolishTransport().send(post(server, "/v1/responses"), 5.0, {}); }),
                  platform::NetErrorKind::tooLarge);
        // The bound lies well under the 5 s timeout, so waiting that timeout out would fail the
        // test.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
}

TEST(URLSessionPolishTransport, GivesUpOnASilentPeerAfterTheTimeOut) {
    LoopbackHttpServer server;
    HttpReply silent;
    silent.silent = true;
    server.respondWith(silent);
    const auto start = std::chrono::steady_clock::now();
    // A timeout of 0.2 s makes the overall limit 1.2 s, so even the longer of the two ends inside
    // the 2 s bound.
    EXPECT_EQ(testsupport::netErrorKindOf([&] { URLSessionPolishTransport().send(post(server, "/x"), 0.2, {}); }),
              platform::NetErrorKind::timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(URLSessionPolishTransport, EndsPromptlyWhenTheCallerStops) {
    LoopbackHttpServer server;
    HttpReply silent;
    silent.silent = true;
    server.respondWith(silent);
    // With a timeout of 30 s, a prompt end has to come from the stop request and not from the
    // clock.
    const platform::HttpRequest request = post(server, "/x");
    EXPECT_TRUE(platform::stopEndsWaitPromptly(
        [&](std::stop_token stop) { URLSessionPolishTransport().send(request, 30.0, stop); }));
}

}  // namespace
}  // namespace velmar
