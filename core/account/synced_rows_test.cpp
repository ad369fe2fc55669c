/*
 * Checks two layers that handle the same structs: the plain JSON conversions, which keep values as
 * they are, and the client's push rows, which cut, clamp and replace values before sending.
 * Conversions are tested by round trips and by breaking one member at a time, push rows by
 * comparing the whole object. Keys and equality are covered as well, because both decide when two
 * entries count as the same.
 */
#include "core/account/synced_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/account/supabase_account_client.h"
#include "tests/support/tavrin_error_probe.h"

namespace velmar {
namespace {

using std::chrono::system_clock;
using nlohmann::json;

// The push-row tests expect this user id in "user_id", since the entries themselves carry no
// owner.
const AuthSession kSession{"access", "refresh", system_clock::time_point(std::chrono::seconds(1'800'000'000)),
                           "3d5c0a1e-7b2f-4c9d-8e6a-1f2b3c4d5e6f", "jana@example.test"};

// Takes a string and not a char so that a letter of several bytes counts as one: "ž" repeated 9000
// times is 18000 bytes in UTF-8.
std::string repeated(const std::string& character, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += character;
    }
    return text;
}

TEST(SyncedRowsTest, KeysLowerCaseTheWholeTextAndFoldNothingElse) {
    struct Case {
        std::string a, b;
        bool sameKey;
    };
    // A trailing space and a missing diacritic both keep keys apart; only case is folded, for
    // accented letters too.
    for (const Case& c : std::vector<Case>{{"Praha", "praha", true},
                                           {"praha ", "praha", false},
                                           {"ŽLUŤOUČKÝ KŮŇ", "žluťoučký kůň", true},
                                           {"kun", "kůň", false}}) {
        // These values are filled by position: canonical, aliases, source, confidence, correction
        // count, enabled. Reordering the fields of the struct would change what the tests build.
        const SyncedDictionaryEntry x{c.a, {}, "manual", 1, 0, true}, y{c.b, {}, "manual", 1, 0, true};
        const SyncedSnippet s{c.a, "", "anywhere", true}, t{c.b, "", "anywhere", true};
        EXPECT_EQ(x.key() == y.key(), c.sameKey) << c.a << " / " << c.b;
        EXPECT_EQ(s.key() == t.key(), c.sameKey) << c.a << " / " << c.b;
    }
    EXPECT_EQ((SyncedDictionaryEntry{"ŽLUŤOUČKÝ", {}, "manual", 1, 0, true}.key()), "žluťoučký");
}

TEST(SyncedRowsTest, ReadsDictionaryRowsStrictlyAndWritesThemBackWithoutAbsentDates) {
    // Two liberties in one row: confidence is the integer 1 and must read as 1.0, and "user_id" is
    // an unknown member that must be ignored.
    const json row = {{"canonical", "Kubernetes"}, {"aliases", {"kubernetis"}}, {"source", "learned"},
                      {"confidence", 1},           {"enabled", true},           {"correction_count", 4},
                      {"user_id", "ignored"}};
    const auto entry = row.get<SyncedDictionaryEntry>();
    EXPECT_EQ(entry, (SyncedDictionaryEntry{"Kubernetes", {"kubernetis"}, "learned", 1.0, 4, true}));
    json encoded = entry;
    EXPECT_FALSE(encoded.contains("updated_at"));
    EXPECT_FALSE(encoded.contains("deleted_at"));
    EXPECT_EQ(encoded.get<SyncedDictionaryEntry>(), entry);

    // Null dates have to give the same entry as missing ones.
    json withNullDates = row;
    withNullDates["updated_at"] = nullptr;
    withNullDates["deleted_at"] = nullptr;
    EXPECT_EQ(withNullDates.get<SyncedDictionaryEntry>(), entry);

    json dated = row;
    // The offset and the fraction both count: 10:15:30.5 at +01:00 is 09:15:30.5 UTC. That is 44
    // minutes and 29.5 seconds before the deletion time below, which matches the two expected
    // numbers.
    dated["updated_at"] = "2026-12-27T10:15:30.5+01:00";
    dated["deleted_at"] = "2026-12-27T10:00:00Z";
    const auto tombstone = dated.get<SyncedDictionaryEntry>();
    EXPECT_EQ(tombstone.updatedAt, system_clock::time_point(std::chrono::milliseconds(1'798'362'930'500)));
    EXPECT_EQ(tombstone.deletedAt, system_clock::time_point(std::chrono::seconds(1'798'365'600)));

    // An empty list is a valid value, unlike a missing or null one in the cases below.
    json emptyAliases = row;
    emptyAliases["aliases"] = json::array();
    EXPECT_TRUE(emptyAliases.get<SyncedDictionaryEntry>().aliases.empty());

    struct Bad {
        const char* key;
        json value;  // null with `erase` removes the member
        bool erase;
    };
    // Each case spoils one member of a good row: removed, null, or of a near type, such as a
    // number among the aliases, "1" for a number, 1 for a boolean and 1.5 for an integer.
    for (const Bad& bad : std::vector<Bad>{{"aliases", nullptr, true},
                                           {"aliases", nullptr, false},
                                           {"aliases", {1}, false},
                                           {"canonical", nullptr, true},
                                           {"confidence", "1", false},
                                           {"enabled", 1, false},
                                           {"correction_count", 1.5, false},
                                           {"source", nullptr, false}}) {
        // A fresh copy per case, so one broken member cannot hide the effect of the next.
        json broken = row;
        if (bad.erase) {
            broken.erase(bad.key);
        } else {
            broken[bad.key] = bad.value;
        }
        EXPECT_THROW(broken.get<SyncedDictionaryEntry>(), json::exception) << broken.dump();
    }
    json badDate = row;
    badDate["updated_at"] = "27. 12. 2026";
    // The date parser throws its own error type, so the probe is used here in place of the JSON
    // exception check above.
    const auto error = testsupport::tavrinErrorOf([&] { (void)badDate.get<SyncedDictionaryEntry>(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text(), "Neplatné datum: 27. 12. 2026");
}

TEST(SyncedRowsTest, ReadsSnippetRowsUnderTheirColumnNamesAndKeepsAnyMode) {
    const json row = {{"spoken_trigger", "můj podpis"}, {"expansion", "S pozdravem\nJana"}, {"mode", "kdekoli"},
                      {"is_enabled", false}};
    const auto snippet = row.get<SyncedSnippet>();
    EXPECT_EQ(snippet, (SyncedSnippet{"můj podpis", "S pozdravem\nJana", "kdekoli", false}));
    // Comparing with the complete original row also proves that no further key is written, neither
    // a date nor a local field.
    EXPECT_EQ(json(snippet), row);
    // None of the four members has a fallback, so null in one of them is enough to reject the row.
    for (const char* key : {"spoken_trigger", "expansion", "mode", "is_enabled"}) {
        json broken = row;
        broken[key] = nullptr;
        EXPECT_THROW(broken.get<SyncedSnippet>(), json::exception) << key;
    }
}

TEST(SyncedRowsTest, PreferencesTakeTheirDefaultsKeyByKeyAndNestedFormsStayStrict) {
    // An empty object is valid and gives the defaults, which are spelled out below so that
    // changing one in the struct fails here.
    const SyncedPreferences defaults = json::object().get<SyncedPreferences>();
    EXPECT_EQ(defaults.normalization, NormalizationOptions());
    EXPECT_EQ(defaults.styleID, "direct");
    EXPECT_TRUE(defaults.customStyles.empty());
    EXPECT_TRUE(defaults.styleRules.empty());
    EXPECT_TRUE(defaults.styleRulesEnabled);
    EXPECT_FALSE(defaults.readWebDomain);
    EXPECT_TRUE(defaults.czenglishFix);
    EXPECT_TRUE(defaults.fuzzyDictionary);
    EXPECT_FALSE(defaults.mixedEnglish);
    EXPECT_TRUE(defaults.learningEnabled);
    EXPECT_TRUE(defaults.personalFillers.empty());
    EXPECT_TRUE(defaults.correctorEnabled);

    // Every flag is the opposite of its default and the lists are filled, so a key forgotten by
    // the writer or the reader would come back as the default and fail the round trip.
    SyncedPreferences custom;
    custom.normalization = NormalizationOptions(NormalizationOptions::TimeStyle::padded,
                                                NormalizationOptions::DateStyle::monthWord, true, false);
    custom.styleID = "email";
    custom.customStyles = {{"mine", "Moje", "Piš stručně.", false}};
    custom.styleRules = {StyleRule(platform::Uuid::fromString("6F9619FF-8B86-D011-B42D-00C04FC964FF").value(), "Pošta",
                                   {"com.apple.mail"}, {"mail.google.com"}, "/mail", "email", true)};
    custom.styleRulesEnabled = false;
    custom.readWebDomain = true;
    custom.czenglishFix = false;
    custom.fuzzyDictionary = false;
    custom.mixedEnglish = true;
    custom.learningEnabled = false;
    custom.personalFillers = {"jakože", "prostě"};
    custom.correctorEnabled = false;
    const json written = custom;
    // One key per field of the struct; a new field that is written has to raise this number.
    EXPECT_EQ(written.size(), 12u);
    EXPECT_EQ(written.get<SyncedPreferences>(), custom);
    // Each key alone, null, falls back to its default and leaves the others as written.
    for (const auto& [key, value] : written.items()) {
        // The expected value is the written object with just this key replaced by its default, so
        // the test also notices if one null disturbed another key.
        json withNull = written;
        withNull[key] = nullptr;
        json expected = written;
        expected[key] = json(defaults)[key];
        EXPECT_EQ(withNull.get<SyncedPreferences>(), expected.get<SyncedPreferences>()) << key;
    }

    // Falling back stops at the top level: a nested object with members left out, an unknown time
    // style, or a bare string where a list belongs is refused and not repaired.
    for (const json& bad : {json{{"normalization", {{"timeStyle", "dot"}}}},
                            json{{"normalization", {{"timeStyle", "hours"},
                                                    {"dateStyle", "spaced"},
                                                    {"smallNumbersAsDigits", false},
                                                    {"currencyAndPercent", true},
                                                    {"enabled", true}}}},
                            json{{"styleRulesEnabled", "yes"}},
                            json{{"customStyles", {{{"id", "x"}, {"name", "X"}}}}},
                            json{{"personalFillers", "jakože"}}}) {
        EXPECT_THROW(bad.get<SyncedPreferences>(), json::exception) << bad.dump();
    }
}

TEST(SyncedRowsTest, DictionaryPushRowsAreCutClampedAndAlwaysRevive) {
    // One entry breaks several limits at once: 200 letters become 160, an alias of 121 becomes
    // 120, 1.7 becomes 1.0 and -3 becomes 0. "globalCzech" is sent as "manual", and the repeated
    // alias "b" stays twice.
    SyncedDictionaryEntry entry{repeated("a", 200), {repeated("b", 121), "b", "b"}, "globalCzech", 1.7, -3, true};
    // Both dates are set to show that neither reaches the row: "updated_at" is missing from it and
    // "deleted_at" is null. The plain `to_json` would have written both.
    entry.updatedAt = system_clock::now();
    entry.deletedAt = system_clock::now();
    const json row = SupabaseAccountClient::dictionaryRow(entry, kSession);
    EXPECT_EQ(row, (json{{"user_id", kSession.userID},
                         {"canonical", repeated("a", 160)},
                         {"aliases", {repeated("b", 120), "b", "b"}},
                         {"source", "manual"},
                         {"confidence", 1.0},
                         {"correction_count", 0},
                         {"enabled", true},
                         {"deleted_at", nullptr}}));

    struct Case {
        std::string source;
        double confidence;
        std::string sentSource;
        double sentConfidence;
    };
    // Known sources pass unchanged, while other text, even the empty one, becomes "manual".
    // Confidence is held between 0 and 1, and NaN needs its own treatment because ordinary
    // clamping by comparison would let it through; it is sent as 0.
    for (const Case& c : std::vector<Case>{{"manual", 0.25, "manual", 0.25},
                                           {"learned", -0.5, "learned", 0},
                                           {"imported", std::numeric_limits<double>::quiet_NaN(), "imported", 0},
                                           {"Manual", 1, "manual", 1},
                                           {"", 0.5, "manual", 0.5}}) {
        const json sent = SupabaseAccountClient::dictionaryRow({"x", {}, c.source, c.confidence, 2, false}, kSession);
        EXPECT_EQ(sent["source"], c.sentSource);
        EXPECT_EQ(sent["confidence"].get<double>(), c.sentConfidence) << c.source;
        EXPECT_EQ(sent["correction_count"], 2);
    }

    // The 160th character is an "e" with a combining acute accent: it goes whole.
    const std::string accented = repeated("a", 159) + "e\u0301" + "zzz";
    // The input has 164 code points but 162 visible characters. A cut at 160 code points would
    // leave a bare "e", so the limit must count whole characters, and the result holds 161 code
    // points.
    EXPECT_EQ(SupabaseAccountClient::dictionaryRow({accented, {}, "manual", 1, 0, true}, kSession)["canonical"],
              repeated("a", 159) + "e\u0301");
}

TEST(SyncedRowsTest, SnippetPushRowsCutTextsAndSendOnlyTheTwoModes) {
    struct Case {
        std::string mode;
        std::string sent;
    };
    // Only an exact "anywhere" is sent as such; a different case or an unknown word becomes
    // "standalone".
    for (const Case& c : std::vector<Case>{{"anywhere", "anywhere"},
                                           {"standalone", "standalone"},
                                           {"Anywhere", "standalone"},
                                           {"kdekoli", "standalone"}}) {
        // The limit on the expansion counts characters and not bytes: 8000 times "ž" is 16000
        // bytes and still fits.
        SyncedSnippet snippet{repeated("t", 130), repeated("ž", 9000), c.mode, true};
        // As with dictionary entries, a local deletion date must not reach the pushed row, where
        // the key is null.
        snippet.deletedAt = system_clock::now();
        EXPECT_EQ(SupabaseAccountClient::snippetRow(snippet, kSession),
                  (json{{"user_id", kSession.userID},
                        {"spoken_trigger", repeated("t", 120)},
                        {"expansion", repeated("ž", 8000)},
                        {"mode", c.sent},
                        {"is_enabled", true},
                        {"deleted_at", nullptr}}));
    }
}

TEST(SyncedRowsTest, EqualityComparesEveryFieldAndNaNNeverEqualsItself) {
    const SyncedDictionaryEntry entry{"slovo", {"slovoo"}, "manual", 0.5, 1, true};
    SyncedDictionaryEntry stamped = entry;
    // The two entries differ in the service's stamp alone, and that already makes them unequal, so
    // code that looks only for changed content cannot rely on `==`.
    stamped.updatedAt = system_clock::time_point(std::chrono::seconds(1));
    EXPECT_EQ(entry, SyncedDictionaryEntry(entry));
    EXPECT_NE(entry, stamped);
    const SyncedDictionaryEntry nan{"slovo", {}, "manual", std::numeric_limits<double>::quiet_NaN(), 1, true};
    // The defaulted comparison follows floating-point rules, so an entry with a NaN confidence
    // differs even from itself and would look changed each time it is compared.
    EXPECT_NE(nan, nan);
    const SyncedSnippet snippet{"a", "b", "anywhere", true};
    SyncedSnippet deleted = snippet;
    deleted.deletedAt = system_clock::time_point(std::chrono::seconds(1));
    EXPECT_NE(snippet, deleted);
    SyncedPreferences fillers;
    fillers.personalFillers = {"ehm"};
    EXPECT_NE((RemotePreferences{SyncedPreferences(), std::nullopt}), (RemotePreferences{fillers, std::nullopt}));
    // Absent preferences are not the same as preferences that are present with all their defaults.
    EXPECT_NE((RemotePreferences{std::nullopt, std::nullopt}), (RemotePreferences{SyncedPreferences(), std::nullopt}));
}

}  // namespace
}  // namespace velmar
