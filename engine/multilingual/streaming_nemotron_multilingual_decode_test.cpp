/*
 * Drives decodeChunk through its token loop with scripted encoder and decoder models, so that the
 * expected tokens, times and state can be worked out by hand. A LoopRig loads the scripts into a
 * manager; at each step the TokenScript sees the token fed and the frame, and answers with a token
 * or the blank. Tests then read back a StreamState snapshot, the recorded model calls and the
 * partial texts. They cover the choice of step model, the frame clock, prefetching on another
 * thread, the energy gate and the rollback that lets a failed chunk be retried. By default a chunk
 * yields two frames, so frame 2 opens the second chunk.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/multilingual/multilingual_rms_gate.h"
#include "engine/multilingual/streaming_nemotron_multilingual_asr_manager.h"
#include "engine/multilingual/testing/multilingual_manager_models.h"
#include "engine/multilingual/testing/multilingual_scripted_decoders.h"
#include "engine/multilingual/testing/multilingual_scripted_encoders.h"
#include "engine/multilingual/testing/streaming_nemotron_multilingual_asr_manager_probe.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

using LoopManager = StreamingNemotronMultilingualAsrManager;
using LoopProbe = StreamingNemotronMultilingualAsrManagerProbe;
using multilingualencodertest::EncoderGate;
using multilingualencodertest::EncoderScript;
using multilingualencodertest::ProjectionType;
using multilingualencodertest::ScriptedEncoder;
using multilingualmanagertest::kEnglishTag;
using multilingualmanagertest::kGermanTag;
using multilingualsteptest::Geometry;
using multilingualsteptest::ModelOptions;
using multilingualsteptest::ScriptedDecoders;
using multilingualsteptest::TokenScript;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// The tokenizer's pieces 1 "▁guten" and 4 "▁tag"; 7 is the blank, the last of 8 logits.
constexpr std::int64_t kLoopGuten = 1;
// After piece 1 this reads "guten tag" in the partial transcript: the "▁" marks the start of a
// word and turns into the space between the two.
constexpr std::int64_t kLoopTag = 4;
// Also the token fed to the first step of a stream, before anything has been emitted, so a script
// can recognise the start by last == kLoopBlank.
constexpr std::int64_t kLoopBlank = 7;
// 160 ms at 16 kHz, which is 160 samples for each of the 16 mel frames in loopConfig(). It covers
// two encoder frames of 80 ms, so one decoded chunk moves absoluteFrameBase on by 2.
constexpr std::int64_t kLoopChunkSamples = 2560;

// Which step models a rig loads.
enum LoopModels : unsigned {
    // Flags to be combined with |. kB1 and kB3 answer with logits and kB2 with a finished token
    // id; kB3 also needs the encoder's projection.
    kB1 = 1,
    kB2 = 2,
    kB3 = 4,
    // The two bare models only work as a pair. Tests load kBareDecoder alone to get a set that
    // loads but has no decode path.
    kBareDecoder = 8,
    kBareJoint = 16,
    kBare = kBareDecoder | kBareJoint,
};

// The smallest geometry that still exercises the loop. The widths and layer count have to agree
// with the Geometry that LoopRig gives its scripted decoders, since both describe the same arrays.
NemotronMultilingualStreamingConfig loopConfig() {
    NemotronMultilingualStreamingConfig config;
    config.chunkMelFrames = 16;
    config.totalMelFrames = 25;
    // Pieces take 0 to 6 and the blank follows directly, so vocabSize and blankIdx are the same
    // number and the models have 7 + 1 = 8 logits.
    config.vocabSize = kLoopBlank;
    config.blankIdx = kLoopBlank;
    config.encoderDim = 4;
    config.decoderHidden = 4;
    config.decoderLayers = 2;
    config.cacheChannelShape = {1, 2, 3, 4};
    config.cacheTimeShape = {1, 2, 4, 2};
    // Ids listed here are treated as language tags: they join the token ids but get no timing and
    // stay out of the transcript text.
    config.langTagTokenIds = {kEnglishTag, kGermanTag};
    return config;
}

// A 440 Hz sine at 16 kHz. Its RMS is about amplitude / √2, so 0.3 gives roughly 0.21, well above
// the 0.01 threshold the gate tests use. The amplitude also makes chunks differ, so a mix-up
// between them shows in the mel cache.
std::vector<float> loopChunk(float amplitude, std::int64_t samples = kLoopChunkSamples) {
    std::vector<float> chunk(static_cast<std::size_t>(samples));
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        chunk[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / 16000));
    }
    return chunk;
}

// The stream-wide index of the frame a step sees (the stand-in encoders write it in element 0).
std::int64_t loopFrame(const std::vector<float>& frame) { return std::lround(frame.at(0)); }

// Emits `token` once on each frame `on` accepts, unless it is the token fed.
TokenScript emitOnce(std::function<bool(std::int64_t frame)> on, std::int64_t token = kLoopGuten) {
    // `last` survives blanks and chunk ends, because a blank does not replace the token fed next.
    // So even an `on` that accepts each frame emits a single time, until some other token comes
    // between: with frames 0 and 1 accepted, frame 0 gives the token and frame 1 a blank.
    return [on = std::move(on), token](std::int64_t last, const std::vector<float>& frame) {
        return on(loopFrame(frame)) && last != token ? token : kLoopBlank;
    };
}

// A manager over scripted step models and a scripted encoder, loaded from a shared set.
struct LoopRig {
    // Members are initialised in the order they are declared, not in the order of the
    // constructor's list: the folder must exist before the tokenizer is written into it, and
    // config before the encoder is built from it.
    testsupport::TempDir folder;
    NemotronMultilingualStreamingConfig config = loopConfig();
    std::shared_ptr<const NemotronMultilingualTokenizer> tokenizer =
        multilingualmanagertest::writeTaggedTokenizer(folder.path());
    ScriptedDecoders decoders;
    ScriptedEncoder encoder;
    LoopManager manager;
    // Filled by the callback the constructor installs, one entry per delivered partial, until a
    // test installs a callback of its own.
    std::vector<std::string> partials;

    // `options` is keyed by step model name and changes how that one model behaves, for instance
    // by leaving out an output. The environment defaults to one without variables, so that
    // switches set on the machine do not reach the manager.
    LoopRig(unsigned models, TokenScript script, EncoderScript encoderScript = {},
            Environment environment = fixedEnvironment({}), std::map<std::string, ModelOptions> options = {})
        : decoders(Geometry{2, 4, 4, 640, 8, 1}, std::move(script)),
          encoder(multilingualencodertest::makeScriptedEncoder(config, encoderScript)),
          manager(std::nullopt, std::move(environment)) {
        auto model = [&](unsigned flag, std::string_view name) -> LoopProbe::ModelPtr {
            // A null model tells the manager that the set lacks this one, which is how a test
            // narrows the decode paths.
            if (!(models & flag)) return nullptr;
            auto found = options.find(std::string(name));
            return decoders.model(name, found == options.end() ? ModelOptions{} : found->second);
        };
        LoopProbe::Models set;
        set.encoder = encoder.model;
        set.decoder = model(kBareDecoder, multilingualsteptest::kDecoder);
        set.joint = model(kBareJoint, multilingualsteptest::kJoint);
        set.decoderJoint = model(kB1, multilingualsteptest::kDecoderJoint);
        set.decoderJointArgmax = model(kB2, multilingualsteptest::kDecoderJointArgmax);
        set.decoderJointNoEncProj = model(kB3, multilingualsteptest::kDecoderJointNoEncProj);
        set.tokenizer = tokenizer;
        // encoderScript is still needed here, so the initialiser list above must not move from it.
        manager.loadFromShared(LoopProbe::makeShared(std::move(set), encoderScript.stateful, config));
        // The callback holds the rig's address, so a rig has to stay where it was built and must
        // not be copied or moved.
        manager.setPartialCallback([this](const std::string& text) { partials.push_back(text); });
    }

    // The models run, in call order. A step on the bare path leaves two entries, "decoder" and
    // "joint"; a fused step leaves one.
    std::vector<std::string> stepModels() const {
        std::vector<std::string> names;
        for (const auto& prediction : decoders.predictions()) names.push_back(prediction.model);
        return names;
    }

    // Tells foreground encoding from prefetching: a foreground run happens on the thread that
    // called decodeChunk, a prefetch on another one. Each matching call adds 1 through the bool.
    std::size_t encoderCallsOn(std::thread::id thread) const {
        std::size_t calls = 0;
        for (const auto& call : encoder.recorder->calls()) calls += call.thread == thread;
        return calls;
    }

    // A snapshot whose arrays are still the manager's own, which is what lets sameArray()
    // recognise an untouched one. To change the stream, edit the snapshot and hand it back through
    // LoopProbe::setStreamState.
    LoopProbe::StreamState state() const { return LoopProbe::streamState(manager); }

    // Parks a chunk of `frames` frames, frame t holding t in element 0, as if a prefetch had made it.
    void parkEncoded(std::int64_t frames) {
        // Shape [1, encoderDim, T], with time last. Zero frames is allowed and gives an empty
        // chunk that still counts as parked.
        MultiArray encoded({1, config.encoderDim, frames}, MultiArrayDataType::float32);
        // Numbering starts at 0 whatever the stream has decoded before, so scripts that look at
        // the frame index see 0 and 1 for parkEncoded(2).
        for (std::int64_t t = 0; t < frames; ++t) encoded.setValue({0, 0, t}, static_cast<double>(t));
        LoopProbe::StreamState s = state();
        s.prefetchedEncoded = encoded;
        // Without a projection the parked chunk cannot take the kB3 path, so tests that park
        // frames load kB1 or a set with no path.
        s.prefetchedEncoderProj.reset();
        LoopProbe::setStreamState(manager, s);
    }
};

// Compares identity, not contents: two arrays holding the same values are still different here.
// Two empty optionals count as the same, an empty and a filled one do not. Where contents matter,
// compare values() instead.
bool sameArray(const std::optional<MultiArray>& a, const std::optional<MultiArray>& b) {
    if (!a || !b) return !a && !b;
    return a->isSameArray(*b);
}

// What a failed chunk must leave exactly as it found it.
void expectSameStream(const LoopProbe::StreamState& after, const LoopProbe::StreamState& before) {
    // Tokens, timings and language are appended to or set while the chunk decodes, so a failure
    // halfway through must take back the entries of the frames already done.
    EXPECT_EQ(after.accumulatedTokenIds, before.accumulatedTokenIds);
    EXPECT_EQ(after.accumulatedTokenTimings, before.accumulatedTokenTimings);
    EXPECT_EQ(after.firstDetectedLanguage, before.firstDetectedLanguage);
    EXPECT_EQ(after.lastToken, before.lastToken);
    // The identity check is stricter than equal numbers: the manager has to put back the very
    // arrays it had, not recomputed ones.
    EXPECT_TRUE(sameArray(after.hState, before.hState));
    EXPECT_TRUE(sameArray(after.cState, before.cState));
    EXPECT_TRUE(sameArray(after.cacheChannel, before.cacheChannel));
    EXPECT_TRUE(sameArray(after.cacheTime, before.cacheTime));
    EXPECT_TRUE(sameArray(after.cacheLen, before.cacheLen));
    EXPECT_TRUE(sameArray(after.melCache, before.melCache));
    // A parked chunk is consumed when decoding starts, so after a failure it has to return to its
    // slot. Otherwise the retry would encode it again, from caches that have already moved past
    // it.
    EXPECT_TRUE(sameArray(after.prefetchedEncoded, before.prefetchedEncoded));
    EXPECT_TRUE(sameArray(after.prefetchedEncoderProj, before.prefetchedEncoderProj));
    EXPECT_EQ(after.absoluteFrameBase, before.absoluteFrameBase);
    EXPECT_EQ(after.processedChunks, before.processedChunks);
    // The gate counts a quiet chunk before it is decoded. If a failure kept that count, the retry
    // would be the second quiet chunk in a row and be skipped.
    EXPECT_EQ(after.vadConsecutiveLowChunks, before.vadConsecutiveLowChunks);
}

// The processingFailed message a call throws; fails the test for anything else.
std::string processingFailure(const std::function<void()>& call) {
    try {
        call();
    } catch (const ASRError& error) {
        EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed) << error.what();
        return error.message();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "not an ASRError: " << error.what();
        // The text is still returned after the failure has been recorded, so the caller's
        // comparison also shows what came instead.
        return error.what();
    }
    ADD_FAILURE() << "nothing thrown";
    return {};
}

// One custom term over the pieces the scripts use. "▁guten" is the beginning of "Gutenberg" and
// "berg" its end, so an emitted "guten" leaves a partly matched term in the bias tail, which a
// rollback must restore as well.
std::unique_ptr<NemotronVocabularyBias> gutenBias() {
    return NemotronVocabularyBias::make({CustomVocabularyTerm("Gutenberg")},
                                        {{1, "\u2581guten"}, {4, "\u2581tag"}, {5, "berg"}});
}

// Switches the process-wide energy gate on for one test.
struct LoopGateOn {
    // The threshold is text because it goes in through an environment variable. Create the guard
    // before decoding any chunk and keep it for the whole test.
    explicit LoopGateOn(std::string threshold) {
        resetVadGateForTesting(fixedEnvironment({{"CORAVOX_VAD_RMS_THRESHOLD", std::move(threshold)}}));
    }
    // The gate is shared by the process, so without this reset later tests would have their quiet
    // chunks skipped.
    ~LoopGateOn() { resetVadGateForTesting(); }
};

// Compared word for word with the manager's message, so both have to change together.
constexpr const char* kNoDecodePath = "No decode path: need a fused decoder_joint (B1/B3/B2) or bare decoder+joint";

// Any exception other than an ASRError passes through and fails the test in GoogleTest itself.
void expectNotInitialized(const std::function<void()>& call) {
    try {
        call();
        ADD_FAILURE() << "nothing thrown";
    } catch (const ASRError& error) {
        EXPECT_EQ(error.kind(), ASRError::Kind::notInitialized);
    }
}

// Covers both ways of being unready: a manager that was not loaded, and one that was cleaned up
// after use. The call must be refused before it counts a chunk, runs a model or starts a prefetch.
TEST(MultilingualDecodeLoopTest, TheGuardRefusesAnUnreadyManagerWithoutChangingIt) {
    LoopManager fresh;
    expectNotInitialized([&] { fresh.decodeChunk(loopChunk(0.3f)); });
    EXPECT_EQ(fresh.chunkCount(), 0);
    EXPECT_TRUE(LoopProbe::streamState(fresh).accumulatedTokenIds.empty());

    LoopRig rig(kB1, emitOnce([](std::int64_t) { return true; }));
    rig.manager.decodeChunk(loopChunk(0.3f));
    rig.manager.cleanup();
    // Taken after cleanup(), because the question is what the refused call changes, not what
    // cleanup() does.
    const LoopProbe::StreamState before = rig.state();
    const std::size_t steps = rig.decoders.predictions().size();
    // The second chunk is passed so that a prefetch started ahead of the check would show up as a
    // second encoder call.
    expectNotInitialized([&] { rig.manager.decodeChunk(loopChunk(0.3f), loopChunk(0.3f)); });
    EXPECT_EQ(rig.manager.chunkCount(), 1);
    EXPECT_EQ(rig.decoders.predictions().size(), steps);
    EXPECT_EQ(rig.encoder.recorder->callCount(), 1u);
    expectSameStream(rig.state(), before);
}

// The script here has no blank to give, so a single step would leave tokens, a partial and a
// recorded prediction behind.
TEST(MultilingualDecodeLoopTest, AChunkWithoutFramesRunsNoStepButCountsAsProcessed) {
    // The second set has no decode path at all, which only a step would find out.
    for (const unsigned models : {unsigned{kB1}, unsigned{kBareDecoder}}) {
        SCOPED_TRACE(models);
        LoopRig rig(models, [](std::int64_t, const std::vector<float>&) { return kLoopGuten; });
        rig.parkEncoded(0);
        const LoopProbe::StreamState before = rig.state();

        rig.manager.decodeChunk(loopChunk(0.3f));

        const LoopProbe::StreamState after = rig.state();
        EXPECT_TRUE(rig.decoders.predictions().empty());
        EXPECT_TRUE(rig.partials.empty());
        EXPECT_TRUE(after.accumulatedTokenIds.empty());
        EXPECT_EQ(after.lastToken, kLoopBlank);
        EXPECT_TRUE(sameArray(after.hState, before.hState));
        EXPECT_TRUE(sameArray(after.cState, before.cState));
        EXPECT_EQ(after.absoluteFrameBase, before.absoluteFrameBase);
        // The chunk was consumed although it held nothing: it counts as processed, while the frame
        // clock stays put because no frames went by.
        EXPECT_EQ(after.processedChunks, before.processedChunks + 1);
        EXPECT_FALSE(after.prefetchedEncoded);
        EXPECT_EQ(rig.encoder.recorder->callCount(), 0u);  // the parked frames were taken
    }
}

// The limit keeps a model that yields no blank from holding the loop on one frame for ever.
// Reaching it differs from a blank: the last emission was accepted, so its decoder state and token
// carry over to the next frame.
TEST(MultilingualDecodeLoopTest, AFrameEndsAfterItsTenthEmissionWhichStillMovesTheDecoderOn) {
    // Frame 0 never yields a blank; frame 1 yields one at once.
    LoopRig rig(kB1, [](std::int64_t last, const std::vector<float>& frame) {
        if (loopFrame(frame) != 0) return kLoopBlank;
        return last == kLoopGuten ? kLoopTag : kLoopGuten;
    });
    rig.manager.decodeChunk(loopChunk(0.3f));

    const LoopProbe::StreamState state = rig.state();
    // The script alternates on the token fed: blank gives "guten", "guten" gives "tag", "tag"
    // gives "guten", up to ten.
    const std::vector<std::int64_t> ten{kLoopGuten, kLoopTag, kLoopGuten, kLoopTag, kLoopGuten, kLoopTag, kLoopGuten, kLoopTag, kLoopGuten, kLoopTag};
    EXPECT_EQ(state.accumulatedTokenIds, ten);
    ASSERT_EQ(state.accumulatedTokenTimings.size(), 10u);
    for (const TokenTiming& timing : state.accumulatedTokenTimings) EXPECT_EQ(timing.startTime, 0.0);

    const auto steps = rig.decoders.predictions();
    ASSERT_EQ(steps.size(), 11u);  // ten on frame 0, one on frame 1
    // Frame 1 starts from the tenth emission rather than from a blank or the token before it.
    EXPECT_EQ(steps[10].values.at("token").at(0), kLoopTag);
    // The scripted "h_out" adds 1 per step, "c_out" keeps the token fed in element 0: the state is
    // the tenth step's, and the blank's is dropped.
    EXPECT_EQ(state.lastToken, kLoopTag);
    // Ten accepted steps add up to 10. The eleventh returned a blank, and keeping its state would
    // show 11 here.
    for (double h : state.hState->values()) EXPECT_EQ(h, 10.0);
    // The tenth step was fed the ninth emission, "guten", and itself emitted "tag". So the state
    // holds "guten" while lastToken is already "tag".
    EXPECT_EQ(state.cState->value(0), kLoopGuten);
    EXPECT_EQ(state.absoluteFrameBase, 2);
}

// The script sees the encoder's frame 3, but the time comes from absoluteFrameBase plus the
// position within the chunk: 28 + 3 = 31, and 31 × 0.08 s = 2.48 s.
TEST(MultilingualDecodeLoopTest, ATokenIsTimedOnTheUtterancesFrameClock) {
    EncoderScript encoder;
    encoder.framesPerChunk = 4;
    LoopRig rig(kB1, emitOnce([](std::int64_t frame) { return frame == 3; }), encoder);
    LoopProbe::StreamState s = rig.state();
    // Pretends 28 frames went by. Only the clock moves; the scripted encoder still numbers its
    // frames from 0.
    s.absoluteFrameBase = 28;
    LoopProbe::setStreamState(rig.manager, s);

    rig.manager.decodeChunk(loopChunk(0.3f));

    const LoopProbe::StreamState state = rig.state();
    ASSERT_EQ(state.accumulatedTokenTimings.size(), 1u);
    const TokenTiming& timing = state.accumulatedTokenTimings[0];
    EXPECT_EQ(timing.token, "\u2581guten");
    EXPECT_EQ(timing.tokenId, kLoopGuten);
    EXPECT_DOUBLE_EQ(timing.startTime, 2.48);
    EXPECT_DOUBLE_EQ(timing.endTime, 2.56);
    // Exact on purpose, unlike the two lines above, which allow rounding: the end has to be
    // computed from the start by adding one frame length.
    EXPECT_EQ(timing.endTime, 0.08 + timing.startTime);
    EXPECT_EQ(timing.confidence, 1.0f);
    // The base moves on by all 4 frames of the chunk, not only up to the frame that emitted: 28 +
    // 4 = 32.
    EXPECT_EQ(state.absoluteFrameBase, 32);
}

// Traces a tag through the loop: it is fed to the decoder like other tokens, but yields neither
// text nor a timing. As a result token ids and timings do not line up by index; here there are 3
// ids and 1 timing.
TEST(MultilingualDecodeLoopTest, ALanguageTagIsEmittedWithoutATimeAndTheFirstOneNamesTheLanguage) {
    // Chunk 1: <de> then "guten" on frame 0; chunk 2: <en> on frame 2.
    LoopRig rig(kB1, [](std::int64_t last, const std::vector<float>& frame) {
        const std::int64_t f = loopFrame(frame);
        if (f == 0 && last == kLoopBlank) return kGermanTag;
        if (f == 0 && last == kGermanTag) return kLoopGuten;
        if (f == 2 && last == kLoopGuten) return kEnglishTag;
        return kLoopBlank;
    });
    rig.manager.decodeChunk(loopChunk(0.3f));
    EXPECT_EQ(rig.manager.detectedLanguage(), "de");
    rig.manager.decodeChunk(loopChunk(0.3f));

    const LoopProbe::StreamState state = rig.state();
    EXPECT_EQ(state.accumulatedTokenIds, (std::vector<std::int64_t>{kGermanTag, kLoopGuten, kEnglishTag}));
    ASSERT_EQ(state.accumulatedTokenTimings.size(), 1u);
    EXPECT_EQ(state.accumulatedTokenTimings[0].tokenId, kLoopGuten);
    EXPECT_EQ(state.accumulatedTokenTimings[0].startTime, 0.0);
    // <en> in the second chunk does not replace the language: the first tag of the stream stays.
    EXPECT_EQ(rig.manager.detectedLanguage(), "de");
    // The tag is the token fed next, and the last one the decoder keeps.
    EXPECT_EQ(rig.decoders.predictions()[1].values.at("token").at(0), kGermanTag);
    EXPECT_EQ(state.lastToken, kEnglishTag);
    // The second chunk emitted only a tag. That still delivers a partial, with the text unchanged.
    EXPECT_EQ(rig.partials, (std::vector<std::string>{"guten", "guten"}));
}

// A partial carries the whole transcript so far, not just the new words, and a chunk that emits
// nothing delivers none.
TEST(MultilingualDecodeLoopTest, ThePartialTranscriptFollowsEachChunkThatEmitted) {
    // Chunk 1 says "guten" on frame 0, chunk 2 "tag" on frame 2, chunk 3 nothing.
    LoopRig rig(kB1, [](std::int64_t last, const std::vector<float>& frame) {
        const std::int64_t f = loopFrame(frame);
        // Frame 6 belongs to the fourth chunk (frames 6 and 7), which is decoded below with the
        // callback that throws.
        if ((f == 0 || f == 6) && last != kLoopGuten) return kLoopGuten;
        if (f == 2 && last != kLoopTag) return kLoopTag;
        return kLoopBlank;
    });
    const std::vector<std::vector<std::string>> expected{{"guten"}, {"guten", "guten tag"}, {"guten", "guten tag"}};
    for (const auto& partials : expected) {
        rig.manager.decodeChunk(loopChunk(0.3f));
        EXPECT_EQ(rig.partials, partials);  // delivered before the call returned
    }

    // A callback that throws costs the stream nothing: the chunk is complete, its prefetch kept.
    rig.manager.setPartialCallback([](const std::string&) { throw std::runtime_error("callback broke"); });
    ScopedAppLogTap tap{"NemotronMultilingualStreaming"};
    rig.manager.decodeChunk(loopChunk(0.3f), loopChunk(0.3f));
    const LoopProbe::StreamState state = rig.state();
    EXPECT_EQ(state.accumulatedTokenIds, (std::vector<std::int64_t>{kLoopGuten, kLoopTag, kLoopGuten}));
    EXPECT_EQ(state.processedChunks, 4);
    EXPECT_EQ(state.absoluteFrameBase, 8);
    // The prefetch holds frames 8 and 9 for a fifth chunk. Losing it would be costly, since those
    // frames would need encoding again.
    EXPECT_TRUE(state.prefetchedEncoded);
    EXPECT_EQ(tap.messages(AppLogger::Level::error),
              std::vector<std::string>{"Partial transcript callback failed: callback broke"});
}

// The order the table spells out: kB3 when the chunk has a projection; then kB2, unless a bias is
// active and another path with logits can run; then kB1; then the bare pair. kB2 picks the token
// itself, so a bias has no logits to act on there.
TEST(MultilingualDecodeLoopTest, EachStepTakesTheFirstPathItsModelsAndTheBiasAllow) {
    const std::string b1(multilingualsteptest::kDecoderJoint), b2(multilingualsteptest::kDecoderJointArgmax),
        b3(multilingualsteptest::kDecoderJointNoEncProj), bare("bare"), none("none");
    struct Row {
        unsigned models;
        // Without the bias, with and without a projection; then with the bias.
        std::string plain, plainUnprojected, biased, biasedUnprojected;
    };
    // For example kB1 | kB2 | kB3 without a projection rules out kB3: plain decoding then takes
    // kB2, while a bias moves it to kB1. With kB2 | kB3 only kB2 is left, so it runs even with the
    // bias set.
    const Row rows[] = {
        {kB1, b1, b1, b1, b1},
        {kB2, b2, b2, b2, b2},  // a bias needs a decoder with logits to be active
        {kB3, b3, none, b3, none},
        {kB1 | kB2, b2, b2, b1, b1},
        {kB1 | kB3, b3, b1, b3, b1},
        {kB2 | kB3, b3, b2, b3, b2},
        {kB1 | kB2 | kB3, b3, b2, b3, b1},
        {kBare, bare, bare, bare, bare},
        {kBare | kB2, b2, b2, bare, bare},
    };
    for (const Row& row : rows) {
        for (const bool biased : {false, true}) {
            for (const bool projected : {true, false}) {
                const std::string& path = biased ? (projected ? row.biased : row.biasedUnprojected)
                                                 : (projected ? row.plain : row.plainUnprojected);
                SCOPED_TRACE(std::to_string(row.models) + (biased ? " biased" : "") +
                             (projected ? " projected" : "") + " → " + path);
                EncoderScript encoder;
                // Leaving the projection out is the only difference between the two encoders, so a
                // change of path comes from that alone.
                encoder.projection = projected ? ProjectionType::float32 : ProjectionType::none;
                LoopRig rig(row.models, emitOnce([](std::int64_t frame) { return frame == 0; }), encoder);
                if (biased) LoopProbe::setVocabularyBias(rig.manager, gutenBias());
                if (path == none) {
                    EXPECT_EQ(processingFailure([&] { rig.manager.decodeChunk(loopChunk(0.3f)); }), kNoDecodePath);
                    // The missing path shows at the first step, before any model has run.
                    EXPECT_TRUE(rig.decoders.predictions().empty());
                    continue;
                }
                rig.manager.decodeChunk(loopChunk(0.3f));
                // Two steps on frame 0 (the token, then a blank), one on frame 1.
                const std::vector<std::string> one =
                    path == bare ? std::vector<std::string>{"decoder", "joint"} : std::vector<std::string>{path};
                std::vector<std::string> expected;
                // On the bare path this gives decoder, joint three times over, six entries in all.
                for (int step = 0; step < 3; ++step) expected.insert(expected.end(), one.begin(), one.end());
                EXPECT_EQ(rig.stepModels(), expected);
                EXPECT_EQ(rig.state().accumulatedTokenIds, std::vector<std::int64_t>{kLoopGuten});
            }
        }
    }
}

// A model that loaded but fails is not replaced by the next path: the kB3 | kB1 row ends with the
// kB3 message although kB1 could have run.
TEST(MultilingualDecodeLoopTest, AStepsFailureEndsTheChunkWithItsOwnMessage) {
    struct Row {
        unsigned models;
        std::string model, output, message;
    };
    const Row rows[] = {
        {kB3 | kB1, std::string(multilingualsteptest::kDecoderJointNoEncProj), "logits",
         "B3+B1 fused decoder_joint_noencproj failed"},
        {kB2, std::string(multilingualsteptest::kDecoderJointArgmax), "token_id",
         "Triple-fused decoder_joint_argmax failed"},
        {kB1, std::string(multilingualsteptest::kDecoderJoint), "logits", "Fused decoder_joint failed"},
        {kBare, std::string(multilingualsteptest::kDecoder), "decoder_out", "Decoder failed"},
        {kBare, std::string(multilingualsteptest::kJoint), "logits", "Joint failed"},
        {kBareDecoder, "", "", kNoDecodePath},
    };
    // A quiet chunk under the energy gate: the run of quiet chunks it started is taken back too.
    const LoopGateOn gate("0.01");
    const std::vector<float> quiet(kLoopChunkSamples, 0.0f);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        std::map<std::string, ModelOptions> options;
        // The model runs but leaves out the output the step reads, which is what makes the step
        // fail.
        if (!row.model.empty()) options[row.model].missingOutputs = {row.output};
        LoopRig rig(row.models, emitOnce([](std::int64_t) { return true; }), {}, fixedEnvironment({}), options);
        const LoopProbe::StreamState before = rig.state();
        // The first quiet chunk in a row is still decoded, so it does get as far as the failing
        // step. The second argument adds a prefetch whose result has to be dropped as well.
        EXPECT_EQ(processingFailure([&] { rig.manager.decodeChunk(quiet, loopChunk(0.3f)); }), row.message);
        expectSameStream(rig.state(), before);
        EXPECT_TRUE(rig.partials.empty());
        // Decode time is added only for a chunk that completes.
        EXPECT_EQ(rig.manager.decNanos(), 0u);
    }
}

// The prefetch works on the encoder while the chunk decodes. If decodeChunk threw without waiting,
// the encoder could still be running when the caller retries or destroys the manager.
TEST(MultilingualDecodeLoopTest, AFailedChunkWaitsForTheNextChunksEncoderFirst) {
    // The parked frames spare the foreground encoder, so only the prefetch meets the gate. The
    // step's failure comes once the prefetch is inside the encoder; with no decode path it comes at
    // once, and the prefetch may give up before it reaches the encoder.
    for (const bool stepFails : {true, false}) {
        SCOPED_TRACE(stepFails);
        auto gate = std::make_shared<EncoderGate>();
        EncoderScript encoder;
        encoder.gate = gate;
        LoopRig rig(stepFails ? kB1 : kBareDecoder,
                    [gate](std::int64_t, const std::vector<float>&) -> std::int64_t {
                        // Holds the step back until the prefetch has reached the encoder, so that
                        // the failure surely meets a running prefetch.
                        gate->waitForArrivals(1, std::chrono::seconds(10));
                        throw std::runtime_error("scripted step failure");
                    },
                    encoder);
        rig.parkEncoded(2);

        // Runs on its own thread because the call has to stay blocked while this thread looks on
        // and then opens the gate.
        auto chunk = std::async(std::launch::async, [&] { rig.manager.decodeChunk(loopChunk(0.3f), loopChunk(0.3f)); });
        if (gate->waitForArrivals(1, stepFails ? std::chrono::milliseconds(10000) : std::chrono::milliseconds(300))) {
            // The step has failed by now or is about to, yet the call may not return: the encoder
            // is still held at the closed gate.
            EXPECT_EQ(chunk.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
            gate->open();
        } else {
            // Only the set without a decode path may end without reaching the encoder, as its
            // failure does not wait for the prefetch.
            EXPECT_FALSE(stepFails);
        }
        try {
            chunk.get();
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::exception& error) {
            // The script's runtime_error comes out unwrapped, whereas the manager's own failure is
            // an ASRError with its prefix in what().
            EXPECT_STREQ(error.what(), stepFails ? "scripted step failure"
                                                 : (std::string("ASR processing failed: ") + kNoDecodePath).c_str());
        }
        // Each encoder call that began has also ended, so nothing was left running when the
        // exception came out.
        EXPECT_EQ(rig.encoder.recorder->finishedCount(), rig.encoder.recorder->callCount());
        EXPECT_EQ(rig.encoder.recorder->callCount(), gate->arrivals());
        gate->open();
        // The parked frames are back for a retry; the prefetch's result was dropped.
        EXPECT_TRUE(rig.state().prefetchedEncoded);
        EXPECT_EQ(rig.state().cacheLen->value(0), 1.0);
    }
}

// Tokens on frames 0, 3, 6 … ("guten") and 1, 4, 7 … ("tag"): a stream decoded from caches that
// disagree by a chunk shows other tokens at other times.
TokenScript everyThirdFrame() {
    // Over three chunks, frames 0 to 5 give guten, tag, blank, guten, tag, blank. The check
    // against `last` ends each frame after one token, since the second step on it is fed that same
    // token.
    return [](std::int64_t last, const std::vector<float>& frame) {
        const std::int64_t f = loopFrame(frame);
        const std::int64_t token = f % 3 == 0 ? kLoopGuten : f % 3 == 1 ? kLoopTag : kLoopBlank;
        return token != last ? token : kLoopBlank;
    };
}

// What a caller or a later chunk can observe of a stream, copied out as plain values. Two rigs do
// not share arrays, so they are compared by content and not with sameArray().
struct LoopOutcome {
    std::vector<std::int64_t> ids;
    std::vector<TokenTiming> timings;
    std::vector<double> cacheChannel, cacheTime, cacheLen, melCache;
    std::vector<std::string> partials;

    friend bool operator==(const LoopOutcome&, const LoopOutcome&) = default;
};

// The caches are dereferenced without a check, so call this on a rig whose stream holds them, as
// after a decoded chunk.
LoopOutcome outcomeOf(const LoopRig& rig) {
    const LoopProbe::StreamState s = rig.state();
    return {s.accumulatedTokenIds, s.accumulatedTokenTimings, s.cacheChannel->values(), s.cacheTime->values(),
            s.cacheLen->values(),  s.melCache->values(),      rig.partials};
}

// Runs one stream with prefetching on and with it switched off, and expects tokens, times, caches
// and partials to agree. The first row sets the reference for the others.
TEST(MultilingualDecodeLoopTest, ThePrefetchChangesNothingButWhereTheEncoderRuns) {
    const std::vector<std::vector<float>> chunks{loopChunk(0.3f), loopChunk(0.1f), loopChunk(0.5f)};
    struct Row {
        std::optional<std::string> disable;  // CORAVOX_DISABLE_TRIPLE_STAGE
        bool prefetched;
    };
    std::optional<LoopOutcome> reference;
    // The switch goes by the variable being present, not by its value: empty and "0" both turn
    // prefetching off.
    for (const Row& row : {Row{std::nullopt, true}, Row{"", false}, Row{"0", false}}) {
        SCOPED_TRACE(row.disable.value_or("unset"));
        std::map<std::string, std::string, std::less<>> variables;
        if (row.disable) variables["CORAVOX_DISABLE_TRIPLE_STAGE"] = *row.disable;
        LoopRig rig(kB1, everyThirdFrame(), {}, fixedEnvironment(variables));
        const auto self = std::this_thread::get_id();
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            const std::uint64_t encNanos = rig.manager.encNanos();
            const std::size_t ownRuns = rig.encoderCallsOn(self);
            const bool parked = rig.state().prefetchedEncoded.has_value();
            // The first chunk has nothing parked. Later ones do when prefetching is on, because
            // each call was given the chunk after it.
            EXPECT_EQ(parked, row.prefetched && i > 0);
            if (i + 1 < chunks.size()) {
                rig.manager.decodeChunk(chunks[i], chunks[i + 1]);
            } else {
                rig.manager.decodeChunk(chunks[i]);
            }
            // A parked chunk runs no encoder of its own and adds no encoder time.
            EXPECT_EQ(rig.encoderCallsOn(self), ownRuns + (parked ? 0 : 1));
            if (parked) {
                // The second chunk is parked and itself starts a prefetch of the third, yet
                // encoder time stands still. So the time of a prefetch is not counted here.
                EXPECT_EQ(rig.manager.encNanos(), encNanos);
            }
        }
        EXPECT_EQ(rig.encoder.recorder->callCount(), 3u);
        EXPECT_FALSE(rig.state().prefetchedEncoded);
        EXPECT_EQ(rig.state().processedChunks, 3);
        EXPECT_EQ(rig.state().absoluteFrameBase, 6);
        const LoopOutcome outcome = outcomeOf(rig);
        EXPECT_EQ(outcome.ids, (std::vector<std::int64_t>{kLoopGuten, kLoopTag, kLoopGuten, kLoopTag}));
        if (!reference) reference = outcome;
        EXPECT_EQ(outcome, *reference);
    }
}

// Such an encoder carries its own state from chunk to chunk, so running it ahead would move that
// state on before the current chunk is known to succeed. The next chunk passed in is ignored, and
// both runs happen on the calling thread.
TEST(MultilingualDecodeLoopTest, AStatefulEncoderIsNeverPrefetched) {
    EncoderScript encoder;
    encoder.stateful = true;
    LoopRig rig(kB1, everyThirdFrame(), encoder);
    ASSERT_TRUE(rig.state().encoderState);
    rig.manager.decodeChunk(loopChunk(0.3f), loopChunk(0.1f));
    EXPECT_FALSE(rig.state().prefetchedEncoded);
    rig.manager.decodeChunk(loopChunk(0.1f));
    EXPECT_EQ(rig.encoderCallsOn(std::this_thread::get_id()), 2u);
    EXPECT_EQ(rig.encoder.recorder->callCount(), 2u);
    EXPECT_EQ(rig.state().accumulatedTokenIds, (std::vector<std::int64_t>{kLoopGuten, kLoopTag, kLoopGuten}));
}

// Compares a rig that fails and retries with one that does not fail. Any leftover of the failed
// try would show as a doubled "guten", a shifted time or caches one chunk ahead.
TEST(MultilingualDecodeLoopTest, AFailedChunkLeavesTheStreamAsItWasSoARetryDecodesItOnce) {
    // Chunk 2 holds frames 2 and 3; frame 3 emits "guten", and the step after it fails. With the
    // chunk parked by the first chunk's prefetch, or encoded in the foreground.
    for (const bool parked : {false, true}) {
        SCOPED_TRACE(parked);
        // Shared with the script by pointer, so the test can arm and disarm the failure after the
        // rig has taken the script. Atomic, so no assumption is made about the thread a step runs
        // on.
        auto armed = std::make_shared<std::atomic<bool>>(false);
        const TokenScript base = everyThirdFrame();
        LoopRig rig(kB1, [armed, base](std::int64_t last, const std::vector<float>& frame) {
            // last == kLoopGuten is what places the failure after the emission: frame 3 is first
            // fed "tag" and emits "guten", and the next step throws. By then a token, a timing and
            // bias progress must be undone.
            if (armed->load() && loopFrame(frame) == 3 && last == kLoopGuten) throw std::runtime_error("decoder broke");
            return base(last, frame);
        });
        LoopRig reference(kB1, base);
        const std::vector<float> one = loopChunk(0.3f), two = loopChunk(0.1f), three = loopChunk(0.5f);
        for (LoopRig* r : {&rig, &reference}) {
            // Set on both rigs, so that the bias tail can be checked after the rollback and again
            // at the end.
            LoopProbe::setVocabularyBias(r->manager, gutenBias());
            if (parked) {
                r->manager.decodeChunk(one, two);
            } else {
                r->manager.decodeChunk(one);
            }
        }
        const LoopProbe::StreamState before = rig.state();
        const auto tail = LoopProbe::vocabularyBiasTail(rig.manager);
        ASSERT_EQ(before.prefetchedEncoded.has_value(), parked);

        armed->store(true);
        try {
            rig.manager.decodeChunk(two, three);
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "decoder broke");
        }
        expectSameStream(rig.state(), before);
        EXPECT_EQ(LoopProbe::vocabularyBiasTail(rig.manager), tail);
        // The one partial comes from the first chunk; the failed one delivered nothing although it
        // had emitted a token.
        EXPECT_EQ(rig.partials.size(), 1u);

        armed->store(false);
        const std::size_t ownRuns = rig.encoderCallsOn(std::this_thread::get_id());
        rig.manager.decodeChunk(two, three);
        // A parked chunk is taken again from its slot.
        EXPECT_EQ(rig.encoderCallsOn(std::this_thread::get_id()), ownRuns + (parked ? 0 : 1));
        reference.manager.decodeChunk(two, three);
        // The last chunk is decoded without a successor, which uses up what the call before it
        // parked.
        for (LoopRig* r : {&rig, &reference}) r->manager.decodeChunk(three);
        EXPECT_EQ(outcomeOf(rig), outcomeOf(reference));
        EXPECT_EQ(outcomeOf(rig).ids, (std::vector<std::int64_t>{kLoopGuten, kLoopTag, kLoopGuten, kLoopTag}));
        EXPECT_EQ(LoopProbe::vocabularyBiasTail(rig.manager), LoopProbe::vocabularyBiasTail(reference.manager));
        EXPECT_EQ(rig.state().lastToken, reference.state().lastToken);
        EXPECT_EQ(rig.state().hState->values(), reference.state().hState->values());
        EXPECT_EQ(rig.state().absoluteFrameBase, 6);
    }
}

// A failing prefetch must not fail the chunk being decoded, which is complete in itself. It costs
// a warning and leaves the slot empty, so the next call encodes that chunk.
TEST(MultilingualDecodeLoopTest, AFailedPrefetchOnlyLeavesTheNextChunkToTheForeground) {
    EncoderScript encoder;
    encoder.failure = "encoder broke";
    LoopRig rig(kB1, emitOnce([](std::int64_t frame) { return frame == 1; }), encoder);
    // The scripted encoder fails on any run, so the current chunk has to come from parked frames.
    // That leaves the prefetch as the only encoder call.
    rig.parkEncoded(2);
    const LoopProbe::StreamState before = rig.state();
    ScopedAppLogTap tap{"NemotronMultilingualStreaming"};

    rig.manager.decodeChunk(loopChunk(0.3f), loopChunk(0.3f));

    const LoopProbe::StreamState after = rig.state();
    EXPECT_EQ(after.accumulatedTokenIds, std::vector<std::int64_t>{kLoopGuten});
    EXPECT_EQ(rig.partials, std::vector<std::string>{"guten"});
    EXPECT_EQ(after.absoluteFrameBase, 2);
    EXPECT_EQ(after.processedChunks, 1);
    EXPECT_EQ(after.lastToken, kLoopGuten);
    EXPECT_FALSE(after.prefetchedEncoded);
    // The failed prefetch may not leave caches behind, or the next foreground run would start from
    // a chunk that was not encoded.
    EXPECT_TRUE(sameArray(after.cacheChannel, before.cacheChannel));
    EXPECT_TRUE(sameArray(after.cacheLen, before.cacheLen));
    EXPECT_EQ(rig.encoder.recorder->callCount(), 1u);
    EXPECT_EQ(tap.messages(AppLogger::Level::warning),
              std::vector<std::string>{
                  "Prefetch of the next chunk failed: encoder broke; it will be encoded when it is decoded"});
}

// By default the token and its length are written into buffers made at load and reused at each
// step. The switch, or a missing buffer, makes the loop build new arrays instead; the numbers fed
// must be the same either way.
TEST(MultilingualDecodeLoopTest, TheTokenSwitchMakesNewTokenArraysAtEveryStep) {
    struct Row {
        std::optional<std::string> disable;  // CORAVOX_DISABLE_TOKEN_PREALLOC
        bool tokenBuffer;                     // tokenInputBuf made at load
        bool tokenFromBuffer, lengthFromBuffer;
    };
    // An empty value also counts as set. Without the token buffer only the token falls back to a
    // new array; the length keeps its own buffer.
    const Row rows[] = {
        {std::nullopt, true, true, true},
        {"", true, false, false},
        {"1", true, false, false},
        {std::nullopt, false, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.disable.value_or("unset") + (row.tokenBuffer ? "" : " without a token buffer"));
        std::map<std::string, std::string, std::less<>> variables;
        if (row.disable) variables["CORAVOX_DISABLE_TOKEN_PREALLOC"] = *row.disable;
        LoopRig rig(kB1, emitOnce([](std::int64_t frame) { return frame == 0; }), {}, fixedEnvironment(variables));
        if (!row.tokenBuffer) LoopProbe::setTokenInputBuf(rig.manager, std::nullopt);
        rig.manager.decodeChunk(loopChunk(0.3f));

        const LoopProbe::Plumbing plumbing = LoopProbe::plumbing(rig.manager);
        const auto steps = rig.decoders.predictions();
        ASSERT_EQ(steps.size(), 3u);
        // Step 1 starts from the blank and emits "guten". Step 2, still on frame 0, is fed "guten"
        // and returns a blank, and so is step 3 on frame 1.
        const std::vector<double> fed{kLoopBlank, kLoopGuten, kLoopGuten};
        for (std::size_t i = 0; i < steps.size(); ++i) {
            // `values` holds what the array contained when the step ran. `arrays` would not do
            // here: with the buffer reused, all three entries are one array that now shows the
            // last token.
            EXPECT_EQ(steps[i].values.at("token"), std::vector<double>{fed[i]});
            EXPECT_EQ(steps[i].values.at("token_length"), std::vector<double>{1});
            EXPECT_EQ(row.tokenBuffer && steps[i].arrays.at("token").isSameArray(*plumbing.tokenInputBuf),
                      row.tokenFromBuffer);
            EXPECT_EQ(steps[i].arrays.at("token_length").isSameArray(*plumbing.tokenLenBuf), row.lengthFromBuffer);
        }
        if (row.tokenBuffer) {
            // The last token written remains in a used buffer. An unused one still reads 0, which
            // no step here was fed.
            EXPECT_EQ(plumbing.tokenInputBuf->value(0), row.tokenFromBuffer ? kLoopGuten : 0);
        }
        EXPECT_EQ(plumbing.tokenLenBuf->value(0), 1);
    }
}

// Skipping takes two quiet chunks in a row. A skipped chunk runs no model and delivers nothing,
// but its time still passes, so later tokens keep their place in the audio.
TEST(MultilingualDecodeLoopTest, TheGateSkipsTheSecondQuietChunkAndCountsItsFramesOnTheClock) {
    const LoopGateOn gate("0.01");
    // One token at the first frame of every decoded chunk, "guten" and "tag" in turn.
    LoopRig rig(kB1, [](std::int64_t last, const std::vector<float>& frame) {
        const std::int64_t f = loopFrame(frame);
        const std::int64_t token = f % 4 == 0 ? kLoopGuten : kLoopTag;
        return f % 2 == 0 && last != token ? token : kLoopBlank;
    });
    // 17920 samples are 1.12 s, or 14 frames of 80 ms, and that is what a skipped chunk adds to
    // the clock. The scripted encoder still gives two frames for a chunk of this length, so
    // decoded chunks add only 2.
    const std::vector<float> speech = loopChunk(0.3f, 17920), quiet(17920, 0.0f);

    rig.manager.decodeChunk(speech);
    rig.manager.decodeChunk(quiet);  // the first quiet chunk is still decoded
    const LoopProbe::StreamState before = rig.state();
    rig.manager.decodeChunk(quiet);
    const LoopProbe::StreamState skipped = rig.state();
    EXPECT_EQ(rig.partials.size(), 2u);
    rig.manager.decodeChunk(speech);

    EXPECT_EQ(rig.manager.chunkCount(), 4);
    EXPECT_EQ(rig.manager.vadSkipCount(), 1);
    EXPECT_EQ(rig.encoder.recorder->callCount(), 3u);
    EXPECT_EQ(skipped.absoluteFrameBase, before.absoluteFrameBase + 14);
    LoopProbe::StreamState expected = before;
    expected.absoluteFrameBase += 14;
    // The skipped chunk is counted as quiet too, so the run stands at 2 until speech sets it back
    // to 0.
    expected.vadConsecutiveLowChunks = 2;
    expectSameStream(skipped, expected);

    const LoopProbe::StreamState state = rig.state();
    ASSERT_EQ(state.accumulatedTokenTimings.size(), 3u);
    // Frames 0, 2 and, after the 14 skipped ones, 18.
    EXPECT_DOUBLE_EQ(state.accumulatedTokenTimings[1].startTime, 0.16);
    // The two decoded chunks brought the clock to 4 and the skipped one to 18, so the speech
    // chunk's first frame starts at 1.44 s. The encoder, which did not see the skipped chunk,
    // calls that frame 4.
    EXPECT_DOUBLE_EQ(state.accumulatedTokenTimings[2].startTime, 18 * 0.08);
    // chunkCount() includes the skipped chunk and is 4; processedChunks counts only the decoded
    // ones.
    EXPECT_EQ(state.processedChunks, 3);
    EXPECT_EQ(state.vadConsecutiveLowChunks, 0);
}

// The step buffers are made at load for 4 encoder values and a fixed projection width. A wrong
// `encoded` refuses the chunk, as each path needs it; a wrong projection only rules out kB3, and
// kB1 decodes from `encoded`.
TEST(MultilingualDecodeLoopTest, OutputsThatDoNotFitTheStepBuffersAreNeverCopiedIntoThem) {
    struct Row {
        std::string what;
        std::optional<std::int64_t> encodedWidth, projectionWidth, projectionRows;
        std::string path;  // the step model that decodes; empty: the chunk is refused
    };
    const std::string b1(multilingualsteptest::kDecoderJoint), b3(multilingualsteptest::kDecoderJointNoEncProj);
    const Row rows[] = {
        {"fits", std::nullopt, std::nullopt, std::nullopt, b3},
        {"encoded wider", 8, std::nullopt, std::nullopt, ""},
        {"encoded narrower", 2, std::nullopt, std::nullopt, ""},
        {"projection wider", std::nullopt, 700, std::nullopt, b1},
        {"projection narrower", std::nullopt, 320, std::nullopt, b1},
        {"projection short of a row", std::nullopt, std::nullopt, 1, b1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EncoderScript encoder;
        encoder.flexibleOutputShapes = true;  // so that only the chunk's own shapes tell
        encoder.encodedWidth = row.encodedWidth;
        if (row.projectionWidth) encoder.projectionWidth = *row.projectionWidth;
        encoder.projectionRows = row.projectionRows;
        LoopRig rig(kB1 | kB3, emitOnce([](std::int64_t frame) { return frame == 0; }), encoder);
        // Both buffers must exist before the chunk is decoded; otherwise the rows would not show
        // that a misfit keeps the loop from using them.
        ASSERT_TRUE(LoopProbe::plumbing(rig.manager).encoderStepBuf);
        ASSERT_TRUE(LoopProbe::plumbing(rig.manager).encoderProjStepBuf);
        const LoopProbe::StreamState before = rig.state();
        ScopedAppLogTap tap{"NemotronMultilingualStreaming"};
        if (row.path.empty()) {
            EXPECT_EQ(processingFailure([&] { rig.manager.decodeChunk(loopChunk(0.3f)); }),
                      "Encoder output \"encoded\" has the shape [1, " + std::to_string(*row.encodedWidth) +
                          ", 2], not [1, 4, T]");
            // The shape is found wrong after the encoder has run, so its new caches have to be
            // dropped too.
            expectSameStream(rig.state(), before);
            EXPECT_TRUE(rig.decoders.predictions().empty());
            continue;
        }
        rig.manager.decodeChunk(loopChunk(0.3f));
        EXPECT_EQ(rig.stepModels(), std::vector<std::string>(3, row.path));
        EXPECT_EQ(rig.state().accumulatedTokenIds, std::vector<std::int64_t>{kLoopGuten});
        // One warning for the chunk, not one for each of its three steps; a projection that fits
        // gives none.
        EXPECT_EQ(tap.messages(AppLogger::Level::warning).size(), row.path == b1 ? 1u : 0u);
    }
}

}  // namespace
}  // namespace coravox
