/*
 * Tests the streaming generator over toy models whose outputs reveal their inputs. Apart from the
 * NaN array test, a test fills a PocketGenSetup, PocketGenModels builds the models and a generator
 * from it, and the frames, error, log lines and model calls are compared with values worked out by
 * hand. Those values rest on two traits of the toys: cache calls record the first value of their
 * rows, and a frame's samples show its latent plus the number of frames decoded before it. The
 * closing test runs the generator on a second thread and steers it from inside the step model.
 */
#include "engine/tts-pocket/pocket_tts_streaming_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/tts-pocket/pocket_tts_config.h"
#include "engine/tts-pocket/pocket_tts_latent_sampling.h"
#include "engine/tts-pocket/testing/pocket_tts_tiny_constants.h"
#include "engine/tts-pocket/testing/pocket_tts_toy_cache_models.h"
#include "engine/tts-pocket/testing/pocket_tts_toy_frame_models.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

using PocketTtsSynthesizer::AudioFrame;
using PocketTtsSynthesizer::TextChunk;
using pockettest::ToyCacheCall;
using pockettest::ToyStepInfo;

// Shared by the generator and the reference noise draws; the expected samples match only while
// both use the same value.
constexpr float pocketGenTemperature = 0.7f;


// The defaults describe a short cloned voice and no chunks. With eos left empty the toy step model
// reports no end of speech, which the cache budget test relies on.
struct PocketGenSetup {
    std::vector<TextChunk> chunks = {};
    std::function<float(const ToyStepInfo&)> eos = nullptr;
    std::int64_t promptLength = 2;
    bool separateValueCaches = false;
    std::uint64_t seed = 7;
    bool withoutVoiceStart = false;
};

// Frames and error stand side by side because a run can yield frames first and fail afterwards.
struct PocketGenRun {
    std::vector<AudioFrame> frames = {};
    std::exception_ptr error = nullptr;
    std::vector<std::string> streamLines = {};  // the generator's own lines, in order
    std::size_t logLines = 0;                   // every line of the category
    std::vector<ToyCacheCall> condCalls = {};
    std::vector<ToyCacheCall> stepCalls = {};
    std::size_t flowDecodes = 0;
};

// Everything a generator needs, over the stand-ins: conditioning and step models that echo the
// cache, a flow decoder whose latent is its noise, a Mimi decoder whose samples show the latent
// and how many frames it has decoded.
struct PocketGenModels {
    explicit PocketGenModels(const PocketGenSetup& setup,
                             std::shared_ptr<pockettest::ToyCacheLog> sharedCondLog = nullptr) {
        // A test whose eos callback reads the conditioning log has to create that log before the
        // models exist, so it can be passed in. The swap comes before cacheOptions.log is set, or
        // the models would write to the default log.
        if (sharedCondLog) condLog = std::move(sharedCondLog);
        cacheOptions.layers = 2;
        cacheOptions.separateValueCaches = setup.separateValueCaches;
        cacheOptions.log = condLog;
        condModel = pockettest::makeToyCondStepModel(cacheOptions);
        prefillModel = pockettest::makeToyCondPrefillModel(cacheOptions);
        // Copied from the conditioning options so that the layer count and cache layout agree,
        // then given a log of its own so that step calls and conditioning calls are counted apart.
        auto stepOptions = cacheOptions;
        stepOptions.log = stepLog;
        stepOptions.eosLogit = setup.eos;
        stepModel = pockettest::makeToyFlowLMStepModel(stepOptions);
        pockettest::ToyFlowDecoderOptions flowOptions;
        // At weight 1 the noise reaches the latent unscaled, so a test can predict a latent from
        // the seed alone.
        flowOptions.noiseWeight = 1.0f;
        flowOptions.log = flowLog;
        flowModel = pockettest::makeToyFlowDecoder(flowOptions);
        mimiModel = pockettest::makeToyMimiDecoder();
        // Pairs the input name of a state with the output that carries its next value, and records
        // the shape under the input name.
        for (const auto& state : pockettest::toyMimiStates()) {
            mimiKeys.stateMapping.push_back({state.input, state.output});
            mimiKeys.stateShapes[state.input] = state.shape;
        }
        mimiKeys.audioOutput = "audio_pcm";
    }

    std::unique_ptr<PocketTtsSynthesizer::StreamingGenerator> generator(const PocketGenSetup& setup) const {
        PocketTtsVoiceData voice;
        voice.promptLength = setup.promptLength;
        // 1024 values per prompt row, so the default length of 2 gives 2048. The constant 0.5
        // makes prompt rows recognisable among the recorded row heads.
        voice.audioPrompt.assign(static_cast<std::size_t>(setup.promptLength) * 1024, 0.5f);
        auto constants = pockettest::tinyConstantsBundle();
        if (setup.withoutVoiceStart) constants.bosBeforeVoice.reset();
        // Must be built before the constants are moved into the generator below.
        auto bos = PocketTtsSynthesizer::bosEmbeddingArray(constants.bosEmbedding);
        // An empty directory offers no stored state, so the starting Mimi state follows from
        // mimiKeys.
        testsupport::TempDir noStateFiles;
        auto mimiState = PocketTtsSynthesizer::initialMimiState(noStateFiles.path(), mimiKeys);
        return std::make_unique<PocketTtsSynthesizer::StreamingGenerator>(
            std::move(constants), std::move(voice), setup.chunks, pocketGenTemperature, condModel, prefillModel, true,
            stepModel, flowModel, mimiModel, pockettest::toyCacheLayerKeys(cacheOptions, false),
            pockettest::toyCacheLayerKeys(cacheOptions, false), pockettest::toyCacheLayerKeys(cacheOptions, true),
            mimiKeys, std::move(mimiState), std::move(bos), setup.seed,
            static_cast<std::int64_t>(setup.chunks.size()), PocketTtsLanguage::english);
    }

    // Drains the stream until it ends or throws, keeping the frames read before an error. The tap
    // has to be in place before the run starts, since the lines are read from it afterwards.
    PocketGenRun collect(PocketTtsSynthesizer::FrameStream& stream, const ScopedAppLogTap& tap) const {
        PocketGenRun run;
        try {
            while (auto frame = stream.next()) run.frames.push_back(std::move(*frame));
        } catch (...) {
            run.error = std::current_exception();
        }
        for (const auto& line : tap.lines()) {
            // rfind with position 0 tests for a prefix. Lines of the category that start
            // differently still count in logLines.
            if (line.message.rfind("Stream chunk ", 0) == 0) {
                EXPECT_EQ(line.level, AppLogger::Level::info);
                run.streamLines.push_back(line.message);
            }
        }
        run.logLines = tap.lines().size();
        run.condCalls = condLog->calls();
        run.stepCalls = stepLog->calls();
        run.flowDecodes = flowLog->predictions;
        return run;
    }

    pockettest::ToyCacheModelOptions cacheOptions;
    std::shared_ptr<pockettest::ToyCacheLog> condLog = std::make_shared<pockettest::ToyCacheLog>();
    std::shared_ptr<pockettest::ToyCacheLog> stepLog = std::make_shared<pockettest::ToyCacheLog>();
    std::shared_ptr<pockettest::ToyFlowDecoderLog> flowLog = std::make_shared<pockettest::ToyFlowDecoderLog>();
    std::shared_ptr<testsupport::SyntheticModel> condModel, prefillModel, stepModel, flowModel, mimiModel;
    PocketTtsMimiKeys mimiKeys;
};

// Runs on the calling thread, so run has returned before collect reads the first frame. The stream
// therefore has to hold the complete output, 100 frames in the longest case here (two chunks of
// 50).
PocketGenRun pocketRunGenerator(const PocketGenSetup& setup) {
    PocketGenModels models(setup);
    auto generator = models.generator(setup);
    ScopedAppLogTap tap("PocketTtsSynthesizer");
    auto pair = PocketTtsSynthesizer::makeFrameStreamPair();
    generator->run(pair.continuation);
    return models.collect(pair.stream, tap);
}

// Keeps the order of arrival, so a gap, a duplicate or a swap shows up when the result is compared
// with pocketRange.
std::vector<std::int64_t> pocketFrameIndices(const std::vector<AudioFrame>& frames, std::int64_t chunk) {
    std::vector<std::int64_t> indices;
    for (const auto& frame : frames) {
        if (frame.chunkIndex == chunk) indices.push_back(frame.frameIndex);
    }
    return indices;
}

// Counts from zero: 3 gives 0, 1, 2 and 0 gives an empty list.
std::vector<std::int64_t> pocketRange(std::int64_t count) {
    std::vector<std::int64_t> values;
    for (std::int64_t i = 0; i < count; ++i) values.push_back(i);
    return values;
}

// Rethrowing is the way to reach the message behind an exception_ptr. A null pointer gives an
// empty string.
std::string pocketErrorText(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

const TextChunk pocketMidChunk{"two words", true};     // prepared as is: extra 1, frame limit 50
const TextChunk pocketShortChunk{"two words", false};  // padded: extra 3

TEST(PocketTtsStreamingGeneratorTest, NanLatentArrayHoldsTheQuietNaN) {
    const auto array = PocketTtsSynthesizer::nanLatentArray();
    EXPECT_EQ(array.shape(), (platform::ml::MultiArray::Shape{1, 1, 32}));
    EXPECT_EQ(array.dataType(), platform::ml::MultiArrayDataType::float32);
    for (std::size_t i = 0; i < 32; ++i) {
        // Compared as bits, because a NaN is unequal even to itself.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(array.dataAs<float>()[i]), 0x7FC00000u);
    }
}

// The loop in run has nothing to visit, but the continuation is still finished; otherwise the
// stream would not come to an end.
TEST(PocketTtsStreamingGeneratorTest, NoChunksEndsAtOnceWithoutFramesOrLines) {
    const auto run = pocketRunGenerator(PocketGenSetup{});
    EXPECT_TRUE(run.frames.empty());
    EXPECT_EQ(run.error, nullptr);
    EXPECT_EQ(run.logLines, 0u);
    EXPECT_TRUE(run.condCalls.empty());
    EXPECT_TRUE(run.stepCalls.empty());
}

TEST(PocketTtsStreamingGeneratorTest, StopsAfterTheEndOfSpeechAndItsExtraFramesOrAtTheFrameLimit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        TextChunk chunk;
        float logitAtStep10;
        std::int64_t frames;  // per chunk, frameIndex 0 ... frames - 1
        std::int64_t steps;   // flow-LM predictions per chunk
    };
    // With the end of speech at step 10, a chunk yields 10 + extra + 2 frames: 13 for extra 1 and
    // 15 for extra 3. It takes one more step than frames, because the last prediction is not
    // decoded. The threshold is exclusive, so -4.0 does not end speech, and neither does NaN,
    // whose comparisons are false; those chunks run to the limit with 50 steps for 50 frames.
    const Case cases[] = {
        {"end of speech, extra 1", pocketMidChunk, -3.5f, 13, 14},
        {"end of speech, padded, extra 3", pocketShortChunk, -3.5f, 15, 16},
        {"just above the threshold", pocketMidChunk, -3.999f, 13, 14},
        {"the threshold itself", pocketMidChunk, -4.0f, 50, 50},
        {"NaN", pocketMidChunk, nan, 50, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PocketGenSetup setup;
        setup.chunks = {c.chunk, c.chunk};
        setup.eos = pockettest::toyEosAtChunkStep(10, c.logitAtStep10);
        const auto run = pocketRunGenerator(setup);
        EXPECT_EQ(run.error, nullptr) << pocketErrorText(run.error);
        EXPECT_EQ(pocketFrameIndices(run.frames, 0), pocketRange(c.frames));
        EXPECT_EQ(pocketFrameIndices(run.frames, 1), pocketRange(c.frames));
        // An assertion that ends the test, because the position check below indexes into the
        // second chunk's calls.
        ASSERT_EQ(run.stepCalls.size(), static_cast<std::size_t>(2 * c.steps));
        EXPECT_EQ(run.flowDecodes, static_cast<std::size_t>(2 * c.frames));
        // The second chunk starts on a fresh cache at the conditioned position.
        EXPECT_EQ(run.stepCalls[static_cast<std::size_t>(c.steps)].position, run.stepCalls[0].position);
        for (const auto& frame : run.frames) {
            EXPECT_EQ(frame.chunkCount, 2);
            EXPECT_FALSE(frame.utteranceIndex.has_value());
            // 1920 samples over a frame of 80 ms make 24000 samples per second.
            EXPECT_EQ(frame.samples.size(), 1920u);
        }
    }
}

// The logged text is the prepared one. A mid-sentence chunk appears unchanged, while the short
// sentence "two" is padded with eight spaces, capitalised and closed with a full stop. Chunk
// numbers in the log start at 1, though chunkIndex starts at 0.
TEST(PocketTtsStreamingGeneratorTest, LogsEachChunkAndItsEndOfSpeech) {
    PocketGenSetup setup;
    setup.chunks = {pocketMidChunk, TextChunk{"two", false}};
    setup.eos = pockettest::toyEosAtChunkStep(10, -3.5f);
    const auto run = pocketRunGenerator(setup);
    EXPECT_EQ(run.streamLines, (std::vector<std::string>{"Stream chunk 1/2: 'two words'", "Stream chunk 1 EOS at step 10",
                                                         "Stream chunk 2/2: '        Two.'",
                                                         "Stream chunk 2 EOS at step 10"}));
}

TEST(PocketTtsStreamingGeneratorTest, ConditionsEachChunkOnTheVoiceAndItsTokens) {
    PocketGenSetup setup;
    setup.chunks = {pocketMidChunk, pocketMidChunk};
    // Ending speech at step 0 keeps the run short; what matters here happens before the first
    // step.
    setup.eos = pockettest::toyEosAtChunkStep(0, -3.5f);
    const auto run = pocketRunGenerator(setup);
    ASSERT_EQ(run.error, nullptr) << pocketErrorText(run.error);
    // The voice's start row and two prompt rows, then "▁two" (row 0 holds 1) and "▁words" (row 1
    // holds 2), per chunk.
    std::vector<float> heads;
    // Joining the rows of successive calls leaves open how the rows are divided among calls, so
    // the check holds for one prefill call as well as for row-by-row steps.
    for (const auto& call : run.condCalls) heads.insert(heads.end(), call.rowHeads.begin(), call.rowHeads.end());
    EXPECT_EQ(heads, (std::vector<float>{0.75f, 0.5f, 0.5f, 1.0f, 2.0f, 0.75f, 0.5f, 0.5f, 1.0f, 2.0f}));
    ASSERT_FALSE(run.stepCalls.empty());
    // One start row, two prompt rows and two token rows fill positions 0 to 4, so the first step
    // begins at 5.
    EXPECT_EQ(run.stepCalls[0].position, 5);
}

TEST(PocketTtsStreamingGeneratorTest, FirstInputDependsOnTheCacheLayoutAndLatentsFeedBack) {
    for (const bool separate : {false, true}) {
        SCOPED_TRACE(separate ? "separate value caches" : "stacked caches");
        PocketGenSetup setup;
        setup.chunks = {pocketMidChunk};
        setup.separateValueCaches = separate;
        // Speech ends at step 3 with extra 1, which gives 3 + 1 + 2 = 6 frames and 7 steps.
        setup.eos = pockettest::toyEosAtChunkStep(3, -3.5f);
        const auto run = pocketRunGenerator(setup);
        ASSERT_EQ(run.error, nullptr) << pocketErrorText(run.error);
        ASSERT_EQ(run.frames.size(), 6u);
        ASSERT_EQ(run.stepCalls.size(), 7u);
        ASSERT_EQ(run.stepCalls[0].rowHeads.size(), 1u);
        // With separate value caches the first input is the BOS embedding itself. With stacked
        // caches it is the NaN array, and the embedding travels in the extra input bos_emb.
        if (separate) {
            EXPECT_EQ(run.stepCalls[0].rowHeads[0], 0.25f);  // the first value of the BOS embedding
            EXPECT_FALSE(run.stepCalls[0].inputNames.contains("bos_emb"));
        } else {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(run.stepCalls[0].rowHeads[0]), 0x7FC00000u);
            EXPECT_TRUE(run.stepCalls[0].inputNames.contains("bos_emb"));
        }
        // Each later step reads the latent decoded before it, which the first sample of frame n
        // shows plus the n frames the Mimi decoder had seen.
        for (std::size_t s = 1; s < run.stepCalls.size(); ++s) {
            // Step 3, for example, is compared with frame 2, whose first sample is its latent plus
            // 2, so 2 is taken off again. The tolerance covers the rounding of that addition and
            // subtraction.
            EXPECT_NEAR(run.stepCalls[s].rowHeads[0], run.frames[s - 1].samples[0] - static_cast<float>(s - 1), 1e-5);
        }
    }
}

TEST(PocketTtsStreamingGeneratorTest, NoiseAndMimiStateRunOnAcrossChunksAndTheSeedReproducesThem) {
    for (const bool separate : {false, true}) {
        SCOPED_TRACE(separate ? "separate value caches" : "stacked caches");
        PocketGenSetup setup;
        setup.chunks = {pocketMidChunk, pocketMidChunk};
        // Speech ends at step 2 with extra 1, so a chunk has 2 + 1 + 2 = 5 frames and the run has
        // 10.
        setup.eos = pockettest::toyEosAtChunkStep(2, -3.5f);
        setup.separateValueCaches = separate;
        const auto first = pocketRunGenerator(setup);
        const auto again = pocketRunGenerator(setup);
        ASSERT_EQ(first.error, nullptr) << pocketErrorText(first.error);
        ASSERT_EQ(first.frames.size(), 10u);
        ASSERT_EQ(again.frames.size(), 10u);
        // Frame n (counted over both chunks) speaks the n-th noise draw of the seed, plus the n
        // frames the Mimi decoder had seen.
        SeededRNG reference(setup.seed);
        for (std::size_t n = 0; n < first.frames.size(); ++n) {
            SCOPED_TRACE(n);
            // One draw per frame, continued over the chunk boundary. Frame 5 opens the second
            // chunk and must use the sixth draw; an additional draw for the undecoded last step of
            // chunk one would shift it and the frames after it.
            const auto noise = PocketTtsSynthesizer::flowNoise(pocketGenTemperature, reference);
            for (std::size_t j = 0; j < 32; ++j) {
                // Adding n, not the index within the chunk, proves that the Mimi state is carried
                // over: the second chunk's first frame is offset by 5 and not by 0.
                EXPECT_FLOAT_EQ(first.frames[n].samples[j], noise[j] + static_cast<float>(n));
            }
            EXPECT_EQ(first.frames[n].samples, again.frames[n].samples);
        }
        // setup is created anew in each pass of the layout loop, so the next layout starts from
        // the default seed again.
        setup.seed = 8;
        const auto other = pocketRunGenerator(setup);
        ASSERT_EQ(other.frames.size(), first.frames.size());
        EXPECT_NE(other.frames[0].samples, first.frames[0].samples);
    }
}

// The capacity is 512. A prompt of 469 rows ends conditioning at 1 + 469 + 2 = 472 and leaves 40
// frames; a prompt of 509 ends at 512 and leaves none. No end of speech is set, so the text counts
// as incomplete when the room runs out.
TEST(PocketTtsStreamingGeneratorTest, ABudgetThatFilledTheCacheEndsWithTheExhaustedError) {
    struct Case {
        std::int64_t promptLength;
        std::int64_t frames;
        std::int64_t position;  // the start row, the prompt and two tokens
    };
    // 40 positions left is fewer than the frame limit of 50; a full cache leaves none.
    for (const auto& c : {Case{469, 40, 472}, Case{509, 0, 512}}) {
        SCOPED_TRACE(c.promptLength);
        PocketGenSetup setup;
        setup.promptLength = c.promptLength;
        setup.chunks = {pocketMidChunk, pocketMidChunk};
        const auto run = pocketRunGenerator(setup);
        // Frames made before the error stay readable; the error arrives after them.
        EXPECT_EQ(pocketFrameIndices(run.frames, 0), pocketRange(c.frames));
        EXPECT_TRUE(pocketFrameIndices(run.frames, 1).empty());
        EXPECT_EQ(pocketErrorText(run.error),
                  "Processing failed: PocketTTS generation exhausted the KV cache before completing the text: "
                  "conditioning ended at position " + std::to_string(c.position) + ", capacity 512");
        // The exception leaves the chunk loop in run, so the second chunk does not even log its
        // line.
        EXPECT_EQ(run.streamLines, (std::vector<std::string>{"Stream chunk 1/2: 'two words'"}));
    }
}

TEST(PocketTtsStreamingGeneratorTest, AConditioningFailureEndsTheStreamWithItsError) {
    PocketGenSetup setup;
    setup.chunks = {pocketMidChunk, pocketMidChunk};
    setup.withoutVoiceStart = true;  // a cloned voice needs its start row
    const auto run = pocketRunGenerator(setup);
    EXPECT_TRUE(run.frames.empty());
    // Looks for the name alone, so the rest of the message may change.
    EXPECT_NE(pocketErrorText(run.error).find("bos_before_voice"), std::string::npos);
    EXPECT_TRUE(run.stepCalls.empty());
    // The chunk's line is logged before conditioning starts, so it is present although the chunk
    // fails before its first step.
    EXPECT_EQ(run.streamLines, (std::vector<std::string>{"Stream chunk 1/2: 'two words'"}));
}

TEST(PocketTtsStreamingGeneratorTest, ClosingTheConsumerMidChunkEndsTheRunQuietly) {
    PocketGenSetup setup;
    // The first chunk would fill the cache: a capacity check would fail it.
    setup.promptLength = 469;
    setup.chunks = {pocketMidChunk, pocketMidChunk};
    std::promise<void> closed;
    auto closedSignal = closed.get_future().share();
    // Held through a shared_ptr because std::function needs a copyable callable and a promise can
    // only be moved. The signal in the other direction is a shared_future for the same reason.
    auto stepFiveBegan = std::make_shared<std::promise<void>>();
    auto stepFiveSignal = stepFiveBegan->get_future();
    auto condCallsOfFirstChunk = std::make_shared<std::atomic<std::size_t>>(0);
    auto condLog = std::make_shared<pockettest::ToyCacheLog>();
    setup.eos = [closedSignal, stepFiveBegan, condCallsOfFirstChunk, condLog](const ToyStepInfo& info) {
        // By the first step the first chunk's conditioning is complete, so the log size now is
        // that chunk's full count. The check at the end compares against it to show that no
        // further conditioning took place.
        if (info.callIndex == 0) condCallsOfFirstChunk->store(condLog->size());
        if (info.callIndex == 5) {
            // Step 5 is under way when the consumer lets go, and goes on only after it has.
            stepFiveBegan->set_value();
            closedSignal.wait();
        }
        // Far below the threshold of -4, so speech does not end by itself and the close is what
        // stops the run.
        return -10.0f;
    };
    PocketGenModels models(setup, condLog);
    auto generator = models.generator(setup);
    ScopedAppLogTap tap("PocketTtsSynthesizer");
    auto pair = PocketTtsSynthesizer::makeFrameStreamPair();
    // The generator is captured by reference. It is declared earlier than the thread, and a
    // jthread joins when destroyed, so the generator outlives the run even if the test leaves
    // early.
    std::jthread task([&generator, continuation = pair.continuation] { generator->run(continuation); });
    std::vector<std::int64_t> read;
    // Frames 0 to 4 come from steps 0 to 4, so they can be read while step 5 is still held back.
    for (int i = 0; i < 5; ++i) read.push_back(pair.stream.next()->frameIndex);
    // Without this wait the close could come before step 5 starts, and the run would rightly stop
    // one step earlier.
    const bool began = stepFiveSignal.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // The close has to come before the promise is fulfilled. In the opposite order the worker
    // could finish step 5 and begin step 6 before it saw the stop.
    pair.stream.close();
    closed.set_value();
    // The counts and log lines below are final only once the worker has ended.
    task.join();
    // Checked after the worker has been released and joined, so that a failure here does not leave
    // it waiting on the signal.
    ASSERT_TRUE(began) << "step 5 never started";
    EXPECT_EQ(read, pocketRange(5));
    // The frame of step 5 is still decoded, but a closed stream no longer hands it out.
    EXPECT_FALSE(pair.stream.next().has_value());
    // The running step is still decoded; nothing after it, and the second chunk never starts.
    EXPECT_EQ(models.stepLog->size(), 6u);
    // Steps 0 to 5 make six decodes, one more than the five frames read.
    EXPECT_EQ(models.flowLog->predictions, 6u);
    const auto lines = tap.messages(AppLogger::Level::info);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("Stream chunk 2/2: 'two words'")), 0);
    // Rules out an empty success: if the callback had stored nothing, the comparison below could
    // hold as 0 equals 0.
    EXPECT_GT(condCallsOfFirstChunk->load(), 0u);
    EXPECT_EQ(models.condLog->size(), condCallsOfFirstChunk->load());
}

}  // namespace
}  // namespace coravox
