#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/raw_value.h"
#include "platform/json/uuid.h"

namespace velmar {

// One term that dictation must write correctly, with the misheard forms that
// stand for it. The same record serves correction, key terms, the store, sync
// and learning.
struct DictionaryEntry {
    enum class Source { manual, learned, imported, globalCzech };
    using Date = std::chrono::system_clock::time_point;

    DictionaryEntry(platform::Uuid id, std::string canonical, std::vector<std::string> aliases,
                    std::string category, Source source, int64_t frequency, int64_t correctionCount,
                    double confidence, double priority, std::optional<Date> lastUsedAt, bool enabled);

    platform::Uuid id;
    std::string canonical;
    std::vector<std::string> aliases;
    std::string category;
    Source source;
    int64_t frequency;
    int64_t correctionCount;
    double confidence;
    double priority;
    std::optional<Date> lastUsedAt;
    bool enabled;
    // A pack term that matches only where one of its aliases stands, word for
    // word: neither its canonical form nor near forms are looked for. Not part
    // of the JSON form; only the language pack sets it.
    bool exactAliasesOnly = false;
};

std::string_view rawValue(DictionaryEntry::Source source);

// Exact and case-sensitive: "Manual" is no source.
template <>
std::optional<DictionaryEntry::Source> fromRaw<DictionaryEntry::Source>(std::string_view raw);

// A source on its own is coded as its raw text; any other text throws.
void to_json(nlohmann::json& j, DictionaryEntry::Source source);
void to_json(nlohmann::ordered_json& j, DictionaryEntry::Source source);
void from_json(const nlohmann::json& j, DictionaryEntry::Source& source);
void from_json(const nlohmann::ordered_json& j, DictionaryEntry::Source& source);

}  // namespace velmar

// JSON form of an entry: the keys in declared order, "lastUsedAt" left out
// when empty, the id in upper case, the date as seconds since 1 January 2001.
// It is written only as ordered JSON, so that the key order holds. Reading
// requires every key but "lastUsedAt" (missing or null: empty), each with its
// exact JSON type; anything else throws the nlohmann::json exception. An entry
// has no defaults, so it is built from the decoded fields rather than filled in.
namespace nlohmann {
template <>
struct adl_serializer<velmar::DictionaryEntry> {
    static velmar::DictionaryEntry from_json(const json& j);
    static velmar::DictionaryEntry from_json(const ordered_json& j);
    static void to_json(ordered_json& j, const velmar::DictionaryEntry& entry);
};
}  // namespace nlohmann
