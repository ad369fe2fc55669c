/*
 * Checks the connection against a real WebSocket server on the loopback interface, covering the
 * handshake, closing, stopping and the limits on silence and message size. Construction does not
 * wait for the handshake, so several tests first send a small text, which returns once the
 * connection is open, and only then fetch the server's side of it as a peer. The time checks pair
 * a tight lower bound with a generous upper one where a slow machine could delay the threads.
 */
#include "speech/providers/foundation_websocket_connection.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "platform/concurrency/cancellation_error.h"
#include "platform/concurrency/cancellation_probe.h"
#include "platform/net/net_error.h"
#include "speech/providers/speech_timers.h"
#include "tests/support/loopback_websocket_server.h"
#include "tests/support/net_error_probe.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testsupport::LoopbackWebSocketServer;
using testsupport::netErrorKindOf;
using Elapsed = std::chrono::steady_clock::duration;

platform::HttpRequest requestFor(const std::string& url) {
    platform::HttpRequest request;
    request.url = url;
    // Equal to the connection's own handshake limit, so neither shortens the other.
    request.timeout = 5s;
    request.headers.set("Authorization", "Bearer secret");
    return request;
}

TEST(FoundationWebSocketConnection, TheDefaultFactoryOpensAWorkingConnection) {
    LoopbackWebSocketServer server({.echo = true});
    const std::shared_ptr<WebSocketConnection> connection =
        defaultWebSocketConnectionFactory()(requestFor(server.url("/transcribe-websocket")));
    const std::vector<std::uint8_t> chunk(3200, 0x7f);

    // Sent straight after creation, with no wait for the handshake by the caller.
    connection->send(WebSocketMessage::text(R"({"model":"stt-rt"})"), {});
    connection->send(WebSocketMessage::binary(chunk), {});
    // The echoes must come back in order and keep their kind, text as text and binary as binary.
    EXPECT_EQ(connection->receive({}), WebSocketMessage::text(R"({"model":"stt-rt"})"));
    EXPECT_EQ(connection->receive({}), WebSocketMessage::binary(chunk));
    // 101 is the HTTP status for a completed switch to WebSocket.
    EXPECT_EQ(connection->statusCode(), 101);

    auto peer = server.nextPeer();
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->handshake().target, "/transcribe-websocket");
    EXPECT_EQ(peer->handshake().headers.get("Authorization"), "Bearer secret");
}

TEST(FoundationWebSocketConnection, ARefusedHandshakeLeavesItsStatusAndFailsTheCalls) {
    LoopbackWebSocketServer server({.refuseWith = 401});
    FoundationWebSocketConnection connection(requestFor(server.url()));
    EXPECT_THROW(connection.receive({}), platform::NetError);
    // The status outlives the failed call, which lets a provider tell a refused key from a lost
    // network.
    EXPECT_EQ(connection.statusCode(), 401);
    EXPECT_THROW(connection.send(WebSocketMessage::text("{}"), {}), platform::NetError);
}

TEST(FoundationWebSocketConnection, CloseAndReleaseBothEndWithTheNormalCode) {
    LoopbackWebSocketServer server;
    std::shared_ptr<testsupport::LoopbackWebSocketPeer> releasedPeer;
    {
        FoundationWebSocketConnection released(requestFor(server.url()));
        released.send(WebSocketMessage::text("{}"), {});  // once the handshake is done
        releasedPeer = server.nextPeer();
        ASSERT_TRUE(releasedPeer);
    }  // goes away without close()
    ASSERT_TRUE(releasedPeer->waitUntilEnded());
    EXPECT_EQ(releasedPeer->clientCloseCode(), 1000);

    FoundationWebSocketConnection closed(requestFor(server.url()));
    closed.send(WebSocketMessage::text("{}"), {});
    auto peer = server.nextPeer();
    ASSERT_TRUE(peer);
    closed.close();
    // A repeated close has no effect, which the destructor relies on when it closes once more.
    closed.close();
    ASSERT_TRUE(peer->waitUntilEnded());
    EXPECT_EQ(peer->clientCloseCode(), 1000);
    EXPECT_THROW(closed.send(WebSocketMessage::binary(std::vector<std::uint8_t>(10)), {}),
                 platform::NetError);
    EXPECT_THROW(closed.receive({}), platform::NetError);
}

TEST(FoundationWebSocketConnection, AStopEndsAWaitingReceive) {
    LoopbackWebSocketServer server;
    FoundationWebSocketConnection connection(requestFor(server.url()));
    // The server sends nothing, so only the stop request can end the wait within the 500 ms.
    EXPECT_TRUE(platform::stopEndsWaitPromptly(
        [&](std::stop_token stop) { connection.receive(stop); }, 500ms));
}

TEST(FoundationWebSocketConnection, TheResourceTimeOutCutsASilentConnectionNotALongStream) {
    LoopbackWebSocketServer server;
    FoundationWebSocketConnection::Limits limits;
    // Short enough to test, yet five times the 30 ms pause between chunks below, so ordinary
    // delays do not count as silence.
    limits.resourceTimeout = 150ms;
    FoundationWebSocketConnection connection(requestFor(server.url()), limits);
    connection.send(WebSocketMessage::text("{}"), {});  // once open
    auto peer = server.nextPeer();
    ASSERT_TRUE(peer);

    // The reader waits for the service all along, as a session's does; the service says nothing.
    auto reader = std::async(std::launch::async, [&] {
        const auto kind = netErrorKindOf([&] { connection.receive({}); });
        return std::make_pair(kind, std::chrono::steady_clock::now());
    });
    // Four times the limit of steady audio.
    const std::vector<std::uint8_t> chunk(3200, 0x11);
    const auto end = std::chrono::steady_clock::now() + 600ms;
    std::size_t chunks = 0;
    auto lastSent = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end) {
        // A wait of zero only looks: a reader that is already done means the stream was cut while
        // audio was flowing.
        ASSERT_EQ(reader.wait_for(0s), std::future_status::timeout) << "cut after " << chunks << " chunks";
        // Noted before the send, so the silence measured from here cannot come out shorter than
        // the real one and the lower bound of 150 ms holds.
        lastSent = std::chrono::steady_clock::now();  // the chunk goes out after this
        connection.send(WebSocketMessage::binary(chunk), {});
        ++chunks;
        std::this_thread::sleep_for(30ms);
    }
    // A pause of 30 ms allows about 20 chunks in 600 ms; half of that leaves room for a slow
    // machine.
    EXPECT_GE(chunks, 10u);

    // Then the audio stops too, and the silence is cut one limit after the last chunk went out.
    const auto [kind, cutAt] = reader.get();
    EXPECT_EQ(kind, platform::NetErrorKind::timedOut);
    EXPECT_GE(cutAt - lastSent, 150ms);
    EXPECT_LT(cutAt - lastSent, 2s);
    // The extra one is the text sent at the start.
    EXPECT_EQ(peer->receivedCount(), chunks + 1) << "audio was lost on the way";
}

TEST(FoundationWebSocketConnection, AMessageOverOneMebibyteFailsTheConnection) {
    LoopbackWebSocketServer server;
    FoundationWebSocketConnection connection(requestFor(server.url()));
    connection.send(WebSocketMessage::text("{}"), {});
    auto peer = server.nextPeer();
    ASSERT_TRUE(peer);
    // 2 << 20 is 2097152 bytes, twice the limit of 1 << 20 = 1048576 that the error text must
    // name.
    ASSERT_TRUE(peer->send(WebSocketMessage::binary(std::vector<std::uint8_t>(2 << 20, 1))));
    try {
        connection.receive({});
        ADD_FAILURE() << "a 2 MiB message was taken";
    } catch (const platform::NetError& error) {
        EXPECT_EQ(error.kind(), platform::NetErrorKind::badServerResponse);
        EXPECT_NE(std::string(error.what()).find("limit of 1048576 bytes"), std::string::npos)
            << error.what();
    }
}

TEST(FoundationWebSocketConnection, AnUnansweredCloseHoldsUpNeitherTheCallerNorTheSharedTimers) {
    // The server leaves the close frame unanswered, so a close that waited for the reply would
    // hang here.
    LoopbackWebSocketServer server({.answerClose = false});
    auto connection = std::make_shared<FoundationWebSocketConnection>(requestFor(server.url()));
    connection->send(WebSocketMessage::text("{}"), {});  // once open
    const auto timers = speechTimers();
    // Shared pointers keep the promises alive for the callbacks and keep the lambdas copyable,
    // which a captured promise would not.
    auto closed = std::make_shared<std::promise<Elapsed>>();
    auto fired = std::make_shared<std::promise<Elapsed>>();
    const auto start = std::chrono::steady_clock::now();
    // Closes on the shared timers' thread, where a blocking close would hold back the callbacks
    // due after it.
    timers->schedule(0ms, [connection, closed] {
        const auto before = std::chrono::steady_clock::now();
        connection->close();
        closed->set_value(std::chrono::steady_clock::now() - before);
    });
    timers->schedule(50ms, [fired, start] {
        fired->set_value(std::chrono::steady_clock::now() - start);
    });

    EXPECT_LT(closed->get_future().get(), 200ms);
    // Due at 50 ms, with 200 ms to spare; a close that held the timer thread for longer would push
    // it past the bound.
    EXPECT_LT(fired->get_future().get(), 250ms) << "the next timer waited behind the close";
}

}  // namespace
}  // namespace velmar
