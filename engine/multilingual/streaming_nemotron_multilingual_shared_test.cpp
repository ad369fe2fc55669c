/*
 * Checks how a streaming manager takes over a shared model set, using small synthetic models in
 * place of real ones. The tests build a set through the probe, load it into a manager, and then
 * read the manager's private models, buffers and stream state back through the same probe.
 * Identity is compared by pointer for models and by storage for arrays, since equal shapes would
 * not show whether two managers write to the same memory. The later tests cover sets that are
 * refused at once and a load that fails halfway.
 */
#include "engine/multilingual/streaming_nemotron_multilingual_asr_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/foundation/system/system_info.h"
#include "engine/multilingual/multilingual_loading_lines.h"
#include "engine/multilingual/testing/multilingual_manager_models.h"
#include "engine/multilingual/testing/streaming_nemotron_multilingual_asr_manager_probe.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

using SharedSetProbe = StreamingNemotronMultilingualAsrManagerProbe;
using SharedSetManager = StreamingNemotronMultilingualAsrManager;
using multilingualmanagertest::DecoderOutputs;
using multilingualmanagertest::makeBatchedJoint;
using multilingualmanagertest::makeDecoder;
using multilingualmanagertest::makeEncoder;
using platform::ml::ComputeUnits;
using platform::ml::ModelConfiguration;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// Missing options and options without backings both come back as an empty set, so callers that
// care about the difference test has_value as well.
std::set<std::string> sharedSetBackedOutputs(const std::optional<platform::ml::PredictionOptions>& options) {
    std::set<std::string> names;
    if (options) {
        for (const auto& [name, array] : options->outputBackings) names.insert(name);
    }
    return names;
}

// Fixes the system version flag that loadFromShared reads, so the encoder state tests give the
// same result on whatever machine runs them.
SystemInfo::Capabilities sharedSetMachine(bool macOS15OrLater) {
    SystemInfo::Capabilities capabilities;
    capabilities.isAppleSilicon = true;
    capabilities.macOS15OrLater = macOS15OrLater;
    return capabilities;
}

// GoogleTest builds a new fixture for each test, so each one gets its own temporary folder and no
// tokenizer files carry over.
class SharedMultilingualModelsTest : public ::testing::Test {
protected:
    // A set of every slot but the batched joint, over `config`.
    SharedSetProbe::Models fullSet(const NemotronMultilingualStreamingConfig& config, bool statefulEncoder) {
        // jointNoEncProjBatched stays null, which lets the load test also check that an absent
        // model arrives as null and gets no prediction options.
        SharedSetProbe::Models models;
        models.encoder = makeEncoder(config, statefulEncoder);
        models.decoder = makeDecoder(config, DecoderOutputs::stateAndDecoderOutput);
        models.joint = testsupport::makeAffineModel(1, 0, {1, 1, 1, 5});
        models.decoderJoint = testsupport::makeAffineModel(2, 0, {1, 1, 1, 5});
        models.decoderJointArgmax = testsupport::makeAffineModel(3, 0, {1});
        models.decoderJointNoEncProj = testsupport::makeAffineModel(4, 0, {1, 1, 1, 5});
        // The tokenizer is written to folder_, which lives until the test ends and so outlasts the
        // managers made in the test body.
        models.tokenizer = multilingualmanagertest::writeTaggedTokenizer(folder_.path());
        return models;
    }

    testsupport::TempDir folder_;
};

TEST_F(SharedMultilingualModelsTest, LanguageDirectoryIsLatinForTheSixLatinPrefixes) {
    struct Case {
        std::string code;
        std::string family;
    };
    // Case and whatever follows the first two letters must not matter, so "EN-us", "pt_BR" and
    // "english" are all latin. "xen" contains "en" but not at the start, and "e" is only half a
    // prefix, so both fall through to multilingual.
    const std::vector<Case> cases{
        {"EN-us", "latin"},     {"english", "latin"},    {"pt-BR", "latin"},     {"pt_BR", "latin"},
        {"de", "latin"},        {"it", "latin"},         {"es", "latin"},        {"FR", "latin"},
        {"ru", "multilingual"}, {"zh", "multilingual"},  {"ja", "multilingual"}, {"e", "multilingual"},
        {"", "multilingual"},   {"xen", "multilingual"},
    };
    for (const Case& c : cases) EXPECT_EQ(SharedSetManager::languageDirectory(c.code), c.family) << c.code;
}

TEST_F(SharedMultilingualModelsTest, StateOutputsAreTheDecoderStateAndTheCaches) {
    // The names are spelled out again rather than taken from the code, so adding, dropping or
    // renaming one there fails here. A name lost from the set would give that state output a fixed
    // backing.
    EXPECT_EQ(SharedSetManager::stateOutputNames(),
              (std::set<std::string, std::less<>>{"h_out", "c_out", "cache_channel_out", "cache_time_out",
                                                  "cache_len_out", "mel_cache_out"}));
}

TEST_F(SharedMultilingualModelsTest, OutputBackedOptionsCoverFixedShapeOutputsThatAreNotState) {
    const NemotronMultilingualStreamingConfig config;
    struct Case {
        std::string name;
        std::shared_ptr<platform::ml::Model> model;
        std::set<std::string> backed;  // empty: no options at all
    };
    // The cases cover each way an output can be left out: no model at all, a state name, and a
    // flexible shape. The last two cases have a model but nothing left to back, which must give
    // nullopt and not an empty options object.
    const std::vector<Case> cases{
        {"no model", nullptr, {}},
        // "encoded_length" is flexible and "cache_len_out" a state output.
        {"encoder", makeEncoder(config, true), {"encoded"}},
        {"decoder with its output", makeDecoder(config, DecoderOutputs::stateAndDecoderOutput), {"decoder_out"}},
        {"decoder with state only", makeDecoder(config, DecoderOutputs::state), {}},
        {"flexible output only", makeBatchedJoint({1, 4, 640}), {}},
    };
    for (const Case& c : cases) {
        const auto options = SharedSetManager::makeOutputBackedOptions(c.model);
        EXPECT_EQ(options.has_value(), !c.backed.empty()) << c.name;
        EXPECT_EQ(sharedSetBackedOutputs(options), c.backed) << c.name;
        if (!options) continue;
        for (const auto& [name, array] : options->outputBackings) {
            // The backing must match the declared constraint in shape and type, since the model
            // writes its result straight into it.
            const auto& constraint = c.model->modelDescription().outputDescriptionsByName.at(name).multiArrayConstraint;
            EXPECT_EQ(array.shape(), constraint->shape) << name;
            EXPECT_EQ(array.dataType(), constraint->dataType) << name;
        }
    }

    // Each call makes buffers of its own, and predictions write into them.
    const auto encoder = makeEncoder(config, false);
    const auto first = SharedSetManager::makeOutputBackedOptions(encoder);
    const auto second = SharedSetManager::makeOutputBackedOptions(encoder);
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->outputBackings.at("encoded").sharesStorage(second->outputBackings.at("encoded")));
    MultiArray mel({1, config.melFeatures, config.totalMelFrames}, MultiArrayDataType::float32);
    // The 7 marks this run. The test encoder carries the first mel value through to "encoded", so
    // 7 must turn up in the buffers of `first`, while those of `second` keep their initial 0.
    mel.setValue(0, 7.0);
    const auto result = encoder->prediction(platform::ml::DictionaryFeatureProvider({{"mel", mel}}), *first);
    // The returned feature is the backing array itself and not a copy, so its contents last only
    // until the next prediction with the same options.
    EXPECT_TRUE(result->featureValue("encoded")->multiArrayValue()->sharesStorage(first->outputBackings.at("encoded")));
    EXPECT_EQ(first->outputBackings.at("encoded").value(0), 7.0);
    EXPECT_EQ(second->outputBackings.at("encoded").value(0), 0.0);
}

TEST_F(SharedMultilingualModelsTest, LoadFromSharedTakesTheSetAndBuildsTheStreamsOwnParts) {
    NemotronMultilingualStreamingConfig config;
    // A new manager starts with blank 13087 and prompt 101, as the refusal test below shows. Using
    // 4 and 3 here means the later checks can pass only if the values came from this config.
    config.blankIdx = 4;
    config.defaultPromptId = 3;
    config.melFeatures = 80;
    config.encoderDim = 512;
    const SharedSetProbe::Models models = fullSet(config, false);
    const ModelConfiguration loadedWith{ComputeUnits::cpuOnly, false};
    SharedSetManager manager;
    // Plants a model folder and window scratch as if an earlier load had left them. Without this
    // the last two expectations would hold even if loadFromShared cleared nothing.
    SharedSetProbe::setFolderLeftovers(manager, folder_.path(), MultiArray({1, 8, 640}, MultiArrayDataType::float32));

    ScopedAppLogTap log{"NemotronMultilingualStreaming"};
    manager.loadFromShared(SharedSetProbe::makeShared(models, false, config, loadedWith));
    EXPECT_EQ(log.lines(), (std::vector<ScopedAppLogTap::Line>{
                               {AppLogger::Level::info,
                                "Nemotron multilingual manager initialized from shared models (1120ms chunks)."}}));

    EXPECT_EQ(manager.mlConfiguration(), loadedWith);
    EXPECT_EQ(manager.config(), config);
    EXPECT_EQ(manager.promptId(), 3);
    const SharedSetProbe::StreamState state = SharedSetProbe::streamState(manager);
    // The stream starts with the blank as its last token, so lastToken must equal the blankIdx of
    // 4 from the config.
    EXPECT_EQ(state.lastToken, 4);
    ASSERT_TRUE(state.cacheLen && state.hState);
    EXPECT_EQ(state.cacheLen->value(0), 1);
    EXPECT_EQ(state.hState->shape(), (MultiArray::Shape{2, 1, 640}));

    const SharedSetProbe::Models taken = SharedSetProbe::models(manager);
    EXPECT_EQ(taken.encoder, models.encoder);
    EXPECT_EQ(taken.decoder, models.decoder);
    EXPECT_EQ(taken.joint, models.joint);
    EXPECT_EQ(taken.decoderJoint, models.decoderJoint);
    EXPECT_EQ(taken.decoderJointArgmax, models.decoderJointArgmax);
    EXPECT_EQ(taken.decoderJointNoEncProj, models.decoderJointNoEncProj);
    EXPECT_EQ(taken.jointNoEncProjBatched, nullptr);
    EXPECT_EQ(taken.tokenizer, models.tokenizer);

    const SharedSetProbe::Plumbing plumbing = SharedSetProbe::plumbing(manager);
    EXPECT_EQ(sharedSetBackedOutputs(plumbing.encoder), std::set<std::string>{"encoded"});
    EXPECT_EQ(sharedSetBackedOutputs(plumbing.decoder), std::set<std::string>{"decoder_out"});
    // These four models each declare one fixed output named "y", which is not a state name, so
    // every one of them gets a backing.
    for (const auto* options :
         {&plumbing.joint, &plumbing.decoderJoint, &plumbing.decoderJointArgmax, &plumbing.decoderJointNoEncProj}) {
        EXPECT_EQ(sharedSetBackedOutputs(*options), std::set<std::string>{"y"});
    }
    EXPECT_FALSE(plumbing.jointNoEncProjBatched);

    ASSERT_TRUE(plumbing.melExtractor && plumbing.prefetchMelExtractor);
    // The two extractors have equal settings but must not share one spectrogram object, which is
    // why loadFromShared constructs each separately instead of copying the first.
    EXPECT_NE(plumbing.melExtractor->mel, plumbing.prefetchMelExtractor->mel);
    for (const NemotronMelExtractor* extractor : {&*plumbing.melExtractor, &*plumbing.prefetchMelExtractor}) {
        EXPECT_EQ(extractor->nMels, 80);
        EXPECT_EQ(extractor->hopLength, 160);
        const AudioMelSpectrogram& mel = *extractor->mel;
        EXPECT_EQ(mel.sampleRate(), 16000);
        EXPECT_EQ(mel.nMels(), 80);
        EXPECT_EQ(mel.nFFT(), 512);
        EXPECT_EQ(mel.hopLength(), 160);
        EXPECT_EQ(mel.winLength(), 400);
        EXPECT_FLOAT_EQ(mel.preemph(), 0.97f);
        EXPECT_EQ(mel.padTo(), 1);  // pad-to 0, which the spectrogram keeps as 1
        // The floor is exactly 2 to the power of -24, about 5.96e-8. A float holds that value
        // without rounding, so exact equality is right here, unlike for 0.97.
        EXPECT_EQ(mel.logFloor(), std::ldexp(1.0f, -24));
        EXPECT_EQ(mel.logFloorMode(), AudioMelSpectrogram::LogFloorMode::additive);
        EXPECT_FALSE(mel.windowPeriodic());
    }

    ASSERT_TRUE(plumbing.encoderStepBuf && plumbing.encoderProjStepBuf && plumbing.tokenInputBuf &&
                plumbing.tokenLenBuf);
    EXPECT_EQ(plumbing.encoderStepBuf->shape(), (MultiArray::Shape{1, 512, 1}));
    EXPECT_EQ(plumbing.encoderStepBuf->dataType(), MultiArrayDataType::float32);
    EXPECT_EQ(plumbing.encoderProjStepBuf->shape(), (MultiArray::Shape{1, 1, 640}));
    EXPECT_EQ(plumbing.encoderProjStepBuf->dataType(), MultiArrayDataType::float32);
    EXPECT_EQ(plumbing.tokenInputBuf->shape(), (MultiArray::Shape{1, 1}));
    EXPECT_EQ(plumbing.tokenInputBuf->dataType(), MultiArrayDataType::int32);
    EXPECT_EQ(plumbing.tokenLenBuf->shape(), (MultiArray::Shape{1}));
    EXPECT_EQ(plumbing.tokenLenBuf->dataType(), MultiArrayDataType::int32);
    // The array holds int32, but values() hands its elements back as doubles, hence the vector
    // type.
    EXPECT_EQ(plumbing.tokenLenBuf->values(), std::vector<double>{1});

    // A set has no folder of its own, and the window scratch of earlier models goes with them.
    EXPECT_FALSE(plumbing.modelDirectory);
    EXPECT_FALSE(plumbing.encProjReusable || plumbing.encProjBatchReusable);
}

TEST_F(SharedMultilingualModelsTest, BatchWindowComesFromTheSecondDimensionOfEncoderProj) {
    const NemotronMultilingualStreamingConfig config;
    struct Case {
        std::optional<std::vector<std::int64_t>> encoderProjShape;  // none: no batched joint
        std::int64_t before;
        std::int64_t after;
    };
    // `before` is the window the manager has prior to loading. In the first two cases it differs
    // from the model's second dimension, so a correct result proves that the dimension was read.
    // In the other three there is nothing usable to read, from a rank of one, a zero, or no
    // batched joint, and the seeded value must survive.
    const std::vector<Case> cases{
        {std::vector<std::int64_t>{1, 4, 640}, 8, 4},
        {std::vector<std::int64_t>{1, 12, 640}, 4, 12},
        {std::vector<std::int64_t>{640}, 8, 8},
        {std::vector<std::int64_t>{1, 0, 640}, 6, 6},
        {std::nullopt, 4, 4},
    };
    for (const Case& c : cases) {
        SharedSetProbe::Models models;
        models.encoder = makeEncoder(config, false);
        if (c.encoderProjShape) models.jointNoEncProjBatched = makeBatchedJoint(*c.encoderProjShape);
        SharedSetManager manager;
        // Has to come before the load, because the load either replaces this value or leaves it
        // alone.
        SharedSetProbe::setJointNoEncProjBatchedK(manager, c.before);
        manager.loadFromShared(SharedSetProbe::makeShared(models, false, config));
        EXPECT_EQ(SharedSetProbe::models(manager).jointNoEncProjBatchedK, c.after) << c.before;
    }
}

TEST_F(SharedMultilingualModelsTest, EncoderStateOnlyOnMacOS15WithAStatefulEncoder) {
    const NemotronMultilingualStreamingConfig config;
    struct Case {
        bool macOS15OrLater;
        bool stateful;
        bool expectState;
    };
    // All four combinations are listed, and just one yields a state. An older system must not get
    // one even when the encoder is stateful, and a newer system must not get one for a stateless
    // encoder.
    const std::vector<Case> cases{
        {true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
    for (const Case& c : cases) {
        // The override must stay alive across the load, since loadFromShared asks for the
        // capabilities at that moment.
        SystemInfo::ScopedCapabilities machine(sharedSetMachine(c.macOS15OrLater));
        SharedSetProbe::Models models;
        models.encoder = makeEncoder(config, c.stateful);
        SharedSetManager manager;
        manager.loadFromShared(SharedSetProbe::makeShared(models, c.stateful, config));
        const auto state = SharedSetProbe::streamState(manager).encoderState;
        EXPECT_EQ(state != nullptr, c.expectState) << c.macOS15OrLater << c.stateful;
        if (!state) continue;
        // The name belongs to the test encoder, so finding it shows that the state was made by
        // this encoder.
        EXPECT_EQ(state->stateNames(), std::set<std::string>{"encoder_steps"});
        manager.reset();
        EXPECT_NE(SharedSetProbe::streamState(manager).encoderState, state);  // every stream starts afresh
    }

    // Switching to a stateless set drops the state of the stateful one.
    SystemInfo::ScopedCapabilities machine(sharedSetMachine(true));
    // The system flag is held at true here, so the stateless second set is the only reason for the
    // state to disappear.
    SharedSetProbe::Models stateful;
    stateful.encoder = makeEncoder(config, true);
    SharedSetProbe::Models stateless;
    stateless.encoder = makeEncoder(config, false);
    SharedSetManager manager;
    manager.loadFromShared(SharedSetProbe::makeShared(stateful, true, config));
    manager.loadFromShared(SharedSetProbe::makeShared(stateless, false, config));
    EXPECT_EQ(SharedSetProbe::streamState(manager).encoderState, nullptr);
    EXPECT_EQ(SharedSetProbe::models(manager).encoder, stateless.encoder);
}

TEST_F(SharedMultilingualModelsTest, TwoManagersShareTheModelsButNothingTheyWrite) {
    // Together with the stateful encoder below, this gives both managers an encoder state, which
    // the later comparisons dereference.
    SystemInfo::ScopedCapabilities machine(sharedSetMachine(true));
    const NemotronMultilingualStreamingConfig config;
    const SharedNemotronMultilingualModels shared = SharedSetProbe::makeShared(fullSet(config, true), true, config);
    SharedSetManager first;
    SharedSetManager second;
    first.loadFromShared(shared);
    second.loadFromShared(shared);

    const SharedSetProbe::Models a = SharedSetProbe::models(first);
    const SharedSetProbe::Models b = SharedSetProbe::models(second);
    EXPECT_EQ(a.encoder, shared.encoder());
    EXPECT_EQ(a.encoder, b.encoder);
    EXPECT_EQ(a.decoder, b.decoder);
    EXPECT_EQ(a.tokenizer, b.tokenizer);

    const SharedSetProbe::Plumbing pa = SharedSetProbe::plumbing(first);
    const SharedSetProbe::Plumbing pb = SharedSetProbe::plumbing(second);
    // Storage is compared because the two managers have buffers of equal shape and content at this
    // point. Shared memory here would let one stream overwrite the input or output of the other.
    EXPECT_FALSE(pa.encoderStepBuf->sharesStorage(*pb.encoderStepBuf));
    EXPECT_FALSE(pa.tokenLenBuf->sharesStorage(*pb.tokenLenBuf));
    EXPECT_FALSE(pa.encoder->outputBackings.at("encoded").sharesStorage(pb.encoder->outputBackings.at("encoded")));
    EXPECT_FALSE(
        pa.decoder->outputBackings.at("decoder_out").sharesStorage(pb.decoder->outputBackings.at("decoder_out")));
    EXPECT_NE(pa.melExtractor->mel, pb.melExtractor->mel);
    const SharedSetProbe::StreamState sa = SharedSetProbe::streamState(first);
    const SharedSetProbe::StreamState sb = SharedSetProbe::streamState(second);
    ASSERT_TRUE(sa.encoderState && sb.encoderState);
    // The encoder is one object for both managers, so its memory of past steps has to live in
    // these separate states.
    EXPECT_NE(sa.encoderState, sb.encoderState);
    EXPECT_FALSE(sa.hState->sharesStorage(*sb.hState));

    // The shared encoder writes each manager's results into its own buffers and state.
    const MultiArray mel({1, config.melFeatures, config.totalMelFrames}, MultiArrayDataType::float32);
    const platform::ml::DictionaryFeatureProvider input({{"mel", mel}});
    // The test encoder adds its step count to the result, and the mel input is all zeros. Two runs
    // on the first manager therefore read 2 and one run on the second reads 1. With a shared state
    // the second would read 3, and with shared buffers both managers would show the same number.
    a.encoder->prediction(input, *sa.encoderState, *pa.encoder);
    a.encoder->prediction(input, *sa.encoderState, *pa.encoder);
    b.encoder->prediction(input, *sb.encoderState, *pb.encoder);
    EXPECT_EQ(pa.encoder->outputBackings.at("encoded").value(0), 2.0);
    EXPECT_EQ(pb.encoder->outputBackings.at("encoded").value(0), 1.0);
}

TEST_F(SharedMultilingualModelsTest, ASetWhoseIdsDoNotFitThirtyTwoBitsIsRefusedBeforeAnythingChanges) {
    // 2^31 is 2147483648, one above the largest 32-bit value, and the lower bound below is
    // -2147483649, one under the smallest. Testing right at the edges catches a check that is off
    // by one.
    constexpr std::int64_t kTooLarge = std::int64_t{1} << 31;
    constexpr std::int64_t kTooSmall = -kTooLarge - 1;
    struct Case {
        std::int64_t blankIdx;
        std::int64_t defaultPromptId;
    };
    // Each case breaks a single id and leaves the other at its default, so both checks are proven
    // separately and on both sides of the range.
    for (const Case& c :
         std::vector<Case>{{kTooLarge, 101}, {13087, kTooLarge}, {kTooSmall, 101}, {13087, kTooSmall}}) {
        NemotronMultilingualStreamingConfig config;
        config.blankIdx = c.blankIdx;
        config.defaultPromptId = c.defaultPromptId;
        SharedSetManager manager;
        ScopedAppLogTap log{"NemotronMultilingualStreaming"};
        EXPECT_THROW(manager.loadFromShared(SharedSetProbe::makeShared(fullSet(config, false), false, config)),
                     std::out_of_range);
        // A manager that refused its set must look like a new one: default config, no encoder, and
        // the starting blank and prompt ids.
        EXPECT_EQ(manager.config(), NemotronMultilingualStreamingConfig());
        EXPECT_EQ(SharedSetProbe::models(manager).encoder, nullptr);
        EXPECT_EQ(SharedSetProbe::streamState(manager).lastToken, 13087);
        EXPECT_EQ(manager.promptId(), 101);
        // The info line is logged near the end of a load, so a refused set must leave the log
        // empty.
        EXPECT_TRUE(log.lines().empty());
    }

    // So is a mel band count the spectrogram refuses.
    NemotronMultilingualStreamingConfig noBands;
    // The extractors are built as locals before any member is assigned, so their exception also
    // leaves the manager as it was.
    noBands.melFeatures = -1;
    SharedSetManager manager;
    EXPECT_THROW(manager.loadFromShared(SharedSetProbe::makeShared(fullSet(noBands, false), false, noBands)),
                 std::invalid_argument);
    EXPECT_EQ(manager.config(), NemotronMultilingualStreamingConfig());
    EXPECT_EQ(SharedSetProbe::models(manager).encoder, nullptr);
    EXPECT_FALSE(SharedSetProbe::plumbing(manager).melExtractor);
}

// Covers a failure after the checks have passed. The new models and config are already in place by
// then, but the buffers are rebuilt only after the state reset, so the old ones remain.
TEST_F(SharedMultilingualModelsTest, AFailedStateResetKeepsThePreviousOptionsAndScratch) {
    const NemotronMultilingualStreamingConfig config;
    SharedSetManager manager;
    manager.loadFromShared(SharedSetProbe::makeShared(fullSet(config, false), false, config));
    // Holds on to the buffers of the first load, so that their storage can be compared after the
    // failed one.
    const SharedSetProbe::Plumbing before = SharedSetProbe::plumbing(manager);

    NemotronMultilingualStreamingConfig broken;
    // The negative dimension is not among the things checked up front, so the load gets as far as
    // resetting the stream state before it throws.
    broken.cacheTimeShape = {1, -8};
    const SharedSetProbe::Models replacement = fullSet(broken, false);
    EXPECT_ANY_THROW(manager.loadFromShared(SharedSetProbe::makeShared(replacement, false, broken)));

    // These two show how far the load came: the replacement encoder and the broken config were
    // both taken before the exception.
    EXPECT_EQ(SharedSetProbe::models(manager).encoder, replacement.encoder);
    EXPECT_EQ(manager.config(), broken);
    const SharedSetProbe::Plumbing after = SharedSetProbe::plumbing(manager);
    // Stops the test here if something is missing, since the lines below dereference all three.
    ASSERT_TRUE(after.encoder && after.encoderStepBuf && after.tokenLenBuf);
    EXPECT_TRUE(
        after.encoder->outputBackings.at("encoded").sharesStorage(before.encoder->outputBackings.at("encoded")));
    // A rebuilt buffer would have the same shape as the old one, so only shared storage proves
    // that makeStreamBuffersLocked was not reached.
    EXPECT_TRUE(after.encoderStepBuf->sharesStorage(*before.encoderStepBuf));
    EXPECT_TRUE(after.tokenLenBuf->sharesStorage(*before.tokenLenBuf));
}

}  // namespace
}  // namespace coravox
