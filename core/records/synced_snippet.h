#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace velmar {

// One row of the account service's snippet table. `mode` is the stored text of a snippet mode,
// normally "standalone" or "anywhere", but any text may arrive.
struct SyncedSnippet {
    std::string trigger;
    std::string expansion;
    std::string mode;
    bool enabled = true;
    std::optional<std::chrono::system_clock::time_point> updatedAt;
    std::optional<std::chrono::system_clock::time_point> deletedAt;

    bool operator==(const SyncedSnippet&) const = default;

    // The row's identity in the sync: the trigger in lower case (Unicode default mapping).
    std::string key() const;
};

}  // namespace velmar
