/*
 * Decides when a session is due for a refresh and converts it to and from its stored JSON form.
 * Reading fills a separate object first, so a missing or mistyped value throws without changing
 * the caller's session.
 */
#include "core/account/auth_session.h"

#include "platform/json/json_date.h"
#include "platform/json/json_decoding.h"

namespace velmar {

bool AuthSession::needsRefresh(std::chrono::system_clock::time_point now) const {
    // With exactly 60 s left the answer is false, with 59 s it is true. After expiry the
    // difference is negative and so below the limit as well.
    return expiresAt - now < std::chrono::seconds(60);
}

void to_json(nlohmann::json& json, const AuthSession& session) {
    json = nlohmann::json::object();
    json["accessToken"] = session.accessToken;
    json["refreshToken"] = session.refreshToken;
    json["expiresAt"] = platform::referenceDateToJson(session.expiresAt);
    json["userID"] = session.userID;
    if (session.email) json["email"] = *session.email;
}

void from_json(const nlohmann::json& json, AuthSession& session) {
    AuthSession read;
    read.accessToken = platform::requiredValue<std::string>(json, "accessToken");
    read.refreshToken = platform::requiredValue<std::string>(json, "refreshToken");
    read.expiresAt = platform::dateFromSecondsSinceReferenceDate(platform::requiredValue<double>(json, "expiresAt"));
    read.userID = platform::requiredValue<std::string>(json, "userID");
    read.email = platform::strictOptionalValue<std::string>(json, "email");
    session = std::move(read);
}

}  // namespace velmar
