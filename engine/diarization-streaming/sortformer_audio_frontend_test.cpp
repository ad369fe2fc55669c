/*
 * Checks the streaming front end of SortformerDiarizer: how many log-mel frames a number of
 * samples yields, what the flush adds, how frames are cut into chunks, and what happens to late or
 * resampled audio. A probe reads the private buffers and counters and calls the flush and the
 * chunk cutter directly, so no model is loaded. SortformerFeatureLoader gives the reference
 * features of the whole recording, which streamed frames must equal exactly. The expected counts
 * rest on a hop of 160 samples, a window of 400 and an FFT of 512.
 */
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "engine/diarization-streaming/sortformer_diarizer.h"
#include "engine/diarization-streaming/sortformer_streaming_state.h"
#include "engine/diarization-streaming/testing/sortformer_toy_voices.h"
#include "engine/foundation/audio/audio_converter.h"
#include "engine/foundation/system/app_logger.h"

namespace coravox {

// Reads and drives the front end's private parts.
struct SortformerDiarizerProbe {
    // A reference, so each read shows the current state and the diarizer must outlive the probe.
    // The probe calls private methods without the lock that addAudio takes, so it belongs on the
    // thread that feeds the audio.
    SortformerDiarizer& diarizer;

    const std::vector<float>& audioBuffer() const { return diarizer.audioBuffer_; }
    const std::vector<float>& featureBuffer() const { return diarizer.featureBuffer_; }
    std::int64_t bufferedFrames() const {
        return static_cast<std::int64_t>(diarizer.featureBuffer_.size()) / diarizer.config_.melFeatures;
    }
    std::int64_t melFramesEmitted() const { return diarizer.melFramesEmitted_; }
    bool melInputExhausted() const { return diarizer.melInputExhausted_; }
    std::int64_t startFeat() const { return diarizer.startFeat_; }
    std::int64_t realSamplesReceived() const { return diarizer.realSamplesReceived_; }
    std::int64_t diarizerChunkIndex() const { return diarizer.diarizerChunkIndex_; }
    void flush() { diarizer.flushAudioInput(); }
    // Cutting moves the read position and drops old frames, so a second call goes on from the
    // first. Without a chunk, length is left as it was.
    std::optional<std::vector<float>> nextChunk(std::int64_t* length = nullptr) {
        auto chunk = diarizer.nextStreamingChunk();
        if (!chunk) return std::nullopt;
        if (length) *length = chunk->length;
        return chunk->features;
    }
};

namespace {

std::unique_ptr<SortformerDiarizer> sfaDiarizer(SortformerConfig config = SortformerConfig::default_()) {
    return std::make_unique<SortformerDiarizer>(config, DiarizerTimelineConfig::sortformerDefault());
}

// Two voices, then both at once, then a pause: every band group and the silence floor are used.
std::vector<float> sfaRecording(std::int64_t samples) {
    std::vector<float> audio;
    // Integer division: for 360 samples the three voiced parts take 90 each and the last 90 are
    // zeros. The final resize gives the exact length; below 4 samples the result is zeros alone.
    const std::int64_t quarter = samples / 4;
    const auto first = sortformertest::voice(0, quarter);
    const auto second = sortformertest::voice(3, quarter);
    audio.insert(audio.end(), first.begin(), first.end());
    audio.insert(audio.end(), second.begin(), second.end());
    for (std::int64_t i = 0; i < quarter; ++i) audio.push_back(0.5f * (first[i] + second[i]));
    audio.resize(static_cast<std::size_t>(samples), 0.0f);
    return audio;
}

std::vector<float> sfaFrames(const std::vector<float>& buffer, std::int64_t from, std::int64_t to) {
    return {buffer.begin() + from * 128, buffer.begin() + to * 128};
}

TEST(SortformerAudioFrontendTest, StartsWithHalfAnFftFrameOfZerosAndNoFrames) {
    auto diarizer = sfaDiarizer();
    SortformerDiarizerProbe probe{*diarizer};
    EXPECT_EQ(probe.audioBuffer(), std::vector<float>(256, 0.0f));
    EXPECT_TRUE(probe.featureBuffer().empty());
    EXPECT_EQ(probe.melFramesEmitted(), 0);
    EXPECT_FALSE(probe.melInputExhausted());
}

TEST(SortformerAudioFrontendTest, EmitsAFrameOnceItsWindowHasArrived) {
    // A frame needs 200 samples past its centre, so from 200 samples on the count is (n - 200) /
    // 160 + 1: 359 gives 0 + 1 = 1, 360 gives 2, and 16000 gives 98 + 1 = 99.
    const struct {
        std::int64_t samples;
        std::int64_t frames;
    } cases[] = {{0, 0}, {199, 0}, {200, 1}, {359, 1}, {360, 2}, {16000, 99}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        auto diarizer = sfaDiarizer();
        SortformerDiarizerProbe probe{*diarizer};
        diarizer->addAudio(sfaRecording(c.samples));
        EXPECT_EQ(probe.melFramesEmitted(), c.frames);
        EXPECT_EQ(probe.bufferedFrames(), c.frames);
        EXPECT_EQ(probe.realSamplesReceived(), c.samples);
        // What later frames still need, never the whole stream.
        EXPECT_LT(probe.audioBuffer().size(), 512u + 160u);
    }
}

TEST(SortformerAudioFrontendTest, PiecesGiveTheFramesOfTheWholeAtOnce) {
    const auto audio = sfaRecording(360);
    auto whole = sfaDiarizer();
    whole->addAudio(audio);
    auto pieces = sfaDiarizer();
    SortformerDiarizerProbe probe{*pieces};
    // The cut at 300 falls inside the second frame's window, which ends at 360, so the samples
    // still needed, and the one just before them for pre-emphasis, must carry over between calls.
    pieces->addAudio(std::vector<float>(audio.begin(), audio.begin() + 300));
    EXPECT_EQ(probe.melFramesEmitted(), 1);
    pieces->addAudio(std::vector<float>(audio.begin() + 300, audio.end()));
    EXPECT_EQ(probe.melFramesEmitted(), 2);
    EXPECT_EQ(probe.featureBuffer(), SortformerDiarizerProbe{*whole}.featureBuffer());
}

TEST(SortformerAudioFrontendTest, FlushBringsTheFramesToTheOnePassCount) {
    // With the tail the count is (n + 512 - 400) / 160 + 1. 16000 gives 100 + 1 = 101, two more
    // than before the flush; 16050 gives 101 + 1 = 102, and a single sample gives 0 + 1 = 1.
    const struct {
        std::int64_t samples;
        std::int64_t frames;
    } cases[] = {{16000, 101}, {16050, 102}, {200, 2}, {1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        auto diarizer = sfaDiarizer();
        SortformerDiarizerProbe probe{*diarizer};
        diarizer->addAudio(sfaRecording(c.samples));
        probe.flush();
        EXPECT_TRUE(probe.melInputExhausted());
        EXPECT_EQ(probe.melFramesEmitted(), c.frames);
        EXPECT_EQ(probe.bufferedFrames(), c.frames);
        // A second flush changes nothing.
        probe.flush();
        EXPECT_EQ(probe.melFramesEmitted(), c.frames);
    }
}

TEST(SortformerAudioFrontendTest, FlushWithoutAudioOnlyClosesTheInput) {
    auto diarizer = sfaDiarizer();
    SortformerDiarizerProbe probe{*diarizer};
    // The frame formula would give 112 / 160 + 1 = 1 even for 0 samples, so the flush has to
    // return early when nothing was received.
    probe.flush();
    EXPECT_TRUE(probe.melInputExhausted());
    EXPECT_EQ(probe.melFramesEmitted(), 0);
    EXPECT_TRUE(probe.featureBuffer().empty());
}

TEST(SortformerAudioFrontendTest, StreamedFramesEqualTheWholeRecordingFeatures) {
    const SortformerConfig config = SortformerConfig::default_();
    // 40037 is no multiple of the hop. 249 frames are out before the flush and 251 after it, so
    // the unflushed run is compared with a prefix of the reference.
    const auto audio = sfaRecording(40037);
    for (bool flushed : {false, true}) {
        SCOPED_TRACE(flushed);
        auto diarizer = sfaDiarizer(config);
        SortformerDiarizerProbe probe{*diarizer};
        // Uneven pieces, one of them empty and one shorter than a hop.
        const std::int64_t sizes[] = {1, 0, 7, 160, 333, 1000, 4096, 159};
        std::int64_t at = 0;
        for (std::size_t i = 0; at < static_cast<std::int64_t>(audio.size()); ++i) {
            const std::int64_t size =
                std::min<std::int64_t>(sizes[i % std::size(sizes)], static_cast<std::int64_t>(audio.size()) - at);
            diarizer->addAudio(std::vector<float>(audio.begin() + at, audio.begin() + at + size));
            at += size;
        }
        if (flushed) probe.flush();

        const SortformerFeatureLoader loader(config, audio);
        ASSERT_LE(probe.melFramesEmitted(), loader.featLength);
        if (flushed) {
            EXPECT_EQ(probe.melFramesEmitted(), loader.featLength);
        }
        const std::int64_t frames = probe.bufferedFrames();
        ASSERT_EQ(frames, probe.melFramesEmitted());
        for (std::int64_t t = 0; t < frames; ++t) {
            ASSERT_EQ(sfaFrames(probe.featureBuffer(), t, t + 1), sfaFrames(loader.featSeq, t, t + 1)) << "frame " << t;
        }
    }
}

TEST(SortformerAudioFrontendTest, CutsChunksWithTheirWholeLookAhead) {
    auto diarizer = sfaDiarizer();
    SortformerDiarizerProbe probe{*diarizer};
    const auto audio = sfaRecording(40000);
    const SortformerFeatureLoader loader(SortformerConfig::default_(), audio);

    // 101 frames: the first chunk needs 48 core and 56 look-ahead frames.
    diarizer->addAudio(std::vector<float>(audio.begin(), audio.begin() + 16000 + 200));
    ASSERT_EQ(probe.melFramesEmitted(), 101);
    EXPECT_FALSE(probe.nextChunk());

    diarizer->addAudio(std::vector<float>(audio.begin() + 16200, audio.begin() + 16680));
    ASSERT_EQ(probe.melFramesEmitted(), 104);
    std::int64_t length = 0;
    auto first = probe.nextChunk(&length);
    ASSERT_TRUE(first);
    EXPECT_EQ(length, 104);
    EXPECT_EQ(*first, sfaFrames(loader.featSeq, 0, 104));
    // The core ended at 48 and 8 frames stay as left context, so 40 are dropped: the position
    // becomes 48 - 40 = 8 and 104 - 40 = 64 frames remain. The next chunk needs 8 + 48 + 56 = 112.
    EXPECT_EQ(probe.startFeat(), 8);
    EXPECT_EQ(probe.bufferedFrames(), 64);
    EXPECT_FALSE(probe.nextChunk());

    // The second chunk keeps 8 frames of left context before its core: frames 40 to 152.
    diarizer->addAudio(std::vector<float>(audio.begin() + 16680, audio.begin() + 16680 + 48 * 160));
    // The 48 new frames bring the buffer to 64 + 48 = 112. Its first frame is now frame 40 of the
    // recording, so the chunk ends at 40 + 112 = 152.
    auto second = probe.nextChunk(&length);
    ASSERT_TRUE(second);
    EXPECT_EQ(length, 112);
    EXPECT_EQ(*second, sfaFrames(loader.featSeq, 40, 152));
    EXPECT_EQ(probe.startFeat(), 8);
}

TEST(SortformerAudioFrontendTest, WithoutLookAheadCutsAsSoonAsAFrameFollowsTheCore) {
    SortformerConfig config = SortformerConfig::default_();
    config.chunkRightContext = 0;
    auto diarizer = sfaDiarizer(config);
    SortformerDiarizerProbe probe{*diarizer};
    diarizer->addAudio(sfaRecording(200 + 9 * 160));  // 10 frames
    std::int64_t length = 0;
    // The core ends at the smaller of 48 and the 10 frames there are, so without look-ahead a
    // partial core is cut at once. The position then sits at the end of the buffer and nothing is
    // left to cut.
    ASSERT_TRUE(probe.nextChunk(&length));
    EXPECT_EQ(length, 10);  // a core shorter than 48 frames
    EXPECT_FALSE(probe.nextChunk());
}

TEST(SortformerAudioFrontendTest, AudioAfterTheFlushIsDroppedWithOneWarningUntilReset) {
    auto diarizer = sfaDiarizer();
    SortformerDiarizerProbe probe{*diarizer};
    ScopedAppLogTap tap("SortformerDiarizerPipeline");
    diarizer->addAudio(sfaRecording(1000));
    probe.flush();
    const std::int64_t frames = probe.melFramesEmitted();
    // Even an empty piece counts as late audio and sets off the warning; the two calls after it
    // stay silent.
    diarizer->addAudio(std::vector<float>{});
    diarizer->addAudio(sfaRecording(1000));
    // This overload tests for closed input before it resamples, so the foreign rate makes no
    // difference here.
    diarizer->addAudio(std::span<const float>(sfaRecording(1000)), 8000.0);
    EXPECT_EQ(probe.melFramesEmitted(), frames);
    EXPECT_EQ(probe.realSamplesReceived(), 1000);
    EXPECT_EQ(tap.messages(AppLogger::Level::warning),
              std::vector<std::string>{"Audio added after finalizeSession is ignored; call reset() to start a new session"});

    diarizer->reset();
    EXPECT_EQ(probe.audioBuffer(), std::vector<float>(256, 0.0f));
    diarizer->addAudio(sfaRecording(1000));
    EXPECT_EQ(probe.realSamplesReceived(), 1000);
    // (1000 - 200) / 160 + 1 = 6, the count of a fresh session before its flush.
    EXPECT_EQ(probe.melFramesEmitted(), 6);
}

TEST(SortformerAudioFrontendTest, OtherRatesAreResampledBeforeTheyAreAppended) {
    const auto audio = sfaRecording(8000);
    const auto expected = AudioConverter(16000.0, false).resample(audio, 8000.0);
    auto reference = sfaDiarizer();
    reference->addAudio(expected);
    // Refers into the diarizer's own buffer, so it outlives the temporary probe but not reference.
    const auto& wanted = SortformerDiarizerProbe{*reference}.featureBuffer();
    ASSERT_FALSE(wanted.empty());

    auto arrayForm = sfaDiarizer();
    // This overload resamples before it takes the lock, the span overload below while holding it;
    // both must give the same frames.
    arrayForm->addAudio(audio, 8000.0);
    EXPECT_EQ(SortformerDiarizerProbe{*arrayForm}.featureBuffer(), wanted);
    auto collectionForm = sfaDiarizer();
    collectionForm->addAudio(std::span<const float>(audio), 8000.0);
    EXPECT_EQ(SortformerDiarizerProbe{*collectionForm}.featureBuffer(), wanted);
    EXPECT_EQ(SortformerDiarizerProbe{*collectionForm}.realSamplesReceived(), static_cast<std::int64_t>(expected.size()));

    // The model's own rate, or none, is taken as it is.
    for (std::optional<double> rate : {std::optional<double>(16000.0), std::optional<double>()}) {
        auto same = sfaDiarizer();
        same->addAudio(audio, rate);
        auto plain = sfaDiarizer();
        plain->addAudio(audio);
        EXPECT_EQ(SortformerDiarizerProbe{*same}.featureBuffer(), SortformerDiarizerProbe{*plain}.featureBuffer());
        EXPECT_EQ(SortformerDiarizerProbe{*same}.realSamplesReceived(), 8000);
    }
}

}  // namespace
}  // namespace coravox
