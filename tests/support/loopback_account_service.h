#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/net/http_headers.h"
#include "tests/support/test_certificate.h"

namespace testsupport {

// A time stamp as the service's database writes it: "2026-12-27T22:02:03.123456+00:00".
std::string serviceTimestamp(std::chrono::system_clock::time_point time);

// One request as the account service received it.
struct AccountServiceRequest {
    std::string method;
    std::string path;   // as sent, without the query: "/rest/v1/profiles"
    std::string query;  // as sent, without "?"; empty when there is none
    // The query items in the order sent, names and values percent-decoded.
    std::vector<std::pair<std::string, std::string>> queryItems;
    platform::HttpHeaders headers;
    std::string body;

    // The first item of that name.
    std::optional<std::string> queryValue(std::string_view name) const;
    // The body read as JSON; null when it is empty or not JSON.
    nlohmann::json jsonBody() const;
};

// A user account of the service.
struct AccountServiceUser {
    std::string id;  // a lower-case UUID
    std::string email;
    nlohmann::json userMetadata = nlohmann::json::object();
};

// A session the service issued, as its token reply carried it.
struct AccountServiceSession {
    std::string accessToken;
    std::string refreshToken;
    std::chrono::system_clock::time_point expiresAt;
    std::string userID;
    std::string email;
};

// A code the service "mailed".
struct MailedCode {
    std::string email;
    std::string code;
    std::string redirectTo;  // the "redirect_to" of the request, empty when none
};

// What a remote procedure or an edge function is called with.
struct AccountServiceCall {
    std::string userID;  // the user of the bearer token
    std::string email;
    nlohmann::json params;  // the body as JSON (null when empty or not JSON)
    AccountServiceRequest request;
};

// What a remote procedure or an edge function answers.
struct AccountServiceReply {
    int status = 200;
    nlohmann::json body = nlohmann::json::object();
    std::optional<std::string> rawBody;  // sent instead of `body` when set

    static AccountServiceReply ok(nlohmann::json body);
    // A failure in the service's form: {"code": code, "error_code": code, "msg": text, "message": text}.
    static AccountServiceReply failure(int status, std::string code, std::string message);
};

using AccountServiceHandler = std::function<AccountServiceReply(const AccountServiceCall&)>;


class ReplyHold;

struct LoopbackAccountServiceOptions {
    std::string publishableKey = "sb_publishable_loopback";
    // Serve TLS with this certificate (the service is then reached at "https://127.0.0.1:<port>").
    std::optional<TestCertificate> tls{};
    // The service's clock: the lifetime of tokens and codes and the stamps of rows.
    std::function<std::chrono::system_clock::time_point()> now = [] {
        return std::chrono::system_clock::now();
    };
    std::chrono::seconds accessTokenLifetime{3600};
    std::chrono::seconds codeLifetime{3600};
};

// An account service on 127.0.0.1 for the account client's tests, over real HTTP: the
// authentication endpoints under "auth/v1", tables under "rest/v1" confined to the rows of the
// bearer's user by "user_id", remote procedures under "rest/v1/rpc/" and edge functions under
// "functions/v1/" answered by registered handlers, and scripted failures. Every request is
// recorded. All members are safe to call from any thread, handlers included; handlers run on
// the server's thread without the service's lock held; a handler that throws answers 500.
//
//     LoopbackAccountService service;
//     ... client.sendCode("a@b.cz") ...
//     auto session = client.verifyCode("a@b.cz", *service.lastCode("a@b.cz"));
//     EXPECT_EQ(service.rows("profiles", session.userID).size(), 1u);
//
// Failure replies are JSON objects: from "auth/v1" {"code": status, "error_code", "msg"}, from
// tables and procedures {"code", "message", "details", "hint"}. Missing or wrong "apikey": 401.
// A call that needs a user without a live access token as its bearer: 401.
class LoopbackAccountService {
public:
    explicit LoopbackAccountService(LoopbackAccountServiceOptions options = {});
    ~LoopbackAccountService();
    LoopbackAccountService(const LoopbackAccountService&) = delete;
    LoopbackAccountService& operator=(const LoopbackAccountService&) = delete;

    // "http://127.0.0.1:<port>" (or "https://"), without a trailing slash.
    std::string baseURL() const;
    const std::string& publishableKey() const;
    // The service's clock (the options' `now`), for handlers that write times.
    std::chrono::system_clock::time_point now() const;

    // ---- Users ----

    // Creates a user (as a first code sign-in does); its "user_settings" and "profiles" rows
    // are made with it. An existing address gives the existing user.
    AccountServiceUser addUser(const std::string& email, nlohmann::json userMetadata = nlohmann::json::object());
    std::optional<AccountServiceUser> user(const std::string& userID) const;
    std::optional<AccountServiceUser> userByEmail(const std::string& email) const;
    void setUserMetadata(const std::string& userID, nlohmann::json userMetadata);
    // Deletes the user with its sessions and its rows of every table, as deleting an account does.
    void removeUser(const std::string& userID);
    // While disabled, a code for an unknown address is refused with "signup_disabled".
    void setSignupDisabled(bool disabled);

    // ---- Sessions and codes ----

    // Issues a session for the user directly, as a sign-in would.
    AccountServiceSession issueSession(const std::string& userID);
    // Applies to sessions issued from now on.
    void setAccessTokenLifetime(std::chrono::seconds lifetime);
    // Whether the token is a live access token: issued here, not expired, its session not ended.
    bool isLiveAccessToken(const std::string& accessToken) const;
    // The number of sessions of the user that have not been ended.
    std::size_t liveSessionCount(const std::string& userID) const;
    // Ends every session of the user, as a sign-out everywhere would.
    void endSessions(const std::string& userID);

    std::vector<MailedCode> mailedCodes() const;
    // The newest code mailed to the address.
    std::optional<std::string> lastCode(const std::string& email) const;
    // The link of the sign-in e-mail for an address with a pending code: the redirect address
    // with a new session's tokens in the fragment ("#access_token=…&refresh_token=…
    // &expires_in=…&expires_at=…&token_type=bearer&type=magiclink"). None without a pending code.
    std::optional<std::string> emailLink(const std::string& email);

    // ---- Sign-in through a provider (PKCE) ----

    // Completes the address that the client would open in the browser ("…/auth/v1/authorize?
    // provider=…&redirect_to=…&code_challenge=…&code_challenge_method=…") for the user: returns
    // the "redirect_to" address with "?code=…", exchangeable once with the verifier of the
    // challenge. An address that is not a valid authorization gives the redirect address with
    // "error" and "error_description" (or, without a redirect address, an empty text).
    std::string completeAuthorization(std::string_view authorizeURL, const std::string& userID);
    // The user declines: the redirect address with "error=access_denied" and a description.
    std::string declineAuthorization(std::string_view authorizeURL);

    // ---- Tables ----

    // Adds a row for the user as it stands ("user_id" set to the user), without stamps. Rows
    // written through the tables get "updated_at" (and, in "user_settings" when "preferences"
    // is written, "preferences_updated_at") stamped with serviceTimestamp of the service's clock.
    void seedRow(const std::string& table, const std::string& userID, nlohmann::json row);
    // Deletes the user's rows of the table, as a procedure of the service may; returns how many.
    std::size_t removeRows(const std::string& table, const std::string& userID);
    // The user's rows of the table, in the order they were made.
    std::vector<nlohmann::json> rows(const std::string& table, const std::string& userID) const;
    // Every row of the table, of all users.
    std::vector<nlohmann::json> allRows(const std::string& table) const;
    // The columns that tell rows apart for an insert without "on_conflict" (default "id").
    void setPrimaryKey(const std::string& table, std::vector<std::string> columns);

    // ---- Remote procedures and edge functions ----

    // "rest/v1/rpc/<name>"; an unregistered procedure answers 404 ("PGRST202").
    void onProcedure(const std::string& name, AccountServiceHandler handler);
    // "functions/v1/<name>"; an unregistered function answers 404 ("NOT_FOUND").
    void onFunction(const std::string& name, AccountServiceHandler handler);

    // ---- Scripted failures ----

    // The next request whose path ends with `pathSuffix` gets this status and body instead of
    // its answer (any status: a 200 with a body of one's own scripts an odd success); scripts
    // are used in the order given, before the key and the bearer are checked.
    void failNext(const std::string& pathSuffix, int status, nlohmann::json body);
    void failNextRaw(const std::string& pathSuffix, int status, std::string body);
    // The next request whose path ends with `pathSuffix` has its connection closed unanswered.
    void dropNext(const std::string& pathSuffix);
    // The next request whose path ends with `pathSuffix` is never answered: its connection is
    // held open, silent, until the service stops (for a client's stop and time-out).
    void stallNext(const std::string& pathSuffix);
    // The next request whose path ends with `pathSuffix` (and of that method, unless empty) is
    // answered, but its reply is held back until the hold is released.
    std::shared_ptr<ReplyHold> holdNext(const std::string& pathSuffix, const std::string& method = {});

    // ---- Records ----

    std::vector<AccountServiceRequest> requests() const;
    // The recorded requests whose path ends with `pathSuffix`.
    std::vector<AccountServiceRequest> requestsTo(const std::string& pathSuffix) const;
    std::size_t requestCount() const;
    // Waits until `count` requests whose path ends with `pathSuffix` have arrived; false when
    // the limit passed first.
    bool waitForRequestsTo(const std::string& pathSuffix, std::size_t count,
                           std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

// A reply that the service holds back (LoopbackAccountService::holdNext): the request is answered
// as it arrives, tables written and rows read then, but nothing is sent until `release`; so a
// test can act while a call is in flight. A reply still held when the service stops is never sent.
class ReplyHold {
public:
    // Waits until the held request has arrived; false when the limit passed first.
    bool waitUntilArrived(std::chrono::milliseconds limit = std::chrono::seconds(5)) const;
    bool hasArrived() const { return arrived_->load(); }
    // Sends the reply (at once when it is already made, else as soon as it is).
    void release();

private:
    friend class LoopbackAccountService;
    friend struct LoopbackAccountService::State;
    explicit ReplyHold(std::weak_ptr<LoopbackAccountService::State> service) : service_(std::move(service)) {}

    std::weak_ptr<LoopbackAccountService::State> service_;
    std::shared_ptr<std::atomic<bool>> released_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> arrived_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace testsupport
