#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/json/uuid.h"

namespace velmar {

// A short-lived speech-provider token as the account service issues it. The member names are
// the reply's keys.
struct STTToken {
    std::string access_token;
    // Seconds left, counted from the moment the reply is processed.
    double expires_in = 0;
    std::string provider;
    // The grant behind the token; the usage report of the dictation that used it carries it.
    std::optional<platform::Uuid> session_id;

    bool operator==(const STTToken&) const = default;
};

// "access_token", "expires_in" and "provider" are required; "session_id" may be absent or null.
// A missing member or a value of another type throws nlohmann::json's error.
void from_json(const nlohmann::json& json, STTToken& token);

}  // namespace velmar
