/*
 * Checks the spelling of an entry's source values and the way an entry travels to JSON and back.
 * The JSON tests start from the entry that sample() builds, turn it into an ordered document, and
 * compare its text or read it again. For the failure cases one key is erased or replaced in an
 * otherwise good document, so a missing exception points at that key. The ordered JSON type
 * matters here, because the expected texts fix the order of the keys as well as their values.
 */
#include "core/text/dictionary_entry.h"

#include <gtest/gtest.h>

#include "platform/json/json_date.h"

namespace velmar {
namespace {

using Source = DictionaryEntry::Source;
using Json = nlohmann::ordered_json;

// Spelled in lower case on purpose of the comparison below: the same id is expected in capitals
// once written.
const platform::Uuid kId = *platform::Uuid::fromString("0f8e4c2a-1b3d-4e5f-8a9b-0c1d2e3f4a5b");

// Without an argument the entry has no last use, and its JSON then lacks that key altogether
// instead of holding null.
DictionaryEntry sample(std::optional<DictionaryEntry::Date> lastUsedAt = std::nullopt) {
    return DictionaryEntry(kId, "GitHub", {"git hub", "gitchab"}, "development", Source::learned, 12, 3, 0.9, -2.5,
                           lastUsedAt, true);
}

TEST(DictionaryEntrySource, RawValues) {
    const std::pair<Source, const char*> cases[] = {
        {Source::manual, "manual"},
        {Source::learned, "learned"},
        {Source::imported, "imported"},
        {Source::globalCzech, "globalCzech"},
    };
    // Each value goes four ways: to its raw text, back from it, into JSON and out of JSON.
    for (const auto& [source, raw] : cases) {
        EXPECT_EQ(rawValue(source), raw);
        EXPECT_EQ(fromRaw<Source>(raw), source);
        EXPECT_EQ(Json(source).dump(), std::string("\"") + raw + "\"");
        EXPECT_EQ(Json(raw).get<Source>(), source);
    }
    // Matching is exact: a cut-off name, another case, an empty text or a leading space gives no
    // value, and in JSON an exception.
    for (const char* raw : {"globalCz", "Manual", "MANUAL", "", " manual"}) {
        EXPECT_FALSE(fromRaw<Source>(raw)) << raw;
        EXPECT_THROW(Json(raw).get<Source>(), nlohmann::json::exception) << raw;
    }
}

TEST(DictionaryEntryJson, WritesEveryKeyInDeclaredOrder) {
    EXPECT_EQ(Json(sample()).dump(),
              R"({"id":"0F8E4C2A-1B3D-4E5F-8A9B-0C1D2E3F4A5B","canonical":"GitHub","aliases":["git hub","gitchab"],)"
              R"("category":"development","source":"learned","frequency":12,"correctionCount":3,"confidence":0.9,)"
              R"("priority":-2.5,"enabled":true})");

    // The half second must survive writing, and the key must land between priority and enabled.
    const auto used = platform::dateFromSecondsSinceReferenceDate(756000000.5);
    EXPECT_EQ(Json(sample(used)).dump(),
              R"({"id":"0F8E4C2A-1B3D-4E5F-8A9B-0C1D2E3F4A5B","canonical":"GitHub","aliases":["git hub","gitchab"],)"
              R"("category":"development","source":"learned","frequency":12,"correctionCount":3,"confidence":0.9,)"
              R"("priority":-2.5,"lastUsedAt":756000000.5,"enabled":true})");
}

TEST(DictionaryEntryJson, ReadsBackWhatItWrites) {
    const auto used = platform::dateFromSecondsSinceReferenceDate(756000000.5);
    for (const auto& original : {sample(), sample(used)}) {
        const std::string text = Json(original).dump();
        // The plain nlohmann::json sorts its keys by name, so reading may not depend on the order
        // in which they were written.
        for (const auto& decoded : {Json::parse(text).get<DictionaryEntry>(),
                                    nlohmann::json::parse(text).get<DictionaryEntry>()}) {
            EXPECT_EQ(decoded.id, original.id);
            EXPECT_EQ(decoded.canonical, original.canonical);
            EXPECT_EQ(decoded.aliases, original.aliases);
            EXPECT_EQ(decoded.category, original.category);
            EXPECT_EQ(decoded.source, original.source);
            EXPECT_EQ(decoded.frequency, original.frequency);
            EXPECT_EQ(decoded.correctionCount, original.correctionCount);
            EXPECT_EQ(decoded.confidence, original.confidence);
            EXPECT_EQ(decoded.priority, original.priority);
            EXPECT_EQ(decoded.lastUsedAt, original.lastUsedAt);
            EXPECT_EQ(decoded.enabled, original.enabled);
        }
    }
    const auto list = nlohmann::json::parse("[" + Json(sample()).dump() + "]").get<std::vector<DictionaryEntry>>();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].canonical, "GitHub");
}

TEST(DictionaryEntryJson, LastUsedAtMayBeMissingOrNull) {
    Json j = sample(platform::dateFromSecondsSinceReferenceDate(1));
    // The key is present at first, so null replaces a real date before the key is erased entirely.
    j["lastUsedAt"] = nullptr;
    EXPECT_FALSE(j.get<DictionaryEntry>().lastUsedAt);
    j.erase("lastUsedAt");
    EXPECT_FALSE(j.get<DictionaryEntry>().lastUsedAt);
    // Zero is a date, the reference date itself, and must not be taken for a missing value.
    j["lastUsedAt"] = 0;
    EXPECT_EQ(j.get<DictionaryEntry>().lastUsedAt, platform::dateFromSecondsSinceReferenceDate(0));
}

TEST(DictionaryEntryJson, ALastUseOutOfRangeWritesBackAsTheNearerEnd) {
    // Reading such a number does not throw. For example -1e12 is read, and the entry then writes
    // -3187296000.
    const std::pair<double, double> cases[] = {{-1e300, -3187296000}, {-1e12, -3187296000}, {1e300, 3124137600}};
    for (const auto& [stored, written] : cases) {
        Json j = sample();
        j["lastUsedAt"] = stored;
        EXPECT_EQ(Json(j.get<DictionaryEntry>())["lastUsedAt"].get<double>(), written) << stored;
    }
}

TEST(DictionaryEntryJson, EveryOtherKeyIsRequired) {
    // The list leaves out lastUsedAt, the one key that may be absent.
    for (const char* key : {"id", "canonical", "aliases", "category", "source", "frequency", "correctionCount",
                            "confidence", "priority", "enabled"}) {
        Json j = sample();
        j.erase(key);
        EXPECT_THROW(j.get<DictionaryEntry>(), nlohmann::json::exception) << key;
    }
}

TEST(DictionaryEntryJson, WrongTypesFail) {
    // Values are not converted between kinds: 1.5 is not cut to 1, "3" is not parsed, true is no
    // count and 1 is no flag. A last use is a number of seconds, so a date written as text fails
    // too.
    const std::pair<const char*, Json> cases[] = {
        {"id", "not-a-uuid"},
        {"id", 7},
        {"canonical", 1},
        {"aliases", "git hub"},
        {"aliases", Json::array({"a", 1})},
        {"category", nullptr},
        {"source", "Manual"},
        {"source", 0},
        {"frequency", 1.5},
        {"frequency", "3"},
        {"correctionCount", true},
        {"confidence", "1"},
        {"priority", nullptr},
        {"lastUsedAt", "2024-01-01T00:00:00Z"},
        {"enabled", 1},
        {"enabled", nullptr},
    };
    for (const auto& [key, value] : cases) {
        Json j = sample();
        j[key] = value;
        EXPECT_THROW(j.get<DictionaryEntry>(), nlohmann::json::exception) << key << " = " << value.dump();
    }
    EXPECT_THROW(Json::array().get<DictionaryEntry>(), nlohmann::json::exception);
}

TEST(DictionaryEntryJson, NumbersKeepTheirValues) {
    Json j = sample();
    // A detour through double would round this value up to 2^63, so the count has to be read as an
    // integer.
    j["frequency"] = INT64_MAX;
    j["confidence"] = 1;  // an integer is a number
    EXPECT_EQ(j.get<DictionaryEntry>().frequency, INT64_MAX);
    EXPECT_EQ(j.get<DictionaryEntry>().confidence, 1.0);
    // One more than the largest count, 9223372036854775808, fits only an unsigned number; it must
    // throw and not wrap round to a negative count.
    j["frequency"] = static_cast<uint64_t>(INT64_MAX) + 1;
    EXPECT_THROW(j.get<DictionaryEntry>(), nlohmann::json::exception);
}

}  // namespace
}  // namespace velmar
