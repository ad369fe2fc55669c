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

SyncedDictionaryEntry stripped(const SyncedDictionaryEntry& row) {
    SyncedDictionaryEntry result = row;
    result.updatedAt.reset();
    result.deletedAt.reset();
    std::sort(result.aliases.begin(), result.aliases.end());
    return result;
}

SyncedSnippet stripped(const SyncedSnippet& row) {
    SyncedSnippet result = row;
    result.updatedAt.reset();
    result.deletedAt.reset();
    return result;
}

SyncedDictionaryEntry mergeDictionary(const SyncedDictionaryEntry& local, const SyncedDictionaryEntry& remote) {
    SyncedDictionaryEntry result = local;
    result.aliases.insert(result.aliases.end(), remote.aliases.begin(), remote.aliases.end());
    std::sort(result.aliases.begin(), result.aliases.end());
    result.aliases.erase(std::unique(result.aliases.begin(), result.aliases.end()), result.aliases.end());
    if (local.source == "learned") result.source = remote.source;
    // A NaN on either side compares false and keeps the local value.
    if (local.confidence <= remote.confidence) result.confidence = remote.confidence;
    result.correctionCount = std::max(local.correctionCount, remote.correctionCount);
    result.enabled = local.enabled && remote.enabled;
    result.updatedAt.reset();
    result.deletedAt.reset();
    return result;
}

SyncedSnippet mergeSnippet(const SyncedSnippet& local, const SyncedSnippet& remote,
                           std::optional<std::chrono::system_clock::time_point> localChangedAt) {
    const bool remoteWins = localChangedAt ? (remote.updatedAt && *remote.updatedAt > *localChangedAt)
                                           : (remote.updatedAt && remote.expansion != local.expansion);
    return stripped(remoteWins ? remote : local);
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
