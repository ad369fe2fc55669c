#include "text-normalisation/itn/en/measure.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace textproc::itn::en::measure {
namespace {

TEST(ItnMeasureTest, ParseWritesMeasures) {
    const struct {
        const char* text;
        std::optional<std::string> written;
    } cases[] = {
        // An amount and a unit ending the text.
        {"five kilometers", "5 km"},
        {"one kilometer", "1 km"},
        {"Five Kilometers", "5 km"},
        {"  five kilometers  ", "5 km"},
        {"a hundred grams", "100 g"},
        {"fifty percent", "50%"},
        {"five and ten percent", std::nullopt},  // two numbers, not fifteen
        {"zero kelvin", "0 K"},
        {"one horsepower", "1 hp"},
        {"ten gigabytes", "10 gb"},
        {"three c c", "3 cc"},
        {"twenty kilo watt hours", "20 kWh"},  // the first pair wins over " watt hours"
        {"two thousand watt hours", "2000 Wh"},
        {"five kilo watt hour", std::nullopt},  // " hour" ends it and "five kilo watt" is no amount
        {"five seconds", std::nullopt},          // no pair ends with " seconds"
        {"five cc", std::nullopt},
        {"five", std::nullopt},
        {"kilometers", std::nullopt},
        {"", std::nullopt},
        // Negative amounts.
        {"minus ten degrees celsius", "-10 °C"},
        {"minus five degrees fahrenheit", "-5 °F"},
        {"minus point five degrees celsius", "-0.5 °C"},
        {"minus seventy miles per hour", "-70 mph"},  // the rate form fails, the fallback reads "minus"
        {"minus kilometers", std::nullopt},
        // Decimal amounts go through the decimal rule.
        {"two point five kilograms", "2.5 kg"},
        {"point five liters", "0.5 l"},
        {"one point five million kilometers", "1.5 million km"},
        // Whole amounts must fit a signed 64-bit number.
        {"nine quintillion meters", "9000000000000000000 m"},
        {"ten quintillion meters", std::nullopt},
        // Square and cubic units.
        {"ten square meters", "10 m²"},
        {"five hundred square feet", "500 sq ft"},
        {"five square miles", "5 sq mi"},
        {"two square kilometers", "2 km²"},
        {"two cubic meters", "2 m³"},
        {"ten cubic deci meters", "10 dm³"},
        {"two square parsecs", std::nullopt},
        // Rates.
        {"seventy miles per hour", "70 mph"},
        {"seventy kilometers per hour", "70 km/h"},
        {"sixty kilometers per hour", "60 km/h"},
        {"ten meters per second", "10 m/s"},
        {"sixty kilometers per minute", "60 km/min"},
        {"five liters per hour", "5 l/h"},
        {"five megabits per second", "5 mbps"},  // "five megabits" has no unit; the fallback takes the pair
        {"five kilometers per fortnight", std::nullopt},
        {"two kilograms force per square centimeter", "2 kgf/cm²"},
        {"five per square meter", "5 /m²"},
        {"three per cubic meter", "3 /m³"},
        {"five kilograms per square meter", std::nullopt},  // "five kilograms" is no amount for the per form
        {"miles per hour", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse(c.text), c.written) << c.text;
    }
}

TEST(ItnMeasureTest, UnitSymbolsAndAmounts) {
    const struct {
        const char* words;
        std::optional<std::string> symbol;
    } units[] = {
        {"kilo watt hour", "kWh"},  // the pair without its trailing "s"
        {"kilo watt hours", "kWh"},
        {" meter ", "m"},
        {"second", "s"},
        {"litres", "l"},
        {"deci meter", "dm"},
        {"degrees celsiu", "°C"},  // every trailing "s" is removed, as specified
        {"fortnight", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& u : units) {
        EXPECT_EQ(unit_symbol(u.words), u.symbol) << u.words;
    }

    using Pair = std::pair<std::string, std::string>;
    const struct {
        const char* text;
        std::optional<Pair> amount_and_unit;
    } pairs[] = {
        {"minus two kilometers", Pair{"-2", "km"}},
        {"ten miles per hour", Pair{"10", "mph"}},
        {"five square foot", Pair{"5", "sq ft"}},
        {"five kilometers per", std::nullopt},
    };
    for (const auto& p : pairs) {
        EXPECT_EQ(parse_amount_and_unit(p.text), p.amount_and_unit) << p.text;
    }
}

}  // namespace
}  // namespace textproc::itn::en::measure
