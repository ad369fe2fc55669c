/*
 * Checks the solver functions with small inputs whose results can be worked out by hand, and with
 * arguments they must refuse. Tables of cases drive most of the tests, and the failing row is
 * printed with the message. Exact equality is used where the arithmetic leaves no rounding doubt
 * or the expected value is the same double, and a tolerance of 1e-15 elsewhere. The time grid is
 * also fed into the update step, as the two work together in a pass.
 */
#include "engine/tts-luxtts/luxtts_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "engine/tts-luxtts/luxtts_constants.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using testsupport::thrownBy;

constexpr double kLuxTtsNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kLuxTtsInf = std::numeric_limits<double>::infinity();
// Serves as the edge for both integer inputs: a frame count that must survive unchanged and a step
// count that must be refused.
constexpr std::int64_t kLuxTtsInt64Max = std::numeric_limits<std::int64_t>::max();

// Rows are filled by position, so the order of the fields matters. The refusal test shares this
// type and leaves its expected value at 0, unread.
struct LuxTtsDurationCase {
    std::int64_t promptFrames, promptTokenCount, textTokenCount;
    double speed;
    std::int64_t expected;
};

// At speed 2.0 the text's 10 tokens at 5 frames each shrink from 50 to 25 frames, while the 100
// prompt frames stay as they are, giving 125. The last row would lose its exact value if the
// prompt frames were added as doubles.
TEST(LuxTtsSolverTest, FeaturesLengthFollowsThePromptsPaceAndTheSpeed) {
    const std::vector<LuxTtsDurationCase> cases = {
        {100, 20, 10, 1.0, 150},
        {100, 20, 10, 2.0, 125},
        {100, 30, 10, 1.0, 134},  // 33.3 rounded up
        {100, 20, 10, 0.5, 200},
        {100, 20, 0, 1.0, 100},
        {0, 5, 10, 1.0, 0},
        {7, 3, 1, 1.0, 10},  // 2.33 rounded up
        {kLuxTtsInt64Max - 5, 1, 0, 1.0, kLuxTtsInt64Max - 5},
    };
    for (const LuxTtsDurationCase& c : cases) {
        EXPECT_EQ(LuxTtsSolver::featuresLength(c.promptFrames, c.promptTokenCount, c.textTokenCount, c.speed),
                  c.expected)
            << c.promptFrames << " " << c.promptTokenCount << " " << c.textTokenCount << " " << c.speed;
    }
}

// In the first eight rows a single argument is out of range, so each guard is met on its own. The
// last three pass those guards and fail only on the size of the result.
TEST(LuxTtsSolverTest, FeaturesLengthRefusesArgumentsWithoutADuration) {
    const std::vector<LuxTtsDurationCase> cases = {
        {100, 0, 10, 1.0, 0},
        {100, -4, 10, 1.0, 0},
        {-1, 20, 10, 1.0, 0},
        {100, 20, -1, 1.0, 0},
        {100, 20, 10, 0.0, 0},
        {100, 20, 10, -1.0, 0},
        {100, 20, 10, kLuxTtsNaN, 0},
        {100, 20, 10, kLuxTtsInf, 0},
        {100, 20, 10, 1e-320, 0},                          // the text's frames pass every integer
        {kLuxTtsInt64Max, 1, 1, 1.0, 0},                   // the extra frames alone reach 2^63
        {std::int64_t{1} << 62, 1, 1, 1.0, 0},             // each part fits, the sum does not
    };
    for (const LuxTtsDurationCase& c : cases) {
        EXPECT_THROW(LuxTtsSolver::featuresLength(c.promptFrames, c.promptTokenCount, c.textTokenCount, c.speed),
                     std::invalid_argument)
            << c.promptFrames << " " << c.promptTokenCount << " " << c.textTokenCount << " " << c.speed;
    }
}

TEST(LuxTtsSolverTest, TimeStepsRunFromNoiseToFeatures) {
    EXPECT_EQ(LuxTtsSolver::timeSteps(4, 0.5),
              (std::vector<double>{0.0, 0.14285714285714285, 0.3333333333333333, 0.6, 1.0}));
    // Ties the constants to the grid written out above, so changing either of them fails here.
    EXPECT_EQ(LuxTtsSolver::timeSteps(LuxTtsConstants::numSteps, LuxTtsConstants::tShift),
              LuxTtsSolver::timeSteps(4, 0.5));
    // With a shift of 1 the denominator is 1 for every u, which leaves the even grid untouched.
    EXPECT_EQ(LuxTtsSolver::timeSteps(4, 1.0), (std::vector<double>{0.0, 0.25, 0.5, 0.75, 1.0}));
    EXPECT_EQ(LuxTtsSolver::timeSteps(1, 0.5), (std::vector<double>{0.0, 1.0}));

    // A shift below 1 packs the steps towards the noise end, one above 1 towards the features.
    const std::vector<double> packed = LuxTtsSolver::timeSteps(10, 0.3);
    const std::vector<double> spread = LuxTtsSolver::timeSteps(10, 3.0);
    // Asserted rather than expected, because the loop below indexes both vectors.
    ASSERT_EQ(packed.size(), 11u);
    ASSERT_EQ(spread.size(), 11u);
    EXPECT_EQ(packed.front(), 0.0);
    // The end point is computed by the same formula as the others, and 0.3 - 1 + 1 need not give
    // back 0.3 exactly.
    EXPECT_NEAR(packed.back(), 1.0, 1e-15);
    EXPECT_NEAR(spread.back(), 1.0, 1e-15);
    // Leaves out both ends, where the grids meet u. In the middle, at u = 0.5, shift 0.3 gives
    // 0.15 / 0.65 = 0.23 and shift 3 gives 1.5 / 2 = 0.75.
    for (std::size_t i = 1; i < 10; ++i) {
        const double u = static_cast<double>(i) / 10.0;
        EXPECT_LT(packed[i - 1], packed[i]) << i;
        EXPECT_LT(packed[i], u) << i;
        EXPECT_GT(spread[i], u) << i;
    }
}

TEST(LuxTtsSolverTest, TimeStepsRefuseAGridThatCannotReachOne) {
    // The first rows break the step count, the middle ones the shift. The last has a valid shift
    // and a positive count, but one more than that count does not fit the integer type.
    const std::vector<std::pair<std::int64_t, double>> cases = {
        {0, 0.5}, {-1, 0.5}, {4, 0.0}, {4, -0.5}, {4, kLuxTtsNaN}, {4, kLuxTtsInf}, {kLuxTtsInt64Max, 0.5}};
    for (const auto& [numSteps, tShift] : cases) {
        EXPECT_THROW(LuxTtsSolver::timeSteps(numSteps, tShift), std::invalid_argument) << numSteps << " " << tShift;
    }
}

// In the row with 4 tokens and 7 frames each token gets 7 / 4 = 1 frame, and the 3 left over all
// go to slot 4. They are not shared out among the tokens.
TEST(LuxTtsSolverTest, TokensIndexGivesEveryTokenTheSameFramesAndTheRestToThePadSlot) {
    struct Case {
        std::int64_t tokensCount, featuresLength;
        std::vector<std::int64_t> expected;
    };
    const std::vector<Case> cases = {
        {3, 11, {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3}},
        {3, 3, {0, 1, 2}},
        {1, 4, {0, 0, 0, 0}},
        {2, 5, {0, 0, 1, 1, 2}},
        {4, 7, {0, 1, 2, 3, 4, 4, 4}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LuxTtsSolver::tokensIndex(c.tokensCount, c.featuresLength), c.expected)
            << c.tokensCount << " " << c.featuresLength;
    }
}

TEST(LuxTtsSolverTest, TokensIndexWithFewerFramesThanTokensIsDegenerate) {
    // Each pair is tokens, then frames. The error's factory takes them the other way round, frames
    // first.
    const std::vector<std::pair<std::int64_t, std::int64_t>> cases = {{4, 3}, {2, 0}, {2, -5}, {1, -1}};
    for (const auto& [tokens, frames] : cases) {
        // The init captures copy the structured bindings into ordinary variables, since a lambda
        // could not capture such bindings directly before C++20.
        const LuxTtsError error = thrownBy<LuxTtsError>([&, tokens = tokens, frames = frames] {
            LuxTtsSolver::tokensIndex(tokens, frames);
        });
        EXPECT_EQ(error, LuxTtsError::degenerateDuration(frames, tokens)) << error.what();
    }
    EXPECT_EQ(thrownBy<LuxTtsError>([] { LuxTtsSolver::tokensIndex(4, 3); }).errorDescription(),
              LuxTtsError::degenerateDuration(3, 4).errorDescription());
}

TEST(LuxTtsSolverTest, TokensIndexNeedsAToken) {
    EXPECT_THROW(LuxTtsSolver::tokensIndex(0, 10), std::invalid_argument);
    // Two negative counts would slip past the frames-per-token test, as -11 / -3 is 3, so the
    // token count has to be checked before the division.
    EXPECT_THROW(LuxTtsSolver::tokensIndex(-3, -11), std::invalid_argument);
}

// Passing NaN as the next time shows that the last step does not read it: one use in the
// arithmetic would turn the result into NaN and fail the comparison.
TEST(LuxTtsSolverTest, TheLastStepReturnsTheCleanEstimateWhateverTheNextTime) {
    const std::vector<double> x = {1.0, -2.0, 0.5};
    const std::vector<double> v = {2.0, 4.0, -1.0};
    // The remaining time is 1 - 0.75 = 0.25, a power of two, so these values are exact and can be
    // compared for equality.
    const std::vector<double> clean = {1.0 + 0.25 * 2.0, -2.0 + 0.25 * 4.0, 0.5 - 0.25};
    for (const double tNext : {0.0, 0.3, 1.0, 99.0, kLuxTtsNaN}) {
        EXPECT_EQ(LuxTtsSolver::anchorEulerUpdate(x, v, 0.75, tNext, true), clean) << tNext;
    }
}

TEST(LuxTtsSolverTest, AStepMovesTheStateAlongTheVelocity) {
    const std::vector<double> x = {1.0, -2.0, 0.5, 0.0};
    const std::vector<double> v = {2.0, 4.0, -1.0, 3.0};
    // A single step over the whole range adds the full velocity, so the result is x + v.
    EXPECT_EQ(LuxTtsSolver::anchorEulerUpdate(x, v, 0.0, 1.0, false), (std::vector<double>{3.0, 2.0, -0.5, 3.0}));
    // Values whose every product is exact: x + (0.5 - 0.25) v.
    EXPECT_EQ(LuxTtsSolver::anchorEulerUpdate(x, v, 0.25, 0.5, false), (std::vector<double>{1.5, -1.0, 0.25, 0.75}));
    // Along the real schedule the re-anchored state stays on x + (tNext - tCur) v.
    const std::vector<double> t = LuxTtsSolver::timeSteps(4, 0.5);
    // Goes from 1/7 to 1/3, which doubles cannot hold exactly, so the direct formula and the route
    // through both estimates may differ in the last digits.
    const std::vector<double> moved = LuxTtsSolver::anchorEulerUpdate(x, v, t[1], t[2], false);
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(moved[i], x[i] + (t[2] - t[1]) * v[i], 1e-15) << i;
    // Two empty vectors have equal length, so they are accepted and give an empty result instead
    // of an error.
    EXPECT_TRUE(LuxTtsSolver::anchorEulerUpdate({}, {}, 0.2, 0.4, false).empty());
}

TEST(LuxTtsSolverTest, AStepNeedsAVelocityForEveryValue) {
    EXPECT_THROW(LuxTtsSolver::anchorEulerUpdate({1.0, 2.0}, {1.0}, 0.0, 0.5, false), std::invalid_argument);
    // With an empty x the loop would never run and the extra velocity would go unnoticed; the
    // length check catches it, on the last step as well.
    EXPECT_THROW(LuxTtsSolver::anchorEulerUpdate({}, {1.0}, 0.0, 0.5, true), std::invalid_argument);
}

}  // namespace
}  // namespace coravox
