/*
 * Exercises CoherePipeline from model loading through decoding to the joining of long audio, with
 * scripted networks in place of real ones. A Fixture writes placeholder bundles and a vocabulary
 * into a temporary folder and registers a scripted encoder and decoder under those paths, so
 * load() runs the pipeline's own loadModels. A decoder script turns a call (position, input id,
 * encoder run) into scores; the pipeline picks ids from them, and both networks record their calls
 * for later checks. The static steps, such as the penalty, the n-gram rule, detokenising and
 * merging, are also tested alone from tables. Long-audio scripts choose their answer by encoder
 * run and so rely on chunks being encoded once each, in order.
 */
#include "engine/asr-extra/cohere/cohere_pipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/asr-extra/cohere/cohere_asr_error.h"
#include "engine/asr-extra/cohere/testing/cohere_scripted_models.h"
#include "engine/foundation/audio/testing/seam_levels.h"
#include "engine/foundation/core/repo.h"
#include "engine/hub/download/model_hub.h"
#include "engine/hub/models/model_loading.h"
#include "engine/hub/models/model_names.h"
#include "engine/hub/models/model_registry.h"
#include "tests/support/loopback_model_hub.h"
#include "platform/files/file_error.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace cohere_pipeline_test {

namespace fs = std::filesystem;
using coheretest::DecoderCall;
using coheretest::ScriptedCohereDecoder;
using coheretest::ScriptedCohereEncoder;
using coheretest::ScriptedDecoderOptions;
using coheretest::ScriptedEncoderOptions;
using platform::ml::ComputeUnits;
using platform::ml::MultiArrayDataType;
using Variant = CoherePipeline::DecoderVariant;
using CohereAsrConfig::Language;

// Length of the scripted score vector, so an id a script wants chosen must lie in 0 to 63. Prompt
// ids are not bound by it: the English prompt begins with 13764.
constexpr std::int64_t kVocab = 64;

// One extractor setup shared by the tests. Its step of 160 samples is what the frame counts below
// rest on: 16000 samples give 100 frames, and 159 give none.
std::shared_ptr<const CohereMelSpectrogram> modelMel() {
    return std::make_shared<const CohereMelSpectrogram>(CohereMelSpectrogram::Config(
        16000, 400, 160, 128, 0.0f, 8000.0f, 0.97f, 2.0f, std::ldexp(1.0f, -24), 1e-5f));
}

// A 440 Hz sine of amplitude 0.3 at 16 kHz. The scripted networks do not need speech, but the
// long-audio tests need sound where chunks overlap, because silence there changes how they are
// joined. The phase is computed in double, since float would lose accuracy at sample numbers near
// a million.
std::vector<float> tone(std::size_t count) {
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / 16000.0));
    }
    return out;
}

// Ids 0 to 63 map to "w0" to "w63", then a few entries are replaced, so the size stays 64. 20 and
// 21 start with U+2581, the mark that becomes a space before a word; 22 and 23 are the two UTF-8
// bytes of é as byte pieces; 3 is the end token and 24 a marker in <|...|> form.
std::string defaultVocabulary() {
    nlohmann::json vocab = nlohmann::json::object();
    for (int id = 0; id < kVocab; ++id) vocab[std::to_string(id)] = "w" + std::to_string(id);
    vocab["3"] = "<|endoftext|>";
    vocab["20"] = "\xE2\x96\x81hello";
    vocab["21"] = "\xE2\x96\x81world";
    vocab["22"] = "<0xC3>";
    vocab["23"] = "<0xA9>";
    vocab["24"] = "<|en|>";
    vocab["25"] = "";
    return vocab.dump();
}

// The three model folders of one fixture, with the bundles on disk and the networks served by
// a registry.
struct Fixture {
    // The bundles have to exist on disk as well as in the registry, because loadModels checks for
    // the decoder's file before it loads anything. Only the file of the given variant is written,
    // so asking for the other one finds nothing.
    explicit Fixture(ScriptedCohereDecoder::Script script, ScriptedDecoderOptions decoderOptions = {},
                     Variant variant = Variant::v2, ScriptedEncoderOptions encoderOptions = {},
                     std::string vocabulary = defaultVocabulary())
        : encoder(encoderOptions), decoder(std::move(script), decoderOptions), variant(variant) {
        testsupport::SyntheticModelRegistry::writeBundle(encoderDir(), "cohere_encoder.mlmodelc");
        testsupport::SyntheticModelRegistry::writeBundle(decoderDir(), std::string(compiledFileName(variant)));
        testsupport::writeFile(vocabDir() / "vocab.json", vocabulary);
        // The registry is keyed by path, so these must be the same paths loadModels builds from
        // the folders and the variant.
        registry.add(encoderPath(), encoder.factory());
        registry.add(decoderPath(), decoder.factory());
    }

    fs::path encoderDir() const { return root.path() / "encoder"; }
    fs::path decoderDir() const { return root.path() / "decoder"; }
    fs::path vocabDir() const { return root.path() / "vocab"; }
    fs::path encoderPath() const { return encoderDir() / "cohere_encoder.mlmodelc"; }
    fs::path decoderPath() const { return decoderDir() / std::string(compiledFileName(variant)); }

    CoherePipeline::LoadedModels load(ComputeUnits units = ComputeUnits::cpuOnly) const {
        return CoherePipeline::loadModels(encoderDir(), decoderDir(), vocabDir(), variant, units);
    }

    // Declared first and therefore destroyed last: the folder outlives the registry and the
    // networks that refer to paths in it.
    testsupport::TempDir root;
    testsupport::SyntheticModelRegistry registry;
    ScriptedCohereEncoder encoder;
    ScriptedCohereDecoder decoder;
    Variant variant;
};

// Runs body and returns a copy of the CohereAsrError it throws. Another exception type passes
// through and fails the test by itself. If nothing is thrown, the failure is recorded and a
// stand-alone error is returned, so the caller's checks still have an object to read.
template <class F>
CohereAsrError catchCohereError(F&& body) {
    try {
        body();
    } catch (const CohereAsrError& error) {
        return error;
    }
    ADD_FAILURE() << "no CohereAsrError";
    return CohereAsrError::generationFailed("none");
}

// The names are written out in full because they are the bundle names looked up on disk; a changed
// name would make loadModels report the decoder as missing.
TEST(CoherePipelineTest, VariantsNameTheirFiles) {
    EXPECT_EQ(compiledFileName(Variant::v1), "cohere_decoder_cache_external.mlmodelc");
    EXPECT_EQ(compiledFileName(Variant::v2), "cohere_decoder_cache_external_v2.mlmodelc");
    EXPECT_FALSE(usesStaticSelfMask(Variant::v1));
    EXPECT_TRUE(usesStaticSelfMask(Variant::v2));
    EXPECT_EQ(variantName(Variant::v1), "v1");
    EXPECT_EQ(variantName(Variant::v2), "v2");
}

TEST(CoherePipelineTest, LoadsBothModelsAndTheVocabularyFromTheFolders) {
    const Fixture fixture(ScriptedCohereDecoder::emitting(kVocab, {}));
    const auto models = fixture.load(ComputeUnits::cpuAndGPU);
    // Compares pointers: the result must hold the very networks the registry served, not others of
    // the same kind.
    EXPECT_EQ(models.encoder, fixture.encoder.model());
    EXPECT_EQ(models.decoder, fixture.decoder.model());
    EXPECT_EQ(models.decoderVariant, Variant::v2);
    EXPECT_EQ(models.vocabulary.size(), static_cast<std::size_t>(kVocab));
    EXPECT_EQ(models.vocabulary.at(20), "\xE2\x96\x81hello");
    // cpuAndGPU differs from the fixture's default of cpuOnly, so this shows that the caller's
    // choice reaches both models.
    EXPECT_EQ(fixture.registry.lastConfiguration(fixture.encoderPath())->computeUnits, ComputeUnits::cpuAndGPU);
    EXPECT_EQ(fixture.registry.lastConfiguration(fixture.decoderPath())->computeUnits, ComputeUnits::cpuAndGPU);
}

TEST(CoherePipelineTest, AMissingDecoderFailsBeforeTheEncoderLoads) {
    const Fixture fixture(ScriptedCohereDecoder::emitting(kVocab, {}), {}, Variant::v2);
    // The fixture has only the v2 file, and the call asks for v1. The decoder's path is checked
    // first, so a wrong variant costs no encoder load, which the load count of 0 confirms.
    const auto error = catchCohereError(
        [&] { CoherePipeline::loadModels(fixture.encoderDir(), fixture.decoderDir(), fixture.vocabDir(), Variant::v1,
                                         ComputeUnits::all); });
    EXPECT_EQ(error.kind(), CohereAsrError::Kind::modelNotFound);
    const fs::path missing = fixture.decoderDir() / "cohere_decoder_cache_external.mlmodelc";
    EXPECT_EQ(error.message(), "Decoder not found at " + missing.string() + " (variant: v1).");
    EXPECT_EQ(fixture.registry.loadCount(fixture.encoderPath()), 0u);
}

TEST(CoherePipelineTest, ADecoderWithoutExternalCachesIsRefusedAfterLoading) {
    ScriptedDecoderOptions options;
    // The file is present and loads, but the model declares no cache inputs. That can be seen only
    // on the loaded model, hence a load count of 1 together with an error that names k_cache_0.
    options.declareCaches = false;
    const Fixture fixture(ScriptedCohereDecoder::emitting(kVocab, {}), options);
    const auto error = catchCohereError([&] { fixture.load(); });
    EXPECT_EQ(error.kind(), CohereAsrError::Kind::decodingFailed);
    EXPECT_EQ(error.message(),
              "Decoder at " + fixture.decoderPath().string() + " is not cache-external (missing k_cache_0).");
    EXPECT_EQ(fixture.registry.loadCount(fixture.decoderPath()), 1u);
}

// A key counts only if the whole of it is a decimal integer with at most one sign: "+6" becomes 6
// and "-2" stays -2. The keys "x", "7a", "+-8" and " 9" are skipped without an error.
TEST(CoherePipelineTest, VocabularyKeysAreSignedDecimalIds) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.path() / "vocab.json",
                           R"({"5": "a", "+6": "b", "-2": "c", "x": "d", "7a": "e", "+-8": "f", " 9": "g"})");
    const auto vocabulary = CoherePipeline::loadVocabulary(dir.path());
    EXPECT_EQ(vocabulary, (CoherePipeline::Vocabulary{{-2, "c"}, {5, "a"}, {6, "b"}}));
}

// Values are held to a stricter rule than keys: one value that is not a string rejects the whole
// file, even after a good entry, as with {"1": "a", "2": null}. Broken JSON and a missing file
// keep their own exception types instead of becoming a CohereAsrError.
TEST(CoherePipelineTest, VocabularyMustBeAnObjectOfStrings) {
    for (const char* text : {R"(["a"])", R"({"1": 2})", R"({"1": "a", "2": null})", R"("a")"}) {
        SCOPED_TRACE(text);
        testsupport::TempDir dir;
        testsupport::writeFile(dir.path() / "vocab.json", text);
        const auto error = catchCohereError([&] { CoherePipeline::loadVocabulary(dir.path()); });
        EXPECT_EQ(error.kind(), CohereAsrError::Kind::modelNotFound);
        EXPECT_EQ(error.errorDescription(), "Model not found: Invalid vocab.json format");
    }
    testsupport::TempDir dir;
    testsupport::writeFile(dir.path() / "vocab.json", "{");
    EXPECT_THROW(CoherePipeline::loadVocabulary(dir.path()), nlohmann::json::parse_error);
    testsupport::TempDir empty;
    EXPECT_THROW(CoherePipeline::loadVocabulary(empty.path()), platform::FileError);
}

// The count is featureLength * encoderFrames / melFrames rounded up, then held between 1 and the
// sequence length. 100 * 438 / 3500 is 12.51 and gives 13; 7 frames give 0.88 and so 1; 8 give
// 1.001 and so 2. Zero frames still give 1, and 438 is cut to 400 when the encoder returns only
// 400.
TEST(CoherePipelineTest, EncoderValidFramesScaleAndClamp) {
    struct Case {
        std::int64_t featureLength, seqLen, want;
    };
    for (const Case c : {Case{3500, 438, 438}, Case{100, 438, 13}, Case{0, 438, 1}, Case{3500, 400, 400},
                         Case{7, 438, 1}, Case{8, 438, 2}}) {
        EXPECT_EQ(CoherePipeline::encoderValidFrames(c.featureLength, c.seqLen, 3500, 438), c.want) << c.featureLength;
    }
}

// One run of the generation loop over each cache type the decoder may declare.
TEST(CoherePipelineTest, GenerationFeedsThePromptAndCarriesTheCaches) {
    struct Case {
        std::optional<MultiArrayDataType> declared;
        MultiArrayDataType used;
        Variant variant;
        MultiArrayDataType logits;
    };
    // Caches and masks must take the type the decoder declares, and float16 when it declares none.
    // The last row pairs float16 caches with float32 logits, so the type of the logits cannot be
    // inferred from that of the caches.
    for (const Case c : {Case{MultiArrayDataType::float16, MultiArrayDataType::float16, Variant::v2,
                              MultiArrayDataType::float16},
                         Case{MultiArrayDataType::float32, MultiArrayDataType::float32, Variant::v1,
                              MultiArrayDataType::float32},
                         Case{std::nullopt, MultiArrayDataType::float16, Variant::v2, MultiArrayDataType::float32}}) {
        SCOPED_TRACE(platform::ml::dataTypeName(c.used));
        ScriptedDecoderOptions options;
        options.cacheType = c.declared;
        options.staticSelfMask = c.variant == Variant::v2;
        options.logitsType = c.logits;
        // Prompt steps answer 30, which must be discarded.
        const Fixture fixture(
            [](const DecoderCall& call) {
                // The prompt has ten ids, at positions 0 to 9. The scores at position 9 follow the
                // last prompt id and are the first ones whose choice is kept; a 30 in the result
                // would mean that an earlier answer leaked in.
                if (call.positionId < 9) return ScriptedCohereDecoder::oneHot(kVocab, 30);
                return ScriptedCohereDecoder::emitting(kVocab, {20, 22, 23, 21})(call);
            },
            options, c.variant);
        const CoherePipeline pipeline(modelMel());
        const auto result = pipeline.transcribe(tone(16000), fixture.load(), Language::english, 50, 1.0f, 0);
        EXPECT_EQ(result.tokenIds, (std::vector<std::int32_t>{20, 22, 23, 21}));
        // The two byte pieces 22 and 23 join into one é attached to the word before them, and the
        // space that 21 brings is kept. The space that 20 brings at the very start is trimmed.
        EXPECT_EQ(result.text, "hello\xC3\xA9 world");
        EXPECT_GE(result.totalSeconds, result.encoderSeconds + result.decoderSeconds);

        const auto encoderCalls = fixture.encoder.calls();
        ASSERT_EQ(encoderCalls.size(), 1u);
        // One second of audio is 16000 / 160 = 100 real frames. The encoder's input is still 3500
        // frames long, and the rest must be zero, which the loop below checks.
        EXPECT_EQ(encoderCalls[0].featureLength, 100);
        for (std::size_t t = 100; t < 3500; ++t) ASSERT_EQ(encoderCalls[0].firstBand[t], 0.0f) << t;

        const auto calls = fixture.decoder.calls();
        // Ten prompt ids, then the four chosen ones, each fed back at the next position. The last
        // id, 21, is fed at position 13, and the end token answered there stops the loop, so 14
        // calls yield four ids.
        const std::vector<std::int32_t> fed{13764, 7, 4, 16, 62, 62, 5, 9, 11, 13, 20, 22, 23, 21};
        ASSERT_EQ(calls.size(), fed.size());
        for (std::size_t step = 0; step < calls.size(); ++step) {
            SCOPED_TRACE(step);
            const DecoderCall& call = calls[step];
            EXPECT_EQ(call.inputId, fed[step]);
            EXPECT_EQ(call.positionId, static_cast<std::int32_t>(step));
            EXPECT_EQ(call.cacheType, c.used);
            EXPECT_EQ(call.maskType, c.used);
            // Each step must receive the caches the step before it returned; a loop that kept
            // passing the first ones would feed the right ids and still lose the context.
            EXPECT_TRUE(call.cachesCarried);
            std::vector<std::int32_t> fedSoFar(fed.begin(), fed.begin() + static_cast<std::ptrdiff_t>(step));
            // The scripted cache reports ids modulo 1024, so 13764 is expected back as 452, while
            // the other ids are below 1024 and unchanged. Float16 moves in steps of 8 at that size
            // and could not hold 13764 exactly.
            for (auto& id : fedSoFar) id %= 1024;
            EXPECT_EQ(call.cachedIds, fedSoFar);
            EXPECT_EQ(call.encoderSeqLen, 438);
            // 100 mel frames cover 13 of the 438 encoder positions; the other 425 stand for
            // padding and must be masked, or the decoder would attend to it.
            EXPECT_EQ(call.crossValid, 13);
            EXPECT_EQ(call.crossMaskedAt, 438 - 13);
            const auto steps = static_cast<std::int64_t>(step);
            if (c.variant == Variant::v2) {
                // The v2 mask keeps its length of 108 and opens one more entry per step: 1 open
                // and 107 masked at step 0, 14 open and 94 masked at step 13.
                EXPECT_EQ(call.selfMaskShape, (std::vector<std::int64_t>{1, 1, 1, 108}));
                EXPECT_EQ(call.selfValid, steps + 1);
                EXPECT_EQ(call.selfMaskedAt, 107 - steps);
            } else {
                // The v1 mask grows with the step instead, so its length is step + 1 and it has no
                // masked entry.
                EXPECT_EQ(call.selfMaskShape, (std::vector<std::int64_t>{1, 1, 1, steps + 1}));
                EXPECT_EQ(call.selfValid, steps + 1);
                EXPECT_EQ(call.selfMaskedAt, 0);
            }
        }
    }
}

// The loop runs for min(10 + maxNewTokens, 108) steps, and an id is kept from position 9 on, so a
// limit of n gives n + 1 ids: 0 gives 1 and 5 gives 6. 98 and 150 both end at 108 steps with 99
// ids. A negative limit cuts into the prompt: -1 leaves 9 steps and no id, and -10 leaves no step
// at all.
TEST(CoherePipelineTest, NewTokensAreCappedByTheLimitAndThePositions) {
    struct Case {
        std::int64_t maxNewTokens;
        std::size_t ids;
        std::size_t steps;
    };
    for (const Case c : {Case{0, 1, 10}, Case{5, 6, 15}, Case{150, 99, 108}, Case{98, 99, 108}, Case{-1, 0, 9},
                         Case{-10, 0, 0}}) {
        SCOPED_TRACE(c.maxNewTokens);
        // Never the end token.
        const Fixture fixture([](const DecoderCall& call) {
            // The answers run through ids 40 to 49 and never reach the end token, so only the
            // limits can stop the loop.
            return ScriptedCohereDecoder::oneHot(kVocab, 40 + call.positionId % 10);
        });
        const CoherePipeline pipeline(modelMel());
        const auto result =
            pipeline.transcribe(tone(3200), fixture.load(), Language::german, c.maxNewTokens, 1.0f, 0);
        EXPECT_EQ(result.tokenIds.size(), c.ids);
        EXPECT_EQ(fixture.decoder.calls().size(), c.steps);
    }
}

// The full prompt is still fed, which accounts for the ten calls. The end token itself is not
// stored, so an empty id list and an empty text are a valid result, not an error.
TEST(CoherePipelineTest, AnEndTokenAtTheFirstPositionGivesAnEmptyTranscript) {
    const Fixture fixture(ScriptedCohereDecoder::emitting(kVocab, {}));
    const CoherePipeline pipeline(modelMel());
    const auto result = pipeline.transcribe(tone(16000), fixture.load(), Language::french, 20, 1.0f, 3);
    EXPECT_TRUE(result.tokenIds.empty());
    EXPECT_EQ(result.text, "");
    EXPECT_EQ(fixture.decoder.calls().size(), 10u);
}

TEST(CoherePipelineTest, PenaltyAndNgramRuleActOnTheFedHistory) {
    // 20 leads 21 by a little; a penalty of 2 halves a repeated 20 below 21. A step sees the ids
    // fed before it, so the 20 chosen at position 9 is fed at 10 and counts from position 11.
    const auto script = [](const DecoderCall&) {
        auto scores = ScriptedCohereDecoder::oneHot(kVocab, 20);
        scores[21] = 0.8f;
        scores[22] = 0.1f;
        return scores;
    };
    {
        const Fixture fixture(script);
        const CoherePipeline pipeline(modelMel());
        const auto result = pipeline.transcribe(tone(3200), fixture.load(), Language::english, 3, 2.0f, 0);
        // A limit of 3 gives four ids. The first two steps do not yet see a 20 in the history; at
        // position 11 its score is halved below the 0.8 of 21. The 21 chosen there is fed at
        // position 12 and not yet penalised in that step, so 21 comes out twice.
        EXPECT_EQ(result.tokenIds, (std::vector<std::int32_t>{20, 20, 21, 21}));
    }
    {
        // Without a penalty 20 repeats until the history holds 20, 20 and the bigram rule bans it.
        const Fixture fixture(script);
        const CoherePipeline pipeline(modelMel());
        const auto result = pipeline.transcribe(tone(3200), fixture.load(), Language::english, 3, 1.0f, 2);
        EXPECT_EQ(result.tokenIds, (std::vector<std::int32_t>{20, 20, 20, 21}));
    }
}

TEST(CoherePipelineTest, RepetitionPenaltyScalesEachRepeatedIdOnce) {
    struct Case {
        float penalty;
        std::vector<std::int32_t> history;
        std::vector<float> want;
    };
    const std::vector<float> scores{2.0f, -2.0f, 4.0f, 0.0f};
    for (const Case& c : {Case{1.0f, {0, 1}, {2.0f, -2.0f, 4.0f, 0.0f}},
                          Case{2.0f, {}, {2.0f, -2.0f, 4.0f, 0.0f}},
                          Case{2.0f, {0, 0, 1, 1, 9, -1}, {1.0f, -4.0f, 4.0f, 0.0f}},
                          Case{0.5f, {2, 3}, {2.0f, -2.0f, 8.0f, 0.0f}}}) {
        auto out = scores;
        CoherePipeline::applyRepetitionPenalty(out, c.history, c.penalty);
        EXPECT_EQ(out, c.want) << c.penalty;
    }
}

// The last n - 1 ids of the history are the context, and each id that followed the same context
// earlier is banned. With n = 3 and 5 6 7 5 6 the context 5 6 was followed by 7, so 7 is banned.
// For n = 1 the context is empty and every id in the history is banned; n = 0 turns the rule off;
// a history too short to hold an earlier match bans nothing.
TEST(CoherePipelineTest, NoRepeatNgramBansWhatFollowedTheSameContext) {
    struct Case {
        std::int64_t n;
        std::vector<std::int32_t> history;
        std::vector<std::int32_t> banned;
    };
    for (const Case& c : {Case{3, {5, 6, 7, 5, 6}, {7}}, Case{3, {5, 6}, {}}, Case{1, {2, 5}, {2, 5}},
                          Case{0, {5, 5, 5}, {}}, Case{2, {1, 2, 1}, {2}}, Case{2, {1, 2, 1, 3, 1}, {2, 3}},
                          Case{4, {5, 6}, {}}, Case{3, {1, 9, 9, 1, 9}, {9}}}) {
        std::vector<float> scores(10, 1.0f);
        CoherePipeline::applyNoRepeatNgram(scores, c.history, c.n);
        for (std::size_t id = 0; id < scores.size(); ++id) {
            const bool banned =
                std::find(c.banned.begin(), c.banned.end(), static_cast<std::int32_t>(id)) != c.banned.end();
            // A ban sets a large negative score instead of removing the entry, so the vector keeps
            // its length and an index still equals its id.
            EXPECT_EQ(scores[id], banned ? -1.0e9f : 1.0f) << "n " << c.n << " id " << id;
        }
    }
}

// Ids 0 to 4 give no text even where the vocabulary holds an ordinary word for them, so they are
// dropped by number. Markers in <|...|> form and unknown ids such as 99 are skipped without ending
// a run of byte pieces: C3 and A9 still form é across 5, 99 and 10. Bytes that form no valid UTF-8
// become U+FFFD, "<0x4>" with its single digit stays plain text, and white space at both ends is
// trimmed.
TEST(CoherePipelineTest, DetokenisationJoinsPiecesAndBytes) {
    const CoherePipeline::Vocabulary vocab{
        {0, "\xE2\x96\x81unk"}, {3, "eos"}, {4, "start"}, {5, "<|pnc|>"}, {6, "<0xC3>"}, {7, "<0xA9>"},
        {8, "\xE2\x96\x81Hello"}, {9, "\xE2\x96\x81world"}, {10, ""}, {11, "<0x4>"}, {12, "caf"}, {13, "\t"},
        {14, "<0xE2>"}, {15, "<0x82>"}, {16, "<0xAC>"},
    };
    struct Case {
        std::vector<std::int32_t> ids;
        std::string text;
    };
    for (const Case& c : {Case{{}, ""}, Case{{0, 1, 2, 3, 4}, ""}, Case{{6, 7}, "\xC3\xA9"},
                          Case{{6, 9}, "\xEF\xBF\xBD world"}, Case{{8, 9}, "Hello world"},
                          Case{{12, 6, 5, 99, 10, 7, 9}, "caf\xC3\xA9 world"}, Case{{11, 12}, "<0x4>caf"},
                          Case{{13, 8, 13}, "Hello"}, Case{{6}, "\xEF\xBF\xBD"}, Case{{14, 15, 16}, "\xE2\x82\xAC"}}) {
        EXPECT_EQ(CoherePipeline::detokenize(c.ids, vocab), c.text);
    }
}

// A run must have at least four ids to count as the same speech: 3 4 5 6 joins the first pair,
// while 4 5 6 in the second is too short and the lists are simply appended. At the join, the part
// of previous up to the end of the run is followed by the part of next after it.
TEST(CoherePipelineTest, MergeJoinsChunksAtTheirLongestCommonRun) {
    struct Case {
        std::vector<std::int32_t> previous, next, merged;
    };
    std::vector<std::int32_t> longHead;
    for (int i = 0; i < 40; ++i) longHead.push_back(100 + i);
    std::vector<std::int32_t> lateMatch = longHead;
    lateMatch.insert(lateMatch.end(), {1, 2, 3, 4, 5});
    for (const Case& c : {
             Case{{1, 2, 3, 4, 5, 6}, {3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
             Case{{1, 2, 3, 4, 5, 6}, {4, 5, 6, 9}, {1, 2, 3, 4, 5, 6, 4, 5, 6, 9}},
             Case{{}, {1, 2}, {1, 2}},
             Case{{1, 2}, {}, {1, 2}},
             // Two runs of four: the one at the seam wins, and a phrase said twice loses nothing.
             Case{{1, 2, 3, 4, 9, 5, 6, 7, 8}, {5, 6, 7, 8, 1, 2, 3, 4, 10}, {1, 2, 3, 4, 9, 5, 6, 7, 8, 1, 2, 3, 4, 10}},
             // A longer run far from the seam loses to a shorter one at it.
             Case{{1, 2, 3, 4, 5, 6, 0, 7, 8, 9, 10}, {7, 8, 9, 10, 11, 1, 2, 3, 4, 5, 6, 12},
                  {1, 2, 3, 4, 5, 6, 0, 7, 8, 9, 10, 11, 1, 2, 3, 4, 5, 6, 12}},
             // A chunk that ends inside a word: its pieces after the run give way to the whole word.
             Case{{10, 11, 12, 13, 14, 15, 100, 101}, {12, 13, 14, 15, 31, 32, 33, 34},
                  {10, 11, 12, 13, 14, 15, 31, 32, 33, 34}},
         }) {
        EXPECT_EQ(CoherePipeline::mergeTokens(c.previous, c.next), c.merged);
    }
    // A run beyond the first 32 ids of the next chunk is not seen.
    const std::vector<std::int32_t> previous{1, 2, 3, 4, 5};
    auto want = previous;
    // The shared run 1 to 5 starts at index 40 of the next list, past the 32 ids searched, so the
    // expected result is plain concatenation with the run appearing twice.
    want.insert(want.end(), lateMatch.begin(), lateMatch.end());
    EXPECT_EQ(CoherePipeline::mergeTokens(previous, lateMatch), want);
}

// A chunk is 560000 samples and starts 480000 after the one before, so neighbours share 80000.
// Cutting stops once a chunk reaches the end of the audio: 1040000 samples end exactly with the
// second chunk, and no third one is made for the part already covered. A single sample beyond 35 s
// is enough for a second chunk.
TEST(CoherePipelineTest, LongAudioIsCutIntoOverlappingChunks) {
    using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;
    EXPECT_EQ(CoherePipeline::chunkRanges(560000), (Ranges{{0, 560000}}));
    EXPECT_EQ(CoherePipeline::chunkRanges(560001), (Ranges{{0, 560000}, {480000, 560001}}));
    EXPECT_EQ(CoherePipeline::chunkRanges(1200000), (Ranges{{0, 560000}, {480000, 1040000}, {960000, 1200000}}));
    EXPECT_EQ(CoherePipeline::chunkRanges(1040000), (Ranges{{0, 560000}, {480000, 1040000}}));
}

TEST(CoherePipelineTest, LongAudioMergesTheChunksTokens) {
    const auto script = [](const DecoderCall& call) {
        // The list is picked by encoder run, and at() throws if the pipeline encodes more chunks
        // than expected, so an extra chunk fails the test instead of passing unnoticed.
        const std::vector<std::vector<std::int32_t>> perChunk{{20, 40, 41, 42, 43}, {40, 41, 42, 43, 21}};
        const auto& ids = perChunk.at(static_cast<std::size_t>(call.encoderCall));
        return ScriptedCohereDecoder::emitting(kVocab, ids)(call);
    };
    const CoherePipeline pipeline(modelMel());
    {
        const Fixture fixture(script);
        const auto result = pipeline.transcribeLong(tone(560001), fixture.load(), Language::english, 20, 1.0f, 0);
        EXPECT_EQ(result.tokenIds, (std::vector<std::int32_t>{20, 40, 41, 42, 43, 21}));
        EXPECT_EQ(result.text, "hellow40w41w42w43 world");
        const auto calls = fixture.encoder.calls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].featureLength, 3500);
        // The second chunk runs from 480000 to 560001, which is 80001 samples or 500 whole frames;
        // the leftover sample makes no frame.
        EXPECT_EQ(calls[1].featureLength, 500);
        EXPECT_GE(result.totalSeconds, result.encoderSeconds + result.decoderSeconds);
    }
    {
        const Fixture fixture(script);
        const auto result = pipeline.transcribeLong(tone(560000), fixture.load(), Language::english, 20, 1.0f, 0);
        EXPECT_EQ(result.tokenIds, (std::vector<std::int32_t>{20, 40, 41, 42, 43}));
        EXPECT_EQ(fixture.encoder.calls().size(), 1u);
    }
    {
        // A phrase of the first chunk said again after the seam keeps everything between.
        const Fixture fixture([](const DecoderCall& call) {
            // The run 50 to 53 ends the first list and opens the second, so the join belongs
            // there. Joining at the other common run, 40 to 43, would give 20 40 41 42 43 21 and
            // lose all that was said between.
            const std::vector<std::vector<std::int32_t>> perChunk{{20, 40, 41, 42, 43, 9, 50, 51, 52, 53},
                                                                  {50, 51, 52, 53, 8, 40, 41, 42, 43, 21}};
            return ScriptedCohereDecoder::emitting(kVocab, perChunk.at(static_cast<std::size_t>(call.encoderCall)))(call);
        });
        const auto result = pipeline.transcribeLong(tone(560001), fixture.load(), Language::english, 20, 1.0f, 0);
        EXPECT_EQ(result.tokenIds, (std::vector<std::int32_t>{20, 40, 41, 42, 43, 9, 50, 51, 52, 53, 8, 40, 41, 42, 43, 21}));
    }
}

// A decoder that answers chunk k with perChunk[k], nothing for the chunks past the list.
ScriptedCohereDecoder::Script emittingPerChunk(std::vector<std::vector<std::int32_t>> perChunk) {
    // The lists are moved into the closure, so the script owns them and can outlive the call that
    // made it. For a chunk past the list the empty id list makes the decoder answer with the end
    // token at once, which stands for a silent chunk.
    return [perChunk = std::move(perChunk)](const DecoderCall& call) {
        const auto chunk = static_cast<std::size_t>(call.encoderCall);
        return ScriptedCohereDecoder::emitting(kVocab, chunk < perChunk.size() ? perChunk[chunk]
                                                                             : std::vector<std::int32_t>{})(call);
    };
}

TEST(CoherePipelineTest, ASeamLongerThanTheSearchKeepsEveryIdOnce) {
    // The chunks share a seam of 33 to 40 ids that opens and closes with the same four; the
    // search sees only 32 ids of it on either side.
    const CoherePipeline pipeline(modelMel());
    for (const std::size_t seamLength : {33u, 36u, 40u}) {
        SCOPED_TRACE(seamLength);
        // Builds 26 to 29, a middle from 30 upwards, then 26 to 29 again. The end of the first
        // chunk therefore also matches the start of the second, and a join at that match would
        // repeat the rest of the seam.
        std::vector<std::int32_t> seam{26, 27, 28, 29};
        for (std::int32_t id = 30; seam.size() + 4 < seamLength; ++id) seam.push_back(id);
        seam.insert(seam.end(), {26, 27, 28, 29});
        // 62 and 63 mark the unshared ends. At length 40 the middle reaches 61, so neither occurs
        // in the seam and all ids still fit below kVocab.
        std::vector<std::int32_t> first{62}, second = seam, said{62};
        first.insert(first.end(), seam.begin(), seam.end());
        second.push_back(63);
        said.insert(said.end(), seam.begin(), seam.end());
        said.push_back(63);
        const Fixture fixture(emittingPerChunk({first, second}));
        // The limit has to be above the longest chunk here, 41 ids, or the cap would cut the seam
        // before the merge sees it.
        const auto result = pipeline.transcribeLong(tone(560001), fixture.load(), Language::english, 60, 1.0f, 0);
        EXPECT_EQ(result.tokenIds, said);
    }
}

// Three chunks make two seams, and each is judged by itself. A chunk may be joined only with its
// direct neighbour's ids and only where the audio they share holds sound; otherwise a common
// phrase counts as said twice and both copies stay.
TEST(CoherePipelineTest, AChunkIsSplicedOnlyAgainstTheChunkThatSharesItsAudio) {
    const CoherePipeline pipeline(modelMel());
    ASSERT_EQ(CoherePipeline::chunkRanges(1200000).size(), 3u);
    using Ids = std::vector<std::int32_t>;
    const struct {
        const char* name;
        std::vector<Ids> perChunk;
        Ids merged;
        bool pausedFirstSeam = false;
        bool nanInFirstSeam = false;
    } rows[] = {
        // The third chunk shares no audio with the first: the phrase was said twice.
        {"silent middle chunk", {{20, 40, 41, 42, 43}, {}, {40, 41, 42, 43, 21}}, {20, 40, 41, 42, 43, 40, 41, 42, 43, 21}},
        {"every chunk spoken",
         {{20, 40, 41, 42, 43}, {40, 41, 42, 43, 50, 51, 52, 53}, {50, 51, 52, 53, 21}},
         {20, 40, 41, 42, 43, 50, 51, 52, 53, 21}},
        {"silent first chunk", {{}, {40, 41, 42, 43, 50}, {40, 41, 42, 43, 50, 21}}, {40, 41, 42, 43, 50, 21}},
        {"every chunk silent", {{}, {}, {}}, {}},
        {"silent last chunk", {{20, 40, 41, 42, 43}, {40, 41, 42, 43, 50}, {}}, {20, 40, 41, 42, 43, 50}},
        {"a word said twice at the seam",
         {{20, 40, 41, 42, 42}, {40, 41, 42, 42, 50, 51, 52, 53}, {50, 51, 52, 53, 21}},
         {20, 40, 41, 42, 42, 50, 51, 52, 53, 21}},
        // A pause over the 5 s the first two chunks share: the second chunk's phrase in common
        // with the first was said again after it.
        {"a pause over the first seam", {{20, 40, 41, 42, 43}, {30, 31, 40, 41, 42, 43, 50, 51, 52, 53}, {50, 51, 52, 53, 21}},
         {20, 40, 41, 42, 43, 30, 31, 40, 41, 42, 43, 50, 51, 52, 53, 21}, true},
        // A sample that is no number is one sample of silence, not a silent seam.
        {"a NaN in the first seam", {{20, 40, 41, 42, 43}, {40, 41, 42, 43, 50}}, {20, 40, 41, 42, 43, 50}, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Fixture fixture(emittingPerChunk(row.perChunk));
        std::vector<float> audio = tone(1200000);
        // Silences exactly the samples the first two chunks share. The second seam, from 960000 to
        // 1040000, keeps its tone, so 50 to 53 are still joined there while 40 to 43 appear twice.
        if (row.pausedFirstSeam) std::fill(audio.begin() + 480000, audio.begin() + 560000, 0.0f);
        // Sample 500000 lies inside the first seam. A NaN spreads through any sum it enters, so a
        // level measured over the seam without leaving it out would match no comparison and the
        // chunks would not be joined.
        if (row.nanInFirstSeam) audio[500000] = std::numeric_limits<float>::quiet_NaN();
        const auto result = pipeline.transcribeLong(audio, fixture.load(), Language::english, 20, 1.0f, 0);
        EXPECT_EQ(result.tokenIds, row.merged);
    }
}

// The scripts stay the same in each row and only the audio differs, so the result depends on
// whether the shared stretch counts as sound. If it does, 40 to 43 are kept once; if not, both
// copies are kept.
TEST(CoherePipelineTest, TheSharedAudioIsHeardAgainstTheRecordingsOwnLevel) {
    // Two chunks sharing [30 s, 35 s); the second begins with the four ids the first ends with.
    ASSERT_EQ(CoherePipeline::chunkRanges(900000).size(), 2u);
    const CoherePipeline pipeline(modelMel());
    const std::vector<std::int32_t> once{20, 40, 41, 42, 43, 50};
    const std::vector<std::int32_t> saidAgain{20, 40, 41, 42, 43, 40, 41, 42, 43, 50};
    // The arguments are the length of the recording and the bounds of the shared audio: the second
    // chunk starts at 480000 and the first ends at 560000.
    for (const seamtest::SeamLevelCase& row : seamtest::seamLevelCases(900000, 480000, 560000)) {
        SCOPED_TRACE(row.name);
        const Fixture fixture(emittingPerChunk({{20, 40, 41, 42, 43}, {40, 41, 42, 43, 50}}));
        const auto result = pipeline.transcribeLong(row.audio, fixture.load(), Language::english, 20, 1.0f, 0);
        EXPECT_EQ(result.tokenIds, row.sharedSpeech ? once : saidAgain);
    }
}

// Each row breaks one thing and leaves the rest working, so both the error kind and the text point
// at that one cause. The kind also sets the prefix of the description, such as "Encoding failed:
// ".
TEST(CoherePipelineTest, FailuresNameWhatIsMissing) {
    struct Case {
        const char* name;
        ScriptedEncoderOptions encoder;
        ScriptedDecoderOptions decoder;
        std::size_t samples;
        CohereAsrError::Kind kind;
        std::string description;
    };
    // These faults show only in what the networks return when run. Loading still succeeds, so the
    // errors must come from transcribe.
    ScriptedEncoderOptions noHidden;
    noHidden.omitHiddenStates = true;
    ScriptedDecoderOptions noLogits;
    noLogits.omitLogits = true;
    ScriptedDecoderOptions noCache;
    noCache.omitCacheLayer = 3;
    ScriptedEncoderOptions flatHidden;
    flatHidden.flatHiddenStates = true;
    ScriptedDecoderOptions noScores;
    noScores.vocabSize = 0;
    const Case cases[] = {
        {"short", {}, {}, 159, CohereAsrError::Kind::invalidInput,
         "Invalid input: Audio too short to extract mel features"},
        {"hidden", noHidden, {}, 16000, CohereAsrError::Kind::encodingFailed,
         "Encoding failed: Encoder output missing 'hidden_states'"},
        {"logits", {}, noLogits, 16000, CohereAsrError::Kind::decodingFailed,
         "Decoding failed: Decoder output missing 'logits'"},
        {"cache", {}, noCache, 16000, CohereAsrError::Kind::decodingFailed,
         "Decoding failed: Missing updated cache for layer 3"},
        // Shapes the loop cannot read are refused, not read out of bounds.
        {"flat hidden", flatHidden, {}, 16000, CohereAsrError::Kind::encodingFailed,
         "Encoding failed: Encoder output 'hidden_states' has shape [438], which has no sequence dimension"},
        {"no scores", {}, noScores, 16000, CohereAsrError::Kind::decodingFailed,
         "Decoding failed: Decoder output 'logits' is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Fixture fixture(ScriptedCohereDecoder::emitting(kVocab, {20}), c.decoder, Variant::v2, c.encoder);
        // Loaded outside the lambda, so that an error from loading is not taken for the one
        // expected from transcribe.
        const auto models = fixture.load();
        const CoherePipeline pipeline(modelMel());
        const auto error = catchCohereError(
            [&] { pipeline.transcribe(tone(c.samples), models, Language::english, 10, 1.0f, 0); });
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.errorDescription(), c.description);
        // 159 samples are one short of a single frame. Such input must be refused before the
        // encoder is run, not just before decoding.
        if (c.samples < 160) {
            EXPECT_TRUE(fixture.encoder.calls().empty());
        }
    }
}

// The hub's Cohere repository, downloaded into a models root, is the folder the pipeline loads.
TEST(CoherePipelineTest, TheHubsRepositoryFolderLoadsAndTranscribes) {
    testsupport::LoopbackModelHub hub;
    // The base URL is shared by the whole process, so it has to be put back or later tests would
    // ask a hub that no longer runs. The guard does this on any exit from the test, and as it is
    // declared after the hub, it acts before the hub is destroyed.
    ModelRegistry::setBaseURL(hub.baseURL());
    struct BaseUrlReset {
        ~BaseUrlReset() { ModelRegistry::setBaseURL(std::nullopt); }
    } reset;
    const std::string repo = "Quarnel/cohere-transcribe-03-2026-coreml";
    for (const char* bundle : {"cohere_encoder.mlmodelc", "cohere_decoder_cache_external_v2.mlmodelc"}) {
        // The repository keeps its files under q8/, but they are expected directly in the local
        // folder, without that prefix. This is why the networks below are registered at folder /
        // name.
        hub.addFile(repo, "main", testsupport::HubFile::of(std::string("q8/") + bundle + "/coremldata.bin", "weights"));
    }
    hub.addFile(repo, "main", testsupport::HubFile::of("q8/vocab.json", defaultVocabulary()));

    testsupport::TempDir root;
    const fs::path folder = root.path() / std::string(folderName(Repo::cohereTranscribeCoreml));
    testsupport::SyntheticModelRegistry registry;
    const ScriptedCohereEncoder encoder;
    const ScriptedCohereDecoder decoder(ScriptedCohereDecoder::emitting(kVocab, {21}));
    // Registered under paths that are not filled yet; the download inside loadWithRecovery creates
    // the files before the loading callback needs them.
    registry.add(folder / "cohere_encoder.mlmodelc", encoder.factory());
    registry.add(folder / "cohere_decoder_cache_external_v2.mlmodelc", decoder.factory());

    const auto models = ModelHub::loadWithRecovery<CoherePipeline::LoadedModels>(
        Repo::cohereTranscribeCoreml, root.path(), ModelNames::CohereTranscribe::requiredModels(), std::nullopt,
        DownloadConfig::defaults(), {},
        [&] { return CoherePipeline::loadModels(folder, folder, folder, Variant::v2, ComputeUnits::cpuOnly); });

    EXPECT_TRUE(fs::exists(folder / "vocab.json"));
    // Shows that the files came from the loopback hub, so a folder that was already complete could
    // not make the test pass.
    EXPECT_FALSE(hub.fileRequests().empty());
    const CoherePipeline pipeline(modelMel());
    // The only answer is id 21, whose leading word mark turns into a space and is then trimmed,
    // leaving "world".
    EXPECT_EQ(pipeline.transcribe(tone(16000), models, Language::english, 8, 1.0f, 3).text, "world");
}

}  // namespace cohere_pipeline_test
}  // namespace coravox
