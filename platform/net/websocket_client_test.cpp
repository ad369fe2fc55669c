/*
 * Drives WebSocketClient through real connections to loopback servers that each test creates. The
 * usual path is that to() turns a server's URL into a request, the client starts connecting in its
 * constructor, nextPeer() hands over the server's side of that connection, and what one side
 * sends, closes or drops is then observed from the other. Failures are read as error kinds through
 * netErrorKindOf, often on a second call as well, because a connection that has failed or closed
 * must go on failing with the same kind. SilentServer covers the time before a handshake
 * completes, and Session bundles a connected client, its server and the peer.
 */
#include "platform/net/websocket_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <thread>
#include <vector>

#include "platform/concurrency/cancellation_error.h"
#include "platform/concurrency/cancellation_probe.h"
#include "platform/log/capture_log_sink.h"
#include "platform/net/net_error.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/loopback_websocket_server.h"
#include "tests/support/net_error_probe.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using testsupport::LoopbackWebSocketServer;
using testsupport::netErrorKindOf;
using testsupport::TestCertificate;
using testsupport::TestCertificateFile;

// The five seconds bound the handshake only, so a connection that never opens fails its test
// instead of hanging it. Tests that measure shorter time-outs rely on this value being much larger
// than theirs.
HttpRequest to(std::string url) {
    HttpRequest request;
    request.url = std::move(url);
    request.timeout = 5s;
    return request;
}

// An HTTP server that reads the upgrade request and never answers, and its URL as a WebSocket
// URL.
struct SilentServer {
    // The member http is already constructed when this body runs, and the silent reply is set
    // before a caller can obtain the URL, so no client can reach the server while it still has
    // another reply.
    SilentServer() {
        testsupport::HttpReply hold;
        hold.silent = true;
        http.respondWith(hold);
    }
    std::string url() const { return "ws" + http.url().substr(4); }
    testsupport::LoopbackHttpServer http;
};

// A client connected to a fresh loopback server, and the server's side of the connection.
struct Session {
    // The peer may come back null, and a constructor cannot use gtest's fatal assertions, so each
    // test checks session.peer before it goes on.
    explicit Session(testsupport::LoopbackWebSocketOptions options = {})
        : server(std::move(options)), client(to(server.url())), peer(server.nextPeer()) {}
    // The declaration order matters: members are initialised in this order, the client needs the
    // server's URL, and nextPeer() needs a client that is already connecting. Destruction runs in
    // reverse, so the client goes before its server.
    LoopbackWebSocketServer server;
    WebSocketClient client;
    std::shared_ptr<testsupport::LoopbackWebSocketPeer> peer;
};

// Fills the buffer with a fixed pattern rather than one repeated value, so lost, repeated or
// shifted bytes make a comparison fail. Values wrap at 256: index 0 gives 3, index 1 gives 10,
// index 36 gives 255 and index 37 gives 262, stored as 6. The same size gives the same bytes,
// which lets a test rebuild the expected message instead of keeping it.
std::vector<std::uint8_t> pcm(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
}

TEST(WebSocketClient, TextAndBinaryMessagesTravelUnchangedBothWays) {
    LoopbackWebSocketServer server;
    WebSocketClient client(to(server.url("/v1/listen")));
    auto peer = server.nextPeer();
    ASSERT_TRUE(peer);

    // The sizes cover the three length encodings of a WebSocket frame: up to 125 bytes in the
    // header itself, up to 65535 in a 16-bit field (3200 and 8000), and beyond that in a 64-bit
    // field (300000). The empty text must arrive as a message of its own, and the Czech one checks
    // multi-byte UTF-8. All stay under the default limit of 1048576 bytes.
    const std::vector<WebSocketMessage> messages = {
        WebSocketMessage::text(R"({"type":"Finalize"})"),
        WebSocketMessage::text(""),
        WebSocketMessage::text("Příliš žluťoučký kůň"),
        WebSocketMessage::binary(pcm(3200)),
        WebSocketMessage::binary(std::vector<std::uint8_t>(8000, 0)),
        WebSocketMessage::binary(pcm(300000)),
    };
    // Each message makes the full round trip before the next one starts, so a mismatch belongs to
    // the message at hand.
    for (const auto& message : messages) {
        client.send(message);
        EXPECT_EQ(peer->receive(), message);
        ASSERT_TRUE(peer->send(message));
        EXPECT_EQ(client.receive(), message);
    }
    EXPECT_EQ(client.statusCode(), 101);
}

TEST(WebSocketClient, TheServerSeesTheRequestHeadersAndTarget) {
    LoopbackWebSocketServer server;
    HttpRequest request = to(server.url("/v1/listen?model=nova-3&language=cs"));
    request.headers.set("Authorization", "Token dg-key");
    request.headers.set("OpenAI-Beta", "realtime=v1");
    WebSocketClient client(request);
    auto peer = server.nextPeer();
    ASSERT_TRUE(peer);

    const auto& handshake = peer->handshake();
    EXPECT_EQ(handshake.method, "GET");
    EXPECT_EQ(handshake.target, "/v1/listen?model=nova-3&language=cs");
    EXPECT_EQ(handshake.headers.get("Authorization"), "Token dg-key");
    EXPECT_EQ(handshake.headers.get("OpenAI-Beta"), "realtime=v1");
    // HTTP puts the port into Host when it is not the scheme's default.
    EXPECT_EQ(handshake.headers.get("Host"), "127.0.0.1:" + std::to_string(server.port()));
}

TEST(WebSocketClient, ARefusedUpgradeFailsEveryCallAndKeepsItsStatus) {
    for (int refusal : {401, 403, 429, 500}) {
        LoopbackWebSocketServer server({.refuseWith = refusal});
        WebSocketClient client(to(server.url()));
        EXPECT_EQ(netErrorKindOf([&] { client.receive(); }), NetErrorKind::badServerResponse);
        EXPECT_EQ(client.statusCode(), refusal);
        EXPECT_EQ(netErrorKindOf([&] { client.send(WebSocketMessage::text("x")); }),
                  NetErrorKind::badServerResponse);
        // Two calls have failed by now, yet the server saw a single handshake: the send reported
        // the stored refusal and did not connect again.
        EXPECT_EQ(server.handshakes().size(), 1u);
    }
}

TEST(WebSocketClient, HasNoStatusBeforeAReplyOrForOneThatIsNotHttp) {
    SilentServer silent;
    WebSocketClient waiting(to(silent.url()));
    // Once the upgrade request has reached the server, the missing status can only mean that no
    // reply came, not that the client had yet to ask.
    ASSERT_TRUE(silent.http.waitForRequests(1));
    EXPECT_FALSE(waiting.statusCode().has_value());

    testsupport::LoopbackHttpServer garbage;
    testsupport::HttpReply raw;
    // A greeting from another protocol has no HTTP status line, so the upgrade fails without a
    // status to report.
    raw.raw = "220 smtp.example ESMTP\r\n";
    garbage.respondWith(raw);
    WebSocketClient confused(to("ws" + garbage.url().substr(4)));
    EXPECT_EQ(netErrorKindOf([&] { confused.waitUntilOpen(); }), NetErrorKind::badServerResponse);
    EXPECT_FALSE(confused.statusCode().has_value());

    // An HTTP reply that is not the switch counts as refused, with its status.
    testsupport::LoopbackHttpServer plain;
    plain.respondWith(testsupport::HttpReply::ok("hello"));
    WebSocketClient refused(to("ws" + plain.url().substr(4)));
    EXPECT_EQ(netErrorKindOf([&] { refused.waitUntilOpen(); }), NetErrorKind::badServerResponse);
    EXPECT_EQ(refused.statusCode(), 200);
}

TEST(WebSocketClient, TheServerClosingMidSessionEndsTheSession) {
    Session session;
    ASSERT_TRUE(session.peer);
    auto& client = session.client;
    auto& peer = session.peer;
    // The message and the close are both sent before the client reads anything. The message must
    // still be delivered first, and only the receive after it may report the close.
    peer->send(WebSocketMessage::text("last words"));
    peer->close(1011);

    EXPECT_EQ(client.receive(), WebSocketMessage::text("last words"));
    EXPECT_EQ(netErrorKindOf([&] { client.receive(); }), NetErrorKind::closed);
    EXPECT_EQ(client.peerCloseCode(), 1011);
    EXPECT_EQ(netErrorKindOf([&] { client.send(WebSocketMessage::binary(pcm(10))); }),
              NetErrorKind::closed);
    EXPECT_EQ(netErrorKindOf([&] { client.receive(); }), NetErrorKind::closed)
        << "a closed connection reopened";
}

TEST(WebSocketClient, ADroppedConnectionIsLost) {
    Session session;
    ASSERT_TRUE(session.peer);
    auto& client = session.client;
    auto& peer = session.peer;
    peer->drop();
    EXPECT_EQ(netErrorKindOf([&] { client.receive(); }), NetErrorKind::connectionLost);
    // The peer dropped the connection without a close frame, so there is no code; this is what
    // sets connectionLost apart from closed.
    EXPECT_FALSE(client.peerCloseCode().has_value());
    EXPECT_EQ(netErrorKindOf([&] { client.send(WebSocketMessage::text("x")); }),
              NetErrorKind::connectionLost);
}

TEST(WebSocketClient, ALostConnectionFailsTheSendsAfterIt) {
    Session session;
    ASSERT_TRUE(session.peer);
    auto& client = session.client;
    auto& peer = session.peer;
    peer->drop();
    ASSERT_TRUE(peer->waitUntilEnded());
    // Sends queue ahead of the network; the write that meets the dead connection fails them.
    std::optional<NetErrorKind> kind;
    // The loop is bounded so that a client which never notices the loss fails the check below
    // instead of looping forever. 10000 messages of 3200 bytes are 32000000 bytes, about 30 times
    // the default send buffer of 1048576, so they cannot all just sit in the buffer.
    for (int i = 0; i < 10000 && !kind; ++i) {
        try {
            client.send(WebSocketMessage::binary(pcm(3200)));
        } catch (const NetError& error) {
            kind = error.kind();
        }
    }
    EXPECT_EQ(kind, NetErrorKind::connectionLost);
}

TEST(WebSocketClient, CloseLetsQueuedMessagesGoOutFirst) {
    Session session;
    ASSERT_TRUE(session.peer);
    auto& client = session.client;
    auto& peer = session.peer;
    constexpr int kCount = 200;
    // Every message has its own size, 3200 to 3399 bytes, so a lost or reordered one shows up at
    // its index. Together they are 659900 bytes, which fits the default send buffer, so much of it
    // may still be queued when close() is called.
    for (int i = 0; i < kCount; ++i) client.send(WebSocketMessage::binary(pcm(3200 + i)));
    client.send(WebSocketMessage::text(""));
    client.close();

    for (int i = 0; i < kCount; ++i) {
        ASSERT_EQ(peer->receive(), WebSocketMessage::binary(pcm(3200 + i))) << i;
    }
    EXPECT_EQ(peer->receive(), WebSocketMessage::text(""));
    ASSERT_TRUE(peer->waitUntilEnded());
    EXPECT_EQ(peer->clientCloseCode(), 1000);
}

TEST(WebSocketClient, CloseSendsItsCodeAndLaterCallsFail) {
    Session session;
    ASSERT_TRUE(session.peer);
    auto& client = session.client;
    auto& peer = session.peer;
    client.send(WebSocketMessage::text("before"));
    client.close();
    client.close();  // no further effect

    // Waiting for the end first means the counts and codes below are final. The message received
    // before the close can still be read from the peer afterwards.
    ASSERT_TRUE(peer->waitUntilEnded());
    EXPECT_EQ(peer->clientCloseCode(), kWebSocketNormalClosure);
    EXPECT_EQ(peer->receive(), WebSocketMessage::text("before"));
    EXPECT_EQ(netErrorKindOf([&] { client.send(WebSocketMessage::text("after")); }),
              NetErrorKind::closed);
    EXPECT_EQ(netErrorKindOf([&] { client.receive(); }), NetErrorKind::closed);
    // Only "before" reached the server; the send after close() failed without putting anything on
    // the wire.
    EXPECT_EQ(peer->receivedCount(), 1u);
}

TEST(WebSocketClient, DestructionClosesWithTheNormalCodeAndCloseTakesAnother) {
    LoopbackWebSocketServer server;
    std::shared_ptr<testsupport::LoopbackWebSocketPeer> released;
    {
        WebSocketClient client(to(server.url()));
        released = server.nextPeer();
        ASSERT_TRUE(released);
        // The server's side can exist before the client has processed the upgrade reply. Waiting
        // here makes the destructor act on an open connection, which can carry a close frame with
        // its code.
        client.waitUntilOpen();
    }
    ASSERT_TRUE(released->waitUntilEnded());
    EXPECT_EQ(released->clientCloseCode(), 1000);

    WebSocketClient client(to(server.url()));
    auto peer = server.nextPeer();
    ASSERT_TRUE(peer);
    client.waitUntilOpen();
    // 4001 lies in the range 4000 to 4999, which RFC 6455 leaves for private use, and differs from
    // the default, so the check proves that the argument was sent.
    client.close(4001);
    ASSERT_TRUE(peer->waitUntilEnded());
    EXPECT_EQ(peer->clientCloseCode(), 4001);
}

TEST(WebSocketClient, CloseAndDestructionNeverWaitForThePeer) {
    LoopbackWebSocketServer server({.answerClose = false});
    WebSocketOptions options;
    // The close time-out is longer than the 200 ms allowed below. If close() or the destructor
    // waited for this server's answer, which never comes, the call would take about 500 ms and the
    // check would fail.
    options.closeTimeout = 500ms;
    // Covers both ways to end: an explicit close() followed by destruction, and destruction alone.
    for (const bool closeFirst : {true, false}) {
        auto client = std::make_unique<WebSocketClient>(to(server.url()), options);
        auto peer = server.nextPeer();
        ASSERT_TRUE(peer);
        client->send(WebSocketMessage::binary(pcm(3200)));
        const auto start = std::chrono::steady_clock::now();
        if (closeFirst) {
            client->close();
            EXPECT_EQ(netErrorKindOf([&] { client->receive(); }), NetErrorKind::closed);
        }
        client.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms) << closeFirst;
        // The unanswered closing handshake still ends within its own bound.
        EXPECT_TRUE(peer->waitUntilEnded(5s)) << closeFirst;
    }
}

TEST(WebSocketClient, CloseEndsAReceiveBlockedOnAnotherThread) {
    LoopbackWebSocketServer server;
    WebSocketClient client(to(server.url()));
    ASSERT_TRUE(server.nextPeer());
    std::optional<NetErrorKind> kind;
    // The latch shows only that the reader thread is about to call receive(). The close may
    // therefore come just before or during the wait, and the result must be closed in both cases.
    std::latch reading(1);
    std::jthread reader([&] {
        reading.count_down();
        kind = netErrorKindOf([&] { client.receive(); });
    });
    reading.wait();
    client.close();
    // The join makes the reader's write to kind visible here; reading it earlier would be a data
    // race.
    reader.join();
    EXPECT_EQ(kind, NetErrorKind::closed);
}

TEST(WebSocketClient, AStopEndsABlockedReceivePromptlyAndLosesNothing) {
    Session session;
    ASSERT_TRUE(session.peer);
    auto& client = session.client;
    auto& peer = session.peer;

    // The cancelled receive leaves its read running, and the message is sent only after that, so
    // it arrives at a read whose caller has gone.
    EXPECT_TRUE(stopEndsWaitPromptly([&](std::stop_token stop) { client.receive(stop); }, 500ms));
    // The read the stop left behind delivers to the next receive.
    ASSERT_TRUE(peer->send(WebSocketMessage::text("after the stop")));
    EXPECT_EQ(client.receive(), WebSocketMessage::text("after the stop"));
    client.send(WebSocketMessage::text("still open"));
    EXPECT_EQ(peer->receive(), WebSocketMessage::text("still open"));
}

TEST(WebSocketClient, AStopEndsAWaitForTheHandshake) {
    SilentServer silent;
    WebSocketClient client(to(silent.url()));
    EXPECT_TRUE(
        stopEndsWaitPromptly([&](std::stop_token stop) { client.waitUntilOpen(stop); }, 500ms));
    // A send waits for the handshake too, so it can be stopped even though nothing could be queued
    // yet.
    EXPECT_TRUE(stopEndsWaitPromptly(
        [&](std::stop_token stop) { client.send(WebSocketMessage::text("x"), stop); }, 500ms));
}

TEST(WebSocketClient, OneReaderAndOneWriterRunAtOnceFromDifferentThreads) {
    LoopbackWebSocketServer server({.echo = true});
    WebSocketClient client(to(server.url()));
    constexpr int kCount = 500;
    std::vector<WebSocketMessage> echoed;
    // Only this thread touches echoed until the join below, so the vector needs no lock.
    std::jthread reader([&] {
        for (int i = 0; i < kCount; ++i) echoed.push_back(client.receive());
    });
    for (int i = 0; i < kCount; ++i) {
        client.send(i % 2 ? WebSocketMessage::binary(pcm(3200))
                          : WebSocketMessage::text(std::to_string(i)));
    }
    reader.join();
    ASSERT_EQ(echoed.size(), static_cast<std::size_t>(kCount));
    // Even indexes hold texts with their own number, so comparing each one proves the order of the
    // whole stream. The binary messages at odd indexes are all alike, and one sample is enough.
    for (int i = 0; i < kCount; i += 2) {
        EXPECT_EQ(echoed[i], WebSocketMessage::text(std::to_string(i)));
    }
    EXPECT_EQ(echoed[1], WebSocketMessage::binary(pcm(3200)));
}

TEST(WebSocketClient, TheHandshakeMustFinishWithinTheRequestTimeOut) {
    SilentServer silent;
    HttpRequest request = to(silent.url());
    request.timeout = 200ms;
    const auto start = std::chrono::steady_clock::now();
    WebSocketClient client(request);
    EXPECT_EQ(netErrorKindOf([&] { client.receive(); }), NetErrorKind::timedOut);
    // Two seconds leave room for a slow machine but stay below the five seconds of to(), so only
    // the 200 ms set above can satisfy this.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(WebSocketClient, TheTotalTimeOutEndsAnOpenConnection) {
    LoopbackWebSocketServer server;
    WebSocketOptions options;
    // The limit counts from the client's creation, so the handshake uses up part of the 300 ms.
    // The server then sends nothing, and the receive blocks until the rest has passed.
    options.totalTimeout = 300ms;
    WebSocketClient client(to(server.url()), options);
    client.waitUntilOpen();
    EXPECT_EQ(netErrorKindOf([&] { client.receive(); }), NetErrorKind::timedOut);
    EXPECT_EQ(netErrorKindOf([&] { client.send(WebSocketMessage::text("late")); }),
              NetErrorKind::timedOut);
}

TEST(WebSocketClient, TheIdleTimeOutBoundsTheOpeningAndAReceiveThatHearsNothing) {
    WebSocketOptions options;
    options.idleTimeout = 150ms;
    SilentServer silent;
    auto start = std::chrono::steady_clock::now();
    WebSocketClient opening(to(silent.url()), options);
    EXPECT_EQ(netErrorKindOf([&] { opening.waitUntilOpen(); }), NetErrorKind::timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);

    LoopbackWebSocketServer server;
    WebSocketClient client(to(server.url()), options);
    auto peer = server.nextPeer();
    ASSERT_TRUE(peer);
    ASSERT_TRUE(peer->send(WebSocketMessage::text("hello")));
    EXPECT_EQ(client.receive(), WebSocketMessage::text("hello"));
    // The clock restarts after "hello" has been received, so the lower bound below covers only the
    // silent wait.
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(netErrorKindOf([&] { client.receive(); }), NetErrorKind::timedOut);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 150ms);
    EXPECT_LT(waited, 2s);
    EXPECT_EQ(netErrorKindOf([&] { client.send(WebSocketMessage::text("late")); }),
              NetErrorKind::timedOut);
}

TEST(WebSocketClient, AMessageOverTheLimitFailsTheConnection) {
    // A message of exactly 65536 bytes must pass and one of 65537 must fail. Both are far below
    // the default limit, so the failure also shows that the option is applied. The error text
    // checked below spells the number out and must change along with this constant.
    constexpr std::size_t kLimit = 64 * 1024;
    WebSocketOptions options;
    options.maxMessageBytes = kLimit;
    LoopbackWebSocketServer server;
    WebSocketClient client(to(server.url()), options);
    auto peer = server.nextPeer();
    ASSERT_TRUE(peer);

    ASSERT_TRUE(peer->send(WebSocketMessage::binary(pcm(kLimit))));
    EXPECT_EQ(client.receive(), WebSocketMessage::binary(pcm(kLimit)));
    ASSERT_TRUE(peer->send(WebSocketMessage::text(std::string(kLimit + 1, 'x'))));
    try {
        client.receive();
        ADD_FAILURE() << "a message over the limit was taken";
    } catch (const NetError& error) {
        EXPECT_EQ(error.kind(), NetErrorKind::badServerResponse);
        EXPECT_NE(std::string(error.what()).find("limit of 65536 bytes"), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(netErrorKindOf([&] { client.send(WebSocketMessage::text("x")); }),
              NetErrorKind::badServerResponse);
    EXPECT_TRUE(peer->waitUntilEnded()) << "the connection stayed up";
}

TEST(WebSocketClient, UnreachableOrUnusableUrlsFail) {
    std::string closedUrl;
    {
        // This server exists only to obtain a URL with a real port. It is destroyed at the end of
        // the block, so nothing listens there when the client connects.
        LoopbackWebSocketServer gone;
        closedUrl = gone.url();
    }
    WebSocketClient refused(to(closedUrl));
    EXPECT_EQ(netErrorKindOf([&] { refused.receive(); }), NetErrorKind::cannotConnect);
    EXPECT_FALSE(refused.statusCode().has_value());

    // One URL has a scheme that is not WebSocket, one has no scheme and one has no host. The
    // constructor accepts them all without throwing, and the failure appears at the first call.
    for (const char* url : {"https://127.0.0.1/", "not a url", "ws://"}) {
        WebSocketClient bad(to(url));
        EXPECT_EQ(netErrorKindOf([&] { bad.send(WebSocketMessage::text("x")); }),
                  NetErrorKind::badUrl)
            << url;
    }
}

TEST(WebSocketClientTls, TalksToATrustedServerAndRefusesAnUntrustedOne) {
    const TestCertificateFile trusted;
    LoopbackWebSocketServer server({.tls = trusted.certificate(), .echo = true});
    ASSERT_TRUE(server.url().starts_with("wss://127.0.0.1:"));

    WebSocketOptions trusting;
    trusting.extraCaFile = trusted.path();
    WebSocketClient client(to(server.url()), trusting);
    client.send(WebSocketMessage::binary(pcm(3200)));
    EXPECT_EQ(client.receive(), WebSocketMessage::binary(pcm(3200)));
    client.close();

    WebSocketClient untrusting(to(server.url()));
    EXPECT_EQ(netErrorKindOf([&] { untrusting.receive(); }), NetErrorKind::tlsFailure);
    EXPECT_FALSE(untrusting.statusCode().has_value());
    // The single handshake belongs to the trusting client. The other one broke off during TLS,
    // before it sent its request and the headers that go with it.
    EXPECT_EQ(server.handshakes().size(), 1u) << "an untrusted peer saw the upgrade request";
    // The server may notice the broken handshake later than the client does, so the test waits for
    // it before checking the exact count.
    EXPECT_TRUE(server.waitForFailedTlsHandshakes(1)) << "the server saw no broken-off handshake";
    EXPECT_EQ(server.failedTlsHandshakes(), 1u);
}

TEST(WebSocketClientTls, VerifiesTheHostName) {
    const TestCertificateFile trusted;
    LoopbackWebSocketServer server({.tls = trusted.certificate()});
    WebSocketOptions trusting;
    trusting.extraCaFile = trusted.path();
    // The certificate names localhost too; another name for the same address does not match.
    WebSocketClient byName(to("wss://localhost:" + std::to_string(server.port()) + "/"), trusting);
    EXPECT_NO_THROW(byName.waitUntilOpen());

    // A trusted certificate for another host is refused, reached by address or by name.
    const TestCertificateFile otherHost(TestCertificate::generate({"elsewhere.test"}, {}));
    LoopbackWebSocketServer impostor({.tls = otherHost.certificate()});
    WebSocketOptions trustingOther;
    // The impostor's certificate is trusted here, so the name is the only thing left that can make
    // verification fail.
    trustingOther.extraCaFile = otherHost.path();
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        WebSocketClient fooled(to("wss://" + host + ":" + std::to_string(impostor.port()) + "/"),
                               trustingOther);
        EXPECT_EQ(netErrorKindOf([&] { fooled.waitUntilOpen(); }), NetErrorKind::tlsFailure)
            << host;
    }
    EXPECT_TRUE(impostor.handshakes().empty());
}

TEST(WebSocketClientLog, LogLinesCarryNoSecret) {
    // Lowering the level to debug brings the most detailed lines into the capture as well.
    ScopedMinimumLogLevel level(LogLevel::debug);
    ScopedLogCapture capture;
    LoopbackWebSocketServer server({.refuseWith = 401});
    // One marker travels in the URL's query and the other in a header, and the refusal takes the
    // client through its failure path, so the lines logged about the error are searched too.
    HttpRequest request = to(server.url("/ws?api_key=url-secret"));
    request.headers.set("Authorization", "Bearer header-secret");
    WebSocketClient client(request);
    EXPECT_THROW(client.waitUntilOpen(), NetError);

    const auto messages = capture.messages();
    // Without any captured line the loop below would pass without having checked anything.
    ASSERT_FALSE(messages.empty());
    for (const auto& message : messages) {
        EXPECT_EQ(message.find("url-secret"), std::string::npos) << message;
        EXPECT_EQ(message.find("header-secret"), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace platform
