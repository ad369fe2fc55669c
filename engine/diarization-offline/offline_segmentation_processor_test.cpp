/*
 * Drives the offline segmentation processor through whole runs against scripted models and
 * in-memory recordings, then compares what the model was fed, what was read from the source, and
 * what came out as chunks, log lines, signposts and errors. The helpers build small inputs at 100
 * samples per second, so that window starts, offsets and frame lengths can be worked out by hand.
 * A script answers one row of class scores for a window and a frame, and the expected activity
 * follows from the best class in that row. A run starts with a one-window warm-up call, so in the
 * recorded calls index 0 is the warm-up and batches start at index 1. The last test leaves the
 * small scale and runs ten seconds at 16 kHz with the default configuration.
 */
#include "engine/diarization-offline/offline_segmentation_processor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "engine/diarization-offline/testing/scripted_offline_segmentation.h"
#include "engine/diarization-offline/testing/synthetic_offline_models.h"
#include "engine/diarization/offline_diarization_error.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/ml/ml_error.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using offlinetest::ScriptedOfflineSegmentation;
using offlinetest::ScriptedSegmentationOptions;
using OffsegFrames = std::vector<std::vector<float>>;

// Score of a class with probability zero. Normalising subtracts a finite number from it, so it has
// to come out as minus infinity again.
constexpr float kOffsegNegInf = -std::numeric_limits<float>::infinity();

// Windows of `window` samples at 100 Hz, a new one every `step` samples.
OfflineDiarizerConfig offsegConfig(std::int64_t window = 100, std::int64_t step = 25) {
    // The configuration holds seconds and a ratio, not sample counts: window 100 and step 75
    // become 1.0 s and 0.75. A step longer than the window gives a ratio above 1 (150 gives 1.5),
    // which leaves samples between windows unread.
    OfflineDiarizerConfig config;
    config.segmentation.sampleRate = 100;
    config.segmentation.windowDurationSeconds = static_cast<double>(window) / 100.0;
    config.segmentation.stepRatio = static_cast<double>(step) / static_cast<double>(window);
    return config;
}

// Sample i holds i + 1, so a zero in a window can only be padding.
std::vector<float> offsegRamp(std::int64_t count) {
    // The largest ramp here has 3300 samples. A float holds whole numbers of that size exactly, so
    // windows can be compared with plain equality.
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) samples[i] = static_cast<float>(i + 1);
    return samples;
}

// What a window of the ramp must hold: its samples, zero past the end.
std::vector<float> offsegRampWindow(std::int64_t start, std::int64_t length, std::int64_t total) {
    // Starting from zeros makes the padding implicit, because the loop stops at the end of the
    // window or of the recording, whichever comes first. Start 225, length 100 and total 230 give
    // the values 226 to 230 followed by 95 zeros.
    std::vector<float> window(static_cast<std::size_t>(length), 0.0f);
    for (std::int64_t i = 0; i < length && start + i < total; ++i) window[i] = static_cast<float>(start + i + 1);
    return window;
}

// Records every copy it serves; may run a hook on a copy from a given offset.
class OffsegRecordingSource final : public AudioSampleSource {
public:
    explicit OffsegRecordingSource(std::vector<float> samples) : inner_(std::move(samples)) {}

    std::int64_t sampleCount() const override { return inner_.sampleCount(); }
    void copySamples(std::span<float> into, std::int64_t offset, std::int64_t count) const override {
        {
            // The lock covers only the bookkeeping and is released before the hook runs, so a hook
            // may call reads() without deadlocking on this mutex.
            std::lock_guard lock(mutex_);
            reads_.emplace_back(offset, count);
        }
        // The hook runs after the read is recorded and before anything is copied. If it throws,
        // the read stays in the list, the destination is left untouched by this call and the
        // exception reaches the caller of copySamples.
        if (onRead) onRead(offset);
        inner_.copySamples(into, offset, count);
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> reads() const {
        // Answers a copy taken under the lock, so the result does not change when further reads
        // come in.
        std::lock_guard lock(mutex_);
        return reads_;
    }

    // Called with the offset of each read when set; empty means no hook. The mutex does not cover
    // it, so set it before the run starts.
    std::function<void(std::int64_t offset)> onRead;

private:
    ArrayAudioSampleSource inner_;
    // Mutable, like the list it guards, because copySamples is const in the interface and still
    // has to record.
    mutable std::mutex mutex_;
    mutable std::vector<std::pair<std::int64_t, std::int64_t>> reads_;
};

// Every frame of every window scores the same row.
ScriptedOfflineSegmentation::Script offsegConstantScores(std::vector<float> row) {
    // The row is moved into the script once and copied out at every call, so the script can be
    // asked for any number of windows and frames.
    return [row = std::move(row)](std::span<const float>, std::int64_t) { return row; };
}

// Frame f of every window scores rows[f].
ScriptedOfflineSegmentation::Script offsegScoresByFrame(std::vector<std::vector<float>> rows) {
    // at() throws std::out_of_range when the model asks for a frame beyond the rows, so a test
    // using this has to set the frame count of the model to the number of rows.
    return [rows = std::move(rows)](std::span<const float>, std::int64_t frame) { return rows.at(frame); };
}

// Turns probabilities into scores, 0.6 into about -0.511. For a row that sums to one the
// log-sum-exp is 0 up to rounding, so normalising leaves these scores as they are and the tests
// can reason with the original probabilities. Zero or less maps to minus infinity.
std::vector<float> offsegLogOf(const std::vector<float>& probabilities) {
    std::vector<float> scores;
    for (float p : probabilities) scores.push_back(p > 0 ? std::log(p) : kOffsegNegInf);
    return scores;
}

TEST(OfflineSegmentationProcessorTest, ItIsMadeWithItsLoggerSignposterPoolAndTable) {
    const OfflineSegmentationProcessor processor;
    EXPECT_EQ(processor.logger.category(), "OfflineSegmentation");
    EXPECT_EQ(processor.logger.subsystem(), AppLogger::defaultSubsystem());
    EXPECT_EQ(processor.signposter.subsystem(), "com.coravox.diarization");
    EXPECT_EQ(processor.signposter.category(), Signposter::pointsOfInterest);
    ASSERT_NE(processor.memoryOptimizer, nullptr);
    // Two processors made separately have separate optimizers; sharing one comes from copying a
    // processor.
    EXPECT_NE(OfflineSegmentationProcessor().memoryOptimizer, processor.memoryOptimizer);
    // The position in the table is the class index, so the order matters as much as the content:
    // class 4 has to mean speakers 0 and 1 together.
    const std::vector<std::vector<std::int64_t>> table{{}, {0}, {1}, {2}, {0, 1}, {0, 2}, {1, 2}, {0, 1, 2}};
    EXPECT_EQ(processor.powerset, table);
}

// A window starts at every multiple of the step that is still inside the recording, which makes
// the count the total divided by the step, rounded up: 230 by 25 gives 10, 230 by 100 gives 3 and
// 230 by 150 gives 2. A tail shorter than a window still gets windows of its own.
TEST(OfflineSegmentationProcessorTest, WindowsStartEveryStepAndArePaddedWithZeros) {
    struct Case {
        std::int64_t total;
        std::int64_t step;
        std::vector<std::int64_t> starts;
    };
    const std::vector<Case> cases{
        {1, 25, {0}},                    // one sample: one window, the rest zeros
        {100, 25, {0, 25, 50, 75}},      // exactly one window long: still a window per step
        {230, 25, {0, 25, 50, 75, 100, 125, 150, 175, 200, 225}},
        {230, 100, {0, 100, 200}},       // no overlap: every window read whole
        {230, 150, {0, 150}},            // gaps between windows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("total " + std::to_string(c.total) + " step " + std::to_string(c.step));
        // The scores play no part in these cases; the script is there so that the run completes
        // and the inputs are recorded.
        const auto model = ScriptedOfflineSegmentation::make(offsegConstantScores(ScriptedOfflineSegmentation::oneHot(1, 7)));
        const ArrayAudioSampleSource source(offsegRamp(c.total));
        const SegmentationOutput output =
            OfflineSegmentationProcessor().process(source, *model->model(), offsegConfig(100, c.step));

        const auto inputs = model->inputs();
        ASSERT_EQ(inputs.size(), 2u);  // the warm-up and one batch
        // The warm-up has the shape of one full window and holds zeros, not samples of the
        // recording.
        EXPECT_EQ(inputs[0], std::vector<std::vector<float>>{std::vector<float>(100, 0.0f)});
        std::vector<std::vector<float>> expected;
        std::vector<double> offsets;
        for (std::int64_t start : c.starts) {
            expected.push_back(offsegRampWindow(start, 100, c.total));
            // Offsets are in seconds from the start of the recording, so start 225 at 100 samples
            // per second is 2.25.
            offsets.push_back(static_cast<double>(start) / 100.0);
        }
        EXPECT_EQ(inputs[1], expected);
        EXPECT_EQ(output.numChunks, static_cast<std::int64_t>(c.starts.size()));
        EXPECT_EQ(output.chunkOffsets, offsets);
        // The per-chunk lists run in parallel: entry i of the offsets, the log-probabilities and
        // the weights belong to the same window.
        EXPECT_EQ(output.logProbs.size(), c.starts.size());
        EXPECT_EQ(output.speakerWeights.size(), c.starts.size());
        EXPECT_EQ(output.numFrames, 4);
        EXPECT_EQ(output.numSpeakers, 3);
        // The frame duration is the window duration shared out over the frames: 1 s over 4 frames.
        EXPECT_DOUBLE_EQ(output.frameDuration, 0.25);
    }
}

TEST(OfflineSegmentationProcessorTest, ThirtyThreeWindowsGoInCallsOf32And1AndSlideAcrossTheBoundary) {
    // Window 100, step 75: each later window reads only its 75 new samples (fewer at the end).
    const std::int64_t total = 2475;  // starts 0, 75, ..., 2400: 33 windows
    const auto model = ScriptedOfflineSegmentation::make(offsegConstantScores(ScriptedOfflineSegmentation::oneHot(0, 7)));
    const OffsegRecordingSource source(offsegRamp(total));
    const OfflineSegmentationProcessor processor;
    const SegmentationOutput output = processor.process(source, *model->model(), offsegConfig(100, 75));

    EXPECT_EQ(model->batchSizes(), (std::vector<std::int64_t>{1, 32, 1}));
    // The first window has no predecessor to take samples from, so it is read whole.
    std::vector<std::pair<std::int64_t, std::int64_t>> reads{{0, 100}};
    for (std::int64_t k = 1; k < 33; ++k) {
        // Window k starts at 75k and its first 25 samples are the last 25 of the window before, so
        // the read begins at 75k + 25. Window 1 reads 75 samples from 100. Window 32 reads from
        // 2425, where only 50 samples are left.
        const std::int64_t from = 75 * k + 25;
        reads.emplace_back(from, std::min<std::int64_t>(75, total - from));
    }
    EXPECT_EQ(source.reads(), reads);
    EXPECT_EQ(reads.back(), (std::pair<std::int64_t, std::int64_t>{2425, 50}));

    const auto inputs = model->inputs();
    ASSERT_EQ(inputs.size(), 3u);
    for (std::int64_t w = 0; w < 33; ++w) {
        // Window 32 is the only row of the last call. Its first 25 samples were never read again
        // from the source, so a match here shows that they were carried over from the previous
        // batch.
        const std::vector<float>& seen = w < 32 ? inputs[1][w] : inputs[2][0];
        EXPECT_EQ(seen, offsegRampWindow(75 * w, 100, total)) << "window " << w;
    }
    EXPECT_EQ(output.numChunks, 33);
    // The last window starts at sample 32 * 75 = 2400, which is 24 s.
    EXPECT_DOUBLE_EQ(output.chunkOffsets.back(), 24.0);

    // The pool keeps the warm-up buffer and one per batch size; a second run takes them again.
    EXPECT_EQ(processor.memoryOptimizer->pooledBufferCount(), 3u);
    const SegmentationOutput again = processor.process(ArrayAudioSampleSource(offsegRamp(total)), *model->model(),
                                                       offsegConfig(100, 75));
    EXPECT_EQ(processor.memoryOptimizer->pooledBufferCount(), 3u);
    EXPECT_EQ(again, output);
    // Each run makes three calls, so index 4 is the batch of 32 of the second run. It has to hold
    // the same samples although its buffer came from the pool.
    EXPECT_EQ(model->inputs()[4], inputs[1]);
}

// The cases pin down a search that starts at class 0 and moves only to a strictly greater score.
// In {-3, -1, -2, -1, ...} class 1 replaces class 0 and class 3 merely ties, so class 1 stays and
// speaker 0 is active. In the mixed NaN row -4 at class 2 is the first score to win and -5 does
// not beat it, which gives speaker 1.
TEST(OfflineSegmentationProcessorTest, TheBestClassDecidesWhichSpeakersAreActive) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<float> scores;
        std::vector<float> weights;
    };
    const std::vector<Case> cases{
        {ScriptedOfflineSegmentation::oneHot(0, 8), {0, 0, 0}},
        {ScriptedOfflineSegmentation::oneHot(1, 8), {1, 0, 0}},
        {ScriptedOfflineSegmentation::oneHot(2, 8), {0, 1, 0}},
        {ScriptedOfflineSegmentation::oneHot(3, 8), {0, 0, 1}},
        {ScriptedOfflineSegmentation::oneHot(4, 8), {1, 1, 0}},
        {ScriptedOfflineSegmentation::oneHot(5, 8), {1, 0, 1}},
        {ScriptedOfflineSegmentation::oneHot(6, 8), {0, 1, 1}},
        {ScriptedOfflineSegmentation::oneHot(7, 8), {1, 1, 1}},  // all three speakers at once
        {std::vector<float>(8, 0.5f), {0, 0, 0}},                // all equal: the first, class 0, wins
        {{-3, -1, -2, -1, -9, -9, -9, -9}, {1, 0, 0}},           // the first of two maxima wins
        {{nan, nan, -4, nan, -5, -9, -9, -9}, {0, 1, 0}},        // NaN never wins
        {std::vector<float>(8, nan), {0, 0, 0}},                 // nothing beats the start: class 0
        {std::vector<float>(8, kOffsegNegInf), {0, 0, 0}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        ScriptedSegmentationOptions options;
        // Eight classes are needed to reach the last table entry, all three speakers at once; with
        // seven the largest set is a pair.
        options.classes = 8;
        const auto model = ScriptedOfflineSegmentation::make(offsegConstantScores(cases[i].scores), options);
        // With 100 samples and a step as long as the window there is exactly one chunk to look at.
        const SegmentationOutput output = OfflineSegmentationProcessor().process(
            ArrayAudioSampleSource(offsegRamp(100)), *model->model(), offsegConfig(100, 100));
        ASSERT_EQ(output.numChunks, 1);
        // The script ignores the frame number, so all four frames have to carry the same weights.
        EXPECT_EQ(output.speakerWeights[0], OffsegFrames(4, cases[i].weights));
    }
}

// Class 9 has no entry in the eight-entry table, so the lookup falls back to index 7, where all
// three speakers are active. The fallback touches only the weights: the log-probabilities keep all
// ten classes.
TEST(OfflineSegmentationProcessorTest, ClassesBeyondTheTableTakeItsLastEntryAndAreReported) {
    ScriptedSegmentationOptions options;
    options.classes = 10;
    const auto model = ScriptedOfflineSegmentation::make(offsegConstantScores(ScriptedOfflineSegmentation::oneHot(9, 10)),
                                                         options);
    const ScopedAppLogTap tap("OfflineSegmentation");
    const SegmentationOutput output = OfflineSegmentationProcessor().process(ArrayAudioSampleSource(offsegRamp(100)),
                                                                             *model->model(), offsegConfig(100, 100));
    EXPECT_EQ(output.speakerWeights[0], OffsegFrames(4, {1, 1, 1}));
    EXPECT_EQ(output.logProbs[0][0].size(), 10u);
    // Comparing the whole list also checks that the mismatch is reported once, not once for each
    // of the four frames.
    EXPECT_EQ(tap.messages(AppLogger::Level::error),
              std::vector<std::string>{"Segmentation model returned 10 classes but only 8 powerset entries available"});
    // The histogram counts only classes inside the table, so no frame is counted at all.
    for (const std::string& line : tap.messages(AppLogger::Level::debug)) {
        EXPECT_THAT(line, ::testing::Not(::testing::StartsWith("Segmentation histogram")));
    }
}

// Five frames whose probabilities a test can follow by hand.
const std::vector<std::vector<float>> kOffsegStatisticFrames{
    ScriptedOfflineSegmentation::oneHot(0, 7),            // silence
    ScriptedOfflineSegmentation::oneHot(1, 7),            // speaker 0, almost certain
    offsegLogOf({0.1f, 0.6f, 0.3f, 0, 0, 0, 0}),                // speaker 0 at 0.6
    offsegLogOf({0.35f, 0, 0, 0, 0.55f, 0.1f, 0}),              // speakers 0 and 1 at 0.55
    ScriptedOfflineSegmentation::oneHot(0, 7),            // silence
};

TEST(OfflineSegmentationProcessorTest, ScoresAreNormalisedToLogProbabilitiesInEveryOutputLayout) {
    // The reference: each row shifted by its log-sum-exp, in double precision.
    OffsegFrames expected;
    for (const std::vector<float>& row : kOffsegStatisticFrames) {
        // The largest score is taken out before exponentiating, so the largest term is exp(0) = 1
        // and big scores cannot overflow. It is added back after the logarithm.
        double maximum = -std::numeric_limits<double>::infinity();
        for (float s : row) maximum = std::max(maximum, static_cast<double>(s));
        double sum = 0;
        // A score of minus infinity adds exp(-inf) = 0. This needs at least one finite score in
        // the row: with none, minus infinity less itself would be NaN.
        for (float s : row) sum += std::exp(static_cast<double>(s) - maximum);
        const double lse = maximum + std::log(sum);
        std::vector<float> shifted;
        // The subtraction is done in double and narrowed last, so the reference carries a single
        // rounding to float.
        for (float s : row) shifted.push_back(static_cast<float>(static_cast<double>(s) - lse));
        expected.push_back(shifted);
    }

    struct Layout {
        const char* name;
        std::string outputName;
        bool rankTwo;
        // Padded rows put unused space between frames, so an index worked out from the shape alone
        // would read the wrong values; the strides have to be followed.
        bool padded;
        // Further outputs that are not multi-arrays. They check that an output is chosen by what
        // it holds as well as by its name: a "segments" without an array has to give way to
        // "log_probs".
        std::vector<std::string> extras;
    };
    const std::vector<Layout> layouts{
        {"dense", "segments", false, false, {}},
        {"padded frame rows", "segments", false, true, {}},
        {"two dimensions", "segments", true, false, {}},
        {"two dimensions, padded", "segments", true, true, {}},
        {"log_probs", "log_probs", false, false, {}},
        {"log_probs when segments is no array", "log_probs", false, false, {"segments"}},
        {"any other array", "scores", false, true, {"other"}},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        ScriptedSegmentationOptions options;
        // Has to equal the number of rows in kOffsegStatisticFrames, since the script looks its
        // row up by frame.
        options.frames = 5;
        options.outputName = layout.outputName;
        options.rankTwo = layout.rankTwo;
        options.paddedRows = layout.padded;
        options.extraOutputs = layout.extras;
        const auto model = ScriptedOfflineSegmentation::make(offsegScoresByFrame(kOffsegStatisticFrames), options);
        const SegmentationOutput output = OfflineSegmentationProcessor().process(
            ArrayAudioSampleSource(offsegRamp(100)), *model->model(), offsegConfig(100, 100));
        ASSERT_EQ(output.numChunks, 1);
        ASSERT_EQ(output.logProbs[0].size(), 5u);
        for (std::size_t f = 0; f < 5; ++f) {
            double total = 0;
            for (std::size_t k = 0; k < 7; ++k) {
                const float got = output.logProbs[0][f][k];
                // The difference of two infinities is NaN, which no tolerance can accept, so
                // infinite entries are compared for equality.
                if (std::isinf(expected[f][k])) {
                    EXPECT_EQ(got, expected[f][k]) << "frame " << f << " class " << k;
                } else {
                    EXPECT_NEAR(got, expected[f][k], 1e-5) << "frame " << f << " class " << k;
                }
                total += std::exp(static_cast<double>(got));
            }
            // Exponentiated, a normalised row is a probability distribution; classes at minus
            // infinity add 0 to the sum.
            EXPECT_NEAR(total, 1.0, 1e-5) << "frame " << f;
        }
        // The weights must not depend on the layout. Frame 3 has its best score, 0.55, at class 4,
        // so speakers 0 and 1 are both active there.
        EXPECT_EQ(output.speakerWeights[0], (OffsegFrames{{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}}));
        EXPECT_DOUBLE_EQ(output.frameDuration, 0.2);
    }
}

TEST(OfflineSegmentationProcessorTest, TheRunLogsItsStatisticsAndTimings) {
    ScriptedSegmentationOptions options;
    options.frames = 5;
    const auto model = ScriptedOfflineSegmentation::make(offsegScoresByFrame(kOffsegStatisticFrames), options);
    const ScopedAppLogTap tap("OfflineSegmentation");
    const ScopedSignpostTap signposts;
    ::testing::internal::CaptureStderr();
    OfflineSegmentationProcessor().process(ArrayAudioSampleSource(offsegRamp(100)), *model->model(), offsegConfig(100, 100));
    const std::string standardError = ::testing::internal::GetCapturedStderr();

    const std::vector<std::string> debug = tap.messages(AppLogger::Level::debug);
    // The number of lines is fixed first because the checks below index into the list.
    ASSERT_EQ(debug.size(), 8u);
    EXPECT_EQ(debug[0], "Offline segmentation: chunkSize=100, stepSize=100, totalSamples=100");
    // Speaker 0 is active in frames 1, 2 and 3, speaker 1 only in frame 3 through the pair class,
    // and speaker 2 nowhere. A frame with two speakers counts for both.
    EXPECT_EQ(debug[1], "Chunk 0 speaker frame counts: [3, 1, 0]");
    // Class 0 has 0.99973 in the silent frames, 0.00005, 0.1 and 0.35 in the others.
    EXPECT_EQ(debug[2], "Segmentation histogram: speechFrames=3 totalFrames=5 speechRatio=0.600 avgNonSpeechProb=0.490");
    // Three speech frames of 0.2 s each make 0.6 s.
    EXPECT_EQ(debug[3], "Segmentation mask speech frames = 3 / 5 (ratio=0.600, speechSeconds\u22480.6s)");
    // Only speech frames count here. Their winners are 0.99973, 0.6 and 0.55, which average to
    // 0.717; the maximum prints as 1.000 through rounding.
    EXPECT_EQ(debug[4], "Winning speaker probability stats: count=3, avg=0.717, min=0.550, max=1.000");
    // The counts are cumulative. All three winners reach 0.5, but 0.6 and 0.55 miss 0.7, so from
    // there on only the winner at 0.99973 is left, and it passes 0.999 too.
    EXPECT_EQ(debug[5],
              "Winning probability distribution \u22650.500:3, \u22650.700:1, \u22650.800:1, \u22650.900:1, "
              "\u22650.950:1, \u22650.980:1, \u22650.990:1, \u22650.995:1, \u22650.999:1");
    // Class 0 over the three speech frames: (0.00005 + 0.1 + 0.35) / 3 = 0.150.
    EXPECT_EQ(debug[6], "Empty-class probability on speech frames: avg=0.150");
    // Durations differ from run to run, so the pattern fixes only the wording, the window count
    // and the number of decimals.
    const std::regex timings(
        R"(Segmentation timings: windows=1 prepareTotal=\d+\.\d{2}ms \(perWindow=\d+\.\d{4}ms\) )"
        R"(predictionTotal=\d+\.\d{2}ms \(perWindow=\d+\.\d{4}ms\))");
    EXPECT_TRUE(std::regex_match(debug[7], timings)) << debug[7];
    // The console mirror of the log shares standard error; the profiling line is one whole line.
    std::vector<std::string> profiling;
    // Splits the captured text into lines that keep their newline. A last line without one is
    // taken up to the end of the text, and the position then moves to the end so that the loop
    // finishes.
    for (std::size_t at = 0; at < standardError.size();) {
        const std::size_t end = standardError.find('\n', at);
        const std::string line = standardError.substr(at, end == std::string::npos ? end : end - at + 1);
        if (line.starts_with("[Profiling] ")) profiling.push_back(line);
        at = end == std::string::npos ? standardError.size() : end + 1;
    }
    // The newline is part of the comparison, so a line that was cut short or written twice would
    // fail.
    EXPECT_EQ(profiling, std::vector<std::string>{"[Profiling] " + debug[7] + "\n"});

    const std::vector<ScopedSignpostTap::Event> events = signposts.events();
    // One begin and one end, although the model was called twice: the warm-up is not wrapped in a
    // prediction interval.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(signposts.trace(),
              (std::vector<std::string>{"begin Segmentation Model Prediction", "end Segmentation Model Prediction"}));
    EXPECT_EQ(events[0].subsystem, "com.coravox.diarization");
    EXPECT_EQ(events[0].category, Signposter::pointsOfInterest);
    // The shared id is what ties the end event to its begin event.
    EXPECT_EQ(events[0].id, events[1].id);
}

// On Linux every write to /dev/full fails with "no space left on device" while opening it
// succeeds, which makes it a simple way to get a failing standard error.
TEST(OfflineSegmentationProcessorTest, AFailedProfilingWriteIsAWarningOnly) {
    const auto model = ScriptedOfflineSegmentation::make(offsegConstantScores(ScriptedOfflineSegmentation::oneHot(1, 7)));
    const ScopedAppLogTap tap("OfflineSegmentation");
    // Anything already buffered has to leave through the real standard error before the descriptor
    // is swapped.
    std::fflush(stderr);
    // Keeps a second descriptor on the real standard error, the only way back once dup2 has
    // replaced it.
    const int saved = ::dup(STDERR_FILENO);
    const int full = ::open("/dev/full", O_WRONLY);
    // Both descriptors are checked before the swap, so a failure here returns with standard error
    // still in place.
    ASSERT_GE(saved, 0);
    ASSERT_GE(full, 0);
    ::dup2(full, STDERR_FILENO);
    const SegmentationOutput output = OfflineSegmentationProcessor().process(
        ArrayAudioSampleSource(offsegRamp(100)), *model->model(), offsegConfig(100, 100));
    // Flushed while the descriptor still points at /dev/full, so that leftovers of this run do not
    // turn up on the restored standard error.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(full);
    // A failed write leaves the error flag of the stream set; it is cleared so that later tests do
    // not start with it.
    std::clearerr(stderr);
    EXPECT_EQ(output.numChunks, 1);
    const std::vector<std::string> warnings = tap.messages(AppLogger::Level::warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings[0], ::testing::StartsWith("Failed to write profiling log: "));
}

TEST(OfflineSegmentationProcessorTest, ChunksReachTheHandlerInOrderUntilItHasEnough) {
    // 35 windows: a batch of 32 and one of 3.
    struct Case {
        // Index of the chunk at which the handler answers true; no value means it never does.
        std::optional<std::int64_t> stopAfter;
        // The chunk that gets the answer true has itself been delivered, so this is stopAfter + 1,
        // or all 35 when the handler never stops.
        std::size_t calls;
    };
    // The stops fall on the first chunk, on the last chunk of the first batch and inside the
    // second batch, since the answer has to be remembered from one batch to the next.
    for (const Case c : {Case{0, 1}, Case{31, 32}, Case{33, 34}, Case{std::nullopt, 35}}) {
        SCOPED_TRACE(c.stopAfter ? "stop after " + std::to_string(*c.stopAfter) : "never stops");
        // Window w is all w + 1, so the script can tell the windows apart.
        const auto model = ScriptedOfflineSegmentation::make([](std::span<const float> window, std::int64_t frame) {
            // The remainder can be 7, one past the last of the seven classes, and the row then
            // comes out uniform. Window 5 at frame 1 is such a case: 6 + 1 = 7.
            return ScriptedOfflineSegmentation::oneHot((static_cast<std::int64_t>(window[0]) + frame) % 8, 7);
        });
        std::vector<float> samples;
        for (int w = 0; w < 35; ++w) samples.insert(samples.end(), 100, static_cast<float>(w + 1));
        std::vector<SegmentationChunk> received;
        const SegmentationOutput output = OfflineSegmentationProcessor().process(
            ArrayAudioSampleSource(samples), *model->model(), offsegConfig(100, 100),
            [&](const SegmentationChunk& chunk) {
                // The handler gets a reference, so a copy is kept for the comparison after the
                // run.
                received.push_back(chunk);
                return c.stopAfter && chunk.chunkIndex == *c.stopAfter;
            });

        // A handler that has had enough does not shorten the run: the model still sees both
        // batches.
        EXPECT_EQ(model->batchSizes(), (std::vector<std::int64_t>{1, 32, 3}));
        ASSERT_EQ(output.numChunks, 35);
        ASSERT_EQ(received.size(), c.calls);
        for (std::size_t i = 0; i < received.size(); ++i) {
            EXPECT_EQ(received[i].chunkIndex, static_cast<std::int64_t>(i));
            // Windows of 100 samples follow each other without overlap, so chunk i starts at i
            // seconds.
            EXPECT_DOUBLE_EQ(received[i].chunkOffsetSeconds, static_cast<double>(i));
            EXPECT_DOUBLE_EQ(received[i].frameDuration, 0.25);
            EXPECT_EQ(received[i].logProbs, output.logProbs[i]);
            EXPECT_EQ(received[i].speakerWeights, output.speakerWeights[i]);
        }
        // Every chunk is in the output whatever the handler said, each decoded from its own window:
        // frame f of window w scores class (w + 1 + f) % 8 best, which is class 0 when that is 7.
        const std::vector<std::vector<float>> table{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                                                    {1, 1, 0}, {1, 0, 1}, {0, 1, 1}};
        for (std::size_t w = 0; w < 35; ++w) {
            EXPECT_DOUBLE_EQ(output.chunkOffsets[w], static_cast<double>(w));
            for (std::size_t f = 0; f < 4; ++f) {
                // In a uniform row no class beats class 0, so silence wins and each class has
                // probability 1/7.
                const bool uniform = (w + 1 + f) % 8 == 7;
                const std::size_t best = uniform ? 0 : (w + 1 + f) % 8;
                EXPECT_EQ(output.speakerWeights[w][f], table[best]) << "window " << w << " frame " << f;
                // A uniform row gives -ln 7, about -1.946. In the other rows the winner has a
                // probability of about 0.9997, whose logarithm lies within the tolerance of 0.
                EXPECT_NEAR(output.logProbs[w][f][best], uniform ? -std::log(7.0f) : 0.0f, 1e-3f)
                    << "window " << w << " frame " << f;
            }
        }
    }
}

TEST(OfflineSegmentationProcessorTest, AnOutputWithFewerChunksDropsTheBatchsLaterWindows) {
    ScriptedSegmentationOptions options;
    // The model answers for at most two windows per call, however many it is given.
    options.maxChunks = 2;
    const auto model = ScriptedOfflineSegmentation::make(offsegConstantScores(ScriptedOfflineSegmentation::oneHot(2, 7)),
                                                         options);
    std::size_t handled = 0;
    const SegmentationOutput output = OfflineSegmentationProcessor().process(
        ArrayAudioSampleSource(offsegRamp(500)), *model->model(), offsegConfig(100, 100),
        [&](const SegmentationChunk&) { return ++handled, false; });
    EXPECT_EQ(model->batchSizes(), (std::vector<std::int64_t>{1, 5}));
    // Five windows went in and two rows came back, so windows 2 to 4 have nothing to decode. They
    // are missing from every list and the handler is not called for them.
    EXPECT_EQ(output.numChunks, 2);
    EXPECT_EQ(output.chunkOffsets, (std::vector<double>{0.0, 1.0}));
    EXPECT_EQ(output.logProbs.size(), 2u);
    EXPECT_EQ(output.speakerWeights.size(), 2u);
    EXPECT_EQ(handled, 2u);
}

TEST(OfflineSegmentationProcessorTest, BrokenInputsAndOutputsFailWithTheirErrors) {
    using Kind = OfflineDiarizationError::Kind;
    struct Case {
        const char* name;
        std::int64_t total;
        ScriptedSegmentationOptions options;
        Kind kind;
        std::string message;
    };
    ScriptedSegmentationOptions noArray;
    noArray.scalarOnly = true;
    // The second name is there to show that it is passed over as well, as it holds no array
    // either, and that the message lists both names.
    noArray.extraOutputs = {"log_probs"};
    ScriptedSegmentationOptions rankFour;
    // Holds the usual 4 * 7 = 28 values, as the rank-one shape below does, so it is the rank alone
    // that makes the output unusable.
    rankFour.rawShape = std::vector<std::int64_t>{1, 1, 4, 7};
    ScriptedSegmentationOptions rankOne;
    rankOne.rawShape = std::vector<std::int64_t>{28};
    const std::vector<Case> cases{
        {"empty source", 0, {}, Kind::noSpeechDetected, ""},
        {"no multi-array", 100, noArray, Kind::processingFailed,
         "Segmentation model missing expected multiarray output. Available: [\"log_probs\", \"segments\"]"},
        {"rank four", 100, rankFour, Kind::processingFailed, "Unexpected segmentation output shape [1, 1, 4, 7]"},
        {"rank one", 100, rankOne, Kind::processingFailed, "Unexpected segmentation output shape [28]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto model =
            ScriptedOfflineSegmentation::make(offsegConstantScores(ScriptedOfflineSegmentation::oneHot(1, 7)), c.options);
        // Hands back the caught exception, so that its kind and message can both be checked.
        const auto error = testsupport::thrownBy<OfflineDiarizationError>([&] {
            OfflineSegmentationProcessor().process(ArrayAudioSampleSource(offsegRamp(c.total)), *model->model(),
                                                   offsegConfig(100, 100));
        });
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.message(), c.message);
    }
}

TEST(OfflineSegmentationProcessorTest, AFailedWarmUpIsLoggedAndTheRunGoesOn) {
    ScriptedSegmentationOptions options;
    // Model calls are counted from 0, so this is the warm-up.
    options.failingCall = 0;
    const auto model = ScriptedOfflineSegmentation::make(offsegConstantScores(ScriptedOfflineSegmentation::oneHot(3, 7)),
                                                         options);
    const ScopedAppLogTap tap("OfflineSegmentation");
    const SegmentationOutput output = OfflineSegmentationProcessor().process(ArrayAudioSampleSource(offsegRamp(100)),
                                                                             *model->model(), offsegConfig(100, 100));
    // The batch after the failed warm-up is decoded as usual: class 3 is speaker 2 alone.
    EXPECT_EQ(output.speakerWeights[0], OffsegFrames(4, {0, 0, 1}));
    const std::vector<std::string> debug = tap.messages(AppLogger::Level::debug);
    // Stops the test before debug[1] is read from too short a list; entry 0 is the line with the
    // sizes.
    ASSERT_GE(debug.size(), 2u);
    EXPECT_THAT(debug[1], ::testing::StartsWith("Segmentation warmup skipped due to error: "));
    EXPECT_THAT(debug[1], ::testing::HasSubstr("the scripted segmentation failed on purpose"));
}

TEST(OfflineSegmentationProcessorTest, ModelAndSourceErrorsPassOnUnchanged) {
    ScriptedSegmentationOptions options;
    // Call 0 is the warm-up, call 1 the 32 windows and call 2 the single window left over from
    // 3300 samples.
    options.failingCall = 2;  // the second batch
    const auto model = ScriptedOfflineSegmentation::make(offsegConstantScores(ScriptedOfflineSegmentation::oneHot(3, 7)),
                                                         options);
    std::size_t handled = 0;
    const auto modelError = testsupport::thrownBy<platform::ml::MLError>([&] {
        OfflineSegmentationProcessor().process(ArrayAudioSampleSource(offsegRamp(3300)), *model->model(),
                                               offsegConfig(100, 100), [&](const SegmentationChunk&) {
                                                   ++handled;
                                                   return false;
                                               });
    });
    EXPECT_EQ(modelError.kind(), platform::ml::MLError::Kind::predictionFailed);
    // A batch is decoded and handed out before the next one is predicted, so the first 32 chunks
    // have already reached the handler when the second batch fails.
    EXPECT_EQ(handled, 32u);

    OffsegRecordingSource source(offsegRamp(300));
    source.onRead = [](std::int64_t offset) {
        // Without overlap the three windows are read at 0, 100 and 200, so the source fails while
        // the only batch is being filled.
        if (offset == 200) throw std::runtime_error("disk gone");
    };
    const auto good = ScriptedOfflineSegmentation::make(offsegConstantScores(ScriptedOfflineSegmentation::oneHot(3, 7)));
    const auto sourceError = testsupport::thrownBy<std::runtime_error>(
        [&] { OfflineSegmentationProcessor().process(source, *good->model(), offsegConfig(100, 100)); });
    EXPECT_STREQ(sourceError.what(), "disk gone");
    // Only the warm-up reached the model, as a batch is passed on once all its windows are filled.
    EXPECT_EQ(good->batchSizes(), std::vector<std::int64_t>{1});
}

// The three cases stop at different checks: before anything has run, at the check before the
// second batch, and at the check right before its model call.
TEST(OfflineSegmentationProcessorTest, ACancelledRunStopsBeforeTheNextBatchOrModelCall) {
    const std::int64_t total = 3300;  // 33 windows of 100
    struct Case {
        const char* name;
        // Requests the stop at its point of the run.
        std::function<void(std::stop_source&, OffsegRecordingSource&, OfflineSegmentationProcessor::ChunkHandler&)> arm;
        std::vector<std::int64_t> batches;
        std::size_t chunks;
    };
    const std::vector<Case> cases{
        {"before the run", [](std::stop_source& stop, OffsegRecordingSource&, auto&) { stop.request_stop(); }, {}, 0},
        {"while the first chunk is handled",
         [](std::stop_source& stop, OffsegRecordingSource&, OfflineSegmentationProcessor::ChunkHandler& handler) {
             // The stop comes with chunk 0, yet all 32 chunks of that batch are still delivered,
             // because decoding a batch is not interrupted. The second batch never reaches the
             // model.
             handler = [&stop](const SegmentationChunk& chunk) {
                 if (chunk.chunkIndex == 0) stop.request_stop();
                 return false;
             };
         },
         {1, 32},
         32},
        {"while the second batch is filled",
         [](std::stop_source& stop, OffsegRecordingSource& source, auto&) {
             source.onRead = [&stop](std::int64_t offset) {
                 // Offset 3200 is window 32, the first of the second batch. The check before that
                 // batch has already passed by then, so it is the one right before the model call
                 // that ends the run.
                 if (offset == 3200) stop.request_stop();
             };
         },
         {1, 32},
         32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto model = ScriptedOfflineSegmentation::make(offsegConstantScores(ScriptedOfflineSegmentation::oneHot(1, 7)));
        OffsegRecordingSource source(offsegRamp(total));
        // A requested stop cannot be withdrawn, so each case needs a source of its own.
        std::stop_source stop;
        OfflineSegmentationProcessor::ChunkHandler handler;
        // Has to come before the run, as it may set the hook on the source, fill in the handler or
        // request the stop at once.
        c.arm(stop, source, handler);
        std::size_t chunks = 0;
        const OfflineSegmentationProcessor::ChunkHandler counting = [&](const SegmentationChunk& chunk) {
            ++chunks;
            // Two of the cases leave the handler empty, and calling an empty std::function throws
            // std::bad_function_call.
            return handler ? handler(chunk) : false;
        };
        EXPECT_THROW(OfflineSegmentationProcessor().process(source, *model->model(), offsegConfig(100, 100), counting,
                                                            stop.get_token()),
                     platform::CancellationError);
        EXPECT_EQ(model->batchSizes(), c.batches);
        EXPECT_EQ(chunks, c.chunks);
    }
}

TEST(OfflineSegmentationProcessorTest, TheSharedSyntheticModelIsSegmentedAtFullSize) {
    // Ten seconds at 16 kHz, one step of 2 s: speaker 0 (level 0.1) from 2 s on, silence before.
    std::vector<float> samples(160000, 0.0f);
    // 32000 samples are 2 s at 16 kHz, exactly one step, so chunk 1 begins where the speech
    // begins.
    std::fill(samples.begin() + 32000, samples.end(), 0.1f);
    const auto model = offlinetest::SyntheticOfflineModel::segmentation();
    const SegmentationOutput output = OfflineSegmentationProcessor().process(
        ArrayAudioSampleSource(samples), *model->model(), OfflineDiarizerConfig::defaults());
    // 160000 samples at a step of 32000 give five windows, which fit in one batch after the
    // warm-up.
    EXPECT_EQ(model->batchSizes(), (std::vector<std::int64_t>{1, 5}));
    ASSERT_EQ(output.numChunks, 5);
    EXPECT_EQ(output.numFrames, offlinetest::segmentationFrames);
    EXPECT_DOUBLE_EQ(output.frameDuration, 10.0 / 589.0);
    EXPECT_EQ(output.chunkOffsets, (std::vector<double>{0, 2, 4, 6, 8}));
    // Chunk 0: frames before 2 s are silent (frame 118 straddles it), the rest speaker 0.
    EXPECT_EQ(output.speakerWeights[0][0], (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(output.speakerWeights[0][118], (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(output.speakerWeights[0][119], (std::vector<float>{1, 0, 0}));
    EXPECT_EQ(output.speakerWeights[0][588], (std::vector<float>{1, 0, 0}));
    // Chunk 1 starts at 2 s and runs 2 s past the end: speech up to frame 473, zero padding after.
    EXPECT_EQ(output.speakerWeights[1][0], (std::vector<float>{1, 0, 0}));
    EXPECT_EQ(output.speakerWeights[1][473], (std::vector<float>{1, 0, 0}));
    EXPECT_EQ(output.speakerWeights[1][474], (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(output.speakerWeights[1][588], (std::vector<float>{0, 0, 0}));
}

}  // namespace
}  // namespace coravox
