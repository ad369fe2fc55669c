/*
 * Pins the speech segmentation and the streaming start/end detector to exact sample numbers, with
 * hand-written probability tables in place of a model. The offline tests build a table with one
 * value per 4096-sample chunk, run it through speechSampleRanges at a detector threshold of 0.85
 * and compare whole range lists, so a change of one sample in a cut or margin fails. Margins,
 * thresholds, time rounding and configuration checks are also tested directly, apart from any
 * table. The streaming tests go through runVadStream, which hands each returned state to the next
 * step, so the order of the listed steps matters. The expected numbers rest on the default
 * settings (2400, 12000, 224000 and 1600 samples) unless a test passes its own configuration.
 */
#include "engine/streaming/vad/vad_segmentation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace coravox {
namespace {

// Samples covered by one probability: entry i of a table stands for the samples from i × 4096, so
// chunk 53 starts at 217,088.
constexpr std::int64_t kVadChunk = 4096;
// At or above the 0.85 speech threshold the tests use, so one such chunk is enough to start
// speech.
constexpr float kVadSpeech = 0.9f;
// Below the default silence threshold of 0.70, and also below the 0.3 split threshold, so such a
// silence is a preferred split point.
constexpr float kVadQuiet = 0.1f;

// `count` chunks of kVadSpeech with the runs of other probabilities written over them.
struct VadProbabilityRun {
    // Index of the first chunk to overwrite, counted from 0.
    std::size_t first;
    std::size_t count;
    float probability;
};
// Starts with `count` copies of `fill`, then writes the runs in list order, so a later run wins
// where two overlap. Each run must end within `count`, as the writes are not bounds-checked. For
// example, vadTable(20, 0.1, {{5, 1, 0.9}}) is quiet except for chunk 5.
std::vector<float> vadTable(std::size_t count, float fill, const std::vector<VadProbabilityRun>& runs) {
    std::vector<float> table(count, fill);
    for (const VadProbabilityRun& run : runs) {
        for (std::size_t i = run.first; i < run.first + run.count; ++i) table[i] = run.probability;
    }
    return table;
}

// Fixes the split threshold, the offset and the shortest split silence at their default values, so
// a test varies just the settings it names. `useLongest` chooses the fallback when no silence is
// quiet enough: the longest one, or with false the most recent.
VadSegmentationConfig vadSegConfig(double minSpeech, double minSilence, double maxSpeech, double padding,
                                         std::optional<float> negative = std::nullopt, bool useLongest = true) {
    return VadSegmentationConfig(minSpeech, minSilence, maxSpeech, padding, 0.3f, negative, 0.15f, 0.098, useLongest);
}

// Passes 0.85 as the detector's threshold. With the default offset that puts speech at 0.85 and
// above and silence below 0.70; values from 0.70 up to 0.85 change nothing by themselves.
std::vector<VadSampleRange> vadRanges(const std::vector<float>& table, std::int64_t total,
                                     const VadSegmentationConfig& config = VadSegmentationConfig::defaults()) {
    return speechSampleRanges(table, total, config, 0.85f);
}

TEST(VadSegmentationConfigTest, DefaultsAndTheirSampleCounts) {
    const VadSegmentationConfig config;
    EXPECT_EQ(config, VadSegmentationConfig::defaults());
    EXPECT_EQ(config, VadSegmentationConfig(0.15, 0.75, 14.0, 0.1, 0.3f, std::nullopt, 0.15f, 0.098, true));
    EXPECT_EQ(config.negativeThreshold(), std::nullopt);
    EXPECT_TRUE(config.useMaxPossibleSilenceAtMaxSpeech());
    struct Case {
        double seconds;
        std::optional<std::int64_t> samples;
    };
    // 0.0000999 s is 1.5984 samples and must give 1, which shows truncation, as rounding would
    // give 2. Infinity has no count and must give none, not a huge number.
    const Case cases[] = {{config.minSpeechDuration(), 2400},    {config.minSilenceDuration(), 12000},
                          {config.speechPadding(), 1600},        {config.minSilenceAtMaxSpeech(), 1568},
                          {config.maxSpeechDuration(), 224000},  {0.0000999, 1},
                          {std::numeric_limits<double>::infinity(), std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(vadSampleCount(c.seconds), c.samples) << c.seconds;
}

// Each refused row breaks a single setting and keeps the others at valid defaults, so a failure
// points at one check.
TEST(VadSegmentationConfigTest, ASettingOutsideItsRangeIsRefusedWhenMade) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const float nanF = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        double minSpeech, minSilence, maxSpeech, padding;
        float split;
        std::optional<float> negative;
        float offset;
        double minSilenceAtMax;
        bool valid;
    };
    // Not-a-number rows are needed beside the range rows because such a value compares false with
    // every bound: a test like x < 0 alone would let it through. The 64-bit limit is about 9.22e18
    // samples: 6e14 s × 16000 is 9.6e18 and too many, while 5e14 s gives 8e18 and fits. Infinity
    // is accepted for the longest speech and refused for padding.
    const Case cases[] = {
        {"all zero where zero is allowed", 0, 0, 1e-9, 0, 0, 0.0f, 0, 0, true},
        {"upper bounds", 1, 1, inf, 1, 1, 1.0f, 1, 1, true},
        {"negative speech", -0.01, 0.75, 14, 0.1, 0.3f, {}, 0.15f, 0.098, false},
        {"negative silence", 0.15, -1, 14, 0.1, 0.3f, {}, 0.15f, 0.098, false},
        {"zero longest speech", 0.15, 0.75, 0, 0.1, 0.3f, {}, 0.15f, 0.098, false},
        {"negative padding", 0.15, 0.75, 14, -0.1, 0.3f, {}, 0.15f, 0.098, false},
        {"split above 1", 0.15, 0.75, 14, 0.1, 1.01f, {}, 0.15f, 0.098, false},
        {"split below 0", 0.15, 0.75, 14, 0.1, -0.01f, {}, 0.15f, 0.098, false},
        {"negative threshold above 1", 0.15, 0.75, 14, 0.1, 0.3f, 1.5f, 0.15f, 0.098, false},
        {"negative threshold below 0", 0.15, 0.75, 14, 0.1, 0.3f, -0.5f, 0.15f, 0.098, false},
        {"negative offset", 0.15, 0.75, 14, 0.1, 0.3f, {}, -0.15f, 0.098, false},
        {"negative split silence", 0.15, 0.75, 14, 0.1, 0.3f, {}, 0.15f, -0.098, false},
        {"not-a-number duration", nan, 0.75, 14, 0.1, 0.3f, {}, 0.15f, 0.098, false},
        {"not-a-number longest", 0.15, 0.75, nan, 0.1, 0.3f, {}, 0.15f, 0.098, false},
        {"not-a-number threshold", 0.15, 0.75, 14, 0.1, 0.3f, nanF, 0.15f, 0.098, false},
        {"not-a-number offset", 0.15, 0.75, 14, 0.1, 0.3f, {}, nanF, 0.098, false},
        {"infinite padding", 0.15, 0.75, 14, inf, 0.3f, {}, 0.15f, 0.098, false},
        {"speech beyond 64-bit samples", 6e14, 0.75, 14, 0.1, 0.3f, {}, 0.15f, 0.098, false},
        {"longest beyond 64-bit samples", 0.15, 0.75, 6e14, 0.1, 0.3f, {}, 0.15f, 0.098, false},
        {"longest within 64-bit samples", 0.15, 0.75, 5e14, 0.1, 0.3f, {}, 0.15f, 0.098, true},
    };
    for (const Case& c : cases) {
        // Wrapped in a lambda so that the constructor runs inside the EXPECT macros, which then
        // see whether it throws.
        const auto make = [&] {
            return VadSegmentationConfig(c.minSpeech, c.minSilence, c.maxSpeech, c.padding, c.split, c.negative, c.offset,
                                         c.minSilenceAtMax, true);
        };
        if (c.valid) {
            EXPECT_NO_THROW(make()) << c.what;
        } else {
            EXPECT_THROW(make(), std::invalid_argument) << c.what;
        }
    }
}

TEST(VadSegmentationConfigTest, ThresholdPairsFollowTheSilenceThresholdOrTheOffset) {
    struct Case {
        std::optional<float> negative;
        float offset;
        float base;
        float speech, silence;
    };
    // With no explicit threshold, 0.85 − 0.15 gives silence at 0.70, and 0.1 − 0.15 falls below
    // zero and is raised to 0.01. With an explicit 0.5 the base of 0.85 plays no part: speech is
    // 0.5 + 0.15 = 0.65. The last row shows that an explicit 0 counts as set and is not taken for
    // none.
    const Case cases[] = {
        {std::nullopt, 0.15f, 0.85f, 0.85f, 0.70f},
        {std::nullopt, 0.15f, 0.1f, 0.1f, 0.01f},  // never below 0.01
        {0.5f, 0.15f, 0.85f, 0.65f, 0.5f},
        {0.9f, 0.15f, 0.85f, 1.0f, 0.9f},  // capped at 1
        {0.0f, 0.0f, 0.85f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const VadSegmentationConfig config(0.15, 0.75, 14.0, 0.1, 0.3f, c.negative, c.offset, 0.098, true);
        const VadThresholds thresholds = vadThresholds(config, c.base);
        // Compared with a small tolerance, since float sums such as 0.85 − 0.15 need not equal the
        // literal 0.70 exactly. The message prints -1 for no explicit threshold, a value outside
        // the valid range.
        EXPECT_FLOAT_EQ(thresholds.speech, c.speech) << c.negative.value_or(-1);
        EXPECT_FLOAT_EQ(thresholds.silence, c.silence) << c.negative.value_or(-1);
        EXPECT_FLOAT_EQ(config.effectiveNegativeThreshold(c.base), c.silence);
    }
}

TEST(VadSegmentationTest, SteadySpeechIsOneSegmentEndingAtTheTotal) {
    // The segment already touches both ends of the recording, so the 1600-sample margins are
    // clamped away and 40960 / 16000 = 2.56 s remains.
    const std::vector<float> table(10, 0.9f);
    EXPECT_EQ(vadRanges(table, 40960), (std::vector<VadSampleRange>{{0, 40960}}));
    EXPECT_EQ(speechSegments(table, 40960, {}, 0.85f), (std::vector<VadSegment>{{0.0, 2.56}}));
    // A pause shorter than the minimum silence keeps it one segment.
    const std::vector<float> paused = vadTable(21, kVadSpeech, {{10, 2, kVadQuiet}});
    // Two quiet chunks make 8192 samples, under the 12000 needed to end a segment.
    EXPECT_EQ(vadRanges(paused, 21 * kVadChunk), (std::vector<VadSampleRange>{{0, 21 * kVadChunk}}));
}

TEST(VadSegmentationTest, ASilenceLongEnoughEndsTheSegmentWhereItBegan) {
    // Margins then widen the raw range by 1600 on each side: 20480 − 1600 = 18880 and 24576 + 1600
    // = 26176.
    const std::vector<float> table = vadTable(20, kVadQuiet, {{5, 1, kVadSpeech}});
    // Raw [20480, 24576): the silence from chunk 6 reaches 12288 samples at chunk 9.
    EXPECT_EQ(vadRanges(table, 20 * kVadChunk), (std::vector<VadSampleRange>{{18880, 26176}}));
    EXPECT_EQ(speechSegments(table, 20 * kVadChunk, {}, 0.85f),
              (std::vector<VadSegment>{{18880 / 16000.0, 26176 / 16000.0}}));
    // Probabilities between the thresholds are neither speech nor silence: the silence that
    // started in chunk 6 is still running when they end, so the segment ends at chunk 6 too.
    const std::vector<float> hesitant = vadTable(20, kVadQuiet, {{5, 1, kVadSpeech}, {7, 5, 0.8f}});
    // Chunk 12 is the next one below 0.70. It lies 24576 samples after the silence began, well
    // past 12000, and the end is still placed at the start of chunk 6.
    EXPECT_EQ(vadRanges(hesitant, 20 * kVadChunk), (std::vector<VadSampleRange>{{18880, 26176}}));
}

TEST(VadSegmentationTest, ProbabilitiesThatAreNotNumbersNeitherStartNorEndSpeech) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Comparisons with a not-a-number are false, so such a chunk is neither at or above the speech
    // threshold nor below the silence threshold.
    EXPECT_TRUE(vadRanges(std::vector<float>(8, nan), 8 * kVadChunk).empty());
    const std::vector<float> table = vadTable(12, nan, {{0, 2, kVadSpeech}});
    // No silence ever begins after chunk 1, so the open segment runs to the end of the recording.
    EXPECT_EQ(vadRanges(table, 12 * kVadChunk), (std::vector<VadSampleRange>{{0, 12 * kVadChunk}}));
}

TEST(VadSegmentationTest, NothingToSegmentGivesNoSegments) {
    EXPECT_TRUE(vadRanges({}, 40960).empty());
    EXPECT_TRUE(vadRanges(std::vector<float>(4, kVadSpeech), 0).empty());
    EXPECT_TRUE(vadRanges(std::vector<float>(4, kVadSpeech), -5).empty());
    EXPECT_TRUE(vadRanges(std::vector<float>(4, kVadQuiet), 4 * kVadChunk).empty());
}

// A segment that grows past the length limit is cut at a recorded silence: the first part ends
// where that silence began, and the next starts where speech resumed. 216,704 equals 224000 − 4096
// − 2 × 1600, the longest speech less one chunk and two margins.
TEST(VadSegmentationTest, LongSpeechIsSplitAtTheBestRecordedSilence) {
    // 60 chunks; the length limit of 216,704 samples is passed at chunk 53 (sample 217,088).
    constexpr std::int64_t total = 60 * kVadChunk;
    const VadSegmentationConfig mostRecent = vadSegConfig(0.15, 0.75, 14.0, 0.1, std::nullopt, false);
    struct Case {
        const char* what;
        std::vector<VadProbabilityRun> silences;
        VadSegmentationConfig config;
        std::vector<VadSampleRange> segments;
    };
    // In the first case both runs are silence, being below 0.70, but just the 0.2 run is at or
    // below 0.3, so chunk 10 is the split point. The first part ends at 40960 + 1600 = 42560 and
    // the next starts at chunk 11, 45056 − 1600 = 43456. The 4096 samples between them leave room
    // for both margins. In the third case the two-chunk silence moves the restart to chunk 12,
    // 49152 − 1600 = 47552.
    const std::vector<Case> cases{
        {"a quiet silence wins over a longer, louder one", {{10, 1, 0.2f}, {30, 2, 0.5f}}, {},
         {{0, 42560}, {43456, total}}},
        {"of equally long quiet silences the earliest", {{10, 1, 0.2f}, {30, 1, 0.1f}}, {},
         {{0, 42560}, {43456, total}}},
        {"no quiet silence: the longest", {{10, 2, 0.5f}, {30, 1, 0.5f}}, {}, {{0, 42560}, {47552, total}}},
        {"no quiet silence, not the longest: the most recent", {{10, 2, 0.5f}, {30, 1, 0.5f}}, mostRecent,
         {{0, 124480}, {125376, total}}},
        {"no silence: ends at the current chunk, which starts the next segment", {}, {},
         {{0, 217088}, {217088, total}}},
        {"a silence reaching the current chunk: the next segment starts with that chunk", {{50, 3, 0.2f}}, {},
         {{0, 206400}, {215488, total}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vadRanges(vadTable(60, kVadSpeech, c.silences), total, c.config), c.segments) << c.what;
    }
    // Speech up to the limit, then a pause: the pause begins at the split's chunk, so that chunk
    // is no segment of its own, and the first segment keeps its end margin.
    struct PauseCase {
        const char* what;
        std::size_t chunks;
        std::vector<VadProbabilityRun> pause;
        std::vector<VadSampleRange> segments;
    };
    // Whether chunk 53 opens a pause or a new segment is settled by what follows. Four quiet
    // chunks bring the silence to 12288 samples at chunk 56, past 12000, so speech resumes at
    // chunk 57: 233472 − 1600 = 231872. With three, speech is back before 12000 is reached, and
    // the two segments touch at 217,088 with no gap to share as margin.
    const std::vector<PauseCase> pauses{
        {"two seconds of silence", 61, {{53, 8, 0.05f}}, {{0, 218688}}},
        {"a pause of four chunks, then speech", 70, {{53, 4, 0.05f}}, {{0, 218688}, {231872, 70 * kVadChunk}}},
        {"a pause of three chunks, shorter than the minimum silence, stays in the next segment", 70,
         {{53, 3, 0.05f}}, {{0, 217088}, {217088, 70 * kVadChunk}}},
        // Between the thresholds speech goes on, so that chunk is speech of its own.
        {"a split chunk between the thresholds is no pause yet", 70, {{53, 1, 0.75f}, {54, 4, 0.05f}},
         {{0, 217088}, {217088, 222784}, {235968, 70 * kVadChunk}}},
    };
    for (const PauseCase& c : pauses) {
        EXPECT_EQ(vadRanges(vadTable(c.chunks, 0.95f, c.pause), static_cast<std::int64_t>(c.chunks) * kVadChunk),
                  c.segments)
            << c.what;
    }
    // A one-chunk silence (4096 samples) is recorded only when longer than the minimum (here 4800).
    const VadSegmentationConfig strict(0.15, 0.75, 14.0, 0.1, 0.3f, std::nullopt, 0.15f, 0.3, true);
    // With that silence not recorded there is no candidate, so the cut falls at chunk 53 as in
    // unbroken speech.
    EXPECT_EQ(vadRanges(vadTable(60, kVadSpeech, {{10, 1, 0.2f}}), total, strict),
              (std::vector<VadSampleRange>{{0, 217088}, {217088, total}}));
    // Two minutes of unbroken speech: the forced cuts leave no sample out.
    EXPECT_EQ(vadRanges(std::vector<float>(120, 0.9f), 120 * kVadChunk),
              (std::vector<VadSampleRange>{{0, 217088}, {217088, 434176}, {434176, 120 * kVadChunk}}));
    // Without a limit nothing is split.
    const VadSegmentationConfig unlimited =
        vadSegConfig(0.15, 0.75, std::numeric_limits<double>::infinity(), 0.1);
    // An infinite longest speech has no sample count, so there is no limit to pass.
    EXPECT_EQ(vadRanges(std::vector<float>(60, kVadSpeech), total, unlimited), (std::vector<VadSampleRange>{{0, total}}));
}

TEST(VadSegmentationTest, MarginsMeetHalfwayBetweenCloseSegments) {
    struct Case {
        std::vector<VadSampleRange> raw;
        std::int64_t total, padding;
        std::vector<VadSampleRange> segments;
    };
    // These raw ranges go straight to applyVadMargins, so their bounds need not lie on chunk
    // borders. In the odd-gap case 3 / 2 is cut to 1 on each side, which leaves sample 21 in
    // neither segment; rounding up would make them overlap.
    const std::vector<Case> cases{
        // 2000 apart, less than two margins of 1600: 1000 each.
        {{{10000, 20000}, {22000, 30000}}, 40000, 1600, {{8400, 21000}, {21000, 31600}}},
        // 4000 apart: a whole margin each.
        {{{10000, 20000}, {24000, 30000}}, 40000, 1600, {{8400, 21600}, {22400, 31600}}},
        // An odd gap of 3 gives 1 each.
        {{{10, 20}, {23, 30}}, 100, 1600, {{0, 21}, {22, 100}}},
        // Clamped to the recording.
        {{{500, 1000}}, 1500, 1600, {{0, 1500}}},
        // A segment past the end is left empty and dropped.
        {{{100, 200}, {5000, 6000}}, 3000, 0, {{100, 200}}},
    };
    for (const Case& c : cases) EXPECT_EQ(applyVadMargins(c.raw, c.total, c.padding), c.segments);

    // From probabilities: margins of 4800 around a one-chunk pause that ends speech at once.
    const VadSegmentationConfig config = vadSegConfig(0, 0, 14.0, 0.3);
    // With a minimum silence of 0, chunk 2 ends the first segment at once, giving raw [0, 8192)
    // and [12288, 20480). The gap of 4096 is less than two margins of 4800, so each side gets 2048
    // and both meet at 10240.
    EXPECT_EQ(vadRanges({kVadSpeech, kVadSpeech, kVadQuiet, kVadSpeech, kVadSpeech}, 5 * kVadChunk, config),
              (std::vector<VadSampleRange>{{0, 10240}, {10240, 20480}}));
}

TEST(VadSegmentationTest, SegmentsShorterThanTheMinimumSpeechAreDropped) {
    // Speech from chunk 1 to the end of the recording.
    struct Case {
        std::int64_t total;
        std::vector<VadSampleRange> segments;
    };
    // The minimum of 2400 samples is held against the raw length, before margins: 2399 samples are
    // dropped although a leading margin would have lengthened them. At exactly 2400 the segment is
    // kept; it starts at 4096 − 1600 = 2496, and its end margin is clamped to the total.
    const Case cases[] = {{kVadChunk + 2399, {}}, {kVadChunk + 2400, {{2496, kVadChunk + 2400}}}};
    for (const Case& c : cases) EXPECT_EQ(vadRanges({kVadQuiet, kVadSpeech}, c.total), c.segments) << c.total;
}

TEST(VadSegmentationTest, AnExplicitSilenceThresholdSetsTheSpeechThreshold) {
    const VadSegmentationConfig half = vadSegConfig(0.15, 0.75, 14.0, 0.1, 0.5f);
    // Speech threshold 0.65: 0.66 starts speech; 0.55 sustains it (not below 0.5).
    EXPECT_EQ(vadRanges(vadTable(6, 0.55f, {{0, 1, 0.66f}}), 6 * kVadChunk, half),
              (std::vector<VadSampleRange>{{0, 6 * kVadChunk}}));
    // 0.64 would sustain speech, being above 0.5, but cannot start it below 0.65.
    EXPECT_TRUE(vadRanges(std::vector<float>(6, 0.64f), 6 * kVadChunk, half).empty());

    // 0.9 + 0.15 is capped at 1, so the largest float below 1 does not start speech and 1.0 itself
    // does. Without the cap no probability could reach the speech threshold.
    const VadSegmentationConfig high = vadSegConfig(0.15, 0.75, 14.0, 0.1, 0.9f);
    EXPECT_TRUE(vadRanges(std::vector<float>(6, std::nextafter(1.0f, 0.0f)), 6 * kVadChunk, high).empty());
    EXPECT_EQ(vadRanges(std::vector<float>(6, 1.0f), 6 * kVadChunk, high), (std::vector<VadSampleRange>{{0, 6 * kVadChunk}}));
}

TEST(VadSegmentTest, TimesGiveSamplesAndDurations) {
    const VadSegment segment{1.18, 1.636};
    EXPECT_DOUBLE_EQ(segment.duration(), 0.456);
    EXPECT_EQ(segment.startSample(16000), 18880);
    EXPECT_EQ(segment.endSample(16000), 26176);
    EXPECT_EQ(segment.sampleCount(16000), 7296);
    EXPECT_EQ(segment.startSample(8000), 9440);
    // Between samples: truncated toward zero.
    EXPECT_EQ((VadSegment{1.00003, 2.0}).startSample(16000), 16000);
    // -0.00009 s is -1.44 samples; rounding down instead of toward zero would give -2.
    EXPECT_EQ((VadSegment{-0.00009, 0.0}).startSample(16000), -1);
    // Every segment made from whole samples gives those samples back, though k / 16000 × 16000
    // comes out just below k for some k (1001 is the first).
    for (std::int64_t k = 0; k < 300000; ++k) {
        // Each segment is one sample long, so an index that came out one too low at either end
        // would also show as a count of 0 or 2.
        const VadSegment made{static_cast<double>(k) / 16000, static_cast<double>(k + 1) / 16000};
        // ASSERT stops at the first bad index, where EXPECT could report up to 300,000 of them.
        ASSERT_EQ(made.startSample(16000), k);
        ASSERT_EQ(made.sampleCount(16000), 1);
    }
}

TEST(VadStreamTest, EventTimesAreRoundedHalvesAwayFromZero) {
    struct Case {
        std::int64_t sample;
        int resolution;
        double seconds;
    };
    // 800 / 16000 = 0.05 and 8 / 16000 = 0.0005 are the ties that tell the rule apart: rounding
    // halves to even would give 0.0 and 0.0. 24000 / 16000 = 1.5 at no decimals becomes 2.
    const Case cases[] = {{12345, 2, 0.77}, {800, 1, 0.1}, {8, 3, 0.001}, {13888, 3, 0.868}, {0, 2, 0.0},
                          {24000, 0, 2.0}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(vadEventTime(c.sample, c.resolution), c.seconds) << c.sample;
}

// One streaming step as a test expects it.
struct VadStreamStep {
    float probability;
    bool triggered;
    // The tempEndSample expected after the step; none when no silence is running.
    std::optional<std::int64_t> silenceStart;
    // The event this step must return, with no time set, since runVadStream does not ask for
    // seconds.
    std::optional<VadStreamEvent> event;
};

// Runs the steps through one stream with default settings and a 0.85 threshold, checking the whole
// result of each. A step's expectations depend on the steps before it, so inserting or removing
// one shifts the sample numbers that follow.
void runVadStream(std::int64_t chunkSamples, const std::vector<VadStreamStep>& steps) {
    VadStreamState state = VadStreamState::initial();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const VadStreamStep& step = steps[i];
        VadState model = VadState::initial();
        // Gives each step a model state of its own, so the check below would notice a step that
        // returned the previous state instead of the one passed in.
        model.hiddenState[0] = static_cast<float>(i);
        const VadStreamResult result =
            advanceVadStream(state, model, step.probability, chunkSamples, {}, 0.85f, false, 1);
        EXPECT_EQ(result.state.processedSamples, static_cast<std::int64_t>(i + 1) * chunkSamples) << i;
        EXPECT_EQ(result.state.triggered, step.triggered) << i;
        EXPECT_EQ(result.state.tempEndSample, step.silenceStart) << i;
        EXPECT_EQ(result.event, step.event) << i;
        EXPECT_EQ(result.state.modelState, model) << i;
        // A not-a-number is unequal to itself, so EXPECT_EQ would fail even when the value was
        // passed through unchanged.
        if (std::isnan(step.probability)) {
            EXPECT_TRUE(std::isnan(result.probability)) << i;
        } else {
            EXPECT_EQ(result.probability, step.probability) << i;
        }
        state = result.state;
    }
}

TEST(VadStreamTest, FullChunksStartAndEndSpeechWithHysteresis) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    using Kind = VadStreamEvent::Kind;
    // A silence starts at the sample count after its chunk: the second chunk gives 8192. The later
    // one, from 16384, has lasted 28672 − 16384 = 12288 samples at the seventh step, past 12000,
    // so speech ends at 16384 + 1600 − 4096 = 13888. The last start is 40960 − 1600 − 4096 =
    // 35264. The same sum gives -1600 for the first chunk, which is held at 0.
    runVadStream(4096, {
                        {0.9f, true, std::nullopt, VadStreamEvent{Kind::speechStart, 0, std::nullopt}},
                        {0.1f, true, 8192, std::nullopt},
                        {0.9f, true, std::nullopt, std::nullopt},  // speech again clears the silence
                        {0.1f, true, 16384, std::nullopt},
                        {0.8f, true, 16384, std::nullopt},  // between the thresholds: nothing changes
                        {0.1f, true, 16384, std::nullopt},
                        {0.1f, false, std::nullopt, VadStreamEvent{Kind::speechEnd, 13888, std::nullopt}},
                        {0.1f, false, std::nullopt, std::nullopt},
                        {nan, false, std::nullopt, std::nullopt},
                        {0.9f, true, std::nullopt, VadStreamEvent{Kind::speechStart, 35264, std::nullopt}},
                    });
}

TEST(VadStreamTest, SmallChunksPlaceEventsByTheirOwnLength) {
    using Kind = VadStreamEvent::Kind;
    std::vector<VadStreamStep> steps{{0.9f, true, std::nullopt, VadStreamEvent{Kind::speechStart, 0, std::nullopt}}};
    // The silence counted from sample 1024 passes 12,000 samples at sample 13,312.
    for (int i = 1; i < 25; ++i) steps.push_back({0.1f, true, 1024, std::nullopt});
    // One step earlier the silence had lasted 12800 − 1024 = 11776 samples, just short. The end is
    // the silence's start plus the 1600 margin less one chunk of 512, so 2112.
    steps.push_back({0.1f, false, std::nullopt, VadStreamEvent{Kind::speechEnd, 1024 + 1600 - 512, std::nullopt}});
    steps.push_back({0.1f, false, std::nullopt, std::nullopt});
    // This is the 28th chunk, so 14336 samples are consumed and the start is 14336 − 1600 − 512 =
    // 12224.
    steps.push_back({0.9f, true, std::nullopt, VadStreamEvent{Kind::speechStart, 28 * 512 - 1600 - 512, std::nullopt}});
    runVadStream(512, steps);

    // Seconds on request.
    const VadStreamResult started =
        advanceVadStream(VadStreamState::initial(), VadState::initial(), 0.9f, 20000, {}, 0.85f, true, 2);
    // The lines below dereference the event, so the test must stop here if there is none.
    ASSERT_TRUE(started.event);
    EXPECT_TRUE(started.event->isStart());
    EXPECT_FALSE(started.event->isEnd());
    // The chunk's own 20000 samples are subtracted: 20000 − 1600 − 20000 is negative and is held
    // at 0. Subtracting 4096 instead would give 14304.
    EXPECT_EQ(started.event->sampleIndex, 0);
    // An empty optional is unequal to 0.0, so this also shows that a time was set.
    EXPECT_EQ(started.event->time, 0.0);
}

}  // namespace
}  // namespace coravox
