/*
 * Builds the account service's requests, sends them through perform and decodes the replies.
 * Writes follow one path: a request method sets path, query and body, and a second method sends it
 * and lets errors through to the caller. loadSnapshot differs: it runs three reads side by side
 * through ChildReads, needs the profile and device replies, and treats the identity reply and the
 * avatar sync as extras whose failure is swallowed.
 */
#include <functional>
#include <future>
#include <stop_token>
#include <thread>
#include <vector>

#include "core/account/supabase_account_client.h"
#include "platform/json/json_decoding.h"
#include "platform/net/parsed_url.h"
#include "platform/text/text.h"

namespace velmar {
namespace {

constexpr int kLowestSuccess = 200;
constexpr int kPastSuccess = 300;

// Reads that run beside the calling thread and share its cancellation. When the owner goes
// away, by a return or an exception, every read still running is stopped and waited for.
class ChildReads {
public:
    explicit ChildReads(const std::stop_token& parent) : forward_(parent, [this] { source_.request_stop(); }) {}
    ChildReads(const ChildReads&) = delete;
    ChildReads& operator=(const ChildReads&) = delete;
    ~ChildReads() {
        // Asking first keeps the joins short; for reads that have ended it changes nothing. The
        // joins cannot be left out, since destroying a joinable std::thread ends the program.
        source_.request_stop();
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }

    std::future<std::string> start(std::function<std::string(std::stop_token)> read) {
        // The task keeps the read's return value or its exception for the future, whose get
        // returns the one or throws the other in the calling thread. Unlike a future from
        // std::async, this one does not wait when destroyed; the destructor above does the
        // waiting.
        std::packaged_task<std::string()> task([read = std::move(read), stop = source_.get_token()] { return read(stop); });
        std::future<std::string> result = task.get_future();
        threads_.emplace_back(std::move(task));
        return result;
    }

private:
    // Must stay declared before forward_: with a parent already stopped, the callback uses it
    // during construction, and on destruction forward_ goes first, waiting for a callback that is
    // running on another thread.
    std::stop_source source_;
    std::stop_callback<std::function<void()>> forward_;
    std::vector<std::thread> threads_;
};

// The body of a reply as an object; anything else counts as an empty one.
nlohmann::json objectOrEmpty(const std::string& data) {
    try {
        nlohmann::json json = platform::parseBoundedJson(data);
        if (json.is_object()) {
            return json;
        }
    } catch (const nlohmann::json::exception&) {
    }
    return nlohmann::json::object();
}

// Returns normally when allowed is the boolean true and error is not one of the two known strings.
// So allowed true with error device_displaced throws DeviceDisplaced, allowed true with an unknown
// error passes, and a missing allowed or the string "true" ends in the transport error.
void readRegistrationReply(const std::string& data) {
    const nlohmann::json reply = objectOrEmpty(data);
    // "error" first: a known error wins over "allowed".
    if (const auto error = reply.find("error"); error != reply.end() && error->is_string()) {
        if (*error == "device_displaced") {
            throw DeviceDisplaced();
        }
        if (*error == "invalid_device") {
            throw DeviceIDConflict();
        }
    }
    if (const auto allowed = reply.find("allowed"); allowed != reply.end() && allowed->is_boolean() &&
                                                      allowed->get<bool>()) {
        return;
    }
    throw TavrinError::transport("Registraci tohoto počítače se nepodařilo ověřit.");
}

// The strings under `keys` of the user metadata, in that order.
std::vector<std::string> metadataStrings(const nlohmann::json& metadata, std::initializer_list<const char*> keys) {
    // Missing keys and values of another type are skipped, so the result can be shorter than keys
    // and a position does not tell which key it came from.
    std::vector<std::string> values;
    for (const char* key : keys) {
        if (const auto value = metadata.find(key); value != metadata.end() && value->is_string()) {
            values.push_back(value->get<std::string>());
        }
    }
    return values;
}

}  // namespace

platform::HttpRequest SupabaseAccountClient::accountRequest(const AuthSession& session, const std::string& table,
                                                            const std::string& select) const {
    return request("rest/v1/" + table, "GET", {{"select", select}, {"user_id", "eq." + session.userID}}, std::nullopt,
                   &session, {});
}

platform::HttpRequest SupabaseAccountClient::devicesRequest(const AuthSession& session) const {
    // No user filter: the service decides which rows this session sees.
    return request("rest/v1/devices", "GET",
                   {{"select", "id,name,platform,app_version,last_seen_at"}, {"order", "last_seen_at.desc"}},
                   std::nullopt, &session, {});
}

platform::HttpRequest SupabaseAccountClient::registerDeviceRequest(const AuthSession& session,
                                                                   const DeviceRegistration& device,
                                                                   bool replace) const {
    // The keys are the parameter names of the database function, so they must match it exactly.
    const nlohmann::json params = {
        {"p_device", device.id},
        {"p_name", platform::text::prefixGraphemes(device.name, 100)},
        {"p_app_version", platform::text::prefixGraphemes(device.appVersion, 40)},
        {"p_replace", replace},
    };
    return rpcRequest("register_own_device", params, session);
}

platform::HttpRequest SupabaseAccountClient::displayNameRequest(const AuthSession& session,
                                                                const std::string& name) const {
    // An empty name is sent as null, which clears the stored one; loadSnapshot then falls back to
    // the identity's name.
    const nlohmann::json value = name.empty() ? nlohmann::json(nullptr)
                                              : nlohmann::json(platform::text::prefixGraphemes(name, 80));
    // The filter limits the update to the user's own row; a PATCH without one is addressed to
    // every row the session may change.
    return request("rest/v1/profiles", "PATCH", {{"user_id", "eq." + session.userID}},
                   nlohmann::json{{"display_name", value}}, &session, {{"Prefer", "return=minimal"}});
}

platform::HttpRequest SupabaseAccountClient::syncAvatarURLRequest(const AuthSession& session) const {
    return rpcRequest("sync_my_avatar", nlohmann::json::object(), session);
}

platform::HttpRequest SupabaseAccountClient::removeDeviceRequest(const AuthSession& session,
                                                                 const std::string& id) const {
    return request("rest/v1/devices", "DELETE", {{"id", "eq." + id}}, std::nullopt, &session,
                   {{"Prefer", "return=minimal"}});
}

platform::HttpRequest SupabaseAccountClient::deleteAccountRequest(const AuthSession& session) const {
    return rpcRequest("delete_own_account", nlohmann::json::object(), session);
}

void SupabaseAccountClient::registerDevice(const AuthSession& session, const DeviceRegistration& device, bool replace,
                                           std::stop_token stop) const {
    // A success status is not enough here: a refusal can come in the body, so the body is read
    // too.
    readRegistrationReply(perform(registerDeviceRequest(session, device, replace), kLowestSuccess, kPastSuccess, stop));
}

void SupabaseAccountClient::updateDisplayName(const AuthSession& session, const std::string& name,
                                              std::stop_token stop) const {
    perform(displayNameRequest(session, name), kLowestSuccess, kPastSuccess, stop);
}

void SupabaseAccountClient::syncAvatarURL(const AuthSession& session, std::stop_token stop) const {
    perform(syncAvatarURLRequest(session), kLowestSuccess, kPastSuccess, stop);
}

void SupabaseAccountClient::removeDevice(const AuthSession& session, const std::string& id,
                                         std::stop_token stop) const {
    perform(removeDeviceRequest(session, id), kLowestSuccess, kPastSuccess, stop);
}

void SupabaseAccountClient::deleteAccount(const AuthSession& session, std::stop_token stop) const {
    perform(deleteAccountRequest(session), kLowestSuccess, kPastSuccess, stop);
}

AccountSnapshot SupabaseAccountClient::loadSnapshot(const AuthSession& session, std::stop_token stop) const {
    // These three must stay declared outside the block below: the running reads hold references to
    // them, and ChildReads joins its threads at the end of that block.
    const platform::HttpRequest profileRequest = accountRequest(session, "profiles", "display_name");
    const platform::HttpRequest deviceListRequest = devicesRequest(session);
    const platform::HttpRequest identityRequest = request("auth/v1/user", "GET", {}, std::nullopt, &session, {});

    AccountSnapshot loaded;
    std::optional<IdentityMetadata> identity;
    {
        ChildReads reads(stop);
        auto send = [this](const platform::HttpRequest& request) {
            return [this, &request](std::stop_token childStop) {
                return perform(request, kLowestSuccess, kPastSuccess, childStop);
            };
        };
        std::future<std::string> profile = reads.start(send(profileRequest));
        std::future<std::string> devices = reads.start(send(deviceListRequest));
        std::future<std::string> identityBody = reads.start(send(identityRequest));

        // The profile's failure is the one reported when both fail.
        const std::string profileData = profile.get();
        const std::string devicesData = devices.get();
        // If either reply failed or cannot be decoded, the exception leaves the block and
        // ChildReads stops the reads still running, the identity's among them.
        loaded = snapshot(profileData, devicesData);
        try {
            // The try covers a failed read and an unreadable reply alike. Waiting for this one
            // last means it cannot hide an error of the two needed replies.
            identity = identityMetadata(identityBody.get());
        } catch (const std::exception&) {
            // Without an identity the snapshot keeps the profile's name and has no avatar.
            return loaded;
        }
    }
    // The failure path has returned, so identity holds a value here. A name in the profile wins; a
    // null or empty one is replaced by the identity's, which may be missing as well.
    if (!loaded.displayName || loaded.displayName->empty()) {
        loaded.displayName = identity->name;
    }
    loaded.avatarURL = identity->avatarURL;
    try {
        syncAvatarURL(session, stop);
    } catch (const std::exception&) {
        // The picture shown does not depend on the service's copy of it.
    }
    return loaded;
}

AccountSnapshot SupabaseAccountClient::snapshot(const std::string& profileData, const std::string& devicesData) {
    AccountSnapshot decoded;
    const nlohmann::json profiles = platform::parseBoundedJson(profileData);
    // Thrown as the JSON library's own type error, so a wrong top-level type reaches the caller as
    // one of that library's exceptions. An empty array is accepted and leaves the name unset.
    if (!profiles.is_array()) {
        throw nlohmann::json::type_error::create(302, std::string("profiles must be an array, but is ") +
                                                          profiles.type_name(), &profiles);
    }
    // Every row is read, so one bad row fails the reply; the first gives the name.
    for (const nlohmann::json& row : profiles) {
        std::optional<std::string> name = platform::strictOptionalValue<std::string>(row, "display_name");
        // Compares addresses, not contents: the loop variable refers to the element in the array,
        // so a later row with equal contents does not pass as the first.
        if (&row == &profiles.front()) {
            decoded.displayName = std::move(name);
        }
    }
    const nlohmann::json devices = platform::parseBoundedJson(devicesData);
    if (!devices.is_array()) {
        throw nlohmann::json::type_error::create(302, std::string("devices must be an array, but is ") +
                                                          devices.type_name(), &devices);
    }
    for (const nlohmann::json& row : devices) {
        decoded.devices.push_back(AccountSnapshot::Device::decode(row, parseServiceDate));
    }
    return decoded;
}

SupabaseAccountClient::IdentityMetadata SupabaseAccountClient::identityMetadata(const std::string& data) {
    const nlohmann::json reply = platform::parseBoundedJson(data);
    nlohmann::json metadata = nlohmann::json::object();
    // A reply of another shape leaves metadata empty, which gives an identity with neither name
    // nor picture and no error.
    if (reply.is_object()) {
        if (const auto found = reply.find("user_metadata"); found != reply.end() && found->is_object()) {
            metadata = *found;
        }
    }
    IdentityMetadata identity;
    for (const std::string& name : metadataStrings(metadata, {"full_name", "name"})) {
        // Spaces and tabs only: a line break is part of the name.
        std::string trimmed = platform::text::trimmingWhitespace(name);
        // full_name is tried before name, and a blank one is passed over: with full_name of two
        // spaces and name "A" the result is "A".
        if (!trimmed.empty()) {
            identity.name = std::move(trimmed);
            break;
        }
    }
    for (const std::string& address : metadataStrings(metadata, {"avatar_url", "picture"})) {
        const std::optional<platform::ParsedURL> url = platform::ParsedURL::parse(address);
        // The first https address wins and is stored as received. With an http avatar_url and an
        // https picture, picture is used.
        if (url && url->scheme == "https") {
            identity.avatarURL = address;
            break;
        }
    }
    return identity;
}

}  // namespace velmar
