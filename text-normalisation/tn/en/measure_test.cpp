/*
 * Compares the exact spoken string for each text with what the measurement reader returns, and
 * expects std::nullopt wherever the text must stay as written. Hand-written tables drive the
 * checks: the shapes of amounts, dimensions and rates, the singular form used before a noun, a
 * sweep over the unit keys, and the ends of the number ranges. The tests share no state, so they
 * can run in any order. The range test takes its longest expected words from number_to_words_and,
 * so it leans on the number wording too.
 */
#include "text-normalisation/tn/en/measure.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "text-normalisation/tn/en/number_words.h"

namespace textproc::tn::en::measure {
namespace {

// Near misses sit beside accepted forms, so a match that became too loose fails here just like one
// that was lost. Whether a space is needed depends on the unit: "5 m" is read and "5m" is not,
// while "5mL", "5km/h" and "45°C" are read without one. An amount of exactly 1 takes the singular,
// also after a minus sign ("-1 km"), but "1.0 km" and "1 thousand km" take the plural.
TEST(MeasureTest, ParseSpeaksMeasurements) {
    const struct {
        const char* text;
        // Empty means the reader must decline. An empty optional equals only another empty one, so
        // a reader that returned an empty string for "-" would fail that row.
        std::optional<std::string> spoken;
    } cases[] = {
        // Amount and unit.
        {"5 km", "five kilometers"},
        {"1 kg", "one kilogram"},  // "g" would need a space before it
        {"2.5 km", "two point five kilometers"},
        {"1.0 km", "one point zero kilometers"},
        {".5 km", "zero point five kilometers"},
        // A full stop is no number: "it rained. in" stays words.
        {". km", std::nullopt},
        {". in", std::nullopt},
        {"5. km", std::nullopt},
        {"1.2.3 km", "one point two three kilometers"},
        {"105.5 km", "one hundred and five point five kilometers"},
        {"1.5 m", "one point five meters"},
        {"0 km", "zero kilometers"},
        {"-1 km", "minus one kilometer"},
        {"- 5 km", "minus five kilometers"},
        {"-0.5 km", "minus zero point five kilometers"},
        {"-3 \u00B0C", "minus three degrees Celsius"},
        {"1 \u00B0F", "one degree Fahrenheit"},
        {"2 \u00B0K", "two kelvin"},
        // The degree sign alone: an angle, or a temperature without its scale.
        {"45\u00B0", "forty five degrees"},
        {"1\u00B0", "one degree"},
        {"-4\u00B0", "minus four degrees"},
        {"90 \u00B0", "ninety degrees"},
        {"22.5\u00B0", "twenty two point five degrees"},
        {"45\u00B0C", "forty five degrees Celsius"},
        {"\u00B0", std::nullopt},
        {"a\u00B0", std::nullopt},
        {"20 C", "twenty degrees Celsius"},
        {"20C", std::nullopt},
        {"5m", std::nullopt},
        {"5 m", "five meters"},
        {"5 sq m", "five square meters"},  // the longer key "sq m" is tried before "m"
        {"1 sq ft", "one square foot"},
        {"5 lbs", "five pounds"},
        {"1 lb", "one pound"},
        {"2 m\u00B3", "two cubic meters"},
        {"1 mm\u00B3", "one cubic millimeter"},
        {"100%", "one hundred percent"},
        {"100 %", "one hundred percent"},
        {"1 %", "one percent"},
        {"3 psi", "three p s i"},
        {"1 h", "one hour"},
        {"1 MHz", "one megahertz"},
        {"2 L", "two liters"},
        {"1,000 km", "one thousand kilometers"},
        {"  5 km\t", "five kilometers"},
        {"5\u00A0km", std::nullopt},  // only U+0020 stands between amount and unit
        {"1990 s", std::nullopt},  // a decade
        {"1995 s", "one thousand nine hundred and ninety five seconds"},
        {"190 s", "one hundred and ninety seconds"},
        {"km", std::nullopt},
        {"5 KM", std::nullopt},  // keys are case-sensitive
        {"5 parsecs", std::nullopt},
        {"5a km", std::nullopt},
        {"--5 km", std::nullopt},
        {"-", std::nullopt},
        {"", std::nullopt},
        // Scale words.
        {"5 million km", "five million kilometers"},
        {"5 Million km", "five million kilometers"},
        {"1 thousand km", "one thousand kilometers"},
        {"1,500 billion m", "one thousand five hundred billion meters"},
        {"1.5 million km", std::nullopt},
        {"5 dozen km", std::nullopt},
        // Feet and inches, as a height is written.
        {"6'2\"", "six feet two inches"},
        {"1'1\"", "one foot one inch"},
        {"5'11\"", "five feet eleven inches"},
        {"10'0\"", "ten feet zero inches"},
        {"6'", std::nullopt},
        {"6'\"", std::nullopt},
        {"'2\"", std::nullopt},
        {"6'123\"", std::nullopt},
        {"6'2", std::nullopt},
        {"a'2\"", std::nullopt},
        // Dimensions.
        {"10x20 m2", "ten by twenty square meters"},
        {"10X20 m\u00B2", "ten by twenty square meters"},
        {"3x4 ft2", "three by four square feet"},
        {"2x3 km\u00B3", "two by three cubic kilometers"},
        {"10x20 cm3", std::nullopt},
        {"x20 m2", std::nullopt},
        {"10x m2", std::nullopt},
        {"1,0x20 m2", std::nullopt},
        {"10x20x30 m3", std::nullopt},
        // A decimal joined to a word, or a multiplier.
        {"2.5-inch", "two point five inch"},
        {"1.5X", "one point five x"},
        {"1,000.25-Foot", "one thousand point two five Foot"},
        {"2x", std::nullopt},
        {"2-inch", std::nullopt},
        {".5-inch", std::nullopt},
        {"2.5-", std::nullopt},
        {"2.-inch", std::nullopt},
        {"2.5-3 km", std::nullopt},
        // Rates.
        {"5km/h", "five kilometers per hour"},  // the key "km/h"
        {"5 km / h", "five kilometers per hour"},
        {"60 mi/h", "sixty miles per hour"},
        {"5/kg", "five per kilogram"},
        {"1,000/kg", "one thousand per kilogram"},
        {"5 km/s", "five kilometers per second"},
        {"1.5 km/h", "one point five kilometers per hour"},
        {"5/km/h", "five per kilometer per hour"},
        // A slash unit on its own is read with "per".
        {"km/h", "kilometers per hour"},
        {"m/s", "meters per second"},
        {"g/L", "grams per liter"},
        {"mi/h", "miles per hour"},
        {"km/%", std::nullopt},
        {"AC/DC", std::nullopt},
        {"and/or", std::nullopt},
        {"km/h/s", std::nullopt},
        // Mixed-case symbols.
        {"5 mL", "five milliliters"},
        {"20 kWh", "twenty kilowatt hours"},
        {"100 MHz", "one hundred megahertz"},
        {"5mL", "five milliliters"},
        {"5 ML", std::nullopt},
        {"5/parsec", std::nullopt},
        {"/kg", std::nullopt},
        {"five/kg", std::nullopt},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch. The quotes in the
    // message make the outer white space of rows such as "  5 km\t" visible.
    for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.spoken) << "text: \"" << c.text << "\"";
}

// Before the noun it describes an amount takes its unit in the singular, whatever the amount.
TEST(MeasureTest, ParseBeforeNounSaysTheUnitInTheSingular) {
    // Several rows repeat amounts that the first test reads in the plural: "5 km" is "five
    // kilometers" there and "five kilometer" here. In "100 km/h" the singular falls on the word
    // before "per", not on the end of the phrase. An amount and a unit are both needed, so a bare
    // "km" gives nothing, and neither does a bare "5".
    const struct {
        // The tight "5m" is declined here as it is by parse, while "45°" and "5%" need no space.
        const char* text;
        std::optional<std::string> spoken;
    } cases[] = {
        {"45\u00B0", "forty five degree"},
        {"1\u00B0", "one degree"},
        {"5 km", "five kilometer"},
        {"2.5 kg", "two point five kilogram"},
        {"-4 \u00B0C", "minus four degree Celsius"},
        {"6 ft", "six foot"},
        {"5 million km", "five million kilometer"},
        {"100 km/h", "one hundred kilometer per hour"},
        {"5%", "five percent"},
        {"5m", std::nullopt},
        {"km", std::nullopt},
        {"5", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_before_noun(c.text), c.spoken) << '"' << c.text << '"';
}

// Puts each listed key through three readings, with 1, with 2 and after a slash, because the form
// of the unit depends on where it stands. The header exposes no list of units to loop over, so the
// table is kept by hand: a unit without a row here is not covered by this test.
TEST(MeasureTest, EveryUnitHasItsSingularAndPlural) {
    const struct {
        // Case is part of the key, so "ml" and "mL" are separate rows with the same words, and so
        // are "mbps" and "Mbps". A key may hold a space ("sq ft") or a slash ("km/h") and must
        // still work in all three readings.
        const char* key;
        // Used for an amount of 1 and also after a slash: "1 oz" is "one ounce" and "3/oz" is
        // "three per ounce".
        const char* singular;
        // Written out in full because adding an s is not enough: some plurals change inside
        // ("foot" to "feet"), some change in the first word ("mile per hour" to "miles per hour")
        // and some stay the same ("hertz", "kelvin", "percent").
        const char* plural;
    } units[] = {
        {"mm", "millimeter", "millimeters"},
        {"cm", "centimeter", "centimeters"},
        {"m", "meter", "meters"},
        {"km", "kilometer", "kilometers"},
        {"in", "inch", "inches"},
        {"ft", "foot", "feet"},
        {"yd", "yard", "yards"},
        {"mi", "mile", "miles"},
        {"mg", "milligram", "milligrams"},
        {"g", "gram", "grams"},
        {"kg", "kilogram", "kilograms"},
        {"lb", "pound", "pounds"},
        {"lbs", "pound", "pounds"},
        {"oz", "ounce", "ounces"},
        {"t", "ton", "tons"},
        {"ml", "milliliter", "milliliters"},
        {"l", "liter", "liters"},
        {"L", "liter", "liters"},
        {"gal", "gallon", "gallons"},
        {"km/h", "kilometer per hour", "kilometers per hour"},
        {"kmh", "kilometer per hour", "kilometers per hour"},
        {"kph", "kilometer per hour", "kilometers per hour"},
        {"mph", "mile per hour", "miles per hour"},
        {"m/s", "meter per second", "meters per second"},
        {"mbps", "megabit per second", "megabits per second"},
        {"gbps", "gigabit per second", "gigabits per second"},
        {"kbps", "kilobit per second", "kilobits per second"},
        {"s", "second", "seconds"},
        {"sec", "second", "seconds"},
        {"min", "minute", "minutes"},
        {"h", "hour", "hours"},
        {"hr", "hour", "hours"},
        {"hrs", "hour", "hours"},
        {"\u00B0C", "degree Celsius", "degrees Celsius"},
        {"C", "degree Celsius", "degrees Celsius"},
        {"\u00B0F", "degree Fahrenheit", "degrees Fahrenheit"},
        {"F", "degree Fahrenheit", "degrees Fahrenheit"},
        {"\u00B0K", "kelvin", "kelvin"},
        {"\u00B0", "degree", "degrees"},
        {"KB", "kilobyte", "kilobytes"},
        {"MB", "megabyte", "megabytes"},
        {"GB", "gigabyte", "gigabytes"},
        {"TB", "terabyte", "terabytes"},
        {"sq ft", "square foot", "square feet"},
        {"sq m", "square meter", "square meters"},
        {"sq km", "square kilometer", "square kilometers"},
        {"mm\u00B3", "cubic millimeter", "cubic millimeters"},
        {"cm\u00B3", "cubic centimeter", "cubic centimeters"},
        {"m\u00B3", "cubic meter", "cubic meters"},
        {"km\u00B3", "cubic kilometer", "cubic kilometers"},
        {"Hz", "hertz", "hertz"},
        {"kHz", "kilohertz", "kilohertz"},
        {"MHz", "megahertz", "megahertz"},
        {"GHz", "gigahertz", "gigahertz"},
        {"mL", "milliliter", "milliliters"},
        {"Wh", "watt hour", "watt hours"},
        {"kWh", "kilowatt hour", "kilowatt hours"},
        {"MWh", "megawatt hour", "megawatt hours"},
        {"GWh", "gigawatt hour", "gigawatt hours"},
        {"kW", "kilowatt", "kilowatts"},
        {"MW", "megawatt", "megawatts"},
        {"GW", "gigawatt", "gigawatts"},
        {"mAh", "milliamp hour", "milliamp hours"},
        {"mA", "milliamp", "milliamps"},
        {"mV", "millivolt", "millivolts"},
        {"kV", "kilovolt", "kilovolts"},
        {"Mbps", "megabit per second", "megabits per second"},
        {"Gbps", "gigabit per second", "gigabits per second"},
        {"Kbps", "kilobit per second", "kilobits per second"},
        {"ms", "millisecond", "milliseconds"},
        {"dB", "decibel", "decibels"},
        {"kPa", "kilopascal", "kilopascals"},
        {"kcal", "kilocalorie", "kilocalories"},
        {"psi", "p s i", "p s i"},
        {"atm", "atmosphere", "atmospheres"},
        {"%", "percent", "percent"},
    };
    // The three checks share one message, the key, so it is the expected text in a failure that
    // tells which reading went wrong.
    for (const auto& u : units) {
        // The joins below need a std::string, as + cannot join two plain character pointers.
        const std::string key = u.key;
        EXPECT_EQ(parse("1 " + key), std::string("one ") + u.singular) << key;
        // For "km/h" the text is "2 km/h" and the plural lands on the first word: "two kilometers
        // per hour".
        EXPECT_EQ(parse("2 " + key), std::string("two ") + u.plural) << key;
        // After a slash the unit is singular although the amount is 3: "3/ft" is "three per foot".
        // For a key with a slash of its own the text is "3/km/h" and the words are "three per
        // kilometer per hour", so the amount must be split off at the first slash.
        EXPECT_EQ(parse("3/" + key), std::string("three per ") + u.singular) << key;
    }

    // Area and volume units as they stand after a pair of sides. The power may be a plain digit or
    // a raised one, and both must give the same words: "m2" and "m²" are both "square meters". The
    // plain-digit keys have no row in the table above, which reads a single amount.
    const struct {
        const char* key;
        // One form is enough here: the unit after a pair of sides is plural even when a side is 1,
        // so "1x2 ft2" is "one by two square feet".
        const char* words;
    } dimensions[] = {
        {"m2", "square meters"},
        {"m\u00B2", "square meters"},
        {"m3", "cubic meters"},
        {"m\u00B3", "cubic meters"},
        {"km2", "square kilometers"},
        {"km\u00B2", "square kilometers"},
        {"cm2", "square centimeters"},
        {"cm\u00B2", "square centimeters"},
        {"mm2", "square millimeters"},
        {"mm\u00B2", "square millimeters"},
        {"ft2", "square feet"},
        {"km3", "cubic kilometers"},
        {"km\u00B3", "cubic kilometers"},
    };
    for (const auto& d : dimensions) {
        EXPECT_EQ(parse(std::string("1x2 ") + d.key), std::string("one by two ") + d.words) << d.key;
    }
}

// Two limits meet here: 2^128 - 1 for whole amounts and for a decimal joined to a word, and 2^63 -
// 1 for the whole part of a decimal before a spaced unit. Past its limit an amount must be
// declined, not wrapped: in unsigned 128-bit arithmetic 2^128 becomes 0, which would be spoken as
// "zero kilometers".
TEST(MeasureTest, AmountsReadOnlyWithinTheirRange) {
    // The same oversized number is tried plain, with a scale word, as a decimal joined to a word,
    // as a side and before a slash, so an overflow check missing from just one of these shapes
    // shows up.
    const char* too_large[] = {
        // One past 2^128 - 1.
        "340282366920938463463374607431768211456 km",
        "340282366920938463463374607431768211456 million km",
        "340282366920938463463374607431768211456.5-inch",
        "340282366920938463463374607431768211456x2 m2",
        "340282366920938463463374607431768211456/kg",
        // The integer part of a spaced decimal is read as signed 64-bit.
        "9223372036854775808.5 km",
    };
    for (const char* text : too_large) EXPECT_EQ(parse(text), std::nullopt) << "text: \"" << text << "\"";

    // The largest amounts that still fit read in full.
    EXPECT_EQ(parse("340282366920938463463374607431768211455 km"),
              number_to_words_and(std::numeric_limits<unsigned __int128>::max()) + " kilometers");
    // The limit itself must still be read, which catches a comparison that is off by one. The
    // expected words come from number_to_words_and, so this checks that the amount arrives whole,
    // not how it is worded.
    EXPECT_EQ(parse("9223372036854775807.5 km"),
              number_to_words_and(std::numeric_limits<std::int64_t>::max()) + " point five kilometers");
}

}  // namespace
}  // namespace textproc::tn::en::measure
