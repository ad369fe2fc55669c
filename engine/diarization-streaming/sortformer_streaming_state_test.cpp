/*
 * Checks the streaming state's buffers, the frame counts of an update result and the feature
 * loader's walk over a recording. The loader tests feed synthetic sweeps whose sample counts are
 * picked to land on exact frame counts, either just short of a first chunk or exactly at the end
 * of a last one. Chunk contents are compared with slices of a spectrogram computed separately with
 * the same arguments. The expected numbers are written out for the default configuration, so a
 * change of those defaults has to be followed here.
 */
#include "engine/diarization-streaming/sortformer_streaming_state.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "engine/diarization-streaming/sortformer_error.h"
#include "engine/diarization-streaming/sortformer_config.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

// A tone with a slow sweep, so that neighbouring mel frames differ.
std::vector<float> sfsSweep(std::int64_t samples) {
    std::vector<float> audio(static_cast<std::size_t>(samples));
    for (std::int64_t i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / 16000.0;
        // The phase grows with t squared, so the pitch at time t is 200 + 800t Hz: about 1800 Hz
        // after two seconds, far below the 8000 Hz limit of this rate.
        audio[static_cast<std::size_t>(i)] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * (200.0 + 400.0 * t) * t));
    }
    return audio;
}

TEST(SortformerStreamingStateTest, StartsEmptyWithRoomReservedAndZeroMean) {
    const SortformerConfig config = SortformerConfig::default_();
    const SortformerStreamingState state(config);
    EXPECT_TRUE(state.spkcache.empty());
    // Compared with at least, since reserve() may allocate more than it was asked for.
    EXPECT_GE(state.spkcache.capacity(), static_cast<std::size_t>((188 + 31) * 512));
    EXPECT_TRUE(state.fifo.empty());
    EXPECT_GE(state.fifo.capacity(), static_cast<std::size_t>((40 + 6) * 512));
    EXPECT_EQ(state.spkcacheLength, 0);
    EXPECT_EQ(state.fifoLength, 0);
    EXPECT_FALSE(state.spkcachePreds.has_value());
    EXPECT_FALSE(state.fifoPreds.has_value());
    EXPECT_EQ(state.meanSilenceEmbedding, std::vector<float>(512, 0.0f));
    EXPECT_EQ(state.silenceFrameCount, 0);
}

TEST(SortformerStreamingStateTest, CleanupReleasesEveryBufferAndLeavesTheMeanEmpty) {
    SortformerStreamingState state(SortformerConfig::default_());
    // Every field gets a value that differs from its cleaned one, so a field that cleanup()
    // forgets shows up below.
    state.spkcache.assign(3 * 512, 1.0f);
    state.spkcacheLength = 3;
    state.spkcachePreds = std::vector<float>(12, 0.5f);
    state.fifo.assign(2 * 512, 2.0f);
    state.fifoLength = 2;
    state.fifoPreds = std::vector<float>(8, 0.5f);
    state.meanSilenceEmbedding.assign(512, 0.25f);
    state.silenceFrameCount = 9;

    state.cleanup();

    EXPECT_TRUE(state.spkcache.empty());
    // The capacity tells released storage from a vector that was merely cleared.
    EXPECT_EQ(state.spkcache.capacity(), 0u);
    EXPECT_TRUE(state.fifo.empty());
    EXPECT_EQ(state.fifo.capacity(), 0u);
    EXPECT_TRUE(state.meanSilenceEmbedding.empty());
    EXPECT_FALSE(state.spkcachePreds.has_value());
    EXPECT_FALSE(state.fifoPreds.has_value());
    EXPECT_EQ(state.spkcacheLength, 0);
    EXPECT_EQ(state.fifoLength, 0);
    EXPECT_EQ(state.silenceFrameCount, 0);
}

TEST(SortformerStreamingStateTest, UpdateResultCountsWholeFrames) {
    struct Case {
        std::size_t confirmed, tentative;
        std::int64_t numSpeakers, confirmedFrames, tentativeFrames;
    };
    const std::vector<Case> cases{
        {48 * 4, 7 * 4, 4, 48, 7},
        {10, 5, 4, 2, 1},  // a partial frame does not count
        {0, 0, 4, 0, 0},
        {8, 8, 0, 0, 0},  // no speakers: no frames rather than a division by zero
    };
    for (const Case& c : cases) {
        const StreamingUpdateResult result(std::vector<float>(c.confirmed, 0.5f), std::vector<float>(c.tentative, 0.25f),
                                           c.numSpeakers);
        EXPECT_EQ(result.confirmedFrameCount(), c.confirmedFrames);
        EXPECT_EQ(result.tentativeFrameCount(), c.tentativeFrames);
        EXPECT_EQ(result.numSpeakers(), c.numSpeakers);
        EXPECT_EQ(result.confirmed().size(), c.confirmed);
        EXPECT_EQ(result.tentative().size(), c.tentative);
    }
}

TEST(SortformerFeatureLoaderTest, ShortRecordingsYieldNoChunk) {
    struct Case {
        std::int64_t samples, featLength;
    };
    // Centre padding: (512 + N - 400) / 160 + 1 frames.
    const std::vector<Case> cases{{16000, 101}, {8000, 51}, {16300, 103}};
    // The first chunk needs a core of 48 frames plus 56 of look-ahead, 104 in all, so 16300
    // samples with 103 frames miss it by one. With 51 frames even the look-ahead does not fit, and
    // numChunks still has to be 0 rather than negative.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        // The temporary audio dies at the end of this statement; the loader can outlive it because
        // it keeps the spectrogram and no view of the samples.
        SortformerFeatureLoader loader(SortformerConfig::default_(), sfsSweep(c.samples));
        EXPECT_EQ(loader.featLength, c.featLength);
        EXPECT_EQ(loader.featSeqLength, c.featLength);
        EXPECT_EQ(loader.numChunks, 0);
        EXPECT_FALSE(loader.next().has_value());
        EXPECT_FALSE(loader.next().has_value());
    }
}

TEST(SortformerFeatureLoaderTest, WalksCoresWithTheirContextsUntilTheLookAheadRunsOut) {
    const SortformerConfig config = SortformerConfig::default_();
    const std::vector<float> audio = sfsSweep(31728);  // exactly 200 frames
    SortformerFeatureLoader loader(config, audio);
    EXPECT_EQ(loader.lc, 8);
    EXPECT_EQ(loader.rc, 56);
    EXPECT_EQ(loader.chunkLen, 48);
    EXPECT_EQ(loader.melFeatures, 128);
    // Fatal on a mismatch, because the slices below index up to frame 200 of the expected
    // spectrogram.
    ASSERT_EQ(loader.featLength, 200);
    EXPECT_EQ(loader.numChunks, 3);

    const auto expected = defaults::makeMelSpectrogram().computeFlatTransposed(
        audio, 0.0f, AudioMelSpectrogram::PaddingMode::center, std::nullopt);
    EXPECT_EQ(loader.featSeq, expected.mel);

    struct Chunk {
        std::int64_t from, to, leftOffset;
    };
    // The cores are 0..48, 48..96 and 96..144; each range adds the left context that exists and 56
    // frames of look-ahead. The last one ends at 144 + 56 = 200, exactly the valid length, which
    // is still accepted.
    const std::vector<Chunk> walk{{0, 104, 0}, {40, 152, 8}, {88, 200, 8}};
    for (const Chunk& c : walk) {
        SCOPED_TRACE(c.from);
        const auto chunk = loader.next();
        ASSERT_TRUE(chunk.has_value());
        EXPECT_EQ(chunk->leftOffset, c.leftOffset);
        EXPECT_EQ(chunk->rightOffset, 56);
        EXPECT_EQ(chunk->chunkLength, c.to - c.from);
        EXPECT_EQ(chunk->chunkFeatures,
                  std::vector<float>(expected.mel.begin() + c.from * 128, expected.mel.begin() + c.to * 128));
    }
    // Core 144..192 would need look-ahead up to 248.
    EXPECT_FALSE(loader.next().has_value());
    EXPECT_FALSE(loader.next().has_value());
    // A refused call leaves the start at the end of the last delivered core.
    EXPECT_EQ(loader.startFeat, 144);
}

// Each configuration spoils one field, so each refusal has a single cause. The audio would give
// 201 frames, enough for chunks, so its length cannot be the reason.
TEST(SortformerFeatureLoaderTest, RefusesNegativeContextsAndAnEmptyCore) {
    SortformerConfig negativeLeft = SortformerConfig::default_();
    negativeLeft.chunkLeftContext = -1;
    SortformerConfig negativeRight = SortformerConfig::default_();
    negativeRight.chunkRightContext = -2;
    SortformerConfig emptyCore = SortformerConfig::default_();
    emptyCore.chunkLen = 0;
    for (const SortformerConfig& config : {negativeLeft, negativeRight, emptyCore}) {
        const auto error = testsupport::thrownBy<SortformerError>(
            [&] { SortformerFeatureLoader loader(config, sfsSweep(32000)); });
        EXPECT_EQ(error.kind(), SortformerError::Kind::configurationError);
    }
}

}  // namespace
}  // namespace coravox
