/*
 * Converts dictionary entries, snippets and preferences between their structs and JSON, through
 * the `to_json` and `from_json` functions that nlohmann::json finds by overload. Rows are strict,
 * with dates as their only optional members, while preferences fall back to a default key by key.
 * Reading fills a local value first and moves it into the target at the end, so a throw halfway
 * leaves the caller's object as it was.
 */
#include "core/account/synced_rows.h"

#include "core/account/supabase_account_client.h"
#include "platform/json/json_date.h"
#include "platform/json/json_decoding.h"
#include "platform/text/text.h"

namespace velmar {
namespace {

using Date = std::chrono::system_clock::time_point;

// A row's date: missing or null is absent; anything else goes through the service's parser.
std::optional<Date> rowDate(const nlohmann::json& row, const char* key) {
    const auto value = row.find(key);
    if (value == row.end() || value->is_null()) {
        return std::nullopt;
    }
    // Errors from the parser pass straight through, so a bad date surfaces as a different
    // exception type than a bad member does.
    return SupabaseAccountClient::parseServiceDate(*value);
}

// An absent date adds no key at all, not a null, so a row without dates has the same members after
// a round trip.
void writeDate(nlohmann::json& row, const char* key, const std::optional<Date>& date) {
    if (date) {
        row[key] = platform::iso8601String(*date);
    }
}

// Gives a non-object the library's own type error before any key is looked up. For an array the
// text ends in "but is array", and callers that catch `nlohmann::json::exception` need no extra
// case.
void requireObject(const nlohmann::json& json) {
    if (!json.is_object()) {
        throw nlohmann::json::type_error::create(302, std::string("a row must be an object, but is ") + json.type_name(),
                                                 &json);
    }
}

}  // namespace

// "Praha" and "praha" give one key, while "praha " with its trailing space gives another.
std::string SyncedDictionaryEntry::key() const { return platform::text::lowercased(canonical); }

std::string SyncedSnippet::key() const { return platform::text::lowercased(trigger); }

void to_json(nlohmann::json& json, const SyncedDictionaryEntry& entry) {
    // Starting from a fresh object drops whatever the target held, so no old key can survive, such
    // as a date that is now absent.
    json = nlohmann::json::object();
    json["canonical"] = entry.canonical;
    json["aliases"] = entry.aliases;
    json["source"] = entry.source;
    json["confidence"] = entry.confidence;
    json["enabled"] = entry.enabled;
    json["correction_count"] = entry.correctionCount;
    writeDate(json, "updated_at", entry.updatedAt);
    writeDate(json, "deleted_at", entry.deletedAt);
}

void from_json(const nlohmann::json& json, SyncedDictionaryEntry& entry) {
    requireObject(json);
    SyncedDictionaryEntry decoded;
    // Keys that are not asked for, such as "user_id", are ignored, so the service may send extra
    // columns.
    decoded.canonical = platform::requiredValue<std::string>(json, "canonical");
    decoded.aliases = platform::requiredValue<std::vector<std::string>>(json, "aliases");
    decoded.source = platform::requiredValue<std::string>(json, "source");
    decoded.confidence = platform::requiredValue<double>(json, "confidence");
    decoded.enabled = platform::requiredValue<bool>(json, "enabled");
    // Must be a JSON integer: 4 is read, 1.5 throws and is not rounded.
    decoded.correctionCount = platform::requiredValue<std::int64_t>(json, "correction_count");
    decoded.updatedAt = rowDate(json, "updated_at");
    decoded.deletedAt = rowDate(json, "deleted_at");
    entry = std::move(decoded);
}

void to_json(nlohmann::json& json, const SyncedSnippet& snippet) {
    json = nlohmann::json::object();
    json["expansion"] = snippet.expansion;
    json["mode"] = snippet.mode;
    // Column and field names differ here: `trigger` is "spoken_trigger" and `enabled` is
    // "is_enabled". The names in the reader below have to change together with these.
    json["spoken_trigger"] = snippet.trigger;
    json["is_enabled"] = snippet.enabled;
    writeDate(json, "updated_at", snippet.updatedAt);
    writeDate(json, "deleted_at", snippet.deletedAt);
}

void from_json(const nlohmann::json& json, SyncedSnippet& snippet) {
    requireObject(json);
    SyncedSnippet decoded;
    decoded.expansion = platform::requiredValue<std::string>(json, "expansion");
    // Read as plain text without a check against known modes, so an unfamiliar one survives being
    // read and written back.
    decoded.mode = platform::requiredValue<std::string>(json, "mode");
    decoded.trigger = platform::requiredValue<std::string>(json, "spoken_trigger");
    decoded.enabled = platform::requiredValue<bool>(json, "is_enabled");
    decoded.updatedAt = rowDate(json, "updated_at");
    decoded.deletedAt = rowDate(json, "deleted_at");
    snippet = std::move(decoded);
}

// Writes each key even when its value equals the default, so a stored object keeps its meaning if
// a default is changed later. A new field has to be added here, in the reader and in the struct.
void to_json(nlohmann::json& json, const SyncedPreferences& preferences) {
    json = nlohmann::json::object();
    json["normalization"] = preferences.normalization;
    json["styleID"] = preferences.styleID;
    json["customStyles"] = preferences.customStyles;
    json["styleRules"] = preferences.styleRules;
    json["styleRulesEnabled"] = preferences.styleRulesEnabled;
    json["readWebDomain"] = preferences.readWebDomain;
    json["czenglishFix"] = preferences.czenglishFix;
    json["fuzzyDictionary"] = preferences.fuzzyDictionary;
    json["mixedEnglish"] = preferences.mixedEnglish;
    json["learningEnabled"] = preferences.learningEnabled;
    json["personalFillers"] = preferences.personalFillers;
    json["correctorEnabled"] = preferences.correctorEnabled;
}

void from_json(const nlohmann::json& json, SyncedPreferences& preferences) {
    requireObject(json);
    // Fallbacks come from a default-constructed value, which leaves the member initialisers in the
    // struct as the single place where defaults are set.
    const SyncedPreferences defaults;
    SyncedPreferences decoded;
    // A missing or null key takes the default, but a present value of the wrong type throws: "yes"
    // for a boolean is an error, not a reason to fall back.
    decoded.normalization = platform::strictValueOr(json, "normalization", defaults.normalization);
    decoded.styleID = platform::strictValueOr(json, "styleID", defaults.styleID);
    decoded.customStyles = platform::strictValueOr(json, "customStyles", defaults.customStyles);
    decoded.styleRules = platform::strictValueOr(json, "styleRules", defaults.styleRules);
    decoded.styleRulesEnabled = platform::strictValueOr(json, "styleRulesEnabled", defaults.styleRulesEnabled);
    decoded.readWebDomain = platform::strictValueOr(json, "readWebDomain", defaults.readWebDomain);
    decoded.czenglishFix = platform::strictValueOr(json, "czenglishFix", defaults.czenglishFix);
    decoded.fuzzyDictionary = platform::strictValueOr(json, "fuzzyDictionary", defaults.fuzzyDictionary);
    decoded.mixedEnglish = platform::strictValueOr(json, "mixedEnglish", defaults.mixedEnglish);
    decoded.learningEnabled = platform::strictValueOr(json, "learningEnabled", defaults.learningEnabled);
    decoded.personalFillers = platform::strictValueOr(json, "personalFillers", defaults.personalFillers);
    decoded.correctorEnabled = platform::strictValueOr(json, "correctorEnabled", defaults.correctorEnabled);
    preferences = std::move(decoded);
}

}  // namespace velmar
