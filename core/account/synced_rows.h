#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/policies/dictation_style.h"
#include "core/policies/style_rule.h"
#include "core/text/normalization_options.h"

namespace velmar {

// One row of "dictionary_entries": a personal dictionary entry as it travels to and from the
// account service. Local identifiers, category, frequency, priority and last use stay local.
struct SyncedDictionaryEntry {
    std::string canonical;
    std::vector<std::string> aliases;
    // The local entry's source as raw text ("manual", "learned", "imported", "globalCzech");
    // any text is kept when read.
    std::string source;
    double confidence = 0;
    std::int64_t correctionCount = 0;
    bool enabled = true;
    std::optional<std::chrono::system_clock::time_point> updatedAt = std::nullopt;  // stamped by the service
    std::optional<std::chrono::system_clock::time_point> deletedAt = std::nullopt;  // present on a tombstone

    // The row's identity in the merge and in tombstones: `canonical` lower-cased (Unicode
    // default mapping, no locale), nothing trimmed.
    std::string key() const;

    // Every field; a NaN confidence never compares equal.
    bool operator==(const SyncedDictionaryEntry&) const = default;
};

// One row of "snippets". The local identifier and the tolerant-match flag stay local.
struct SyncedSnippet {
    std::string trigger;
    std::string expansion;
    // "standalone" or "anywhere" as raw text; any text is kept when read.
    std::string mode;
    bool enabled = true;
    std::optional<std::chrono::system_clock::time_point> updatedAt = std::nullopt;
    std::optional<std::chrono::system_clock::time_point> deletedAt = std::nullopt;

    // `trigger` lower-cased, as for dictionary entries.
    std::string key() const;

    bool operator==(const SyncedSnippet&) const = default;
};

// The synced settings: the object in the "preferences" column of the user's "user_settings"
// row. The member defaults are those a missing or null key reads as.
struct SyncedPreferences {
    NormalizationOptions normalization;
    std::string styleID = "direct";
    std::vector<DictationStyle> customStyles;
    std::vector<StyleRule> styleRules;
    bool styleRulesEnabled = true;
    bool readWebDomain = false;
    bool czenglishFix = true;
    bool fuzzyDictionary = true;
    bool mixedEnglish = false;
    bool learningEnabled = true;
    std::vector<std::string> personalFillers;
    bool correctorEnabled = true;

    bool operator==(const SyncedPreferences&) const = default;
};

// The preferences as pulled, with the service's change time; either may be absent.
struct RemotePreferences {
    std::optional<SyncedPreferences> preferences;
    std::optional<std::chrono::system_clock::time_point> updatedAt = std::nullopt;

    bool operator==(const RemotePreferences&) const = default;
};

// Row forms. Dictionary: "canonical", "aliases", "source", "confidence", "enabled",
// "correction_count", "updated_at", "deleted_at"; snippet: "expansion", "mode",
// "spoken_trigger", "is_enabled", "updated_at", "deleted_at". Reading requires every member
// but the two dates (missing or null: absent) with its exact JSON type (an integer confidence
// is taken as a double) and reads dates with the service's date parser; it throws
// nlohmann::json::exception, or the parser's TavrinError for a rejected date. Writing leaves
// an absent date out and writes a present one as an internet date-time in UTC.
void to_json(nlohmann::json& json, const SyncedDictionaryEntry& entry);
void from_json(const nlohmann::json& json, SyncedDictionaryEntry& entry);
void to_json(nlohmann::json& json, const SyncedSnippet& snippet);
void from_json(const nlohmann::json& json, SyncedSnippet& snippet);

// The preferences object under the field names: every key written; when read, a missing or
// null key takes its default, a present one must have its JSON type and the nested options,
// styles and rules their strict forms, else nlohmann::json::exception.
void to_json(nlohmann::json& json, const SyncedPreferences& preferences);
void from_json(const nlohmann::json& json, SyncedPreferences& preferences);

}  // namespace velmar
