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
// Until an area's branch has landed, its header may be missing; the frame builds without it.
#if __has_include("core/account/account_snapshot.h")
#include "core/account/account_snapshot.h"
#endif
#if __has_include("core/account/device_registration.h")
#include "core/account/device_registration.h"
#endif
#if __has_include("core/account/stt_token.h")
#include "core/account/stt_token.h"
#endif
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
    // (declared by the sign-in area)

    // ---- Speech tokens ----
    // (declared by the speech-token area)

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

private:
    SupabaseConfig config_;
    std::shared_ptr<const AccountTransport> transport_;
    Clock now_;
};

}  // namespace velmar
