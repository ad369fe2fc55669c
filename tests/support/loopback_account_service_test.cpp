/*
 * Drives LoopbackAccountService with real HTTP requests and compares the replies with what the
 * service reports through its own methods. Caller builds a request, sends it and hands back a
 * Reply, from which errorCodeOf reads the failure code. ServiceFixture joins a manually advanced
 * clock, a service reading that clock and a Caller, so lifetimes and stamps are exact;
 * TableFixture adds two signed-in users to show that rows stay apart. Scripts and holds apply to
 * the next matching request, so a test has to set them before it sends. The HTTPS test builds its
 * own service and client, because the fixture's service speaks plain HTTP.
 */
#include "tests/support/loopback_account_service.h"

#include <future>
#include <map>
#include <memory>
#include <stop_token>
#include <thread>

#include <gtest/gtest.h>

#include "platform/concurrency/cancellation_error.h"
#include "platform/concurrency/manual_clock.h"
#include "platform/net/http_client.h"
#include "platform/net/net_error.h"
#include "platform/net/percent_encoding.h"

namespace testsupport {
namespace {

using nlohmann::json;

// The bytes of a base64url text (no padding), for reading the tokens' claims.
std::string base64URLDecoded(std::string text) {
    // The index of a character is its six-bit value, so the order of this text matters: '-' must
    // be 62 and '_' 63. A character outside it, padding included, makes find return npos and
    // spoils the bits, so callers pass bare token parts only.
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        // Bits already written are left in place and drift upwards; the shift is on an unsigned
        // value, so losing them off the top is well defined.
        bits = (bits << 6) | static_cast<unsigned>(alphabet.find(c));
        count += 6;
        // A byte is written as soon as eight bits are pending. For "eyJ" the values are 30, 50 and
        // 9: after two characters bits is 1970 with 12 pending, and 1970 >> 4 is 123, '{'; after
        // the third, 10 are pending and the low byte of the shifted value is 34, a double quote.
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    // Fewer than eight bits may still be pending here; they are the filler of the last character
    // and are dropped.
    return out;
}

// Takes the part between the first two dots: in "aa.bbb.c" the dots are at 2 and 6, giving
// substr(3, 3), "bbb". The signature is not looked at, and a part that is not JSON throws, which
// fails the test.
json claimsOf(const std::string& token) {
    const std::size_t first = token.find('.');
    const std::size_t second = token.find('.', first + 1);
    return json::parse(base64URLDecoded(token.substr(first + 1, second - first - 1)));
}

// What a test keeps of a response; the response headers are not carried over.
struct Reply {
    int status = 0;
    std::string body;
    // An empty body becomes a JSON null because json::parse throws on empty text. Any other body
    // that is not JSON still throws, so tests that expect HTML read `body` directly.
    json data() const { return body.empty() ? json() : json::parse(body); }
};

// Talks to the service over HTTP as the account client does.
class Caller {
public:
    // Keeps a reference to the service, which therefore has to outlive the caller.
    explicit Caller(const LoopbackAccountService& service, platform::HttpClientOptions options = {})
        : service_(service), client_(std::move(options)) {}

    // The defaults describe a call with the right key and no signed-in user. A refusal by the
    // service comes back as a Reply with its status; a connection closed without an answer throws
    // instead.
    Reply send(const std::string& method, const std::string& pathAndQuery, const std::optional<json>& body = std::nullopt,
               const std::string& bearer = {}, const std::map<std::string, std::string>& headers = {},
               const std::optional<std::string>& apikey = std::nullopt) const {
        platform::HttpRequest request;
        request.method = method;
        request.url = service_.baseURL() + "/" + pathAndQuery;
        // Only nullopt selects the right key; a given text is sent as it is, which is how a test
        // sends a wrong one.
        request.headers.set("apikey", apikey.value_or(service_.publishableKey()));
        // An empty bearer stands for "no user": the publishable key takes its place, and calls
        // that need a user answer that with 401.
        request.headers.set("Authorization", "Bearer " + (bearer.empty() ? service_.publishableKey() : bearer));
        request.headers.set("Accept", "application/json");
        for (const auto& [name, value] : headers) request.headers.set(name, value);
        // Without a body there is no Content-Type either. This differs from passing a JSON null,
        // which would be sent as the four characters "null".
        if (body) {
            request.headers.set("Content-Type", "application/json");
            request.body = body->dump();
        }
        // A bound on the wait, so that a reply that never comes ends the test with an error
        // instead of hanging it.
        request.timeout = std::chrono::seconds(10);
        const platform::HttpResponse response = client_.send(request);
        return {response.status, response.body};
    }

private:
    const LoopbackAccountService& service_;
    platform::HttpClient client_;
};

// Reads the code from either failure form. "error_code" has to be tried first: the authentication
// endpoints send it beside a numeric "code" that repeats the status, while tables and procedures
// put their text code, such as "23505", in "code". A numeric "code" on its own gives an empty
// text.
std::string errorCodeOf(const Reply& reply) {
    const json data = reply.data();
    if (data.contains("error_code")) return data.at("error_code").get<std::string>();
    return data.value("code", json("")).is_string() ? data.at("code").get<std::string>() : std::string();
}

// The order of the members is part of the design: the service reads the clock and the caller
// refers to the service, so each is built after what it uses and destroyed before it.
struct ServiceFixture : ::testing::Test {
    platform::ManualClock clock;
    // The service asks the clock anew through this lambda, so advancing `clock` in a test ages
    // tokens and codes at once. The lambda holds `this`, which ties the service to this fixture
    // object.
    LoopbackAccountService service{LoopbackAccountServiceOptions{.now = [this] { return clock.wallNow(); }}};
    Caller caller{service};

    // Signs in over HTTP, creating the user if needed. It adds two requests to the service's
    // records, which tests that count requests must include. The checks are EXPECT because ASSERT
    // cannot be used in a function that returns a value; after a refusal the missing fields make
    // `at` throw.
    AccountServiceSession signIn(const std::string& email) {
        EXPECT_EQ(caller.send("POST", "auth/v1/otp?redirect_to=velmar%3A%2F%2Fauth%2Fcallback",
                              json{{"create_user", true}, {"email", email}, {"gotrue_meta_security", json::object()}})
                      .status,
                  200);
        // Without a mailed code an empty one is sent, so the failure shows as a refused status and
        // not as access to an empty optional.
        const Reply reply = caller.send("POST", "auth/v1/verify",
                                        json{{"email", email}, {"token", service.lastCode(email).value_or("")}, {"type", "email"}});
        EXPECT_EQ(reply.status, 200) << reply.body;
        const json data = reply.data();
        // The expiry is left at its default and must not be relied on; the address is the one
        // passed in, not the form in which the service stores it.
        return {data.at("access_token"), data.at("refresh_token"), {}, data.at("user").at("id"), email};
    }
};

TEST_F(ServiceFixture, ACodeSignInMakesTheUserAndAnswersATokenReplyWhoseTokenNamesThem) {
    ASSERT_EQ(caller.send("POST", "auth/v1/otp?redirect_to=velmar%3A%2F%2Fauth%2Fcallback",
                          json{{"create_user", true}, {"email", "Jana@Example.cz"}})
                  .status,
              200);
    const auto mailed = service.mailedCodes();
    ASSERT_EQ(mailed.size(), 1u);
    EXPECT_EQ(mailed[0].email, "jana@example.cz");
    EXPECT_EQ(mailed[0].redirectTo, "velmar://auth/callback");
    EXPECT_EQ(mailed[0].code.size(), 6u);

    // Picks a code that cannot be the right one by chance: "000000" normally, "111111" when the
    // mailed code is itself "000000".
    const std::string wrong = mailed[0].code == "000000" ? "111111" : "000000";
    const Reply refused = caller.send("POST", "auth/v1/verify", json{{"email", "jana@example.cz"}, {"token", wrong}, {"type", "email"}});
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(errorCodeOf(refused), "otp_expired");

    // The same code still works after the wrong attempt, so a failed verification does not spend
    // it.
    const Reply reply = caller.send("POST", "auth/v1/verify",
                                    json{{"email", "jana@example.cz"}, {"token", mailed[0].code}, {"type", "email"}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    const json data = reply.data();
    const auto user = service.userByEmail("jana@example.cz");
    ASSERT_TRUE(user);
    EXPECT_EQ(data.at("user").at("id"), user->id);
    EXPECT_EQ(data.at("expires_in"), 3600);
    // An exact comparison is possible because the clock has not moved since the token was issued.
    // The field counts whole seconds since the epoch.
    EXPECT_EQ(data.at("expires_at"), std::chrono::duration_cast<std::chrono::seconds>(
                                         (clock.wallNow() + std::chrono::hours(1)).time_since_epoch())
                                         .count());
    // The claims must name the same user as the reply around the token, since a client may read
    // either.
    const json claims = claimsOf(data.at("access_token"));
    EXPECT_EQ(claims.at("sub"), user->id);
    EXPECT_EQ(claims.at("email"), "jana@example.cz");
    EXPECT_TRUE(service.isLiveAccessToken(data.at("access_token")));
    // A code is spent by its sign-in; the new user got the rows made with every account.
    EXPECT_EQ(caller.send("POST", "auth/v1/verify", json{{"email", "jana@example.cz"}, {"token", mailed[0].code}, {"type", "email"}}).status, 403);
    EXPECT_EQ(service.rows("user_settings", user->id).size(), 1u);
    EXPECT_EQ(service.rows("profiles", user->id).size(), 1u);
}

TEST_F(ServiceFixture, CodeRequestsAndVerificationsAreRefusedWithTheAuthenticationServicesCodes) {
    service.addUser("known@b.cz");
    service.addUser("other@b.cz");
    caller.send("POST", "auth/v1/otp", json{{"email", "known@b.cz"}});
    caller.send("POST", "auth/v1/otp", json{{"email", "other@b.cz"}});
    const std::string code = service.lastCode("known@b.cz").value_or("");
    service.setSignupDisabled(true);
    struct Case {
        const char* name;
        std::string path;
        json body;
        int status;
        std::string code;
    };
    // Each case has one thing wrong. The verification with type "sms" carries a good address and
    // code, so the type alone causes the 400. The two requests for a new address share status 422
    // and differ in code: "create_user" false gives "otp_disabled" even while sign-up is off, so
    // the service looks at that flag first.
    const std::vector<Case> cases = {
        {"no at-sign", "auth/v1/otp", {{"email", "nobody"}}, 400, "validation_failed"},
        {"no address", "auth/v1/otp", json::object(), 400, "validation_failed"},
        {"new address while sign-up is off", "auth/v1/otp", {{"email", "new@b.cz"}, {"create_user", true}}, 422, "signup_disabled"},
        {"new address without creating", "auth/v1/otp", {{"email", "new@b.cz"}, {"create_user", false}}, 422, "otp_disabled"},
        {"another type", "auth/v1/verify", {{"email", "known@b.cz"}, {"token", code}, {"type", "sms"}}, 400, "validation_failed"},
        {"another address", "auth/v1/verify", {{"email", "new@b.cz"}, {"token", code}, {"type", "email"}}, 403, "otp_expired"},
        {"grant of another kind", "auth/v1/token?grant_type=password", {{"email", "known@b.cz"}}, 400, "validation_failed"},
    };
    for (const Case& c : cases) {
        const Reply reply = caller.send("POST", c.path, c.body);
        EXPECT_EQ(reply.status, c.status) << c.name;
        EXPECT_EQ(errorCodeOf(reply), c.code) << c.name;
        // In replies of the authentication endpoints "code" is the numeric status, so the text
        // code has to come from "error_code".
        EXPECT_EQ(reply.data().at("code"), c.status) << c.name;
    }
    // None of the refused requests for this address may have created the user on the way.
    EXPECT_FALSE(service.userByEmail("new@b.cz"));
    // A code lives for an hour and not a second longer.
    clock.advance(std::chrono::seconds(3600));
    // The limit is inclusive for codes: at exactly 3600 seconds the code is still accepted, at
    // 3601 it is not.
    EXPECT_EQ(caller.send("POST", "auth/v1/verify",
                          json{{"email", "other@b.cz"}, {"token", service.lastCode("other@b.cz").value_or("")}, {"type", "email"}})
                  .status,
              200);
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(caller.send("POST", "auth/v1/verify", json{{"email", "known@b.cz"}, {"token", code}, {"type", "email"}}).status, 403);
}

TEST_F(ServiceFixture, RequestsWithoutTheKeyOrALiveTokenAreRefusedWithAJsonError) {
    const AccountServiceSession session = signIn("a@b.cz");
    struct Case {
        const char* name;
        std::string path;
        std::string bearer;
        std::optional<std::string> apikey;
    };
    // The wrong key is paired with a live token to show that the token does not make up for it.
    // The empty bearers turn into the publishable key in Caller::send, and "a.b.c" has the three
    // parts of a token but was never issued.
    const std::vector<Case> cases = {
        {"wrong key", "auth/v1/user", session.accessToken, "sb_publishable_other"},
        {"publishable key as bearer, user", "auth/v1/user", "", std::nullopt},
        {"publishable key as bearer, table", "rest/v1/profiles?select=*", "", std::nullopt},
        {"unknown token", "rest/v1/profiles?select=*", "a.b.c", std::nullopt},
        {"refresh token as bearer", "auth/v1/user", session.refreshToken, std::nullopt},
    };
    for (const Case& c : cases) {
        const Reply reply = caller.send("GET", c.path, std::nullopt, c.bearer, {}, c.apikey);
        EXPECT_EQ(reply.status, 401) << c.name;
        // Also proves that the body is JSON: data() throws on other text and gives null for an
        // empty body.
        EXPECT_TRUE(reply.data().is_object()) << c.name;
    }
    // The counterpart to the refusals: the same token with the right key is accepted, so each 401
    // came from the fault of its case.
    const Reply user = caller.send("GET", "auth/v1/user", std::nullopt, session.accessToken);
    ASSERT_EQ(user.status, 200);
    EXPECT_EQ(user.data().at("id"), session.userID);
    EXPECT_TRUE(user.data().at("user_metadata").is_object());
}

TEST_F(ServiceFixture, AnAccessTokenLivesForTheLifetimeOnTheServiceClock) {
    // Must come before the sign-in, because a session already issued keeps the lifetime it got.
    service.setAccessTokenLifetime(std::chrono::seconds(120));
    const AccountServiceSession session = signIn("a@b.cz");
    clock.advance(std::chrono::seconds(119));
    EXPECT_EQ(caller.send("GET", "auth/v1/user", std::nullopt, session.accessToken).status, 200);
    // This brings the age to exactly 120 seconds, and the token is dead. The limit is exclusive
    // here, unlike that of mailed codes, which are still good at their last second.
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(caller.send("GET", "auth/v1/user", std::nullopt, session.accessToken).status, 401);
    EXPECT_FALSE(service.isLiveAccessToken(session.accessToken));
}

TEST_F(ServiceFixture, RefreshTokensRotateAndASpentOneIsRefused) {
    const AccountServiceSession session = signIn("a@b.cz");
    // Sent without a user's bearer, as a client must be able to renew after its access token has
    // expired.
    const auto refresh = [&](const std::string& token) {
        return caller.send("POST", "auth/v1/token?grant_type=refresh_token", json{{"refresh_token", token}});
    };
    const Reply renewed = refresh(session.refreshToken);
    ASSERT_EQ(renewed.status, 200) << renewed.body;
    const std::string next = renewed.data().at("refresh_token");
    EXPECT_NE(next, session.refreshToken);
    EXPECT_EQ(renewed.data().at("user").at("id"), session.userID);
    EXPECT_TRUE(service.isLiveAccessToken(renewed.data().at("access_token")));

    struct Case {
        std::string token;
        int status;
        std::string code;
    };
    // A spent token and an unknown one share status 400 and are told apart by the code alone, so
    // the service has to remember tokens it has exchanged.
    for (const Case& c : std::vector<Case>{{session.refreshToken, 400, "refresh_token_already_used"},
                                           {"never-issued", 400, "refresh_token_not_found"}}) {
        const Reply reply = refresh(c.token);
        EXPECT_EQ(reply.status, c.status) << c.token;
        EXPECT_EQ(errorCodeOf(reply), c.code) << c.token;
    }
    // Runs after the spent token was presented again, so it shows that such a replay does not end
    // the session of the newer token.
    EXPECT_EQ(refresh(next).status, 200);
}

TEST_F(ServiceFixture, LogoutOfScopeLocalEndsOnlyThatSession) {
    const AccountServiceSession first = signIn("a@b.cz");
    // A second session of the same user, issued without HTTP, so that ending one can be told from
    // ending all.
    const AccountServiceSession second = service.issueSession(first.userID);
    EXPECT_EQ(caller.send("POST", "auth/v1/logout?scope=local", std::nullopt, first.accessToken).status, 204);
    // The clock has not moved, so the token is dead because its session ended and not because it
    // expired.
    EXPECT_FALSE(service.isLiveAccessToken(first.accessToken));
    EXPECT_TRUE(service.isLiveAccessToken(second.accessToken));
    EXPECT_EQ(service.liveSessionCount(first.userID), 1u);
    // The refresh token goes with its session and is then reported as unknown, not as already
    // used.
    const Reply refresh = caller.send("POST", "auth/v1/token?grant_type=refresh_token", json{{"refresh_token", first.refreshToken}});
    EXPECT_EQ(errorCodeOf(refresh), "refresh_token_not_found");
    // Ending a session takes a live token, so a repeated logout with the same token is refused.
    EXPECT_EQ(caller.send("POST", "auth/v1/logout?scope=local", std::nullopt, first.accessToken).status, 401);
}

TEST_F(ServiceFixture, AnAuthorizationCompletesWithACodeThatOnlyTheMatchingVerifierExchanges) {
    const auto user = service.addUser("g@b.cz");
    // The challenge of this verifier, made with `openssl dgst -sha256 -binary | base64` made URL-safe.
    const std::string verifier = "loopback-verifier-0123456789-abcdefghijklmn";
    // Belongs to the verifier above: changing either text means computing this one again, or the
    // exchange below is refused.
    const std::string challenge = "N-iiU01MakOskY0hRbWaPvC8A6cwQur7CqDnPzLVef0";
    const std::string authorize = service.baseURL() +
                                  "/auth/v1/authorize?provider=google&redirect_to=velmar%3A%2F%2Fauth%2Fcallback"
                                  "&code_challenge=" + challenge + "&code_challenge_method=s256";
    // Stands in for the browser: no HTTP request is made, the address is read and the callback
    // address is returned directly.
    const std::string callback = service.completeAuthorization(authorize, user.id);
    const std::string prefix = "velmar://auth/callback?code=";
    // rfind with position 0 can match only at the start, so this is a test for the prefix.
    ASSERT_EQ(callback.rfind(prefix, 0), 0u) << callback;
    const std::string code = callback.substr(prefix.size());

    const auto exchange = [&](const std::string& authCode, const std::string& codeVerifier) {
        return caller.send("POST", "auth/v1/token?grant_type=pkce", json{{"auth_code", authCode}, {"code_verifier", codeVerifier}});
    };
    // The wrong verifier is tried first on purpose: the right one must still succeed afterwards,
    // which shows that a failed exchange leaves the code usable.
    const Reply wrong = exchange(code, verifier + "x");
    EXPECT_EQ(wrong.status, 403);
    EXPECT_EQ(errorCodeOf(wrong), "bad_code_verifier");
    const Reply reply = exchange(code, verifier);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.data().at("user").at("id"), user.id);
    // The second exchange finds nothing, because the successful one used the code up.
    EXPECT_EQ(errorCodeOf(exchange(code, verifier)), "flow_state_not_found");

    EXPECT_EQ(service.declineAuthorization(authorize),
              "velmar://auth/callback?error=access_denied&error_code=access_denied&error_description=The+user+denied+access");
    // The challenge is missing but the redirect address is readable, so the error travels to the
    // client through that address.
    const std::string withoutChallenge = service.completeAuthorization(
        service.baseURL() + "/auth/v1/authorize?provider=google&redirect_to=velmar%3A%2F%2Fauth%2Fcallback", user.id);
    EXPECT_EQ(withoutChallenge.rfind("velmar://auth/callback?error=invalid_request&", 0), 0u) << withoutChallenge;
    // An address that does not belong to this service gives an empty text, although it has a
    // "redirect_to".
    EXPECT_EQ(service.completeAuthorization("https://elsewhere.example/auth/v1/authorize?redirect_to=x", user.id), "");
}

TEST_F(ServiceFixture, TheEmailLinkCarriesANewSessionInItsFragment) {
    // Nothing has been mailed to the address yet, so there is no link to give.
    EXPECT_FALSE(service.emailLink("a@b.cz"));
    caller.send("POST", "auth/v1/otp?redirect_to=velmar%3A%2F%2Fauth%2Fcallback", json{{"create_user", true}, {"email", "a@b.cz"}});
    const auto link = service.emailLink("a@b.cz");
    ASSERT_TRUE(link);
    const std::string prefix = "velmar://auth/callback#access_token=";
    ASSERT_EQ(link->rfind(prefix, 0), 0u) << *link;
    // The access token comes first in the fragment, so it runs from the end of the prefix to the
    // first '&' of the link.
    const std::string token = link->substr(prefix.size(), link->find('&') - prefix.size());
    EXPECT_TRUE(service.isLiveAccessToken(token));
    EXPECT_NE(link->find("&refresh_token="), std::string::npos);
    EXPECT_NE(link->find("&type=magiclink"), std::string::npos);
}

// The sign-ins run as member initialisers, after the clock, service and caller of the base exist.
// Both users therefore already have their account rows, and four requests are recorded, before a
// test body starts.
struct TableFixture : ServiceFixture {
    AccountServiceSession jana = signIn("jana@b.cz");
    AccountServiceSession petr = signIn("petr@b.cz");

    // Keeps the order of the reply, since some tests check sorting. A row without "canonical"
    // throws, so the query has to select that column.
    std::vector<std::string> canonicals(const Reply& reply) {
        std::vector<std::string> out;
        for (const json& row : reply.data()) out.push_back(row.at("canonical"));
        return out;
    }
};

TEST_F(TableFixture, ReadsAreConfinedToTheBearersRowsAndFollowFiltersOrderLimitAndSelect) {
    // The name holds a quote and a comma, the characters that an unquoted filter list or logic
    // tree could not carry.
    service.seedRow("dictionary_entries", jana.userID, {{"canonical", "b\"c,d"}, {"confidence", 0.5}, {"updated_at", "2026-01-02T10:00:00Z"}});
    // Half a second later than the first row and written in another form, so comparing the stamps
    // as text would not do.
    service.seedRow("dictionary_entries", jana.userID, {{"canonical", "alfa"}, {"confidence", 2}, {"updated_at", "2026-01-02T10:00:00.500+00:00"}});
    service.seedRow("dictionary_entries", jana.userID, {{"canonical", "beta"}, {"confidence", 10}, {"updated_at", "2026-01-03T09:00:00Z"}});
    // The other user's row has the highest confidence and the latest stamp, so a leak would show
    // in the "greater than" filters and at the top of the descending order.
    service.seedRow("dictionary_entries", petr.userID, {{"canonical", "cizí"}, {"confidence", 99}, {"updated_at", "2027-01-01T00:00:00Z"}});

    struct Case {
        std::string query;
        std::vector<std::string> expected;
    };
    // Expected rows are in seeding order unless "order" is given. Confidence sorts as a number: as
    // text, 2 would come before 10 in descending order. In the nested tree beta passes as later
    // than 10:00:00.500, the first row passes through the inner "and", and alfa, exactly at .500,
    // passes neither. The "not.and" excludes values between 1 and 5, thus alfa with 2, and keeps
    // 0.5 and 10.
    const std::vector<Case> cases = {
        {"select=canonical", {"b\"c,d", "alfa", "beta"}},
        {"select=canonical&user_id=eq." + petr.userID, {}},
        {"select=canonical&canonical=eq.alfa", {"alfa"}},
        {"select=canonical&confidence=gt.1", {"alfa", "beta"}},
        // Time stamps compare as times, whatever their form.
        {"select=canonical&updated_at=gt.2026-01-02T10%3A00%3A00Z", {"alfa", "beta"}},
        {"select=canonical&canonical=in.(%22b%5C%22c%2Cd%22%2Cbeta)", {"b\"c,d", "beta"}},
        {"select=canonical&order=confidence.desc&limit=2", {"beta", "alfa"}},
        {"select=canonical&order=canonical", {"alfa", "b\"c,d", "beta"}},
        // Logic trees, whose operands may be quoted, and negations.
        {"select=canonical&or=(confidence.gt.5,canonical.eq.alfa)", {"alfa", "beta"}},
        {"select=canonical&or=(updated_at.gt.%222026-01-02T10%3A00%3A00.500%2B00%3A00%22,"
         "and(updated_at.eq.%222026-01-02T10%3A00%3A00Z%22,canonical.gt.a))",
         {"b\"c,d", "beta"}},
        {"select=canonical&or=(canonical.eq.%22b%5C%22c%2Cd%22,not.and(confidence.gt.1,confidence.lt.5))",
         {"b\"c,d", "beta"}},
        {"select=canonical&canonical=not.eq.alfa", {"b\"c,d", "beta"}},
        {"select=canonical&updated_at=not.is.null&confidence=not.in.(2,10)", {"b\"c,d"}},
    };
    for (const Case& c : cases) {
        const Reply reply = caller.send("GET", "rest/v1/dictionary_entries?" + c.query, std::nullopt, jana.accessToken);
        // Stops on a refusal, because its body is an error object and not a list of rows to
        // compare.
        ASSERT_EQ(reply.status, 200) << c.query << reply.body;
        EXPECT_EQ(canonicals(reply), c.expected) << c.query;
    }
    // A selected column that the row never had appears as null instead of being left out.
    const Reply selected = caller.send("GET", "rest/v1/dictionary_entries?select=canonical,deleted_at&limit=1", std::nullopt, jana.accessToken);
    EXPECT_EQ(selected.data(), json::parse(R"([{"canonical":"b\"c,d","deleted_at":null}])"));
    // An unsupported operator or an unclosed tree is refused, at the top level and inside a tree.
    // Ignoring the condition would return rows the client had asked to leave out.
    EXPECT_EQ(caller.send("GET", "rest/v1/dictionary_entries?canonical=like.a", std::nullopt, jana.accessToken).status, 400);
    EXPECT_EQ(caller.send("GET", "rest/v1/dictionary_entries?or=(canonical.eq.alfa", std::nullopt, jana.accessToken).status, 400);
    EXPECT_EQ(caller.send("GET", "rest/v1/dictionary_entries?or=(canonical.like.alfa)", std::nullopt, jana.accessToken).status, 400);
}

// A held request is answered as it arrives (a row added later is not in its reply), but the reply
// comes only once the hold is released.
TEST_F(TableFixture, AHeldReplyIsMadeOnArrivalAndSentOnRelease) {
    service.seedRow("dictionary_entries", jana.userID, {{"canonical", "alfa"}});
    // Set before the request is sent, as it applies to the next match. The method "GET" keeps it
    // from catching a write to the same table.
    const auto hold = service.holdNext("/rest/v1/dictionary_entries", "GET");
    // Runs on another thread because send blocks until the reply comes. If an assertion returns
    // early, the destructor of this future still waits for the call, which the request's time-out
    // bounds.
    auto reply = std::async(std::launch::async, [&] {
        return caller.send("GET", "rest/v1/dictionary_entries?select=canonical", std::nullopt, jana.accessToken);
    });
    ASSERT_TRUE(hold->waitUntilArrived());
    // Added only after the arrival is confirmed, so it must be missing from the held reply.
    service.seedRow("dictionary_entries", jana.userID, {{"canonical", "beta"}});
    // A check that nothing has come yet: a slow machine cannot make it fail, it can only make it
    // less strict.
    EXPECT_EQ(reply.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    hold->release();
    const Reply answered = reply.get();
    EXPECT_EQ(answered.status, 200);
    EXPECT_EQ(canonicals(answered), std::vector<std::string>{"alfa"});
    // Only the next request was held.
    EXPECT_EQ(canonicals(caller.send("GET", "rest/v1/dictionary_entries?select=canonical", std::nullopt, jana.accessToken)),
              (std::vector<std::string>{"alfa", "beta"}));
}

TEST_F(TableFixture, AnUpsertMergesTheSentColumnsAndTheServiceStampsItsWrites) {
    service.seedRow("dictionary_entries", jana.userID, {{"canonical", "alfa"}, {"aliases", {"a"}}, {"enabled", true}});
    // The same "canonical" under another user: the conflict key includes "user_id", so the upsert
    // below must leave this row alone.
    service.seedRow("dictionary_entries", petr.userID, {{"canonical", "alfa"}, {"enabled", true}});
    const std::map<std::string, std::string> upsert = {{"Prefer", "resolution=merge-duplicates,return=minimal"}};
    // Both rows send an "updated_at", an old one and a null, to show that the service writes its
    // own stamp over either. "aliases" is not sent, so the merge has to keep it.
    const json rows = json::array({{{"user_id", jana.userID}, {"canonical", "alfa"}, {"enabled", false}, {"updated_at", "1999-01-01T00:00:00Z"}},
                                   {{"user_id", jana.userID}, {"canonical", "beta"}, {"enabled", true}, {"updated_at", nullptr}}});
    const Reply reply = caller.send("POST", "rest/v1/dictionary_entries?on_conflict=user_id%2Ccanonical", rows, jana.accessToken, upsert);
    EXPECT_EQ(reply.status, 201);
    EXPECT_EQ(reply.body, "");

    const auto stored = service.rows("dictionary_entries", jana.userID);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].at("aliases"), json({"a"}));
    EXPECT_EQ(stored[0].at("enabled"), false);
    EXPECT_EQ(stored[0].at("updated_at"), "2025-01-01T00:00:00.000000+00:00");
    // 1234567 microseconds are one second and 234567 microseconds, which checks that the fraction
    // is written with all six digits.
    EXPECT_EQ(serviceTimestamp(clock.wallNow() + std::chrono::microseconds(1234567)), "2025-01-01T00:00:01.234567+00:00");
    EXPECT_EQ(stored[1].at("canonical"), "beta");
    EXPECT_EQ(stored[1].at("updated_at"), "2025-01-01T00:00:00.000000+00:00");
    EXPECT_EQ(service.rows("dictionary_entries", petr.userID).at(0).at("enabled"), true);

    struct Case {
        const char* name;
        json body;
        std::map<std::string, std::string> headers;
        int status;
        std::string code;
    };
    // The duplicate sends no "user_id" and still collides with Jana's "alfa", so the owner is
    // filled in from the bearer. The same key twice in one request fails even with merging asked
    // for, and rows with different sets of keys are refused as a whole.
    const std::vector<Case> cases = {
        {"a row of another user", json::array({{{"user_id", petr.userID}, {"canonical", "x"}}}), upsert, 403, "42501"},
        {"a duplicate without a resolution", json::array({{{"canonical", "alfa"}}}), {}, 409, "23505"},
        {"one key twice", json::array({{{"canonical", "z"}}, {{"canonical", "z"}}}), upsert, 500, "21000"},
        {"not rows", json("x"), upsert, 400, "PGRST102"},
        {"rows with other keys", json::array({{{"canonical", "y"}}, {{"canonical", "w"}, {"enabled", true}}}), upsert, 400, "PGRST102"},
    };
    for (const Case& c : cases) {
        const Reply refused = caller.send("POST", "rest/v1/dictionary_entries?on_conflict=user_id%2Ccanonical", c.body, jana.accessToken, c.headers);
        EXPECT_EQ(refused.status, c.status) << c.name;
        EXPECT_EQ(errorCodeOf(refused), c.code) << c.name;
    }
    // Still only "alfa" and "beta": a refused request writes none of its rows, not even the
    // acceptable ones.
    EXPECT_EQ(service.rows("dictionary_entries", jana.userID).size(), 2u);

    // Listed columns let the rows differ: what a row lacks is written as null.
    const json mixed = json::array({{{"canonical", "alfa"}, {"deleted_at", "2025-01-01T00:00:00Z"}}, {{"canonical", "beta"}}});
    EXPECT_EQ(caller.send("POST", "rest/v1/dictionary_entries?columns=%22canonical%22%2C%22deleted_at%22&on_conflict=user_id%2Ccanonical",
                          mixed, jana.accessToken, upsert)
                  .status,
              201);
    // "deleted_at" is an ordinary column and is stored as sent. "enabled" is not among the listed
    // columns, so it keeps its value instead of becoming null.
    const auto revived = service.rows("dictionary_entries", jana.userID);
    EXPECT_EQ(revived.at(0).at("deleted_at"), "2025-01-01T00:00:00Z");
    EXPECT_TRUE(revived.at(1).at("deleted_at").is_null());
    EXPECT_EQ(revived.at(1).at("enabled"), true);
}

TEST_F(TableFixture, UpdatesAndDeletionsTouchOnlyTheFilteredRowsOfTheBearer) {
    // Both users have a row "n1", so the filter by id alone matches either; only the bearer
    // decides which one is touched.
    service.seedRow("user_notifications", petr.userID, {{"id", "n1"}});
    service.seedRow("user_notifications", jana.userID, {{"id", "n1"}});
    service.seedRow("user_notifications", jana.userID, {{"id", "n2"}});
    const std::map<std::string, std::string> minimal = {{"Prefer", "return=minimal"}};
    // Moves the clock from midnight to 00:01:30, so that stamps written from here on differ from
    // those of the sign-ins.
    clock.advance(std::chrono::seconds(90));

    EXPECT_EQ(caller.send("PATCH", "rest/v1/user_notifications?id=eq.n1", json{{"read_at", "2025-01-01T00:01:30Z"}}, jana.accessToken, minimal).status, 204);
    EXPECT_EQ(service.rows("user_notifications", jana.userID).at(0).at("read_at"), "2025-01-01T00:01:30Z");
    EXPECT_EQ(service.rows("user_notifications", jana.userID).at(0).at("updated_at"), "2025-01-01T00:01:30.000000+00:00");
    // The other row of the same user must stay as it was, which shows that the filter was applied.
    EXPECT_FALSE(service.rows("user_notifications", jana.userID).at(1).contains("read_at"));
    EXPECT_FALSE(service.rows("user_notifications", petr.userID).at(0).contains("read_at"));

    // Preferences carry a stamp of their own, written only with them.
    EXPECT_EQ(caller.send("PATCH", "rest/v1/user_settings?user_id=eq." + jana.userID, json{{"history_sync_enabled", true}}, jana.accessToken, minimal).status, 204);
    EXPECT_FALSE(service.rows("user_settings", jana.userID).at(0).contains("preferences_updated_at"));
    // With "return=representation" the answer is 200 with the changed rows, where "return=minimal"
    // gives 204.
    const Reply patched = caller.send("PATCH", "rest/v1/user_settings?user_id=eq." + jana.userID, json{{"preferences", {{"styleID", "x"}}}},
                                      jana.accessToken, {{"Prefer", "return=representation"}});
    EXPECT_EQ(patched.status, 200);
    EXPECT_EQ(patched.data().at(0).at("preferences_updated_at"), "2025-01-01T00:01:30.000000+00:00");
    // Written by the previous request and not part of this one: an update leaves unsent columns
    // alone.
    EXPECT_EQ(patched.data().at(0).at("history_sync_enabled"), true);

    EXPECT_EQ(caller.send("DELETE", "rest/v1/user_notifications?id=eq.n1", std::nullopt, jana.accessToken, minimal).status, 204);
    EXPECT_EQ(service.rows("user_notifications", jana.userID).size(), 1u);
    EXPECT_EQ(service.rows("user_notifications", petr.userID).size(), 1u);
    // A deletion without a filter is refused, even though it could reach only the bearer's own
    // rows.
    EXPECT_EQ(caller.send("DELETE", "rest/v1/user_notifications", std::nullopt, jana.accessToken, minimal).status, 400);

    // A procedure's own deletion takes every row of the user and no other user's.
    service.seedRow("user_notifications", jana.userID, {{"id", "n3"}});
    // Two rows are left to remove: "n2", which survived the filtered deletion, and the new "n3".
    EXPECT_EQ(service.removeRows("user_notifications", jana.userID), 2u);
    EXPECT_TRUE(service.rows("user_notifications", jana.userID).empty());
    EXPECT_EQ(service.rows("user_notifications", petr.userID).size(), 1u);
}

TEST_F(ServiceFixture, ProceduresAndFunctionsReachTheirHandlersWithTheBearersUser) {
    const AccountServiceSession session = signIn("a@b.cz");
    // Echoes one value from the body and one from the token, so the expected reply proves that
    // both reached the handler.
    service.onProcedure("register_own_device", [](const AccountServiceCall& call) {
        return AccountServiceReply::ok({{"allowed", call.params.at("p_replace")}, {"user", call.userID}});
    });
    service.onFunction("stt-token", [](const AccountServiceCall& call) {
        if (call.params.value("provider", "") != "deepgram") return AccountServiceReply::failure(400, "bad_provider", "Neznámý poskytovatel");
        return AccountServiceReply::ok({{"email", call.email}});
    });

    struct Case {
        const char* name;
        std::string path;
        std::optional<json> body;
        std::string bearer;
        int status;
        json reply;
    };
    // The requests never state a user or address of their own; those in the replies can only come
    // from the bearer.
    const std::vector<Case> cases = {
        {"procedure", "rest/v1/rpc/register_own_device", json{{"p_replace", true}}, session.accessToken, 200,
         {{"allowed", true}, {"user", session.userID}}},
        {"function", "functions/v1/stt-token", json{{"provider", "deepgram"}}, session.accessToken, 200, {{"email", "a@b.cz"}}},
        {"function failure", "functions/v1/stt-token", json{{"provider", "x"}}, session.accessToken, 400,
         {{"code", "bad_provider"}, {"error_code", "bad_provider"}, {"msg", "Neznámý poskytovatel"}, {"message", "Neznámý poskytovatel"}}},
    };
    for (const Case& c : cases) {
        const Reply reply = caller.send("POST", c.path, c.body, c.bearer);
        EXPECT_EQ(reply.status, c.status) << c.name;
        EXPECT_EQ(reply.data(), c.reply) << c.name;
    }
    struct Refusal {
        const char* name;
        std::string path;
        std::optional<json> body;
        std::string bearer;
        int status;
    };
    // The empty body is refused with 400 before the handler runs: the handler would throw on null
    // parameters, and that would answer 500. Without a user the answer is 401 although the
    // procedure or function exists.
    for (const Refusal& c : std::vector<Refusal>{
             {"procedure without a user", "rest/v1/rpc/register_own_device", json::object(), "", 401},
             {"procedure with an empty body", "rest/v1/rpc/register_own_device", std::nullopt, session.accessToken, 400},
             {"unknown procedure", "rest/v1/rpc/nothing", json::object(), session.accessToken, 404},
             {"function without a user", "functions/v1/stt-token", json::object(), "", 401},
             {"unknown function", "functions/v1/nothing", json::object(), session.accessToken, 404},
         }) {
        EXPECT_EQ(caller.send("POST", c.path, c.body, c.bearer).status, c.status) << c.name;
    }
}

TEST_F(ServiceFixture, AScriptedFailureAnswersTheNextRequestForItsPathOnceAndEveryRequestIsRecorded) {
    const AccountServiceSession session = signIn("a@b.cz");
    // Two scripts for one path are used up in the order given: 429 first, then 502, and the third
    // request gets the real answer.
    service.failNext("/auth/v1/user", 429, json{{"error_code", "over_request_rate_limit"}, {"msg", "slow down"}});
    service.failNextRaw("/auth/v1/user", 502, "<html>bad gateway</html>");
    service.dropNext("profiles");

    const Reply first = caller.send("GET", "auth/v1/user", std::nullopt, session.accessToken);
    EXPECT_EQ(first.status, 429);
    EXPECT_EQ(errorCodeOf(first), "over_request_rate_limit");
    // Reads the raw body, since data() would throw on HTML.
    EXPECT_EQ(caller.send("GET", "auth/v1/user", std::nullopt, session.accessToken).body, "<html>bad gateway</html>");
    EXPECT_EQ(caller.send("GET", "auth/v1/user", std::nullopt, session.accessToken).status, 200);
    // A closed connection has no status to report, so it reaches the caller as an exception. The
    // same request right after succeeds, as the script was for one request.
    EXPECT_THROW(caller.send("GET", "rest/v1/profiles?select=display_name", std::nullopt, session.accessToken), platform::NetError);
    EXPECT_EQ(caller.send("GET", "rest/v1/profiles?select=display_name", std::nullopt, session.accessToken).status, 200);

    const auto recorded = service.requestsTo("/rest/v1/profiles");
    // The dropped request is recorded as well, so the two requests give two records.
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].method, "GET");
    EXPECT_EQ(recorded[0].query, "select=display_name");
    EXPECT_EQ(recorded[0].queryValue("select"), "display_name");
    EXPECT_EQ(recorded[0].headers.get("Authorization"), "Bearer " + session.accessToken);
    const auto otp = service.requestsTo("/auth/v1/otp");
    ASSERT_EQ(otp.size(), 1u);
    EXPECT_EQ(otp[0].queryValue("redirect_to"), "velmar://auth/callback");
    EXPECT_EQ(otp[0].jsonBody().at("email"), "a@b.cz");
    // Two requests of the sign-in, three to "user" and two to "profiles" make seven; scripted
    // answers count like real ones.
    EXPECT_EQ(service.requestCount(), 7u);
}

TEST_F(ServiceFixture, AStalledRequestWaitsUntilTheClientStops) {
    service.stallNext("/auth/v1/otp");
    // Used directly because Caller has no way to pass a stop token.
    platform::HttpClient client;
    // Carries no "apikey", which does not matter here: scripts are applied before the key is
    // checked.
    platform::HttpRequest request{.method = "POST", .url = service.baseURL() + "/auth/v1/otp", .headers = {}, .body = "{}", .timeout = std::chrono::seconds(10)};
    std::stop_source stop;
    // Asks for the stop only once the request has arrived, so it interrupts the wait for a reply
    // and not the connecting. Declared after `stop`, the thread is joined before `stop` is
    // destroyed.
    std::jthread stopper([&] {
        if (service.waitForRequestsTo("/auth/v1/otp", 1)) stop.request_stop();
    });
    EXPECT_THROW(client.send(request, stop.get_token()), platform::CancellationError);
}

TEST_F(ServiceFixture, ARemovedUserLosesSessionsRowsAndCodes) {
    const AccountServiceSession session = signIn("a@b.cz");
    const AccountServiceSession other = signIn("o@b.cz");
    // The handler calls back into the service while its own request is being served; this works
    // only because handlers run without the service's lock held.
    service.onProcedure("delete_own_account", [&](const AccountServiceCall& call) {
        service.removeUser(call.userID);
        return AccountServiceReply::ok(nullptr);
    });
    // The parameters are an empty object, so `at` throws. The requests after it show that the
    // service goes on serving.
    service.onProcedure("throws", [](const AccountServiceCall& call) { return AccountServiceReply::ok(call.params.at("missing")); });
    EXPECT_EQ(caller.send("POST", "rest/v1/rpc/throws", json::object(), session.accessToken).status, 500);

    // The bearer's session ends while the call is running, yet the reply is still sent: the token
    // is checked before the handler and not again after it.
    EXPECT_EQ(caller.send("POST", "rest/v1/rpc/delete_own_account", json::object(), session.accessToken).status, 200);
    EXPECT_FALSE(service.user(session.userID));
    EXPECT_FALSE(service.isLiveAccessToken(session.accessToken));
    EXPECT_TRUE(service.rows("profiles", session.userID).empty());
    // The removal is confined to the one user; the other keeps the profile row made at sign-up.
    EXPECT_EQ(service.rows("profiles", other.userID).size(), 1u);
    EXPECT_EQ(errorCodeOf(caller.send("POST", "auth/v1/token?grant_type=refresh_token", json{{"refresh_token", session.refreshToken}})),
              "refresh_token_not_found");
}

TEST(LoopbackAccountServiceTls, ServesHttpsWithTheGivenCertificate) {
    // The test needs the certificate twice: the service presents it, and the client gets its path
    // to accept it.
    TestCertificateFile certificate;
    // No clock is given, so this service runs on the system time.
    LoopbackAccountService service{LoopbackAccountServiceOptions{.tls = certificate.certificate()}};
    EXPECT_EQ(service.baseURL().rfind("https://127.0.0.1:", 0), 0u);
    platform::HttpClientOptions trusting;
    trusting.extraCaFile = certificate.path();
    const Caller caller{service, trusting};
    // A request without "create_user" for an unknown address still mails a code; only an explicit
    // false holds it back while sign-up is on.
    EXPECT_EQ(caller.send("POST", "auth/v1/otp", json{{"email", "a@b.cz"}}).status, 200);
    EXPECT_TRUE(service.lastCode("a@b.cz"));
}

}  // namespace
}  // namespace testsupport
