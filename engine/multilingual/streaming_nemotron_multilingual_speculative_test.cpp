/*
 * Drives StreamingNemotronMultilingualAsrManager through chunks of scripted encoder output and
 * checks the windowed decode route: its windows, the drain of a hit frame, what is rolled back on
 * failure, and its agreement with the per-frame loop. SpecRig loads scripted models into a
 * manager, and its decode writes a running frame index into the encoder output and the projection,
 * so a TokenScript can answer from the last token and the frame alone. The tests then read the
 * recorded predictions, the window counters and the stream state. Models and environment are fixed
 * when a rig is built; bias, logit shape and buffers are set before the decode they affect.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/core/asr_error.h"
#include "engine/multilingual/streaming_nemotron_multilingual_asr_manager.h"
#include "engine/multilingual/testing/multilingual_manager_models.h"
#include "engine/multilingual/testing/multilingual_scripted_batched_joint.h"
#include "engine/multilingual/testing/multilingual_scripted_decoders.h"
#include "engine/multilingual/testing/multilingual_scripted_encoders.h"
#include "engine/multilingual/testing/streaming_nemotron_multilingual_asr_manager_probe.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

using SpecProbe = StreamingNemotronMultilingualAsrManagerProbe;
using multilingualsteptest::BatchedJointOptions;
using multilingualsteptest::Geometry;
using multilingualsteptest::ModelOptions;
using multilingualsteptest::ScriptedBatchedJoint;
using multilingualsteptest::ScriptedDecoders;
using multilingualsteptest::TokenScript;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// Pieces 1 "▁guten" and 4 "▁tag" of the tagged tokenizer; 7 is the blank, the last of 8 logits.
constexpr std::int64_t kSpecGuten = 1;
constexpr std::int64_t kSpecTag = 4;
// Ids 0 to 6 are real tokens, so an expression such as x % kSpecBlank can yield any of them but
// never the blank itself.
constexpr std::int64_t kSpecBlank = 7;
// Must equal the projection width decodeSpeculativelyLocked insists on, 640; with any other value
// a chunk on the windowed route is refused before a window runs.
constexpr std::int64_t kSpecWidth = 640;

// Bit flags, joined with | to say which models a rig loads. The windowed route needs kSpecDecoder
// and kSpecBatched together; the remaining flags supply the step models that drain a hit frame.
// kSpecDecoder with kSpecJoint forms the bare pair, in which the same decoder serves both the
// windows and the drain.
enum SpecModels : unsigned {
    kSpecDecoder = 1,
    kSpecJoint = 2,
    kSpecB1 = 4,
    kSpecB2 = 8,
    kSpecB3 = 16,
    kSpecBatched = 32,
};

NemotronMultilingualStreamingConfig specConfig() {
    NemotronMultilingualStreamingConfig config;
    config.chunkMelFrames = 16;
    config.totalMelFrames = 25;
    config.vocabSize = kSpecBlank;
    config.blankIdx = kSpecBlank;
    // SpecRig::decode sizes the encoder output from this dimension, while the projection has its
    // own width, kSpecWidth.
    config.encoderDim = 4;
    config.decoderHidden = 4;
    config.decoderLayers = 2;
    config.cacheChannelShape = {1, 2, 3, 4};
    config.cacheTimeShape = {1, 2, 4, 2};
    // These two ids are the ones emitSpeculativeTokenLocked treats as language tags; a token
    // outside the set leaves the detected language alone.
    config.langTagTokenIds = {multilingualmanagertest::kEnglishTag, multilingualmanagertest::kGermanTag};
    return config;
}

// Recovers the stream index that SpecRig::decode stored in element 0. The index may have passed
// through float16, which holds whole numbers exactly up to 2048; the longest stream here has 60
// frames, so rounding returns the index unchanged.
std::int64_t specFrame(const std::vector<float>& frame) { return std::lround(frame.at(0)); }

// `token` once on each frame `on` accepts (not again right after itself), else blank.
TokenScript specEmitOnce(std::function<bool(std::int64_t)> on, std::int64_t token = kSpecGuten) {
    // The test on `last` is what ends a frame: once the token is out, the next step on the same
    // frame sees last == token and gets the blank. Because blanks do not change the last token, a
    // second accepted frame later in the stream stays blank too, unless another token came in
    // between.
    return [on = std::move(on), token](std::int64_t last, const std::vector<float>& frame) {
        return on(specFrame(frame)) && last != token ? token : kSpecBlank;
    };
}

struct SpecRigOptions {
    Environment environment = fixedEnvironment({});
    std::map<std::string, ModelOptions> stepOptions;
    BatchedJointOptions batched;
    // Replaces the decoder when set (built from the rig's scripted decoders).
    std::function<SpecProbe::ModelPtr(ScriptedDecoders&)> decoder;
};

// One manager with its scripted models and tokenizer folder. The member order matters: `batched`
// is built from `decoders`, so it has to be declared after it, and the manager comes later still,
// so it is destroyed before the scripts that its models came from.
struct SpecRig {
    testsupport::TempDir folder;
    NemotronMultilingualStreamingConfig config = specConfig();
    ScriptedDecoders decoders;
    ScriptedBatchedJoint batched;
    StreamingNemotronMultilingualAsrManager manager;
    // Stream index of the next chunk's first frame. It grows with each decode, so a script and the
    // recorded rows see one continuous numbering: after chunks of 0 and 10 frames, the next chunk
    // starts at 10.
    std::int64_t frameBase = 0;

    SpecRig(unsigned models, const TokenScript& script, SpecRigOptions options = {})
        : decoders(Geometry{2, 4, 4, kSpecWidth, 8, 1}, script),
          batched(decoders, script, options.batched),
          manager(std::nullopt, options.environment) {
        // Gives a null model when the flag is not set, which is how the manager learns that a
        // route is unavailable; otherwise builds the named model with its entry in stepOptions, or
        // with default options when there is none.
        auto step = [&](unsigned flag, std::string_view name) -> SpecProbe::ModelPtr {
            if (!(models & flag)) return nullptr;
            const auto found = options.stepOptions.find(std::string(name));
            return decoders.model(name, found == options.stepOptions.end() ? ModelOptions{} : found->second);
        };
        SpecProbe::Models set;
        set.encoder = multilingualencodertest::makeScriptedEncoder(config, {}).model;
        set.decoder = (models & kSpecDecoder) && options.decoder ? options.decoder(decoders)
                                                                 : step(kSpecDecoder, multilingualsteptest::kDecoder);
        set.joint = step(kSpecJoint, multilingualsteptest::kJoint);
        set.decoderJoint = step(kSpecB1, multilingualsteptest::kDecoderJoint);
        set.decoderJointArgmax = step(kSpecB2, multilingualsteptest::kDecoderJointArgmax);
        set.decoderJointNoEncProj = step(kSpecB3, multilingualsteptest::kDecoderJointNoEncProj);
        if (models & kSpecBatched) set.jointNoEncProjBatched = batched.model();
        set.tokenizer = multilingualmanagertest::writeTaggedTokenizer(folder.path());
        manager.loadFromShared(SpecProbe::makeShared(std::move(set), false, config));
    }

    // Decodes a chunk of `frames` frames, frame t holding its stream index in element 0 of both
    // the encoder output and the projection (as the encoder stand-ins write them).
    void decode(std::int64_t frames, MultiArrayDataType projection = MultiArrayDataType::float32,
                bool withProjection = true) {
        // The two arrays order their axes differently: the encoder output is [1, features, frames]
        // and the projection [1, frames, features], hence the swapped indices in the loop below.
        // Both must carry the same index for a frame, as a window judges the projection while the
        // drain may also read the encoder output.
        MultiArray encoded({1, config.encoderDim, frames}, MultiArrayDataType::float32);
        MultiArray proj({1, frames, kSpecWidth}, projection);
        for (std::int64_t t = 0; t < frames; ++t) {
            encoded.setValue({0, 0, t}, static_cast<double>(frameBase + t));
            proj.setValue({0, t, 0}, static_cast<double>(frameBase + t));
            // A second known value beside the index lets a test tell that a row was copied feature
            // by feature, and not just at its first element.
            encoded.setValue({0, 1, t}, 0.5);
            proj.setValue({0, t, 1}, 0.5);
        }
        // Advanced before the chunk is decoded, so the numbering moves on even if decodeChunk
        // throws.
        frameBase += frames;
        // With no projection the windowed route cannot run, even when its models are loaded, and
        // the chunk goes through the per-frame loop.
        SpecProbe::setPrefetched(manager, encoded, withProjection ? std::optional(proj) : std::nullopt);
        manager.decodeChunk(std::vector<float>(2560, 0.0f));
    }

    std::size_t stepCalls(std::string_view name) const { return decoders.predictions(name).size(); }
    SpecProbe::StreamState state() const { return SpecProbe::streamState(manager); }
};

// Runs the call and returns the message of the ASRError it throws, also checking that its kind is
// processingFailed. If nothing is thrown, the test is marked as failed and an empty message comes
// back, so the caller's comparison reports it as well. Exceptions of other types pass through to
// the test framework.
std::string specFailure(const std::function<void()>& call) {
    try {
        call();
    } catch (const ASRError& error) {
        EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed) << error.what();
        return error.message();
    }
    ADD_FAILURE() << "nothing thrown";
    return {};
}

// Turns start times back into frame indices at 0.08 seconds a frame. Rounding is needed because
// the quotient need not be exact: a start of 0.24 may divide to just under 3, which truncation
// would make 2. Tokens that have no timing, such as language tags, do not appear in the result.
std::vector<std::int64_t> specTimingFrames(const SpecProbe::StreamState& state) {
    std::vector<std::int64_t> frames;
    for (const auto& timing : state.accumulatedTokenTimings) frames.push_back(std::lround(timing.startTime / 0.08));
    return frames;
}

// Twenty frames in windows of eight: t goes 0, 8, 16, and the last window judges min(20 - 16, 8) =
// 4 frames.
TEST(MultilingualSpeculativeTest, AllBlankFramesAreConsumedAWindowAtATime) {
    SpecRig rig(kSpecDecoder | kSpecBatched | kSpecB1, specEmitOnce([](std::int64_t) { return false; }));
    rig.decode(20);

    const auto calls = rig.batched.calls();
    ASSERT_EQ(calls.size(), 3u);
    const std::vector<std::int64_t> starts{0, 8, 16};
    const std::vector<std::int64_t> lengths{8, 8, 4};
    for (std::size_t w = 0; w < 3; ++w) {
        ASSERT_EQ(calls[w].rows.size(), 8u);
        EXPECT_EQ(calls[w].decoderToken, kSpecBlank);
        for (std::int64_t j = 0; j < 8; ++j) {
            const auto& row = calls[w].rows[static_cast<std::size_t>(j)];
            if (j < lengths[w]) {
                EXPECT_EQ(row[0], static_cast<float>(starts[w] + j)) << "window " << w << " row " << j;
                EXPECT_EQ(row[1], 0.5f);
            } else {
                // The batch array is reused between windows, so the unused tail has to be cleared
                // each time. Without that, rows 4 to 7 of the third window would still hold frames
                // 12 to 15 of the second.
                EXPECT_EQ(row, std::vector<float>(kSpecWidth, 0.0f)) << "window " << w << " row " << j;
            }
        }
    }
    // One decoder prediction serves a whole window, since blanks leave the last token and the
    // state as they were: three predictions for twenty frames.
    EXPECT_EQ(rig.stepCalls(multilingualsteptest::kDecoder), 3u);
    EXPECT_EQ(rig.decoders.predictions().size(), 3u);  // no step model ran
    EXPECT_EQ(rig.manager.specWindowsTotal(), 3);
    EXPECT_EQ(rig.manager.specWindowsAllBlank(), 3);
    EXPECT_EQ(rig.manager.specWindowsHitNonBlank(), 0);
    const auto state = rig.state();
    EXPECT_TRUE(state.accumulatedTokenIds.empty());
    EXPECT_EQ(state.lastToken, kSpecBlank);
    EXPECT_EQ(state.absoluteFrameBase, 20);
}

// The first window covers frames 0 to 7 and hits at 3. Its verdict on frames 4 to 7 is discarded,
// because it was reached with the state before the token, and those frames are judged again in a
// window over 4 to 11; the last one covers 12 to 19.
TEST(MultilingualSpeculativeTest, AHitDrainsItsFrameAndTheNextWindowStartsAfterIt) {
    SpecRig rig(kSpecDecoder | kSpecBatched | kSpecB1, specEmitOnce([](std::int64_t f) { return f == 3; }));
    const MultiArray hBefore = *rig.state().hState;
    rig.decode(20);

    const auto calls = rig.batched.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].rows[0][0], 0.0f);
    EXPECT_EQ(calls[1].rows[0][0], 4.0f);  // not 8
    // The second window's decoder must run on the token just emitted; a stale blank here would
    // mean the hit was not committed before the window began.
    EXPECT_EQ(calls[1].decoderToken, kSpecGuten);
    EXPECT_EQ(calls[2].rows[0][0], 12.0f);
    EXPECT_EQ(rig.manager.specWindowsTotal(), 3);
    EXPECT_EQ(rig.manager.specWindowsHitNonBlank(), 1);
    EXPECT_EQ(rig.manager.specWindowsAllBlank(), 2);

    // One drain step on frame 3, fed the window's token; it is blank.
    const auto drain = rig.decoders.predictions(multilingualsteptest::kDecoderJoint);
    ASSERT_EQ(drain.size(), 1u);
    EXPECT_EQ(drain[0].values.at("token").at(0), kSpecGuten);
    EXPECT_EQ(drain[0].values.at("encoder").at(0), 3.0);

    const auto state = rig.state();
    EXPECT_EQ(state.accumulatedTokenIds, std::vector<std::int64_t>{kSpecGuten});
    EXPECT_EQ(specTimingFrames(state), std::vector<std::int64_t>{3});
    EXPECT_EQ(state.lastToken, kSpecGuten);
    // The state committed with the token is the window decoder's: h moved on by one step.
    EXPECT_EQ(state.hState->value(std::size_t{0}), hBefore.value(std::size_t{0}) + 1.0);
    // The window's decoder ran with the blank as its last token, and that is the value expected
    // here. The drain's step ran with kSpecGuten and chose the blank, so its h_out and c_out are
    // dropped; committing them would advance the state a second time for one token.
    EXPECT_EQ(state.cState->value(std::size_t{0}), kSpecBlank);
}

// Checks the cap that keeps a frame from looping without end: one token from the window and nine
// from the drain, whose counter runs from 0 to 8.
TEST(MultilingualSpeculativeTest, AFrameThatNeverGivesBlankEmitsTenTokens) {
    // Frame 5 alternates two words forever; T = 6 < K: one window whose rows 6 and 7 are zeros,
    // and after the drain of the last frame nothing else runs.
    const TokenScript script = [](std::int64_t last, const std::vector<float>& frame) {
        // Starting from the blank, the first answer is kSpecGuten, then kSpecTag, and so on. The
        // tokens at even positions are therefore kSpecGuten, and the tenth, at position 9, is
        // kSpecTag, which is also the final lastToken.
        if (specFrame(frame) != 5) return kSpecBlank;
        return last == kSpecGuten ? kSpecTag : kSpecGuten;
    };
    SpecRig rig(kSpecDecoder | kSpecBatched | kSpecB3, script);
    rig.decode(6);

    ASSERT_EQ(rig.batched.callCount(), 1u);
    EXPECT_EQ(rig.batched.calls()[0].rows[6], std::vector<float>(kSpecWidth, 0.0f));
    // Nine and not ten: the window's own token needs no step, and the drain returns right after
    // emitting its ninth token without asking for a closing blank.
    EXPECT_EQ(rig.stepCalls(multilingualsteptest::kDecoderJointNoEncProj), 9u);
    const auto state = rig.state();
    ASSERT_EQ(state.accumulatedTokenIds.size(), 10u);
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(state.accumulatedTokenIds[i], i % 2 == 0 ? kSpecGuten : kSpecTag);
    }
    EXPECT_EQ(specTimingFrames(state), std::vector<std::int64_t>(10, 5));
    EXPECT_EQ(state.lastToken, kSpecTag);
    EXPECT_EQ(rig.manager.specWindowsTotal(), 1);
    EXPECT_EQ(rig.manager.specWindowsHitNonBlank(), 1);
}

// Two tokens are emitted on one frame but a single timing is recorded, as the tag adds to the
// token ids and not to the timings. The tag still feeds the next step as the last token, so the
// script can follow it with a word.
TEST(MultilingualSpeculativeTest, ADrainedLanguageTagSetsTheLanguageWithoutATiming) {
    // Frame 2: the German tag from the window, then "guten" from the drain, then blank. The token
    // buffer unset: every prediction gets an array of its own and the field stays unset.
    const TokenScript script = [](std::int64_t last, const std::vector<float>& frame) {
        if (specFrame(frame) != 2) return kSpecBlank;
        if (last == kSpecBlank) return multilingualmanagertest::kGermanTag;
        return last == multilingualmanagertest::kGermanTag ? kSpecGuten : kSpecBlank;
    };
    SpecRig rig(kSpecDecoder | kSpecBatched | kSpecB1, script);
    // Without the shared buffer, the token arrays of successive predictions must be distinct. The
    // check below compares neighbouring predictions for this.
    SpecProbe::setTokenInputBuf(rig.manager, std::nullopt);
    rig.decode(5);

    const auto state = rig.state();
    EXPECT_EQ(state.accumulatedTokenIds, (std::vector<std::int64_t>{multilingualmanagertest::kGermanTag, kSpecGuten}));
    EXPECT_EQ(specTimingFrames(state), std::vector<std::int64_t>{2});
    EXPECT_EQ(state.firstDetectedLanguage, "de");
    EXPECT_EQ(state.lastToken, kSpecGuten);
    EXPECT_FALSE(SpecProbe::plumbing(rig.manager).tokenInputBuf);
    const auto steps = rig.decoders.predictions();
    // The batched joint keeps its own record of calls, so these four are predictions of the
    // decoder and the drain's step model. The first window stops at frame 2, and the second covers
    // frames 3 and 4.
    ASSERT_EQ(steps.size(), 4u);  // the window at 0, two drain steps on frame 2, the window at 3
    for (std::size_t i = 1; i < steps.size(); ++i) {
        EXPECT_FALSE(steps[i].arrays.at("token").isSameArray(steps[i - 1].arrays.at("token")));
    }
    EXPECT_EQ(steps[1].values.at("token").at(0), multilingualmanagertest::kGermanTag);
    EXPECT_EQ(steps[2].values.at("token").at(0), kSpecGuten);
    EXPECT_EQ(steps[3].model, multilingualsteptest::kDecoder);
    EXPECT_EQ(steps[3].values.at("token").at(0), kSpecGuten);
}

// NaN and −∞ rows are blank in every layout and precision; the 16-bit forms decide as their
// 32-bit values do.
TEST(MultilingualSpeculativeTest, RowsOfNanOrNegativeInfinityAreBlankInEveryLayout) {
    struct Case {
        MultiArrayDataType logits;
        bool padded;
        MultiArrayDataType projection;
    };
    // Both logit types appear dense and padded, and each is paired with both projection types. A
    // float16 projection is converted element by element, and float16 logits go through
    // logitsScratch_ whatever their layout.
    const std::vector<Case> cases{{MultiArrayDataType::float32, false, MultiArrayDataType::float32},
                                  {MultiArrayDataType::float32, true, MultiArrayDataType::float16},
                                  {MultiArrayDataType::float16, false, MultiArrayDataType::float16},
                                  {MultiArrayDataType::float16, true, MultiArrayDataType::float32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.padded ? "padded " : "dense ") + std::string(platform::ml::dataTypeName(c.logits)));
        SpecRigOptions options;
        options.batched.logitsType = c.logits;
        options.batched.paddedLogits = c.padded;
        options.batched.nanFrames = [](std::int64_t f) { return f == 2; };
        options.batched.negativeInfinityFrames = [](std::int64_t f) { return f == 4; };
        SpecRig rig(kSpecDecoder | kSpecBatched | kSpecB1,
                    specEmitOnce([](std::int64_t f) { return f == 2 || f == 4 || f == 6; }), options);
        rig.decode(8, c.projection);
        const auto state = rig.state();
        EXPECT_EQ(state.accumulatedTokenIds, std::vector<std::int64_t>{kSpecGuten});
        EXPECT_EQ(specTimingFrames(state), std::vector<std::int64_t>{6});
        EXPECT_EQ(rig.manager.specWindowsHitNonBlank(), 1);
    }
}

// A model that behaves as `first` for its first prediction and as `later` from then on.
SpecProbe::ModelPtr specSwitchingModel(platform::ml::ModelDescription description, testsupport::SyntheticModel::Evaluate first,
                                testsupport::SyntheticModel::Evaluate later) {
    // The count is held through a shared pointer, so copies of the callable, which a model may
    // store, keep counting together. The test below uses the value before the increment: 0 selects
    // `first`, and later values select `later`.
    auto calls = std::make_shared<int>(0);
    return std::make_shared<testsupport::SyntheticModel>(
        std::move(description), [calls, first = std::move(first), later = std::move(later)](
                                    const platform::ml::FeatureProvider& input, platform::ml::ModelState* state,
                                    platform::ml::PredictionContext& output) {
            (*calls)++ == 0 ? first(input, state, output) : later(input, state, output);
        });
}

// The word at frame 1 makes the first window hit, so the step models are reached. In the drain
// cases that word has already been added to the stream when the failure comes, and the comparisons
// with `before` show that it is taken back.
TEST(MultilingualSpeculativeTest, EachFailingPredictionNamesItselfAndTheChunkIsUndone) {
    struct Case {
        std::string name;
        unsigned models;
        SpecRigOptions options;
        std::string message;
    };
    // Keyed by model name: SpecRig looks the options up under the name it builds the model with,
    // so the key must match that name exactly for the output to go missing.
    auto missing = [](std::string model, std::string output) {
        SpecRigOptions options;
        options.stepOptions[model].missingOutputs = {std::move(output)};
        return options;
    };
    SpecRigOptions noLogits;
    noLogits.batched.missingLogits = true;
    SpecRigOptions decoderLosesItsOutput;
    // In the bare pair the window and the drain share one decoder. If decoder_out were absent from
    // the start, the window would fail first with its own message, so the first prediction is
    // complete and the second, the drain's, lacks it. The description marks the output optional
    // because it has to fit both behaviours.
    decoderLosesItsOutput.decoder = [](ScriptedDecoders& decoders) {
        platform::ml::ModelDescription description = decoders.description(multilingualsteptest::kDecoder);
        description.outputDescriptionsByName.at("decoder_out").isOptional = true;
        return specSwitchingModel(std::move(description),
                                  decoders.evaluate(multilingualsteptest::kDecoder),
                                  decoders.evaluate(multilingualsteptest::kDecoder, ModelOptions{{"decoder_out"}, {}, false}));
    };
    const unsigned window = kSpecDecoder | kSpecBatched;
    std::vector<Case> cases;
    cases.push_back({"decoder", window | kSpecB1, missing("decoder", "c_out"), "Speculative decoder failed"});
    cases.push_back({"batched joint", window | kSpecB1, noLogits, "Speculative joint_noencproj_batched failed"});
    cases.push_back({"B3", window | kSpecB3, missing("decoder_joint_noencproj", "c_out"), "Drain B3+B1 failed"});
    cases.push_back({"B2", window | kSpecB2, missing("decoder_joint_argmax", "h_out"), "Drain B2 failed"});
    cases.push_back({"B1", window | kSpecB1, missing("decoder_joint", "logits"), "Drain B1 failed"});
    cases.push_back({"bare decoder", window | kSpecJoint, decoderLosesItsOutput, "Drain decoder failed"});
    cases.push_back({"bare joint", window | kSpecJoint, missing("joint", "logits"), "Drain joint failed"});
    cases.push_back({"no step model", window, {},
                     "No decode path: need a fused decoder_joint (B1/B3/B2) or bare decoder+joint"});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpecRig rig(c.models, specEmitOnce([](std::int64_t f) { return f == 1 || f == 9; }), c.options);
        const auto before = rig.state();
        EXPECT_EQ(specFailure([&] { rig.decode(12); }), c.message);
        const auto after = rig.state();
        EXPECT_EQ(after.accumulatedTokenIds, before.accumulatedTokenIds);
        EXPECT_EQ(after.accumulatedTokenTimings, before.accumulatedTokenTimings);
        EXPECT_EQ(after.lastToken, before.lastToken);
        // Identity and not just equal values: after a failed chunk the manager must hold the same
        // state array it had before.
        EXPECT_TRUE(after.hState->isSameArray(*before.hState));
        EXPECT_EQ(after.absoluteFrameBase, 0);
    }
}

// The batch array is made on the first call, before the return for an empty chunk, and is replaced
// only when its shape, type or contiguity no longer fits. The copy in `first` keeps the old array
// alive, so the identity checks compare two live arrays.
TEST(MultilingualSpeculativeTest, TheBatchIsKeptUntilTheWindowWidthChanges) {
    SpecRigOptions options;
    options.batched.otherWindows = {4};
    SpecRig rig(kSpecDecoder | kSpecBatched | kSpecB1, specEmitOnce([](std::int64_t) { return false; }), options);
    EXPECT_FALSE(SpecProbe::plumbing(rig.manager).encProjBatchReusable);
    rig.decode(0);  // made even when there is no frame to judge
    const auto first = SpecProbe::plumbing(rig.manager).encProjBatchReusable;
    ASSERT_TRUE(first);
    EXPECT_EQ(first->shape(), (MultiArray::Shape{1, 8, kSpecWidth}));
    EXPECT_EQ(rig.batched.callCount(), 0u);
    EXPECT_EQ(rig.manager.specWindowsTotal(), 0);

    rig.decode(10);
    EXPECT_TRUE(SpecProbe::plumbing(rig.manager).encProjBatchReusable->isSameArray(*first));

    SpecProbe::setJointNoEncProjBatchedK(rig.manager, 4);
    // With no options stored, the batched joint runs on fresh PredictionOptions instead of those
    // set up at load time for windows of eight.
    SpecProbe::setJointNoEncProjBatchedOptions(rig.manager, std::nullopt);
    rig.batched.clearCalls();
    rig.decode(10);
    const auto second = SpecProbe::plumbing(rig.manager).encProjBatchReusable;
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->isSameArray(*first));
    EXPECT_EQ(second->shape(), (MultiArray::Shape{1, 4, kSpecWidth}));
    ASSERT_EQ(rig.batched.callCount(), 3u);  // windows of 4, 4 and 2 frames
    // Frames 0 to 9 went to the earlier chunk, so this one holds 10 to 19 and its windows start at
    // 10, 14 and 18.
    EXPECT_EQ(rig.batched.calls()[2].rows[0][0], 18.0f);
}

// The setting can only turn the route off: values outside "0", "false" and "no", compared in lower
// case, leave it on. It never makes up for a missing projection, decoder or batched joint.
TEST(MultilingualSpeculativeTest, TheSwitchAndTheModelsChooseTheRoute) {
    struct Case {
        std::optional<std::string> value;
        unsigned models;
        bool projection;
        bool speculative;
    };
    const unsigned all = kSpecDecoder | kSpecBatched | kSpecB1;
    const std::vector<Case> cases{
        {std::nullopt, all, true, true},     {"", all, true, true},
        {"1", all, true, true},              {"yes", all, true, true},
        {"0", all, true, false},             {"false", all, true, false},
        {"FALSE", all, true, false},         {"no", all, true, false},
        {std::nullopt, all, false, false},   {std::nullopt, kSpecBatched | kSpecB1, true, false},
        {std::nullopt, kSpecDecoder | kSpecB1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)") + " models " + std::to_string(c.models) +
                     (c.projection ? " with" : " without") + " a projection");
        SpecRigOptions options;
        if (c.value) options.environment = fixedEnvironment({{"CORAVOX_ENABLE_SMART_SPECULATIVE", *c.value}});
        SpecRig rig(c.models, specEmitOnce([](std::int64_t f) { return f == 2; }), options);
        rig.decode(4, MultiArrayDataType::float32, c.projection);
        EXPECT_EQ(rig.batched.callCount() > 0, c.speculative);
        // Four frames with a word on frame 2. The per-frame loop takes one step on each of frames
        // 0, 1 and 3 and two on frame 2, the word and its closing blank: five. On the windowed
        // route only the closing blank on frame 2 needs a step. Both routes give the same tokens.
        EXPECT_EQ(rig.stepCalls(multilingualsteptest::kDecoderJoint), c.speculative ? 1u : 5u);
        EXPECT_EQ(rig.state().accumulatedTokenIds, std::vector<std::int64_t>{kSpecGuten});
    }
}

// The width is compared before the copy loop, which reads 640 values for each frame; a row of 320
// would be overrun. The message names the shape found and the one needed, and the batched joint is
// never called.
TEST(MultilingualSpeculativeTest, AProjectionNarrowerThanTheBatchIsRefused) {
    SpecRig rig(kSpecDecoder | kSpecBatched | kSpecB1, specEmitOnce([](std::int64_t f) { return f == 1; }));
    // Without step buffers the chunk's own check does not know the width.
    SpecProbe::setEncoderStepBuffers(rig.manager, std::nullopt, std::nullopt);
    MultiArray encoded({1, 4, 3}, MultiArrayDataType::float32);
    MultiArray proj({1, 3, 320}, MultiArrayDataType::float32);
    SpecProbe::setPrefetched(rig.manager, encoded, proj);
    EXPECT_EQ(specFailure([&] { rig.manager.decodeChunk(std::vector<float>(2560, 0.0f)); }),
              "Encoder output \"encoder_proj\" has the shape [1, 3, 320] for 3 frames, not [1, 3, 640]");
    EXPECT_EQ(rig.batched.callCount(), 0u);
}

TEST(MultilingualSpeculativeTest, ABiasChoosesWindowRowsEvenWhenTheStepPathIgnoresIt) {
    // Only the arg-max model for the drain: the bias is set but not active, so the drain's steps
    // pass it over while the window still applies it.
    SpecRig rig(kSpecDecoder | kSpecBatched | kSpecB2, specEmitOnce([](std::int64_t) { return false; }));
    // The scripted choice, here always the blank, scores 10, and kSpecGuten follows 0.5 behind at
    // 9.5. Without a bias the blank wins; a boost of more than 0.5 on kSpecGuten turns the row
    // into a hit.
    rig.decoders.setLogitShape({10.0f, 0.0f, {{kSpecGuten, 0.5f}}});
    SpecProbe::setVocabularyBias(rig.manager, NemotronVocabularyBias::make({CustomVocabularyTerm("Gutenberg")},
                                                                          {{1, "\u2581guten"}, {4, "\u2581tag"}, {5, "berg"}}));
    EXPECT_FALSE(rig.manager.vocabularyBiasActive());
    rig.decode(4);
    const auto state = rig.state();
    ASSERT_FALSE(state.accumulatedTokenIds.empty());
    EXPECT_EQ(state.accumulatedTokenIds[0], kSpecGuten);
    EXPECT_EQ(specTimingFrames(state)[0], 0);
    // The drain's arg-max steps ignore the bias and answer blank at once, so each window hit gives
    // one token and one step. The two counts agree however many tokens the bias lets through.
    EXPECT_EQ(rig.stepCalls(multilingualsteptest::kDecoderJointArgmax), state.accumulatedTokenIds.size());
}

// The windowed route and the per-frame loop, over the same random scripts, emit the same tokens
// at the same frames and leave the same decoder state, whatever the batch width, the step models,
// the precision and layout of the projection and the logits, and with or without a bias.
TEST(MultilingualSpeculativeTest, TheWindowedRouteDecodesAsThePerFrameLoop) {
    std::mt19937 random(20261230);
    const std::vector<unsigned> stepSets{kSpecB1, kSpecB3, kSpecB2, kSpecJoint, kSpecB1 | kSpecB2, kSpecB3 | kSpecJoint};
    for (int trial = 0; trial < 240; ++trial) {
        const std::uint32_t seed = random();
        // The settings come from remainders of the trial number, so they mix in a fixed pattern.
        // For trial % 4 equal to 0, 1, 2 and 3 the pairs are float32 without bias, float32 with
        // bias, float16 without and float16 with.
        const bool biased = trial % 2 == 1;
        const auto projection = trial % 4 < 2 ? MultiArrayDataType::float32 : MultiArrayDataType::float16;
        unsigned steps = stepSets[random() % stepSets.size()];
        // With the arg-max model alone a bias is set but not active: the step path ignores it
        // while the window applies it, so the routes are compared where both apply it.
        if (biased && steps == kSpecB2) steps |= kSpecJoint;
        // Widths run from 1 to 9 and chunk lengths from 0 to 20, which takes in empty chunks,
        // chunks shorter than a window, and widths that do not divide the length.
        const std::int64_t window = 1 + static_cast<std::int64_t>(random() % 9);
        const int blankPercent = 40 + static_cast<int>(random() % 55);
        std::vector<std::int64_t> chunks;
        for (int i = 0; i < 3; ++i) chunks.push_back(static_cast<std::int64_t>(random() % 21));
        SCOPED_TRACE("trial " + std::to_string(trial) + " seed " + std::to_string(seed) + " K " +
                     std::to_string(window) + (biased ? " biased" : ""));

        // token = f(last token, frame): a fixed pseudo-random table over both.
        const TokenScript script = [seed, blankPercent](std::int64_t last, const std::vector<float>& frame) {
            std::uint64_t x = seed ^ (static_cast<std::uint64_t>(last + 1) * 0x9E3779B97F4A7C15ULL) ^
                              (static_cast<std::uint64_t>(specFrame(frame) + 7) * 0xC2B2AE3D27D4EB4FULL);
            x ^= x >> 29;
            x *= 0xBF58476D1CE4E5B9ULL;
            x ^= x >> 32;
            // The threshold lies between 40 and 94, so the scripts range from dense speech to long
            // runs of blanks. The token below is taken modulo kSpecBlank and is thus a real one,
            // never a second way to say blank.
            if (static_cast<int>(x % 100) < blankPercent) return kSpecBlank;
            return static_cast<std::int64_t>((x >> 8) % kSpecBlank);
        };
        // Builds a rig and decodes the same chunks with it; the environment is the one thing that
        // differs between the two routes, and the batched joint is loaded in both. The rig is
        // returned by pointer because its members are built from one another and should stay at
        // one address.
        auto run = [&](bool speculative) {
            SpecRigOptions options;
            options.batched.window = window;
            options.batched.logitsType = trial % 3 == 2 ? MultiArrayDataType::float16 : MultiArrayDataType::float32;
            options.batched.paddedLogits = trial % 5 == 3;
            if (!speculative) options.environment = fixedEnvironment({{"CORAVOX_ENABLE_SMART_SPECULATIVE", "no"}});
            auto rig = std::make_unique<SpecRig>(kSpecDecoder | kSpecBatched | steps, script, options);
            // Some trials tie another id with the scripted one: the lower id wins on both routes.
            // Not with the arg-max model, whose scripted id ignores the logits and so their ties.
            const bool tie = trial % 7 == 1 && !(steps & kSpecB2);
            rig->decoders.setLogitShape({10.0f, 0.0f, {{5, tie ? 0.0f : 1.0f}, {kSpecGuten, 2.0f}}});
            if (biased) {
                SpecProbe::setVocabularyBias(rig->manager,
                                             NemotronVocabularyBias::make({CustomVocabularyTerm("Gutenberg")},
                                                                          {{1, "\u2581guten"}, {4, "\u2581tag"}, {5, "berg"}}));
            }
            for (const std::int64_t frames : chunks) rig->decode(frames, projection);
            return rig;
        };
        const auto perFrame = run(false);
        const auto windowed = run(true);
        // Shows that the reference run really took the per-frame loop; otherwise the comparison
        // would set the windowed route against itself.
        EXPECT_EQ(perFrame->batched.callCount(), 0u);
        const auto expected = perFrame->state();
        const auto actual = windowed->state();
        EXPECT_EQ(actual.accumulatedTokenIds, expected.accumulatedTokenIds);
        EXPECT_EQ(actual.accumulatedTokenTimings, expected.accumulatedTokenTimings);
        EXPECT_EQ(actual.lastToken, expected.lastToken);
        // Two separate rigs never share arrays, so the states are compared by value here and not
        // by identity.
        EXPECT_EQ(actual.hState->values(), expected.hState->values());
        EXPECT_EQ(actual.cState->values(), expected.cState->values());
        EXPECT_EQ(actual.firstDetectedLanguage, expected.firstDetectedLanguage);
        EXPECT_EQ(windowed->manager.specWindowsTotal(),
                  windowed->manager.specWindowsAllBlank() + windowed->manager.specWindowsHitNonBlank());
        // Stops at the first trial that fails; its trace already names the trial, the seed and the
        // window width needed to find it again.
        if (HasFailure()) return;
    }
}

TEST(MultilingualSpeculativeTest, NaNLogitsNeverWinOnAnyRoute) {
    // The scripted token scores 10 and every other logit is NaN, the one at id 0 included: the
    // choice is the scripted token on every route, the blank where the script says blank.
    struct Route {
        std::string name;
        unsigned models;
        std::size_t batchedCalls;  // 0: the per-frame loop
    };
    const Route routes[] = {
        {"per-frame B1", kSpecB1, 0},
        {"per-frame B3", kSpecB3, 0},
        {"per-frame bare pair", kSpecDecoder | kSpecJoint, 0},
        {"windows, drain B1", kSpecDecoder | kSpecBatched | kSpecB1, 1},
        {"windows, drain B3", kSpecDecoder | kSpecBatched | kSpecB3, 1},
        {"windows, drain bare pair", kSpecDecoder | kSpecJoint | kSpecBatched, 1},
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Route& route : routes) {
        for (const bool speaks : {false, true}) {
            SCOPED_TRACE(route.name + (speaks ? ", a word on frame 0" : ", all blank"));
            SpecRig rig(route.models, specEmitOnce([speaks](std::int64_t frame) { return speaks && frame == 0; }));
            // A comparison with NaN is false, so a search that takes id 0 as its first best score
            // without a check would stay there and miss the 10. The expected tokens show that such
            // scores are skipped.
            rig.decoders.setLogitShape({.top = 10.0f, .rest = nan, .runnerUpMargins = {}});
            rig.decode(8);
            // On the windowed route, frame 0's word is followed by the drain's blank on that frame.
            EXPECT_EQ(rig.state().accumulatedTokenIds,
                      speaks ? std::vector<std::int64_t>{kSpecGuten} : std::vector<std::int64_t>{});
            EXPECT_EQ(rig.state().lastToken, speaks ? kSpecGuten : kSpecBlank);
            // Whether windows ran is compared, not how many: the all-blank chunk takes one window
            // for its eight frames, while a word on frame 0 makes a second one start at frame 1.
            EXPECT_EQ(rig.batched.callCount() > 0, route.batchedCalls > 0);
        }
    }
}

}  // namespace
}  // namespace coravox
