#include "engine/foundation/text/number_text.h"

#include <limits>

#include <gtest/gtest.h>

namespace coravox {
namespace {

TEST(NumberTextTest, DoublesAsMessagesWriteThem) {
    const std::vector<std::pair<double, std::string>> cases = {
        {48000.0, "48000.0"}, {16000.0, "16000.0"}, {1.0 / 3.0, "0.3333333333333333"}, {0.5, "0.5"},
        {-2.0, "-2.0"},       {1e16, "1e+16"},      {0.0, "0.0"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"}, {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(doubleText(value), text);
}

}  // namespace
}  // namespace coravox
