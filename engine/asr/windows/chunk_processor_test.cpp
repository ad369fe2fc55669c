/*
 * Pins down how long audio is cut into chunks, handed to decoders and joined again, mostly by
 * exact sample and frame numbers. Synthetic audio, loud except for chosen silences, drives the
 * geometry and plan functions directly. Fake decoders then take the model's place in decodeChunks,
 * where they record windows, block, throw or request a stop; they may run on other threads, so
 * they guard the state they share with the test. Hand-written token lists exercise
 * joinChunkTokens, and the last test runs process through a manager built on scripted models. A
 * frame number times 1280 gives its sample position.
 */
#include "engine/asr/windows/chunk_processor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "engine/asr/manager/asr_manager.h"
#include "engine/asr/manager/asr_models.h"
#include "engine/asr/manager/testing/scripted_asr_manager.h"
#include "engine/foundation/core/asr_error.h"
#include "platform/concurrency/cancellation_error.h"

namespace coravox {
namespace {

using Decision = ChunkProcessor::ChunkStartDecision;

// The initializers follow the field order of ModelTraits: no mel context, version known, v3
// family, trailing silence trimmed. Reordering those bool fields would still compile and silently
// change what these tests plan.
constexpr ChunkProcessor::ModelTraits kV3{false, true, true, true};
// Mel context on and no trimming, which gives chunks of 238080 samples every 206080, or 161
// frames, where kV3 gives 239360 every 207360, or 162 frames.
constexpr ChunkProcessor::ModelTraits kV2{true, true, false, false};

// Loud (0.1) samples with silent stretches [begin, end).
std::shared_ptr<ArrayAudioSampleSource> audio(std::int64_t total,
                                              std::vector<std::pair<std::int64_t, std::int64_t>> silences = {}) {
    // The level is constant, so without silences no point is quieter than another and a seam has
    // no reason to leave its nominal place.
    std::vector<float> samples(static_cast<std::size_t>(total), 0.1f);
    // Each range must satisfy begin <= end <= total, because the fill writes through iterators
    // without a bounds check.
    for (auto [begin, end] : silences) std::fill(samples.begin() + begin, samples.begin() + end, 0.0f);
    return std::make_shared<ArrayAudioSampleSource>(std::move(samples));
}

// Only the warm-up varies between tests; the 2 s overlap and the 1280 samples of mel context are
// the values forSource is documented to use, so the numbers below hold for ordinary callers too.
ChunkProcessor processorOver(std::shared_ptr<ArrayAudioSampleSource> source, std::int64_t warmupFrames = 0) {
    // The count has to be read before the next line moves the pointer into the processor.
    const std::int64_t total = source->sampleCount();
    return ChunkProcessor(std::move(source), total, AppLogger("ChunkProcessor"), 2.0, 1280, warmupFrames);
}

// The chunk is the 240000-sample model input, less any mel context, cut down to whole frames:
// 240000 / 1280 gives 187 frames or 239360 samples, and 238720 / 1280 gives 186 frames or 238080.
// The stride is the chunk less 32000 samples of overlap.
TEST(ChunkProcessorTest, GeometryFollowsTheMelContextAndTheModelFamily) {
    struct Case {
        bool melContext;
        bool v3Family;
        std::int64_t warmupFrames;
        ChunkProcessor::ChunkGeometry expected;
    };
    // Seven warm-up frames become 7 * 1280 = 8960 samples only for the v3 family without mel
    // context. The last two rows show that either condition alone leaves the prefix at zero.
    const Case cases[] = {
        {false, true, 0, {239360, 207360, 0, 0}},
        {true, false, 0, {238080, 206080, 1280, 0}},
        {true, true, 0, {238080, 206080, 1280, 0}},
        {false, true, 7, {239360, 207360, 0, 8960}},
        {false, false, 7, {239360, 207360, 0, 0}},
        {true, true, 7, {238080, 206080, 1280, 0}},
    };
    for (const Case& c : cases) {
        const ChunkProcessor processor = processorOver(audio(10), c.warmupFrames);
        EXPECT_EQ(processor.chunkGeometry(c.melContext, c.v3Family), c.expected)
            << c.melContext << c.v3Family << c.warmupFrames;
    }
    const ChunkProcessor processor = processorOver(audio(10));
    // 2 s at 16 kHz is 32000 samples, exactly 25 frames, so rounding changes nothing here. For the
    // 20000-sample chunk below, the cap is 10000, which rounds down to 7 frames.
    EXPECT_EQ(processor.overlapSamples(239360), 32000);
    EXPECT_EQ(processor.overlapSamples(20000), 8960);  // half the chunk, down to whole frames
}

// The end is exclusive: with 414721 samples the start at 414720 still has one sample to read,
// while with 414720 it would have none and is left out.
TEST(ChunkProcessorTest, UniformStartsCoverEveryStrideBelowTheEnd) {
    EXPECT_EQ(processorOver(audio(414721)).uniformChunkStarts(207360),
              (std::vector<Decision>{{0, false}, {207360, false}, {414720, false}}));
    EXPECT_EQ(processorOver(audio(414720)).uniformChunkStarts(207360),
              (std::vector<Decision>{{0, false}, {207360, false}}));
}

// In the second case the silence covers frames 141 to 143, so the seam goes to frame 142, sample
// 181760. That chunk ends at frame 142 + 187 = 329, so the next start may be at most 323, sample
// 413440, one frame before its nominal 324. The last two cases differ only in the second silence,
// yet the first seam changes as well, because an early start is weighed together with the far end
// of its chunk.
TEST(ChunkProcessorTest, QuietStartsSeekSilenceNearTheNominalSeam) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::int64_t, std::int64_t>> silences;
        bool allowWarmup;
        std::vector<Decision> expected;
    };
    // 480000 samples, chunks of 239360 every 207360: nominal seams at frames 162 and 324.
    const Case cases[] = {
        {"LoudEverywhereKeepsTheNominalSeams", {}, false, {{0, false}, {207360, false}, {414720, false}}},
        // Silence around frame 142 moves the first seam there; the next start may lie at most six
        // frames before that chunk ends.
        {"SilencePullsTheSeam", {{180480, 183040}}, false, {{0, false}, {181760, false}, {413440, false}}},
        // Speech follows the quiet point, but the nominal seam and the far end are both loud: the
        // early start is no gain and the nominal seam stays, without warm-up.
        {"LoudNominalAndFarEndKeepTheNominalSeam",
         {{180480, 183040}},
         true,
         {{0, false}, {207360, false}, {414720, false}}},
        {"WarmUpWhereSpeechFollowsAQuietPoint",
         {{180480, 183040}, {412160, 414720}},
         true,
         {{0, false}, {181760, true}, {413440, true}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(processorOver(audio(480000, c.silences)).quietChunkStarts(239360, 207360, c.allowWarmup),
                  c.expected)
            << c.name;
    }
    // Audio shorter than one chunk has no seam to place, so the plan is the single start at zero.
    EXPECT_EQ(processorOver(audio(200000)).quietChunkStarts(239360, 207360, false),
              (std::vector<Decision>{{0, false}}));
}

// The 13300 samples are ten blocks of 1280 counted back from the end plus a short first block of
// 500. The result is therefore a block's end, not the last loud sample: with silence from 3000 on,
// it is 13300 - 8 * 1280 = 3060.
TEST(ChunkProcessorTest, EffectiveEndDropsTrailingQuietBlocks) {
    struct Case {
        const char* name;
        std::int64_t total;
        std::vector<std::pair<std::int64_t, std::int64_t>> silences;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"LoudToTheEnd", 13300, {}, 13300},
        // Blocks are counted from the end: [1780, 3060) holds the last loud sample.
        {"QuietTail", 13300, {{3000, 13300}}, 3060},
        {"LoudOnlyInTheShortFirstBlock", 13300, {{400, 13300}}, 500},
        {"SilentEverywhereKeepsTheLength", 13300, {{0, 13300}}, 13300},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(processorOver(audio(c.total, c.silences)).effectiveEndSample(), c.expected) << c.name;
    }
}

// A worker whose decodes are recorded; each yields one token: the window's first frame.
struct RecordingWorkers {
    // Guards windows while decodes run, since several workers may append at once. Tests read the
    // list without it, which is sound only after decodeChunks has returned.
    std::mutex mutex;
    std::vector<std::pair<std::int64_t, ChunkWindow>> windows;  // worker index, window

    ChunkProcessor::WorkerDecoders make(std::size_t count) {
        ChunkProcessor::WorkerDecoders decoders;
        for (std::size_t w = 0; w < count; ++w) {
            // The worker index is captured by value because the loop variable is gone when the
            // decoder runs. The object itself is captured by pointer, so it must outlive the
            // decoders it makes.
            decoders.push_back([this, w](const ChunkWindow& window) {
                {
                    std::lock_guard lock(mutex);
                    windows.emplace_back(static_cast<std::int64_t>(w), window);
                }
                ChunkWindowDecode decode;
                decode.tokenIds = {static_cast<std::int64_t>(w)};
                // The timestamp is already counted from the start of the audio, not from the start
                // of the window, so decodeChunks has to pass it on without adding the offset
                // again.
                decode.timestamps = {window.frameOffset};
                decode.confidences = {0.9f};
                decode.durations = {1};
                decode.encoderSequenceLength = 187;
                return decode;
            });
        }
        return decoders;
    }
};

// In the cases below firstSample + melContext equals frameOffset * 1280: the offset names the
// chunk's own first frame, after the context. For 204800 + 1280 that is 206080, or frame 161. A
// last chunk that was extended backwards keeps its planned start in emissionStartFrame.
struct ExpectedChunk {
    std::int64_t firstSample;  // of the samples read
    std::int64_t sampleCount;
    std::int64_t melContext;
    bool isFinal;
    std::int64_t frameOffset;
    std::optional<std::int64_t> emissionStartFrame;
    std::optional<std::int64_t> startFrame;
};

struct DispatchCase {
    const char* name;
    std::int64_t total;
    std::vector<std::pair<std::int64_t, std::int64_t>> silences;
    ChunkProcessor::ModelTraits traits;
    std::vector<ExpectedChunk> chunks;
    // One entry for each dispatched chunk that is not the last of the plan: the chunk's end
    // divided by the full length, not by the effective end.
    std::vector<double> progress;
};

class ChunkDispatchTest : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(ChunkDispatchTest, ReadsAndFlagsEveryChunk) {
    const DispatchCase& c = GetParam();
    auto source = audio(c.total, c.silences);
    std::vector<float> samples = source->samples();
    const ChunkProcessor processor = processorOver(source);
    RecordingWorkers workers;
    std::vector<double> progress;
    // With a single worker the chunks run one after another, so the i-th recorded window belongs
    // to the i-th chunk. More workers would make that order depend on timing.
    const auto lists =
        processor.decodeChunks(workers.make(1), c.traits, [&](double value) { progress.push_back(value); }, {});

    // The counts are asserted, not just expected, because the loop indexes both lists by the
    // expected chunks.
    ASSERT_EQ(workers.windows.size(), c.chunks.size());
    ASSERT_EQ(lists.size(), c.chunks.size());
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
        const ExpectedChunk& e = c.chunks[i];
        const ChunkWindow& w = workers.windows[i].second;
        SCOPED_TRACE(i);
        // The size must match before the comparison below, which reads that many samples of the
        // source from firstSample on and could otherwise run past its end.
        ASSERT_EQ(static_cast<std::int64_t>(w.samples.size()), e.sampleCount);
        EXPECT_TRUE(std::equal(w.samples.begin(), w.samples.end(), samples.begin() + e.firstSample));
        EXPECT_EQ(w.melContextSamples, e.melContext);
        EXPECT_EQ(w.isFinalChunk, e.isFinal);
        EXPECT_EQ(w.frameOffset, e.frameOffset);
        EXPECT_EQ(w.emissionStartFrame, e.emissionStartFrame);
        EXPECT_EQ(w.startFrame, e.startFrame);
        EXPECT_EQ(lists[i], (std::vector<ChunkToken>{{0, e.frameOffset, 0.9f, 1}}));
    }
    EXPECT_EQ(progress, c.progress);
}

// In the first case the last chunk is planned at 207360, but 240001 - 239360 = 641 is rounded up
// to the frame at 1280 so that the window still fits. In the third case the effective end is
// 480000 - 31 * 1280 = 440320, and 440320 - 239360 = 200960 is frame 157. The chunk before it is
// read in full to 446720, past the effective end, because only the last chunk is cut there. In the
// fourth case neither dispatched chunk is final, so both report progress.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChunkDispatchTest,
    ::testing::Values(
        // The last chunk reaches back by whole frames to read nearly a full window.
        DispatchCase{"V3LastChunkExtendedBackwards",
                     240001,
                     {},
                     kV3,
                     {{0, 239360, 0, false, 0, std::nullopt, std::nullopt}, {1280, 238721, 0, true, 1, 162, 0}},
                     {239360.0 / 240001.0}},
        DispatchCase{"V2UniformWithMelContext",
                     240001,
                     {},
                     kV2,
                     {{0, 238080, 0, false, 0, std::nullopt, std::nullopt},
                      {204800, 35201, 1280, true, 161, std::nullopt, std::nullopt}},
                     {238080.0 / 240001.0}},
        // The last chunk ends at the effective end; it is still the last one and reports no progress.
        DispatchCase{"V3LastChunkStopsAtTheEffectiveEnd",
                     480000,
                     {{440000, 480000}},
                     kV3,
                     {{0, 239360, 0, false, 0, std::nullopt, std::nullopt},
                      {207360, 239360, 0, false, 162, std::nullopt, std::nullopt},
                      {200960, 239360, 0, true, 157, 324, 0}},
                     {239360.0 / 480000.0, 446720.0 / 480000.0}},
        // The third start lies after the effective end: nothing is read for it.
        DispatchCase{"V3ChunkAfterTheEffectiveEndIsNotDispatched",
                     500000,
                     {{300000, 500000}},
                     kV3,
                     {{0, 239360, 0, false, 0, std::nullopt, std::nullopt},
                      {207360, 239360, 0, false, 162, std::nullopt, std::nullopt}},
                     {239360.0 / 500000.0, 446720.0 / 500000.0}},
        DispatchCase{"EmptyAudioDispatchesNothing", 0, {}, kV3, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChunkProcessorTest, WorkersTakeOneChunkAtATimeAndResultsKeepChunkOrder) {
    // Five chunks on two workers; worker 0's first chunk is held until chunk 2 has started, so
    // chunk 2 must go to worker 1, freed first, and chunk 0 finishes after chunk 1.
    const ChunkProcessor processor = processorOver(audio(1000000));
    std::mutex mutex;
    std::condition_variable changed;
    bool chunkTwoStarted = false;
    std::atomic<int> busy[2] = {0, 0};
    std::atomic<bool> overlapped = false;
    std::vector<std::int64_t> workerOfChunk(5, -1);
    ChunkProcessor::WorkerDecoders decoders;
    for (int w = 0; w < 2; ++w) {
        decoders.push_back([&, w](const ChunkWindow& window) {
            // fetch_add returns the count before the increment, so anything but zero means that
            // this worker was already decoding another chunk.
            if (busy[w].fetch_add(1) != 0) overlapped = true;
            const std::int64_t chunk = window.frameOffset / 161;  // starts every 161 frames
            {
                std::unique_lock lock(mutex);
                workerOfChunk[static_cast<std::size_t>(chunk)] = w;
                if (chunk == 2) chunkTwoStarted = true;
                changed.notify_all();
                // The wait releases the mutex, so chunks 1 and 2 can record themselves meanwhile.
                // A dispatcher that waited for chunk 0 before starting chunk 2 would hang here.
                if (chunk == 0) changed.wait(lock, [&] { return chunkTwoStarted; });
            }
            busy[w].fetch_sub(1);
            return ChunkWindowDecode{{chunk}, {window.frameOffset}, {0.5f}, {1}, 187};
        });
    }
    // The progress handler is an empty function although four chunks come before the last, so it
    // must be checked before it is called.
    const auto lists = processor.decodeChunks(decoders, kV2, {}, {});
    ASSERT_EQ(lists.size(), 5u);
    // Each decoder returns its chunk number as the token, which shows that the lists are in chunk
    // order even though chunk 0 finishes after chunk 1. The workers of chunks 3 and 4 depend on
    // timing and are not checked.
    for (std::int64_t i = 0; i < 5; ++i) EXPECT_EQ(lists[static_cast<std::size_t>(i)].at(0).token, i);
    EXPECT_EQ(workerOfChunk[0], 0);
    EXPECT_EQ(workerOfChunk[1], 1);
    EXPECT_EQ(workerOfChunk[2], 1);
    EXPECT_FALSE(overlapped);
}

// An error can come from the decoder itself or from checking what it returned: the second case
// returns normally, with two tokens but one timestamp. Both must reach the caller with their
// message.
TEST(ChunkProcessorTest, AChunkFailureEndsTheRunAfterEveryChunkHasStopped) {
    struct Case {
        const char* name;
        std::function<ChunkWindowDecode(const ChunkWindow&)> chunkOne;
        std::string message;
    };
    const Case cases[] = {
        {"DecoderError", [](const ChunkWindow&) -> ChunkWindowDecode { throw std::runtime_error("model failed"); },
         "model failed"},
        {"MisalignedArrays",
         [](const ChunkWindow&) { return ChunkWindowDecode{{1, 2}, {3}, {0.5f, 0.5f}, {1, 1}, 187}; },
         "Token, timestamp, and confidence arrays are misaligned"},
    };
    for (const Case& c : cases) {
        const ChunkProcessor processor = processorOver(audio(1000000));
        std::atomic<int> running = 0;
        std::atomic<int> decodes = 0;
        // Starts at -1 so that a run ending without an exception cannot pass the check for zero.
        std::atomic<int> runningAtEnd = -1;
        auto decoder = [&](const ChunkWindow& window) {
            ++running;
            ++decodes;
            ChunkWindowDecode decode{{7}, {window.frameOffset}, {0.5f}, {1}, 187};
            try {
                // Frame offset 161 is chunk 1, so chunks 0 and 2 can be decoding on the other two
                // workers when it fails.
                if (window.frameOffset == 161) decode = c.chunkOne(window);
            } catch (...) {
                // The count has to drop on the failing path too, or the final check would see a
                // decode that is no longer running.
                --running;
                throw;
            }
            --running;
            return decode;
        };
        try {
            processor.decodeChunks({decoder, decoder, decoder}, kV2, {}, {});
            ADD_FAILURE() << c.name << ": no error";
        } catch (const std::exception& error) {
            // Read as soon as decodeChunks has thrown. The decoders refer to locals of this loop,
            // so a chunk still running now would go on to use destroyed objects.
            runningAtEnd = running.load();
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        EXPECT_EQ(runningAtEnd, 0) << c.name;
        EXPECT_LE(decodes, 5) << c.name;
    }
}

TEST(ChunkProcessorTest, CancellationEndsTheRunWithTheCancellationError) {
    const ChunkProcessor processor = processorOver(audio(1000000));
    std::stop_source stop;
    std::atomic<int> decodes = 0;
    auto decoder = [&](const ChunkWindow& window) {
        // The stop comes from inside the second of five decodes, which still returns normally.
        // With one worker the third chunk cannot have begun, so the count of exactly two shows
        // that nothing is dispatched after the request.
        if (++decodes == 2) stop.request_stop();
        return ChunkWindowDecode{{1}, {window.frameOffset}, {0.5f}, {1}, 187};
    };
    EXPECT_THROW(processor.decodeChunks({decoder}, kV2, {}, stop.get_token()), platform::CancellationError);
    EXPECT_EQ(decodes, 2);
}

// The second token's time, 3, lies before the first one's 5 and is raised to 5; order, ids and the
// other values stay as they were. No lists at all give no tokens.
TEST(ChunkProcessorTest, JoiningOneListOnlyMakesItMonotonic) {
    const ChunkProcessor processor = processorOver(audio(100));
    EXPECT_EQ(processor.joinChunkTokens({{{1, 5, 1, 1}, {2, 3, 1, 1}}}, {{1, "\u2581a"}}, std::nullopt),
              (std::vector<ChunkToken>{{1, 5, 1, 1}, {2, 5, 1, 1}}));
    EXPECT_TRUE(processor.joinChunkTokens({}, {}, std::nullopt).empty());
}

TEST(ChunkProcessorTest, JoiningSeveralListsMergesAndRepairsOnlyWhenAsked) {
    // Two chunks with the same words in their overlap; between "a" at 0 and "c" at 60 the audio is
    // voiced, so a repair decodes it.
    const ChunkProcessor processor = processorOver(audio(480000));
    const ChunkVocabulary vocabulary{{1, "\u2581a"}, {2, "\u2581b"}, {3, "\u2581c"}, {4, "\u2581d"}};
    const std::vector<std::vector<ChunkToken>> lists{{{1, 0, 1, 1}, {3, 60, 1, 1}, {2, 70, 1, 1}},
                                                     {{3, 60, 1, 1}, {2, 70, 1, 1}, {4, 80, 1, 1}}};
    EXPECT_EQ(processor.joinChunkTokens(lists, vocabulary, std::nullopt),
              (std::vector<ChunkToken>{{1, 0, 1, 1}, {3, 60, 1, 1}, {2, 70, 1, 1}, {4, 80, 1, 1}}));

    int repairs = 0;
    ChunkProcessor::GapRepair repair{[&](const ChunkWindow&) {
                                         ++repairs;
                                         return ChunkWindowDecode{{2}, {30}, {0.7f}, {1}, 187};
                                     },
                                     1.5};
    // At 80 ms a frame, the 60 frames between the first two tokens are about 4.8 s, over the 1.5 s
    // limit, while the 10 frames between later tokens are 0.8 s and are left alone. The token
    // placed at 30 still leaves about 2.4 s after it, so a second decode follows; it returns the
    // same token, which appears only once in the result.
    EXPECT_EQ(processor.joinChunkTokens(lists, vocabulary, repair),
              (std::vector<ChunkToken>{{1, 0, 1, 1}, {2, 30, 0.7f, 1}, {3, 60, 1, 1}, {2, 70, 1, 1}, {4, 80, 1, 1}}));
    EXPECT_EQ(repairs, 2);  // the gap before 30, then the one after it
}

}  // namespace
}  // namespace coravox

namespace coravox {
namespace {

// Goes through process and the manager, where the tests above call the steps directly. The
// duration is 480000 / 16000 = 30 s even though no token was decoded, and the two progress values
// match chunks without mel context.
TEST(ChunkProcessorManagerTest, LongAudioRunsEveryChunkThroughTheManagersWindows) {
    // 30 s of loud audio on a v3 set that decodes nothing: three chunks, each a full model input,
    // and a result that covers the whole audio.
    asrtest::ScriptedAsrSet set(AsrModelVersion::v3, {}, {{1, "\u2581a"}});
    const auto manager = AsrManager::create(ASRConfig(16000, TdtConfig::defaultConfig(), 1024, 2), set.models);
    const ChunkProcessor processor = ChunkProcessor::forSource(audio(480000));
    std::vector<double> progress;
    const ASRResult result = processor.process(*manager, std::chrono::steady_clock::now(),
                                               [&](double p) { progress.push_back(p); }, std::nullopt);
    EXPECT_EQ(result.text, "");
    EXPECT_DOUBLE_EQ(result.duration, 30.0);
    EXPECT_EQ(progress, (std::vector<double>{239360.0 / 480000.0, 446720.0 / 480000.0}));
    const auto inputs = set.preprocessorInputs->inputs();
    // A lower bound, because the test does not fix how many further windows may be run.
    ASSERT_GE(inputs.size(), 3u);
    // A chunk holds 239360 samples, so 640 samples of padding are needed to fill the model input.
    for (const auto& input : inputs) EXPECT_EQ(input.audioSignal.size(), 240000u);
}

}  // namespace
}  // namespace coravox
