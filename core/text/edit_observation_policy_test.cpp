#include "core/text/edit_observation_policy.h"

#include <limits>

#include <gtest/gtest.h>

namespace velmar {
namespace {

TEST(EditObservationPolicy, CorrectedLengthOfTheInsertedStretch) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t inserted, replaced, before, now;
        std::optional<std::int64_t> length;
    };
    const Case cases[] = {
        {10, 0, 100, 110, 10},            // untouched
        {10, 0, 100, 112, 12},            // grown by two
        {10, 5, 100, 103, 8},             // the insertion replaced a selection of five
        {10, 5, 100, 105, 10},
        {10, 0, 100, 101, 1},
        {10, 0, 100, 100, std::nullopt},  // the whole stretch removed
        {10, 0, 100, 95, std::nullopt},
        {10, 0, 100, 174, 74},            // grown by exactly 64
        {10, 0, 100, 175, std::nullopt},  // grown by more
        {10, 0, 0, 10, 10},               // an empty field
        {10, 3, 3, 9, 9},                 // the whole field was replaced
        {0, 0, 100, 110, std::nullopt},   // nothing inserted
        {-1, 0, 100, 110, std::nullopt},
        {10, -1, 100, 110, std::nullopt}, // a negative selection
        {10, 101, 100, 110, std::nullopt},// a selection larger than the field
        {10, 0, 100, -1, std::nullopt},   // a negative current count
        {kMax, 0, 0, kMax, kMax},         // large counts do not overflow
        {1, 0, 0, kMax, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EditObservationPolicy::correctedLength(c.inserted, c.replaced, c.before, c.now), c.length)
            << c.inserted << " inserted, " << c.replaced << " replaced, " << c.before << " before, " << c.now
            << " now";
    }
}

}  // namespace
}  // namespace velmar
