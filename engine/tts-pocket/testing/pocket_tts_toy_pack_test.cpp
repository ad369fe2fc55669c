/*
 * Checks the toy pack against the code that consumes it: the downloader, the constants and voice
 * loaders, the tokenizer, the key discovery and the model loader. The first tests work on files
 * alone, written by writeToyPackFiles; the later ones go through makeToyPack and a registry, then
 * load models by bundle path. Each test writes into its own temporary folder, so nothing found
 * there stems from another test. Expected contents come from the toy pack's own functions, and a
 * separate test pins a few of those values to literal numbers.
 */
#include "engine/tts-pocket/testing/pocket_tts_toy_pack.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/hub/testing/loopback_hub_session.h"
#include "engine/tts-frontend/sentencepiece_tokenizer.h"
#include "engine/tts-pocket/pocket_tts_config.h"
#include "engine/tts-pocket/pocket_tts_constants_bundle.h"
#include "engine/tts-pocket/pocket_tts_model_keys.h"
#include "engine/tts-pocket/pocket_tts_resource_downloader.h"
#include "platform/ml/model_loader.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"

namespace coravox::pockettest {
namespace {

namespace fs = std::filesystem;
using Placement = PocketTtsModelPlacement;
using Precision = PocketTtsPrecision;
using platform::ml::DictionaryFeatureProvider;
using platform::ml::ModelConfiguration;

class PocketTtsToyPackTest : public ::testing::Test, protected hubtest::LoopbackHubSession {
protected:
    // Adds up both request logs of the hub. GoogleTest builds a new fixture for each test, so the
    // sum starts anew there, but it keeps growing across the cases of one loop.
    std::size_t requests() const { return hub.hubRequests().size() + hub.contentRequests().size(); }
};

TEST_F(PocketTtsToyPackTest, EveryPackIsCompleteForTheDownloaderAndReadsBack) {
    struct Case {
        PocketTtsLanguage language;
        Placement placement;
        Precision precision;
    };
    // Precision alters the bundle names only on gpu, so that placement appears with both values
    // for English; the other cases cover the remaining placements and a second language.
    const std::vector<Case> cases = {
        {PocketTtsLanguage::english, Placement::gpu, Precision::fp16},
        {PocketTtsLanguage::english, Placement::gpu, Precision::int8},
        {PocketTtsLanguage::english, Placement::ane, Precision::fp16},
        {PocketTtsLanguage::english, Placement::aneState, Precision::int8},
        {PocketTtsLanguage::french24L, Placement::gpu, Precision::int8},
        {PocketTtsLanguage::french24L, Placement::aneState, Precision::fp16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.language)) + " " + std::string(rawValue(c.placement)));
        // A new folder per case matters: files left from an earlier case could otherwise fill a
        // gap in the next pack and hide it.
        testsupport::TempDir root;
        ToyPackOptions options;
        options.language = c.language;
        options.placement = c.placement;
        options.precision = c.precision;
        options.voices = {"alba", "marius"};
        // Differs from the default of 1, so the check of cacheSeqLen below shows that the option
        // reaches the file.
        options.voiceSeqLen = 2;
        const ToyPack pack = writeToyPackFiles(root.path(), options);
        EXPECT_EQ(pack.bundles, toyBundleNames(c.placement, c.precision));
        for (const std::string& bundle : pack.bundles) EXPECT_TRUE(fs::exists(pack.bundle(bundle) / "coremldata.bin"));

        // The comparison is between paths, so it needs the pack to join its folder just as the
        // downloader does.
        EXPECT_EQ(PocketTtsResourceDownloader::ensureModels(c.language, root.path(), c.precision, c.placement, {},
                                                            context),
                  pack.languageRoot);
        // Zero requests is the real proof of completeness: a file the downloader missed would have
        // made it ask the hub.
        EXPECT_EQ(requests(), 0u);

        const PocketTtsConstantsBundle constants = PocketTtsConstantsLoader::load(pack.languageRoot);
        // Exact float comparison is fine here, because the toy values are fractions with
        // power-of-two denominators and survive the trip through the file bit for bit.
        EXPECT_EQ(constants.bosEmbedding, toyBosEmbedding());
        EXPECT_EQ(constants.textEmbedTable, toyTextEmbedTable());
        EXPECT_EQ(constants.bosBeforeVoice, toyBosBeforeVoice());
        for (const char* voice : {"alba", "marius"}) {
            const PocketTtsVoiceData data = PocketTtsConstantsLoader::loadVoice(voice, pack.languageRoot);
            // The next lines dereference the snapshot, so a missing one has to stop the test; this
            // also skips the remaining cases.
            ASSERT_TRUE(data.cacheSnapshot.has_value());
            EXPECT_EQ(data.cacheSnapshot->layers.size(), static_cast<std::size_t>(transformerLayers(c.language)));
            EXPECT_EQ(data.cacheSnapshot->cacheSeqLen, 2);
        }
    }
}

TEST_F(PocketTtsToyPackTest, TheTablesAndTokenizerAgree) {
    EXPECT_EQ(toyTokenizerPieceCount(), 96);
    const std::vector<float> table = toyTextEmbedTable();
    ASSERT_EQ(table.size(), 96u * 1024u);
    // Row 5, column 512 is 5 + 512 / 1024 = 5.5; below, 16 / 32 = 0.5 and -(256 / 1024) = -0.25.
    EXPECT_EQ(table[5 * 1024 + 512], 5.5f);
    EXPECT_EQ(toyBosEmbedding()[16], 0.5f);
    EXPECT_EQ(toyBosBeforeVoice()[256], -0.25f);

    const std::string model = toyTokenizerModel();
    const SentencePieceTokenizer tokenizer(
        std::span(reinterpret_cast<const std::uint8_t*>(model.data()), model.size()));
    // "▁" then one piece per character: '!' is id 2, 'a' is 2 + ('a' − '!').
    EXPECT_EQ(tokenizer.encode("a!"), (std::vector<std::int64_t>{1, 2 + ('a' - '!'), 2}));
}

TEST_F(PocketTtsToyPackTest, WithoutBosBeforeVoiceTheDownloaderAsksForIt) {
    testsupport::TempDir root;
    ToyPackOptions options;
    options.bosBeforeVoice = false;
    const ToyPack pack = writeToyPackFiles(root.path(), options);
    EXPECT_FALSE(fs::exists(pack.languageRoot / "constants_bin" / "bos_before_voice.bin"));
    PocketTtsResourceDownloader::ensureModels(PocketTtsLanguage::english, root.path(), Precision::fp16,
                                              Placement::gpu, {}, context);
    // Exactly one path is expected, which also shows that the rest of the pack was found on disk.
    // The call above returns normally although the file cannot be had, and the loader then reports
    // it as absent.
    EXPECT_EQ(fetchedPaths(), std::vector<std::string>{"v2.1/english/constants_bin/bos_before_voice.bin"});
    EXPECT_FALSE(PocketTtsConstantsLoader::load(pack.languageRoot).bosBeforeVoice.has_value());
}

TEST_F(PocketTtsToyPackTest, DefaultModelsFitTheKeyDiscoveryAndGiveZeros) {
    testsupport::TempDir root;
    testsupport::SyntheticModelRegistry registry;
    const ToyPack gpu = makeToyPack(registry, root.path(), {});
    const ModelConfiguration configuration;
    const auto cond = platform::ml::loadModel(gpu.bundle("cond_prefill.mlmodelc"), configuration);
    const auto flow = platform::ml::loadModel(gpu.bundle("flowlm_step.mlmodelc"), configuration);
    const auto decoder = platform::ml::loadModel(gpu.bundle("flow_decoder_fused.mlmodelc"), configuration);
    const auto mimi = platform::ml::loadModel(gpu.bundle("mimi_decoder.mlmodelc"), configuration);
    // The 6 passed here must equal the layer count the default models were built with for English,
    // the language of default options.
    EXPECT_EQ(PocketTtsLayerKeys::discover(*cond, false, 6, "cond_prefill").cacheKeys.size(), 6u);
    EXPECT_EQ(PocketTtsLayerKeys::discover(*flow, true, 6, "flowlm_step").eosLogit, "eos_logit");
    EXPECT_EQ(PocketTtsMimiKeys::discover(*mimi).audioOutput, "audio");

    // No declared inputs: whatever a caller feeds passes the input check.
    EXPECT_TRUE(cond->prediction(DictionaryFeatureProvider({}))->featureValue("new_position_5").has_value());
    const auto result = flow->prediction(DictionaryFeatureProvider({}));
    const auto eos = result->featureValue("eos_logit");
    // Checks both the feature and its array, since the next line dereferences both.
    ASSERT_TRUE(eos && eos->multiArrayValue());
    EXPECT_EQ(eos->multiArrayValue()->value(0), 0.0);
    const auto latent = decoder->prediction(DictionaryFeatureProvider({}))->featureValue("latent_final");
    ASSERT_TRUE(latent && latent->multiArrayValue());
    EXPECT_EQ(latent->multiArrayValue()->shape(), (platform::ml::MultiArray::Shape{1, 32}));

    // The ane exports carry the names the store uses without discovery.
    testsupport::TempDir aneRoot;
    // The ane pack goes into the same registry but under another root. Both placements use the
    // same flow decoder and Mimi decoder file names, so one root would give their bundles the same
    // locations.
    ToyPackOptions ane;
    ane.placement = Placement::ane;
    const ToyPack anePack = makeToyPack(registry, aneRoot.path(), ane);
    const auto aneFlow = platform::ml::loadModel(anePack.bundle("flowlm_step_ane.mlmodelc"), configuration);
    const auto aneResult = aneFlow->prediction(DictionaryFeatureProvider({}));
    const PocketTtsLayerKeys named = PocketTtsLayerKeys::named(6, true);
    // The keys are built from the layer count alone, so a renamed output in
    // aneLayerModelDescription shows up here as a missing feature.
    for (const auto& key : named.cacheKeys) EXPECT_TRUE(aneResult->featureValue(key).has_value()) << key;
    for (const auto& key : *named.vCacheKeys) EXPECT_TRUE(aneResult->featureValue(key).has_value()) << key;
    EXPECT_TRUE(aneResult->featureValue(*named.eosLogit).has_value());
}

TEST_F(PocketTtsToyPackTest, TheStatefulFunctionsShareOneState) {
    testsupport::TempDir root;
    testsupport::SyntheticModelRegistry registry;
    ToyPackOptions options;
    options.placement = Placement::aneState;
    const ToyPack pack = makeToyPack(registry, root.path(), options);
    ModelConfiguration prefillConfiguration;
    prefillConfiguration.functionName = "prefill";
    ModelConfiguration generateConfiguration;
    generateConfiguration.functionName = "generate";
    const auto prefill = platform::ml::loadModel(pack.bundle("pocket_state.mlmodelc"), prefillConfiguration);
    const auto generate = platform::ml::loadModel(pack.bundle("pocket_state.mlmodelc"), generateConfiguration);
    // The bundle serves no load without a function name.
    EXPECT_ANY_THROW(platform::ml::loadModel(pack.bundle("pocket_state.mlmodelc"), ModelConfiguration{}));

    const auto state = prefill->makeState();
    // Six layers with a k and a v cache each make 12 states, and 1 × 512 × 16 × 64 = 524288 values
    // in each.
    EXPECT_EQ(state->stateNames().size(), 12u);
    const platform::ml::MultiArray buffer = state->multiArray("v_cache5");
    EXPECT_EQ(buffer.count(), 524288u);
    EXPECT_EQ(buffer.dataType(), platform::ml::MultiArrayDataType::float16);
    // The state was made by the prefill model and is given to the generate model. The default
    // models do not read or write it, so this checks that it is accepted, not what it holds.
    const auto result = generate->prediction(DictionaryFeatureProvider({}), *state);
    EXPECT_TRUE(result->featureValue("latent_final").has_value());
    EXPECT_TRUE(result->featureValue("is_eos").has_value());
    EXPECT_TRUE(prefill->modelDescription().outputDescriptionsByName.empty());
}

TEST_F(PocketTtsToyPackTest, ACallersFactoryReplacesTheDefault) {
    testsupport::TempDir root;
    testsupport::SyntheticModelRegistry registry;
    ToyPackOptions options;
    options.placement = Placement::aneState;
    std::vector<std::optional<std::string>> asked;
    // Holds a reference to the vector, so loads must happen while it is alive. One entry is added
    // per call, which makes the calls countable.
    options.factories["pocket_state.mlmodelc"] = [&asked](const ModelConfiguration& configuration) {
        asked.push_back(configuration.functionName);
        return testsupport::makeAffineModel(2.0f, 0.0f, {1}, configuration);
    };
    options.factories["mimi_decoder.mlmodelc"] = [](const ModelConfiguration& configuration) {
        return testsupport::makeAffineModel(1.0f, 1.0f, {1}, configuration);
    };
    const ToyPack pack = makeToyPack(registry, root.path(), options);
    ModelConfiguration generate;
    generate.functionName = "generate";
    const auto model = platform::ml::loadModel(pack.bundle("pocket_state.mlmodelc"), generate);
    // "y" here and "x" below belong to the affine model; no default description uses these names,
    // so they show which factory was served.
    EXPECT_TRUE(model->modelDescription().outputDescriptionsByName.contains("y"));
    // A single entry means that registering under two function names did not run the factory; only
    // the load did, with the name it asked for.
    EXPECT_EQ(asked, (std::vector<std::optional<std::string>>{"generate"}));
    const auto mimi = platform::ml::loadModel(pack.bundle("mimi_decoder.mlmodelc"), ModelConfiguration{});
    EXPECT_TRUE(mimi->modelDescription().inputDescriptionsByName.contains("x"));

    // The throw comes from asking for the factory; no pack or registry is involved.
    EXPECT_THROW(defaultToyFactory("cond_step.mlmodelc", PocketTtsLanguage::english), std::invalid_argument);
}

}  // namespace
}  // namespace coravox::pockettest
