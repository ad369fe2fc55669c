/*
 * Checks both environment sources, above all that a variable set to nothing is reported as present
 * with an empty text, while a missing one gives none.
 */
#include "engine/foundation/system/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace coravox {
namespace {

TEST(Environment, ProcessEnvironmentTellsAnEmptyVariableFromAnAbsentOne) {
    ::setenv("CORAVOX_TEST_EMPTY", "", 1);
    ::setenv("CORAVOX_TEST_SET", "v", 1);
    ::unsetenv("CORAVOX_TEST_ABSENT");
    // The lookups happen after the setenv calls above and must see their effect.
    const Environment& environment = processEnvironment();
    EXPECT_EQ(environment("CORAVOX_TEST_EMPTY"), std::optional<std::string>(""));
    EXPECT_EQ(environment("CORAVOX_TEST_SET"), std::optional<std::string>("v"));
    EXPECT_EQ(environment("CORAVOX_TEST_ABSENT"), std::nullopt);
    ::unsetenv("CORAVOX_TEST_EMPTY");
    ::unsetenv("CORAVOX_TEST_SET");
}

TEST(Environment, FixedEnvironmentHoldsOnlyItsVariables) {
    const Environment environment = fixedEnvironment({{"A", ""}, {"B", "b"}});
    EXPECT_EQ(environment("A"), std::optional<std::string>(""));
    EXPECT_EQ(environment("B"), std::optional<std::string>("b"));
    // Names are matched by case, and the process's own variables such as PATH do not show through.
    EXPECT_EQ(environment("a"), std::nullopt);
    EXPECT_EQ(environment("PATH"), std::nullopt);
}

}  // namespace
}  // namespace coravox
