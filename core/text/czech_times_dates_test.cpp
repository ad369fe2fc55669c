/*
 * Checks how CzechNormalizer turns spoken Czech times and dates into written ones, and how it
 * drops a time or date that the speaker corrects. The text is split into tokens, the time pass and
 * then the date pass rewrite that list in place, and the tokens are joined again for comparison.
 * The order matters, because the date pass works on what the time pass has left. Corrections are
 * tested apart from this, on plain strings that already hold written times and dates. The tables
 * also hold many phrases that must come out unchanged, and these guard against reading too much.
 */
#include <string>

#include <gtest/gtest.h>

#include "core/text/czech_normalizer.h"

namespace velmar {
namespace {

using TimeStyle = NormalizationOptions::TimeStyle;
using DateStyle = NormalizationOptions::DateStyle;

// Sets just the two styles, so the other options keep their defaults. The date style may be left
// out because the time tests never run the date pass.
NormalizationOptions styled(TimeStyle time, DateStyle date = DateStyle::spaced) {
    NormalizationOptions options;
    options.timeStyle = time;
    options.dateStyle = date;
    return options;
}

// Runs the time pass alone, so a phrase meant for the date pass stays in words here: "do
// patnáctého" is unchanged, while datePass gives "do 15." for it.
std::string timePass(std::string_view text, TimeStyle style) {
    const CzechNormalizer normalizer(styled(style));
    auto tokens = CzechNormalizer::tokenize(text);
    normalizer.applyTimes(tokens);
    return CzechNormalizer::joinTokens(tokens);
}

// Dates are always looked for after times, as normalising does it.
std::string datePass(std::string_view text, DateStyle style) {
    // The time style is fixed to colon, so a phrase read as a time looks the same in each date
    // column, as "do 15:00" does.
    const CzechNormalizer normalizer(styled(TimeStyle::colon, style));
    auto tokens = CzechNormalizer::tokenize(text);
    // Both passes change the same token list. The time pass takes "do patnácté" as 15:00 before
    // the date pass looks for ordinals after "do".
    normalizer.applyTimes(tokens);
    normalizer.applyDates(tokens);
    return CzechNormalizer::joinTokens(tokens);
}

// Each row gives one text and its result in three styles. A bare hour is not always enough: "v
// deset" becomes "v 10:00", but "v pět" stays until a daypart settles it, so that "v pět večer"
// gives 5 + 12 = "v 17:00". When adding a row, check its neighbours too, because several differ by
// a single word that decides whether there is a time at all.
TEST(CzechTimePass, ReadsSpokenAndWrittenTimesInEachStyle) {
    // The styles differ in two ways only: the mark between hour and minutes, and a zero before a
    // one-digit hour. Thus 8:15 is "8:15", "8.15" and "08:15", while 12:30 gets no extra digit
    // when padded.
    struct Case {
        const char* text;
        const char* colon;
        const char* dot;
        const char* padded;
    };
    // Halves and quarters name the coming hour, so the written hour is one less: "půl deváté" is 9
    // - 1 = 8, giving 8:30, and "čtvrt na osm" is 7:15. Hour one wraps to twelve, so "půl jedné"
    // is 12:30. The daypart word vanishes only when it has shifted the hour; "ve dvanáct
    // odpoledne" and "ve 14:30 odpoledne" keep theirs. The preposition is chosen anew for the new
    // hour ("ve tři odpoledne" gives "v 15:00"), but a plain "v 14:30" keeps the one it had.
    const Case cases[] = {
        // Dayparts: afternoon and evening turn 1 to 11 into 13 to 23 and go
        // into the time; morning stays a word.
        {"Přijď ve tři odpoledne.", "Přijď v 15:00.", "Přijď v 15.00.", "Přijď v 15:00."},
        {"v devět patnáct večer", "ve 21:15", "ve 21.15", "ve 21:15"},
        {"v sedm ráno", "v 7:00 ráno", "v 7.00 ráno", "v 07:00 ráno"},
        {"ve dvanáct odpoledne", "ve 12:00 odpoledne", "ve 12.00 odpoledne", "ve 12:00 odpoledne"},
        {"ve dvě odpoledne", "ve 14:00", "ve 14.00", "ve 14:00"},
        {"v pět večer", "v 17:00", "v 17.00", "v 17:00"},
        {"9:30 večer", "21:30", "21.30", "21:30"},
        {"ve 14:30 odpoledne", "ve 14:30 odpoledne", "ve 14.30 odpoledne", "ve 14:30 odpoledne"},
        {"v devět odpo", "ve 21:00", "ve 21.00", "ve 21:00"},
        // "v" or "ve" as the written hour is read.
        {"ve čtvrt na devět", "v 8:15", "v 8.15", "v 08:15"},
        {"ve tři čtvrtě na devět", "v 8:45", "v 8.45", "v 08:45"},
        {"v půl jedné", "ve 12:30", "ve 12.30", "ve 12:30"},
        {"v půl dvanácté", "v 11:30", "v 11.30", "v 11:30"},
        {"VE ČTVRT NA OSM", "V 7:15", "V 7.15", "V 07:15"},
        {"v jedenáct večer", "ve 23:00", "ve 23.00", "ve 23:00"},
        {"ve tři hodiny odpoledne", "v 15:00", "v 15.00", "v 15:00"},
        {"v 9:30 večer", "ve 21:30", "ve 21.30", "ve 21:30"},
        {"v 14:30", "v 14:30", "v 14.30", "v 14:30"},
        {"ve 3 hodiny", "ve 3:00", "ve 3.00", "ve 03:00"},
        // Half past and quarters.
        {"Začínáme v půl třetí.", "Začínáme ve 2:30.", "Začínáme ve 2.30.", "Začínáme ve 02:30."},
        {"půl jedné", "12:30", "12.30", "12:30"},
        {"o půl deváté", "o 8:30", "o 8.30", "o 08:30"},
        {"Ve čtvrt na osm.", "V 7:15.", "V 7.15.", "V 07:15."},
        {"Tři čtvrtě na jednu.", "12:45.", "12.45.", "12:45."},
        {"čtvrt na dvanáct", "11:15", "11.15", "11:15"},
        {"čtvrt na", "čtvrt na", "čtvrt na", "čtvrt na"},
        {"čtvrt na třináct", "čtvrt na třináct", "čtvrt na třináct", "čtvrt na třináct"},
        {"v půl", "v půl", "v půl", "v půl"},
        // Ranges and prepositions.
        {"Od devíti do jedenácti.", "Od 9:00 do 11:00.", "Od 9.00 do 11.00.", "Od 09:00 do 11:00."},
        {"mezi osmou a devátou", "mezi 8:00 a 9:00", "mezi 8.00 a 9.00", "mezi 08:00 a 09:00"},
        {"v osm a v devět", "v 8:00 a v 9:00", "v 8.00 a v 9.00", "v 08:00 a v 09:00"},
        {"kolem desáté", "kolem 10:00", "kolem 10.00", "kolem 10:00"},
        {"od osmi do devíti hodin", "od 8:00 do 9:00", "od 8.00 do 9.00", "od 08:00 do 09:00"},
        {"do dvanácti", "do 12:00", "do 12.00", "do 12:00"},
        {"od pěti do deseti", "od pěti do 10:00", "od pěti do 10.00", "od pěti do 10:00"},
        {"od pěti do deseti lidí", "od pěti do deseti lidí", "od pěti do deseti lidí", "od pěti do deseti lidí"},
        {"Budu tam v deset.", "Budu tam v 10:00.", "Budu tam v 10.00.", "Budu tam v 10:00."},
        {"ve dvě", "ve dvě", "ve dvě", "ve dvě"},
        {"v jednu", "v jednu", "v jednu", "v jednu"},
        {"v pět", "v pět", "v pět", "v pět"},
        {"o páté", "o páté", "o páté", "o páté"},
        {"o páté odpoledne", "o 17:00", "o 17.00", "o 17:00"},
        {"O deváté večer.", "O 21:00.", "O 21.00.", "O 21:00."},
        {"o šesté", "o 6:00", "o 6.00", "o 06:00"},
        {"od 9 do 11", "od 9 do 11", "od 9 do 11", "od 9 do 11"},
        // The second half of a range follows the first; a count noun after
        // the range makes it a count.
        {"od osmi do devíti jsem tady", "od 8:00 do 9:00 jsem tady", "od 8.00 do 9.00 jsem tady",
         "od 08:00 do 09:00 jsem tady"},
        {"mezi osmou a devátou jsem tady", "mezi 8:00 a 9:00 jsem tady", "mezi 8.00 a 9.00 jsem tady",
         "mezi 08:00 a 09:00 jsem tady"},
        {"od osmi do deseti hodin", "od 8:00 do 10:00", "od 8.00 do 10.00", "od 08:00 do 10:00"},
        {"od osmi do deseti lidí", "od osmi do deseti lidí", "od osmi do deseti lidí", "od osmi do deseti lidí"},
        {"od osmi až do deseti minut", "od 8:00 až do deseti minut", "od 8.00 až do deseti minut",
         "od 08:00 až do deseti minut"},
        {"od tří do pěti jsem tady", "od tří do pěti jsem tady", "od tří do pěti jsem tady",
         "od tří do pěti jsem tady"},
        // A "nula" going on with a number is a digit.
        {"sedm set dvacet jedna, nula nula nula", "sedm set dvacet jedna, nula nula nula",
         "sedm set dvacet jedna, nula nula nula", "sedm set dvacet jedna, nula nula nula"},
        {"721 nula nula", "721 nula nula", "721 nula nula", "721 nula nula"},
        // Zeros said one by one are digits without time context, and a time with it.
        {"nula nula", "nula nula", "nula nula", "nula nula"},
        {"v nula nula", "v 0:00", "v 0.00", "v 00:00"},
        {"jedna, v nula nula", "jedna, v 0:00", "jedna, v 0.00", "jedna, v 00:00"},
        {"pět, nula hodin ráno", "pět, 0:00 ráno", "pět, 0.00 ráno", "pět, 00:00 ráno"},
        // A masculine ordinal is a day, never an hour; the feminine is the hour.
        {"do patnáctého", "do patnáctého", "do patnáctého", "do patnáctého"},
        {"od osmého do dvanáctého", "od osmého do dvanáctého", "od osmého do dvanáctého", "od osmého do dvanáctého"},
        {"po patnáctém", "po patnáctém", "po patnáctém", "po patnáctém"},
        {"o šestém", "o šestém", "o šestém", "o šestém"},
        {"do patnácté", "do 15:00", "do 15.00", "do 15:00"},
        {"po šesté večer", "po 18:00", "po 18.00", "po 18:00"},
        // Hour nouns and minutes.
        {"V 9 hodin 30 minut.", "V 9:30.", "V 9.30.", "V 09:30."},
        {"v devět hodin", "v 9:00", "v 9.00", "v 09:00"},
        {"v 9 hodin", "v 9:00", "v 9.00", "v 09:00"},
        {"V DEVĚT HODIN", "V 9:00", "V 9.00", "V 09:00"},
        {"devět hodin večer", "21:00", "21.00", "21:00"},
        {"devět hodin", "devět hodin", "devět hodin", "devět hodin"},
        {"v devět hodin třicet", "v 9:30", "v 9.30", "v 09:30"},
        {"deset třicet", "10:30", "10.30", "10:30"},
        {"v deset třicet pět", "v 10:35", "v 10.35", "v 10:35"},
        {"jedenáct dvacet pět", "11:25", "11.25", "11:25"},
        {"pět dvacet", "5:20", "5.20", "05:20"},
        {"devět nula pět", "9:05", "9.05", "09:05"},
        {"devět pět", "devět pět", "devět pět", "devět pět"},
        {"v 9 05", "v 9:05", "v 9.05", "v 09:05"},
        {"9 05", "9 05", "9 05", "9 05"},
        {"třináct třicet", "třináct třicet", "třináct třicet", "třináct třicet"},
        {"ve třináct třicet", "ve 13:30", "ve 13.30", "ve 13:30"},
        {"dvacet pět minut", "dvacet pět minut", "dvacet pět minut", "dvacet pět minut"},
        {"Mám tři děti.", "Mám tři děti.", "Mám tři děti.", "Mám tři děti."},
        // Written times.
        {"Sraz v 9:30.", "Sraz v 9:30.", "Sraz v 9.30.", "Sraz v 09:30."},
        {"24:00", "24:00", "24.00", "24:00"},
        {"25:00", "25:00", "25:00", "25:00"},
        {"9:60", "9:60", "9:60", "9:60"},
        {"0:05", "0:05", "0.05", "00:05"},
        {"v 9.30", "v 9.30", "v 9.30", "v 9.30"},
        // A correction keeps both times here; the clean-up drops one later.
        {"v devět, pardon, v deset", "v 9:00, pardon, v 10:00", "v 9.00, pardon, v 10.00",
         "v 09:00, pardon, v 10:00"},
    };
    // Each style starts from freshly made tokens, so one style cannot affect the next. EXPECT lets
    // the loop go on after a failure, and the streamed text tells which row failed.
    for (const auto& c : cases) {
        EXPECT_EQ(timePass(c.text, TimeStyle::colon), c.colon) << c.text;
        EXPECT_EQ(timePass(c.text, TimeStyle::dot), c.dot) << c.text;
        EXPECT_EQ(timePass(c.text, TimeStyle::padded), c.padded) << c.text;
    }
}

// A match holds the hour, the minutes and the number of tokens used, counted from the index. In
// "ve čtvrt na osm" the match starts after "ve" and covers "čtvrt", "na" and "osm", hence {7, 15,
// 3}. A wrong count would make the caller replace too few or too many words.
TEST(CzechTimePass, MatchTimeCoversTheWholePhrase) {
    struct Case {
        const char* text;
        // A position in the token list, not in the text. The last row asks for token 5 of a list
        // of two, which must give no match and not read past the end.
        std::size_t index;
        // Empty where no time starts at the index. "tři" matches before "odpoledne" but not at the
        // end of "ve tři", so the words around the number decide, not the number alone.
        std::optional<CzechNormalizer::TimeMatch> expected;
    };
    const Case cases[] = {
        {"ve čtvrt na osm", 1, CzechNormalizer::TimeMatch{7, 15, 3}},
        {"tři čtvrtě na jednu", 0, CzechNormalizer::TimeMatch{12, 45, 4}},
        {"v 9 hodin 30 minut", 1, CzechNormalizer::TimeMatch{9, 30, 4}},
        {"v devět hodin", 1, CzechNormalizer::TimeMatch{9, 0, 2}},
        {"v deset třicet pět", 1, CzechNormalizer::TimeMatch{10, 35, 3}},
        // The offset is added by the pass, not by the match.
        {"ve tři odpoledne", 1, CzechNormalizer::TimeMatch{3, 0, 1}},
        {"ve tři", 1, std::nullopt},
        {"ve tři", 5, std::nullopt},
    };
    for (const auto& c : cases) {
        // Called without a normaliser object, so no style plays a part: the match is in numbers,
        // and writing them out is left to the pass.
        EXPECT_EQ(CzechNormalizer::matchTime(CzechNormalizer::tokenize(c.text), c.index), c.expected) << c.text;
    }
    // The extra parentheses are needed, because the macro would otherwise split its arguments at
    // the comma inside the braces.
    EXPECT_EQ(CzechNormalizer::clockTime("9:30"), (std::pair{9, 30}));
    // 24 is accepted as an hour with zero minutes, in line with the "24:00" row above, while 25 is
    // refused.
    EXPECT_EQ(CzechNormalizer::clockTime("24:00"), (std::pair{24, 0}));
    EXPECT_EQ(CzechNormalizer::clockTime(":9:30:"), (std::pair{9, 30}));  // empty pieces are dropped
    EXPECT_EQ(CzechNormalizer::clockTime("25:00"), std::nullopt);
    // There must be exactly two pieces between the colons: this text has three, and "930" below
    // has one.
    EXPECT_EQ(CzechNormalizer::clockTime("9:30:15"), std::nullopt);
    EXPECT_EQ(CzechNormalizer::clockTime("930"), std::nullopt);
}

// A second run over the same tokens must change nothing. The written time is a single token with
// its own role, which sets it apart from a number fresh from the tokeniser, whose role is plain.
TEST(CzechTimePass, WrittenTimesAreNotReadTwice) {
    // Built with the default options, so the expected "9:00" also depends on the default style
    // using a colon and no leading zero.
    CzechNormalizer normalizer;
    auto tokens = CzechNormalizer::tokenize("v devět hodin");
    normalizer.applyTimes(tokens);
    // "devět" and "hodin" have become one token, so three tokens are now two. ASSERT stops the
    // test here if that fails, since the next line reads tokens[1].
    ASSERT_EQ(tokens.size(), 2u);
    // The new token keeps the white space that stood before "devět", so joining still puts a space
    // after "v".
    EXPECT_EQ(tokens[1], (Token{"9:00", " ", Token::Kind::number, Token::Role::time}));
    normalizer.applyTimes(tokens);
    EXPECT_EQ(CzechNormalizer::joinTokens(tokens), "v 9:00");
}

// Each row runs through both passes in three date styles. A month is needed for the styles to
// differ; a lone day such as "5." looks the same in each. Without a month name, spoken numbers
// need a cue: "dne dvacet dvanáct" is 20. 12., but "dvacet dvanáct" alone stays in words.
TEST(CzechDatePass, ReadsDatesInEachStyle) {
    // The month word is written in the genitive whatever form was said, so "16. prosinec 2026"
    // gives "16. prosince 2026".
    struct Case {
        const char* text;
        const char* spaced;
        const char* compact;
        const char* monthWord;
    };
    // Tens and units of an ordinal add up to one day, so "dvacátého pátého prosince" is 20 + 5 =
    // 25. and month 12, but "pátého šestého" is day 5 and month 6. A sentence's full stop merges
    // with the one that ends a numeric month: "prvního září." gives "1. 9.", not "1. 9..". After a
    // year or a month word the full stop stays. Day 32 and month 13 are out of range and leave the
    // text alone.
    const Case cases[] = {
        {"16.10.2026", "16. 10. 2026", "16.10.2026", "16. října 2026"},
        {"do 16.10. prosím", "do 16. 10. prosím", "do 16.10. prosím", "do 16. října prosím"},
        {"16. 10.", "16. 10.", "16.10.", "16. října"},
        // A close dotted pair whose period ends the text or a sentence is no date:
        // the assembler gave that period (‹verzi 4.2›), and it spaces the dates
        // the recogniser closed itself.
        {"verzi 4.2.", "verzi 4.2.", "verzi 4.2.", "verzi 4.2."},
        {"verzi 4.2. Pak", "verzi 4.2. Pak", "verzi 4.2. Pak", "verzi 4.2. Pak"},
        {"16. října", "16. 10.", "16.10.", "16. října"},
        {"16. prosinec 2026", "16. 12. 2026", "16.12.2026", "16. prosince 2026"},
        {"Termín 16. 10. 2026.", "Termín 16. 10. 2026.", "Termín 16.10.2026.", "Termín 16. října 2026."},
        {"dvacátého pátého prosince dva tisíce dvacet šest", "25. 12. 2026", "25.12.2026", "25. prosince 2026"},
        {"pětadvacátého prosince", "25. 12.", "25.12.", "25. prosince"},
        {"třicátého prvního března", "31. 3.", "31.3.", "31. března"},
        {"pátého šestého", "5. 6.", "5.6.", "5. června"},
        {"prvního ledna 2027", "1. 1. 2027", "1.1.2027", "1. ledna 2027"},
        {"Přijedu prvního září.", "Přijedu 1. 9.", "Přijedu 1.9.", "Přijedu 1. září."},
        {"dne dvacet dvanáct", "dne 20. 12.", "dne 20.12.", "dne 20. prosince"},
        {"v úterý dvacet pět tři", "v úterý 25. 3.", "v úterý 25.3.", "v úterý 25. března"},
        {"dne pátého května dva tisíce", "dne 5. 5. 2000", "dne 5.5.2000", "dne 5. května 2000"},
        {"Sejdeme se 16. října, teda ne 17. října.", "Sejdeme se 16. 10., teda ne 17. 10.",
         "Sejdeme se 16.10., teda ne 17.10.", "Sejdeme se 16. října, teda ne 17. října."},
        // A lone ordinal day after a weekday or "dne"; its full stop merges.
        {"V pondělí pátého.", "V pondělí 5.", "V pondělí 5.", "V pondělí 5."},
        {"v pátek třináctého", "v pátek 13.", "v pátek 13.", "v pátek 13."},
        {"dne dvacátého", "dne 20.", "dne 20.", "dne 20."},
        {"V pondělí pátého .", "V pondělí 5. .", "V pondělí 5. .", "V pondělí 5. ."},
        // A day's ordinal after a range preposition; before a month both ends
        // of a range are days.
        {"do patnáctého", "do 15.", "do 15.", "do 15."},
        {"Zaplaťte do patnáctého.", "Zaplaťte do 15.", "Zaplaťte do 15.", "Zaplaťte do 15."},
        {"od osmého do dvanáctého července", "od 8. do 12. 7.", "od 8. do 12.7.", "od 8. do 12. července"},
        {"od dvacátého do dvacátého pátého června", "od 20. do 25. 6.", "od 20. do 25.6.", "od 20. do 25. června"},
        {"kolem dvacátého pátého", "kolem 25.", "kolem 25.", "kolem 25."},
        {"mezi pátým a desátým", "mezi 5. a 10.", "mezi 5. a 10.", "mezi 5. a 10."},
        {"po patnáctém", "po 15.", "po 15.", "po 15."},
        {"do patnácté", "do 15:00", "do 15:00", "do 15:00"},
        {"do třetího patra", "do třetího patra", "do třetího patra", "do třetího patra"},
        {"od devětatřicátého", "od devětatřicátého", "od devětatřicátého", "od devětatřicátého"},
        // No date.
        {"prvního", "prvního", "prvního", "prvního"},
        {"32. 10.", "32. 10.", "32. 10.", "32. 10."},
        {"16. 13.", "16. 13.", "16. 13.", "16. 13."},
        {"dne 5.", "dne 5.", "dne 5.", "dne 5."},
        {"dvacet dvanáct", "dvacet dvanáct", "dvacet dvanáct", "dvacet dvanáct"},
    };
    // The style columns are compared one by one, so a failure shows whether the reading is wrong
    // in general or just one style's spelling.
    for (const auto& c : cases) {
        EXPECT_EQ(datePass(c.text, DateStyle::spaced), c.spaced) << c.text;
        EXPECT_EQ(datePass(c.text, DateStyle::compact), c.compact) << c.text;
        EXPECT_EQ(datePass(c.text, DateStyle::monthWord), c.monthWord) << c.text;
    }
}

// The two style settings must not influence each other. Each row pairs a different time style with
// a different date style and expects both in the same sentence.
TEST(CzechDatePass, DatesAfterTimesKeepTheTimeStyle) {
    struct Case {
        TimeStyle time;
        DateStyle date;
        const char* expected;
    };
    const Case cases[] = {
        {TimeStyle::colon, DateStyle::spaced, "v pondělí 16. 10. v 9:30"},
        {TimeStyle::dot, DateStyle::compact, "v pondělí 16.10. v 9.30"},
        {TimeStyle::padded, DateStyle::monthWord, "v pondělí 16. října v 09:30"},
    };
    for (const auto& c : cases) {
        const CzechNormalizer normalizer(styled(c.time, c.date));
        auto tokens = CzechNormalizer::tokenize("v pondělí šestnáctého října v devět třicet");
        // The same order as in datePass: "devět třicet" has already become a time token when the
        // date pass reads the day and month before it.
        normalizer.applyTimes(tokens);
        normalizer.applyDates(tokens);
        EXPECT_EQ(CzechNormalizer::joinTokens(tokens), c.expected);
    }
}

// Tests the small readers directly at chosen token positions. A NumberMatch holds the value and
// the number of tokens it took.
TEST(CzechDatePass, Readers) {
    // The full stop is a token of its own, so the positions are: 0 and 1 the ordinal words, 2
    // "16", 3 the stop, 4 to 7 the spoken year, 8 "1899" and 9 "2026".
    const auto tokens = CzechNormalizer::tokenize("dvacátého pátého 16. dva tisíce dvacet šest 1899 2026");
    EXPECT_EQ(CzechNormalizer::ordinalDay(tokens, 0), (NumberMatch{25, 2}));
    // Starting at the second word gives 5, not 25: the reader looks forward only, so a caller has
    // to start at the first word of the number.
    EXPECT_EQ(CzechNormalizer::ordinalDay(tokens, 1), (NumberMatch{5, 1}));
    // In digits the full stop belongs to the ordinal and is counted, hence two tokens.
    EXPECT_EQ(CzechNormalizer::ordinalDay(tokens, 2), (NumberMatch{16, 2}));
    // "dva" is a cardinal and not an ordinal, so it names no day here.
    EXPECT_EQ(CzechNormalizer::ordinalDay(tokens, 4), std::nullopt);
    EXPECT_EQ(CzechNormalizer::ordinalDay(tokens, 40), std::nullopt);
    // 2000 + 26 from four words; the digits "1899" that follow are not drawn into it.
    EXPECT_EQ(CzechNormalizer::matchYear(tokens, 4), (NumberMatch{2026, 4}));
    EXPECT_EQ(CzechNormalizer::matchYear(tokens, 8), (NumberMatch{1899, 1}));  // digits: any value
    EXPECT_EQ(CzechNormalizer::matchYear(tokens, 6), std::nullopt);            // 26 is no year
    EXPECT_EQ(CzechNormalizer::monthNumber("září"), 9);
    EXPECT_EQ(CzechNormalizer::monthNumber("listopad"), 11);
    EXPECT_EQ(CzechNormalizer::monthNumber("Září"), std::nullopt);  // callers lower-case
    // Pins the size of the month word list, so that a word added or lost by accident shows up
    // here.
    EXPECT_EQ(CzechNormalizer::monthWords().size(), 33u);
}

// Works on the written forms the passes produce. The time table turns "v devět, pardon, v deset"
// into "v 9:00, pardon, v 10:00", and here that becomes "v 10:00". A time with a full stop, as in
// "9.30", is understood as well.
TEST(CzechCorrections, KeepsTheCorrectedTimeOrDate) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Rows with equal columns must stay as they are: a range has no correcting words between its
    // times, and "teda ne 17." lacks the month it needs. In a chain each step drops the earlier
    // time with its preposition: "v 9:00, oprava, 9:15, teda ne 9:45" first loses "v 9:00" and
    // then "9:15", so no "v" is left. "Podo" ends in "do" but is not taken for that preposition.
    const Case cases[] = {
        // The corrected time goes with its preposition; the kept one keeps its own.
        {"V 10:30 teda ne v 11:00.", "v 11:00."},
        {"v 9:00, pardon, v 10:00", "v 10:00"},
        {"Sraz v 9.30, pardon, v 10.00.", "Sraz v 10.00."},
        {"Do 10:30 TEDA NE do 11:00", "do 11:00"},
        {"v 9:30 ne, počkej, v 10:00", "v 10:00"},
        {"Přijdu 9:30 nebo spíš 10:00", "Přijdu 10:00"},
        {"kolem 9:30, vlastně ne okolo 10:00", "okolo 10:00"},
        // The text before the first time keeps its last letter and its space.
        {"Přijdu 9:30, teda ne 10:00.", "Přijdu 10:00."},
        {"Přijdu ráno 9:30, teda ne 10:00.", "Přijdu ráno 10:00."},
        {"Ráno 7:30, teda ne 8:00.", "Ráno 8:00."},
        {"Mám to 9:30, teda ne 10:00.", "Mám to 10:00."},
        {"Podo 10:30 teda ne 11:00", "Podo 11:00"},
        {"kód A19:30, teda ne 10:00", "kód A19:30, teda ne 10:00"},
        // Up to three corrections in a row.
        {"v 9:00, oprava, 9:15, teda ne 9:45", "9:45"},
        {"od 10:00 do 11:00", "od 10:00 do 11:00"},
        // Dates: the first may lack its month, the second may not.
        {"Sejdeme se 16. 10., teda ne 17. 10.", "Sejdeme se 17. 10."},
        {"Sejdeme se 16. října, teda ne 17. října.", "Sejdeme se 17. října."},
        {"16.10.2026, respektive 17.10.2026", "17.10.2026"},
        {"16., teda ne 17. října", "17. října"},
        {"16. října, teda ne 17.", "16. října, teda ne 17."},
        // Nor does the first date start inside a longer number or a word.
        {"Číslo 125. teda 17. 10.", "Číslo 125. teda 17. 10."},
        {"Bod A5. teda 17. 10.", "Bod A5. teda 17. 10."},
        {"bez oprav", "bez oprav"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // The whole string is compared, so text lost before the first time or after the last one
        // also fails.
        EXPECT_EQ(CzechNormalizer::collapseCorrections(c.text), c.expected) << c.text;
    }
}

}  // namespace
}  // namespace velmar
