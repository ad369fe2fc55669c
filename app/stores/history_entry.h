#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/json/uuid.h"

namespace velmar {

// One dictation in the local history.
struct HistoryEntry {
    platform::Uuid id;
    std::chrono::system_clock::time_point createdAt;  // when the dictation ended
    std::string text;
    std::string outcome;  // "success", "error", "recovered", …
    std::optional<std::string> method;
    std::optional<std::string> applicationName;
    std::optional<std::string> applicationBundleID;  // absent on entries from the account service
    bool synced = false;                             // the service holds this text

    bool operator==(const HistoryEntry&) const = default;
};

}  // namespace velmar

// The form of one object of "history.json": "id" (upper-case UUID), "createdAt" (seconds since
// 2001), "text", "outcome" always; the three optional texts only when present; "synced" always.
// Reading requires the first four with their types, takes the optional ones when present and a
// missing "synced" as false; a wrong type anywhere throws. Unknown keys are ignored.
namespace nlohmann {
template <>
struct adl_serializer<velmar::HistoryEntry> {
    static velmar::HistoryEntry from_json(const json& j);
    static void to_json(json& j, const velmar::HistoryEntry& entry);
};
}  // namespace nlohmann
