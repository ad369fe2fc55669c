/*
 * Walks one variable through unset, empty and set, and reads each state through the same reader,
 * which must look the value up afresh at each call.
 */
#include "engine/foundation/environment.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace coravox {
namespace {

TEST(EnvironmentTest, ProcessEnvironmentTellsUnsetFromEmpty) {
    constexpr const char* name = "CORAVOX_ENVIRONMENT_TEST_VALUE";
    const Environment environment = processEnvironment();
    ::unsetenv(name);
    EXPECT_EQ(environment(name), std::nullopt);
    ::setenv(name, "", 1);
    EXPECT_EQ(environment(name), "");
    ::setenv(name, "ane", 1);
    // The 30-character view is followed by "_AND_MORE", not a terminator, so the lookup succeeds
    // only if the name is cut at the view's length.
    EXPECT_EQ(environment(std::string_view("CORAVOX_ENVIRONMENT_TEST_VALUE_AND_MORE").substr(0, 30)), "ane");
    ::unsetenv(name);
}

}  // namespace
}  // namespace coravox
