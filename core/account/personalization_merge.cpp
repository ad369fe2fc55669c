#include "core/account/personalization_merge.h"

#include <algorithm>
#include <utility>

#include "platform/text/text.h"

namespace velmar::PersonalizationMerge {

std::string comparedKey(std::string_view key) {
    return platform::text::normalizedNFC(key);
}

void sortKeys(std::vector<std::string>& keys) {
    // UTF-8 byte order is scalar order, so the compositions compare as bytes.
    std::vector<std::pair<std::string, std::string>> byComposition;
    byComposition.reserve(keys.size());
    for (std::string& k : keys) {
        std::string composed = comparedKey(k);
        byComposition.emplace_back(std::move(composed), std::move(k));
    }
    std::stable_sort(byComposition.begin(), byComposition.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = std::move(byComposition[i].second);
}

PreferencesDecision preferencesWinner(const SyncedPreferences& local,
                                      std::optional<std::chrono::system_clock::time_point> localChangedAt,
                                      const RemotePreferences& remote,
                                      std::optional<std::chrono::system_clock::time_point> syncedAt) {
    using Date = std::chrono::system_clock::time_point;
    if (!remote.preferences) return {std::nullopt, true};
    if (*remote.preferences == local) return {std::nullopt, false};
    const Date remoteChanged = remote.updatedAt.value_or(Date::min());
    // The service is unchanged since the last sync, so the local difference is the newer one.
    if (syncedAt && remoteChanged <= *syncedAt) return {std::nullopt, true};
    if (!localChangedAt) return {remote.preferences, false};
    if (remoteChanged > *localChangedAt) return {remote.preferences, false};
    return {std::nullopt, true};
}

}  // namespace velmar::PersonalizationMerge
