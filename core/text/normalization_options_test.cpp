/*
 * Checks the defaults of NormalizationOptions, its time and date texts, the raw values of the
 * styles and the JSON form. The format tests use tables in which a row holds one input and the
 * expected text for each of the three styles. Another test ties the parts together by comparing
 * the fixed samples with what the formatting writes. The JSON tests make round trips, then take a
 * valid object and spoil one member at a time.
 */
#include "core/text/normalization_options.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

using TimeStyle = NormalizationOptions::TimeStyle;
using DateStyle = NormalizationOptions::DateStyle;

// Changes one style and keeps the other defaults, so a row of a table tests that style alone.
NormalizationOptions withTime(TimeStyle style) {
    NormalizationOptions options;
    options.timeStyle = style;
    return options;
}

NormalizationOptions withDate(DateStyle style) {
    NormalizationOptions options;
    options.dateStyle = style;
    return options;
}

TEST(NormalizationOptions, InitialValues) {
    const NormalizationOptions options;
    EXPECT_EQ(options.timeStyle, TimeStyle::colon);
    EXPECT_EQ(options.dateStyle, DateStyle::spaced);
    EXPECT_FALSE(options.smallNumbersAsDigits);
    EXPECT_TRUE(options.currencyAndPercent);
    EXPECT_TRUE(options.enabled);
    // Given the default choices, the constructor has to equal the default value, which also covers
    // the switch that it sets itself. The next line differs in one flag only, so equality has to
    // look at that flag.
    EXPECT_EQ(options, NormalizationOptions(TimeStyle::colon, DateStyle::spaced, false, true));
    EXPECT_NE(options, NormalizationOptions(TimeStyle::colon, DateStyle::spaced, true, true));

    NormalizationOptions disabled(TimeStyle::dot, DateStyle::compact, true, false);
    // The last argument is false and the switch is still on: that argument is currencyAndPercent,
    // not enabled.
    EXPECT_TRUE(disabled.enabled);
    disabled.enabled = false;
    // The two values now differ in the switch alone, so equality has to include it.
    EXPECT_NE(disabled, NormalizationOptions(TimeStyle::dot, DateStyle::compact, true, false));
}

TEST(NormalizationOptions, TimeInEachStyle) {
    struct Case {
        int hour;
        int minute;
        const char* colon;
        const char* dot;
        const char* padded;
    };
    // Minute 5 shows that minutes are padded in every style, hour 9 that hours are padded in one
    // only. Hour 24 is written as it comes and does not wrap to 0.
    const Case cases[] = {
        {9, 5, "9:05", "9.05", "09:05"},
        {9, 30, "9:30", "9.30", "09:30"},
        {21, 0, "21:00", "21.00", "21:00"},
        {0, 0, "0:00", "0.00", "00:00"},
        {24, 0, "24:00", "24.00", "24:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(withTime(TimeStyle::colon).time(c.hour, c.minute), c.colon);
        EXPECT_EQ(withTime(TimeStyle::dot).time(c.hour, c.minute), c.dot);
        EXPECT_EQ(withTime(TimeStyle::padded).time(c.hour, c.minute), c.padded);
    }
}

TEST(NormalizationOptions, DateInEachStyle) {
    struct Case {
        int day;
        int month;
        std::optional<int> year;
        const char* spaced;
        const char* compact;
        const char* monthWord;
    };
    // Without a year the numeric styles keep the full stop after the month, and the word style
    // ends in the name with no space after it.
    const Case cases[] = {
        {16, 10, 2026, "16. 10. 2026", "16.10.2026", "16. října 2026"},
        {16, 10, std::nullopt, "16. 10.", "16.10.", "16. října"},
        {1, 1, std::nullopt, "1. 1.", "1.1.", "1. ledna"},
        {31, 12, 1999, "31. 12. 1999", "31.12.1999", "31. prosince 1999"},
        {5, 2, 2026, "5. 2. 2026", "5.2.2026", "5. února 2026"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(withDate(DateStyle::spaced).date(c.day, c.month, c.year), c.spaced);
        EXPECT_EQ(withDate(DateStyle::compact).date(c.day, c.month, c.year), c.compact);
        EXPECT_EQ(withDate(DateStyle::monthWord).date(c.day, c.month, c.year), c.monthWord);
    }
    const auto& names = NormalizationOptions::genitiveMonthNames();
    // Goes through all twelve months so that a shifted index would show: month 1 has to use entry
    // 0, "2. ledna".
    for (int month = 1; month <= 12; ++month) {
        EXPECT_EQ(withDate(DateStyle::monthWord).date(2, month), "2. " + std::string(names[month - 1]));
    }
}

TEST(NormalizationOptions, StylesRawValuesAndSamples) {
    // ASSERT, not EXPECT, because the lines after it index the span, which does not check its
    // range.
    ASSERT_EQ(allCases<TimeStyle>().size(), 3u);
    EXPECT_EQ(allCases<TimeStyle>()[0], TimeStyle::colon);
    EXPECT_EQ(allCases<TimeStyle>()[2], TimeStyle::padded);
    ASSERT_EQ(allCases<DateStyle>().size(), 3u);
    EXPECT_EQ(allCases<DateStyle>()[2], DateStyle::monthWord);

    EXPECT_EQ(sample(TimeStyle::colon), "9:30");
    EXPECT_EQ(sample(TimeStyle::dot), "9.30");
    EXPECT_EQ(sample(TimeStyle::padded), "09:30");
    EXPECT_EQ(sample(DateStyle::spaced), "16. 10. 2026");
    EXPECT_EQ(sample(DateStyle::compact), "16.10.2026");
    EXPECT_EQ(sample(DateStyle::monthWord), "16. října 2026");

    // The samples are what the styles write.
    for (TimeStyle style : allCases<TimeStyle>()) {
        // The hour has a single digit so that the padded style differs from the one with a plain
        // colon.
        EXPECT_EQ(withTime(style).time(9, 30), sample(style));
        EXPECT_EQ(id(style), rawValue(style));
        // Each raw text has to lead back to the style that gave it, or stored settings could not
        // be read.
        EXPECT_EQ(fromRaw<TimeStyle>(rawValue(style)), style);
    }
    for (DateStyle style : allCases<DateStyle>()) {
        EXPECT_EQ(withDate(style).date(16, 10, 2026), sample(style));
        EXPECT_EQ(id(style), rawValue(style));
        EXPECT_EQ(fromRaw<DateStyle>(rawValue(style)), style);
    }
    EXPECT_EQ(rawValue(DateStyle::monthWord), "monthWord");
    // Another letter case or an empty text gives no style at all, not the default one.
    EXPECT_EQ(fromRaw<TimeStyle>("Colon"), std::nullopt);
    EXPECT_EQ(fromRaw<DateStyle>("monthword"), std::nullopt);
    EXPECT_EQ(fromRaw<DateStyle>(""), std::nullopt);
}

TEST(NormalizationOptionsJson, EncodesAllFiveKeys) {
    // The four choices differ from their defaults, so a default written in place of a value would
    // show. The switch is still on here and gets its own round trip below.
    const NormalizationOptions options(TimeStyle::padded, DateStyle::monthWord, true, false);
    const nlohmann::json j = options;
    // Compared as JSON values, so neither the order of the keys nor the spacing matters.
    EXPECT_EQ(j, nlohmann::json::parse(R"({"timeStyle": "padded", "dateStyle": "monthWord",
        "smallNumbersAsDigits": true, "currencyAndPercent": false, "enabled": true})"));
    EXPECT_EQ(j.get<NormalizationOptions>(), options);

    NormalizationOptions disabled;
    disabled.enabled = false;
    EXPECT_EQ(nlohmann::json(disabled).get<NormalizationOptions>(), disabled);
}

TEST(NormalizationOptionsJson, DecodingIsStrict) {
    const auto valid = nlohmann::json::parse(R"({"timeStyle": "dot", "dateStyle": "compact",
        "smallNumbersAsDigits": true, "currencyAndPercent": false, "enabled": true})");
    // The unchanged object has to decode, or the failures below could come from it and not from
    // the change.
    EXPECT_EQ(valid.get<NormalizationOptions>(), NormalizationOptions(TimeStyle::dot, DateStyle::compact, true, false));

    auto extra = valid;
    // An unknown key must not disturb reading, so settings with additional members still load.
    extra["future"] = 42;
    EXPECT_EQ(extra.get<NormalizationOptions>(), valid.get<NormalizationOptions>());

    struct Change {
        const char* key;
        nlohmann::json value;  // null: the key is removed
    };
    // The rows remove each key in turn, then try styles in the wrong letter case or with an
    // unknown name, and last members of the wrong type. Nothing is converted: neither 1 nor the
    // string "true" is accepted as a boolean.
    const Change failing[] = {
        {"timeStyle", nullptr},
        {"dateStyle", nullptr},
        {"smallNumbersAsDigits", nullptr},
        {"currencyAndPercent", nullptr},
        {"enabled", nullptr},
        {"timeStyle", "Dot"},
        {"timeStyle", "DOT"},
        {"timeStyle", "seconds"},
        {"dateStyle", "monthword"},
        {"timeStyle", 1},
        {"dateStyle", nlohmann::json::array()},
        {"enabled", "true"},
        {"enabled", 1},
        {"smallNumbersAsDigits", 0},
        {"currencyAndPercent", nlohmann::json::object()},
    };
    for (const auto& change : failing) {
        // Each row starts from a fresh copy, so just one change is in effect at a time.
        auto j = valid;
        if (change.value.is_null()) j.erase(change.key);
        else j[change.key] = change.value;
        EXPECT_THROW(j.get<NormalizationOptions>(), nlohmann::json::exception) << j.dump();
    }
    // In the table null stands for removal, so a key that is present with the value null needs a
    // test of its own.
    auto nullEnabled = valid;
    nullEnabled["enabled"] = nullptr;
    EXPECT_THROW(nullEnabled.get<NormalizationOptions>(), nlohmann::json::exception);
    // The top level has to be an object; an array or a bare style name throws as well.
    EXPECT_THROW(nlohmann::json::array().get<NormalizationOptions>(), nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json("colon").get<NormalizationOptions>(), nlohmann::json::exception);
}

TEST(NormalizationOptionsJson, FailedDecodingLeavesTheValueAlone) {
    NormalizationOptions options(TimeStyle::dot, DateStyle::compact, true, false);
    // Only enabled is missing. The other four members are valid and differ from those in options,
    // and enabled is read last, so a reader that filled options directly would have changed four
    // members before it threw.
    const auto broken = nlohmann::json::parse(R"({"timeStyle": "padded", "dateStyle": "spaced",
        "smallNumbersAsDigits": false, "currencyAndPercent": true})");
    // Called directly because get would decode into a new value and never touch options.
    EXPECT_THROW(from_json(broken, options), nlohmann::json::exception);
    EXPECT_EQ(options, NormalizationOptions(TimeStyle::dot, DateStyle::compact, true, false));
}

// A style can also be a JSON value by itself. The string has to match exactly, and a number is not
// taken as an index into the cases.
TEST(NormalizationOptionsJson, StylesOnTheirOwn) {
    EXPECT_EQ(nlohmann::json(TimeStyle::padded), "padded");
    EXPECT_EQ(nlohmann::json("monthWord").get<DateStyle>(), DateStyle::monthWord);
    EXPECT_THROW(nlohmann::json("Padded").get<TimeStyle>(), nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json(2).get<DateStyle>(), nlohmann::json::exception);
}

}  // namespace
}  // namespace velmar
