#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace velmar {

// A notification the service keeps for the user; identified by `id`. `kind` and `cta` are
// passed through, not interpreted.
struct UserNotification {
    std::string id;
    std::string kind;
    std::string title;
    std::optional<std::string> body;
    std::optional<std::string> cta;
    std::chrono::system_clock::time_point createdAt;

    bool operator==(const UserNotification&) const = default;

    using DateReader = std::function<std::chrono::system_clock::time_point(const nlohmann::json&)>;
    // Reads {"id", "kind", "title", "body", "cta", "created_at"}: "body" and "cta" may be
    // missing or null, the rest are required; the date through `readDate`. Throws
    // nlohmann::json::exception, and whatever `readDate` throws.
    static UserNotification decode(const nlohmann::json& object, const DateReader& readDate);
};

// The coded form: the same keys, "body" and "cta" only when present, "created_at" in seconds
// since 2001-01-01 00:00:00 UTC. Replies of the service are read through `decode`.
void to_json(nlohmann::json& json, const UserNotification& notification);
void from_json(const nlohmann::json& json, UserNotification& notification);

}  // namespace velmar
