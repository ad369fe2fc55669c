#include "text-normalisation/itn/en/ordinal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace textproc::itn::en::ordinal {
namespace {

TEST(ItnOrdinalTest, WritesSpokenOrdinals) {
    const struct {
        const char* spoken;
        std::optional<std::string> written;
    } cases[] = {
        {"first", "1st"},
        {"second", "2nd"},
        {"zeroth", "0th"},
        {"eleventh", "11th"},
        {"hundredth", "100th"},
        {"twenty first", "21st"},
        {"twenty second", "22nd"},
        {"twenty third", "23rd"},
        {"one hundred first", "101st"},
        {"one hundred eleventh", "111th"},
        {"one hundred and twelfth", "112th"},
        {"one hundred thirteenth", "113th"},
        {"one hundred twentieth", "120th"},
        {"two hundredth", "200th"},
        {"five thousandth", "5000th"},
        {"three hundred thousandth", "300000th"},
        {"one millionth", "1000000th"},
        {"nine hundred ninety nine billionth", "999000000000th"},
        {"nine billion billionth", std::nullopt},  // "nine billion billion" is no number
        {"twenty twenty first", std::nullopt},     // nor is "twenty twenty"
        {"one hundred and first", "101st"},
        {"  Twenty \t FIRST ", "21st"},
        // The ordinal must fill free digits of the number before it.
        {"one twentieth", std::nullopt},
        {"twenty twelfth", std::nullopt},
        {"twenty tenth", std::nullopt},
        {"twenty one first", std::nullopt},
        {"a hundredth", std::nullopt},  // nothing is left to read once "a" is dropped
        {"twenty-first", std::nullopt},
        {"first twenty", std::nullopt},
        {"banana first", std::nullopt},
        {"twenty", std::nullopt},
        {"firsts", std::nullopt},
        {"", std::nullopt},
        {" \n", std::nullopt},
        // Beyond the signed 64-bit range there is no ordinal to write.
        {"one sextillion first", std::nullopt},
        {"ten billion billionth", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.spoken), c.written) << '"' << c.spoken << '"';
}

}  // namespace
}  // namespace textproc::itn::en::ordinal
