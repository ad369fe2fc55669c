/*
 * Pins the size steps of the rescorer's configuration and the exact spellings that the environment
 * overrides accept. Most tests pass in an environment made for the case, so the variables of the
 * machine running them have no influence; the last one goes through the real process environment.
 * Refused values are recognised by the default coming back.
 */
#include "engine/vocabulary/terms/context_biasing_constants.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace coravox {
namespace biasing_constants_test {

using C = ContextBiasingConstants;

// An environment holding this one variable; the others count as unset.
Environment withVariable(std::string_view name, std::string value) {
    return fixedEnvironment({{std::string(name), std::move(value)}});
}

TEST(ContextBiasingConstantsTest, RescorerConfigStepsUpAtElevenAndOneHundredOne) {
    struct Case {
        std::int64_t size;
        float minSimilarity;
    };
    // Sizes sit on both sides of each step, 10 and 11, 100 and 101, with a negative, an empty and
    // a very large vocabulary around them.
    const Case cases[] = {{-5, 0.50f}, {0, 0.50f}, {10, 0.50f}, {11, 0.55f}, {100, 0.55f}, {101, 0.60f}, {100000, 0.60f}};
    for (const Case& c : cases) {
        const C::VocabSizeConfig config = C::rescorerConfig(c.size);
        EXPECT_FLOAT_EQ(config.minSimilarity, c.minSimilarity) << c.size;
        // The size table's own weight, not the default one.
        EXPECT_FLOAT_EQ(config.cbw, 4.5f) << c.size;
        EXPECT_NE(config.cbw, C::defaultCbw);
    }
}

TEST(ContextBiasingConstantsTest, UnsetVariablesGiveTheDefaults) {
    const Environment none = fixedEnvironment({});
    EXPECT_EQ(C::defaultShortTermCbwTaperPivot(none), 1);
    EXPECT_FLOAT_EQ(C::defaultShortTermCbwTaperExponent(none), 2.0f);
    EXPECT_FLOAT_EQ(C::defaultSpotterRescueMinSimilarity(none), 0.0f);
    EXPECT_FLOAT_EQ(C::defaultSpotterRescueMultiWordMinSimilarity(none), 0.0f);
    EXPECT_TRUE(C::defaultSpotterRescueEnabled(none));
}

TEST(ContextBiasingConstantsTest, TaperPivotTakesOnlyASignedRunOfDigits) {
    struct Case {
        const char* value;
        std::int64_t pivot;
    };
    // No accepted value here is 1, so a result of 1 can only be the fallback. The extremes of 64
    // bits pass, and one past the maximum does not. The lone non-ASCII digit shows that only 0 to
    // 9 count.
    const Case cases[] = {
        {"-2", -2}, {"+7", 7}, {"0", 0}, {"42", 42}, {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        // Everything else falls back to 1.
        {"3.0", 1}, {" 3", 1}, {"3 ", 1}, {"", 1}, {"+", 1}, {"-", 1}, {"+-3", 1}, {"--3", 1}, {"0x10", 1},
        {"9223372036854775808", 1}, {"٣", 1}, {"3a", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(C::defaultShortTermCbwTaperPivot(withVariable(C::cbwTaperPivotVariable, c.value)), c.pivot)
            << '"' << c.value << '"';
    }
}

TEST(ContextBiasingConstantsTest, FloatOverridesMustBeOneWholeNumber) {
    struct Case {
        const char* value;
        float exponent;
    };
    // The fallback is 2.0, which none of the accepted values equals. Hexadecimal and exponent
    // forms pass because strtof reads them; "1,5" fails because the C locale's decimal point is a
    // full stop.
    const Case cases[] = {
        {"1.5", 1.5f}, {"-0.25", -0.25f}, {"1e1", 10.0f}, {"0x1p-1", 0.5f}, {"+3", 3.0f},
        {"abc", 2.0f}, {"", 2.0f}, {" 1.5", 2.0f}, {"\t1.5", 2.0f}, {"1.5 ", 2.0f}, {"1,5", 2.0f}, {"1.5x", 2.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(C::defaultShortTermCbwTaperExponent(withVariable(C::cbwTaperExponentVariable, c.value)),
                        c.exponent)
            << '"' << c.value << '"';
    }
    // Infinity and NaN are passed through as values, not replaced by the default. NaN equals
    // nothing, itself included, so it needs isnan.
    EXPECT_TRUE(std::isinf(C::defaultSpotterRescueMinSimilarity(withVariable(C::spotterRescueMinSimilarityVariable, "inf"))));
    EXPECT_TRUE(std::isnan(
        C::defaultSpotterRescueMultiWordMinSimilarity(withVariable(C::spotterRescueMultiWordMinSimilarityVariable, "nan"))));
    EXPECT_FLOAT_EQ(C::defaultSpotterRescueMultiWordMinSimilarity(
                        withVariable(C::spotterRescueMultiWordMinSimilarityVariable, "0.5")),
                    0.5f);
}

TEST(ContextBiasingConstantsTest, RescueSwitchReadsTheBooleanWordsInAnyCase) {
    struct Case {
        const char* value;
        bool enabled;
    };
    // True is also the fallback, so the false rows show that a word was recognised. White space
    // around a word is not trimmed, hence " false" leaves the switch on.
    const Case cases[] = {
        {"NO", false}, {"no", false}, {"Off", false}, {"OFF", false}, {"0", false}, {"False", false},
        {"yes", true}, {"ON", true}, {"1", true}, {"TRUE", true},
        // Not a word of either list: rescue stays on.
        {" false", true}, {"false ", true}, {"", true}, {"nope", true}, {"2", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(C::defaultSpotterRescueEnabled(withVariable(C::spotterRescueEnabledVariable, c.value)), c.enabled)
            << '"' << c.value << '"';
    }
}

TEST(ContextBiasingConstantsTest, OverridesAreReadAtEveryCall) {
    std::string value = "5";
    // Captures the string by reference, so a later assignment changes what the next lookup
    // returns.
    const Environment live = [&value](std::string_view name) -> std::optional<std::string> {
        if (name == ContextBiasingConstants::cbwTaperPivotVariable) return value;
        return std::nullopt;
    };
    EXPECT_EQ(C::defaultShortTermCbwTaperPivot(live), 5);
    value = "-1";
    // Would still be 5 if the first answer had been cached.
    EXPECT_EQ(C::defaultShortTermCbwTaperPivot(live), -1);
}

TEST(ContextBiasingConstantsTest, ProcessEnvironmentIsTheDefaultSource) {
    // Changes the environment of the whole test process, so the variable is removed again below,
    // which also lets the same call show its default.
    ASSERT_EQ(setenv("VANTREL_SPOTTER_RESCUE", "off", 1), 0);
    EXPECT_FALSE(C::defaultSpotterRescueEnabled());
    ASSERT_EQ(unsetenv("VANTREL_SPOTTER_RESCUE"), 0);
    EXPECT_TRUE(C::defaultSpotterRescueEnabled());
}

}  // namespace biasing_constants_test
}  // namespace coravox
