/*
 * Fills the token member by member, so a throw part-way leaves the earlier members already
 * overwritten; the target is meaningful only after a normal return.
 */
#include "core/account/stt_token.h"

#include <nlohmann/json.hpp>

#include "platform/json/json_decoding.h"

namespace velmar {

void from_json(const nlohmann::json& json, STTToken& token) {
    token.access_token = platform::requiredValue<std::string>(json, "access_token");
    token.expires_in = platform::requiredValue<double>(json, "expires_in");
    token.provider = platform::requiredValue<std::string>(json, "provider");
    token.session_id = platform::strictOptionalValue<platform::Uuid>(json, "session_id");
}

}  // namespace velmar
