#include "core/policies/ai_polish_policy.h"

#include <string>

#include <gtest/gtest.h>

namespace velmar {
namespace {

std::string plainWords(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? " " : "") + std::string("slovo");
    return text;
}

DictationStyle custom(std::string id, std::string instructions) {
    return {std::move(id), "Vlastní", std::move(instructions), false};
}

TEST(AIPolishPolicy, StyleModeAndLengthDecideOutsideTheCleanStyle) {
    struct Case {
        DictationStyle style;
        bool smart;
        double seconds;
        bool expected;
    };
    const Case cases[] = {
        {DictationStyle::email(), true, 130, false},  // too long even in smart mode
        {DictationStyle::email(), true, 120, true},   // exactly the limit is within
        {DictationStyle::email(), true, 120.01, false},
        {DictationStyle::direct(), true, 5, false},   // no instructions: never the model
        {DictationStyle::direct(), false, 5, false},
        {DictationStyle::email(), false, 5, true},    // fast mode: instructed styles other than clean
        {DictationStyle::email(), false, 0, true},
        {DictationStyle::email(), false, 121, false},
        {DictationStyle::clean(), true, 5, true},     // smart mode: clean too, whatever the text
        {DictationStyle::clean(), true, 121, false},
        {custom("formal", "Přepiš text formálně."), false, 60, true},
        {custom("blank", " \n\t"), true, 60, false},
        {custom("blank", " \n\t"), false, 60, false},
    };
    const FastPolishResult fast{"Ahoj.", 0, false, 0, {}};
    for (const Case& c : cases) {
        EXPECT_EQ(AIPolishPolicy::shouldUseAI("ahoj", fast, c.style, c.smart, c.seconds), c.expected)
            << c.style.id << (c.smart ? " smart " : " fast ") << c.seconds << " s";
    }
}

TEST(AIPolishPolicy, CleanStyleInFastModeLooksForSignsInTheRawText) {
    struct Case {
        std::string raw;
        bool expected;
    };
    const Case cases[] = {
        {"Pošlu ti to zítra.", false},
        {"Pošlu ti to zítra, teda pozítří.", true},   // a self-correction cue
        {"Přijdu v pondělí, ne, počkej, v úterý.", true},
        {"Zavolám zítra, PARDON, pozítří.", true},    // cues are matched in the lowered text
        {"Dorazí opravář.", false},                   // a cue inside a word is none
        {"No, pošlu ti to.", true},                   // a filler of the classifier's list
        {"Hm. Tak jo.", true},
        {"Bylo to v podstatě hotové.", true},
        {"Honza nosí noviny.", false},                // fillers inside words are none
        {"Soubor no_name.txt", false},                // the underscore is a word character
        {"Jako vždy.", true},
        {plainWords(35), true},                       // long texts
        {plainWords(34), false},
        {"  slovo\n\n slovo\tslovo  ", false},
        {"zaprvé to, zadruhé tamto", true},           // an enumeration phrase
        {"Za druhé chci dort.", true},
        {"Bod jedna je hotový.", true},
        {"Pošli mi následující soubory.", true},
        {"Zadruhé chci dort.", false},
        {"Kupte mléko, chleba, máslo, sýr.", true},   // three commas
        {"Kupte mléko, chleba, máslo.", false},       // two do not
        {"mléko; chleba\nmáslo, sýr", true},          // commas, semicolons and line feeds together
        {"mléko\r\nchleba\r\nmáslo\r\nsýr", false},   // a CR LF is not a line feed
    };
    const FastPolishResult fast{"Text.", 0, false, 0, {}};
    for (const Case& c : cases) {
        EXPECT_EQ(AIPolishPolicy::shouldUseAI(c.raw, fast, DictationStyle::clean(), false, 30), c.expected) << c.raw;
    }
}

TEST(AIPolishPolicy, UnresolvedSelfCorrectionSendsCleanToTheModelWithinReach) {
    const FastPolishResult unresolved{"Ahoj.", 0, true, 0, {}};
    EXPECT_TRUE(AIPolishPolicy::shouldUseAI("Ahoj.", unresolved, DictationStyle::clean(), false, 10));
    EXPECT_FALSE(AIPolishPolicy::shouldUseAI("Ahoj.", unresolved, DictationStyle::clean(), false, 121));
    EXPECT_FALSE(AIPolishPolicy::shouldUseAI("Ahoj.", unresolved, DictationStyle::direct(), false, 10));
    // The text's signs count only within the limit too.
    EXPECT_TRUE(AIPolishPolicy::shouldUseAI("No, ahoj.", {}, DictationStyle::clean(), false, 120));
    EXPECT_FALSE(AIPolishPolicy::shouldUseAI("No, ahoj.", {}, DictationStyle::clean(), false, 120.5));
}

}  // namespace
}  // namespace velmar
