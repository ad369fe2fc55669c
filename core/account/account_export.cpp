#include <string>

#include "core/account/supabase_account_client.h"
#include "platform/json/json_date.h"
#include "platform/json/json_decoding.h"

namespace velmar {

platform::HttpRequest SupabaseAccountClient::exportRequest(const AuthSession& session,
                                                           const std::string& table) const {
    return accountRequest(session, table, "*");
}

std::string SupabaseAccountClient::exportAccount(const AuthSession& session, std::stop_token stop) const {
    nlohmann::json document = {
        {"exported_at", platform::iso8601String(now())},
        {"user_id", session.userID},
        {"email", session.email.value_or("")},
    };
    for (const std::string_view table : exportTables) {
        const std::string name(table);
        const std::string data = perform(exportRequest(session, name), 200, 300, stop);
        try {
            document[name] = platform::parseBoundedJson(data);
        } catch (const nlohmann::json::exception&) {
            // An empty table in its place would pass the lost rows off as a complete export.
            throw TavrinError::transport(accountExportUnreadableReplyText);
        }
    }
    // The default object type is an ordered map: every object's keys come out sorted.
    return document.dump(2);
}

}  // namespace velmar
