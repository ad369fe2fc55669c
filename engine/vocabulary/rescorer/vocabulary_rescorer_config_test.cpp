/*
 * Checks how the biasing weight varies with token count, how environment text becomes
 * configuration, and that enumeration values survive conversion to raw text and back. Most tests
 * pass a fixed environment or build the Config directly, so the process environment cannot affect
 * them. The test of the cached default is the exception: it changes a real variable and puts it
 * back before checking its results.
 */
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "engine/vocabulary/rescorer/vocabulary_rescorer.h"

namespace coravox {
namespace rescorer_config_test {

using Config = VocabularyRescorer::Config;

// The reference count is fixed at 3, so growth starts at four tokens whenever the taper does not
// apply.
Config withTaper(std::int64_t pivot, float exponent, bool adaptive = true) {
    return Config(adaptive, 3, pivot, exponent, 0.0f, 0.0f, true);
}

TEST(VocabularyRescorerConfigTest, TaperBelowThePivotAndGrowthAboveTheReference) {
    const float base = 4.5f;
    const Config tapered = withTaper(4, 2.0f);
    struct Case {
        std::int64_t tokens;
        float factor;
    };
    // With pivot 4 and exponent 2 the factor is (tokens/4)^2, so 3 tokens give 0.5625. Counts
    // below 1 share the factor of 1 token, and 6 tokens, twice the reference, give 1.3.
    const Case cases[] = {
        {-3, 0.0625f}, {0, 0.0625f}, {1, 0.0625f}, {2, 0.25f}, {3, 0.5625f},
        // 4 is not below the pivot: the growth above three tokens applies.
        {4, 1.0f + 0.3f * std::log2(4.0f / 3.0f)},
        {6, 1.3f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(tapered.adaptiveCbw(base, c.tokens), base * c.factor) << c.tokens;
    }
}

TEST(VocabularyRescorerConfigTest, DefaultPivotLeavesShortTermsAtTheBaseWeight) {
    const Config plain = Config::fromEnvironment(fixedEnvironment({}));
    // Exact equality holds because the base weight is returned without any arithmetic.
    for (std::int64_t tokens : {0, 1, 2, 3}) EXPECT_EQ(plain.adaptiveCbw(3.0f, tokens), 3.0f) << tokens;
    EXPECT_FLOAT_EQ(plain.adaptiveCbw(3.0f, 6), 3.9f);
    EXPECT_FLOAT_EQ(plain.adaptiveCbw(3.0f, 12), 3.0f * 1.6f);
}

TEST(VocabularyRescorerConfigTest, NonAdaptiveConfigKeepsTheBaseWeight) {
    const Config off = withTaper(4, 2.0f, false);
    // The list covers counts that would otherwise be tapered (1 to 3) and grown (4, 6 and 100).
    for (std::int64_t tokens : {0, 1, 2, 3, 4, 6, 100}) EXPECT_EQ(off.adaptiveCbw(4.5f, tokens), 4.5f) << tokens;
}

TEST(VocabularyRescorerConfigTest, PivotOneOrLessSwitchesTheTaperOff) {
    // One token is the shortest term, so any active taper would show here.
    for (std::int64_t pivot : {-5, 0, 1}) {
        const Config config = withTaper(pivot, 2.0f);
        EXPECT_EQ(config.adaptiveCbw(2.0f, 1), 2.0f) << pivot;
    }
    // Pivot 2 tapers a single token only.
    EXPECT_FLOAT_EQ(withTaper(2, 2.0f).adaptiveCbw(2.0f, 1), 0.5f);
    // Two tokens are neither below the pivot nor above the reference of 3.
    EXPECT_EQ(withTaper(2, 2.0f).adaptiveCbw(2.0f, 2), 2.0f);
}

TEST(VocabularyRescorerConfigTest, EnvironmentFeedsTheFiveOverridableFields) {
    const Config unset = Config::fromEnvironment(fixedEnvironment({}));
    // Pins the defaults: pivot 1, exponent 2, both similarity floors 0 and rescue on.
    EXPECT_EQ(unset, Config(true, 3, 1, 2.0f, 0.0f, 0.0f, true));

    // The values also exercise the accepted spellings: a leading plus sign, an exponent form (5e-1
    // is 0.5) and a switch word in mixed case.
    const Config set = Config::fromEnvironment(fixedEnvironment({
        {"VANTREL_CBW_TAPER_PIVOT", "+3"},
        {"VANTREL_CBW_TAPER_EXP", "1.5"},
        {"VANTREL_SPOTTER_MIN_SIM", "0.25"},
        {"VANTREL_SPOTTER_MIN_SIM_MULTI", "5e-1"},
        {"VANTREL_SPOTTER_RESCUE", "Off"},
    }));
    EXPECT_EQ(set, Config(true, 3, 3, 1.5f, 0.25f, 0.5f, false));
}

TEST(VocabularyRescorerConfigTest, UnparsableOverridesFallBackToTheDefaults) {
    // Each override is malformed in its own way: a fraction for an integer, a space before or
    // after the number, a decimal comma, an unknown word.
    const Config config = Config::fromEnvironment(fixedEnvironment({
        {"VANTREL_CBW_TAPER_PIVOT", "3.0"},
        {"VANTREL_CBW_TAPER_EXP", " 1.5"},
        {"VANTREL_SPOTTER_MIN_SIM", "0,25"},
        {"VANTREL_SPOTTER_MIN_SIM_MULTI", "0.5 "},
        {"VANTREL_SPOTTER_RESCUE", "maybe"},
    }));
    EXPECT_EQ(config, Config(true, 3, 1, 2.0f, 0.0f, 0.0f, true));
    EXPECT_EQ(Config::fromEnvironment(fixedEnvironment({{"VANTREL_CBW_TAPER_PIVOT", " 3"}})).shortTermCbwTaperPivot(), 1);
}

TEST(VocabularyRescorerConfigTest, RescueSwitchWordsInAnyCase) {
    // Unrecognised words such as "enabled" yield the default, which is on.
    const std::map<std::string, bool> cases = {
        {"true", true}, {"TRUE", true}, {"Yes", true}, {"ON", true}, {"1", true},
        {"off", false}, {"No", false}, {"FALSE", false}, {"0", false},
        {"", true}, {"enabled", true}, {" on", true},
    };
    for (const auto& [value, enabled] : cases) {
        const Config config = Config::fromEnvironment(fixedEnvironment({{"VANTREL_SPOTTER_RESCUE", value}}));
        EXPECT_EQ(config.spotterRescueEnabled(), enabled) << '"' << value << '"';
    }
}

TEST(VocabularyRescorerConfigTest, DefaultIsFixedAtItsFirstUse) {
    const Config& first = Config::defaultConfig();
    const char* saved = std::getenv("VANTREL_CBW_TAPER_PIVOT");
    // The text is copied because setenv may invalidate the pointer that getenv returned.
    const std::string savedValue = saved ? saved : "";
    // Derived from the cached pivot, so it differs from it whatever the process environment held
    // at first use.
    const std::int64_t changed = first.shortTermCbwTaperPivot() + 7;
    setenv("VANTREL_CBW_TAPER_PIVOT", std::to_string(changed).c_str(), 1);
    const Config& second = Config::defaultConfig();
    // Must be read before the variable is restored, as it shows that the change was visible to a
    // new read.
    const Config fresh = Config::fromEnvironment(processEnvironment());
    // A variable that was unset is removed again rather than left with empty text.
    if (saved) {
        setenv("VANTREL_CBW_TAPER_PIVOT", savedValue.c_str(), 1);
    } else {
        unsetenv("VANTREL_CBW_TAPER_PIVOT");
    }
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(fresh.shortTermCbwTaperPivot(), changed);
    EXPECT_NE(second.shortTermCbwTaperPivot(), changed);
    // These two fields do not come from the environment, so their values can be checked even in a
    // customised process.
    EXPECT_TRUE(first.useAdaptiveThresholds());
    EXPECT_EQ(first.referenceTokenCount(), 3);
}

TEST(VocabularyRescorerConfigTest, EnumerationsConvertFromAndToTheirRawValues) {
    using Origin = VocabularyRescorer::CandidateOrigin;
    using Outcome = VocabularyRescorer::LegacyApplicationOutcome;
    for (const Origin origin : allCases<Origin>()) EXPECT_EQ(fromRaw<Origin>(rawValue(origin)), origin);
    for (const Outcome outcome : allCases<Outcome>()) EXPECT_EQ(fromRaw<Outcome>(rawValue(outcome)), outcome);
    // Conversion needs the full name in its exact case; a partial name or a different capital
    // gives no value.
    EXPECT_EQ(fromRaw<Origin>("spotter"), std::nullopt);
    EXPECT_EQ(fromRaw<Origin>("WordCentric"), std::nullopt);
    EXPECT_EQ(fromRaw<Origin>("termCentricMultiWord"), Origin::termCentricMultiWord);
    EXPECT_EQ(rawValue(Outcome::supersededByOverlap), "supersededByOverlap");
    EXPECT_EQ(fromRaw<Outcome>("rejectedByComparison"), Outcome::rejectedByComparison);
}

}  // namespace rescorer_config_test
}  // namespace coravox
