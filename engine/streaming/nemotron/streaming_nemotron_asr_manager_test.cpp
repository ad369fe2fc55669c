/*
 * Drives StreamingNemotronAsrManager with scripted networks and compares what the engine hands
 * back (text, timings, counters, errors) with the inputs the networks recorded. The fixture
 * installs the models in a temporary folder and a synthetic registry, then loads them through the
 * engine's own loadModels; a script decides from chunk, frame and last label which token the joint
 * answers. Tests push sine samples through process, appendAudio and finish. Each load probes the
 * encoder once, so the first recorded encoder call does not belong to a chunk. The tensor tests
 * call the static helpers directly, and the hub fixture adds a loopback server in front of the
 * same loading path.
 */
#include "engine/streaming/nemotron/streaming_nemotron_asr_manager.h"

#include <gtest/gtest.h>

#include "tests/support/thrown_by.h"

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/system/system_info.h"
#include "engine/hub/download/model_hub.h"
#include "engine/hub/models/model_registry.h"
#include "engine/streaming/nemotron/testing/nemotron_scripted_models.h"
#include "platform/ml/ml_error.h"
#include "tests/support/loopback_model_hub.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;

using nemotrontest::EncoderOptions;
using nemotrontest::JointCall;
using nemotrontest::NemotronScriptedModels;
using nemotrontest::NetworkOptions;
using nemotrontest::smallGeometry;
using nemotrontest::tokensAt;
using platform::ml::ComputeUnits;
using platform::ml::ModelConfiguration;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// One past the last id of kVocabulary, so no scripted piece can be mistaken for it. An answer of 6
// ends a frame, and a fresh stream starts with 6 as its last token.
constexpr std::int64_t kBlank = 6;     // of the small geometry
// At 16 kHz 2560 samples last 160 ms, the figure displayName() shows for this geometry. Two
// encoder frames share them, so one frame is 80 ms, the 0.08 step of the expected token times.
constexpr std::int64_t kChunk = 2560;  // samples of one small-geometry chunk
constexpr std::int64_t kFrames = 2;    // its encoder frames

// U+2581 marks the start of a word: it becomes a space in the text, and the space at the very
// front is dropped. Tokens 0, 1, 2 read "hello world"; 5, 4 read "b a".
const std::map<std::int64_t, std::string> kVocabulary{{0, "\u2581he"}, {1, "llo"}, {2, "\u2581world"},
                                                      {3, "!"},         {4, "\u2581a"}, {5, "b"}};

// A sine rather than a constant, so that different stretches of audio give different mel frames.
// `offset` counts samples: rampSamples(kChunk, kChunk) goes on exactly where rampSamples(kChunk)
// ends.
std::vector<float> rampSamples(std::size_t count, std::size_t offset = 0) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) samples[i] = 0.3f * std::sin(0.05f * static_cast<float>(i + offset));
    return samples;
}

// Mono float at 16 kHz, so the engine buffers as many samples as the vector holds and the tests
// can count in input samples.
platform::PcmBuffer bufferOf(const std::vector<float>& samples) {
    auto buffer = platform::PcmBuffer::make(*AudioConverter::monoFloatFormat(16000),
                                            static_cast<std::uint32_t>(std::max<std::size_t>(samples.size(), 1)));
    // The capacity is at least 1 even for an empty vector, so the real count has to be set here;
    // an empty vector then gives a buffer of zero frames.
    buffer->setFrameLength(static_cast<std::uint32_t>(samples.size()));
    std::copy(samples.begin(), samples.end(), buffer->floatChannelData(0));
    return std::move(*buffer);
}

platform::PcmBuffer bufferOf(std::size_t count) { return bufferOf(rampSamples(count)); }

using testsupport::thrownBy;

ASRError asrErrorOf(const std::function<void()>& call) { return thrownBy<ASRError>(call); }

// Options with one change from their defaults.
template <class Options>
Options with(const std::function<void(Options&)>& change) {
    // Options has to be named at the call, as in with<EncoderOptions>(...): it cannot be deduced
    // from a lambda, and the callers' generic `auto& o` takes its type from it.
    Options options;
    change(options);
    return options;
}

class StreamingNemotronAsrManagerTest : public ::testing::Test {
protected:
    fs::path base() const { return temp.path() / "models"; }
    // The default is the folder a load without a requested chunk size looks for under base(), so
    // tests that pass folder() and tests that pass base() meet in the same place.
    fs::path folder(std::string_view name = "nemotron-streaming/2240ms") const { return base() / fs::path(name); }

    // Models of `geometry` in the 2240 ms folder (with a metadata file unless the built-in
    // geometry is meant), loaded into a new engine.
    StreamingNemotronAsrManager& load(nemotrontest::JointScript script, EncoderOptions encoder = {},
                                      NetworkOptions networks = {}, bool fused = false,
                                      std::optional<NemotronStreamingConfig> geometry = smallGeometry()) {
        // The networks must be installed before loadModels runs, since the load fetches them and
        // probes the encoder. A further call replaces both `models` and `engine`: references
        // returned earlier dangle and the recorded calls start from nothing, which is why the
        // loops over rows take a new reference in each pass.
        models = std::make_unique<NemotronScriptedModels>(geometry.value_or(NemotronStreamingConfig{}),
                                                          std::move(script), encoder, networks);
        models->install(registry, folder(), kVocabulary, fused,
                        geometry ? std::optional(nemotrontest::metadataJson(*geometry)) : std::nullopt);
        engine = std::make_unique<StreamingNemotronAsrManager>();
        engine->loadModels(folder());
        return *engine;
    }
    // The script names no tokens, so the joint answers the blank at once and a chunk costs exactly
    // one decoding step per encoder frame.
    StreamingNemotronAsrManager& loadSilent() { return load(tokensAt({}, kBlank)); }

    // The encoder calls of the stream, without the load's probe.
    std::vector<nemotrontest::EncoderCall> chunkCalls() const {
        // `auto` makes a copy, so the erase leaves the networks' own record whole and repeated
        // calls drop the same probe. The list must not be empty: call this only after a load that
        // reached the probe. A second load on the same networks records another probe, which would
        // stay in the result.
        auto calls = models->encoderCalls();
        calls.erase(calls.begin());
        return calls;
    }

    // Members are destroyed from the last to the first: the engine goes before the networks and
    // the registry it loaded from, and the temporary folder goes last.
    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
    std::unique_ptr<NemotronScriptedModels> models;
    std::unique_ptr<StreamingNemotronAsrManager> engine;
};

TEST_F(StreamingNemotronAsrManagerTest, CreatedEngineDefaultsAndRefusals) {
    StreamingNemotronAsrManager created;
    EXPECT_EQ(created.configuration(), (ModelConfiguration{ComputeUnits::cpuAndNeuralEngine, true}));
    EXPECT_EQ(created.requestedChunkSize(), std::nullopt);
    EXPECT_EQ(created.config(), NemotronStreamingConfig{});
    EXPECT_EQ(created.displayName(), "Nemotron 0.6B (2240ms)");
    EXPECT_EQ(created.getPartialTranscript(), "");

    const ModelConfiguration cpu{ComputeUnits::cpuOnly, false};
    const StreamingNemotronAsrManager chosen(cpu, NemotronChunkSize::ms560);
    EXPECT_EQ(chosen.configuration(), cpu);
    EXPECT_EQ(chosen.requestedChunkSize(), NemotronChunkSize::ms560);

    // Without models nothing runs and process converts nothing; appendAudio still buffers.
    const std::vector<std::function<void()>> refused{
        [&] { created.process(bufferOf(100)); },
        [&] { created.processBufferedAudio(); },
        [&] { created.finish(); },
        [&] { created.processChunk(rampSamples(100)); },
        [&] { created.probeEncoder(); },
    };
    for (const auto& call : refused) EXPECT_EQ(asrErrorOf(call).kind(), ASRError::Kind::notInitialized);
    // process() and finish() were among the refused calls, so a count of 0 shows that the check
    // for models comes before the 100 samples are converted and buffered.
    EXPECT_EQ(created.bufferedSampleCount(), 0u);
    created.appendAudio(bufferOf(100));
    EXPECT_EQ(created.bufferedSampleCount(), 100u);

    // The answer is passed in as an argument, so both outcomes can be checked on whatever machine
    // runs the tests.
    const ASRError intel = asrErrorOf([] { StreamingNemotronAsrManager::ensureProcessorSupported(true); });
    EXPECT_EQ(intel.kind(), ASRError::Kind::unsupportedPlatform);
    EXPECT_EQ(intel.message(),
              "Nemotron int8 streaming models require Apple Silicon (ANE). Intel Macs are not supported.");
    EXPECT_NO_THROW(StreamingNemotronAsrManager::ensureProcessorSupported(false));
    // A load asks what this computer is: on an Intel Mac nothing is read.
    {
        const SystemInfo::ScopedCapabilities intelMac({.isAppleSilicon = false, .isIntelMac = true});
        StreamingNemotronAsrManager onIntel;
        // The folder does not exist. A load that looked at the disk before asking for the
        // processor would fail with a different error, so this kind proves the order of the two
        // checks.
        EXPECT_EQ(asrErrorOf([&] { onIntel.loadModels(std::filesystem::path("/nonexistent/nemotron")); }).kind(),
                  ASRError::Kind::unsupportedPlatform);
    }
}

TEST_F(StreamingNemotronAsrManagerTest, WholeChunksAreProcessedAndTheRestStaysBuffered) {
    StreamingNemotronAsrManager& nemotron = loadSilent();
    EXPECT_EQ(nemotron.displayName(), "Nemotron 0.6B (160ms)");
    struct Step {
        std::size_t samples;
        std::int64_t chunks;
        std::size_t buffered;
    };
    // The rows run on one engine, and `chunks` and `buffered` are the totals after each. 1000 +
    // 1560 = 2560 completes chunk 1 with nothing left; 6400 samples then make two more chunks and
    // leave 6400 − 5120 = 1280.
    const Step steps[] = {
        {1000, 0, 1000},                   // short of a chunk: kept
        {kChunk - 1000, 1, 0},             // completes it
        {kChunk * 5 / 2, 3, kChunk / 2},   // two and a half chunks: two processed
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.samples);
        EXPECT_EQ(nemotron.process(bufferOf(step.samples)), "");
        EXPECT_EQ(nemotron.processedChunks(), step.chunks);
        EXPECT_EQ(nemotron.bufferedSampleCount(), step.buffered);
    }
    // With the 1280 samples left over, 3840 are now buffered. Appending alone keeps the count at
    // 3; processBufferedAudio() takes one chunk of 2560 and leaves 1280 again.
    nemotron.appendAudio(bufferOf(kChunk));
    EXPECT_EQ(nemotron.processedChunks(), 3);
    nemotron.processBufferedAudio();
    EXPECT_EQ(nemotron.processedChunks(), 4);
    EXPECT_EQ(nemotron.bufferedSampleCount(), static_cast<std::size_t>(kChunk / 2));
    // Every chunk passed its full encoder input length; silence advances the frame base.
    for (const auto& call : chunkCalls()) EXPECT_EQ(call.melLength, smallGeometry().totalMelFrames);
    // Four chunks of two frames give 8 although no token was emitted. Token times are counted from
    // this base, so a pause in speech must move it too.
    EXPECT_EQ(nemotron.absoluteFrameBase(), 4 * kFrames);
    EXPECT_TRUE(nemotron.getTokenTimings().empty());
}

TEST_F(StreamingNemotronAsrManagerTest, TokensTimingsAndPartialTextsWithAndWithoutTheFusedModel) {
    for (const bool fused : {false, true}) {
        SCOPED_TRACE(fused ? "fused" : "decoder and joint");
        // Each script entry maps {chunk, frame} to the tokens answered there in turn, with the
        // blank after them: chunk 0 emits 0 and 1 in its frame 1, chunk 1 emits 2 in its frame 0,
        // chunk 2 emits nothing.
        StreamingNemotronAsrManager& nemotron =
            load(tokensAt({{{0, 1}, {0, 1}}, {{1, 0}, {2}}}, kBlank), {}, {}, fused);
        std::vector<std::string> partials;
        std::vector<std::string> seenInside;
        nemotron.setPartialTranscriptCallback([&](const std::string& text) {
            partials.push_back(text);
            // The callback runs outside the engine's lock.
            seenInside.push_back(nemotron.getPartialTranscript());
        });
        nemotron.process(bufferOf(kChunk * 3));

        // The callback gets the whole transcript so far, not just the new piece, and the third
        // chunk, which emits nothing, causes no call.
        EXPECT_EQ(partials, (std::vector<std::string>{"hello", "hello world"}));
        // Equal texts show that the chunk's tokens were already stored when the callback ran, so a
        // callback may ask the engine for its state.
        EXPECT_EQ(seenInside, partials);
        EXPECT_EQ(nemotron.getPartialTranscript(), "hello world");
        // A token starts at its absolute encoder frame times 0.08 s and ends one frame later. Both
        // tokens of chunk 0 sit in frame 1, so they share 0.08 to 0.16; chunk 1 begins at frame 2,
        // which gives 0.16 to 0.24.
        const std::vector<TokenTiming> expected{
            {"\u2581he", 0, 0.08, 0.16, 1.0f},
            {"llo", 1, 0.08, 0.16, 1.0f},
            {"\u2581world", 2, 0.16, 0.24, 1.0f},
        };
        const std::vector<TokenTiming> timings = nemotron.getTokenTimings();
        ASSERT_EQ(timings.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(timings[i].token, expected[i].token);
            EXPECT_EQ(timings[i].tokenId, expected[i].tokenId);
            EXPECT_DOUBLE_EQ(timings[i].startTime, expected[i].startTime);
            EXPECT_DOUBLE_EQ(timings[i].endTime, expected[i].endTime);
            EXPECT_EQ(timings[i].confidence, 1.0f);
        }
        // Each step is fed the last emitted token, which carries over frames and chunks.
        const std::vector<JointCall> calls{
            {0, 0, kBlank}, {0, 1, kBlank}, {0, 1, 0}, {0, 1, 1},
            {1, 0, 1},      {1, 0, 2},      {1, 1, 2},
            {2, 0, 2},      {2, 1, 2},
        };
        EXPECT_EQ(models->jointCalls(), calls);
        // One step is either one prediction of the fused model or one each of decoder and joint,
        // never a mix. The networks are new in each pass, so the counts cover this run alone.
        EXPECT_EQ(models->decoder()->predictionCount(), fused ? 0u : calls.size());
        EXPECT_EQ(models->joint()->predictionCount(), fused ? 0u : calls.size());
        EXPECT_EQ(models->decoderJoint()->predictionCount(), fused ? calls.size() : 0u);
    }
}

TEST_F(StreamingNemotronAsrManagerTest, AFusedModelOfAnEarlierFolderIsNotKept) {
    // Leaves the engine with a fused model. The next folder has none, and since a step prefers the
    // fused model when one is set, a load that kept the old one would go on decoding with the
    // first folder's network.
    load(tokensAt({}, kBlank), {}, {}, true);
    NemotronScriptedModels separate(smallGeometry(), tokensAt({}, kBlank));
    separate.install(registry, folder("other"), kVocabulary, false, nemotrontest::metadataJson(smallGeometry()));
    engine->loadModels(folder("other"));
    engine->process(bufferOf(kChunk));
    // One silent chunk takes one step in each of its two frames, so the second folder's decoder
    // must have run twice and the first folder's fused model not at all.
    EXPECT_EQ(separate.decoder()->predictionCount(), static_cast<std::size_t>(kFrames));
    EXPECT_EQ(models->decoderJoint()->predictionCount(), 0u);
}

TEST_F(StreamingNemotronAsrManagerTest, DecodingLimitsPerFrameAndChunk) {
    struct Row {
        const char* name;
        nemotrontest::JointScript script;
        EncoderOptions encoder;
        std::size_t tokens;
        std::int64_t frameBase;
        std::size_t partials;
    };
    // Twelve tokens for one frame, two more than a frame may emit, so the frame ends at the limit
    // and not because the script ran out.
    const std::vector<std::int64_t> endless(12, 3);
    // The frame base grows by the frames the encoder returned, not by what the geometry promises:
    // 2 in the first two rows, 0 in the third, whose chunk still counts as processed. A chunk
    // calls back once at most, here once for ten tokens.
    const Row rows[] = {
        {"silence", tokensAt({}, kBlank), {}, 0, kFrames, 0},
        {"a frame that never reaches the blank", tokensAt({{{0, 0}, endless}}, kBlank), {}, 10, kFrames, 1},
        {"no encoder frames", tokensAt({{{0, 0}, {1}}}, kBlank),
         with<EncoderOptions>([](auto& o) { o.framesPerCall = {kFrames, 0}; }),  // the probe's, then none
         0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StreamingNemotronAsrManager& nemotron = load(row.script, row.encoder);
        std::size_t partials = 0;
        nemotron.setPartialCallback([&](const std::string&) { ++partials; });
        nemotron.process(bufferOf(kChunk));
        EXPECT_EQ(nemotron.getTokenTimings().size(), row.tokens);
        EXPECT_EQ(nemotron.absoluteFrameBase(), row.frameBase);
        EXPECT_EQ(nemotron.processedChunks(), 1);
        EXPECT_EQ(partials, row.partials);
    }
    // `models` holds the networks of the last row only, because load() replaced the earlier ones.
    EXPECT_TRUE(models->jointCalls().empty());  // a chunk without frames decodes nothing
    // After ten symbols the next frame starts from the state of the tenth.
    load(tokensAt({{{0, 0}, endless}}, kBlank)).process(bufferOf(kChunk));
    const std::vector<JointCall> limited = models->jointCalls();
    // Frame 0 takes ten steps and no eleventh, since the limit ends it without asking for the
    // blank; frame 1 takes one. Entry 10 is that step of frame 1, and its label 3 is the token
    // frame 0 emitted last.
    ASSERT_EQ(limited.size(), 11u);
    EXPECT_EQ(limited[10], (JointCall{0, 1, 3}));
}

TEST_F(StreamingNemotronAsrManagerTest, EncoderInputsCarryTheMelAndCachesUntilReset) {
    for (const bool producesCacheLen : {true, false}) {
        SCOPED_TRACE(producesCacheLen ? "with cache_len_out" : "without cache_len_out");
        StreamingNemotronAsrManager& nemotron =
            load(tokensAt({}, kBlank), with<EncoderOptions>([&](auto& o) { o.producesCacheLen = producesCacheLen; }));
        const std::vector<float> first = rampSamples(kChunk);
        const std::vector<float> second = rampSamples(kChunk, kChunk);
        // Two consecutive chunks, then the first one again after a reset. Call 2 must match call
        // 0, so any cache that survived the reset would show up.
        nemotron.process(bufferOf(first));
        nemotron.process(bufferOf(second));
        nemotron.reset();
        nemotron.process(bufferOf(first));

        const NemotronStreamingConfig geometry = smallGeometry();
        // The expected columns come from the same extractor, run on each chunk by itself, and are
        // compared exactly. They match only as long as the engine extracts each chunk alone and
        // carries context over through the mel cache, not through earlier samples.
        const NemotronMelExtractor extractor(geometry.melFeatures);
        const MultiArray firstMel = extractor.extract(first);
        const MultiArray secondMel = extractor.extract(second);
        const std::int64_t frames = firstMel.shape()[2];  // 17 for 2560 samples
        const std::int64_t total = geometry.totalMelFrames;
        const std::int64_t cache = geometry.preEncodeCache;

        const auto calls = chunkCalls();
        ASSERT_EQ(calls.size(), 3u);
        // Steps of 9 over 128 mel bins check 15 rows, 0 to 126, in all 19 columns.
        for (std::int64_t m = 0; m < geometry.melFeatures; m += 9) {
            for (std::int64_t column = 0; column < total; ++column) {
                // The recorded mel is flat, one bin after the other, so bin m at a given column
                // lies at m × 19 + column.
                const auto at = static_cast<std::size_t>(m * total + column);
                // Columns 0 to 2 hold the carried-over frames and columns 3 to 18 the chunk's own
                // frames 0 to 15. Its 17th frame finds no room in the input, but it does enter the
                // cache for the next chunk.
                const bool fresh = column >= cache;
                const double fromFirst = fresh ? firstMel.value({0, m, column - cache}) : 0.0;
                // For call 1, column 0 is frame 17 − 3 + 0 = 14 of the first chunk and column 2 is
                // frame 16, its last.
                const double fromSecond =
                    fresh ? secondMel.value({0, m, column - cache}) : firstMel.value({0, m, frames - cache + column});
                EXPECT_EQ(calls[0].mel[at], fromFirst) << m << "," << column;
                EXPECT_EQ(calls[1].mel[at], fromSecond) << m << "," << column;
                EXPECT_EQ(calls[2].mel[at], fromFirst) << m << "," << column;  // after the reset
            }
        }
        // The caches run on from chunk to chunk and start again at the reset; a model without
        // "cache_len_out" keeps cache_len as it was.
        const std::vector<std::int64_t> cacheLens = producesCacheLen ? std::vector<std::int64_t>{1, 2, 1}
                                                                     : std::vector<std::int64_t>{1, 1, 1};
        // The second chunk finds 1 where the stream began with 0, which shows that the encoder's
        // cache outputs come back as its next inputs.
        const std::vector<float> channels{0, 1, 0};
        for (std::size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].cacheLen, cacheLens[i]);
            EXPECT_EQ(calls[i].cacheChannel, channels[i]);
            EXPECT_EQ(calls[i].cacheTime, channels[i]);
        }
    }
}

TEST_F(StreamingNemotronAsrManagerTest, FinishProcessesEveryPendingChunkAndPadsTheRest) {
    StreamingNemotronAsrManager& nemotron =
        load(tokensAt({{{0, 1}, {0, 1}}, {{1, 0}, {3}}, {{2, 1}, {5}}, {{3, 0}, {4}}}, kBlank));
    std::vector<std::string> partials;
    nemotron.setPartialCallback([&](const std::string& text) { partials.push_back(text); });

    // Nothing buffered: the tokens so far, nothing processed; a second finish has none left.
    nemotron.process(bufferOf(kChunk));
    // finish() hands the tokens over and clears them, so the second call has nothing to return.
    // With an empty buffer it does not make up a chunk of silence either: the encoder ran once.
    EXPECT_EQ(nemotron.finish(), "hello");
    EXPECT_EQ(nemotron.finish(), "");
    EXPECT_EQ(chunkCalls().size(), 1u);

    // 1000 samples padded with zeros to one chunk.
    const std::vector<float> tail = rampSamples(1000);
    // Chunks keep their numbers across a finish, so the padded one is chunk 1 of the script, which
    // answers token 3.
    nemotron.appendAudio(bufferOf(tail));
    EXPECT_EQ(nemotron.finish(), "!");
    // The partial text starts anew after a finish: "!" and not "hello!".
    EXPECT_EQ(partials, (std::vector<std::string>{"hello", "!"}));
    std::vector<float> padded = tail;
    padded.resize(kChunk, 0.0f);
    const MultiArray paddedMel = NemotronMelExtractor(128).extract(padded);
    ASSERT_EQ(chunkCalls().size(), 2u);
    // Bins 0, 64 and 127 at frames 0 and 15 cover the first and last of the 128 bins and both ends
    // of the 16 new columns.
    for (std::int64_t m : {0, 64, 127}) {
        for (std::int64_t t : {0, 15}) {
            // Frame t of the chunk sits behind the 3 carried-over columns.
            EXPECT_EQ(chunkCalls()[1].mel[static_cast<std::size_t>(m * 19 + 3 + t)], paddedMel.value({0, m, t}));
        }
    }
    EXPECT_TRUE(nemotron.getTokenTimings().empty());

    // One and a half chunks buffered: the whole chunk, then the half padded to a chunk; the
    // stream's times run on across the earlier finishes.
    nemotron.appendAudio(bufferOf(kChunk * 3 / 2));
    // Of the 3840 samples the first 2560 are chunk 2 of the script, with token 5 in frame 1; the
    // other 1280, padded, are chunk 3, with token 4 in frame 0.
    const auto [text, timings] = nemotron.finishWithTokenTimings();
    EXPECT_EQ(text, "b a");
    ASSERT_EQ(timings.size(), 2u);
    EXPECT_EQ(timings[0].tokenId, 5);
    // Two chunks came before, so chunk 2 begins at frame 4 and its frame 1 is frame 5: 5 × 0.08 =
    // 0.40. Chunk 3 begins at frame 6: 0.48.
    EXPECT_DOUBLE_EQ(timings[0].startTime, 0.40);  // frame 1 of the third chunk
    EXPECT_EQ(timings[1].tokenId, 4);
    EXPECT_DOUBLE_EQ(timings[1].startTime, 0.48);  // frame 0 of the fourth
    EXPECT_EQ(nemotron.bufferedSampleCount(), 0u);
    EXPECT_EQ(chunkCalls().size(), 4u);
    EXPECT_EQ(partials.back(), "b a");
    EXPECT_TRUE(nemotron.getTokenTimings().empty());
    EXPECT_EQ(nemotron.getPartialTranscript(), "");
}

TEST_F(StreamingNemotronAsrManagerTest, WithoutAMetadataFileTheBuiltIn2240msGeometryRuns) {
    // Frame 27 is the last of the 28 in a 2240 ms chunk, so the token appears only when the
    // encoder output is decoded to its end. The blank is 1024 here, the value the built-in
    // geometry uses.
    StreamingNemotronAsrManager& nemotron = load(tokensAt({{{0, 27}, {4}}}, 1024), {}, {}, false, std::nullopt);
    EXPECT_EQ(nemotron.config(), NemotronStreamingConfig{});
    EXPECT_EQ(nemotron.displayName(), "Nemotron 0.6B (2240ms)");

    nemotron.appendAudio(bufferOf(1000));
    const auto [text, timings] = nemotron.finishWithTokenTimings();
    EXPECT_EQ(text, "a");
    ASSERT_EQ(timings.size(), 1u);
    EXPECT_DOUBLE_EQ(timings[0].startTime, 27 * 0.08);
    // 1000 samples padded with 34 840 zeros: one chunk of 224 new mel frames behind 9 zero ones.
    const auto calls = chunkCalls();
    ASSERT_EQ(calls.size(), 1u);
    std::vector<float> padded = rampSamples(1000);
    padded.resize(35840, 0.0f);
    const MultiArray mel = NemotronMelExtractor(128).extract(padded);
    // One frame more than fits: behind 9 cache columns the input of 233 has room for 224. The
    // small geometry shows the same surplus, with 17 frames for 16 columns.
    ASSERT_EQ(mel.shape()[2], 225);
    // The columns lie at the seams: 0 and 8 are the ends of the cache part, 9 holds frame 0 and
    // 232 holds frame 223, the last one used.
    for (std::int64_t column : {0, 8, 9, 100, 232}) {
        const double expected = column < 9 ? 0.0 : mel.value({0, 5, column - 9});
        EXPECT_EQ(calls[0].mel[static_cast<std::size_t>(5 * 233 + column)], expected) << column;
    }
    EXPECT_EQ(nemotron.absoluteFrameBase(), 28);
}

TEST_F(StreamingNemotronAsrManagerTest, ResetStartsANewStreamAndCleanupUnloads) {
    // "a" in the first frame of a chunk whose decoder starts from the blank.
    StreamingNemotronAsrManager& nemotron =
        load([](const JointCall& call) { return call.frame == 0 && call.label == kBlank ? 4 : kBlank; });
    // The first chunk still has the blank as its label and emits "a"; 100 samples stay behind.
    // finish() pads them to a second chunk, which emits nothing because the label is now 4, so the
    // "a" it returns comes from the first chunk.
    nemotron.process(bufferOf(kChunk + 100));
    EXPECT_EQ(nemotron.finish(), "a");  // the second chunk: 100 samples padded
    nemotron.process(bufferOf(kChunk + 100));  // the stream runs on: the last token is "a"
    EXPECT_EQ(nemotron.getPartialTranscript(), "");
    EXPECT_EQ(nemotron.bufferedSampleCount(), 100u);
    // Three chunks so far: one from each process() and the padded one from finish().
    EXPECT_EQ(nemotron.absoluteFrameBase(), 3 * kFrames);
    nemotron.reset();
    EXPECT_EQ(nemotron.processedChunks(), 0);
    EXPECT_EQ(nemotron.absoluteFrameBase(), 0);
    EXPECT_EQ(nemotron.bufferedSampleCount(), 0u);
    EXPECT_TRUE(nemotron.getTokenTimings().empty());
    EXPECT_EQ(nemotron.finishWithTokenTimings().second.size(), 0u);

    // The script answers "a" only when the label is the blank, so getting it again proves that the
    // reset restored the last token as well as the counters. Its start time of 0.0 shows that the
    // clock began again too.
    nemotron.process(bufferOf(kChunk));
    EXPECT_EQ(nemotron.getPartialTranscript(), "a");
    ASSERT_EQ(nemotron.getTokenTimings().size(), 1u);
    EXPECT_EQ(nemotron.getTokenTimings()[0].startTime, 0.0);
    EXPECT_EQ(chunkCalls().back().cacheLen, 1);

    nemotron.cleanup();
    EXPECT_EQ(nemotron.getPartialTranscript(), "");
    EXPECT_EQ(asrErrorOf([&] { nemotron.process(bufferOf(kChunk)); }).kind(), ASRError::Kind::notInitialized);
    EXPECT_EQ(asrErrorOf([&] { nemotron.probeEncoder(); }).kind(), ASRError::Kind::notInitialized);
    EXPECT_EQ(nemotron.config(), smallGeometry());  // the last configuration stays
    // A reset must also work with no models loaded.
    EXPECT_NO_THROW(nemotron.reset());
    // An engine that was cleaned up can be loaded again and decodes as a new one does, starting
    // from the blank.
    nemotron.loadModels(folder());
    nemotron.process(bufferOf(kChunk));
    EXPECT_EQ(nemotron.getPartialTranscript(), "a");
}

TEST_F(StreamingNemotronAsrManagerTest, MissingOutputsFailTheChunk) {
    struct Row {
        EncoderOptions encoder;
        NetworkOptions networks;
        bool fused;
        std::string message;
    };
    // A missing decoder output and a missing state give the same message, since a step needs both.
    // The fused model likewise has one message for missing logits and missing state.
    const Row rows[] = {
        {with<EncoderOptions>([](auto& o) { o.producesEncoded = false; }), {}, false,
         "Encoder failed to produce output"},
        {{}, with<NetworkOptions>([](auto& o) { o.producesDecoderOut = false; }), false, "Decoder failed"},
        {{}, with<NetworkOptions>([](auto& o) { o.producesState = false; }), false, "Decoder failed"},
        {{}, with<NetworkOptions>([](auto& o) { o.producesLogits = false; }), false, "Joint failed"},
        {{}, with<NetworkOptions>([](auto& o) { o.producesState = false; }), true, "Fused decoder_joint failed"},
        {{}, with<NetworkOptions>([](auto& o) { o.producesLogits = false; }), true, "Fused decoder_joint failed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        // A missing "encoded" fails the load's probe first; the engine is then loaded without it.
        if (!row.encoder.producesEncoded) {
            const ASRError probe = asrErrorOf([&] { load(tokensAt({}, kBlank), row.encoder); });
            EXPECT_EQ(probe.message(), "Encoder probe produced no `encoded` output");
            continue;
        }
        StreamingNemotronAsrManager& nemotron = load(tokensAt({}, kBlank), row.encoder, row.networks, row.fused);
        const ASRError error = asrErrorOf([&] { nemotron.process(bufferOf(kChunk)); });
        EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed);
        EXPECT_EQ(error.message(), row.message);
        EXPECT_EQ(nemotron.processedChunks(), 0);
        EXPECT_EQ(nemotron.absoluteFrameBase(), 0);
        // Samples leave the buffer only after their chunk has succeeded, so the whole failed chunk
        // is still there for the next call.
        EXPECT_EQ(nemotron.bufferedSampleCount(), static_cast<std::size_t>(kChunk));
        // The failed chunk is tried again on the caches it was first given.
        EXPECT_THROW(nemotron.processBufferedAudio(), ASRError);
        const auto calls = chunkCalls();
        // The encoder ran in both attempts, because the failure came later, in the decoder or
        // joint. Had its outputs been kept after the first attempt, the second would have carried
        // a cache_len of 2 and the tail of its own mel in the cache columns.
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[1].cacheLen, 1);
        EXPECT_EQ(calls[1].cacheChannel, calls[0].cacheChannel);
        EXPECT_EQ(calls[1].mel, calls[0].mel);
    }
}

TEST_F(StreamingNemotronAsrManagerTest, LoadFailures) {
    // An encoder whose output is all zeros is caught by the probe inside the load, before any
    // audio arrives. The failed load has already installed the networks in folder(), where the
    // rows below find them.
    const ASRError zero =
        asrErrorOf([&] { load(tokensAt({}, kBlank), with<EncoderOptions>([](auto& o) { o.zeroOutput = true; })); });
    EXPECT_EQ(zero.kind(), ASRError::Kind::encoderInstantiationFailed);
    EXPECT_EQ(zero.errorDescription(),
              "Encoder ANE program failed to instantiate: Nemotron int8 encoder returned all-zero output on a "
              "load-time probe \u2014 the ANE program did not instantiate (see CoreML "
              "ANEProgramProcessRequestDirect status=0x12). This is the iPadOS cold-start failure in issue #739; "
              "re-download or update the encoder model.");

    // Geometries the engine cannot run are refused and leave the configuration as it was.
    struct Row {
        std::string json;
        std::string message;
    };
    // The metadata is checked before it is taken over. For instance, blank_idx 4294967296 is 2^32,
    // which a plain cut to 32 bits would turn into 0, the id of an ordinary token.
    const Row rows[] = {
        {R"({"chunk_mel_frames": 0})", "Unusable metadata.json: chunk_mel_frames must be positive"},
        {R"({"mel_features": 0})", "Unusable metadata.json: mel_features must be positive"},
        {R"({"pre_encode_cache": 200})",
         "Unusable metadata.json: pre_encode_cache must lie between 0 and total_mel_frames"},
        {R"({"blank_idx": 4294967296})", "Unusable metadata.json: blank_idx must be a non-negative 32-bit token id"},
        {"[]", "Invalid metadata.json format"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        testsupport::writeFile(folder() / "metadata.json", row.json);
        // A new engine for each row, so that the comparison with the default configuration cannot
        // be disturbed by an earlier load.
        StreamingNemotronAsrManager fresh;
        EXPECT_EQ(asrErrorOf([&] { fresh.loadModels(folder()); }).message(), row.message);
        EXPECT_EQ(fresh.config(), NemotronStreamingConfig{});
    }

    // A model that fails to load fails the load with the model layer's error.
    testsupport::writeFile(folder() / "metadata.json", nemotrontest::metadataJson(smallGeometry()));
    StreamingNemotronAsrManager partial;
    // Puts a loader that throws in the place of the joint installed above.
    registry.add(folder() / "joint.mlmodelc", [](const ModelConfiguration&) -> std::shared_ptr<platform::ml::Model> {
        throw platform::ml::MLError(platform::ml::MLError::Kind::modelNotFound, "no joint");
    });
    EXPECT_THROW(partial.loadModels(folder()), platform::ml::MLError);
    // The metadata is taken over before the networks are loaded, so config() already shows the
    // folder's geometry although the load failed. This differs from the rows above, where the
    // metadata itself was refused.
    EXPECT_EQ(partial.config(), smallGeometry());
}

TEST(StreamingNemotronTensorsTest, EncoderMelAssemblyAndCacheTailWithThe2240msGeometry) {
    const NemotronStreamingConfig config;
    // A padded, strided mel of 225 frames: element (m, t) = 1000 m + t.
    const std::int64_t frames = 225;
    // Rows of 228 elements under a view of 225 leave a gap of three after each bin. Code that
    // walked the view as one dense block would go wrong from bin 1 on, and since each value
    // encodes its own position, a failed check shows which element was read.
    MultiArray storage({1, 128, frames + 3}, MultiArrayDataType::float32);
    const MultiArray mel = storage.view(0, {1, 128, frames}, storage.strides());
    for (std::int64_t m = 0; m < 128; ++m) {
        for (std::int64_t t = 0; t < frames; ++t) storage.setValue({0, m, t}, 1000.0 * m + t);
    }
    const MultiArray tail = StreamingNemotronAsrManager::melCacheTail(mel, config.preEncodeCache);
    ASSERT_EQ(tail.shape(), (MultiArray::Shape{1, 128, 9}));
    // Of 225 frames the last 9 are kept, 225 − 9 = 216 up to 224.
    EXPECT_EQ(tail.value({0, 7, 0}), 7000.0 + 216);
    EXPECT_EQ(tail.value({0, 7, 8}), 7000.0 + 224);

    const MultiArray first = StreamingNemotronAsrManager::assembleEncoderMel(mel, std::nullopt, config);
    const MultiArray next = StreamingNemotronAsrManager::assembleEncoderMel(mel, tail, config);
    ASSERT_EQ(first.shape(), (MultiArray::Shape{1, 128, 233}));
    for (std::int64_t column = 0; column < 233; ++column) {
        // A new frame sits 9 columns behind its own index: column 9 takes frame 0 and column 232
        // takes frame 223. Frame 224 is left out of the input and lives on only in the tail.
        const double fresh = 1000.0 * 3 + (column - 9);
        EXPECT_EQ(first.value({0, 3, column}), column < 9 ? 0.0 : fresh) << column;
        EXPECT_EQ(next.value({0, 3, column}), column < 9 ? 3000.0 + 216 + column : fresh) << column;
    }
    // A short chunk leaves the columns behind its frames zero; a short tail keeps what there is.
    const MultiArray shortMel = mel.view(0, {1, 128, 5}, mel.strides());
    // With 5 frames where 9 are wanted the tail is shorter, not padded.
    EXPECT_EQ(StreamingNemotronAsrManager::melCacheTail(shortMel, 9).shape(), (MultiArray::Shape{1, 128, 5}));
    const MultiArray shortInput = StreamingNemotronAsrManager::assembleEncoderMel(shortMel, std::nullopt, config);
    // Frames 0 to 4 fill columns 9 to 13, so column 13 holds frame 4 of bin 1, 1000 + 4, and
    // column 14 is the first one left at zero.
    EXPECT_EQ(shortInput.value({0, 1, 13}), 1004.0);
    EXPECT_EQ(shortInput.value({0, 1, 14}), 0.0);
}

TEST(StreamingNemotronTensorsTest, FramesStepsAndArgmax) {
    MultiArray encoded({1, 3, 4}, MultiArrayDataType::float32);
    // Element [0, d, f] holds 4d + f, so frame 2 reads 2, 6, 10: one value from each row, not
    // three neighbours.
    for (std::size_t i = 0; i < encoded.count(); ++i) encoded.setValue(i, static_cast<double>(i));
    const MultiArray frame = StreamingNemotronAsrManager::encoderFrame(encoded, 2);
    EXPECT_EQ(frame.shape(), (MultiArray::Shape{1, 3, 1}));
    EXPECT_EQ(frame.floatValues(), (std::vector<float>{2, 6, 10}));

    MultiArray decoderOut({1, 2, 3}, MultiArrayDataType::float32);
    // Element [0, i, t] holds 3i + t + 1. Only step t = 0 is taken, which gives 1 and 4 and
    // ignores the later steps.
    for (std::size_t i = 0; i < decoderOut.count(); ++i) decoderOut.setValue(i, static_cast<double>(i + 1));
    EXPECT_EQ(StreamingNemotronAsrManager::decoderStep(decoderOut).floatValues(), (std::vector<float>{1, 4}));

    const auto argmaxOf = [](std::vector<float> values, MultiArrayDataType type = MultiArrayDataType::float32) {
        MultiArray logits({1, 1, 1, static_cast<std::int64_t>(values.size())}, type);
        for (std::size_t i = 0; i < values.size(); ++i) logits.setValue(i, values[i]);
        return StreamingNemotronAsrManager::argmax(logits);
    };
    EXPECT_EQ(argmaxOf({0.5f, 0.9f, 0.9f, 0.1f}), 1);
    // All values are negative: a search that began with 0 as its maximum would never find a larger
    // one.
    EXPECT_EQ(argmaxOf({-3.0f, -1.0f, -2.0f}), 1);
    EXPECT_EQ(argmaxOf({0.5f, 0.25f, 0.75f}, MultiArrayDataType::float16), 2);
    EXPECT_EQ(argmaxOf({7.0f}), 0);
    // No logits means there is no index to return, so this is an error and not 0.
    EXPECT_THROW(argmaxOf({}), ASRError);
    // A two-dimensional array is refused before its elements are read as batch, channel and frame.
    EXPECT_THROW(StreamingNemotronAsrManager::encoderFrame(MultiArray({4, 2}, MultiArrayDataType::float32), 0),
                 ASRError);
}

// ---- Loading through the model hub ----

class StreamingNemotronHubTest : public StreamingNemotronAsrManagerTest {
protected:
    // The registry's base URL points at the loopback server, and requested waits return at once so
    // that failures do not slow the tests. The context keeps a pointer to `sleep`, which is
    // therefore a member and must live as long as the context is used.
    void SetUp() override {
        ModelRegistry::setBaseURL(hub.baseURL());
        sleep = [](std::chrono::nanoseconds, const std::stop_token&) {};
        context.sleep = &sleep;
        context.environment = fixedEnvironment({});
    }
    // The base URL is static state shared by the whole process; left in place, it would send later
    // tests to a server that no longer exists.
    void TearDown() override { ModelRegistry::setBaseURL(std::nullopt); }

    static constexpr std::string_view kRepo = "Quarnel/nemotron-speech-streaming-en-0.6b-coreml";

    void publish(std::string_view subdirectory) {
        const std::string prefix = std::string(subdirectory) + "/";
        // The hub fetches the repository's whole set, the preprocessor and fused model included.
        for (const char* bundle : {"encoder/encoder_int8.mlmodelc", "decoder.mlmodelc", "joint.mlmodelc",
                                   "decoder_joint.mlmodelc", "preprocessor.mlmodelc"}) {
            // One small file is enough to make each bundle a folder on the hub. Its content is
            // never read as a model, because the networks come from the registry.
            hub.addFile(kRepo, "main", testsupport::HubFile::of(prefix + bundle + "/coremldata.bin", "weights"));
        }
        nlohmann::json pieces = nlohmann::json::object();
        for (const auto& [id, piece] : kVocabulary) pieces[std::to_string(id)] = piece;
        hub.addFile(kRepo, "main", testsupport::HubFile::of(prefix + "tokenizer.json", pieces.dump()));
        hub.addFile(kRepo, "main",
                    testsupport::HubFile::of(prefix + "metadata.json", nemotrontest::metadataJson(smallGeometry())));
    }
    // The networks served where the download puts them, nothing on disk.
    void serveOnly(const fs::path& modelDir) {
        models = std::make_unique<NemotronScriptedModels>(smallGeometry(), tokensAt({{{0, 0}, {2}}}, kBlank));
        for (const auto& [name, model] :
             {std::pair{"encoder/encoder_int8.mlmodelc", models->encoder()}, {"decoder.mlmodelc", models->decoder()},
              {"joint.mlmodelc", models->joint()}, {"decoder_joint.mlmodelc", models->decoderJoint()}}) {
            // The init-capture gives each loader its own copy; the binding itself refers into the
            // list of pairs, which is gone when the loop ends.
            registry.add(modelDir / name, [model = model](const ModelConfiguration&) { return model; });
        }
    }

    testsupport::LoopbackModelHub hub;
    ModelHub::Sleep sleep;
    ModelHub::TransferContext context;
};

TEST_F(StreamingNemotronHubTest, APresentFolderLoadsWithoutTheNetwork) {
    const ModelConfiguration cpu{ComputeUnits::cpuOnly, true};
    struct Row {
        std::optional<NemotronChunkSize> size;
        std::string folderName;
    };
    // The requested size chooses only the folder. The geometry comes from the metadata inside it,
    // which is the small one in both rows.
    const Row rows[] = {{std::nullopt, "nemotron-streaming/2240ms"},
                        {NemotronChunkSize::ms1120, "nemotron-streaming/1120ms"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.folderName);
        NemotronScriptedModels scripted(smallGeometry(), tokensAt({{{0, 0}, {2}}}, kBlank));
        scripted.install(registry, folder(row.folderName), kVocabulary, false,
                         nemotrontest::metadataJson(smallGeometry()));
        StreamingNemotronAsrManager nemotron(std::nullopt, row.size);
        nemotron.loadModels(base(), cpu, {}, context);
        EXPECT_EQ(nemotron.configuration(), cpu);
        // The configuration passed to the load has to be in place before the models are created;
        // here the registry confirms that the decoder was loaded with it.
        EXPECT_EQ(registry.lastConfiguration(folder(row.folderName) / "decoder.mlmodelc"), cpu);
        nemotron.process(bufferOf(kChunk));
        EXPECT_EQ(nemotron.getPartialTranscript(), "world");
    }
    EXPECT_TRUE(hub.fileRequests().empty());
}

TEST_F(StreamingNemotronHubTest, AMissingFolderIsDownloadedThenLoaded) {
    // The hub's folder and the local one have different names: files published under
    // nemotron_coreml_560ms have to arrive in nemotron-streaming/560ms.
    publish("nemotron_coreml_560ms");
    const fs::path modelDir = folder("nemotron-streaming/560ms");
    serveOnly(modelDir);
    std::vector<DownloadProgress> progress;
    StreamingNemotronAsrManager nemotron(std::nullopt, NemotronChunkSize::ms560);
    nemotron.loadModels(base(), std::nullopt, [&](const DownloadProgress& report) { progress.push_back(report); },
                        context);

    EXPECT_FALSE(hub.fileRequests().empty());
    EXPECT_EQ(testsupport::readFile(modelDir / "encoder/encoder_int8.mlmodelc/coremldata.bin"), "weights");
    EXPECT_FALSE(progress.empty());
    EXPECT_EQ(nemotron.config(), smallGeometry());
    // No configuration was passed to this load, so the one from the constructor is still in force.
    EXPECT_EQ(registry.lastConfiguration(modelDir / "joint.mlmodelc"),
              (ModelConfiguration{ComputeUnits::cpuAndNeuralEngine, true}));
    nemotron.process(bufferOf(kChunk));
    EXPECT_EQ(nemotron.getPartialTranscript(), "world");
    // The download brings the fused model along, so the engine decodes with it; in the test above
    // it was absent from the folder.
    EXPECT_GT(models->decoderJoint()->predictionCount(), 0u);
}

TEST_F(StreamingNemotronHubTest, AFailingHubReachesTheCaller) {
    StreamingNemotronAsrManager nemotron;
    // Nothing is published: the listing of the repository's folder is refused.
    EXPECT_THROW(nemotron.loadModels(base(), std::nullopt, {}, context), DownloadError);
    // The failed download leaves the engine as it was created, without models, and later calls are
    // refused in the usual way.
    EXPECT_EQ(asrErrorOf([&] { nemotron.processBufferedAudio(); }).kind(), ASRError::Kind::notInitialized);
}

}  // namespace
}  // namespace coravox
