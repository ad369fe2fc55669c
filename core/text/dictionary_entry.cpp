/*
 * Converts dictionary entries and their sources to and from JSON, checking each field on the way
 * in. Reading is written once as templates, so plain and ordered JSON follow the same rules. The
 * helpers fetch a member, check its type and throw at the first mismatch; the entry is constructed
 * only after the last check, so a caller never gets a half-filled one. One table of source names
 * serves both directions.
 */
#include "core/text/dictionary_entry.h"

#include <array>
#include <utility>

#include "platform/json/json_date.h"

namespace velmar {
namespace {

using Source = DictionaryEntry::Source;

// These texts are the stored form: renaming one makes JSON written earlier unreadable. A new
// source needs a row here and a larger array size, or it has no text to be written as.
constexpr std::array<std::pair<Source, std::string_view>, 4> kSources{{
    {Source::manual, "manual"},
    {Source::learned, "learned"},
    {Source::imported, "imported"},
    {Source::globalCzech, "globalCzech"},
}};

// Uses the library's own error number for a wrong type, so callers handle these errors like its
// own. Being noreturn, it lets integerMember and sourceFrom end without a return value.
template <typename Json>
[[noreturn]] void fail(const Json& j, const std::string& what) {
    throw nlohmann::json::type_error::create(302, what, &j);
}

template <typename Json>
const Json& member(const Json& j, const char* key) {
    // Without this check a non-object would be reported as lacking the key, since find returns
    // end() for it.
    if (!j.is_object()) fail(j, std::string("a dictionary entry must be an object, but is ") + j.type_name());
    auto it = j.find(key);
    if (it == j.end()) {
        throw nlohmann::json::out_of_range::create(403, std::string("key '") + key + "' not found", &j);
    }
    // The reference points into j and is valid only as long as j is.
    return *it;
}

template <typename Json>
std::string stringMember(const Json& j, const char* key) {
    const Json& value = member(j, key);
    if (!value.is_string()) fail(value, std::string("\"") + key + "\" must be a string, but is " + value.type_name());
    return value.template get<std::string>();
}

template <typename Json>
int64_t integerMember(const Json& j, const char* key) {
    const Json& value = member(j, key);
    // Refuses floating-point values even when whole, such as 3.0; the library's conversion alone
    // would cut 2.7 to 2.
    if (value.is_number_integer()) {
        // 9223372036854775808 is one above INT64_MAX and would turn negative in the conversion.
        // The unsigned test must come first: -1 read as uint64_t would look huge and be refused.
        if (value.is_number_unsigned() && value.template get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
            throw nlohmann::json::out_of_range::create(406, std::string("\"") + key + "\" does not fit", &value);
        }
        return value.template get<int64_t>();
    }
    fail(value, std::string("\"") + key + "\" must be an integer, but is " + value.type_name());
}

template <typename Json>
double numberMember(const Json& j, const char* key) {
    const Json& value = member(j, key);
    // Integers pass too, so 1 is read as 1.0.
    if (!value.is_number()) fail(value, std::string("\"") + key + "\" must be a number, but is " + value.type_name());
    return value.template get<double>();
}

template <typename Json>
Source sourceFrom(const Json& j) {
    if (!j.is_string()) fail(j, std::string("a source must be a string, but is ") + j.type_name());
    auto source = fromRaw<Source>(j.template get_ref<const std::string&>());
    if (!source) fail(j, "unknown source \"" + j.template get<std::string>() + "\"");
    return *source;
}

// Fields are checked in the order below, and the first bad one decides the error. Keys not asked
// for here are ignored.
template <typename Json>
DictionaryEntry entryFrom(const Json& j) {
    const Json& idValue = member(j, "id");
    if (!idValue.is_string()) fail(idValue, std::string("\"id\" must be a string, but is ") + idValue.type_name());
    auto id = platform::Uuid::fromString(idValue.template get_ref<const std::string&>());
    if (!id) fail(idValue, "\"id\" is not a UUID");

    std::string canonical = stringMember(j, "canonical");

    const Json& aliasValue = member(j, "aliases");
    if (!aliasValue.is_array()) fail(aliasValue, std::string("\"aliases\" must be an array, but is ") + aliasValue.type_name());
    std::vector<std::string> aliases;
    aliases.reserve(aliasValue.size());
    // A single alias that is no string rejects the whole entry. Empty and repeated aliases are
    // kept as they come.
    for (const auto& alias : aliasValue) {
        if (!alias.is_string()) fail(alias, std::string("an alias must be a string, but is ") + alias.type_name());
        aliases.push_back(alias.template get<std::string>());
    }

    std::string category = stringMember(j, "category");
    Source source = sourceFrom(member(j, "source"));
    int64_t frequency = integerMember(j, "frequency");
    int64_t correctionCount = integerMember(j, "correctionCount");
    double confidence = numberMember(j, "confidence");
    double priority = numberMember(j, "priority");

    std::optional<DictionaryEntry::Date> lastUsedAt;
    // Uses find because member would throw on a missing key; j is known to be an object since "id"
    // was read. A 0 is a real date, the reference date itself, not an empty one.
    if (auto it = j.find("lastUsedAt"); it != j.end() && !it->is_null()) {
        if (!it->is_number()) fail(*it, std::string("\"lastUsedAt\" must be a number, but is ") + it->type_name());
        lastUsedAt = platform::dateFromSecondsSinceReferenceDate(it->template get<double>());
    }

    const Json& enabledValue = member(j, "enabled");
    if (!enabledValue.is_boolean()) fail(enabledValue, std::string("\"enabled\" must be a boolean, but is ") + enabledValue.type_name());

    // The two counts share a type, as do confidence and priority, so swapped arguments would still
    // compile.
    return DictionaryEntry(*id, std::move(canonical), std::move(aliases), std::move(category), source, frequency,
                           correctionCount, confidence, priority, lastUsedAt, enabledValue.template get<bool>());
}

}  // namespace

// Stores the values unchecked. exactAliasesOnly is no parameter and starts as false; whoever needs
// it sets it afterwards.
DictionaryEntry::DictionaryEntry(platform::Uuid id, std::string canonical, std::vector<std::string> aliases,
                                 std::string category, Source source, int64_t frequency, int64_t correctionCount,
                                 double confidence, double priority, std::optional<Date> lastUsedAt, bool enabled)
    : id(id),
      canonical(std::move(canonical)),
      aliases(std::move(aliases)),
      category(std::move(category)),
      source(source),
      frequency(frequency),
      correctionCount(correctionCount),
      confidence(confidence),
      priority(priority),
      lastUsedAt(lastUsedAt),
      enabled(enabled) {}

// The view points at a string literal in the table, so it outlives the call.
std::string_view rawValue(Source source) {
    for (const auto& [value, raw] : kSources) {
        if (value == source) return raw;
    }
    return {};
}

template <>
std::optional<Source> fromRaw<Source>(std::string_view raw) {
    for (const auto& [value, name] : kSources) {
        if (name == raw) return value;
    }
    return std::nullopt;
}

// Without these overloads the library would write the enum's number, 1 for learned, instead of its
// name.
void to_json(nlohmann::json& j, Source source) { j = std::string(rawValue(source)); }
void to_json(nlohmann::ordered_json& j, Source source) { j = std::string(rawValue(source)); }
// A bad value throws before the assignment, so source then keeps what it held.
void from_json(const nlohmann::json& j, Source& source) { source = sourceFrom(j); }
void from_json(const nlohmann::ordered_json& j, Source& source) { source = sourceFrom(j); }

}  // namespace velmar

namespace nlohmann {

velmar::DictionaryEntry adl_serializer<velmar::DictionaryEntry>::from_json(const json& j) {
    return velmar::entryFrom(j);
}

velmar::DictionaryEntry adl_serializer<velmar::DictionaryEntry>::from_json(const ordered_json& j) {
    return velmar::entryFrom(j);
}

void adl_serializer<velmar::DictionaryEntry>::to_json(ordered_json& j, const velmar::DictionaryEntry& entry) {
    // Drops whatever j held. Ordered JSON keeps keys as inserted, so the order of the lines below
    // is the order in the output.
    j = ordered_json::object();
    j["id"] = entry.id.uuidString();
    j["canonical"] = entry.canonical;
    j["aliases"] = entry.aliases;
    j["category"] = entry.category;
    j["source"] = std::string(velmar::rawValue(entry.source));
    j["frequency"] = entry.frequency;
    j["correctionCount"] = entry.correctionCount;
    j["confidence"] = entry.confidence;
    j["priority"] = entry.priority;
    if (entry.lastUsedAt) j["lastUsedAt"] = platform::secondsSinceReferenceDate(*entry.lastUsedAt);
    j["enabled"] = entry.enabled;
}

}  // namespace nlohmann
