/*
 * Pins down the RMS gate: which chunks count as low, how its two environment variables are parsed
 * and cached, and how a run of quiet chunks turns into skipped ones. The checks go from the pure
 * level test, through the parsed settings, to the step function, which updates the caller's
 * counters on each call. Tests that read the process-wide settings use the fixture, since those
 * values survive from one call to the next; the others pass threshold and hangover themselves or
 * need neither.
 */
#include "engine/multilingual/multilingual_rms_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace coravox {
namespace {

constexpr const char* kGateThresholdVariable = "CORAVOX_VAD_RMS_THRESHOLD";
constexpr const char* kGateHangoverVariable = "CORAVOX_VAD_HANGOVER_CHUNKS";
constexpr std::size_t kGateChunkSamples = 17920;

std::vector<float> gateConstant(float value, std::size_t count = kGateChunkSamples) { return std::vector<float>(count, value); }

// The mean of these samples is zero for an even count, yet the RMS equals the level. A gate that
// averaged samples instead of squares would call such a chunk silent.
std::vector<float> gateAlternating(float level, std::size_t count = kGateChunkSamples) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) samples[i] = i % 2 ? -level : level;
    return samples;
}

struct GateCounters {
    std::int64_t low = 0;
    std::int64_t skips = 0;
    std::int64_t frameBase = 0;
    // The field order matches the aggregate: run of low chunks, skips, frame base. The gate's
    // updates are read back from this object, so it must outlive the call that uses the result.
    RmsGateCounters refs() { return {low, skips, frameBase}; }
};

// The process-wide values are forgotten around every test, so no test sees another's.
class RmsGateTest : public ::testing::Test {
protected:
    // An empty environment replaces the real one, so a variable set on the developer's machine
    // cannot change a result.
    void SetUp() override { resetVadGateForTesting(fixedEnvironment({})); }
    void TearDown() override { resetVadGateForTesting(); }
};

// Equality is not low: a constant 0.005 at threshold 0.005 passes. An empty chunk is low even at
// threshold 0, while a chunk of zeros is not, because 0 < 0 is false.
TEST(RmsLevelTest, LowMeansStrictlyBelowTheThreshold) {
    struct Row {
        std::vector<float> samples;
        float threshold;
        bool low;
    };
    const Row rows[] = {
        {{}, 0.01f, true},
        {{}, 0.0f, true},
        {gateConstant(0.0f), 0.01f, true},
        {gateConstant(0.0f), 0.0f, false},
        {gateConstant(0.005f), 0.005f, false},
        {gateConstant(-0.005f, 1000), 0.005f, false},
        {gateConstant(0.005f), 0.0051f, true},
        {gateAlternating(0.02f), 0.01f, false},
        {gateAlternating(0.02f), 0.03f, true},
        {{0.3f, 0.4f}, 0.3535f, false},  // rms of 0.3 and 0.4 is 0.35355
        {{0.3f, 0.4f}, 0.3536f, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.samples.size() << " samples, threshold " << row.threshold);
        EXPECT_EQ(isLowRmsChunk(row.samples, row.threshold), row.low);
    }
}

TEST_F(RmsGateTest, TheThresholdSwitchesTheGateOnOnlyInsideZeroToOne) {
    struct Row {
        std::optional<std::string> text;
        float threshold;
    };
    // Accepted text must be a number from its first character to its last, so blanks on either
    // side or a trailing letter turn the gate off. Hexadecimal floats work: 0x1p-6 is 1/64, or
    // 0.015625. The bounds 0 and 1 are both excluded, and 1e-60 is too small for a float and ends
    // as 0.
    const Row rows[] = {
        {std::nullopt, 0.0f}, {"0.01", 0.01f}, {"2e-2", 0.02f},   {"+0.5", 0.5f},   {"0.999", 0.999f},
        {"0x1p-6", 0.015625f}, {"1", 0.0f},    {"1.5", 0.0f},     {"-0.1", 0.0f},   {"0", 0.0f},
        {"loud", 0.0f},       {"", 0.0f},      {"0.01x", 0.0f},   {" 0.01", 0.0f},  {"0.01 ", 0.0f},
        {"0,01", 0.0f},       {"nan", 0.0f},   {"inf", 0.0f},     {"1e-60", 0.0f},  {"+-0.1", 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.value_or("<unset>"));
        std::map<std::string, std::string, std::less<>> variables;
        if (row.text) variables[kGateThresholdVariable] = *row.text;
        // Without this the first row's cached threshold would answer for all later rows.
        resetVadGateForTesting(fixedEnvironment(variables));
        EXPECT_EQ(vadRmsThreshold(), row.threshold);
        EXPECT_EQ(vadRmsThresholdFrom(fixedEnvironment(variables)), row.threshold);
        // Through the gate with the process-wide values: three silent chunks.
        GateCounters counters;
        const std::vector<float> silence = gateConstant(0.0f);
        int skipped = 0;
        // The hangover variable is unset here, so the default of 2 applies: the first silent chunk
        // passes, the second and third are skipped, and the run reaches 3.
        for (int i = 0; i < 3; ++i) skipped += rmsGateSkipsChunk(silence, counters.refs()) ? 1 : 0;
        if (row.threshold > 0) {
            EXPECT_EQ(skipped, 2);
            EXPECT_EQ(counters.low, 3);
            EXPECT_EQ(counters.skips, 2);
        } else {
            EXPECT_EQ(skipped, 0);
            EXPECT_EQ(counters.low, 0);
            EXPECT_EQ(counters.skips, 0);
            EXPECT_EQ(counters.frameBase, 0);
        }
    }
}

TEST_F(RmsGateTest, TheHangoverIsAPositiveIntegerElseTwo) {
    // The largest 64-bit value is taken as it stands, while a number beyond that range falls back
    // to 2 instead of being clamped.
    const std::pair<std::optional<std::string>, std::int64_t> rows[] = {
        {std::nullopt, 2}, {"", 2},  {"1", 1},  {"3", 3},   {"+4", 4},   {"0", 2},
        {"-3", 2},         {"+", 2}, {"-", 2},  {"x", 2},   {"2a", 2},   {" 3", 2},
        {"99999999999999999999", 2},            {"9223372036854775807", 9223372036854775807},
    };
    for (const auto& [text, hangover] : rows) {
        SCOPED_TRACE(text.value_or("<unset>"));
        std::map<std::string, std::string, std::less<>> variables;
        if (text) variables[kGateHangoverVariable] = *text;
        resetVadGateForTesting(fixedEnvironment(variables));
        EXPECT_EQ(vadHangoverChunks(), hangover);
        EXPECT_EQ(vadHangoverChunksFrom(fixedEnvironment(variables)), hangover);
    }
}

TEST(RmsGateStepTest, ARunOfQuietChunksIsSkippedAfterTheHangover) {
    const std::vector<float> silence = gateConstant(0.001f);
    const std::vector<float> speech = gateAlternating(0.2f);
    struct Row {
        std::int64_t hangover;
        std::vector<bool> quiet;
        std::vector<bool> skipped;
    };
    // With hangover 2 the first quiet chunk passes and the second is already skipped, so the chunk
    // that completes the hangover is itself dropped. With hangover 1 no quiet chunk gets through.
    // One loud chunk restarts the count.
    const Row rows[] = {
        {2, {true, true, true, true, true, false, true}, {false, true, true, true, true, false, false}},
        {1, {true, true, false, true}, {true, true, false, true}},
        {3, {true, true, true, false, true, true, true, true}, {false, false, true, false, false, false, true, true}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.hangover);
        GateCounters counters;
        std::int64_t expectedSkips = 0;
        std::int64_t expectedRun = 0;
        for (std::size_t i = 0; i < row.quiet.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(rmsGateSkipsChunk(row.quiet[i] ? silence : speech, counters.refs(), 0.01f, row.hangover),
                      row.skipped[i]);
            // Skipping does not restart the run; it keeps growing until a loud chunk sets it to 0.
            expectedRun = row.quiet[i] ? expectedRun + 1 : 0;
            expectedSkips += row.skipped[i] ? 1 : 0;
            EXPECT_EQ(counters.low, expectedRun);
            EXPECT_EQ(counters.skips, expectedSkips);
            // A full chunk is 17920 / 1280 = 14 frames, so the four skips of the first row leave
            // the base at 56.
            EXPECT_EQ(counters.frameBase, expectedSkips * 14);
        }
    }

    // Off: the counters are not even reset by speech.
    GateCounters off{5, 3, 40};
    // A run of 5 is past the hangover of 2, so this chunk would be skipped if a threshold of 0 did
    // not switch the gate off.
    EXPECT_FALSE(rmsGateSkipsChunk(silence, off.refs(), 0.0f, 2));
    EXPECT_FALSE(rmsGateSkipsChunk(speech, off.refs(), 0.0f, 2));
    EXPECT_EQ(off.low, 5);
    EXPECT_EQ(off.skips, 3);
    EXPECT_EQ(off.frameBase, 40);
}

TEST(RmsGateStepTest, ASkippedChunkMovesTheFrameClockByWholeFrames) {
    // Frames are samples divided by 1280, rounded down: 1279 gives 0 and 2559 gives 1. The
    // remainder is not carried over.
    const std::pair<std::size_t, std::int64_t> rows[] = {{17920, 14}, {1000, 0}, {1279, 0}, {1280, 1}, {2559, 1}, {0, 0}};
    for (const auto& [samples, frames] : rows) {
        SCOPED_TRACE(samples);
        GateCounters counters{1, 0, 100};  // a run already under way
        // Starting from a run of 1, this chunk makes it 2 and meets the hangover at once. Even an
        // empty chunk counts as a skip, though it moves the clock by nothing.
        EXPECT_TRUE(rmsGateSkipsChunk(gateConstant(0.0f, samples), counters.refs(), 0.01f, 2));
        EXPECT_EQ(counters.frameBase, 100 + frames);
        EXPECT_EQ(counters.skips, 1);
        EXPECT_EQ(counters.low, 2);
    }
}

TEST_F(RmsGateTest, ValuesAreReadOncePerProcessUntilTheHookForgetsThem) {
    struct Shared {
        std::mutex mutex;
        std::map<std::string, std::string, std::less<>> variables{{kGateThresholdVariable, "0.01"}, {kGateHangoverVariable, "1"}};
        std::atomic<int> reads{0};
    };
    // Shared ownership lets a stored copy of the environment outlive the test body, whose locals
    // are gone before TearDown runs.
    auto shared = std::make_shared<Shared>();
    Environment environment = [shared](std::string_view name) -> std::optional<std::string> {
        shared->reads += 1;
        std::lock_guard lock(shared->mutex);
        // The transparent comparator std::less<> allows this lookup by string_view without
        // building a string.
        auto it = shared->variables.find(name);
        if (it == shared->variables.end()) return std::nullopt;
        return it->second;
    };
    resetVadGateForTesting(environment);
    EXPECT_EQ(shared->reads, 0);  // nothing is read before first use

    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // Mismatches are only counted here and checked once after the join.
                if (vadRmsThreshold() != 0.01f || vadHangoverChunks() != 1) wrong += 1;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
    // One read per variable, however the 1200 rounds of the six threads interleave on first use.
    EXPECT_EQ(shared->reads, 2);

    {
        std::lock_guard lock(shared->mutex);
        shared->variables = {{kGateThresholdVariable, "0.5"}, {kGateHangoverVariable, "4"}};
    }
    EXPECT_EQ(vadRmsThreshold(), 0.01f);
    EXPECT_EQ(vadHangoverChunks(), 1);
    EXPECT_EQ(shared->reads, 2);

    resetVadGateForTesting(environment);
    EXPECT_EQ(vadRmsThreshold(), 0.5f);
    EXPECT_EQ(vadHangoverChunks(), 4);
    EXPECT_EQ(shared->reads, 4);
}

}  // namespace
}  // namespace coravox
