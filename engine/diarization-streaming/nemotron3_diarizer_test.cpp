/*
 * Drives the diarizer end to end, from 16 kHz samples through mel frames and model chunks to
 * speaker probabilities and segments, with synthetic models in place of a trained network. The
 * fixture pairs a diarizer with a probe model that counts predictions, so a test can compare real
 * model calls with the profile. An offline call takes a whole recording at once, while a stream
 * goes through append, process and finish, and needs a reset before it can be used again. Expected
 * frame counts come from the sample count as (samples + 512 - 400) / 160 + 1, and model output
 * carries 8 speaker slots per 10 ms frame.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/diarization-streaming/nemotron3_diarizer.h"
#include "engine/diarization-streaming/testing/nemotron3_probe_models.h"
#include "engine/diarization-streaming/testing/toy_nemotron3_models.h"
#include "engine/foundation/system/app_logger.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using testing::Nemotron3ProbeOptions;
using testing::Nemotron3ProbeRecord;

// Chunks of 4 encoder frames (32 mel frames) with 1 frame of look-ahead; small memories.
Nemotron3Config n3dConfig(bool split) { return Nemotron3Config(4, 0, 1, 8, 24, 4, "toy.mlmodelc", split); }

// The config member comes first because the probe model and the model bundle are both built from
// it. The bundle moves into the diarizer, so the fixture keeps its own pointer to the probe model
// and tests read predictionCount() through that.
struct N3dFixture {
    Nemotron3Config config;
    std::shared_ptr<Nemotron3ProbeRecord> record = std::make_shared<Nemotron3ProbeRecord>();
    std::shared_ptr<testsupport::SyntheticModel> model;
    std::unique_ptr<Nemotron3Diarizer> diarizer;

    explicit N3dFixture(bool split, Nemotron3ProbeOptions options = {}) : config(n3dConfig(split)) {
        model = testing::makeNemotron3ProbeModel(config, record, options);
        // The split graph takes its pre-encoding matrix from the caller, so a projection is passed
        // only when split is true; the monolithic graph gets nullopt.
        Nemotron3Models models(config, model, std::vector<float>(Nemotron3Config::preEncoderDims, 0.25f),
                               split ? std::optional(nemotron3test::toySelectionProjection()) : std::nullopt,
                       0.0);
        diarizer = std::make_unique<Nemotron3Diarizer>(config, std::move(models));
    }
};

// Digital silence, then broadband noise from `onSeconds` to `offSeconds` (loud in every mel band,
// which the probe model hears), then silence, at 16 kHz.
std::vector<float> n3dToneAudio(double seconds, double onSeconds, double offSeconds) {
    // The cast truncates, so a fraction of a sample at the end is dropped; 3.0 seconds gives 48000
    // samples.
    std::vector<float> audio(static_cast<std::size_t>(seconds * 16000), 0.0f);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < audio.size(); ++i) {
        // Linear congruential step in wrapping 32-bit arithmetic, so the noise is the same on
        // every run. It advances during silence too, which makes the value at a sample index
        // independent of where the loud part starts.
        seed = seed * 1664525u + 1013904223u;
        const double t = static_cast<double>(i) / 16000.0;
        // The interval is half open: 1.0 to 2.0 seconds fills samples 16000 to 31999. The top 24
        // bits of the seed, divided by 2^23 and less 1, lie in [-1, 1), so the noise stays within
        // ±0.3.
        if (t >= onSeconds && t < offSeconds)
            audio[i] = 0.3f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return audio;
}

// Joins chunk results in order and adds their frame counts onto `frames`, which the caller must
// zero first. The checks are EXPECT because gtest's ASSERT macros can't be used in a function that
// returns a value.
std::vector<float> n3dConcat(const std::vector<Nemotron3ChunkResult>& results, std::int64_t& frames) {
    std::vector<float> all;
    for (const auto& r : results) {
        EXPECT_EQ(r.numSpeakers, 8);
        EXPECT_EQ(r.probabilities.size(), static_cast<std::size_t>(r.frameCount * 8));
        all.insert(all.end(), r.probabilities.begin(), r.probabilities.end());
        frames += r.frameCount;
    }
    return all;
}

// Three seconds give 48112 / 160 + 1 = 301 mel frames, which take ten chunks of 32, the last one
// holding only 13 frames.
TEST(Nemotron3DiarizerTest, ProcessCompleteFindsTheSpeakerInBothGraphs) {
    for (bool split : {false, true}) {
        SCOPED_TRACE(split);
        N3dFixture fx(split);
        const auto audio = n3dToneAudio(3.0, 1.0, 2.0);
        const auto result = fx.diarizer->processComplete(audio);
        EXPECT_EQ(result.frameCount, (48000 + 512 - 400) / 160 + 1);
        ASSERT_EQ(result.probabilities.size(), static_cast<std::size_t>(result.frameCount * 8));
        const auto segments =
            Nemotron3Diarizer::segments(result.probabilities, result.frameCount, 8, 0.5f, 0.01f, 0.1f);
        ASSERT_EQ(segments.size(), 1u);
        EXPECT_EQ(segments[0].speakerIndex, 0);
        // The tolerance of 0.09 s is just over one encoder frame of 8 mel frames, 0.08 s. The 1.0
        // s edge is mel frame 100, in the middle of encoder frame 12, so an exact match can't be
        // expected.
        EXPECT_NEAR(segments[0].startSeconds, 1.0f, 0.09f);
        EXPECT_NEAR(segments[0].endSeconds, 2.0f, 0.09f);
        const auto& profile = fx.diarizer->lastProfile();
        EXPECT_EQ(profile.chunkCount, (result.frameCount + 31) / 32);
        EXPECT_EQ(profile.skippedChunks, 0);
        EXPECT_GT(profile.totalSeconds, 0.0);
        EXPECT_GE(profile.totalSeconds, profile.melSeconds + profile.inferenceSeconds);
        // One prediction per chunk also shows that no chunk was run twice, as would happen after a
        // rejected output backing.
        EXPECT_EQ(fx.model->predictionCount(), static_cast<std::size_t>(profile.chunkCount));
    }
}

TEST(Nemotron3DiarizerTest, StreamingInSmallPiecesMatchesTheOfflinePath) {
    for (bool split : {false, true}) {
        SCOPED_TRACE(split);
        N3dFixture fx(split);
        const auto audio = n3dToneAudio(2.3, 0.4, 1.7);
        const auto offline = fx.diarizer->processComplete(audio);

        // An offline run leaves speaker memories behind in the diarizer's state, so the stream has
        // to start from a reset to see the same history as the offline run did.
        fx.diarizer->reset();
        std::vector<Nemotron3ChunkResult> results;
        // A piece of 1234 samples is no multiple of the 160-sample hop and far less than the 5120
        // samples of a chunk, so pieces end inside hops and several must be buffered before a
        // chunk is ready.
        for (std::size_t at = 0; at < audio.size(); at += 1234) {
            const std::size_t n = std::min<std::size_t>(1234, audio.size() - at);
            fx.diarizer->appendAudio(std::span<const float>(audio.data() + at, n));
            for (auto& r : fx.diarizer->processBufferedAudio()) {
                EXPECT_EQ(r.frameCount, 32);  // every chunk before the end yields its core
                results.push_back(std::move(r));
            }
        }
        // The end of the stream has no full look-ahead, so the remaining frames come out only
        // here, and these results may hold fewer than 32 frames.
        for (auto& r : fx.diarizer->finishStream()) results.push_back(std::move(r));
        std::int64_t frames = 0;
        const auto streamed = n3dConcat(results, frames);
        EXPECT_EQ(frames, offline.frameCount);
        EXPECT_EQ(fx.diarizer->streamedFrameCount(), frames);
        // The comparison is exact, not within a tolerance: buffering must not change a single mel
        // value or the order of the memory updates.
        EXPECT_EQ(streamed, offline.probabilities);
    }
}

// Checks that step() drops the context frames from its result: left offsets round to the nearest
// encoder frame, right offsets round up, and what remains is returned in mel frames.
TEST(Nemotron3DiarizerTest, StepConvertsContextOffsetsToEncoderFrames) {
    // One encoder frame of left context: T = 6, 48 mel frames.
    const Nemotron3Config config(4, 1, 1, 8, 24, 4, "toy.mlmodelc");
    auto record = std::make_shared<Nemotron3ProbeRecord>();
    auto model = testing::makeNemotron3ProbeModel(config, record);
    Nemotron3Diarizer diarizer(config, Nemotron3Models(config, model,
                                                       std::vector<float>(Nemotron3Config::preEncoderDims, 0.25f),
                                                       std::nullopt, 0.0));
    const std::vector<float> chunk(48 * 128, -1.0f);
    struct Case {
        std::int64_t length, left, right, frames;
    };
    // First case traced: 48 mel frames make 6 encoder frames, less 1 on the left and 1 on the
    // right leaves 4, which is 32 mel frames. In the fourth, 9 mel frames round up to 2 encoder
    // frames, or 16.
    const Case cases[] = {
        {48, 4, 1, 32},  // left 4 mel frames round to 1 encoder frame, right 1 rounds up to 1
        {48, 3, 1, 40},  // left 3 rounds to 0
        {48, 0, 9, 32},  // right 9 rounds up to 2
        {9, 0, 0, 16},   // only two encoder frames were produced
        {0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto result = diarizer.step(chunk, c.length, c.left, c.right);
        EXPECT_EQ(result.frameCount, c.frames) << c.length << " " << c.left << " " << c.right;
        EXPECT_EQ(result.numSpeakers, 8);
    }
}

TEST(Nemotron3DiarizerTest, FinishedStreamsTakeNoMoreUntilReset) {
    N3dFixture fx(false);
    const auto audio = n3dToneAudio(1.0, 0.0, 1.0);
    fx.diarizer->appendAudio(audio);
    std::int64_t frames = 0;
    n3dConcat(fx.diarizer->finishStream(), frames);
    // The last chunk holds 5 mel frames (96 to 100), which round up to a whole encoder frame of 8.
    // The three surplus frames must be cut so that the total stays at 101.
    EXPECT_EQ(frames, 101);  // never more than the mel frames of the stream
    EXPECT_TRUE(fx.diarizer->finishStream().empty());
    EXPECT_TRUE(fx.diarizer->processBufferedAudio().empty());
    // After finishStream() the read calls just return nothing, but new audio is an error, since it
    // would otherwise be lost without notice.
    const auto error = testsupport::thrownBy<Nemotron3Error>([&] { fx.diarizer->appendAudio(audio); });
    EXPECT_EQ(error.kind(), Nemotron3Error::Kind::invalidState);

    fx.diarizer->reset();
    EXPECT_EQ(fx.diarizer->streamedFrameCount(), 0);
    fx.diarizer->appendAudio(audio);
    // n3dConcat adds to the counter, so it has to be zeroed before the second stream is counted.
    frames = 0;
    n3dConcat(fx.diarizer->finishStream(), frames);
    EXPECT_EQ(frames, 101);
}

TEST(Nemotron3DiarizerTest, AnEmptyRecordingGivesNoFrames) {
    N3dFixture fx(false);
    const auto result = fx.diarizer->processComplete({});
    EXPECT_EQ(result.frameCount, 0);
    EXPECT_TRUE(result.probabilities.empty());
    EXPECT_EQ(fx.diarizer->lastProfile().chunkCount, 0);
    EXPECT_EQ(fx.model->predictionCount(), 0u);
    EXPECT_TRUE(fx.diarizer->finishStream().empty());  // nothing streamed either
}

// The speech mask has one entry per mel frame. A chunk runs if at least one of its 32 entries is
// true, and entries past the end of a short mask count as silence.
TEST(Nemotron3DiarizerTest, ChunksWithoutSpeechAreSkippedAsZeros) {
    N3dFixture fx(false);
    const auto audio = n3dToneAudio(2.0, 0.0, 2.0);
    const std::int64_t melFrames = (32000 + 512 - 400) / 160 + 1;  // 201: seven chunks of 32 frames
    struct Case {
        const char* name;
        std::vector<bool> mask;
        std::int64_t skipped;
    };
    std::vector<bool> second(static_cast<std::size_t>(melFrames), false);
    // Frame 40 lies in chunk 1, which covers frames 32 to 63, so the other six chunks are skipped.
    second[40] = true;  // only chunk 1 has speech
    const Case cases[] = {
        {"all false", std::vector<bool>(static_cast<std::size_t>(melFrames), false), 7},
        {"one frame of chunk 1", second, 6},
        {"shorter than the recording", std::vector<bool>(64, true), 5},
        {"ends inside chunk 2", std::vector<bool>(65, true), 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is shared by all cases and its prediction count keeps growing, so each case
        // compares the difference.
        const auto before = fx.model->predictionCount();
        const auto result = fx.diarizer->processComplete(audio, c.mask);
        EXPECT_EQ(result.frameCount, melFrames);
        EXPECT_EQ(fx.diarizer->lastProfile().skippedChunks, c.skipped);
        EXPECT_EQ(fx.diarizer->lastProfile().chunkCount, 7 - c.skipped);
        EXPECT_EQ(fx.model->predictionCount() - before, static_cast<std::size_t>(7 - c.skipped));
        // The tone sounds everywhere, so a frame is zero exactly where its chunk was skipped.
        for (std::int64_t chunk = 0; chunk < 7; ++chunk) {
            const std::int64_t frame = chunk * 32;
            // Works out from the mask alone whether the chunk should have run. With 65 entries,
            // chunk 2 starts at frame 64 and still has one true entry, so it runs; chunk 3 starts
            // at 96, past the end, and does not.
            const bool ran = c.mask.size() > static_cast<std::size_t>(frame) &&
                             std::find(c.mask.begin() + frame,
                                       c.mask.begin() + std::min<std::size_t>(c.mask.size(), frame + 32), true) !=
                                 c.mask.begin() + std::min<std::size_t>(c.mask.size(), frame + 32);
            EXPECT_EQ(result.probabilities[frame * 8] > 0.5f, ran) << chunk;
        }
    }
}

// The profile is replaced only by a run that completes. Here the first run fails, so the default
// profile must still be there, and the error reaches the caller from both the offline and the
// streaming path.
TEST(Nemotron3DiarizerTest, AModelErrorKeepsTheLastProfile) {
    Nemotron3ProbeOptions options;
    options.failAlways = true;
    N3dFixture failing(false, options);
    N3dFixture fine(false);
    const auto audio = n3dToneAudio(1.0, 0.0, 1.0);
    EXPECT_THROW(failing.diarizer->processComplete(audio), std::runtime_error);
    EXPECT_EQ(failing.diarizer->lastProfile(), Nemotron3Diarizer::PipelineProfile{});
    failing.diarizer->appendAudio(audio);
    EXPECT_THROW(failing.diarizer->finishStream(), std::runtime_error);
    fine.diarizer->processComplete(audio);
    EXPECT_GT(fine.diarizer->lastProfile().chunkCount, 0);
}

// The toy network scores what it is packed with, and its monolithic pre-encoding equals the split
// graph's selection projection, so both graphs must diarize a recording identically, also when
// the runtime refuses the output backings.
TEST(Nemotron3DiarizerTest, ToyNetworkGivesTheSameFramesInBothGraphs) {
    const auto audio = n3dToneAudio(4.0, 0.5, 3.2);
    const auto bytes = nemotron3test::toySelectionProjectionBytes();
    std::vector<float> projection(bytes.size() / sizeof(float));
    // The bytes are copied into a float vector because a byte buffer need not have the alignment
    // that reading floats in place requires.
    std::memcpy(projection.data(), bytes.data(), bytes.size());
    auto diarize = [&](bool split, bool rejects) {
        const auto config = n3dConfig(split);
        nemotron3test::ToyNemotron3Options options;
        options.rejectsBackings = rejects;
        auto model = nemotron3test::makeToyNemotron3Model(config, options);
        Nemotron3Models models(config, model, nemotron3test::toySilenceEmbedding(Nemotron3Config::preEncoderDims),
                               split ? std::optional<std::vector<float>>(projection) : std::nullopt, 0.0);
        Nemotron3Diarizer diarizer(config, std::move(models));
        ScopedAppLogTap tap("Nemotron3Models");
        auto result = diarizer.processComplete(audio);
        // The warning comes once per model, not once per chunk: the first rejection clears the
        // shared backings, so the later chunks never offer them.
        EXPECT_EQ(tap.messages(AppLogger::Level::warning).size(), rejects ? 1u : 0u);
        // Some frames must have reached the memories; with both empty, the comparison would say
        // nothing about how the two graphs handle cache and FIFO rows.
        EXPECT_GT(diarizer.state().fifoLength + diarizer.state().spkcacheLength, 0);
        return result;
    };
    const auto mono = diarize(false, false);
    EXPECT_EQ(mono.frameCount, (64000 + 512 - 400) / 160 + 1);
    EXPECT_TRUE(std::any_of(mono.probabilities.begin(), mono.probabilities.end(), [](float p) { return p != 0.0f; }));
    for (const auto& [split, rejects] : {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
        SCOPED_TRACE(split);
        SCOPED_TRACE(rejects);
        const auto other = diarize(split, rejects);
        EXPECT_EQ(other.frameCount, mono.frameCount);
        ASSERT_EQ(other.probabilities.size(), mono.probabilities.size());
        for (std::size_t i = 0; i < mono.probabilities.size(); ++i)
            ASSERT_NEAR(other.probabilities[i], mono.probabilities[i], 1e-5f) << i;
    }
}

// A run is open while the probability is strictly above the threshold, and its end is the first
// inactive frame, so frames 0 and 1 give 0.0 to 0.2 s.
TEST(Nemotron3DiarizerTest, SegmentsCloseRunsAndKeepSlotOrder) {
    // Two slots over 6 frames of 0.1 s.
    const std::vector<float> probabilities = {
        0.9f, 0.9f,  // both start at frame 0
        0.9f, 0.5f,  // 0.5 equals the threshold: inactive
        0.1f, 0.7f,
        0.8f, 0.7f,
        0.8f, 0.1f,
        0.8f, 0.6f,  // slot 0 reaches the end
    };
    const auto segments = Nemotron3Diarizer::segments(probabilities, 6, 2, 0.5f, 0.1f, 0.1f);
    // Segments are sorted by start time and, for equal starts, by slot: both slots begin at 0.0
    // and slot 0 comes first although it ends later.
    const std::vector<Nemotron3Segment> expected = {
        {0, 0.0f, 0.2f}, {1, 0.0f, 0.1f}, {1, 0.2f, 0.4f}, {0, 0.3f, 0.6f}, {1, 0.5f, 0.6f}};
    ASSERT_EQ(segments.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(segments[i].speakerIndex, expected[i].speakerIndex) << i;
        EXPECT_FLOAT_EQ(segments[i].startSeconds, expected[i].startSeconds) << i;
        EXPECT_FLOAT_EQ(segments[i].endSeconds, expected[i].endSeconds) << i;
    }
    // Runs shorter than the minimum are dropped; missing values and negative counts are inactive.
    EXPECT_EQ(Nemotron3Diarizer::segments(probabilities, 6, 2, 0.5f, 0.1f, 0.25f).size(), 1u);
    // One value for three frames: frames 1 and 2 have no value, so the run that opened at frame 0
    // closes at frame 1.
    EXPECT_EQ(Nemotron3Diarizer::segments(std::vector<float>{0.9f}, 3, 1, 0.5f, 0.1f, 0.0f).size(), 1u);
    EXPECT_TRUE(Nemotron3Diarizer::segments(probabilities, -1, 2, 0.5f, 0.1f, 0.0f).empty());
}

}  // namespace
}  // namespace coravox
