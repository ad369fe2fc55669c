/*
 * Checks the chosen form on both sides of every boundary, and with counts such as 21 and 101,
 * where the last digit alone would mislead.
 */
#include "core/text/czech_plural.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

TEST(CzechPlural, OneFewAndManyFollowTheWholeCount) {
    const std::pair<std::int64_t, std::string_view> cases[] = {
        {0, "položek"},  {1, "položka"},  {2, "položky"},  {3, "položky"},  {4, "položky"},
        {5, "položek"},  {11, "položek"}, {21, "položek"}, {22, "položek"}, {101, "položek"},
        {1'000'000, "položek"}, {-1, "položek"},
    };
    // Streaming the count names the failing row.
    for (const auto& [count, form] : cases)
        EXPECT_EQ(czechPlural(count, "položka", "položky", "položek"), form) << count;
}

}  // namespace
}  // namespace velmar
