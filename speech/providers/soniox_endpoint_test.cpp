#include "speech/providers/soniox_endpoint.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/wire/soniox_request.h"
#include "core/wire/tavrin_error.h"

namespace velmar {
namespace {

struct Recorder {
    std::vector<platform::HttpRequest> requests;
    WebSocketConnectionFactory factory() {
        return [this](const platform::HttpRequest& request) -> std::shared_ptr<WebSocketConnection> {
            requests.push_back(request);
            return nullptr;
        };
    }
};

TEST(SonioxEndpoint, AWssAddressTakesTheRequestsWithTheirHeadersAndTimeOutOtherwiseThePublicOneStays) {
    struct Case {
        const char* value;
        std::string url;  // where the handshake goes
    };
    const std::string publicEndpoint = SonioxRequest::endpoint();
    const std::vector<Case> cases = {
        {nullptr, publicEndpoint},
        {"", publicEndpoint},
        {"wss://127.0.0.1:8443/transcribe-websocket", "wss://127.0.0.1:8443/transcribe-websocket"},
        {"WSS://stt-rt.example.eu/transcribe-websocket?region=eu", "WSS://stt-rt.example.eu/transcribe-websocket?region=eu"},
        {"wss://[::1]:9000/", "wss://[::1]:9000/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        Recorder recorder;
        const WebSocketConnectionFactory factory = sonioxConnectionFactory(recorder.factory(), c.value);
        const platform::HttpRequest request = SonioxRequest::request("secret-key");
        factory(request);
        ASSERT_EQ(recorder.requests.size(), 1u);
        EXPECT_EQ(recorder.requests[0].url, c.url);
        EXPECT_EQ(recorder.requests[0].headers.get("Authorization"), "Bearer secret-key");
        EXPECT_EQ(recorder.requests[0].timeout, request.timeout);
    }
}

TEST(SonioxEndpoint, AnythingButAWholeWssAddressIsRefusedAtEveryConnectionAndNothingGoesOut) {
    for (const char* value : {"ws://127.0.0.1:8080/transcribe-websocket", "https://stt-rt.soniox.com/transcribe-websocket",
                              "stt-rt.soniox.com", "127.0.0.1:8443", "wss:///transcribe-websocket",
                              "wss://user:password@127.0.0.1:8443/transcribe-websocket",
                              "wss://127.0.0.1:8443/transcribe-websocket#here", "wss://127.0.0.1:8443/a b"}) {
        SCOPED_TRACE(value);
        Recorder recorder;
        const WebSocketConnectionFactory factory = sonioxConnectionFactory(recorder.factory(), value);
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                factory(SonioxRequest::request("secret-key"));
                ADD_FAILURE() << "connected";
            } catch (const TavrinError& error) {
                EXPECT_FALSE(error.isTransport()) << "a refusal is never retried";
                EXPECT_NE(error.text().find(kSonioxEndpointVariable), std::string::npos) << error.text();
                EXPECT_NE(error.text().find("wss://"), std::string::npos) << error.text();
                EXPECT_EQ(error.text().find("secret-key"), std::string::npos);
            }
        }
        EXPECT_TRUE(recorder.requests.empty());
    }
}

}  // namespace
}  // namespace velmar
