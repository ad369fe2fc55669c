#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tests/support/loopback_account_service.h"

namespace testsupport {

// The account procedures of a loopback account service, registered on it by the constructor:
//
// - "register_own_device" {p_device, p_name, p_app_version, p_replace}: a device identifier
//   already in "devices" under another user answers {"error":"invalid_device"}. Each user has
//   one active Mac: with p_replace true the caller becomes it; with p_replace false a Mac that
//   is not the active one, or whose row was removed, answers {"error":"device_displaced"}.
//   Otherwise {"allowed":true}, and a new device gets its row {id, name, "macos", app_version,
//   last_seen_at} stamped with the service's clock in its time-stamp form.
// - "sync_my_avatar": records the identity's "https" picture ("avatar_url", else "picture")
//   as the user's synced avatar.
// - "delete_own_account": records the deletion and removes the user with its sessions and rows.
//
// The service must outlive this object's handlers' calls (it owns them).
class LoopbackAccountDevices {
public:
    explicit LoopbackAccountDevices(LoopbackAccountService& service);

    // While on, every Mac a user has registered stays allowed (a Mac never registered is still
    // displaced), so that tests can run two Macs of one account side by side.
    void setSeveralMacsActive(bool several);

    // The Mac the user last registered with p_replace true.
    std::optional<std::string> activeDevice(const std::string& userID) const;
    // The picture the last avatar sync of the user stored; none when it found none (or never ran).
    std::optional<std::string> syncedAvatar(const std::string& userID) const;
    int avatarSyncCount(const std::string& userID) const;
    bool isDeleted(const std::string& userID) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace testsupport
