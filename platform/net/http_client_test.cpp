/*
 * Checks the HTTP client end to end against real loopback servers instead of mocks. A test scripts
 * a server's reply or handler, sends a request through a client built on the spot, then compares
 * both sides: the reply or NetErrorKind the caller got, and the requests the server recorded. The
 * server's count matters as much as the reply, since several rules are about requests that must
 * not be sent. Timing checks use wide bounds around short time-outs. The process-wide CA setting
 * and the http_proxy variable outlive a single test, so the tests that change them put them back
 * before they end.
 */
#include "platform/net/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <cstdint>
#include <latch>
#include <stdexcept>
#include <thread>

#include "platform/concurrency/cancellation_error.h"
#include "platform/log/capture_log_sink.h"
#include "platform/net/net_error.h"
#include "platform/net/tls_trust.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/net_error_probe.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using testsupport::HttpReply;
using testsupport::LoopbackHttpServer;
using testsupport::RecordedHttpRequest;
using testsupport::netErrorKindOf;
using testsupport::TestCertificate;
using testsupport::TestCertificateFile;

// Leaves the method unset, which goes out as "GET"; tests needing another method set it on the
// result. The 5 s time-out keeps a hung exchange from blocking the run, and lies above the upper
// bounds the timing tests assert, so a call that ended only through it would fail them.
HttpRequest get(std::string url) {
    HttpRequest request;
    request.url = std::move(url);
    request.timeout = 5s;
    return request;
}

// Reads the clock anew at each call, so two checks in a row see slightly different values. The
// steady clock keeps the result free of changes to the system time.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Covers the plain round trip in both directions: what the caller set must reach the server
// unchanged, query string included, and the reply's status, body and headers must come back.
TEST(HttpClient, SendsMethodHeadersAndBodyAndReturnsTheReply) {
    LoopbackHttpServer server;
    HttpReply reply = HttpReply::ok(R"({"access_token":"t"})", "application/json");
    reply.headers.add("X-Request-Id", "r-1");
    server.respondWith(reply);

    HttpRequest request = get(server.url("/v1/stt/token?x=1"));
    request.method = "POST";
    request.headers.set("Authorization", "Bearer b-token");
    request.headers.set("Content-Type", "application/json");
    request.body = R"({"provider":"soniox","model":""})";
    const HttpResponse response = HttpClient().send(request);

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, R"({"access_token":"t"})");
    // Asked for in lower case on purpose: HTTP header names ignore case, so the lookup must too.
    EXPECT_EQ(response.headers.get("content-type"), "application/json");
    EXPECT_EQ(response.headers.get("X-Request-Id"), "r-1");

    // An ASSERT, not an EXPECT: the test has to stop here if nothing arrived, because the next
    // line indexes the first recorded request.
    ASSERT_EQ(server.requestCount(), 1u);
    const auto seen = server.requests()[0];
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/v1/stt/token?x=1");
    EXPECT_EQ(seen.headers.get("Authorization"), "Bearer b-token");
    EXPECT_EQ(seen.headers.get("Content-Type"), "application/json");
    // A client that sends "Expect: 100-continue" may hold the body back until the server answers,
    // so the header must not be added unasked.
    EXPECT_FALSE(seen.headers.contains("Expect"));
    EXPECT_EQ(seen.body, R"({"provider":"soniox","model":""})");
}

// The caller alone decides on "Content-Type": a body sent without one must not gain a default such
// as a form type.
TEST(HttpClient, AddsNoContentTypeOfItsOwn) {
    LoopbackHttpServer server;
    HttpRequest request = get(server.url());
    request.method = "PUT";
    request.body = "raw";
    EXPECT_EQ(HttpClient().send(request).status, 200);
    const auto seen = server.requests().at(0);
    EXPECT_EQ(seen.method, "PUT");
    EXPECT_EQ(seen.body, "raw");
    EXPECT_FALSE(seen.headers.contains("Content-Type"));
}

TEST(HttpClient, ErrorStatusesAndRefusedRedirectsComeBackAsReplies) {
    // Declared outside the loop so that its count at the end covers both redirect cases at once.
    LoopbackHttpServer elsewhere;
    const struct {
        HttpReply reply;
        int status;
    } cases[] = {
        {HttpReply::withStatus(401, "denied"), 401},
        {HttpReply::withStatus(429, "slow down"), 429},
        {HttpReply::redirect(302, elsewhere.url("/stolen")), 302},
        {HttpReply::redirect(307, elsewhere.url("/stolen")), 307},
    };
    // A new server per case. With default options the 302 and 307 are handed over just like the
    // 401 and 429: status, body and "Location" as the server sent them.
    for (const auto& c : cases) {
        LoopbackHttpServer server;
        server.respondWith(c.reply);
        const HttpResponse response = HttpClient().send(get(server.url()));
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.reply.body);
        EXPECT_EQ(response.headers.get("Location"), c.reply.headers.get("Location"));
    }
    EXPECT_EQ(elsewhere.requestCount(), 0u) << "a refused redirect's location was contacted";
}

TEST(HttpClient, FollowsRedirectsOnlyWhenAsked) {
    LoopbackHttpServer target;
    target.respondWith(HttpReply::ok("arrived"));
    LoopbackHttpServer server;
    server.respondWith(HttpReply::redirect(302, target.url("/here")));

    HttpClientOptions options;
    options.followRedirects = true;
    const HttpResponse response = HttpClient(options).send(get(server.url()));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "arrived");
    // The caller sees the head of the last reply alone; headers of the hops before it must not be
    // merged in.
    EXPECT_FALSE(response.headers.contains("Location")) << "headers of the redirect itself leaked";
    EXPECT_EQ(target.requests().at(0).target, "/here");
}

TEST(HttpClient, AFollowedRedirectSendsSecretHeadersOnlyWithinTheOrigin) {
    const char* const secretHeaders[] = {"Authorization", "x-api-key", "x-goog-api-key", "Cookie"};
    // One chain per row: the path it starts at, which of the two servers receives the final
    // "/landed", and whether the secret headers are still present there.
    const struct {
        const char* start;
        bool landsOnOtherPort;
        bool secretsArrive;
    } cases[] = {
        {"/same", false, true},
        {"/away", true, false},
        // Once the chain has left the origin, nothing secret goes out again, not even back home.
        {"/away-and-back", false, false},
    };
    HttpClientOptions following;
    following.followRedirects = true;
    for (const auto& c : cases) {
        LoopbackHttpServer server;
        LoopbackHttpServer otherPort;  // the same host on another port: another origin
        // The two handlers point at each other's URL, so both servers exist before either handler
        // is set. "/away-and-back" runs server, otherPort "/back" by 302, then server "/landed" by
        // 301: it ends at its first origin, yet counts as having left it.
        server.setHandler([&](const RecordedHttpRequest& request) {
            if (request.target == "/same") return HttpReply::redirect(307, "/landed");
            if (request.target == "/away") return HttpReply::redirect(302, otherPort.url("/landed"));
            if (request.target == "/away-and-back") return HttpReply::redirect(302, otherPort.url("/back"));
            return HttpReply::ok("landed");
        });
        otherPort.setHandler([&](const RecordedHttpRequest& request) {
            if (request.target == "/back") return HttpReply::redirect(301, server.url("/landed"));
            return HttpReply::ok("landed");
        });
        HttpRequest request = get(server.url(c.start));
        for (const char* name : secretHeaders) request.headers.set(name, "secret-value");
        // The control: an ordinary header has to survive every hop, so missing secrets can't be
        // explained by all headers being dropped.
        request.headers.set("X-Trace", "t-1");
        const HttpResponse response = HttpClient(following).send(request);
        EXPECT_EQ(response.status, 200) << c.start;
        EXPECT_EQ(response.body, "landed") << c.start;

        // The landing is the last request its server gets. For "/away-and-back" that is the first
        // server again, whose earlier request still carried the secrets, so the first entry would
        // be the wrong one to check.
        const RecordedHttpRequest landed = (c.landsOnOtherPort ? otherPort : server).requests().back();
        EXPECT_EQ(landed.target, "/landed") << c.start;
        EXPECT_EQ(landed.headers.get("X-Trace"), "t-1") << c.start;
        for (const char* name : secretHeaders) {
            EXPECT_EQ(landed.headers.contains(name), c.secretsArrive) << c.start << ": " << name;
        }
    }
}

TEST(HttpClient, AFollowedRedirectKeepsOrDropsTheMethodAndBodyByItsStatus) {
    // The outcome hangs on status and method together: 302 turns a "POST" into a "GET" but leaves
    // a "PUT" alone, while 303 turns even a "PUT" into a "GET". 307 and 308 repeat method and
    // body.
    const struct {
        int status;
        const char* method;
        const char* followedWith;
        bool bodyKept;
    } cases[] = {
        {301, "POST", "GET", false}, {302, "POST", "GET", false}, {303, "PUT", "GET", false},
        {302, "PUT", "PUT", true},   {307, "POST", "POST", true}, {308, "POST", "POST", true},
    };
    HttpClientOptions following;
    following.followRedirects = true;
    for (const auto& c : cases) {
        LoopbackHttpServer server;
        server.setHandler([&](const RecordedHttpRequest& request) {
            return request.target == "/start" ? HttpReply::redirect(c.status, "/next") : HttpReply::ok("done");
        });
        HttpRequest request = get(server.url("/start"));
        request.method = c.method;
        request.headers.set("Content-Type", "application/json");
        request.body = "{}";
        EXPECT_EQ(HttpClient(following).send(request).body, "done");
        // Exactly two requests, the first and the followed one; the ASSERT also guards the index
        // below.
        ASSERT_EQ(server.requestCount(), 2u);
        const RecordedHttpRequest next = server.requests()[1];
        EXPECT_EQ(next.method, c.followedWith) << c.status << " " << c.method;
        EXPECT_EQ(next.body, c.bodyKept ? "{}" : "") << c.status << " " << c.method;
        // "Content-Type" describes the body, so it has to go when the body goes and stay when it
        // stays.
        EXPECT_EQ(next.headers.contains("Content-Type"), c.bodyKept) << c.status << " " << c.method;
    }
}

TEST(HttpClient, AnEndlessRedirectChainEndsAtTheHopLimit) {
    LoopbackHttpServer server;
    // Every path gets the same redirect, so only the client's own limit can end the chain.
    server.respondWith(HttpReply::redirect(302, "/again"));
    HttpClientOptions following;
    following.followRedirects = true;
    EXPECT_EQ(netErrorKindOf([&] { HttpClient(following).send(get(server.url())); }),
              NetErrorKind::badServerResponse);
    // The first request is not a redirect, hence the extra one: with a limit of 10, the server
    // sees 1 + 10 = 11 requests, and the eleventh reply's redirect is the one not followed.
    EXPECT_EQ(server.requestCount(), static_cast<std::size_t>(HttpClient::kMaxRedirects + 1));
}

TEST(HttpClient, ABodyPastTheLimitIsRefusedAsSoonAsItShows) {
    // 64 * 1024 = 65536 bytes; the declared 1 << 30 is 16384 times that.
    constexpr std::size_t kLimit = 64 * 1024;
    // Covers the two ways to notice an oversized body: from the declared length at the head, and
    // by counting when chunks announce no total. The 23-digit length fits no 64-bit integer, so a
    // parser that wraps or gives up on overflow would miss it.
    const struct {
        const char* name;
        HttpReply reply;
    } cases[] = {
        {"declared", HttpReply::declaring(std::uint64_t{1} << 30)},
        {"declared past any number", [] {
             HttpReply reply = HttpReply::declaring(0);
             reply.headers.set("Content-Length", "99999999999999999999999");
             return reply;
         }()},
        {"chunked", HttpReply::endlessChunks(2 * kLimit, 4096)},
    };
    HttpClientOptions limited;
    limited.maxBodyBytes = kLimit;
    for (const auto& c : cases) {
        LoopbackHttpServer server;
        server.respondWith(c.reply);
        // Counts what the handler is given, since the limit also binds the bytes delivered before
        // the error. A reply refused by its declared length may deliver none.
        std::size_t handed = 0;
        HttpBodyHandler handler;
        handler.onData = [&](std::string_view bytes) { handed += bytes.size(); };
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(netErrorKindOf([&] { HttpClient(limited).stream(get(server.url()), handler); }),
                  NetErrorKind::tooLarge)
            << c.name;
        // Well under the request's 5 s time-out, so the refusal came from the limit and not from
        // waiting for a body that never arrives.
        EXPECT_LT(secondsSince(start), 1.0) << c.name;
        EXPECT_LE(handed, kLimit) << c.name;
    }

    // Up to the limit itself, declared or not, a body arrives whole.
    LoopbackHttpServer server;
    // Exactly 65536 bytes, sent in pieces of 4096: the limit is inclusive, so an off-by-one
    // comparison would fail here.
    HttpReply exact = HttpReply::ok(std::string(kLimit, 'e'));
    exact.chunkSize = 4096;
    server.respondWith(exact);
    EXPECT_EQ(HttpClient(limited).send(get(server.url())).body.size(), kLimit);
    HttpRequest head = get(server.url());
    head.method = "HEAD";
    // A reply to "HEAD" states the length a "GET" would have and carries no body. Applying the
    // limit to that number would refuse a reply of zero body bytes.
    server.respondWith(HttpReply::declaring(std::uint64_t{1} << 30));
    EXPECT_EQ(HttpClient(limited).send(head).status, 200) << "a HEAD reply's length is no body";
}

TEST(HttpClient, AReplyThatIsNotHttpHasStatusZero) {
    LoopbackHttpServer server;
    HttpReply reply;
    // No HTTP status line, so there is nothing to parse: the raw bytes come back as the body, line
    // end included, and the status stays 0.
    reply.raw = "SSH-2.0-OpenSSH\r\n";
    server.respondWith(reply);
    const HttpResponse response = HttpClient().send(get(server.url()));
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.body, "SSH-2.0-OpenSSH\r\n");
}

TEST(HttpClient, TransportFailuresAreNetErrorsOfTheirKind) {
    // A port that was just free and is no longer listened on.
    std::string closedUrl;
    {
        LoopbackHttpServer gone;
        // The URL is copied out so that it outlives the server, whose port closes at the end of
        // this block.
        closedUrl = gone.url();
    }
    EXPECT_EQ(netErrorKindOf([&] { HttpClient().send(get(closedUrl)); }),
              NetErrorKind::cannotConnect);
    // Refused for its scheme, so nothing needs to listen at that address.
    EXPECT_EQ(netErrorKindOf([&] { HttpClient().send(get("ftp://127.0.0.1/x")); }),
              NetErrorKind::badUrl);

    LoopbackHttpServer server;
    HttpReply dropped;
    dropped.raw = "";  // closes without a byte of reply
    server.respondWith(dropped);
    EXPECT_EQ(netErrorKindOf([&] { HttpClient().send(get(server.url())); }),
              NetErrorKind::connectionLost);
}

TEST(HttpClient, TheRequestTimeOutEndsASilentExchange) {
    LoopbackHttpServer server;
    HttpReply silent;
    silent.silent = true;
    server.respondWith(silent);

    HttpRequest request = get(server.url());
    // Replaces the helper's 5 s. The lower bound of 0.19 s below shows that the client really
    // waited, with 10 ms of slack for timer rounding.
    request.timeout = 200ms;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(netErrorKindOf([&] { HttpClient().send(request); }), NetErrorKind::timedOut);
    EXPECT_GE(secondsSince(start), 0.19);
    EXPECT_LT(secondsSince(start), 2.0);
}

TEST(HttpClient, TheTotalTimeOutEndsATrickleThatTheRequestTimeOutWouldAllow) {
    LoopbackHttpServer server;
    HttpReply trickle = HttpReply::ok(std::string(100, 'x'));
    trickle.chunkSize = 1;
    trickle.chunkDelay = 20ms;  // two seconds in all, never silent for long
    server.respondWith(trickle);

    HttpRequest request = get(server.url());
    // Bytes arrive every 20 ms, so this limit on silence isn't reached. Only the 300 ms total can
    // end the call, about 15 of the 100 bytes in.
    request.timeout = 1s;
    HttpClientOptions options;
    options.totalTimeout = 300ms;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(netErrorKindOf([&] { HttpClient(options).send(request); }), NetErrorKind::timedOut);
    // Below the two seconds the full trickle takes, so the call can't simply have run to its end.
    EXPECT_LT(secondsSince(start), 1.5);
}

TEST(HttpClient, AStopEndsATransferBlockedMidBodyPromptly) {
    LoopbackHttpServer server;
    HttpReply stall = HttpReply::ok(std::string(10000, 'y'));
    // The server goes quiet after 1000 of 10000 bytes, which leaves the client blocked in a read
    // when the stop arrives.
    stall.stallAfter = 1000;
    server.respondWith(stall);

    // Holds the stop back until body bytes have arrived; an earlier stop would test a call that
    // had not reached the body.
    std::latch firstBytes(1);
    std::size_t received = 0;
    bool cancelled = false;
    HttpBodyHandler handler;
    handler.onData = [&](std::string_view bytes) {
        // Counts down on the first piece only: the latch starts at 1, and taking it below zero is
        // undefined behaviour.
        if (received == 0) firstBytes.count_down();
        received += bytes.size();
    };
    // The token is the thread's own, so request_stop on the jthread reaches the client call. The
    // exception is caught inside the thread because one that escapes a thread function ends the
    // process.
    std::jthread transfer([&](std::stop_token stop) {
        try {
            HttpClient().stream(get(server.url()), handler, stop);
        } catch (const CancellationError&) {
            cancelled = true;
        }
    });
    firstBytes.wait();
    const auto start = std::chrono::steady_clock::now();
    transfer.request_stop();
    // Joining first makes it valid to read received and cancelled below without a lock: the thread
    // that wrote them has finished.
    transfer.join();
    EXPECT_TRUE(cancelled);
    EXPECT_LT(secondsSince(start), 0.5);
    EXPECT_EQ(received, 1000u);
}

TEST(HttpClient, AnAlreadyStoppedCallSendsNothing) {
    LoopbackHttpServer server;
    std::stop_source stop;
    // Requested before the call begins, so the client has to look at the token before it sends
    // anything.
    stop.request_stop();
    EXPECT_THROW(HttpClient().send(get(server.url()), stop.get_token()), CancellationError);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(HttpClient, StreamsALargeBodyToTheSinkAfterTheHead) {
    std::string body(4 * 1024 * 1024 + 7, '\0');
    // The pattern repeats every 251 bytes, which doesn't divide the 64 KiB piece size, so lost or
    // swapped pieces show: byte 0 is 0, while byte 65536 is 65536 * 31 % 251 = 22.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 31 % 251);
    LoopbackHttpServer server;
    HttpReply reply = HttpReply::ok(body, "application/octet-stream");
    reply.status = 206;
    // Matches the body built above: 4 * 1024 * 1024 + 7 = 4194311 bytes, the last at offset
    // 4194310.
    reply.headers.set("Content-Range", "bytes 0-4194310/4194311");
    reply.chunkSize = 64 * 1024;
    server.respondWith(reply);

    std::optional<HttpResponseHead> headAtFirstByte;
    std::optional<HttpResponseHead> reported;
    std::string sink;
    std::size_t pieces = 0;
    HttpBodyHandler handler;
    handler.onResponse = [&](const HttpResponseHead& head) { reported = head; };
    handler.onData = [&](std::string_view bytes) {
        // Takes a snapshot of the head as known when the first piece arrives. Had onResponse not
        // run by then, the copy would be empty and the ASSERT below would stop the test before it
        // is dereferenced.
        if (pieces++ == 0) headAtFirstByte = reported;
        sink.append(bytes);
    };
    HttpRequest request = get(server.url("/model.bin"));
    request.headers.set("Range", "bytes=0-");
    const HttpResponseHead head = HttpClient().stream(request, handler);

    EXPECT_EQ(head.status, 206);
    EXPECT_EQ(head.headers.get("Content-Range"), "bytes 0-4194310/4194311");
    ASSERT_TRUE(headAtFirstByte.has_value()) << "the head came after the body";
    EXPECT_EQ(headAtFirstByte->status, 206);
    EXPECT_GT(pieces, 1u);
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print two bodies of 4 MiB.
    EXPECT_TRUE(sink == body) << "the body arrived changed";
    EXPECT_EQ(server.requests().at(0).headers.get("Range"), "bytes=0-");
}

TEST(HttpClient, ASinkThatThrowsEndsTheTransferWithItsError) {
    LoopbackHttpServer server;
    HttpReply reply = HttpReply::ok(std::string(1 << 20, 'z'));
    reply.chunkSize = 4096;
    server.respondWith(reply);

    HttpBodyHandler handler;
    // Throws on the first piece, with most of the 1 MiB body still to come.
    handler.onData = [](std::string_view) { throw std::runtime_error("disk full"); };
    try {
        HttpClient().stream(get(server.url()), handler);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        // The text is compared because the type alone would also accept some other runtime_error
        // raised on the way.
        EXPECT_STREQ(error.what(), "disk full");
    }

    HttpBodyHandler refusing;
    // Refusing at the head must end the call before any body byte: a caller can reject a status
    // without its onData ever running.
    refusing.onResponse = [](const HttpResponseHead&) { throw std::runtime_error("unwanted"); };
    bool dataAfterRefusal = false;
    refusing.onData = [&](std::string_view) { dataAfterRefusal = true; };
    EXPECT_THROW(HttpClient().stream(get(server.url()), refusing), std::runtime_error);
    EXPECT_FALSE(dataAfterRefusal);
}

TEST(HttpClientTls, TrustsAGeneratedCertificateOnlyThroughTheExtraCaSetting) {
    const TestCertificateFile trusted;
    LoopbackHttpServer server({.tls = trusted.certificate()});
    server.respondWith(HttpReply::ok("secure"));
    ASSERT_TRUE(server.url().starts_with("https://127.0.0.1:"));

    HttpClientOptions trusting;
    trusting.extraCaFile = trusted.path();
    const HttpResponse response = HttpClient(trusting).send(get(server.url()));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "secure");

    // The same server and certificate, now without the setting: trust given to one client must not
    // carry over to the next.
    EXPECT_EQ(netErrorKindOf([&] { HttpClient().send(get(server.url())); }),
              NetErrorKind::tlsFailure);
    // The one request is the trusted client's. The second call fails in the handshake, before its
    // request, headers included, could be sent.
    EXPECT_EQ(server.requestCount(), 1u) << "an untrusted peer received the request";
}

TEST(HttpClientTls, TheProcessWideSettingServesClientsWithoutOne) {
    const TestCertificateFile trusted;
    LoopbackHttpServer server({.tls = trusted.certificate()});
    setExtraCaFile(trusted.path());
    // Kept in a local so that the process-wide setting is cleared before the result is checked.
    const int status = HttpClient().send(get(server.url())).status;
    setExtraCaFile(std::nullopt);
    EXPECT_EQ(status, 200);
}

TEST(HttpClientTls, ATrustedCertificateForAnotherHostIsRefused) {
    // The certificate is trusted below but names only "elsewhere.test", while the client connects
    // to 127.0.0.1. The refusal therefore comes from the host name check and not from missing
    // trust.
    const TestCertificateFile otherHost(TestCertificate::generate({"elsewhere.test"}, {}));
    LoopbackHttpServer server({.tls = otherHost.certificate()});

    HttpClientOptions trusting;
    trusting.extraCaFile = otherHost.path();
    EXPECT_EQ(netErrorKindOf([&] { HttpClient(trusting).send(get(server.url())); }),
              NetErrorKind::tlsFailure);
}

// The proxy server is a loopback server; the targets lie on 127.0.0.2, which is not on the
// client's list of hosts that never use a proxy, and where nothing listens.
TEST(HttpClientProxy, SchemeProxiesReplaceTheEnvironmentSchemeByScheme) {
    LoopbackHttpServer proxy;
    const std::string proxyAddress = "127.0.0.1:" + std::to_string(proxy.port());
    // The environment names the proxy too: a scheme without its own entry must ignore it.
    const char* previous = std::getenv("http_proxy");
    // Copied into a string at once: the pointer from getenv may no longer be valid after the
    // setenv below.
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv("http_proxy", proxyAddress.c_str(), 1);

    // One row per combination of request scheme and configured entry. An "http" request through a
    // proxy arrives there with the full URL as its target; an "https" one arrives as "CONNECT"
    // with host and port, 443 when the URL names none.
    struct Case {
        HttpClientOptions::SchemeProxies proxies;
        std::string url;
        std::optional<std::string> seenMethod;  // none: the request went direct
        std::string seenTarget;
    };
    const std::string direct = "http://127.0.0.2:" + std::to_string(proxy.port()) + "/m?x=1";
    const Case cases[] = {
        {{.http = proxyAddress, .https = std::nullopt}, direct, "GET", direct},
        {{.http = std::nullopt, .https = proxyAddress}, direct, std::nullopt, ""},
        {{.http = std::nullopt, .https = proxyAddress}, "https://127.0.0.2/m", "CONNECT",
         "127.0.0.2:443"},
        {{.http = proxyAddress, .https = std::nullopt}, "https://127.0.0.2:1/m", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // The proxy is shared by all rows, so each row is judged by the change in its count and
        // not by the total.
        const std::size_t before = proxy.requestCount();
        HttpClientOptions options;
        options.proxiesByScheme = c.proxies;
        try {
            HttpClient(options).send(get(c.url));
        } catch (const NetError&) {
            // Only where the request went matters here.
        }
        if (c.seenMethod) {
            ASSERT_EQ(proxy.requestCount(), before + 1);
            EXPECT_EQ(proxy.requests().back().method, *c.seenMethod);
            EXPECT_EQ(proxy.requests().back().target, c.seenTarget);
        } else {
            // No new request means the call went direct. In the plain "http" row this also shows
            // that the http_proxy variable, which names this very proxy, was ignored.
            EXPECT_EQ(proxy.requestCount(), before);
        }
    }
    // A variable that was not set before is removed again, since an empty value is not the same as
    // none.
    if (saved) {
        ::setenv("http_proxy", saved->c_str(), 1);
    } else {
        ::unsetenv("http_proxy");
    }
}

TEST(HttpClientLog, LogLinesCarryNoSecret) {
    // Lowered to debug before the call so that the client's most detailed lines are captured and
    // checked too.
    ScopedMinimumLogLevel level(LogLevel::debug);
    ScopedLogCapture capture;
    LoopbackHttpServer server;
    HttpRequest request = get(server.url("/x?token=url-secret&model=a"));
    request.headers.set("Authorization", "Bearer header-secret");
    HttpClient().send(request);

    const auto messages = capture.messages();
    ASSERT_FALSE(messages.empty());
    bool describedRequest = false;
    for (const auto& message : messages) {
        EXPECT_EQ(message.find("url-secret"), std::string::npos) << message;
        EXPECT_EQ(message.find("header-secret"), std::string::npos) << message;
        // "model=a" is no secret, but it has to be missing as well: the whole query is cut from
        // logged URLs, not just parameters that look sensitive.
        EXPECT_EQ(message.find("model=a"), std::string::npos) << message;
        // One matching line is enough. It has to show method, URL without query and the redacted
        // header, so a client that logged nothing about the request would not pass.
        describedRequest = describedRequest ||
                           message.find("GET " + server.url("/x") + " [Authorization: <redacted>]") !=
                               std::string::npos;
    }
    EXPECT_TRUE(describedRequest);
}

}  // namespace
}  // namespace platform
