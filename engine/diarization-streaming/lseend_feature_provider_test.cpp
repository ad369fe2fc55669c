/*
 * Checks the queue and the feature provider, mostly by comparing two routes that must give the
 * same chunks: one call against many pieces, a restored stream against an uninterrupted one, a
 * reset provider against a fresh one. lsfeatDrain empties a provider into plain copies, since
 * emitted chunks share one input object, and lsfeatExpectSame compares them without tolerance.
 * lsfeatScribble overwrites the caches in place of a prediction; only the last test runs a toy
 * model. The other provider tests use lsfeatMetadata, where 1600 samples make 20 mel frames and a
 * window needs 25.
 */
#include "engine/diarization-streaming/lseend_feature_provider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <atomic>
#include <thread>

#include "engine/diarization-streaming/testing/toy_lseend_model.h"
#include "engine/streaming/testing/wav_fixtures.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

// A small front end: 8 kHz, hop 80, window 200 (DFT 256), 8 bands, mel context 3, two mel
// frames per output frame, ten output frames per chunk. One audio chunk is 1600 samples; one
// mel window 25 frames.
LSEENDMetadata lsfeatMetadata(std::int64_t convDelay = 2, std::int64_t chunkSize = 10) {
    LSEENDMetadata m;
    m.chunkSize = chunkSize;
    m.frameDurationSeconds = 0.02f;
    m.maxSpeakers = 2;
    m.sampleRate = 8000;
    m.maxNspks = 3;
    m.hopLength = 80;
    m.winLength = 200;
    m.nMels = 8;
    m.contextSize = 3;
    m.subsampling = 2;
    m.convDelay = convDelay;
    m.nUnits = 8;
    m.nHeads = 2;
    m.encNLayers = 1;
    m.decNLayers = 1;
    m.convKernelSize = 3;
    return m;
}

// The generator is seeded and adds one noise value per sample, so a shorter request is a prefix of
// a longer one with the same seed. The exact noise may differ between standard libraries, so
// expectations are computed from the samples.
std::vector<float> lsfeatAudio(std::size_t count, unsigned seed = 7) {
    std::mt19937 generator(seed);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = 0.3f * std::sin(0.07f * static_cast<float>(i)) * std::sin(0.0009f * static_cast<float>(i)) +
                     noise(generator);
    }
    return samples;
}

struct LsfeatChunk {
    std::vector<float> mel;
    std::vector<float> mask;
    std::int64_t warmup = 0;
};

// Both arrays are read as one dense run of count() floats, without strides, unlike the caches in
// lsfeatStateValues.
LsfeatChunk lsfeatCopy(const LSEENDInput& input) {
    const auto& mel = input.melFeatures();
    const auto& mask = input.decoderMask();
    LsfeatChunk chunk;
    chunk.mel.assign(mel.dataAs<float>(), mel.dataAs<float>() + mel.count());
    chunk.mask.assign(mask.dataAs<float>(), mask.dataAs<float>() + mask.count());
    chunk.warmup = input.warmupFrames();
    return chunk;
}

// Every chunk comes in the provider's one input object.
std::vector<LsfeatChunk> lsfeatDrain(LSEENDFeatureProvider& provider) {
    std::vector<LsfeatChunk> chunks;
    const LSEENDInput* first = nullptr;
    // Each emit reloads the same object, so the chunk is copied before the next call; a null input
    // ends the loop once no whole window is left.
    while (const LSEENDInput* input = provider.emitNextChunk()) {
        if (first == nullptr) first = input;
        EXPECT_EQ(input, first);
        chunks.push_back(lsfeatCopy(*input));
    }
    return chunks;
}

void lsfeatExpectSame(const std::vector<LsfeatChunk>& a, const std::vector<LsfeatChunk>& b) {
    // ASSERT leaves only this helper when the counts differ, so the loop can't index past the
    // shorter list, while the calling test goes on.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Floats are compared exactly, so even a rounding difference between the two routes fails.
        EXPECT_EQ(a[i].mel, b[i].mel) << "chunk " << i;
        EXPECT_EQ(a[i].mask, b[i].mask) << "chunk " << i;
        EXPECT_EQ(a[i].warmup, b[i].warmup) << "chunk " << i;
    }
}

// Storage offsets of every element of an array, honouring its (possibly padded) strides.
std::vector<std::size_t> lsfeatOffsets(const platform::ml::MultiArray& array) {
    // Starts from the single offset 0 and multiplies the list out one dimension at a time, first
    // dimension outermost. Shape {2, 3} with strides {4, 1} gives 0, 1, 2, 4, 5, 6, leaving out
    // the padding slot 3.
    std::vector<std::size_t> offsets{0};
    for (std::size_t d = 0; d < array.shape().size(); ++d) {
        std::vector<std::size_t> next;
        for (const std::size_t base : offsets) {
            for (std::int64_t i = 0; i < array.shape()[d]; ++i) {
                next.push_back(base + static_cast<std::size_t>(i * array.strides()[d]));
            }
        }
        offsets = std::move(next);
    }
    return offsets;
}

// Gathers the six caches into one list in a fixed order, logical elements only, so two states can
// be compared whatever their padding holds.
std::vector<float> lsfeatStateValues(const LSEENDState& state) {
    std::vector<float> values;
    for (const auto* array : {&state.encRetKv, &state.encRetScale, &state.encConvCache, &state.cnnWindow,
                              &state.decRetKv, &state.decRetScale}) {
        const float* data = array->dataAs<float>();
        for (const std::size_t offset : lsfeatOffsets(*array)) values.push_back(data[offset]);
    }
    return values;
}

// What a prediction does to the caches: writes new values over them in place.
void lsfeatScribble(LSEENDInput& input, float value) {
    input.modifyState([value](LSEENDState& state) {
        // next rises by 0.25 with every element, across all six arrays, so neighbouring values
        // differ and a misplaced cache shows. A start of 1.5 writes 1.75, 2.0, 2.25 and so on.
        float next = value;
        for (auto* array : {&state.encRetKv, &state.encRetScale, &state.encConvCache, &state.cnnWindow,
                            &state.decRetKv, &state.decRetScale}) {
            float* data = array->dataAs<float>();
            for (const std::size_t offset : lsfeatOffsets(*array)) data[offset] = (next += 0.25f);
        }
    });
}

// MARK: the queue

TEST(StreamingChunkQueueTest, WindowsOverlapByTheContextAndAllChunksComeAtOnce) {
    // Chunk 3, left 2, right 1, stride 2: windows of 12 floats moving by 6.
    StreamingChunkQueue queue(3, 2, 1, 2);
    EXPECT_EQ(queue.contextFloats, 6);
    EXPECT_EQ(queue.chunkFloats, 6);
    EXPECT_EQ(queue.paddedChunkFloats, 12);
    EXPECT_EQ(queue.leftContextFloats, 4);
    EXPECT_EQ(queue.buffer, std::vector<float>(4, 0.0f));
    EXPECT_GE(queue.buffer.capacity(), 24u);
    EXPECT_FALSE(queue.isEmpty());
    EXPECT_EQ(queue.readyChunks(), 0);
    // Only the 4 context zeros are queued, fewer than the 6 floats of context, so available is
    // negative and no window comes out.
    EXPECT_FALSE(queue.popNextChunk());

    std::vector<float> values(20);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i + 1);
    queue.append(values);
    // 24 floats: (24 − 6) / 6 = 3 windows.
    EXPECT_EQ(queue.readyChunks(), 3);
    EXPECT_TRUE(queue.hasChunk());

    // Copied before the first pop, so both ways of popping start from the same 24 floats and head
    // 0.
    StreamingChunkQueue copy = queue;
    const auto first = queue.popNextChunk();
    ASSERT_TRUE(first);
    // Left context 2 × 2 zeros, then the chunk 1 to 6, then the right context 7 and 8.
    std::vector<float> expected = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(*first, expected);
    const auto second = queue.popNextChunk();
    ASSERT_TRUE(second);
    // The context is 6 floats, so the second window begins with the last 6 of the first: 3 to 8.
    EXPECT_EQ(std::vector<float>(second->begin(), second->begin() + 6),
              std::vector<float>(first->end() - 6, first->end()));
    EXPECT_EQ(queue.head, 12);
    EXPECT_EQ(queue.unreadFloats(), 12);

    const auto all = copy.popAllChunks();
    ASSERT_TRUE(all);
    // Three windows overlap into 24 floats rather than 36. head moves by 18, leaving 6 floats that
    // are context only, so nothing more is ready.
    EXPECT_EQ(all->size(), 3u * 6 + 6);
    EXPECT_EQ(copy.head, 18);
    EXPECT_EQ(copy.readyChunks(), 0);
    EXPECT_FALSE(copy.popAllChunks());
}

TEST(StreamingChunkQueueTest, CompactsOnlyWhenCapacityWouldBeExceededAndResetKeepsCapacity) {
    StreamingChunkQueue queue(2, 1, 1, 1);
    const std::size_t capacity = queue.buffer.capacity();
    queue.append(std::vector<float>{1, 2, 3, 4, 5});
    // 6 floats less 2 of context make two chunks, so both pops succeed and head reaches 2 × 2.
    ASSERT_TRUE(queue.popNextChunk());
    ASSERT_TRUE(queue.popNextChunk());
    EXPECT_EQ(queue.head, 4);
    // Still fits: no compaction, head keeps growing.
    queue.append(std::vector<float>(capacity - queue.buffer.size(), 9.0f));
    // The buffer is now exactly full; append compacts only when the sum goes beyond the capacity,
    // not when it equals it.
    EXPECT_EQ(queue.head, 4);
    const std::vector<float> unread(queue.buffer.begin() + queue.head, queue.buffer.end());
    // Would not fit: the consumed prefix goes first.
    queue.append(std::vector<float>{7});
    EXPECT_EQ(queue.head, 0);
    std::vector<float> expected = unread;
    expected.push_back(7);
    EXPECT_EQ(queue.buffer, expected);

    const std::size_t grown = queue.buffer.capacity();
    queue.reset();
    EXPECT_EQ(queue.head, 0);
    EXPECT_EQ(queue.buffer, std::vector<float>(1, 0.0f));
    EXPECT_EQ(queue.buffer.capacity(), grown);
}

TEST(StreamingChunkQueueTest, AZeroChunkLengthNeverMakesAWindow) {
    StreamingChunkQueue queue(0, 0, 0, 1);
    queue.append(std::vector<float>{1, 2, 3});
    // readyChunks returns before it would divide by the zero chunk size, however many floats are
    // queued.
    EXPECT_EQ(queue.readyChunks(), 0);
    EXPECT_FALSE(queue.popAllChunks());
}

// MARK: the provider

TEST(LSEENDFeatureProviderTest, BuildsItsGeometryFromTheMetadata) {
    LSEENDFeatureProvider provider(lsfeatMetadata());
    // (2 × 2 + 3) × 80 + 128 = 688 samples: the delay in mel frames plus the mel context, in hops,
    // plus half a DFT.
    EXPECT_EQ(provider.flushSampleCount(), (2 * 2 + 3) * 80 + 128);
    EXPECT_EQ(provider.chunkFrames(), 10);
    EXPECT_EQ(provider.nMels(), 8);
    EXPECT_TRUE(provider.isRightContextEmpty());
    EXPECT_EQ(provider.decoderMask(), (std::vector<float>{0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(provider.melSpectrogram().nFFT(), 256);
    EXPECT_EQ(provider.melSpectrogram().preemph(), 0.0f);
    EXPECT_EQ(provider.melSpectrogram().padTo(), 1);
    EXPECT_EQ(provider.melSpectrogram().logFloor(), 1e-10f);
    EXPECT_EQ(provider.melSpectrogram().logFloorMode(), AudioMelSpectrogram::LogFloorMode::clamped);
    EXPECT_TRUE(provider.melSpectrogram().windowPeriodic());
    const StreamingChunkQueue audio = provider.audioQueue();
    // 80 × 2 × 10 samples per chunk; the context is 256 / 2 on the left and 256 / 2 − 80 = 48 on
    // the right.
    EXPECT_EQ(audio.chunkFloats, 1600);
    EXPECT_EQ(audio.contextFloats, 128 + 48);
    EXPECT_EQ(audio.buffer, std::vector<float>(128, 0.0f));
    const StreamingChunkQueue mel = provider.melQueue();
    EXPECT_EQ(mel.chunkFloats, 20 * 8);
    // 3 + 20 + 2 = 25 frames of 8 bands; the queue's window must match the size the metadata
    // states, or the input would refuse it.
    EXPECT_EQ(mel.paddedChunkFloats, lsfeatMetadata().melFrames() * 8);
    EXPECT_EQ(mel.buffer, std::vector<float>(3 * 8, 0.0f));
    EXPECT_EQ(provider.cmnMean(), std::vector<float>(8, 0.0f));
}

TEST(LSEENDFeatureProviderTest, NoChunkUntilOneMelWindowBeyondTheLeftContextIsConverted) {
    // Two audio chunks (40 frames) plus the audio right context give 3 + 40 mel frames ≥ 25;
    // one chunk gives 23, one short.
    struct Case {
        std::size_t samples;
        std::int64_t ready;
    };
    // Audio chunks are (samples − 48) / 1600 rounded down, as 128 of the 176 context floats are
    // the initial zeros. 3247 samples make one chunk, 3248 make two; 4848 make three, and (3 + 60
    // − 5) / 20 gives two windows.
    for (const Case c : {Case{1600 + 47, 0}, Case{1600 + 48, 0}, Case{3200 + 47, 0}, Case{3200 + 48, 1},
                         Case{4800 + 48, 2}}) {
        LSEENDFeatureProvider provider(lsfeatMetadata());
        provider.enqueueAudio(lsfeatAudio(c.samples), std::nullopt, true);
        EXPECT_EQ(provider.readyChunks(), c.ready) << c.samples;
        EXPECT_EQ(lsfeatDrain(provider).size(), static_cast<std::size_t>(c.ready)) << c.samples;
    }
}

TEST(LSEENDFeatureProviderTest, OneCallAndManySmallCallsGiveIdenticalWindowsAndMean) {
    const std::vector<float> audio = lsfeatAudio(9 * 1600 + 333);
    LSEENDFeatureProvider whole(lsfeatMetadata());
    whole.enqueueAudio(audio);
    const auto expected = lsfeatDrain(whole);
    // 14733 samples hold 9 audio chunks, so 180 frames; (3 + 180 − 5) / 20 leaves 8 windows.
    ASSERT_EQ(expected.size(), 8u);

    // One sample at a time, an odd size, exactly one chunk and a size above one chunk put the
    // piece borders at different places within the chunks.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{37}, std::size_t{1600}, std::size_t{2001}}) {
        for (const bool eager : {false, true}) {
            LSEENDFeatureProvider pieces(lsfeatMetadata());
            std::vector<LsfeatChunk> chunks;
            for (std::size_t at = 0; at < audio.size(); at += piece) {
                const std::size_t n = std::min(piece, audio.size() - at);
                pieces.enqueueAudio(std::span<const float>(audio.data() + at, n), std::nullopt, eager);
                // Interleaved emission must not change what comes out.
                if (at % (piece * 3) == 0) {
                    for (auto& chunk : lsfeatDrain(pieces)) chunks.push_back(std::move(chunk));
                }
            }
            for (auto& chunk : lsfeatDrain(pieces)) chunks.push_back(std::move(chunk));
            SCOPED_TRACE(testing::Message() << "piece " << piece << " eager " << eager);
            lsfeatExpectSame(chunks, expected);
            // The mean moves once per frame, not per call, so it too must match exactly.
            EXPECT_EQ(pieces.cmnMean(), whole.cmnMean());
            EXPECT_EQ(pieces.cmnCount(), whole.cmnCount());
        }
    }
}

TEST(LSEENDFeatureProviderTest, WindowsHoldBase10LogMelMinusTheRunningMeanOnAContinuousGrid) {
    const LSEENDMetadata m = lsfeatMetadata();
    // Six audio chunks exactly: 9648 − 48 = 6 × 1600, hence 120 frames and (3 + 120 − 5) / 20 = 5
    // windows.
    const std::vector<float> audio = lsfeatAudio(6 * 1600 + 48);
    LSEENDFeatureProvider provider(m);
    provider.enqueueAudio(audio);
    const auto chunks = lsfeatDrain(provider);
    ASSERT_EQ(chunks.size(), 5u);
    EXPECT_EQ(provider.cmnCount(), 6 * 20);

    // The same frames from one centred analysis of the whole audio: frame j centred on sample
    // j × hop, then scaled and normalised by the mean so far.
    AudioMelSpectrogram reference(m.sampleRate, m.nMels, m.nFFT(), m.hopLength, m.winLength, 0.0f, 1, 1e-10f,
                                  AudioMelSpectrogram::LogFloorMode::clamped, true);
    const auto offline = reference.computeFlatTransposed(audio, 0.0f, AudioMelSpectrogram::PaddingMode::center,
                                                         std::nullopt);
    const std::size_t frames = 6 * 20;
    // Centre padding also frames the end of the audio, so the analysis may hold more frames than
    // the provider has converted.
    ASSERT_GE(offline.melLength, static_cast<std::int64_t>(frames));
    std::vector<float> normalised(frames * 8);
    // The sums are kept in double and divided anew at each frame, whereas the provider updates a
    // float mean step by step; the 2e-4 tolerance below absorbs the rounding between the two.
    std::vector<double> sum(8, 0.0);
    for (std::size_t t = 0; t < frames; ++t) {
        for (std::size_t b = 0; b < 8; ++b) {
            sum[b] += offline.mel[t * 8 + b] * LSEENDFeatureProvider::log10Scale;
            normalised[t * 8 + b] = offline.mel[t * 8 + b] * LSEENDFeatureProvider::log10Scale -
                                    static_cast<float>(sum[b] / static_cast<double>(t + 1));
        }
    }
    // Window i starts at stream frame 20 × i − 3 (the first three are the left-context zeros).
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        for (std::size_t f = 0; f < 25; ++f) {
            // Signed, because the first window starts at −3; window 1 starts at frame 17 and so
            // repeats the last 5 frames of window 0.
            const std::int64_t t = static_cast<std::int64_t>(20 * i + f) - 3;
            for (std::size_t b = 0; b < 8; ++b) {
                const float got = chunks[i].mel[f * 8 + b];
                if (t < 0) {
                    EXPECT_EQ(got, 0.0f);
                } else {
                    EXPECT_NEAR(got, normalised[static_cast<std::size_t>(t) * 8 + b], 2e-4f)
                        << "window " << i << " frame " << f << " band " << b;
                }
            }
        }
    }
    // The first real frame equals the mean of itself: all zeros.
    for (std::size_t b = 0; b < 8; ++b) EXPECT_EQ(chunks[0].mel[3 * 8 + b], 0.0f);
}

TEST(LSEENDFeatureProviderTest, MaskWindowsAndWarmUpFollowTheConvolutionDelay) {
    struct Case {
        std::int64_t convDelay;
        std::vector<std::vector<float>> masks;
        std::vector<std::int64_t> warmups;
    };
    // For a delay of 15 the mask has 25 entries, read at 0–9, 10–19 and 15–24, so the zeros reach
    // into the second chunk. In each case the warm-ups add up to the delay.
    const std::vector<float> ones(10, 1.0f);
    const std::vector<Case> cases = {
        {2, {{0, 0, 1, 1, 1, 1, 1, 1, 1, 1}, ones, ones, ones}, {2, 0, 0, 0}},
        {15, {std::vector<float>(10, 0.0f), {0, 0, 0, 0, 0, 1, 1, 1, 1, 1}, ones, ones}, {10, 5, 0, 0}},
        {0, {ones, ones, ones, ones}, {0, 0, 0, 0}},
        {10, {std::vector<float>(10, 0.0f), ones, ones, ones}, {10, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        LSEENDFeatureProvider provider(lsfeatMetadata(c.convDelay));
        provider.enqueueAudio(lsfeatAudio(5 * 1600 + 48));
        const auto chunks = lsfeatDrain(provider);
        ASSERT_EQ(chunks.size(), 4u);
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_EQ(chunks[i].mask, c.masks[i]) << "convDelay " << c.convDelay << " chunk " << i;
            EXPECT_EQ(chunks[i].warmup, c.warmups[i]) << "convDelay " << c.convDelay << " chunk " << i;
        }
        // The position stops at the mask's size, which is why later chunks keep reading the
        // trailing ones.
        EXPECT_EQ(provider.decoderMaskEnd(), 10 + c.convDelay);
    }
}

TEST(LSEENDFeatureProviderTest, ResamplesAudioFromAnotherRate) {
    const std::vector<float> audio16k = lsfeatAudio(16000);
    LSEENDFeatureProvider provider(lsfeatMetadata());
    provider.enqueueAudio(audio16k, 16000.0);
    const std::vector<float> expected = AudioConverter(8000.0).resample(audio16k, 16000.0);
    ASSERT_GT(expected.size(), 7900u);
    ASSERT_LT(expected.size(), 8100u);
    const StreamingChunkQueue queue = provider.audioQueue();
    // Nothing has been popped, since the call wasn't eager, so the resampled audio sits right
    // behind the 128 context zeros.
    EXPECT_EQ(std::vector<float>(queue.buffer.begin() + 128, queue.buffer.end()), expected);

    // The model's own rate passes unchanged, exactly as with no rate at all.
    LSEENDFeatureProvider same(lsfeatMetadata());
    same.enqueueAudio(expected, 8000.0);
    LSEENDFeatureProvider none(lsfeatMetadata());
    none.enqueueAudio(expected);
    lsfeatExpectSame(lsfeatDrain(same), lsfeatDrain(none));
    EXPECT_EQ(same.cmnMean(), none.cmnMean());
}

TEST(LSEENDFeatureProviderTest, FailuresOfResamplingAndOfBuildingTheInputPassOn) {
    LSEENDFeatureProvider provider(lsfeatMetadata());
    provider.enqueueAudio(lsfeatAudio(500));
    const std::int64_t unread = provider.audioQueue().unreadFloats();
    // A rate of 0 makes the converter throw before anything is appended, so the 628 unread floats,
    // 128 zeros and 500 samples, stay.
    EXPECT_THROW(provider.enqueueAudio(lsfeatAudio(500), 0.0, true), AudioConverterError);
    EXPECT_EQ(provider.audioQueue().unreadFloats(), unread);

    // No head size: the caches cannot be built, and neither can the provider.
    LSEENDMetadata headless = lsfeatMetadata();
    headless.nHeads = 0;
    const auto error = testsupport::thrownBy<LSEENDError>([&] { LSEENDFeatureProvider broken(headless); });
    EXPECT_EQ(error.kind(), LSEENDError::Kind::initializationFailed);
}

TEST(LSEENDFeatureProviderTest, AudioFilesAreConvertedToTheModelRateAndPreprocessed) {
    testsupport::TempDir dir;
    const auto wav = streamingtest::joinedWav(dir.path(), "tones.wav", {{6000, 440.0}, {4000, 0}, {6000, 1200.0}});
    LSEENDFeatureProvider provider(lsfeatMetadata());
    const std::vector<float> converted = AudioConverter(8000.0).resampleAudioFile(wav);
    EXPECT_EQ(provider.enqueueAudioFile(wav), static_cast<std::int64_t>(converted.size()));
    // Already converted: the whole chunks left the audio queue.
    EXPECT_EQ(provider.cmnCount(), (static_cast<std::int64_t>(converted.size()) - 48) / 1600 * 20);

    LSEENDFeatureProvider fromSamples(lsfeatMetadata());
    fromSamples.enqueueAudio(converted);
    lsfeatExpectSame(lsfeatDrain(provider), lsfeatDrain(fromSamples));

    const std::int64_t before = provider.cmnCount();
    // Reading fails before the queue is touched, so the count and the stream stay as they were.
    EXPECT_ANY_THROW(provider.enqueueAudioFile(dir.path() / "missing.wav"));
    EXPECT_EQ(provider.cmnCount(), before);
}

TEST(LSEENDFeatureProviderTest, DrainingAnEmptyStreamPadsWithSilenceToWholeChunks) {
    LSEENDFeatureProvider waiting(lsfeatMetadata());
    waiting.drainRightContextWithSilence(false);
    // 688 zeros after the 128 of context: r = 816 − 176 = 640, padded by 960 to one chunk.
    const StreamingChunkQueue queue = waiting.audioQueue();
    EXPECT_EQ(queue.unreadFloats(), 128 + 688 + 960);
    EXPECT_EQ(queue.readyChunks(), 1);
    EXPECT_EQ(waiting.cmnCount(), 0);

    LSEENDFeatureProvider flushed(lsfeatMetadata());
    flushed.drainRightContextWithSilence(true);
    // The one padded chunk becomes 20 frames. What stays queued is the 176 floats of context, so
    // the next 1600 samples complete a chunk by themselves.
    EXPECT_EQ(flushed.cmnCount(), 20);
    EXPECT_EQ(flushed.audioQueue().readyChunks(), 0);
    // Silence is floored at 1e-10: log10 gives −10 in every band.
    for (const float value : flushed.cmnMean()) EXPECT_NEAR(value, -10.0f, 1e-4f);

    // More audio may follow the silence.
    flushed.enqueueAudio(lsfeatAudio(1600), std::nullopt, true);
    EXPECT_EQ(flushed.cmnCount(), 40);
}

TEST(LSEENDFeatureProviderTest, DrainingPushesTheLastRealAudioIntoAWindow) {
    const std::vector<float> audio = lsfeatAudio(1000);
    LSEENDFeatureProvider provider(lsfeatMetadata());
    provider.enqueueAudio(audio);
    // 128 + 1000 floats are fewer than the 1776 of one audio window, so nothing is converted yet.
    EXPECT_EQ(lsfeatDrain(provider).size(), 0u);
    // Adds 688 zeros, giving 1640 floats beyond the context, and pads them to 3200: two chunks, 40
    // frames, one window.
    provider.drainRightContextWithSilence(true);
    const auto chunks = lsfeatDrain(provider);
    ASSERT_GE(chunks.size(), 1u);
    // The output frame of the last real sample, delayed by the convolution, still comes out.
    const LSEENDMetadata m = lsfeatMetadata();
    // Sample 999 lies in hop 12, output frame 6, and the delay of 2 moves it to frame 8; one chunk
    // of 10 frames covers it.
    const std::int64_t lastOutputFrame = 999 / m.hopLength / m.subsampling + m.convDelay;
    EXPECT_GE(static_cast<std::int64_t>(chunks.size()) * m.chunkSize, lastOutputFrame + 1);
}

TEST(LSEENDFeatureProviderTest, EmptyEnqueueQueuesNothingButEagerlyConvertsWaitingChunks) {
    LSEENDFeatureProvider provider(lsfeatMetadata());
    provider.enqueueAudio(lsfeatAudio(3248));
    EXPECT_EQ(provider.cmnCount(), 0);
    const std::int64_t unread = provider.audioQueue().unreadFloats();
    provider.enqueueAudio(std::span<const float>{}, 16000.0, false);
    EXPECT_EQ(provider.audioQueue().unreadFloats(), unread);
    // readyChunks looks at the mel queue only, so the two audio chunks still waiting don't count.
    EXPECT_EQ(provider.readyChunks(), 0);
    provider.enqueueAudio(std::span<const float>{}, std::nullopt, true);
    // Two chunks of 20 frames; with the 3 zero frames that is 43, and (43 − 5) / 20 gives one
    // window.
    EXPECT_EQ(provider.cmnCount(), 40);
    EXPECT_EQ(provider.readyChunks(), 1);
}

TEST(LSEENDFeatureProviderTest, RollbackRestoresTheStreamAndEitherRestoresOrKeepsTheCaches) {
    const std::vector<float> audio = lsfeatAudio(8 * 1600 + 48);
    // 4900 samples make 3 audio chunks and 2 mel windows. One is emitted before the snapshot, so
    // the snapshot holds a waiting window as well as leftover audio.
    const std::span<const float> first(audio.data(), 3 * 1600 + 100);
    const std::span<const float> rest(audio.data() + first.size(), audio.size() - first.size());

    LSEENDFeatureProvider reference(lsfeatMetadata());
    reference.enqueueAudio(audio);
    const auto expected = lsfeatDrain(reference);

    for (const bool keepingState : {false, true}) {
        LSEENDFeatureProvider provider(lsfeatMetadata());
        provider.enqueueAudio(first);
        std::vector<LsfeatChunk> chunks;
        LSEENDInput* input = provider.emitNextChunk();
        ASSERT_NE(input, nullptr);
        chunks.push_back(lsfeatCopy(*input));
        lsfeatScribble(*input, 1.5f);
        const std::vector<float> cachesAtSnapshot = lsfeatStateValues(input->state());

        auto snapshot = provider.takeSnapshot();
        const std::vector<float> queuedAudio = snapshot.audioQueue.buffer;
        const std::vector<float> queuedMel = snapshot.melQueue.buffer;
        // An enrolment tried out: more audio, more chunks, caches advanced.
        provider.enqueueAudio(lsfeatAudio(4 * 1600, 99));
        ASSERT_GT(lsfeatDrain(provider).size(), 0u);
        // input still points to the provider's single object, so this overwrites the live caches
        // after the snapshot.
        lsfeatScribble(*input, -4.0f);
        // The snapshot's caches are a copy: later writes do not reach it.
        EXPECT_EQ(lsfeatStateValues(snapshot.state), cachesAtSnapshot);
        EXPECT_EQ(snapshot.audioQueue.buffer, queuedAudio);
        EXPECT_EQ(snapshot.melQueue.buffer, queuedMel);
        const std::vector<float> cachesAfter = lsfeatStateValues(input->state());

        provider.rollback(std::move(snapshot), keepingState);
        EXPECT_EQ(lsfeatStateValues(input->state()), keepingState ? cachesAfter : cachesAtSnapshot);
        provider.enqueueAudio(rest);
        for (auto& chunk : lsfeatDrain(provider)) chunks.push_back(std::move(chunk));
        SCOPED_TRACE(testing::Message() << "keepingState " << keepingState);
        // The windows don't depend on the caches, so both settings must yield the same chunks as
        // the uninterrupted stream.
        lsfeatExpectSame(chunks, expected);
        EXPECT_EQ(provider.cmnMean(), reference.cmnMean());
    }
}

TEST(LSEENDFeatureProviderTest, ANewProviderRestoredFromASnapshotContinuesTheStream) {
    const std::vector<float> audio = lsfeatAudio(7 * 1600 + 48);
    // The split falls 652 samples into an unfinished audio chunk: 5500 − 48 = 3 × 1600 + 652.
    const std::size_t split = 3 * 1600 + 700;
    LSEENDFeatureProvider reference(lsfeatMetadata());
    reference.enqueueAudio(audio);
    const auto expected = lsfeatDrain(reference);

    LSEENDFeatureProvider first(lsfeatMetadata());
    first.enqueueAudio(std::span<const float>(audio.data(), split));
    std::vector<LsfeatChunk> chunks;
    LSEENDInput* input = first.emitNextChunk();
    ASSERT_NE(input, nullptr);
    chunks.push_back(lsfeatCopy(*input));
    lsfeatScribble(*input, 2.25f);
    const std::vector<float> caches = lsfeatStateValues(input->state());

    LSEENDFeatureProvider restored(lsfeatMetadata(), first.takeSnapshot());
    restored.enqueueAudio(std::span<const float>(audio.data() + split, audio.size() - split));
    LSEENDInput* restoredInput = restored.emitNextChunk();
    ASSERT_NE(restoredInput, nullptr);
    ASSERT_NE(restoredInput, input);
    // Checked after an emit: loading a chunk changes mel, mask and warm-up but not the caches.
    EXPECT_EQ(lsfeatStateValues(restoredInput->state()), caches);
    chunks.push_back(lsfeatCopy(*restoredInput));
    for (auto& chunk : lsfeatDrain(restored)) chunks.push_back(std::move(chunk));
    // This also covers the mask: the second chunk must continue at position 10 and report no
    // warm-up, where a fresh provider would start with 2 again.
    lsfeatExpectSame(chunks, expected);
    EXPECT_EQ(restored.cmnMean(), reference.cmnMean());
    EXPECT_EQ(restored.cmnCount(), reference.cmnCount());
}

TEST(LSEENDFeatureProviderTest, ResetReturnsToAFreshStreamKeepingSizesAndCapacity) {
    const std::vector<float> audio = lsfeatAudio(4 * 1600 + 48);
    LSEENDFeatureProvider fresh(lsfeatMetadata());
    fresh.enqueueAudio(audio);
    const auto expected = lsfeatDrain(fresh);

    LSEENDFeatureProvider provider(lsfeatMetadata());
    // A longer, different stream, so the buffers grow and leftovers of it would show after the
    // reset.
    provider.enqueueAudio(lsfeatAudio(20 * 1600, 3));
    LSEENDInput* input = provider.emitNextChunk();
    ASSERT_NE(input, nullptr);
    lsfeatScribble(*input, 3.0f);
    // audioQueue() returns a copy, which still shows the capacity because copying a queue reserves
    // as much as the original had.
    const std::size_t audioCapacity = provider.audioQueue().buffer.capacity();
    const std::size_t melCapacity = provider.melQueue().buffer.capacity();

    provider.reset();
    EXPECT_EQ(provider.cmnMean(), std::vector<float>(8, 0.0f));
    EXPECT_EQ(provider.cmnCount(), 0);
    EXPECT_EQ(provider.decoderMaskEnd(), 0);
    EXPECT_EQ(provider.readyChunks(), 0);
    EXPECT_EQ(provider.audioQueue().buffer, std::vector<float>(128, 0.0f));
    EXPECT_EQ(provider.melQueue().buffer, std::vector<float>(24, 0.0f));
    EXPECT_EQ(provider.audioQueue().buffer.capacity(), audioCapacity);
    EXPECT_EQ(provider.melQueue().buffer.capacity(), melCapacity);
    // The pointer from before the reset is still good; reset clears the caches inside the same
    // input.
    for (const float value : lsfeatStateValues(input->state())) ASSERT_EQ(value, 0.0f);

    provider.enqueueAudio(audio);
    lsfeatExpectSame(lsfeatDrain(provider), expected);
}

TEST(LSEENDFeatureProviderTest, OneLockSerialisesAProducerAndAConsumer) {
    const std::vector<float> audio = lsfeatAudio(40 * 1600 + 48);
    LSEENDFeatureProvider reference(lsfeatMetadata());
    reference.enqueueAudio(audio);
    const auto expected = lsfeatDrain(reference);

    LSEENDFeatureProvider provider(lsfeatMetadata());
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (std::size_t at = 0; at < audio.size(); at += 113) {
            const std::size_t n = std::min<std::size_t>(113, audio.size() - at);
            // 113 is odd, so at is even on every other piece: eager and deferred conversion
            // alternate.
            provider.enqueueAudio(std::span<const float>(audio.data() + at, n), std::nullopt, at % 2 == 0);
        }
        done = true;
    });
    std::vector<LsfeatChunk> chunks;
    // Snapshots taken meanwhile must see a consistent provider too.
    std::thread watcher([&] {
        while (!done) {
            const auto snapshot = provider.takeSnapshot();
            ASSERT_EQ(snapshot.cmnMean.size(), 8u);
            // A chunk's frames are converted and counted under one lock, so a count between
            // multiples of 20 would mean a snapshot taken halfway.
            ASSERT_EQ(snapshot.cmnCount % 20, 0);
        }
    });
    // The consumer copies each chunk before asking for the next one, as the diarizer predicts.
    while (!done || provider.readyChunks() > 0) {
        if (const LSEENDInput* input = provider.emitNextChunk()) chunks.push_back(lsfeatCopy(*input));
    }
    producer.join();
    watcher.join();
    // readyChunks doesn't count unconverted audio, so the loop can end with whole audio chunks
    // still queued; this last drain converts and collects them.
    for (auto& chunk : lsfeatDrain(provider)) chunks.push_back(std::move(chunk));
    lsfeatExpectSame(chunks, expected);
}

TEST(LSEENDFeatureProviderTest, ChunksRunThroughTheModelAndRollbackDecidesWhichCachesGoOn) {
    // The toy's outputs name the step they were computed at (its state counts steps), so
    // the caches a prediction starts from show in its result.
    const LSEENDMetadata m = lseendtest::toyMetadata();
    const std::filesystem::path location = "/lsfeat-toy/ls_eend_toy.mlmodelc";
    testsupport::SyntheticModelRegistry registry;
    const auto toy = lseendtest::makeToyLSEENDModel(m);
    registry.add(location, [toy](const platform::ml::ModelConfiguration&) { return toy; });
    LSEENDModel model(location, platform::ml::ComputeUnits::cpuOnly);
    const std::vector<float> audio = lsfeatAudio(static_cast<std::size_t>(5 * 16000 + 96));
    // Encodes the toy's outputs: step 1 without warm-up gives 1000, and step 0 with a warm-up of 2
    // would give 20.
    const auto firstValue = [&](std::int64_t step, std::int64_t warmup) {
        return static_cast<float>(step * 1000 + warmup * 10);
    };

    for (const bool keepingState : {false, true}) {
        LSEENDFeatureProvider provider(m);
        provider.enqueueAudio(audio);
        LSEENDInput* input = provider.emitNextChunk();
        ASSERT_NE(input, nullptr);
        std::vector<float> probs = model.predict(*input);
        // The first chunk drops its convDelay warm-up frames.
        ASSERT_EQ(probs.size(), static_cast<std::size_t>((m.chunkSize - m.convDelay) * m.maxSpeakers));
        EXPECT_EQ(probs[0], firstValue(0, m.convDelay));
        ASSERT_NE(provider.emitNextChunk(), nullptr);
        probs = model.predict(*input);
        ASSERT_EQ(probs.size(), static_cast<std::size_t>(m.chunkSize * m.maxSpeakers));
        EXPECT_EQ(probs[0], firstValue(1, 0));

        // Two predictions have run, so the copied caches stand at step 2.
        auto snapshot = provider.takeSnapshot();
        ASSERT_NE(provider.emitNextChunk(), nullptr);
        const std::vector<float> tried = model.predict(*input);
        EXPECT_EQ(tried[0], firstValue(2, 0));
        // Copied now, since the next emit overwrites the input.
        const auto triedWindow = lsfeatCopy(*input);

        provider.rollback(std::move(snapshot), keepingState);
        ASSERT_NE(provider.emitNextChunk(), nullptr);
        // The same chunk again, from the snapshot's caches or from the tried ones.
        EXPECT_EQ(lsfeatCopy(*input).mel, triedWindow.mel);
        probs = model.predict(*input);
        // Kept caches have already counted the tried step, so the repeated chunk runs as step 3;
        // restored ones make it step 2 again, with equal output.
        EXPECT_EQ(probs[0], firstValue(keepingState ? 3 : 2, 0)) << "keepingState " << keepingState;
        if (!keepingState) EXPECT_EQ(probs, tried);
    }
}

}  // namespace
}  // namespace coravox
