#include "engine/tts-frontend/english_text_normalizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/text/text.h"
#include "text-normalisation/fst/normalizers.h"
#include "text-normalisation/fst/testing/toy_grammars.h"

namespace coravox {
namespace {

struct SynthesisCase {
    std::string input;
    std::string expected;
};

using Pass = std::string (*)(std::string_view);

void expectReadings(Pass pass, const std::vector<SynthesisCase>& cases) {
    for (const auto& c : cases) EXPECT_EQ(pass(c.input), c.expected) << '"' << c.input << '"';
}

// The library ships no English grammars (it gives NULL), so the whole normaliser runs the
// Roman-numeral pass, the library's sentence normaliser and the number rules.
void expectNormalized(const std::vector<SynthesisCase>& cases) {
    expectReadings([](std::string_view text) { return normalizeEnglishForSynthesis(text); }, cases);
}

TEST(EnglishTextNormalizer, RomanNumeralsInParenthesesAndListMarkers) {
    expectReadings(EnglishTextNormalizer::expandRomanNumerals, {
        // Two candidates vouch for each other; a lone untrusted one stays as written.
        {"Chapter (iv) and (v)", "Chapter (four) and (five)"},
        {"see (v)", "see (v)"},
        {"(IX)", "(IX)"},
        {"(IX) and (ii)", "(nine) and (two)"},
        {"(XXXIX) (x)", "(thirty nine) (ten)"},
        // Lower case with some letter besides x, or "i", is read even alone.
        {"(i)", "(one)"},
        {"(ii)", "(two)"},
        {"(iv)", "(four)"},
        {"(vi)", "(six)"},
        {"(xiv)", "(fourteen)"},
        {"(x)", "(x)"},
        {"(xx)", "(xx)"},
        {"(II)", "(II)"},
        {"(IV)", "(IV)"},
        // Not numerals of 1 to 39, so no candidates: "(iiii)" does not make "(v)" one of two.
        {"(XL) and (iiii)", "(XL) and (iiii)"},
        {"(iiii) (v)", "(iiii) (v)"},
        // Mixed case and letters around the parentheses are no numeral.
        {"(Iv) and (vI)", "(Iv) and (vI)"},
        {"f(ii) and (ii)b", "f(ii) and (ii)b"},
        // List markers at a line start, after blanks, or after punctuation and a space.
        {"i. apples\nii. pears", "one. apples\ntwo. pears"},
        {"  i. apples\n\tii) pears", "  one. apples\n\ttwo) pears"},
        {"Steps: i) mix; ii) bake.", "Steps: one) mix; two) bake."},
        {"v. apples", "v. apples"},
        {"iv.x", "iv.x"},
    });
}

TEST(EnglishTextNormalizer, ClockTimesDecadesAndDecimals) {
    expectReadings(EnglishTextNormalizer::applyNumberRules, {
        {"at 7:30 pm", "at seven thirty p m"},
        {"at 7:30 P.M.", "at seven thirty p m"},
        {"at 7:30 p.m", "at seven thirty p m"},
        {"10:05am", "ten oh five a m"},
        {"12:00 AM sharp", "twelve o'clock a m sharp"},
        // Hours 1 to 12 only; the digits next to ":" are no whole numbers for the later rules.
        {"13:30 pm", "13:30 pm"},
        {"7:30 pmx", "7:30 pmx"},
        {"the 1980s", "the nineteen eighties"},
        {"the '90s", "the nineties"},
        {"the 2000s and 1900s", "the two thousands and nineteen hundreds"},
        {"the 20s", "the twenties"},
        {"1985s and 00s", "1985s and 00s"},
        {"3.14", "three point one four"},
        {"pay 0.50 now", "pay zero point five zero now"},
        {"version 1.2.3", "version 1.2.3"},
        {"3.14.", "three point one four."},
    });
}

TEST(EnglishTextNormalizer, OrdinalsYearsDigitsAndCardinals) {
    expectReadings(EnglishTextNormalizer::applyNumberRules, {
        {"21st", "twenty first"},
        {"21th", "21th"},
        {"12th and 13th", "twelfth and thirteenth"},
        {"1th, 11st, 2nd, 103rd", "1th, 11st, second, one hundred third"},
        // The suffixes are matched in lower case only.
        {"2ND", "2ND"},
        {"007", "zero zero seven"},
        {"1999 and 2024", "nineteen ninety nine and twenty twenty four"},
        {"2100 and 999", "two thousand one hundred and nine hundred ninety nine"},
        {"1905", "nineteen oh five"},
        {"42", "forty two"},
        {"-7", "-seven"},
        // Too long for a 64-bit integer: left as written by every rule.
        {"12345678901234567890th", "12345678901234567890th"},
        {"12345678901234567890", "12345678901234567890"},
        {"12345678901234567890.5", "12345678901234567890.5"},
        // Digits inside words are not numbers.
        {"abc123 and 4x4", "abc123 and 4x4"},
        {"On 12th May 1999 at 7:30 pm we paid 3.50 for 2 tickets.",
         "On twelfth May nineteen ninety nine at seven thirty p m we paid three point five zero for two tickets."},
        {"", ""},
        {"No numbers here.", "No numbers here."},
    });
}

TEST(EnglishTextNormalizer, CodesAndSymbolsAreSaidAsAReaderSaysThem) {
    expectNormalized({
        {"He is the #1 fan", "He is the number one fan"},
        {"Buy item #5 now.", "Buy item number five now."},
        {"I live at 221B Baker St.", "I live at two twenty one B Baker Street."},
        {"It sold for $5B.", "It sold for five billion dollars."},
        {"a 1:1 match", "a one to one match"},
        {"at 1:05 pm", "at one oh five PM"},
        {"a 50/50 chance", "a fifty fifty chance"},
        {"version 10.0.19041", "version ten point zero point one nine zero four one"},
        {"the #1,000 prize", "the number one thousand prize"},
        {"get v1.2.3 now", "get v one point two point three now"},
        {"He is 6'2\" tall.", "He is six feet two inches tall."},
        {"mix it 10:5", "mix it ten to five"},
        {"16:9", "sixteen to nine"},
    });
}

// The range and sign rules take the ASCII hyphen-minus: an en dash between numbers and a minus
// sign before one are read as it; a dash in prose stays a dash.
TEST(EnglishTextNormalizer, EnDashRangesAndMinusSignsAreReadAsTheHyphen) {
    expectNormalized({
        {"It is \u22124 degrees.", "It is minus four degrees."},
        {"(\u22124.5)", "(minus four point five)"},
        {"\u22124\u00B0C", "minus four degrees Celsius"},
        {"2\u20133 days", "two to three days"},
        {"pages 10\u201320", "pages ten to twenty"},
        {"from 1990\u20132000", "from nineteen ninety to two thousand"},
        {"Open 9\u20135", "Open nine to five"},
        {"2 \u2013 3 days", "two to three days"},
        {"$5\u2013$10", "five dollars to ten dollars"},
        // A minus sign between two terms is a subtraction, not a range.
        {"5\u22123", "five minus three"},
        {"5 \u2212 3", "five minus three"},
        {"x\u22123=2", "x minus three equals two"},
        {"It fell to \u22124.", "It fell to minus four."},
        {"It fell to \u2212 4.", "It fell to minus four."},
        {"good \u2013 really good", "good \u2013 really good"},
        {"5\u20146", "five\u2014six"},
    });
}

// After a name, a lone "I" that a clause goes on from is the pronoun; at the end, before a mark
// or "of", or before a verb a ruler takes, it is the ruler's numeral.
TEST(EnglishTextNormalizer, ALoneIAfterANameIsThePronounWhereAClauseFollows) {
    expectNormalized({
        {"Tell George I said hello.", "Tell George I said hello."},
        {"Tell John I'll call back.", "Tell John I'll call back."},
        {"Ask Mary I will be late.", "Ask Mary I will be late."},
        {"Peter I think you are right.", "Peter I think you are right."},
        {"Thanks David I appreciate it.", "Thanks David I appreciate it."},
        {"Tell Louis I'm here.", "Tell Louis I'm here."},
        {"Elizabeth I died in 1603.", "Elizabeth the first died in sixteen oh three."},
        {"Henry I of England", "Henry the first of England"},
        {"It was Elizabeth I.", "It was Elizabeth the first."},
        {"Under George I, taxes rose.", "Under George the first, taxes rose."},
        {"Elizabeth I and I spoke.", "Elizabeth the first and I spoke."},
        {"Was it John I saw?", "Was it John I saw?"},
        {"It was Mary I met.", "It was Mary I met."},
        {"It was Henry I who built it.", "It was Henry the first who built it."},
        {"Is it Edward I?", "Is it Edward the first?"},
        {"Henry I's reign began.", "Henry the first's reign began."},
        {"Louis XIV said so.", "Louis the fourteenth said so."},
        {"World War I ended.", "World War one ended."},
    });
}

// Clock times, days and months joined by an en dash are a range; inches after feet go with them;
// days after a month are read as days; a zip code is said digit by digit.
TEST(EnglishTextNormalizer, ClockAndDayRangesInchesAfterFeetAndZipCodes) {
    expectNormalized({
        {"Open 9am\u20135pm daily.", "Open nine AM to five PM daily."},
        {"Open 9 a.m.\u20135 p.m. daily.", "Open nine AM to five PM daily."},
        {"from 2pm\u20134pm", "from two PM to four PM"},
        {"Open Mon\u2013Fri.", "Open Monday to Friday."},
        {"Closed Sat\u2013Sun.", "Closed Saturday to Sunday."},
        {"Open Mon-Fri.", "Open Monday to Friday."},
        {"Jan\u2013Mar is cold.", "January to March is cold."},
        {"Mar-a-Lago", "Mar-a-Lago"},
        {"June\u2013August", "June to August"},
        {"good \u2013 really good", "good \u2013 really good"},
        {"He is 5 ft 10 in tall.", "He is five feet ten inches tall."},
        {"She is 6 feet 2 in tall.", "She is six feet two inches tall."},
        {"top 10 in the world", "top ten in the world"},
        {"June 3\u20135", "June third to fifth"},
        {"June 3-5", "June third to fifth"},
        {"pages 3\u20135", "pages three to five"},
        {"June 5\u20133", "June five to three"},
        {"Beverly Hills, CA 90210", "Beverly Hills, CA nine zero two one zero"},
        {"my zip code is 90210", "my zip code is nine zero two one zero"},
        {"Austin, TX 78701-1234", "Austin, TX seven eight seven zero one one two three four"},
        {"About 90210 people came.", "About ninety thousand two hundred and ten people came."},
    });
}

// The degree sign alone is a unit, read as the measures read one.
TEST(EnglishTextNormalizer, TheDegreeSignIsAUnit) {
    expectNormalized({
        {"a 45\u00B0 angle", "a forty five degree angle"},
        {"a 90\u00B0 turn", "a ninety degree turn"},
        {"It was 90\u00B0 outside.", "It was ninety degrees outside."},
        {"1\u00B0", "one degree"},
        {"-4\u00B0", "minus four degrees"},
        {"30 \u00B0C", "thirty degrees Celsius"},
    });
}

TEST(EnglishTextNormalizer, MoneyPercentagesGroupedAndTelephoneNumbersMeasuresAndAbbreviationsAreWords) {
    expectNormalized({
        {"It costs $5.99, up 50%.", "It costs five dollars ninety nine cents, up fifty percent."},
        {"1,234,567", "one million two hundred thirty four thousand five hundred and sixty seven"},
        {"Call 555-1234", "Call five five five, one two three four"},
        {"Room No. 10 is free.", "Room number ten is free."},
        {"It weighs 5 kg.", "It weighs five kilograms."},
        {"Ask Dr. Smith.", "Ask doctor Smith."},
        {"Chapter IV begins here.", "Chapter four begins here."},
        // The sentence normaliser's own readings of what the number rules read too.
        {"999", "nine hundred and ninety nine"},
        {"at 7:30 pm", "at seven thirty PM"},
        {"On 12th May 1999 at 7:30 pm we paid 3.50 for 2 tickets.",
         "On the twelfth of may nineteen ninety nine at seven thirty PM we paid three point five zero for two "
         "tickets."},
        // The number rules read what the sentence normaliser leaves.
        {"5\u20146", "five\u2014six"},
        {"\u00AB7\u00BB", "\u00ABseven\u00BB"},
        // The Roman-numeral pass runs first; what nobody reads stays as written.
        {"Chapter (iv) and (v)", "Chapter (four) and (five)"},
        {"Steps: i) mix; ii) bake.", "Steps: one) mix; two) bake."},
        {"version 1.2.3", "version one point two point three"},
        {"No numbers here.", "No numbers here."},
        {"", ""},
    });
}

// Project-made English grammars in place of the library's: they read bare numbers up to 999.
struct ToyEnglishGrammars {
    static inline std::vector<std::string> inputs;

    static char* normalize(const char* input, const char* language) {
        inputs.emplace_back(input);
        if (std::strcmp(language, "en") != 0) return nullptr;
        const auto spoken =
            textproc::fst::normalize_with(textproc::fst::testing::toy_grammars(), textproc::fst::Language::en, input);
        return spoken ? strdup(spoken->c_str()) : nullptr;
    }
    static void release(char* text) { std::free(text); }
    static constexpr GrammarTextNormalizer::Binding binding{normalize, release};
};

// Hands back the canonical decomposition of its input: a different text, but an equivalent one.
struct DecomposingGrammars {
    static char* normalize(const char* input, const char*) {
        std::string decomposed;
        for (const std::string& character : platform::text::graphemes(input)) {
            decomposed += character == "\xC3\xA9" ? std::string("e\xCC\x81") : character;
        }
        return strdup(decomposed.c_str());
    }
    static void release(char* text) { std::free(text); }
    static constexpr GrammarTextNormalizer::Binding binding{normalize, release};
};

TEST(EnglishTextNormalizer, AGrammarResultIsFinal) {
    ToyEnglishGrammars::inputs.clear();
    // The grammars spoke 23 but left 1999: the number rules do not run over their text.
    EXPECT_EQ(normalizeEnglishForSynthesis("I have 23 apples since 1999.", ToyEnglishGrammars::binding),
              "I have twenty three apples since 1999.");
    // The grammars see the text after the Roman-numeral pass.
    EXPECT_EQ(normalizeEnglishForSynthesis("Chapter (iv) and (v) of 12", ToyEnglishGrammars::binding),
              "Chapter (four) and (five) of twelve");
    ASSERT_EQ(ToyEnglishGrammars::inputs.size(), 2u);
    EXPECT_EQ(ToyEnglishGrammars::inputs[1], "Chapter (four) and (five) of 12");
    // Where they change nothing, the sentence normaliser and the number rules do the work.
    EXPECT_EQ(normalizeEnglishForSynthesis("in the 1980s", ToyEnglishGrammars::binding), "in the nineteen eighties");
}

TEST(EnglishTextNormalizer, AnEquivalentGrammarResultCountsAsUnchanged) {
    const std::string composed = "Caf\xC3\xA9 at 7:30 pm";
    EXPECT_EQ(normalizeEnglishForSynthesis(composed, DecomposingGrammars::binding), "Caf\xC3\xA9 at seven thirty PM");
}

TEST(EnglishTextNormalizer, PluralOfTheLastWord) {
    const SynthesisCase cases[] = {
        {"nineteen eighty", "nineteen eighties"},
        {"two thousand", "two thousands"},
        {"  ninety  ", "nineties"},
        {"a  b", "a bs"},
        {"", ""},
        {"   ", "   "},
    };
    for (const auto& c : cases) EXPECT_EQ(EnglishTextNormalizer::pluralizeLastWord(c.input), c.expected) << c.input;
}

TEST(EnglishTextNormalizer, ExpectedOrdinalSuffix) {
    const struct {
        std::int64_t value;
        const char* suffix;
    } cases[] = {
        {0, "th"},   {1, "st"},    {2, "nd"},   {3, "rd"},    {4, "th"},   {11, "th"},  {12, "th"},
        {13, "th"},  {21, "st"},   {22, "nd"},  {23, "rd"},   {101, "st"}, {111, "th"}, {112, "th"},
        {1013, "th"}, {-1, "th"}, {-22, "th"}, {std::numeric_limits<std::int64_t>::max(), "th"},
    };
    for (const auto& c : cases) EXPECT_EQ(EnglishTextNormalizer::expectedOrdinalSuffix(c.value), c.suffix) << c.value;
}

TEST(EnglishTextNormalizer, ShortUppercaseAcronyms) {
    const struct {
        const char* word;
        bool acronym;
    } cases[] = {
        {"AI", true},       {"NASA", true},    {"USB", true},     {"ABCDE", true},
        {"\xC3\x89T\xC3\x89", true},              // ÉTÉ
        {"E\xCC\x81T", true},                     // two characters, the first with a combining accent
        {"\xCE\x91\xCE\x92", true},               // Greek ΑΒ
        {"I", false},       {"UNESCO", false}, {"Ab", false},     {"A1", false},
        {"", false},        {"A-B", false},    {"\xC7\x85X", false},  // title-case ǅ
    };
    for (const auto& c : cases) EXPECT_EQ(isShortUppercaseAcronym(c.word), c.acronym) << c.word;
}

TEST(EnglishTextNormalizer, LetterSpelledWords) {
    EXPECT_EQ(letterSpelledWords(), (std::set<std::string>{"AI", "US"}));
}

TEST(EnglishTextNormalizer, ThreadsShareThePatterns) {
    const std::string text = "Chapter (iv) and (v): at 7:30 pm in the '90s, 3.14 and 21st of 2024.";
    const std::string expected =
        "Chapter (four) and (five): at seven thirty PM in the nineties, three point one four and twenty first of "
        "twenty twenty four.";
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 20; ++round) results[i] = normalizeEnglishForSynthesis(text);
        });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
}  // namespace coravox
