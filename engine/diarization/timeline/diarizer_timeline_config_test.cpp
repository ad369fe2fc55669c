/*
 * Pins down the timeline settings, the conversion from seconds to frames, the activity functions
 * and the chunk lookups. Most cases are rows of a table run through one loop, with SCOPED_TRACE
 * naming the row that failed. The conversion is reached in three ways, directly, through
 * fromSeconds and through the setters, so that a slip in any one of them shows. Edge rows cover
 * NaN, infinities, signed zero, the 64-bit limits and arrays shorter than their counts.
 */
#include "engine/diarization/timeline/diarizer_timeline_config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace coravox {
namespace {

// The saturation limits expected from both the conversion and tentativeStartFrame().
constexpr auto kTimelineInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr auto kTimelineInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr float kTimelineInf = std::numeric_limits<float>::infinity();
constexpr float kTimelineNaN = std::numeric_limits<float>::quiet_NaN();

TEST(DiarizerTimelineConfigTest, DefaultsAndSortformerPreset) {
    const auto config = DiarizerTimelineConfig::defaults(3, 0.04f);
    EXPECT_EQ(config.numSpeakers, 3);
    // Exact float comparison is sound here, because the value is only stored and copied, never
    // computed.
    EXPECT_EQ(config.frameDurationSeconds, 0.04f);
    EXPECT_EQ(config.onsetThreshold, 0.5f);
    EXPECT_EQ(config.offsetThreshold, 0.5f);
    EXPECT_EQ(config.onsetPadFrames, 0);
    EXPECT_EQ(config.offsetPadFrames, 0);
    EXPECT_EQ(config.minFramesOn, 0);
    EXPECT_EQ(config.minFramesOff, 0);
    EXPECT_FALSE(config.maxStoredFrames.has_value());
    EXPECT_EQ(config.activityType, DiarizerActivityType::sigmoids);
    EXPECT_TRUE(config.storeSegments);

    auto preset = DiarizerTimelineConfig::sortformerDefault();
    EXPECT_EQ(preset, DiarizerTimelineConfig::defaults(4, 0.08f));
    // Every reader gets its own copy of the preset.
    preset.numSpeakers = 7;
    // Writes to the local copy after its comparison above; the next call must still return the
    // untouched preset.
    preset.onsetPadFrames = 9;
    EXPECT_EQ(DiarizerTimelineConfig::sortformerDefault(), DiarizerTimelineConfig::defaults(4, 0.08f));
}

TEST(DiarizerTimelineConfigTest, FrameInitialiserFillsAbsentValuesAndStoresTheRest) {
    // The pads and minimums are 1, 2, 3 and 4 and the thresholds differ, so swapping two
    // neighbouring arguments inside fromFrames would show up.
    const auto absent = DiarizerTimelineConfig::fromFrames(std::nullopt, std::nullopt, 0.6f, 0.4f, 1, 2, 3, 4,
                                                           DiarizerActivityType::logits, 12, false);
    EXPECT_EQ(absent.numSpeakers, 1);
    EXPECT_EQ(absent.frameDurationSeconds, 0.08f);
    EXPECT_EQ(absent.onsetThreshold, 0.6f);
    EXPECT_EQ(absent.offsetThreshold, 0.4f);
    EXPECT_EQ(absent.onsetPadFrames, 1);
    EXPECT_EQ(absent.offsetPadFrames, 2);
    EXPECT_EQ(absent.minFramesOn, 3);
    EXPECT_EQ(absent.minFramesOff, 4);
    EXPECT_EQ(absent.activityType, DiarizerActivityType::logits);
    // Comparing an optional with a plain number holds only if a value is present and equal, so
    // this also proves that the bound is set.
    EXPECT_EQ(absent.maxStoredFrames, 12);
    EXPECT_FALSE(absent.storeSegments);

    // Nothing is checked: negative values stay as given.
    const auto given = DiarizerTimelineConfig::fromFrames(0, 0.5f, -1.0f, 2.0f, -3, -4, -5, -6,
                                                          DiarizerActivityType::sigmoids, -1, true);
    // An explicit 0 is a value and not an absence, so the default of 1 must not step in.
    EXPECT_EQ(given.numSpeakers, 0);
    EXPECT_EQ(given.frameDurationSeconds, 0.5f);
    EXPECT_EQ(given.onsetThreshold, -1.0f);
    EXPECT_EQ(given.onsetPadFrames, -3);
    EXPECT_EQ(given.minFramesOff, -6);
    // A negative bound is kept as it is; it is not turned into an absent one.
    EXPECT_EQ(given.maxStoredFrames, -1);
}

TEST(DiarizerTimelineConfigTest, SecondsRoundToWholeFramesHalvesAwayFromZero) {
    struct Row {
        float seconds;
        std::int64_t frames;
        // What the seconds view returns afterwards: frames * 0.08, which differs from the input
        // whenever rounding took place. 0.2 s becomes 3 frames and reads back as 0.24 s.
        float readsBack;
    };
    const std::vector<Row> rows{
        {0.2f, 3, 0.24f},                        // 2.5 frames: away from zero, not to even
        {0.04f, 1, 0.08f},                       // 0.5 frames
        {0.4f, 5, 0.4f},     {0.12f, 2, 0.16f},  // 1.5 frames
        {-0.2f, -3, -0.24f}, {0.0f, 0, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.seconds));
        // Each of the four durations through the seconds initialiser.
        const auto viaInit =
            DiarizerTimelineConfig::fromSeconds(std::nullopt, 0.08f, 0.5f, 0.5f, row.seconds, row.seconds, row.seconds,
                                                row.seconds, DiarizerActivityType::sigmoids, std::nullopt, true);
        EXPECT_EQ(viaInit.onsetPadFrames, row.frames);
        EXPECT_EQ(viaInit.offsetPadFrames, row.frames);
        EXPECT_EQ(viaInit.minFramesOn, row.frames);
        EXPECT_EQ(viaInit.minFramesOff, row.frames);
        // Compared with a tolerance of a few float steps, since 3 * 0.08f need not be the very
        // float written as 0.24f.
        EXPECT_FLOAT_EQ(viaInit.onsetPadSeconds(), row.readsBack);
        EXPECT_FLOAT_EQ(viaInit.offsetPadSeconds(), row.readsBack);
        EXPECT_FLOAT_EQ(viaInit.minDurationOn(), row.readsBack);
        EXPECT_FLOAT_EQ(viaInit.minDurationOff(), row.readsBack);

        // And through the setters of the views.
        auto viaSetters = DiarizerTimelineConfig::defaults(2, 0.08f);
        // The setters are called on a finished configuration, so this path does not depend on the
        // order of steps inside fromSeconds.
        viaSetters.setOnsetPadSeconds(row.seconds);
        viaSetters.setOffsetPadSeconds(row.seconds);
        viaSetters.setMinDurationOn(row.seconds);
        viaSetters.setMinDurationOff(row.seconds);
        EXPECT_EQ(viaSetters.onsetPadFrames, row.frames);
        EXPECT_EQ(viaSetters.offsetPadFrames, row.frames);
        EXPECT_EQ(viaSetters.minFramesOn, row.frames);
        EXPECT_EQ(viaSetters.minFramesOff, row.frames);
    }
}

// With no duration given, 0.08 must be filled in before the division: 0.2 / 0.08 = 2.5, which
// rounds to 3.
TEST(DiarizerTimelineConfigTest, SecondsInitialiserConvertsWithTheDefaultFrameDuration) {
    const auto config = DiarizerTimelineConfig::fromSeconds(std::nullopt, std::nullopt, 0.5f, 0.5f, 0.2f, 0.0f, 0.0f,
                                                            0.0f, DiarizerActivityType::sigmoids, std::nullopt, true);
    EXPECT_EQ(config.frameDurationSeconds, 0.08f);
    EXPECT_EQ(config.onsetPadFrames, 3);
}

TEST(DiarizerTimelineConfigTest, ViewsFollowTheFrameDurationButFramesStay) {
    auto config = DiarizerTimelineConfig::defaults(1, 0.08f);
    // 0.12 / 0.08 = 1.5 rounds to 2 frames, which read as 0.16 s at this point.
    config.setMinDurationOn(0.12f);
    EXPECT_EQ(config.minFramesOn, 2);
    // Writing the field directly rescales nothing: the 2 frames stay, and the view now multiplies
    // them by 0.1 to give 0.2 s.
    config.frameDurationSeconds = 0.1f;
    EXPECT_EQ(config.minFramesOn, 2);
    EXPECT_FLOAT_EQ(config.minDurationOn(), 0.2f);
}

TEST(DiarizerTimelineConfigTest, SecondsWithoutAFrameCountHaveDefinedAnswers) {
    // Here the frame duration varies per row, unlike in the rounding test above, so the divisor's
    // own edge cases are covered too.
    struct Row {
        const char* what;
        float seconds;
        float frameDuration;
        std::int64_t frames;
    };
    // Some rows sit right at a branch. 2^63 is the first value that saturates upwards, while -2^63
    // still fits and is reached by the cast. Positive by negative zero depends on the sign bit.
    // 2.5, 0.625 and 0.25 are exact in binary, so their quotients are true halves, and 2.4999998
    // checks that nothing below a half is rounded up.
    const std::vector<Row> rows{
        {"NaN seconds", kTimelineNaN, 0.08f, 0},
        {"NaN frame duration", 1.0f, kTimelineNaN, 0},
        {"infinite seconds", kTimelineInf, 0.08f, kTimelineInt64Max},
        {"negative infinite seconds", -kTimelineInf, 0.08f, kTimelineInt64Min},
        {"infinite by infinite", kTimelineInf, kTimelineInf, 0},
        {"zero by zero", 0.0f, 0.0f, 0},
        {"positive by zero", 1.0f, 0.0f, kTimelineInt64Max},
        {"negative by zero", -1.0f, 0.0f, kTimelineInt64Min},
        {"positive by negative zero", 1.0f, -0.0f, kTimelineInt64Min},
        {"quotient past 64 bits", 1e30f, 0.08f, kTimelineInt64Max},
        {"negative quotient past 64 bits", -1e30f, 0.08f, kTimelineInt64Min},
        {"exactly 2^63", 9223372036854775808.0f, 1.0f, kTimelineInt64Max},
        {"exactly -2^63", -9223372036854775808.0f, 1.0f, kTimelineInt64Min},
        {"negative frame duration", 0.2f, -0.08f, -3},
        {"exact half", 2.5f, 1.0f, 3},  // to even would give 2
        {"exact negative half", -2.5f, 1.0f, -3},
        {"exact half of quarter frames", 0.625f, 0.25f, 3},
        {"just below a half", 2.4999998f, 1.0f, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(diarizerFramesFromSeconds(row.seconds, row.frameDuration), row.frames);
    }
    auto config = DiarizerTimelineConfig::defaults(1, 0.0f);
    // The same zero-duration case through a setter: 0.2 / 0 counts as unbounded, so the pad is
    // stored as the largest 64-bit number.
    config.setOnsetPadSeconds(0.2f);
    EXPECT_EQ(config.onsetPadFrames, kTimelineInt64Max);
}

TEST(DiarizerTimelineConfigTest, EvaluationFunctions) {
    const auto sigmoid = evaluationFunction(DiarizerActivityType::sigmoids);
    const auto logit = evaluationFunction(DiarizerActivityType::logits);
    struct Row {
        DiarizerActivityFunction function;
        float value;
        float expected;
    };
    // The sigmoid rows show that nothing is clamped, -2 included. The logit rows at or below 1e-6
    // meet at ln(1e-6), about -13.8155, and those above the upper bound meet at 13.8023. In
    // between, 0.75 gives ln(0.75 / 0.25) = ln 3.
    const std::vector<Row> rows{
        {sigmoid, 0.3f, 0.3f},     {sigmoid, -2.0f, -2.0f},        {logit, 0.5f, 0.0f},
        {logit, 0.0f, -13.8155f},  {logit, 1e-6f, -13.8155f},      {logit, 1e-7f, -13.8155f},
        {logit, -5.0f, -13.8155f}, {logit, 1.0f, 13.8023f},        {logit, 0.9999995f, 13.8023f},
        {logit, 7.0f, 13.8023f},   {logit, 0.75f, std::log(3.0f)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.value));
        // The two limits differ in size by about 0.013, so a tolerance of 0.001 still tells them
        // apart.
        EXPECT_NEAR(row.function(row.value), row.expected, 1e-3f);
    }
    // NaN needs its own checks, because it compares unequal to everything and would fail
    // EXPECT_NEAR even when correct.
    EXPECT_TRUE(std::isnan(sigmoid(kTimelineNaN)));
    EXPECT_TRUE(std::isnan(logit(kTimelineNaN)));
    // The upper bound is the float nearest 0.999999, not the value itself.
    EXPECT_EQ(logit(1.0f), std::log(0.999999f / (1.0f - 0.999999f)));
}

TEST(DiarizerChunkResultTest, TentativeFramesFollowTheFinalizedOnes) {
    // Eight values stand for 4 frames of 2 slots, and 10 + 4 = 14. The class is given the 4 and
    // does not work it out from the array.
    const DiarizerChunkResult chunk(10, std::vector<float>(8, 0.0f), 4, {}, 0);
    EXPECT_EQ(chunk.tentativeStartFrame(), 14);
    // One step past either end of the 64-bit range must stay at that end; a wrapped sum would jump
    // to the opposite one.
    EXPECT_EQ(DiarizerChunkResult(kTimelineInt64Max, {}, 1, {}, 0).tentativeStartFrame(), kTimelineInt64Max);
    EXPECT_EQ(DiarizerChunkResult(kTimelineInt64Min, {}, -1, {}, 0).tentativeStartFrame(), kTimelineInt64Min);
}

TEST(DiarizerChunkResultTest, LookupsReadFrameMajorAndAnswerZeroOutside) {
    // 2 speakers, 3 finalized frames, 2 tentative frames; value = 10 * frame + slot + 1.
    const DiarizerChunkResult chunk(5, {1, 2, 11, 12, 21, 22}, 3, {101, 102, 111, 112}, 2);
    struct Row {
        const char* what;
        bool tentative;
        std::int64_t speaker, frame, numSpeakers;
        float expected;
    };
    // Several rows would hit a real element if only the offset were checked. Tentative slot 2 of
    // frame 0 is offset 2 and would read 111; slot -1 of frame 1 is offset 1 and would read 2. The
    // INT64_MAX frame is turned away by the count of 3 before any multiplication.
    const std::vector<Row> rows{
        {"slot 1 of frame 2 is element 5", false, 1, 2, 2, 22},
        {"first element", false, 0, 0, 2, 1},
        {"slot equal to the speaker count", false, 2, 2, 2, 0},
        {"frame equal to the frame count", false, 1, 3, 2, 0},
        {"negative slot", false, -1, 1, 2, 0},
        {"negative frame", false, 0, -1, 2, 0},
        {"no speakers", false, 0, 0, 0, 0},
        {"frame index past 64 bits", false, 0, kTimelineInt64Max, 2, 0},
        {"tentative slot 1 of frame 1", true, 1, 1, 2, 112},
        {"tentative first element", true, 0, 0, 2, 101},
        {"tentative frame equal to the count", true, 0, 2, 2, 0},
        {"tentative slot equal to the count", true, 2, 0, 2, 0},
        {"tentative negative slot", true, -1, 1, 2, 0},
        {"tentative negative frame", true, 0, -1, 2, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The flag picks the array; the same arguments go to either lookup, so both are held to
        // the same rules.
        const float value = row.tentative ? chunk.tentativeProbability(row.speaker, row.frame, row.numSpeakers)
                                          : chunk.probability(row.speaker, row.frame, row.numSpeakers);
        EXPECT_EQ(value, row.expected);
    }
}

TEST(DiarizerChunkResultTest, CountsBeyondTheArraysAnswerZero) {
    // The counts promise 4 frames of 2 speakers, the arrays hold 1.5 frames.
    const DiarizerChunkResult chunk(0, {1, 2, 3}, 4, {7}, 4);
    EXPECT_EQ(chunk.finalizedFrameCount(), 4);
    // Slot 0 of frame 1 is offset 1 * 2 + 0 = 2, the last element present.
    EXPECT_EQ(chunk.probability(0, 1, 2), 3.0f);
    // Offset 3 passes the frame and slot checks but equals the array size, so the size check has
    // to answer it.
    EXPECT_EQ(chunk.probability(1, 1, 2), 0.0f);
    EXPECT_EQ(chunk.probability(0, 3, 2), 0.0f);
    EXPECT_EQ(chunk.tentativeProbability(0, 0, 2), 7.0f);
    // The single tentative value covers only slot 0 of frame 0; slot 1 is offset 1 and already
    // past the end.
    EXPECT_EQ(chunk.tentativeProbability(1, 0, 2), 0.0f);
    EXPECT_EQ(chunk.tentativeProbability(0, 3, 2), 0.0f);
}

}  // namespace
}  // namespace coravox
