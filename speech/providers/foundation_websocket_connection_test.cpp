#include "speech/providers/foundation_websocket_connection.h"

#include <gtest/gtest.h>

#include "platform/concurrency/cancellation_error.h"
#include "platform/concurrency/cancellation_probe.h"
#include "platform/net/net_error.h"
#include "tests/support/loopback_websocket_server.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testsupport::LoopbackWebSocketServer;

platform::HttpRequest requestFor(const std::string& url) {
    platform::HttpRequest request;
    request.url = url;
    request.timeout = 5s;
    request.headers.set("Authorization", "Bearer secret");
    return request;
}

TEST(FoundationWebSocketConnection, TheDefaultFactoryOpensAWorkingConnection) {
    LoopbackWebSocketServer server({.echo = true});
    const std::shared_ptr<WebSocketConnection> connection =
        defaultWebSocketConnectionFactory()(requestFor(server.url("/transcribe-websocket")));
    const std::vector<std::uint8_t> chunk(3200, 0x7f);

    connection->send(WebSocketMessage::text(R"({"model":"stt-rt"})"), {});
    connection->send(WebSocketMessage::binary(chunk), {});
    EXPECT_EQ(connection->receive({}), WebSocketMessage::text(R"({"model":"stt-rt"})"));
    EXPECT_EQ(connection->receive({}), WebSocketMessage::binary(chunk));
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
    EXPECT_TRUE(platform::stopEndsWaitPromptly(
        [&](std::stop_token stop) { connection.receive(stop); }, 500ms));
}

}  // namespace
}  // namespace velmar
