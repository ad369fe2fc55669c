#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace velmar {

// The session of a signed-in user at the account service. Every authenticated call passes it to
// the request builder; the account controller keeps its JSON form in the secret store between
// launches.
struct AuthSession {
    std::string accessToken;
    std::string refreshToken;
    std::chrono::system_clock::time_point expiresAt;
    std::string userID;  // never empty
    std::optional<std::string> email;

    // True when fewer than 60 s of the access token remain at `now`, an expired token included.
    bool needsRefresh(std::chrono::system_clock::time_point now) const;

    bool operator==(const AuthSession&) const = default;
};

// The stored form: {"accessToken", "refreshToken", "expiresAt", "userID", "email"}, with
// "expiresAt" in seconds (with fraction) since 2001-01-01 00:00:00 UTC and "email" left out when
// absent. Reading requires the first four and takes a missing or null "email" as none.
void to_json(nlohmann::json& json, const AuthSession& session);
void from_json(const nlohmann::json& json, AuthSession& session);

}  // namespace velmar
