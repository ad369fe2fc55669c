#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/json/uuid.h"

namespace velmar {

// One row of the account service's dictation history, as the history sync hands it to the
// local history. `deletedAt` marks a row deleted on the service.
struct HistoryRecord {
    platform::Uuid id;
    std::string text;
    std::optional<std::string> applicationName;
    std::string outcome;
    std::optional<std::string> method;
    int64_t wordCount = 0;
    std::optional<std::string> deviceID;
    std::chrono::system_clock::time_point createdAt;
    std::optional<std::chrono::system_clock::time_point> updatedAt;
    std::optional<std::chrono::system_clock::time_point> deletedAt;

    bool operator==(const HistoryRecord&) const = default;
};

}  // namespace velmar
