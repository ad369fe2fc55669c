#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/account/account_transport.h"
#include "core/account/auth_session.h"
#include "core/account/supabase_config.h"
#include "core/wire/tavrin_error.h"
#include "platform/net/http_request.h"

// Each call area declares its types in a header of its own (included here) and its calls in
// its own section below; the calls are implemented in the area's own source file.
#include "core/account/account_export.h"
#include "core/account/account_snapshot.h"
#include "core/account/device_registration.h"
#include "core/account/stt_token.h"
#include "core/wire/stt_provider_id.h"

namespace velmar {

// The client of the account service: a plain value {config, transport, now}. It keeps no
// state, caches nothing, retries nothing and logs nothing; every call is given the session
// it needs. Calls block the calling thread while the transport waits.
class SupabaseAccountClient {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    using Query = std::map<std::string, std::string>;
    using Headers = std::map<std::string, std::string>;

    SupabaseAccountClient(SupabaseConfig config, std::shared_ptr<const AccountTransport> transport, Clock now);

    const SupabaseConfig& config() const { return config_; }
    const AccountTransport& transport() const { return *transport_; }
    std::chrono::system_clock::time_point now() const { return now_(); }

    // ---- The frame: request building, send-and-check, failure mapping ----

    // The shared builder: base URL + path, query sorted by name, the service's headers, the
    // body as compact JSON with sorted keys (none: no body and no "Content-Type"), 60 s.
    platform::HttpRequest request(const std::string& path, const std::string& method, const Query& query,
                                  const std::optional<nlohmann::json>& body, const AuthSession* session,
                                  const Headers& headers) const;
    // Sends through the transport; returns the body when lowest <= status < highest, else
    // throws error(status, body). Transport errors pass through.
    std::string perform(const platform::HttpRequest& request, int lowest, int highest,
                        std::stop_token stop = {}) const;
    platform::HttpRequest rpcRequest(const std::string& name, const nlohmann::json& params,
                                     const AuthSession& session) const;
    static TavrinError error(int status, const std::string& data);
    // The base URL with the path appended (its slashes kept) and the query items sorted by name;
    // no query at all when there are none. Also for requests built outside `request`.
    std::string serviceURL(const std::string& path, const Query& query = {}) const;
    // A request body: compact JSON, the keys of every object sorted. Only an object or an array
    // is a body; anything else, a number that is not finite or text that is not UTF-8 throws
    // std::invalid_argument.
    static std::string jsonBody(const nlohmann::json& body);

    // ---- Sign-in and session ----
    // Every sign-in returns here in the browser or from the sign-in e-mail.
    static constexpr std::string_view callbackURL = "velmar://auth/callback";
    // Refuses a sign-in callback that answers no sign-in started here, or not the one pending.
    static constexpr std::string_view unsolicitedCallbackMessage =
        "Tento odkaz nepatří k přihlášení zahájenému v této aplikaci. Začněte přihlášení znovu.";

    // The trimmed, lower-cased address, or none when it is not an address worth sending.
    static std::optional<std::string> normalizedEmail(std::string_view email);

    platform::HttpRequest sendCodeRequest(const std::string& email) const;
    platform::HttpRequest verifyCodeRequest(const std::string& email, const std::string& code) const;
    platform::HttpRequest refreshRequest(const AuthSession& session) const;
    platform::HttpRequest exchangeCodeRequest(const std::string& code, const std::string& verifier) const;
    platform::HttpRequest signOutRequest(const AuthSession& session) const;
    // "GET auth/v1/user" with a fresh access token: whom the service says the token belongs to.
    platform::HttpRequest currentUserRequest(const std::string& accessToken) const;
    // The address that starts a browser sign-in with the PKCE challenge.
    std::string oauthAuthorizeURL(OAuthProvider provider, const PKCEChallenge& pkce) const;

    // The code of a browser sign-in callback; none for another URL or one without a code.
    // Throws the cancellation or failure message when the callback reports an error.
    static std::optional<std::string> oauthCode(std::string_view callback);
    // The claims of a token's middle part, unverified; an empty object when unreadable.
    static nlohmann::json claims(std::string_view token);

    // A token reply to a session. The user is the reply's "user", or, when the reply names none,
    // the service's answer for the new access token; never the token's own claims.
    AuthSession sessionFromReply(const std::string& tokenReply, std::stop_token stop = {}) const;
    // Finishes the pending sign-in from its callback URL: none when the URL is no sign-in callback
    // or carries neither a code nor tokens. A callback without a pending sign-in, tokens answering
    // a browser sign-in, or a link whose account is not the pending address are refused with
    // unsolicitedCallbackMessage. A code is exchanged with the pending verifier; a link's tokens
    // are checked with the service, which names the user.
    std::optional<AuthSession> sessionFromCallback(std::string_view callback,
                                                   const std::optional<PendingSignIn>& pending,
                                                   std::stop_token stop = {}) const;

    void sendCode(const std::string& email, std::stop_token stop = {}) const;
    AuthSession verifyCode(const std::string& email, const std::string& code, std::stop_token stop = {}) const;
    AuthSession refresh(const AuthSession& session, std::stop_token stop = {}) const;
    AuthSession exchangeCode(const std::string& code, const std::string& verifier, std::stop_token stop = {}) const;
    // Ends this session at the service; every failure is swallowed, the local sign-out stands.
    void signOut(const AuthSession& session, std::stop_token stop = {}) const noexcept;

    // ---- Speech tokens ----
    using STTToken = ::velmar::STTToken;
    // "POST" to "functions/v1/stt-token", built here rather than by `request`: 10 s (the
    // transport's short session), "Authorization", "apikey" and "Content-Type" only, and the body
    // {"provider", "device_id", "device_name", "app_version"}.
    platform::HttpRequest sttTokenRequest(const AuthSession& session, const std::string& provider,
                                          const DeviceRegistration& device) const;
    // Sends that request through the transport (whose failure passes through) and reads the
    // reply with the static sttToken below; `perform` is not used.
    STTToken sttToken(const AuthSession& session, const std::string& provider, const DeviceRegistration& device,
                      std::stop_token stop = {}) const;
    // The token of a 200 reply that is for `provider`, has an access token and at least 5 s
    // left; 401 asks the user to sign in, 403 {"error": "device_displaced"} throws
    // DeviceDisplaced, anything else is a transport error naming the status. A 200 body that
    // does not decode throws the JSON reader's error.
    static STTToken sttToken(const std::string& data, int status, const std::string& provider);

    // ---- Profile, devices and snapshot ----
    using IdentityMetadata = velmar::IdentityMetadata;

    // "GET" "rest/v1/<table>" with "select" and the session's own "user_id".
    platform::HttpRequest accountRequest(const AuthSession& session, const std::string& table,
                                         const std::string& select) const;
    // The devices the service lets this user see, most recently seen first.
    platform::HttpRequest devicesRequest(const AuthSession& session) const;
    // "register_own_device": the name cut to 100 and the version to 40 characters.
    platform::HttpRequest registerDeviceRequest(const AuthSession& session, const DeviceRegistration& device,
                                                bool replace) const;
    // The empty name clears the display name (null); others are cut to 80 characters, untrimmed.
    platform::HttpRequest displayNameRequest(const AuthSession& session, const std::string& name) const;
    platform::HttpRequest syncAvatarURLRequest(const AuthSession& session) const;
    platform::HttpRequest removeDeviceRequest(const AuthSession& session, const std::string& id) const;
    platform::HttpRequest deleteAccountRequest(const AuthSession& session) const;

    // Registers this Mac. A confirmed reply returns; otherwise throws DeviceDisplaced,
    // DeviceIDConflict or the transport error of an unconfirmed registration.
    void registerDevice(const AuthSession& session, const DeviceRegistration& device, bool replace,
                        std::stop_token stop = {}) const;
    // The replies of these four are not read: any 2xx is success.
    void updateDisplayName(const AuthSession& session, const std::string& name, std::stop_token stop = {}) const;
    void syncAvatarURL(const AuthSession& session, std::stop_token stop = {}) const;
    void removeDevice(const AuthSession& session, const std::string& id, std::stop_token stop = {}) const;
    void deleteAccount(const AuthSession& session, std::stop_token stop = {}) const;
    // Reads the profile, the devices and the identity at once. Only the first two can fail the
    // load; a readable identity supplies a missing name and the avatar, and then the service is
    // asked to sync the avatar (its failure dropped) before the snapshot is returned.
    AccountSnapshot loadSnapshot(const AuthSession& session, std::stop_token stop = {}) const;

    // Decodes the profile rows and the device rows (dates by parseServiceDate); no avatar.
    // Decoding failures throw nlohmann::json::exception, a rejected date TavrinError.
    static AccountSnapshot snapshot(const std::string& profileData, const std::string& devicesData);
    // Reads the reply of "auth/v1/user"; only a body that is not JSON throws.
    static IdentityMetadata identityMetadata(const std::string& data);
    // The service's dates: an internet date-time with a fraction of the seconds, else without.
    // A value that is not a string throws nlohmann::json::type_error; any other text
    // TavrinError::message("Neplatné datum: " + text).
    static std::chrono::system_clock::time_point parseServiceDate(const nlohmann::json& value);

    // ---- Account export ----
    static constexpr const auto& exportTables = accountExportTables;

    // "GET" "rest/v1/<table>" with "select" = "*" and the session's own "user_id".
    platform::HttpRequest exportRequest(const AuthSession& session, const std::string& table) const;
    // Reads every table of exportTables, one after the other, into one JSON document: the header
    // "exported_at" (now, to the second), "user_id" and "email" (empty when none) beside one key
    // per table holding its reply unchanged; indented, every object's keys sorted. The first
    // failing table ends the export: its transport error, the mapped error of a reply outside
    // 2xx, or a transport error with accountExportUnreadableReplyText for a 2xx that is not JSON.
    std::string exportAccount(const AuthSession& session, std::stop_token stop = {}) const;

private:
    SupabaseConfig config_;
    std::shared_ptr<const AccountTransport> transport_;
    Clock now_;
};

}  // namespace velmar
