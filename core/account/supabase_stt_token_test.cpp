/*
 * Tests how a speech-to-text token is requested, how each kind of reply is read, and how the token
 * cache works on top of the real call. The first tests use a recording transport: they compare the
 * built request field by field, run the reply reader over a table of statuses and bodies, and
 * check that the call joins the two. The fixture tests then go over HTTP to a loopback service,
 * whose handler issues tokens or reports a displaced device. There a manual clock and scheduler
 * decide when the cache does its work.
 */
#include <gtest/gtest.h>

#include "tests/support/recording_account_transport.h"

#include <functional>
#include <variant>

#include "core/account/stt_token_cache.h"
#include "core/account/supabase_account_client.h"
#include "core/account/url_session_account_transport.h"
#include "platform/concurrency/manual_clock.h"
#include "platform/concurrency/manual_scheduler.h"
#include "tests/support/loopback_account_service.h"

namespace velmar {
namespace {

using nlohmann::json;
using Fields = std::vector<platform::HttpHeaders::Field>;

// The expected texts are compared with what the client throws, so a change of wording there has to
// be repeated here.
constexpr const char* kInvalid = "Server vrátil neplatný přístup k přepisu.";
constexpr const char* kUnreadable = "Odpovědi serveru účtu se nepodařilo porozumět.";
constexpr const char* kSessionID = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

using RecordingTransport = testsupport::RecordingAccountTransport;

const AuthSession kSession{.accessToken = "eyJ.access", .refreshToken = "r", .expiresAt = {}, .userID = "u1",
                           .email = {}};
// The name holds a non-ASCII letter and double quotes, so the comparison of the request body also
// covers escaping.
const DeviceRegistration kDevice{.id = "0f8b2c1e-5d6a-4b7c-9e8f-1a2b3c4d5e6f", .name = "Petrův \"Mac\" mini",
                                 .appVersion = "2.4.1 (318)"};

// The client's clock stands still at the epoch, so nothing in these tests depends on the real
// time.
SupabaseAccountClient clientOver(std::shared_ptr<const AccountTransport> transport,
                                 std::string url = "https://abc.example.co") {
    return SupabaseAccountClient(SupabaseConfig{std::move(url), "sb_publishable_k"}, std::move(transport),
                                 [] { return std::chrono::system_clock::time_point{}; });
}

TEST(SupabaseSTTToken, TheRequestIsExactlyThePostOfTheEdgeFunction) {
    const auto transport = std::make_shared<RecordingTransport>();
    const platform::HttpRequest request = clientOver(transport).sttTokenRequest(kSession, "soniox", kDevice);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, "https://abc.example.co/functions/v1/stt-token");
    EXPECT_EQ(request.timeout.count(), 10.0);
    // Copied into a vector so that the comparison covers the order of the headers and would notice
    // an extra one.
    EXPECT_EQ(Fields(request.headers.begin(), request.headers.end()),
              (Fields{{"Authorization", "Bearer eyJ.access"},
                      {"apikey", "sb_publishable_k"},
                      {"Content-Type", "application/json"}}));
    // The keys are in alphabetical order because nlohmann::json sorts them. The quotes in the
    // device name are escaped, while the "ů" stays as plain UTF-8.
    EXPECT_EQ(request.body,
              R"x({"app_version":"2.4.1 (318)","device_id":"0f8b2c1e-5d6a-4b7c-9e8f-1a2b3c4d5e6f",)x"
              R"x("device_name":"Petrův \"Mac\" mini","provider":"soniox"})x");
    EXPECT_TRUE(transport->sent.empty()) << "building sends nothing";
}

// One row of the reply table. The type held in `expected` tells whether the row should return a
// token or throw, and which of the two exception types it should throw.
struct ReplyCase {
    const char* name;
    int status;
    std::string body;
    // The token's access_token and whether it has the session id, or the error expected.
    std::variant<std::pair<std::string, bool>, TavrinError, DeviceDisplaced> expected;
};

TEST(SupabaseSTTToken, RepliesMapByStatus) {
    const std::string valid = R"({"access_token":"a1","expires_in":600,"provider":"soniox","session_id":")" +
                              std::string(kSessionID) + R"(","extra":1})";
    // Builds the general failure, which carries the status in its text: relay(500) ends in
    // "(500).".
    const auto relay = [](int status) {
        return TavrinError::transport("Server Velmar teď nevydal přístup k přepisu (" + std::to_string(status) + ").");
    };
    // The rows fix the edges of each rule. A lifetime of 5 is accepted and 4.9 refused. A valid
    // body with 201 or 500 gives no token, because 200 is the one status that does. The code
    // "device_displaced" counts only with 403, so with 401 the user is asked to sign in. With 403
    // it has to be the exact string in the "error" member of an object; another case, or the same
    // word in an array, gives the general failure.
    const ReplyCase cases[] = {
        {"valid", 200, valid, std::pair<std::string, bool>{"a1", true}},
        {"no session id", 200, R"({"access_token":"a2","expires_in":5,"provider":"soniox"})",
         std::pair<std::string, bool>{"a2", false}},
        {"null session id", 200, R"({"access_token":"a3","expires_in":60,"provider":"soniox","session_id":null})",
         std::pair<std::string, bool>{"a3", false}},
        {"empty token", 200, R"({"access_token":"","expires_in":600,"provider":"soniox"})",
         TavrinError::transport(kInvalid)},
        {"too short", 200, R"({"access_token":"a","expires_in":4.9,"provider":"soniox"})",
         TavrinError::transport(kInvalid)},
        {"other provider", 200, R"({"access_token":"a","expires_in":600,"provider":"deepgram"})",
         TavrinError::transport(kInvalid)},
        {"no provider", 200, R"({"access_token":"a","expires_in":600})", TavrinError::transport(kUnreadable)},
        {"bad session id", 200, R"({"access_token":"a","expires_in":600,"provider":"soniox","session_id":7})",
         TavrinError::transport(kUnreadable)},
        {"not JSON", 200, "<html>", TavrinError::transport(kUnreadable)},
        // The JSON reader's text would quote the token it stopped in.
        {"cut off", 200, R"({"provider":"soniox","access_token":"st-4Wq)", TavrinError::transport(kUnreadable)},
        {"created", 201, valid, relay(201)},
        {"unauthorised", 401, R"({"error":"device_displaced"})",
         TavrinError::message("Přihlaste se v Nastavení → Účet a tarif, pak můžete diktovat.")},
        {"displaced", 403, R"({"error":"device_displaced","message":"x"})", DeviceDisplaced{}},
        {"other refusal", 403, R"({"error":"quota_exceeded"})", relay(403)},
        {"code in other case", 403, R"({"error":"Device_Displaced"})", relay(403)},
        {"html refusal", 403, "<html>forbidden</html>", relay(403)},
        {"array refusal", 403, R"(["device_displaced"])", relay(403)},
        {"server error", 500, valid, relay(500)},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const STTToken token = SupabaseAccountClient::sttToken(c.body, c.status, "soniox");
            // get_if gives null when the row expects an exception, so a token returned by mistake
            // fails here instead of being compared. A failed ASSERT leaves the whole test, and the
            // remaining rows are then not run.
            const auto* expected = std::get_if<std::pair<std::string, bool>>(&c.expected);
            ASSERT_NE(expected, nullptr) << "returned a token";
            EXPECT_EQ(token.access_token, expected->first);
            EXPECT_EQ(token.provider, "soniox");
            EXPECT_EQ(token.session_id.has_value(), expected->second);
            // The id is compared only where the row expects one; the line above has already
            // checked that it is absent elsewhere.
            if (expected->second) {
                EXPECT_EQ(token.session_id, platform::Uuid::fromString(kSessionID));
            }
        } catch (const TavrinError& error) {
            const auto* expected = std::get_if<TavrinError>(&c.expected);
            ASSERT_NE(expected, nullptr) << "threw " << error.text();
            EXPECT_EQ(error, *expected) << error.text();
        } catch (const DeviceDisplaced&) {
            // DeviceDisplaced has its own handler because the reader throws it as a type of its
            // own, with no text to compare.
            EXPECT_TRUE(std::holds_alternative<DeviceDisplaced>(c.expected)) << "threw DeviceDisplaced";
        } catch (const nlohmann::json::exception&) {
            // Every unreadable reply should have become a TavrinError by now. The parser's message
            // can quote part of the body, and in the "cut off" row that part belongs to an access
            // token.
            ADD_FAILURE() << "the JSON reader's error escaped";
        }
    }
}

TEST(SupabaseSTTToken, TheCallSendsThroughTheTransportAndLetsItsFailureThrough) {
    const auto transport = std::make_shared<RecordingTransport>();
    const auto client = clientOver(transport);
    // The reply names "deepgram" because the reader refuses a token whose provider differs from
    // the one asked for.
    transport->reply = {R"({"access_token":"a","expires_in":600,"provider":"deepgram"})", 200};
    EXPECT_EQ(client.sttToken(kSession, "deepgram", kDevice).access_token, "a");
    ASSERT_EQ(transport->sent.size(), 1u);
    // Ties the call to the builder: what was sent has the same body as a request built separately
    // from the same arguments.
    EXPECT_EQ(transport->sent[0].body, client.sttTokenRequest(kSession, "deepgram", kDevice).body);

    // Returns the TavrinError of one call, or nothing if the call succeeds, so that the two
    // failures below can be compared by value. An exception of another type is not caught and
    // fails the test.
    const auto errorOfCall = [&]() -> std::optional<TavrinError> {
        try {
            client.sttToken(kSession, "deepgram", kDevice);
        } catch (const TavrinError& error) {
            return error;
        }
        return std::nullopt;
    };
    // A reply that the shared send-and-check would read as an expired session keeps its own meaning.
    transport->reply = {R"({"error_code":"bad_jwt"})", 401};
    EXPECT_EQ(errorOfCall(),
              TavrinError::message("Přihlaste se v Nastavení → Účet a tarif, pak můžete diktovat."));

    transport->failure = TavrinError::transport(accountServiceUnreachableText);
    // The transport's own error has to come out unchanged, since the call does not catch what send
    // throws.
    EXPECT_EQ(errorOfCall(), transport->failure);
}

// The speech-token function of the loopback service: a token for the bearer's user, or the
// displacement of a device the test names.
class STTTokenOverHttp : public ::testing::Test {
protected:
    // Registers a user, opens a session for it and installs the handler. The handler keeps `this`
    // and reads displacedDevice at each call, so a test may change that member after the set-up.
    void SetUp() override {
        const auto user = service.addUser("jana@example.cz");
        const auto issued = service.issueSession(user.id);
        session = AuthSession{issued.accessToken, issued.refreshToken, issued.expiresAt, issued.userID, issued.email};
        service.onFunction("stt-token", [this](const testsupport::AccountServiceCall& call) {
            if (call.params.value("device_id", "") == displacedDevice) {
                return testsupport::AccountServiceReply{403, json{{"error", "device_displaced"}}, std::nullopt};
            }
            // The token is made from the user the service recognised, and the provider is echoed
            // from the request. A test can therefore tell that both the session and the arguments
            // arrived.
            return testsupport::AccountServiceReply::ok(json{
                {"access_token", "stt-for-" + call.userID},
                {"expires_in", 600},
                {"provider", call.params.value("provider", "")},
                {"session_id", kSessionID},
            });
        });
    }

    // Adapts the client to the function the cache calls for a new token. The client is captured by
    // reference and has to outlive the cache, while the device is copied. The session is read from
    // the fixture at each fetch.
    STTTokenCache::Fetch fetchThrough(const SupabaseAccountClient& client, DeviceRegistration device) {
        return [this, &client, device](const std::string& provider, std::stop_token stop) {
            return client.sttToken(session, provider, device, std::move(stop));
        };
    }

    testsupport::LoopbackAccountService service;
    AuthSession session;
    std::string displacedDevice = "displaced-mac";
    // The clock is declared before the scheduler because members are initialised in order of
    // declaration and the scheduler is built from it.
    platform::ManualClock clock;
    platform::ManualScheduler scheduler{clock};
};

TEST_F(STTTokenOverHttp, AWarmCacheFetchesItsSpareTokenFromTheService) {
    const SupabaseAccountClient client(SupabaseConfig{service.baseURL(), service.publishableKey()},
                                       std::make_shared<URLSessionAccountTransport>(),
                                       [this] { return clock.wallNow(); });
    std::vector<STTToken> taken;
    // The last argument runs a job at once on the calling thread, so the test needs no waiting or
    // locking.
    const auto cache = STTTokenCache::create(
        150, [this] { return clock.wallNow(); }, scheduler, [&taken](const STTToken& token) { taken.push_back(token); },
        fetchThrough(client, kDevice), [](std::function<void()> job) { job(); });
    cache->keepWarm("soniox");
    // Advancing by zero runs what is already due without moving the time. After it the spare token
    // has been fetched and is in the cache.
    scheduler.advance(std::chrono::seconds(0));
    ASSERT_TRUE(cache->cached("soniox"));

    const STTToken token = cache->take("soniox");
    // The value shows the whole path: the user's id came from the bearer token, and the session id
    // was decoded from its text form.
    EXPECT_EQ(token, (STTToken{"stt-for-" + session.userID, 600, "soniox", platform::Uuid::fromString(kSessionID)}));
    EXPECT_EQ(taken, std::vector<STTToken>{token});

    const auto requests = service.requestsTo("/functions/v1/stt-token");
    // One request in total means that take() handed out the stored token and did not fetch another
    // before this point.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].headers.get("Authorization"), "Bearer " + session.accessToken);
    EXPECT_EQ(requests[0].headers.get("apikey"), service.publishableKey());
    EXPECT_EQ(requests[0].jsonBody(), (json{{"provider", "soniox"},
                                            {"device_id", kDevice.id},
                                            {"device_name", kDevice.name},
                                            {"app_version", kDevice.appVersion}}));
    cache->clear();
}

TEST_F(STTTokenOverHttp, ADisplacedMacAndAnUnreachableServiceReachTheCaller) {
    const SupabaseAccountClient client(SupabaseConfig{service.baseURL(), service.publishableKey()},
                                       std::make_shared<URLSessionAccountTransport>(),
                                       [this] { return clock.wallNow(); });
    // Carries the id that the handler looks for, so the service answers 403 with
    // "device_displaced".
    const DeviceRegistration displaced{displacedDevice, "Mac", "dev"};
    EXPECT_THROW(client.sttToken(session, "soniox", displaced), DeviceDisplaced);

    // The next request gets no usable reply, which the transport reports as the service being
    // unreachable. The ordinary device is used here, so the displacement answer cannot be the
    // cause.
    service.dropNext("/functions/v1/stt-token");
    try {
        client.sttToken(session, "soniox", kDevice);
        // Reached only if the call did not throw; without it such a run would pass unnoticed.
        FAIL() << "returned a token";
    } catch (const TavrinError& error) {
        EXPECT_EQ(error, TavrinError::transport(accountServiceUnreachableText));
    }
}

}  // namespace
}  // namespace velmar
