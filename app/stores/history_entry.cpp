/*
 * Converts a HistoryEntry to and from its JSON object, one way per function. Both use the same
 * keys and date unit, so an entry read back equals the one written once its date has been rounded
 * to stored seconds.
 */
#include "app/stores/history_entry.h"

#include "platform/json/json_date.h"
#include "platform/json/json_decoding.h"

namespace nlohmann {

velmar::HistoryEntry adl_serializer<velmar::HistoryEntry>::from_json(const json& j) {
    using platform::requiredValue;
    using platform::strictOptionalValue;
    velmar::HistoryEntry entry;
    entry.id = requiredValue<platform::Uuid>(j, "id");
    entry.createdAt = platform::dateFromSecondsSinceReferenceDate(requiredValue<double>(j, "createdAt"));
    entry.text = requiredValue<std::string>(j, "text");
    entry.outcome = requiredValue<std::string>(j, "outcome");
    entry.method = strictOptionalValue<std::string>(j, "method");
    entry.applicationName = strictOptionalValue<std::string>(j, "applicationName");
    entry.applicationBundleID = strictOptionalValue<std::string>(j, "applicationBundleID");
    // A file without this key loads its entries as unsynced, so unsyncedEntries() returns them
    // too.
    entry.synced = platform::strictValueOr<bool>(j, "synced", false);
    return entry;
}

void adl_serializer<velmar::HistoryEntry>::to_json(json& j, const velmar::HistoryEntry& entry) {
    j = json{
        {"id", entry.id.uuidString()},
        {"createdAt", platform::secondsSinceReferenceDate(entry.createdAt)},
        {"text", entry.text},
        {"outcome", entry.outcome},
        {"synced", entry.synced},
    };
    // An unset optional leaves its key out instead of writing null, so the written object holds
    // just what the entry has.
    if (entry.method) j["method"] = *entry.method;
    if (entry.applicationName) j["applicationName"] = *entry.applicationName;
    if (entry.applicationBundleID) j["applicationBundleID"] = *entry.applicationBundleID;
}

}  // namespace nlohmann
