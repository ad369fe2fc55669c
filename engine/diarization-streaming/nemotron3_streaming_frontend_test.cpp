/*
 * Checks the streaming mel front end against two references: hand-worked frame and sample counts
 * for the fast configuration, and the offline path of a whole-recording mel cut up by the feature
 * loader. The helpers generate repeatable audio, append it to the front end's public buffer and
 * drain chunks after each piece, then once more with the end-of-stream flag. Comparisons between
 * the two paths are exact, so the offline mel settings here have to stay equal to those the front
 * end uses. Other cases cover left context, zero padding, reset, buffer growth and a core of no
 * frames.
 */
#include "engine/diarization-streaming/nemotron3_streaming_frontend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/foundation/audio/audio_mel_spectrogram.h"

namespace coravox {
namespace {

// Values per mel frame; it turns frame positions into offsets in the flat, time-major buffers, so
// it has to equal melFeatures of the configurations used below.
constexpr std::int64_t kFrontF = 128;

// Speech-like test audio: two tones and a deterministic hiss.
std::vector<float> frontendTestAudio(std::size_t count) {
    std::vector<float> samples(count);
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < count; ++i) {
        // Unsigned arithmetic wraps at 32 bits by definition, so the same sequence comes out on
        // every run and platform.
        noise = noise * 1664525u + 1013904223u;
        // The shift leaves 24 bits, which a float holds exactly; dividing by 2^24 gives 0 up to
        // but not including 1, so the hiss stays within ±0.01.
        const float hiss = (static_cast<float>(noise >> 8) / 16777216.0f - 0.5f) * 0.02f;
        const float t = static_cast<float>(i) / 16000.0f;
        samples[i] =
            0.3f * std::sin(2.0f * 3.14159265f * 220.0f * t) + 0.1f * std::sin(2.0f * 3.14159265f * 1730.0f * t) + hiss;
    }
    return samples;
}

// The offline mel stage over the same samples.
AudioMelSpectrogram::FlatResult offlineNemotron3Mel(const std::vector<float>& samples) {
    // Here the spectrogram applies the 0.97 pre-emphasis itself, over the whole recording at once.
    // The front end gives its own spectrogram 0 and filters across piece borders instead, so equal
    // output shows that no border loses its preceding sample.
    AudioMelSpectrogram mel(16000, 128, 512, 160, 400, 0.97f, 0, 5.9604645e-8f,
                            AudioMelSpectrogram::LogFloorMode::additive, false);
    return mel.computeFlatTransposed(samples, 0.0f, AudioMelSpectrogram::PaddingMode::center, std::nullopt);
}

// Does both halves of what the front end expects from a caller: the samples go to the end of the
// buffer and their count into the total. With only one of them done, the buffer's end and the
// stream position would disagree.
void feedFrontend(Nemotron3StreamingFrontend& frontend, std::span<const float> samples) {
    frontend.audio.insert(frontend.audio.end(), samples.begin(), samples.end());
    frontend.samplesReceived += static_cast<std::int64_t>(samples.size());
}

// Every chunk of a stream fed in pieces of `step` samples (draining after each), then finished.
std::vector<Nemotron3FeatureChunk> streamFrontendChunks(Nemotron3StreamingFrontend& frontend,
                                                        const std::vector<float>& samples, std::size_t step) {
    std::vector<Nemotron3FeatureChunk> chunks;
    // The last piece is cut to what is left. A step of 0 would never advance, so callers pass at
    // least 1.
    for (std::size_t at = 0; at < samples.size(); at += step) {
        feedFrontend(frontend, std::span(samples).subspan(at, std::min(step, samples.size() - at)));
        while (auto chunk = frontend.nextChunk(false)) chunks.push_back(std::move(*chunk));
    }
    while (auto chunk = frontend.nextChunk(true)) chunks.push_back(std::move(*chunk));
    return chunks;
}

// Compares floats exactly. Since features always has the full chunk size, the zero padding is
// compared as well as the valid frames.
bool sameFrontendChunk(const Nemotron3FeatureChunk& a, const Nemotron3FeatureChunk& b) {
    return a.features == b.features && a.length == b.length && a.leftOffset == b.leftOffset &&
           a.rightOffset == b.rightOffset;
}

// A frame centred on sample n × 160 needs the 256 samples after its centre. The fast chunk has 72
// core and 32 look-ahead frames, so its last frame is number 103 and needs 103 × 160 + 256 = 16736
// samples.
TEST(Nemotron3StreamingFrontend, FastReleasesItsFirstChunkAfter16736Samples) {
    Nemotron3StreamingFrontend frontend(Nemotron3Config::fast());
    const std::vector<float> samples = frontendTestAudio(16736);

    feedFrontend(frontend, std::span(samples).first(255));
    EXPECT_FALSE(frontend.nextChunk(false));
    EXPECT_EQ(frontend.melFramesComputed, 0);  // fewer than 256 samples: no frame yet
    // Stops one sample short: frame 102 is complete at 102 × 160 + 256 = 16576, while frame 103
    // still lacks its final sample.
    feedFrontend(frontend, std::span(samples).subspan(255, 16735 - 255));
    EXPECT_FALSE(frontend.nextChunk(false));
    EXPECT_EQ(frontend.melFramesComputed, 103);

    feedFrontend(frontend, std::span(samples).last(1));
    const std::optional<Nemotron3FeatureChunk> chunk = frontend.nextChunk(false);
    ASSERT_TRUE(chunk);
    EXPECT_EQ(frontend.melFramesComputed, 104);
    EXPECT_EQ(chunk->features.size(), 104u * 128u);
    EXPECT_EQ(chunk->length, 104);
    EXPECT_EQ(chunk->leftOffset, 0);
    EXPECT_EQ(chunk->rightOffset, 32);
    // The position moves by the core alone, not by the 104 frames handed out; the 32 look-ahead
    // frames become the start of the next core.
    EXPECT_EQ(frontend.nextCoreMel, 72);
    // Only the look-ahead frames stay cached, and the audio from one sample before the next window.
    EXPECT_EQ(frontend.melCacheStart, 72);
    // This configuration has no left context, so the 72 released frames can go at once.
    EXPECT_EQ(frontend.melCache.size(), 32u * 128u);
    // Frame 104 begins at 104 × 160 - 256 = 16384. Sample 16383 is kept too, because pre-emphasis
    // subtracts a share of the preceding sample from each one.
    EXPECT_EQ(frontend.audioStart, 104 * 160 - 256 - 1);
    EXPECT_FALSE(frontend.nextChunk(false));
}

// Joins the cores of all chunks and expects the offline sequence back, which fails if a frame is
// lost, repeated or computed differently at a piece border.
TEST(Nemotron3StreamingFrontend, AFinishedStreamEqualsTheOfflineMelFrameForFrame) {
    const std::vector<float> samples = frontendTestAudio(16000);
    const AudioMelSpectrogram::FlatResult offline = offlineNemotron3Mel(samples);
    // 16000 / 160 + 1 frames. They come out as a chunk with 72 core and 29 look-ahead frames, then
    // one with those 29 as its core.
    ASSERT_EQ(offline.melLength, 101);

    // Pieces that cut frames and pre-emphasis pairs at every possible place.
    for (const std::size_t step :
         {std::size_t{16000}, std::size_t{1}, std::size_t{37}, std::size_t{160}, std::size_t{1001}}) {
        Nemotron3StreamingFrontend frontend(Nemotron3Config::fast());
        const std::vector<Nemotron3FeatureChunk> chunks = streamFrontendChunks(frontend, samples, step);
        EXPECT_EQ(frontend.melFramesComputed, 101) << step;
        std::vector<float> cores;
        for (const Nemotron3FeatureChunk& chunk : chunks) {
            // Context on both sides is repeated in neighbouring chunks; only the core belongs to
            // one chunk, so it is what remains after taking off both offsets.
            const std::int64_t core = chunk.length - chunk.leftOffset - chunk.rightOffset;
            const auto first = chunk.features.begin() + chunk.leftOffset * kFrontF;
            cores.insert(cores.end(), first, first + core * kFrontF);
            // Zeros after the valid frames.
            for (std::size_t i = static_cast<std::size_t>(chunk.length * kFrontF); i < chunk.features.size(); ++i) {
                ASSERT_EQ(chunk.features[i], 0.0f) << step;
            }
        }
        EXPECT_EQ(cores, offline.mel) << step;  // bit for bit
    }
}

// Runs both chunkers over the same audio with three geometries. The shortest recording gives fewer
// frames than one fast core, so its only fast chunk appears at end of stream.
TEST(Nemotron3StreamingFrontend, StreamingChunksEqualTheOfflineLoadersChunks) {
    const Nemotron3Config withLeftContext(2, 1, 1, 40, 264, 40, "Nemotron3Diarizer_test.mlmodelc");
    for (const Nemotron3Config& config : {Nemotron3Config::fast(), Nemotron3Config::ultraLow(), withLeftContext}) {
        for (const std::size_t count : {std::size_t{4000}, std::size_t{12848}, std::size_t{33333}}) {
            const std::vector<float> samples = frontendTestAudio(count);
            Nemotron3StreamingFrontend frontend(config);
            const std::vector<Nemotron3FeatureChunk> streamed = streamFrontendChunks(frontend, samples, 999);
            AudioMelSpectrogram::FlatResult offline = offlineNemotron3Mel(samples);
            // Moving mel out leaves the two frame counts readable, since they are separate
            // members.
            Nemotron3FeatureLoader loader(config, std::move(offline.mel), offline.melLength, offline.numFrames);
            std::size_t index = 0;
            while (auto chunk = loader.next()) {
                // Stops the test before an index past the end if the stream gave too few chunks;
                // the count check after the loop catches too many.
                ASSERT_LT(index, streamed.size()) << config.chunkLen << " " << count;
                EXPECT_TRUE(sameFrontendChunk(*chunk, streamed[index]))
                    << config.chunkLen << " " << count << " " << index;
                ++index;
            }
            EXPECT_EQ(index, streamed.size()) << config.chunkLen << " " << count;
        }
    }
}

// Checks each chunk's valid frames, context included, against the slice of the offline mel they
// should come from.
TEST(Nemotron3StreamingFrontend, LeftContextComesFromTheCacheAndGrowsToItsFullSize) {
    const Nemotron3Config config(2, 1, 1, 40, 264, 40, "Nemotron3Diarizer_test.mlmodelc");
    const std::vector<float> samples = frontendTestAudio(8000);
    Nemotron3StreamingFrontend frontend(config);
    const std::vector<Nemotron3FeatureChunk> chunks = streamFrontendChunks(frontend, samples, 500);
    const AudioMelSpectrogram::FlatResult offline = offlineNemotron3Mel(samples);
    ASSERT_GE(chunks.size(), 3u);
    // Nothing precedes the first core, so its left context is empty; by the second chunk all 8
    // frames of it are available.
    EXPECT_EQ(chunks[0].leftOffset, 0);
    EXPECT_EQ(chunks[1].leftOffset, 8);
    std::int64_t core = 0;
    for (const Nemotron3FeatureChunk& chunk : chunks) {
        EXPECT_LE(chunk.length, config.chunkMelFrames());
        // Index of the chunk's first valid frame in the whole stream: the core's start less the
        // left context.
        const std::int64_t from = core - chunk.leftOffset;
        const std::vector<float> expected(offline.mel.begin() + from * kFrontF,
                                          offline.mel.begin() + (from + chunk.length) * kFrontF);
        EXPECT_EQ(std::vector<float>(chunk.features.begin(), chunk.features.begin() + chunk.length * kFrontF),
                  expected);
        core += chunk.length - chunk.leftOffset - chunk.rightOffset;
    }
    // The cores add up to the whole stream, so no frame is skipped between chunks or dropped at
    // the end.
    EXPECT_EQ(core, offline.melLength);
}

TEST(Nemotron3StreamingFrontend, TheLastChunkOfTenFramesIsPaddedWithZeros) {
    // 12848 samples end in 82 frames: a full chunk of 72 + 10, then the ten left over.
    Nemotron3StreamingFrontend frontend(Nemotron3Config::fast());
    feedFrontend(frontend, frontendTestAudio(12848));
    // 12848 samples are below the 16736 a full first chunk needs, so only the end-of-stream call
    // can release it, with a shortened look-ahead.
    EXPECT_FALSE(frontend.nextChunk(false));
    const std::optional<Nemotron3FeatureChunk> first = frontend.nextChunk(true);
    ASSERT_TRUE(first);
    EXPECT_EQ(frontend.melFramesComputed, 82);
    EXPECT_EQ(first->length, 82);
    EXPECT_EQ(first->rightOffset, 10);
    // The first call moved on by 72, which leaves 82 - 72 = 10 frames as a core without
    // look-ahead.
    const std::optional<Nemotron3FeatureChunk> last = frontend.nextChunk(true);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->length, 10);
    EXPECT_EQ(last->leftOffset, 0);
    EXPECT_EQ(last->rightOffset, 0);
    ASSERT_EQ(last->features.size(), 104u * 128u);
    for (std::size_t i = 10 * 128; i < last->features.size(); ++i) ASSERT_EQ(last->features[i], 0.0f);
    // Rules out a chunk that passes the padding check by being zero throughout.
    EXPECT_NE(last->features[0], 0.0f);
    EXPECT_FALSE(frontend.nextChunk(true));
    EXPECT_FALSE(frontend.nextChunk(false));
}

TEST(Nemotron3StreamingFrontend, AnEmptyStreamReleasesNothing) {
    Nemotron3StreamingFrontend frontend(Nemotron3Config::fast());
    EXPECT_FALSE(frontend.nextChunk(true));
    EXPECT_EQ(frontend.melFramesComputed, 0);
}

TEST(Nemotron3StreamingFrontend, ResetStartsAFreshStreamAndKeepsTheStorage) {
    const std::vector<float> samples = frontendTestAudio(20000);
    Nemotron3StreamingFrontend frontend(Nemotron3Config::fast());
    const std::vector<Nemotron3FeatureChunk> first = streamFrontendChunks(frontend, samples, 3000);
    // Puts more audio and frames in after the finished stream, so that reset has leftovers to
    // discard.
    feedFrontend(frontend, std::span(samples).first(5000));
    frontend.computeNewMelFrames(false);
    const std::size_t audioCapacity = frontend.audio.capacity();
    const std::size_t cacheCapacity = frontend.melCache.capacity();
    ASSERT_GT(audioCapacity, 0u);
    ASSERT_GT(cacheCapacity, 0u);

    frontend.reset();
    EXPECT_TRUE(frontend.audio.empty());
    EXPECT_TRUE(frontend.melCache.empty());
    // Unchanged capacity means reset cleared the vectors without giving up their memory, so the
    // next stream can reuse it.
    EXPECT_EQ(frontend.audio.capacity(), audioCapacity);
    EXPECT_EQ(frontend.melCache.capacity(), cacheCapacity);
    for (const std::int64_t position : {frontend.audioStart, frontend.samplesReceived, frontend.melCacheStart,
                                        frontend.melFramesComputed, frontend.nextCoreMel}) {
        EXPECT_EQ(position, 0);
    }
    // Any position, sample or frame surviving the reset would shift or alter these chunks.
    const std::vector<Nemotron3FeatureChunk> again = streamFrontendChunks(frontend, samples, 3000);
    ASSERT_EQ(again.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_TRUE(sameFrontendChunk(again[i], first[i])) << i;
}

TEST(Nemotron3StreamingFrontend, TheBuffersHoldOnlyWhatIsStillNeeded) {
    const std::vector<float> samples = frontendTestAudio(64000);
    Nemotron3StreamingFrontend frontend(Nemotron3Config::fast());
    // 64000 is a multiple of 1600, so each subspan stays inside the recording.
    for (std::size_t at = 0; at < samples.size(); at += 1600) {
        feedFrontend(frontend, std::span(samples).subspan(at, 1600));
        while (frontend.nextChunk(false)) {
        }
        // One sample before the next window, and the frames not yet released.
        EXPECT_LE(frontend.audio.size(), 512u + 1600u);
        EXPECT_LE(frontend.melCache.size(), static_cast<std::size_t>(104 * kFrontF));
        // The buffer's end always matches the total received, however much has been trimmed from
        // its front.
        EXPECT_EQ(frontend.audioStart + static_cast<std::int64_t>(frontend.audio.size()), frontend.samplesReceived);
    }
}

// Frame i is filled with i + 1, so a value tells which frame it came from: the last core starts at
// frame 72 and reads 73.
TEST(Nemotron3FeatureLoader, AnEmptySequenceHasNoChunkAndTheLastChunkMayBeShort) {
    Nemotron3FeatureLoader empty(Nemotron3Config::fast(), {}, 0, 1);
    EXPECT_FALSE(empty.next());

    // 100 frames: 72 with 28 of look-ahead, then the 28 as a short last core.
    std::vector<float> frames(100 * kFrontF);
    for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<float>(i / kFrontF) + 1.0f;
    Nemotron3FeatureLoader loader(Nemotron3Config::fast(), frames, 100, 100);
    const std::optional<Nemotron3FeatureChunk> first = loader.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->length, 100);
    EXPECT_EQ(first->rightOffset, 28);
    const std::optional<Nemotron3FeatureChunk> last = loader.next();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->length, 28);
    EXPECT_EQ(last->rightOffset, 0);
    EXPECT_EQ(last->features[0], 73.0f);
    EXPECT_EQ(last->features[28 * kFrontF], 0.0f);
    EXPECT_FALSE(loader.next());

    // The reported frame count bounds the valid length.
    Nemotron3FeatureLoader shorter(Nemotron3Config::fast(), frames, 100, 90);
    ASSERT_TRUE(shorter.next());
    // The smaller count of 90 wins over 100, so 90 - 72 = 18 frames remain for the second chunk.
    EXPECT_EQ(shorter.next()->length, 18);
}

// With a core of 0 frames the position still has to advance by one frame per chunk, or draining
// would never end. 1600 samples make 11 frames and so 11 chunks; the bound of 100 keeps a failure
// from hanging the test.
TEST(Nemotron3StreamingFrontend, ACoreOfNoFramesStillMovesOn) {
    const Nemotron3Config degenerate(0, 0, 0, 40, 264, 40, "Nemotron3Diarizer_test.mlmodelc");
    Nemotron3StreamingFrontend frontend(degenerate);
    feedFrontend(frontend, frontendTestAudio(1600));
    std::size_t chunks = 0;
    while (frontend.nextChunk(true) && chunks < 100) ++chunks;
    EXPECT_EQ(chunks, 11u);
    Nemotron3FeatureLoader loader(degenerate, std::vector<float>(5 * kFrontF, 1.0f), 5, 5);
    std::size_t loaded = 0;
    while (loader.next() && loaded < 100) ++loaded;
    EXPECT_EQ(loaded, 5u);
}

}  // namespace
}  // namespace coravox
