#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmar {

// The account as the account page and the workspace show it: its name, picture and the Macs
// registered to it.
struct AccountSnapshot {
    // One registered device, under the service's column names.
    struct Device {
        std::string id;  // the identifier this Mac registered with
        std::string name;
        std::string platform;  // as the service records it, e.g. "macos"
        std::optional<std::string> appVersion;
        std::chrono::system_clock::time_point lastSeenAt;

        bool operator==(const Device&) const = default;

        using DateReader = std::function<std::chrono::system_clock::time_point(const nlohmann::json&)>;
        // Reads one row {"id", "name", "platform", "app_version", "last_seen_at"}: all required
        // but "app_version" (missing or null: none); the date through `readDate`. Throws
        // nlohmann::json::exception for a missing, null or mistyped value, and whatever
        // `readDate` throws.
        static Device decode(const nlohmann::json& row, const DateReader& readDate);
    };

    std::optional<std::string> displayName;
    std::vector<Device> devices;  // most recently seen first, as the service sorts them
    std::optional<std::string> avatarURL;  // an "https" address only

    bool operator==(const AccountSnapshot&) const = default;
};

// The coded forms, for keeping a snapshot: {"displayName", "devices", "avatarURL"} with the two
// optionals written only when present, and each device under its column names with
// "last_seen_at" in seconds since 2001-01-01 00:00:00 UTC. Replies of the service are not read
// through these.
void to_json(nlohmann::json& json, const AccountSnapshot::Device& device);
void from_json(const nlohmann::json& json, AccountSnapshot::Device& device);
void to_json(nlohmann::json& json, const AccountSnapshot& snapshot);
void from_json(const nlohmann::json& json, AccountSnapshot& snapshot);

// What the signed-in user's identity says about them: the first usable name and the first
// "https" picture address of its user metadata.
struct IdentityMetadata {
    std::optional<std::string> name;
    std::optional<std::string> avatarURL;

    bool operator==(const IdentityMetadata&) const = default;
};

}  // namespace velmar
