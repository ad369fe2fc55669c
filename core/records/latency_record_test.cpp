/*
 * Checks the JSON form of latency records and the duration helper. Most tests encode a record made
 * for one fixed moment, compare or alter the resulting object and decode it again. Between them
 * they pin the key set, the defaults, both date forms with their limits, and how strictly required
 * and optional keys are read.
 */
#include "core/records/latency_record.h"

#include <cmath>
#include <limits>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace velmar {
namespace {

using nlohmann::json;
using DateForm = LatencyRecord::DateForm;

// 2025-03-07T08:15:30Z
const std::chrono::system_clock::time_point kCreated{std::chrono::seconds(1741335330)};

// Comparing whole sets catches an extra key as well as a missing one, and a failure prints the
// names.
std::set<std::string> keysOf(const json& object) {
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.insert(key);
    return keys;
}

TEST(LatencyRecordTest, AFreshRecordEncodesNineteenKeysWithItsDefaults) {
    const LatencyRecord record(kCreated);
    const json j = record.toJson(DateForm::secondsSinceReferenceDate);
    EXPECT_EQ(keysOf(j), (std::set<std::string>{"id", "createdAt", "provider", "model", "mode", "style", "style_rule",
                                                 "input_device", "context_enabled", "term_count", "recovery_count",
                                                 "dictionary_corrections", "snippet_count",
                                                 "unresolved_self_correction", "smart_used", "smart_fallback",
                                                 "corrector_used", "outcome", "word_count"}));
    EXPECT_EQ(j["id"], record.id.uuidString());
    // 2001 began at Unix second 978307200, and 1741335330 − 978307200 = 763028130.
    EXPECT_EQ(j["createdAt"], 763028130.0);  // seconds since 2001
    EXPECT_EQ(j["provider"], "deepgram");
    EXPECT_EQ(j["mode"], "fast");
    EXPECT_EQ(j["style"], "direct");
    EXPECT_EQ(j["outcome"], "pending");
    for (const char* key : {"model", "style_rule", "input_device"}) EXPECT_EQ(j[key], "") << key;
    for (const char* key : {"context_enabled", "unresolved_self_correction", "smart_used", "smart_fallback",
                            "corrector_used"}) {
        EXPECT_EQ(j[key], false) << key;
    }
    for (const char* key : {"term_count", "recovery_count", "dictionary_corrections", "snippet_count", "word_count"}) {
        EXPECT_EQ(j[key], 0) << key;
    }
    // Same moment, different record: the id is drawn anew for each one.
    EXPECT_NE(LatencyRecord(kCreated).id, record.id);
}

TEST(LatencyRecordTest, TheTwoDateForms) {
    const LatencyRecord record(kCreated);
    EXPECT_EQ(record.toJson(DateForm::iso8601)["createdAt"], "2025-03-07T08:15:30Z");
    for (DateForm form : {DateForm::iso8601, DateForm::secondsSinceReferenceDate}) {
        // Equality holds in the ISO form as well because the fixed moment falls on a whole second;
        // that form would drop a fraction.
        EXPECT_EQ(LatencyRecord::fromJson(record.toJson(form), form), record);
    }
}

// Both forms share one supported range, from the start of 1900 to the start of 2100.
TEST(LatencyRecordTest, DatesOutOfRangeReadAsTheNearerEndInBothForms) {
    struct Case {
        DateForm form;
        json createdAt;
        json written;
    };
    // The numeric limits are the same two moments counted from 2001: 1900 lies 36890 days before
    // it, and 36890 × 86400 = 3187296000; 2100 lies 36159 days after it, which gives 3124137600.
    // The input 1e300 is far beyond what an integer time point could hold, so it has to be limited
    // before the conversion.
    const Case cases[] = {
        {DateForm::iso8601, "0001-01-01T00:00:00Z", "1900-01-01T00:00:00Z"},
        {DateForm::iso8601, "9999-12-31T23:59:59Z", "2100-01-01T00:00:00Z"},
        {DateForm::secondsSinceReferenceDate, -1e12, -3187296000.0},
        {DateForm::secondsSinceReferenceDate, 1e300, 3124137600.0},
    };
    for (const Case& c : cases) {
        json j = LatencyRecord(kCreated).toJson(c.form);
        j["createdAt"] = c.createdAt;
        // Encoded again in the form it was read in, so the limited date can be compared as plain
        // JSON.
        EXPECT_EQ(LatencyRecord::fromJson(j, c.form).toJson(c.form)["createdAt"], c.written) << c.createdAt;
    }
}

TEST(LatencyRecordTest, Milliseconds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_DOUBLE_EQ(LatencyRecord::milliseconds(10.0, 10.25), 250.0);
    EXPECT_EQ(LatencyRecord::milliseconds(10.25, 10.0), 0.0);
    // NaN is tried on each side, since either one makes the span NaN.
    EXPECT_EQ(LatencyRecord::milliseconds(nan, 10.0), 0.0);
    EXPECT_EQ(LatencyRecord::milliseconds(10.0, nan), 0.0);
    // Fractions of a millisecond are kept, not rounded.
    EXPECT_NEAR(LatencyRecord::milliseconds(1000.0, 1000.0004), 0.4, 1e-6);
}

TEST(LatencyRecordTest, AFilledRecordRoundTripsWithFractionsKept) {
    LatencyRecord record(kCreated);
    record.provider = "soniox";
    record.model = "stt-rt-preview";
    record.mode = "smart";
    record.style_rule = "Slack";
    record.term_count = 40;
    record.snippet_count = 2;
    record.smart_used = true;
    record.outcome = "success";
    // 0.4 has no exact binary form, unlike 812.625 and 1290.5, so it is the value that would
    // reveal rounding in the text.
    record.hotkey_to_recording_ms = 0.4;
    record.release_to_stt_final_ms = 812.625;
    record.total_release_to_insert_ms = 1290.5;
    record.insertion_method = "card";
    record.word_count = 17;
    const json j = record.toJson(DateForm::secondsSinceReferenceDate);
    EXPECT_EQ(j["hotkey_to_recording_ms"], 0.4);
    EXPECT_EQ(j["insertion_method"], "card");
    EXPECT_FALSE(j.contains("insertion_ms"));
    // Nineteen fixed keys plus the four optional fields set above.
    EXPECT_EQ(j.size(), 19u + 4u);
    // Goes through text, not just the json object, so number formatting and parsing are part of
    // the round trip.
    EXPECT_EQ(LatencyRecord::fromJson(json::parse(j.dump()), DateForm::secondsSinceReferenceDate), record);
}

TEST(LatencyRecordTest, DecodingIsStrictAboutTheRequiredKeys) {
    const json full = LatencyRecord(kCreated).toJson(DateForm::secondsSinceReferenceDate);
    for (const auto& [key, value] : full.items()) {
        // Erasing from a copy keeps the loop over `full` valid and leaves exactly one key missing
        // each time.
        json missing = full;
        missing.erase(key);
        // The exact exception type matters here: it tells a missing key from one with a wrong
        // type.
        EXPECT_THROW(LatencyRecord::fromJson(missing, DateForm::secondsSinceReferenceDate), json::out_of_range)
            << key;
    }
    // Wrong types fail too; there is no fallback to the defaults.
    for (const char* key : {"word_count", "smart_used", "provider", "id", "createdAt"}) {
        json wrong = full;
        // An empty array fits none of these fields, be it a number, a flag, a string, an id or a
        // date.
        wrong[key] = json::array();
        EXPECT_THROW(LatencyRecord::fromJson(wrong, DateForm::secondsSinceReferenceDate), json::exception) << key;
    }
    // The ISO date must have whole seconds; a fraction is refused, not cut off.
    json isoWithFraction = LatencyRecord(kCreated).toJson(DateForm::iso8601);
    isoWithFraction["createdAt"] = "2025-03-07T08:15:30.5Z";
    EXPECT_THROW(LatencyRecord::fromJson(isoWithFraction, DateForm::iso8601), json::exception);
}

TEST(LatencyRecordTest, OptionalKeysMayBeMissingOrNull) {
    // Covers the two ways to be absent: `insertion_ms` has no key at all, while `insertion_method`
    // and `postprocess_ms` are null. One real value among them shows that optional keys are still
    // read.
    json j = LatencyRecord(kCreated).toJson(DateForm::secondsSinceReferenceDate);
    j["insertion_method"] = nullptr;
    j["postprocess_ms"] = nullptr;
    j["total_release_to_insert_ms"] = 15.5;
    j["unknown_key"] = "ignored";
    const LatencyRecord decoded = LatencyRecord::fromJson(j, DateForm::secondsSinceReferenceDate);
    EXPECT_FALSE(decoded.insertion_method);
    EXPECT_FALSE(decoded.insertion_ms);
    EXPECT_FALSE(decoded.postprocess_ms);
    EXPECT_EQ(decoded.total_release_to_insert_ms, 15.5);
}

}  // namespace
}  // namespace velmar
