/*
 * Adds three procedures to a loopback account service: claiming a device, recording a user's
 * picture address and deleting the account. The handlers combine the service's users and rows with
 * a State, which the query methods read back. They share that State by pointer, so it lives as
 * long as they do, but hold the service by reference. The mutex is never held during a call into
 * the service.
 */
#include "tests/support/loopback_account_devices.h"

#include <map>
#include <mutex>
#include <set>


namespace testsupport {

struct LoopbackAccountDevices::State {
    mutable std::mutex mutex;
    std::map<std::string, std::string> activeDevices;  // user → device
    std::map<std::string, std::optional<std::string>> syncedAvatars;
    std::map<std::string, int> avatarSyncs;
    std::set<std::string> deletedUsers;
    // When true, a registered device passes without replacing even if another is active;
    // activeDevices then names the latest that passed.
    bool severalActive = false;
};

namespace {

using Json = nlohmann::json;

// avatar_url wins over picture, but one that is missing, not a string or not https falls through
// to picture.
std::optional<std::string> httpsPicture(const Json& metadata) {
    for (const char* key : {"avatar_url", "picture"}) {
        const auto value = metadata.find(key);
        if (value != metadata.end() && value->is_string() && value->get<std::string>().starts_with("https://")) {
            return value->get<std::string>();
        }
    }
    return std::nullopt;
}

}  // namespace

LoopbackAccountDevices::LoopbackAccountDevices(LoopbackAccountService& service)
    : state_(std::make_shared<State>()) {
    service.onProcedure("register_own_device", [&service, state = state_](const AccountServiceCall& call) {
        const Json& p = call.params;
        if (!p.contains("p_device") || !p.at("p_device").is_string() || !p.contains("p_replace") ||
            !p.at("p_replace").is_boolean()) {
            return AccountServiceReply::failure(400, "PGRST202", "register_own_device: bad parameters");
        }
        const std::string device = p.at("p_device");
        const bool replace = p.at("p_replace");
        bool registered = false;
        // Searches the whole table, not just the caller's rows, so that an id held by another user
        // is refused before the State changes.
        for (const Json& row : service.allRows("devices")) {
            if (row.value("id", "") != device) continue;
            if (row.value("user_id", "") != call.userID) return AccountServiceReply::ok({{"error", "invalid_device"}});
            registered = true;
        }
        {
            std::lock_guard lock(state->mutex);
            const auto active = state->activeDevices.find(call.userID);
            // With severalActive off, A active and B registered: B without replace is displaced
            // and A stays; B with replace takes over, and A's next call without replace is
            // displaced. A registered device passes when the user has no active one yet.
            if (replace) {
                state->activeDevices[call.userID] = device;
            } else if (!registered ||
                       (!state->severalActive && active != state->activeDevices.end() && active->second != device)) {
                return AccountServiceReply::ok({{"error", "device_displaced"}});
            } else {
                state->activeDevices[call.userID] = device;
            }
        }
        // An unregistered device gets here only with replace set; a registered one keeps its row
        // unchanged.
        if (!registered) {
            service.seedRow("devices", call.userID,
                            {{"id", device},
                             {"name", p.value("p_name", "")},
                             {"platform", "macos"},
                             {"app_version", p.value("p_app_version", "")},
                             {"last_seen_at", serviceTimestamp(service.now())}});
        }
        return AccountServiceReply::ok({{"allowed", true}});
    });
    service.onProcedure("sync_my_avatar", [&service, state = state_](const AccountServiceCall& call) {
        const auto user = service.user(call.userID);
        std::lock_guard lock(state->mutex);
        // Without a user or an https picture, none overwrites the earlier value, and the sync
        // still counts.
        state->syncedAvatars[call.userID] = user ? httpsPicture(user->userMetadata) : std::nullopt;
        ++state->avatarSyncs[call.userID];
        return AccountServiceReply::ok(nullptr);
    });
    service.onProcedure("delete_own_account", [&service, state = state_](const AccountServiceCall& call) {
        {
            std::lock_guard lock(state->mutex);
            state->deletedUsers.insert(call.userID);
        }
        service.removeUser(call.userID);
        return AccountServiceReply::ok(nullptr);
    });
}

void LoopbackAccountDevices::setSeveralMacsActive(bool several) {
    std::lock_guard lock(state_->mutex);
    state_->severalActive = several;
}

std::optional<std::string> LoopbackAccountDevices::activeDevice(const std::string& userID) const {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->activeDevices.find(userID);
    return found == state_->activeDevices.end() ? std::nullopt : std::optional(found->second);
}

std::optional<std::string> LoopbackAccountDevices::syncedAvatar(const std::string& userID) const {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->syncedAvatars.find(userID);
    // Never synced and synced without a picture both give none; avatarSyncCount tells them apart.
    return found == state_->syncedAvatars.end() ? std::nullopt : found->second;
}

int LoopbackAccountDevices::avatarSyncCount(const std::string& userID) const {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->avatarSyncs.find(userID);
    return found == state_->avatarSyncs.end() ? 0 : found->second;
}

bool LoopbackAccountDevices::isDeleted(const std::string& userID) const {
    std::lock_guard lock(state_->mutex);
    return state_->deletedUsers.count(userID) > 0;
}

}  // namespace testsupport
