/*
 * Runs text through tokenize, applyNumbers and joinTokens under three option settings and compares
 * the joined result; further tests build tokens by hand or call the matchers directly.
 * applyNumbers tries slash numbers, fractions, phones, spoken digits, ranges and decimals before a
 * single cardinal, so many rows also pin which matcher wins. Joined text hides roles and token
 * boundaries, which is why some tests compare tokens instead.
 */
#include <string>

#include <gtest/gtest.h>

#include "core/text/czech_normalizer.h"

namespace velmar {
namespace {

// applyNumbers edits the vector in place, so the join afterwards shows its result. Options not
// passed in keep their defaults.
std::string numberPass(std::string_view text, bool smallNumbersAsDigits, bool currencyAndPercent) {
    NormalizationOptions options;
    options.smallNumbersAsDigits = smallNumbersAsDigits;
    options.currencyAndPercent = currencyAndPercent;
    const CzechNormalizer normalizer(options);
    auto tokens = CzechNormalizer::tokenize(text);
    normalizer.applyNumbers(tokens);
    return CzechNormalizer::joinTokens(tokens);
}

TEST(CzechNumberPass, WritesNumbersInDigits) {
    struct Case {
        const char* text;
        // Two to nine turn into digits before a count or unit word: ‹tři kusy› gives 3 kusy, while
        // ‹tři děti› stays. From ten up a cardinal is written in digits whatever follows.
        const char* initial;      // small numbers as words, symbols on
        // One is stricter than two to nine: it still needs a count or unit after it, so ‹jedno
        // procento› gives 1 % but a lone ‹jeden› stays a word. Zero stays a word even here, unless
        // it is part of a decimal.
        const char* smallDigits;  // small numbers as digits, symbols on
        // Switching symbols off does not stop the unit word from counting as a unit, so ‹pět
        // procent› still gets its digit.
        const char* noSymbols;    // small numbers as words, symbols off
    };
    // Some rows show a matcher declining and the parts being read singly. ‹pět až deset› has no
    // count after it and starts below ten, so without small digits the range is refused: 5 stays a
    // word and 10 is written. ‹dvacet až deset› is refused because it falls. ‹sto dvacet tři čtyři
    // sta padesát šest› makes two phone groups, not three, so it ends as two cardinals.
    // ‹12345/2024 procent› keeps its word because the loop steps past a slash number without
    // looking for a unit.
    const Case cases[] = {
        // Money and per cent.
        {"Stojí to dvacet pět korun.", "Stojí to 25 Kč.", "Stojí to 25 Kč.", "Stojí to 25 korun."},
        {"25 korun", "25 Kč", "25 Kč", "25 korun"},
        {"25korun", "25 Kč", "25 Kč", "25korun"},
        {"12500 korun", "12 500 Kč", "12 500 Kč", "12 500 korun"},
        {"dvacet pět tisíc korun", "25 000 Kč", "25 000 Kč", "25 000 korun"},
        {"tisíc korun", "1000 Kč", "1000 Kč", "1000 korun"},
        {"dva tisíce pět set korun", "2500 Kč", "2500 Kč", "2500 korun"},
        {"deset kč", "10 Kč", "10 Kč", "10 kč"},
        {"pět korunách", "5 Kč", "5 Kč", "5 korunách"},
        {"dvacet eur", "20 eur", "20 eur", "20 eur"},
        {"pět dolarů", "5 dolarů", "5 dolarů", "5 dolarů"},
        {"pět procent", "5 %", "5 %", "5 procent"},
        {"25 procent", "25 %", "25 %", "25 procent"},
        {"jedno procento", "jedno procento", "1 %", "jedno procento"},
        // Counts.
        {"pět lidí", "5 lidí", "5 lidí", "5 lidí"},
        {"tři kusy", "3 kusy", "3 kusy", "3 kusy"},
        {"pět minut", "5 minut", "5 minut", "5 minut"},
        {"Mám tři děti.", "Mám tři děti.", "Mám 3 děti.", "Mám tři děti."},
        {"jeden kus", "jeden kus", "1 kus", "jeden kus"},
        {"tři", "tři", "3", "tři"},
        {"jeden", "jeden", "jeden", "jeden"},
        {"nula", "nula", "nula", "nula"},
        {"nula procent", "nula procent", "nula procent", "nula procent"},
        {"deset", "10", "10", "10"},
        {"v roce dva tisíce dvacet pět", "v roce 2025", "v roce 2025", "v roce 2025"},
        {"dva tisíce", "2000", "2000", "2000"},
        {"dvanáct tisíc", "12 000", "12 000", "12 000"},
        {"tři sta tisíc", "300 000", "300 000", "300 000"},
        // One thousand group per number.
        {"dva tisíce tři tisíce korun", "2000 3000 Kč", "2000 3000 Kč", "2000 3000 korun"},
        {"v roce dva tisíce dvacet pět tisíc lidí", "v roce 2000 25 000 lidí", "v roce 2000 25 000 lidí",
         "v roce 2000 25 000 lidí"},
        {"Přišlo Dvacet Lidí", "Přišlo 20 Lidí", "Přišlo 20 Lidí", "Přišlo 20 Lidí"},
        // Decimals.
        {"tři celé pět", "3,5", "3,5", "3,5"},
        {"nula celá pět", "0,5", "0,5", "0,5"},
        {"deset celých dvacet pět", "10,25", "10,25", "10,25"},
        {"dvě celé dvacet pět procenta", "2,25 %", "2,25 %", "2,25 procenta"},
        {"dva a půl procenta", "2,5 %", "2,5 %", "2,5 procenta"},
        {"tři a půl hodiny", "3,5 hodiny", "3,5 hodiny", "3,5 hodiny"},
        {"dva a půl", "dva a půl", "2,5", "dva a půl"},
        {"jeden a půl", "jeden a půl", "1,5", "jeden a půl"},
        {"dva a půl tisíce", "2500", "2500", "2500"},
        {"dvanáct a půl tisíce", "12 500", "12 500", "12 500"},
        {"dvanáct a půl", "12,5", "12,5", "12,5"},
        // Ranges.
        {"pět až deset procent", "5–10 %", "5–10 %", "5–10 procent"},
        {"pět až deset lidí", "5–10 lidí", "5–10 lidí", "5–10 lidí"},
        {"deset až dvacet", "10–20", "10–20", "10–20"},
        {"pět až deset", "pět až 10", "5–10", "pět až 10"},
        {"dvacet až deset", "20 až 10", "20 až 10", "20 až 10"},
        {"jedna až pět procent", "1–5 %", "1–5 %", "1–5 procent"},
        {"jedna až pět", "jedna až pět", "jedna až 5", "jedna až pět"},
        {"od pěti do deseti lidí", "od 5 do 10 lidí", "od 5 do 10 lidí", "od 5 do 10 lidí"},
        {"pěti do deseti lidí", "pěti do 10 lidí", "5 do 10 lidí", "pěti do 10 lidí"},  // "do" needs "od"
        // "v" or "ve" as the digits are read.
        {"v dvaceti případech", "ve 20 případech", "ve 20 případech", "ve 20 případech"},
        {"v patnácti procentech", "v 15 %", "v 15 %", "v 15 procentech"},
        {"ve dvou až třech procentech", "ve 2–3 %", "ve 2–3 %", "ve 2–3 procentech"},
        {"ve dvou případech", "ve dvou případech", "ve 2 případech", "ve dvou případech"},
        {"ve sedmi případech", "ve sedmi případech", "v 7 případech", "ve sedmi případech"},
        {"V třiceti procentech", "Ve 30 %", "Ve 30 %", "Ve 30 procentech"},
        {"ve sto procentech", "ve 100 %", "ve 100 %", "ve 100 procentech"},
        {"v sto dvaceti případech", "v 120 případech", "v 120 případech", "v 120 případech"},
        // Phone numbers.
        {"plus čtyři sta dvacet sedm set sedmdesát sedm sto dvacet tři čtyři sta padesát šest",
         "+420 777 123 456", "+420 777 123 456", "+420 777 123 456"},
        {"+420 777 123 456", "+420 777 123 456", "+420 777 123 456", "+420 777 123 456"},
        {"volej na +420, 777, 123, 456", "volej na +420 777 123 456", "volej na +420 777 123 456",
         "volej na +420 777 123 456"},
        {"777123456", "777 123 456", "777 123 456", "777 123 456"},
        {"777, 123, 456", "777 123 456", "777 123 456", "777 123 456"},
        {"sto dvacet tři čtyři sta padesát šest sedm set osmdesát devět", "123 456 789", "123 456 789",
         "123 456 789"},
        {"sto dvacet tři čtyři sta padesát šest", "123 456", "123 456", "123 456"},
        {"plus 777 123 456", "plus 777 123 456", "plus 777 123 456", "plus 777 123 456"},
        // Long numbers and reference numbers.
        {"1234567", "1 234 567", "1 234 567", "1 234 567"},
        {"0012345", "12 345", "12 345", "12 345"},
        {"4567", "4567", "4567", "4567"},
        {"123-45/2024", "123-45/2024", "123-45/2024", "123-45/2024"},
        {"123456/2024", "123456/2024", "123456/2024", "123456/2024"},
        {"123 / 2024", "123 / 2024", "123 / 2024", "123 / 2024"},
        {"č. 12 - 345 / 2024", "č. 12 - 345 / 2024", "č. 12 - 345 / 2024", "č. 12 - 345 / 2024"},
        {"12345/2024 procent", "12345/2024 procent", "12345/2024 procent", "12345/2024 procent"},
        {"12345-6", "12 345-6", "12 345-6", "12 345-6"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports all failing rows, each
    // named by its input.
    for (const auto& c : cases) {
        EXPECT_EQ(numberPass(c.text, false, true), c.initial) << c.text;
        EXPECT_EQ(numberPass(c.text, true, true), c.smallDigits) << c.text;
        EXPECT_EQ(numberPass(c.text, false, false), c.noSymbols) << c.text;
    }
}

// A unit word after a time or date must stay a word, while the plain 25 in the same list still
// gets its symbol. Setting the roles by hand keeps the test independent of how tokenize assigns
// them.
TEST(CzechNumberPass, LeavesTimesAndDatesAlone) {
    using Kind = Token::Kind;
    using Role = Token::Role;
    CzechNormalizer::Tokens tokens{
        {"9:30", "", Kind::number, Role::time},   {"procent", " ", Kind::word, Role::plain},
        {"16. 10.", " ", Kind::number, Role::date}, {"korun", " ", Kind::word, Role::plain},
        {"25", " ", Kind::number, Role::plain},    {"procent", " ", Kind::word, Role::plain},
    };
    // The default options must have currencyAndPercent on, or the last pair would stay ‹25
    // procent›.
    const CzechNormalizer normalizer;
    normalizer.applyNumbers(tokens);
    EXPECT_EQ(CzechNormalizer::joinTokens(tokens), "9:30 procent 16. 10. korun 25 %");
    // The joined text cannot show that the symbol carries the unit role.
    EXPECT_EQ(tokens.back(), (Token{"%", " ", Kind::word, Role::unit}));
}

// A new number takes the spacing of the first token it replaces, here a newline and a space, while
// a symbol gets a single space, so the double space before ‹korun› goes. The slash number keeps
// its inner spaces and the plain role, unlike the spoken 25, which becomes a count.
TEST(CzechNumberPass, CreatedTokens) {
    using Kind = Token::Kind;
    using Role = Token::Role;
    const CzechNormalizer normalizer;
    auto tokens = CzechNormalizer::tokenize("Za\n dvacet pět  korun, číslo 123 / 2024");
    normalizer.applyNumbers(tokens);
    const CzechNormalizer::Tokens expected{
        {"Za", "", Kind::word, Role::plain},
        {"25", "\n ", Kind::number, Role::count},
        {"Kč", " ", Kind::word, Role::unit},
        {",", "", Kind::punct, Role::plain},
        {"číslo", " ", Kind::word, Role::plain},
        {"123 / 2024", " ", Kind::number, Role::plain},
    };
    // Comparing tokens also proves the merge: ‹123›, ‹/› and ‹2024› must end as one token, which
    // joined text could not tell from three.
    EXPECT_EQ(tokens, expected);
}

// The matchers only report the replacement text and how many tokens it covers; splicing is left to
// applyNumbers, so one const token list can serve several calls.
TEST(CzechNumberPass, Matchers) {
    const CzechNormalizer normalizer;
    const auto tokens = CzechNormalizer::tokenize("pět až deset lidí");
    // The length 3 leaves out ‹lidí›, yet that count noun is what lets a range starting at 5
    // through whatever smallNumbersAsDigits says.
    EXPECT_EQ(normalizer.matchRange(tokens, 0), (CzechNormalizer::TextMatch{"5\u201310", 3}));
    // After ‹deset› comes ‹lidí›, neither a separator nor a second number.
    EXPECT_EQ(normalizer.matchRange(tokens, 2), std::nullopt);
    EXPECT_EQ(normalizer.matchDecimal(tokens, 0), std::nullopt);
    // The five tokens include ‹plus› and ‹420›, since the length covers the prefix too.
    EXPECT_EQ(CzechNormalizer::matchPhone(CzechNormalizer::tokenize("plus 420 777 123 456"), 0),
              (CzechNormalizer::TextMatch{"+420 777 123 456", 5}));
    EXPECT_EQ(CzechNormalizer::matchSlashNumber(CzechNormalizer::tokenize("2024/25"), 0),
              (CzechNormalizer::TextMatch{"2024/25", 3}));
    // The part after the slash needs two to six digits, so a single 2 is refused.
    EXPECT_EQ(CzechNormalizer::matchSlashNumber(CzechNormalizer::tokenize("2024/2"), 0), std::nullopt);
    EXPECT_EQ(CzechNormalizer::unitSymbol("procentech"), "%");
    EXPECT_EQ(CzechNormalizer::unitSymbol("eur"), std::nullopt);
    // ‹korunách› is missing from countNouns and passes through its symbol; ‹kg› is the reverse, a
    // count noun with no symbol.
    EXPECT_TRUE(CzechNormalizer::isCountOrUnit("korunách"));
    EXPECT_TRUE(CzechNormalizer::isCountOrUnit("kg"));
    EXPECT_FALSE(CzechNormalizer::isCountOrUnit("děti"));
    // Adding or removing a noun must change this number; a repeated word would not, since the set
    // drops duplicates.
    EXPECT_EQ(CzechNormalizer::countNouns().size(), 68u);
}

}  // namespace
}  // namespace velmar
