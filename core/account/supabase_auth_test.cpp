/*
 * Tests the sign-in side of the account client in three groups. The parsing and request tests hand
 * strings to static functions, or to a client used only to read replies and build requests, and
 * compare results with tables of cases. The fixture tests run the full calls over HTTP against a
 * loopback service, script its next answers where a failure is wanted, then inspect the requests
 * it received. Client and service share one manual clock, so expiry times are compared exactly.
 * User-facing failures are compared as whole errors, wording included.
 */
#include "core/account/supabase_account_client.h"

#include <gtest/gtest.h>

#include <functional>
#include <span>

#include "core/account/url_session_account_transport.h"
#include "platform/concurrency/manual_clock.h"
#include "platform/crypto/base64.h"
#include "platform/json/json_date.h"
#include "tests/support/loopback_account_service.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/tavrin_error_probe.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testsupport::AccountServiceSession;
using testsupport::LoopbackAccountService;
using testsupport::LoopbackAccountServiceOptions;
using testsupport::tavrinErrorOf;

// These texts are typed out here, so changing the wording in the client breaks the tests that
// compare them. The first two are expected as message errors and the third as a transport error;
// the kind is part of the comparison.
constexpr const char* kExpired = "Přihlášení vypršelo. Přihlaste se znovu.";
constexpr const char* kNoUser = "Odpověď přihlášení neobsahuje uživatele.";
constexpr const char* kUnreadable = "Odpovědi serveru účtu se nepodařilo porozumět.";
// Taken from the client's own constant, so these tests pin when the refusal happens and leave its
// wording free to change.
const std::string kUnsolicited(SupabaseAccountClient::unsolicitedCallbackMessage);

// A token of the service's shape whose claims say what the caller likes; no one signed it.
std::string unsignedToken(const json& claims) {
    // The dumped text needs a name of its own because the span below only points into it; a
    // temporary would be gone before the encoder read it. The first and third pieces are fixed, so
    // two tokens differ only by their claims.
    const std::string payload = claims.dump();
    return "eyJhbGciOiJIUzI1NiJ9." +
           platform::base64URLEncodedUnpadded(
               std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size())) +
           ".c2ln";
}

SupabaseAccountClient clientAt(std::string url, std::string key, SupabaseAccountClient::Clock now) {
    return SupabaseAccountClient(SupabaseConfig{std::move(url), std::move(key)},
                                 std::make_shared<URLSessionAccountTransport>(), std::move(now));
}

// Its clock stands still at the epoch. Tests that check a computed expiry therefore build their
// own client with a chosen time instead of using this one.
const SupabaseAccountClient kOffline =
    clientAt("https://abc.example.co", "pk", [] { return std::chrono::system_clock::time_point{}; });

// The client against a loopback account service, both on one manual clock.
class SignInTest : public ::testing::Test {
protected:
    // Static because it runs while the fixture's members are still being initialised. The lambda
    // keeps a reference to the clock, so advancing the clock later also moves the time the service
    // sees, and the clock has to outlive the service.
    static LoopbackAccountServiceOptions serviceOptions(const platform::ManualClock& clock) {
        LoopbackAccountServiceOptions options;
        options.now = [&clock] { return clock.wallNow(); };
        return options;
    }

    std::chrono::system_clock::time_point now() const { return clock_.wallNow(); }

    // A user of the service with a session that the service issued.
    AccountServiceSession signedInUser(const std::string& email) {
        // Adds the user anew, so a second session for the same person is made by calling
        // issueSession with the existing id, as the link tests do.
        return service_.issueSession(service_.addUser(email).id);
    }

    // The order of these three members matters. The service is built from the clock, and the
    // client from the service's address and key; destruction runs the other way round, so neither
    // loses something it still refers to.
    platform::ManualClock clock_;
    LoopbackAccountService service_{serviceOptions(clock_)};
    SupabaseAccountClient client_ = clientAt(service_.baseURL(), service_.publishableKey(), [this] { return now(); });
};

TEST(SignInParsing, NormalizesAcceptableAddressesOnly) {
    const std::string local64(64, 'a');
    // The longest accepted address: 64 + 1 + 186 + 3 = 254 characters. The table adds one "z" to
    // it to get the shortest refused one.
    const std::string exactly254 = local64 + "@" + std::string(186, 'b') + ".cz";
    ASSERT_EQ(exactly254.size(), 254u);
    // Characters are counted, not bytes: 254 characters in 314 bytes.
    std::string accented254;
    // Each "č" takes two bytes in UTF-8, so the sum is 60 + 1 + 190 + 3 = 254 characters but 120 +
    // 1 + 190 + 3 = 314 bytes. A limit that counted bytes would refuse this address; one more "č"
    // makes 255 characters and has to fail.
    for (int i = 0; i < 60; ++i) accented254 += "č";
    accented254 += "@" + std::string(190, 'b') + ".cz";
    // Whitespace around the address is trimmed and letters are lowered beyond ASCII too, so
    // "ČEŇEK" becomes "čeňek". Whitespace inside is refused, including a no-break space, as are a
    // second "@", an empty local part, and a domain that has no dot or that starts or ends with
    // one.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {" \n Ada.Lovelace@Example.COM\t\n", "ada.lovelace@example.com"},
        {"ČEŇEK@seznam.cz", "čeňek@seznam.cz"},
        {exactly254, exactly254},
        {exactly254 + "z", std::nullopt},
        {accented254, accented254},
        {"č" + accented254, std::nullopt},
        {"ada@example", std::nullopt},
        {"ada@.example.com", std::nullopt},
        {"ada@example.com.", std::nullopt},
        {"@example.com", std::nullopt},
        {"ada@b@example.com", std::nullopt},
        {"ada lovelace@example.com", std::nullopt},
        {"ada@exa\u00a0mple.com", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(SupabaseAccountClient::normalizedEmail(input), expected) << input;
    }
}

TEST(SignInParsing, ReadsTheClaimsOfAThreePieceTokenOnly) {
    const json payload = {{"sub", "user-1"}, {"email", "ada@example.com"}};
    const std::string token = unsignedToken(payload);
    // Cuts out what lies between the first and the last dot. For "aa.bbb.c" the dots are at 2 and
    // 6, so the cut starts at 3 and is 6 - 2 - 1 = 3 characters long.
    const std::string middle = token.substr(token.find('.') + 1, token.rfind('.') - token.find('.') - 1);
    // Failure is an empty object, not an exception. One piece or four pieces fail, and so does a
    // middle piece that is not Base64, not JSON, or JSON of another kind such as the array [1].
    const std::pair<std::string, json> cases[] = {
        {token, payload},
        {"..." + token + "..", payload},  // empty pieces are dropped
        {middle, json::object()},
        {token + ".more", json::object()},
        {"a.!!!!.c", json::object()},
        {"a." + platform::base64URLEncodedUnpadded(std::vector<std::uint8_t>{'[', '1', ']'}) + ".c", json::object()},
        {"a.bm90IGpzb24.c", json::object()},  // "not json"
        {"a.Z.c", json::object()},            // one character is no Base64 group
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(SupabaseAccountClient::claims(input), expected) << input;
}

TEST(SignInParsing, TakesTheCodeOfABrowserCallback) {
    // Scheme and host are matched without regard to case and the path is ignored, but the host
    // must be "auth". The value is percent-decoded, the first of two codes wins, and an empty code
    // counts as none. A code in the fragment is not read.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"velmar://auth/callback?code=abc-123", "abc-123"}, {"VELMAR://AUTH/callback?state=x&code=abc", "abc"},
        {"velmar://auth/anything?code=a%2Fb", "a/b"},       {"velmar://auth/callback?code=first&code=second", "first"},
        {"velmar://auth/callback?code=", std::nullopt},     {"velmar://auth/callback?code", std::nullopt},
        {"velmar://auth/callback#code=abc", std::nullopt},  {"velmar://settings/callback?code=abc", std::nullopt},
        {"https://auth/callback?code=abc", std::nullopt},   {"not a url", std::nullopt},
    };
    for (const auto& [url, expected] : cases) EXPECT_EQ(SupabaseAccountClient::oauthCode(url), expected) << url;
}

TEST(SignInParsing, ABrowserCallbackWithAnErrorEndsTheSignIn) {
    // An error outranks a code in the same address. "access_denied" counts as a cancelled sign-in,
    // in either case of letters, when it has no description or the one saying the user denied
    // access; with another description that text is shown instead. An empty description falls back
    // to the error's name. Plus signs in descriptions become spaces.
    const std::pair<std::string, std::string> cases[] = {
        {"velmar://auth/callback?error=access_denied&error_description=The+user+denied+access",
         "Přihlášení přes Google bylo zrušeno."},
        {"velmar://auth/callback?error=access_denied", "Přihlášení přes Google bylo zrušeno."},
        {"velmar://auth/callback?error=server_error&error_description=Database+error",
         "Přihlášení se nezdařilo: Database error."},
        {"velmar://auth/callback?error=access_denied&error_description=Provider+is+down&code=abc",
         "Přihlášení se nezdařilo: Provider is down."},
        {"velmar://auth/callback?error=ACCESS_DENIED", "Přihlášení přes Google bylo zrušeno."},
        {"velmar://auth/callback?error=temporarily_unavailable&error_description=",
         "Přihlášení se nezdařilo: temporarily_unavailable."},
    };
    for (const auto& c : cases) {
        // tavrinErrorOf gives an empty optional when nothing is thrown, and that never equals an
        // error, so a call that wrongly succeeds fails the test as well.
        EXPECT_EQ(tavrinErrorOf([&] { SupabaseAccountClient::oauthCode(c.first); }), TavrinError::message(c.second))
            << c.first;
    }
}

TEST(SignInParsing, TellsALinkCarryingTokensWithoutAskingTheService) {
    // The two answers are separate: an address can be a sign-in callback and still carry no
    // tokens. Both tokens must be present and non-empty, and both must come from the same part of
    // the address. An address that is no callback never counts as carrying tokens, even with both
    // in its fragment.
    const struct {
        std::string url;
        bool callback;
        bool tokens;
    } cases[] = {
        {"velmar://auth/callback#access_token=a&refresh_token=r", true, true},
        {"VELMAR://Auth/callback?access_token=a&refresh_token=r&expires_in=60", true, true},
        {"velmar://auth/callback?access_token=q#refresh_token=r", true, false},  // only the fragment counts
        {"velmar://auth/callback#access_token=a", true, false},
        {"velmar://auth/callback#access_token=a&refresh_token=", true, false},
        {"velmar://auth/callback?code=abc", true, false},
        {"velmar://auth/callback", true, false},
        {"velmar://settings/callback#access_token=a&refresh_token=r", false, false},
        {"https://auth/callback#access_token=a&refresh_token=r", false, false},
        {"not a url", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SupabaseAccountClient::isSignInCallback(c.url), c.callback) << c.url;
        EXPECT_EQ(SupabaseAccountClient::callbackCarriesTokens(c.url), c.tokens) << c.url;
    }
    // callbackCarriesTokens throws on a reported error before it answers, so tokens placed next to
    // an error, as in the first case, are not accepted.
    const std::pair<std::string, std::string> errors[] = {
        {"velmar://auth/callback#error=access_denied&error_description=Email+link+is+invalid&access_token=a"
         "&refresh_token=r",
         "Přihlášení se nezdařilo: Email link is invalid."},
        {"velmar://auth/callback?error=access_denied", "Přihlášení přes Google bylo zrušeno."},
    };
    for (const auto& c : errors) {
        EXPECT_EQ(tavrinErrorOf([&] { SupabaseAccountClient::callbackCarriesTokens(c.first); }),
                  TavrinError::message(c.second))
            << c.first;
    }
}

TEST(SignInRequests, BuildEachCallWithItsPathQueryBodyAndBearer) {
    // The access and refresh tokens have different values so that the table can tell them apart:
    // refreshing sends the refresh token in the body under the publishable key, while signing out
    // sends the access token as bearer and has no body.
    const AuthSession session{"access-1", "refresh-1", {}, "user-1", std::nullopt};
    const struct {
        platform::HttpRequest request;
        std::string url;
        json body;  // null: no body
        std::string bearer;
    } cases[] = {
        {kOffline.sendCodeRequest("ada@example.com"),
         "https://abc.example.co/auth/v1/otp?redirect_to=velmar://auth/callback",
         {{"create_user", true}, {"email", "ada@example.com"}, {"gotrue_meta_security", json::object()}},
         "pk"},
        {kOffline.verifyCodeRequest("ada@example.com", "123456"),
         "https://abc.example.co/auth/v1/verify",
         {{"email", "ada@example.com"}, {"token", "123456"}, {"type", "email"}},
         "pk"},
        {kOffline.refreshRequest(session),
         "https://abc.example.co/auth/v1/token?grant_type=refresh_token",
         {{"refresh_token", "refresh-1"}},
         "pk"},
        {kOffline.exchangeCodeRequest("code-1", "verifier-1"),
         "https://abc.example.co/auth/v1/token?grant_type=pkce",
         {{"auth_code", "code-1"}, {"code_verifier", "verifier-1"}},
         "pk"},
        {kOffline.signOutRequest(session), "https://abc.example.co/auth/v1/logout?scope=local", nullptr, "access-1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.request.method, "POST") << c.url;
        EXPECT_EQ(c.request.url, c.url);
        // Parsing the body before comparing makes the order of its keys irrelevant. An empty body
        // is turned into a null value, because parsing empty text would throw, and that matches
        // the null given for the sign-out case.
        EXPECT_EQ(c.request.body.empty() ? json() : json::parse(c.request.body), c.body) << c.url;
        // Content-Type must be there exactly when a body is. Only its presence is checked, not its
        // value.
        EXPECT_EQ(c.request.headers.get("Content-Type").has_value(), !c.body.is_null()) << c.url;
        EXPECT_EQ(c.request.headers.get("Authorization"), "Bearer " + c.bearer) << c.url;
        // The publishable key is sent in this header even when the bearer is a user's access
        // token.
        EXPECT_EQ(c.request.headers.get("apikey"), "pk") << c.url;
    }
    // Kept out of the table because the loop requires POST, and this is the one GET. It takes a
    // bare access token instead of a session, so it can be called before a session exists.
    const platform::HttpRequest user = kOffline.currentUserRequest("access-2");
    EXPECT_EQ(user.method, "GET");
    EXPECT_EQ(user.url, "https://abc.example.co/auth/v1/user");
    EXPECT_EQ(user.headers.get("Authorization"), "Bearer access-2");
    EXPECT_TRUE(user.body.empty());
}

TEST(SignInRequests, TheAuthorizeAddressListsItsItemsInOrder) {
    // The code challenge is derived from the verifier, so a fixed verifier gives a fixed address.
    // The address is compared as one string, which makes the order of its items part of the
    // expectation; a generated challenge would not allow that.
    const PKCEChallenge pkce("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    EXPECT_EQ(kOffline.oauthAuthorizeURL(OAuthProvider::google, pkce),
              "https://abc.example.co/auth/v1/authorize?provider=google&redirect_to=velmar://auth/callback"
              "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM&code_challenge_method=s256");
}

TEST(SignInParsing, ATokenReplyTakesItsUserAndItsExpiry) {
    const auto at = [](std::int64_t unixSeconds) {
        return std::chrono::system_clock::time_point(std::chrono::seconds(unixSeconds));
    };
    const std::string token = unsignedToken({{"sub", "claimed"}, {"email", "claimed@example.com"}});
    // The clock stands at 1'800'000'000, so relative lifetimes give known results: 90.5 seconds
    // end at 1'800'000'090 plus 500 ms, and no lifetime at all ends 3600 seconds later, at
    // 1'800'003'600. When the reply has both fields, expires_at wins and the 60 seconds are
    // ignored.
    const auto client = clientAt("https://abc.example.co", "pk", [&] { return at(1'800'000'000); });
    const struct {
        json reply;
        std::chrono::system_clock::time_point expiresAt;
        std::optional<std::string> email;
    } cases[] = {
        {{{"expires_at", 1'900'000'000}, {"expires_in", 60}, {"user", {{"id", "u1"}, {"email", "ada@example.com"}}}},
         at(1'900'000'000),
         "ada@example.com"},
        {{{"expires_in", 90.5}, {"user", {{"id", "u1"}, {"email", nullptr}}}}, at(1'800'000'090) + 500ms, std::nullopt},
        // Without a lifetime an hour; the token's claims never fill in the user's address.
        {{{"user", {{"id", "u1"}}}}, at(1'800'003'600), std::nullopt},
    };
    for (const auto& c : cases) {
        // The table entry is const and holds only what varies, so a copy receives the two tokens
        // that a readable reply needs.
        json reply = c.reply;
        reply["access_token"] = token;
        reply["refresh_token"] = "r1";
        EXPECT_EQ(client.sessionFromReply(reply.dump()), (AuthSession{token, "r1", c.expiresAt, "u1", c.email}))
            << c.reply.dump();
    }
}

TEST(SignInParsing, ATokenReplyWithoutItsTokensOrWithAnEmptyUserFails) {
    const std::string token = unsignedToken({{"sub", "claimed"}});
    // An empty id is the only case here with the missing-user message: the reply is well formed
    // but names no one. The cases below are reported as unreadable instead.
    EXPECT_EQ(tavrinErrorOf([&] {
                  kOffline.sessionFromReply(
                      json{{"access_token", token}, {"refresh_token", "r"}, {"user", {{"id", ""}}}}.dump());
              }),
              TavrinError::message(kNoUser));
    // Each reply breaks one expectation: a missing access or refresh token, a user without an id,
    // a lifetime given as a string, a user that is no object, and text that is not JSON. The
    // lifetime case shows that a wrong type is refused, not converted or replaced by the default
    // hour.
    for (const std::string reply :
         {R"({"refresh_token":"r","user":{"id":"u"}})", R"({"access_token":"a","user":{"id":"u"}})",
          R"({"access_token":"a","refresh_token":"r","user":{"email":"a@b.cz"}})",
          R"({"access_token":"a","refresh_token":"r","expires_in":"60","user":{"id":"u"}})",
          R"({"access_token":"a","refresh_token":"r","user":"u"})", "<html>", ""}) {
        EXPECT_EQ(tavrinErrorOf([&] { kOffline.sessionFromReply(reply); }), TavrinError::transport(kUnreadable))
            << reply;
    }
}

TEST(SignInParsing, AnUnreadableTokenReplyNamesNothingItHolds) {
    // Cut off in the token, or with a character a string may not hold: the JSON reader's own text
    // quotes the token it stopped in.
    const std::string replies[] = {
        R"({"access_token":"at-7Qx","refresh_token":"rt-9Zk)",
        "{\"access_token\":\"at-7Qx\",\"refresh_token\":\"rt-9Zk\n\"}",
        R"({"access_token":"at-7Qx","refresh_token":"rt-9Zk\q"})",
    };
    for (const std::string& reply : replies) {
        // First proves that the JSON reader's own message really quotes the end of the refresh
        // token. Without this, the last check of the loop could pass merely because there was
        // nothing to leak.
        try {
            const json parsed = json::parse(reply);
            ADD_FAILURE() << "parsed: " << parsed.dump();
        } catch (const json::exception& error) {
            ASSERT_NE(std::string(error.what()).find("9Zk"), std::string::npos) << error.what();
        }
        const std::optional<TavrinError> failure = tavrinErrorOf([&] { kOffline.sessionFromReply(reply); });
        // An assertion, not an expectation, because the next lines dereference the optional.
        ASSERT_TRUE(failure);
        EXPECT_EQ(*failure, TavrinError::transport(kUnreadable));
        EXPECT_EQ(std::string(failure->what()).find("9Zk"), std::string::npos);
    }
}

TEST_F(SignInTest, AnEmailCodeSignsInTheServicesUser) {
    client_.sendCode("ada@example.com");
    ASSERT_EQ(service_.mailedCodes().size(), 1u);
    EXPECT_EQ(service_.mailedCodes()[0].redirectTo, "velmar://auth/callback");
    // The session has to name the user the service holds for this address. Its expiry equals now()
    // + 3600s to the tick, since neither side reads the real time.
    const AuthSession session = client_.verifyCode("ada@example.com", *service_.lastCode("ada@example.com"));

    const auto user = service_.userByEmail("ada@example.com");
    ASSERT_TRUE(user);
    EXPECT_EQ(session.userID, user->id);
    EXPECT_EQ(session.email, "ada@example.com");
    EXPECT_EQ(session.expiresAt, now() + 3600s);
    EXPECT_TRUE(service_.isLiveAccessToken(session.accessToken));
    EXPECT_EQ(client_.refresh(session).userID, user->id);
}

TEST_F(SignInTest, EmailCodeFailuresReachTheUserAsTheirMessages) {
    client_.sendCode("ada@example.com");
    EXPECT_EQ(tavrinErrorOf([&] { client_.verifyCode("ada@example.com", "000000x"); }),
              TavrinError::message("Kód je neplatný nebo vypršel. Nechte si poslat nový."));
    // Affects addresses without an account, hence the new address in the next call.
    service_.setSignupDisabled(true);
    EXPECT_EQ(tavrinErrorOf([&] { client_.sendCode("new@example.com"); }),
              TavrinError::message("Registrace nových účtů je momentálně vypnutá."));
    // The service's own "slow down" must not reach the user; status 429 is turned into the fixed
    // text about too many attempts.
    service_.failNext("/auth/v1/otp", 429, json{{"msg", "slow down"}});
    EXPECT_EQ(tavrinErrorOf([&] { client_.sendCode("ada@example.com"); }),
              TavrinError::message("Příliš mnoho pokusů. Zkuste to znovu za pár minut."));
    EXPECT_EQ(tavrinErrorOf([&] { client_.sendCode("not-an-address"); }),
              TavrinError::message("Tento e-mail nelze použít."));
}

TEST_F(SignInTest, AGoogleCallbackIsExchangedWithThePendingVerifier) {
    const std::string userID = service_.addUser("ada@example.com").id;
    const PKCEChallenge pkce = PKCEChallenge::generate();
    const std::string callback =
        service_.completeAuthorization(client_.oauthAuthorizeURL(OAuthProvider::google, pkce), userID);

    // The authorize address carried only the challenge, and the callback brings back only a code.
    // The verifier comes from the pending sign-in, and the recorded request shows that this very
    // value was sent.
    const std::optional<AuthSession> session = client_.sessionFromCallback(callback, PendingSignIn::google(pkce));
    ASSERT_TRUE(session);
    EXPECT_EQ(session->userID, userID);
    EXPECT_EQ(session->email, "ada@example.com");
    const auto exchanges = service_.requestsTo("/auth/v1/token");
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].jsonBody().at("code_verifier"), pkce.verifier);
}

TEST_F(SignInTest, ACallbackThatAnswersNoPendingSignInIsRefused) {
    const std::string userID = service_.addUser("ada@example.com").id;
    const PKCEChallenge pkce = PKCEChallenge::generate();
    const std::string authorize = client_.oauthAuthorizeURL(OAuthProvider::google, pkce);
    const AccountServiceSession issued = service_.issueSession(userID);
    // These are live tokens of a real user, so the refusals below come from the pending sign-in
    // not matching and not from bad tokens.
    const std::string tokens = "#access_token=" + issued.accessToken + "&refresh_token=" + issued.refreshToken;
    // With nothing pending, even a callback that reports an error is refused as unsolicited, not
    // shown as a cancelled sign-in. Otherwise an address opened from elsewhere could put a message
    // in front of a user who started nothing.
    const struct {
        std::string callback;
        std::optional<PendingSignIn> pending;
        TavrinError error;
    } cases[] = {
        {service_.completeAuthorization(authorize, userID), std::nullopt, TavrinError::message(kUnsolicited)},
        {"velmar://auth/callback" + tokens, std::nullopt, TavrinError::message(kUnsolicited)},
        {"velmar://auth/callback?error=access_denied", std::nullopt, TavrinError::message(kUnsolicited)},
        // A browser sign-in ends only with a code for its own verifier.
        {"velmar://auth/callback" + tokens, PendingSignIn::google(pkce), TavrinError::message(kUnsolicited)},
        // A link for another address than the one the code went to.
        {"velmar://auth/callback" + tokens, PendingSignIn::emailCode("eve@example.com"),
         TavrinError::message(kUnsolicited)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tavrinErrorOf([&] { client_.sessionFromCallback(c.callback, c.pending); }), c.error) << c.callback;
    }
    // None of the five callbacks may cause a token request. The check has to come before the next
    // call, which does send one.
    EXPECT_EQ(service_.requestsTo("/auth/v1/token").size(), 0u);
    // A code for another verifier is exchanged and refused by the service.
    EXPECT_THROW(client_.sessionFromCallback(service_.completeAuthorization(authorize, userID),
                                             PendingSignIn::google(PKCEChallenge::generate())),
                 OAuthFlowStateRejected);
}

TEST_F(SignInTest, ACodeOfNoFlowOfTheVerifierIsRejectedAndTheRealCodeStillSignsIn) {
    const std::string userID = service_.addUser("ada@example.com").id;
    const PKCEChallenge pkce = PKCEChallenge::generate();
    const std::string real = *SupabaseAccountClient::oauthCode(
        service_.completeAuthorization(client_.oauthAuthorizeURL(OAuthProvider::google, pkce), userID));
    // A genuine code, but issued for a different challenge, so it cannot be redeemed with this
    // test's verifier.
    const std::string otherAttempts = *SupabaseAccountClient::oauthCode(service_.completeAuthorization(
        client_.oauthAuthorizeURL(OAuthProvider::google, PKCEChallenge::generate()), userID));
    const struct {
        const char* name;
        std::string code;
        // Runs just before the exchange and may script the service's next answer. The two scripted
        // cases use the real code: the scripted reply stands in for the service's own, so the code
        // is still unspent for the final exchange.
        std::function<void()> script;
    } forged[] = {
        {"a code the service never issued", "forged-code", [] {}},
        {"the code of another attempt", otherAttempts, [] {}},
        {"an expired flow", real,
         [this] {
             service_.failNext("/auth/v1/token", 422,
                               json{{"code", 422}, {"error_code", "flow_state_expired"}, {"msg", "expired"}});
         }},
        {"the code under the older field", real,
         [this] { service_.failNext("/auth/v1/token", 404, json{{"code", "flow_state_not_found"}}); }},
    };
    for (const auto& c : forged) {
        SCOPED_TRACE(c.name);
        c.script();
        // Four different causes must end in the same exception type, so a caller can tell a
        // rejected code from other failures. The reason is recognised in error_code and also in
        // code, where an older reply puts it.
        EXPECT_THROW(client_.exchangeCode(c.code, pkce.verifier), OAuthFlowStateRejected);
    }
    EXPECT_EQ(std::string(OAuthFlowStateRejected().what()), OAuthFlowStateRejected::description());
    // Other failures of the exchange keep their messages.
    service_.failNext("/auth/v1/token", 500, json{{"msg", "Database error"}});
    EXPECT_EQ(tavrinErrorOf([&] { client_.exchangeCode(real, pkce.verifier); }),
              TavrinError::message("Server účtu odpověděl chybou: Database error"));

    // Runs after every failure above, which shows that neither the rejected codes nor the server
    // error used up the real one.
    const AuthSession session = client_.exchangeCode(real, pkce.verifier);
    EXPECT_EQ(session.userID, userID);
    EXPECT_TRUE(service_.isLiveAccessToken(session.accessToken));
}

TEST_F(SignInTest, AnUnreadableReplyOfEverySignInCallIsOneFixedTransportError) {
    const AccountServiceSession issued = signedInUser("ada@example.com");
    const AuthSession session{issued.accessToken, issued.refreshToken, issued.expiresAt, issued.userID, issued.email};
    // Valid JSON up to the cut inside the refresh token. It is sent with status 200, so the
    // failure comes from reading the body and not from the status.
    const std::string cut = R"({"access_token":"at-7Qx","refresh_token":"rt-9Zk)";
    const struct {
        const char* name;
        std::string path;
        std::function<void()> call;
    } cases[] = {
        {"verify", "/auth/v1/verify", [&] { client_.verifyCode("ada@example.com", "123456"); }},
        {"refresh", "/auth/v1/token", [&] { client_.refresh(session); }},
        {"exchange", "/auth/v1/token", [&] { client_.exchangeCode("code", "verifier"); }},
        // A reply without a user asks the service, whose answer is just as unreadable.
        {"user", "/auth/v1/user", [&] {
             service_.failNext("/auth/v1/token", 200,
                               json{{"access_token", issued.accessToken}, {"refresh_token", "rt-9Zk"}});
             client_.refresh(session);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Scripted before the call is made. The "user" case needs two answers: this one waits at
        // the user path, while the call itself scripts a token reply without a user, which makes
        // the client go on to ask for it.
        service_.failNextRaw(c.path, 200, cut);
        const std::optional<TavrinError> failure = tavrinErrorOf(c.call);
        EXPECT_EQ(failure, TavrinError::transport(kUnreadable));
    }
}

TEST_F(SignInTest, TheDeclinedOrFailedBrowserSignInEndsWithItsMessage) {
    const PKCEChallenge pkce = PKCEChallenge::generate();
    const std::string authorize = client_.oauthAuthorizeURL(OAuthProvider::google, pkce);
    EXPECT_EQ(tavrinErrorOf([&] {
                  client_.sessionFromCallback(service_.declineAuthorization(authorize), PendingSignIn::google(pkce));
              }),
              TavrinError::message("Přihlášení přes Google bylo zrušeno."));
    EXPECT_EQ(tavrinErrorOf([&] {
                  client_.sessionFromCallback(service_.completeAuthorization(authorize, "no-such-user"),
                                              PendingSignIn::google(pkce));
              }),
              TavrinError::message("Přihlášení se nezdařilo: no such user."));
    // A callback with neither code nor error, or one for another host, is not a failure: the
    // result is empty and nothing is thrown.
    EXPECT_EQ(client_.sessionFromCallback("velmar://auth/callback", PendingSignIn::google(pkce)), std::nullopt);
    EXPECT_EQ(client_.sessionFromCallback("velmar://other/callback?code=abc", PendingSignIn::google(pkce)),
              std::nullopt);
    EXPECT_EQ(service_.requestsTo("/auth/v1/token").size(), 0u);
}

TEST_F(SignInTest, TheEmailLinkSignsInTheAddressTheCodeWentTo) {
    client_.sendCode("Ada@Example.com");
    const std::optional<std::string> link = service_.emailLink("ada@example.com");
    ASSERT_TRUE(link);
    const auto session = client_.sessionFromCallback(*link, PendingSignIn::emailCode(" ADA@example.com"));
    ASSERT_TRUE(session);
    EXPECT_EQ(session->userID, service_.userByEmail("ada@example.com")->id);
    EXPECT_EQ(session->email, "ada@example.com");
    EXPECT_EQ(session->expiresAt, now() + 3600s);
    EXPECT_TRUE(service_.isLiveAccessToken(session->accessToken));
    // The user came from the service's answer for the link's own token.
    const auto asked = service_.requestsTo("/auth/v1/user");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].headers.get("Authorization"), "Bearer " + session->accessToken);
}

TEST_F(SignInTest, EveryFormOfTheLinkIsReadByItsRules) {
    const AccountServiceSession ada = signedInUser("ada@example.com");
    // A second session of the same user: the expected user id stays the same, so only the tokens
    // show whether the query or the fragment was read.
    const AccountServiceSession other = service_.issueSession(ada.userID);
    const std::string tokens = "access_token=" + ada.accessToken + "&refresh_token=" + ada.refreshToken;
    const PendingSignIn pending = PendingSignIn::emailCode("ada@example.com");
    const auto at = [](std::int64_t unixSeconds) {
        return std::chrono::system_clock::time_point(std::chrono::seconds(unixSeconds));
    };
    // Items that are empty, have no name or have no "=" are skipped without spoiling the rest. A
    // refresh token given as "&=value", or as a bare name, therefore counts as missing and the
    // link gives no session.
    const struct {
        std::string callback;
        std::optional<std::string> accessToken;  // none: the link gives no session
        // The value starts after the first "=", so "a==b%2Bc+d" is read as "a==b+c+d": the percent
        // code is decoded but a plus stays a plus, unlike in error descriptions. When the name is
        // repeated the last value wins, whereas oauthCode takes the first.
        std::string refreshToken;
        // A readable expires_at is used as it is. If it is not a number, expires_in is tried, so
        // "soon" with 30 gives now() + 30s; if that is unreadable too, the session gets an hour.
        std::chrono::system_clock::time_point expiresAt;
    } cases[] = {
        {"velmar://auth/callback?#" + tokens, ada.accessToken, ada.refreshToken, now() + 3600s},
        {"velmar://auth/callback?" + tokens + "&expires_in=120", ada.accessToken, ada.refreshToken, now() + 120s},
        // Only the fragment counts when there is one.
        {"velmar://auth/callback?" + tokens + "#access_token=" + other.accessToken +
             "&refresh_token=" + other.refreshToken,
         other.accessToken, other.refreshToken, now() + 3600s},
        {"Velmar://AUTH/callback#&&junk&=x&empty=&expires_at=1900000000&" + tokens, ada.accessToken, ada.refreshToken,
         at(1'900'000'000)},
        {"velmar://auth/callback#access_token=" + ada.accessToken +
             "&refresh_token=a==b%2Bc+d&expires_at=soon&expires_in=30",
         ada.accessToken, "a==b+c+d", now() + 30s},
        {"velmar://auth/callback#" + tokens + "&expires_in=later", ada.accessToken, ada.refreshToken, now() + 3600s},
        {"velmar://auth/callback#" + tokens + "&refresh_token=later", ada.accessToken, "later", now() + 3600s},
        {"velmar://auth/callback#access_token=" + ada.accessToken, std::nullopt, {}, {}},
        {"velmar://auth/callback#access_token=" + ada.accessToken + "&=" + ada.refreshToken, std::nullopt, {}, {}},
        {"velmar://auth/callback#" + tokens.substr(0, tokens.find('&')) + "&refresh_token", std::nullopt, {}, {}},
        {"velmar://auth/callback", std::nullopt, {}, {}},
        {"velmar://account/callback#" + tokens, std::nullopt, {}, {}},
    };
    for (const auto& c : cases) {
        const std::optional<AuthSession> session = client_.sessionFromCallback(c.callback, pending);
        // A link that gives no session must return empty without throwing. The other expected
        // fields of such a case are blank and are not compared.
        if (!c.accessToken) {
            EXPECT_EQ(session, std::nullopt) << c.callback;
            continue;
        }
        EXPECT_EQ(session, (AuthSession{*c.accessToken, c.refreshToken, c.expiresAt, ada.userID, "ada@example.com"}))
            << c.callback;
    }
}

TEST_F(SignInTest, ALinkReportingAnErrorOrCarryingForeignTokensSignsNoOneIn) {
    const AccountServiceSession ada = signedInUser("ada@example.com");
    const PendingSignIn pending = PendingSignIn::emailCode("ada@example.com");
    // Its claims match the pending sign-in in both id and address, so a client that trusted the
    // claims would accept it. The service does not know the token, and the result is the
    // expired-session message.
    const std::string forged = unsignedToken({{"sub", ada.userID}, {"email", "ada@example.com"}});
    const std::pair<std::string, TavrinError> cases[] = {
        {"velmar://auth/callback#error=access_denied&error_code=otp_expired"
         "&error_description=Email+link+is+invalid+or+has+expired",
         TavrinError::message("Přihlášení se nezdařilo: Email link is invalid or has expired.")},
        {"velmar://auth/callback?error=access_denied", TavrinError::message("Přihlášení přes Google bylo zrušeno.")},
        // Claims that name the pending user are worth nothing until the service knows the token.
        {"velmar://auth/callback#access_token=" + forged + "&refresh_token=r", TavrinError::message(kExpired)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tavrinErrorOf([&] { client_.sessionFromCallback(c.first, pending); }), c.second) << c.first;
    }
}

TEST_F(SignInTest, AReplyWithoutAUserTakesTheOneTheServiceNames) {
    const AccountServiceSession bob = signedInUser("bob@example.com");
    const std::string claimsAda = unsignedToken({{"sub", "ada"}, {"email", "ada@example.com"}});
    service_.failNext("/auth/v1/token", 200, json{{"access_token", bob.accessToken}, {"refresh_token", "r2"}});
    // The old session says "ada" but the new token belongs to bob. The renewed session must carry
    // bob's id and address, which shows that the user is neither kept from the old session nor
    // read from the claims.
    const AuthSession renewed = client_.refresh(AuthSession{"a", "r", now(), "ada", std::nullopt});
    EXPECT_EQ(renewed, (AuthSession{bob.accessToken, "r2", now() + 3600s, bob.userID, "bob@example.com"}));

    // A reply whose token only claims a user is not taken at its word.
    service_.failNext("/auth/v1/verify", 200, json{{"access_token", claimsAda}, {"refresh_token", "r3"}});
    EXPECT_EQ(tavrinErrorOf([&] { client_.verifyCode("ada@example.com", "123456"); }), TavrinError::message(kExpired));
    service_.failNext("/auth/v1/verify", 200, json{{"access_token", bob.accessToken}, {"refresh_token", "r3"}});
    // Scripts a second answer for the same sign-in: the token reply lacks a user, and the user
    // reply has an address but no id. An address alone does not identify a user, so the sign-in
    // fails.
    service_.failNext("/auth/v1/user", 200, json{{"email", "bob@example.com"}});
    EXPECT_EQ(tavrinErrorOf([&] { client_.verifyCode("bob@example.com", "123456"); }), TavrinError::message(kNoUser));
}

TEST_F(SignInTest, RefreshRotatesTheTokensAndAnExhaustedSessionExpires) {
    const AccountServiceSession issued = signedInUser("ada@example.com");
    const AuthSession first{issued.accessToken, issued.refreshToken, issued.expiresAt, issued.userID, issued.email};
    // 3000 of the 3600 seconds pass, so the first session is still valid when it is renewed. The
    // new expiry counts from the renewal: 3000 + 3600 = 6600 seconds after the start.
    clock_.advance(3000s);
    const AuthSession second = client_.refresh(first);
    EXPECT_NE(second.accessToken, first.accessToken);
    EXPECT_NE(second.refreshToken, first.refreshToken);
    EXPECT_EQ(second.userID, first.userID);
    EXPECT_EQ(second.expiresAt, now() + 3600s);
    EXPECT_FALSE(second.needsRefresh(now()));

    // A refresh token works once, so callers have to store the new session in place of the old.
    // The next line shows that this failed attempt does not end the second session.
    EXPECT_EQ(tavrinErrorOf([&] { client_.refresh(first); }), TavrinError::message(kExpired));
    const AuthSession third = client_.refresh(second);
    service_.endSessions(first.userID);
    EXPECT_EQ(tavrinErrorOf([&] { client_.refresh(third); }), TavrinError::message(kExpired));
}

TEST_F(SignInTest, SignOutEndsThisSessionAndNeverThrows) {
    const AccountServiceSession issued = signedInUser("ada@example.com");
    const AuthSession session{issued.accessToken, issued.refreshToken, issued.expiresAt, issued.userID, issued.email};
    // The refreshed session replaces the first one, and the rest of the test signs out with it.
    // Its token must be dead after the first call.
    const AuthSession elsewhere = client_.refresh(session);
    client_.signOut(elsewhere);
    EXPECT_FALSE(service_.isLiveAccessToken(elsewhere.accessToken));
    const auto logouts = service_.requestsTo("/auth/v1/logout");
    ASSERT_EQ(logouts.size(), 1u);
    EXPECT_EQ(logouts[0].queryValue("scope"), "local");

    // Refused, failed, dropped, stopped or unreachable: the call returns all the same.
    service_.failNext("/auth/v1/logout", 500, json{{"msg", "boom"}});
    EXPECT_NO_THROW(client_.signOut(elsewhere));
    EXPECT_NO_THROW(client_.signOut(elsewhere));  // 401: the session is gone already
    service_.dropNext("/auth/v1/logout");
    EXPECT_NO_THROW(client_.signOut(elsewhere));
    std::stop_source stopped;
    // Stop is requested before the call begins, so the client meets a token that has already been
    // stopped.
    stopped.request_stop();
    EXPECT_NO_THROW(client_.signOut(elsewhere, stopped.get_token()));
    std::string closedURL;
    {
        // The server lives only inside this block. Its address is kept after it is destroyed,
        // which gives a port with no one listening and so a refused connection.
        testsupport::LoopbackHttpServer gone;
        closedURL = gone.url("");
    }
    EXPECT_NO_THROW(clientAt(closedURL, "pk", [this] { return now(); }).signOut(elsewhere));
}

}  // namespace
}  // namespace velmar
