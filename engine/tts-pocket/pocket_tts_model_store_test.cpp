/*
 * Tests the model store's loading of models, constants and voices against toy packs on disk, a
 * local hub that counts requests and a registry that counts model loads. A test usually writes a
 * pack, builds a store over the same root and calls loadIfNeeded; pocketStoreMissingItems then
 * lists the accessors that still throw, which shows how far the load got. The failure tests pin
 * down what survives each kind of failure and whether the next loadIfNeeded starts again or
 * returns at once. Log taps and the request count show that no needless work was done.
 */
#include "engine/tts-pocket/pocket_tts_model_store.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <stop_token>
#include <thread>
#include <utility>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/system/system_info.h"
#include "engine/hub/testing/loopback_hub_session.h"
#include "engine/tts-pocket/pocket_tts_config.h"
#include "engine/tts-pocket/testing/pocket_tts_described_models.h"
#include "engine/tts-pocket/testing/pocket_tts_hub_pack.h"
#include "engine/tts-pocket/testing/pocket_tts_toy_pack.h"
#include "platform/ml/feature_provider.h"
#include "platform/ml/ml_error.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using Level = AppLogger::Level;
using Placement = PocketTtsModelPlacement;
using Precision = PocketTtsPrecision;
using PocketStoreUnits = platform::ml::ComputeUnits;
using testsupport::thrownBy;

// A models root on disk, a hub at 127.0.0.1 that counts every request, and synthetic models at
// the toy pack's bundles.
class PocketTtsModelStoreTest : public ::testing::Test, protected hubtest::LoopbackHubSession {
protected:
    // Writes the bundles and constants under temp and registers their models. The options and the
    // store's arguments have to agree on language, placement and precision, because these decide
    // which folder and file names the store looks for.
    pockettest::ToyPack pack(const pockettest::ToyPackOptions& options) {
        return pockettest::makeToyPack(registry, temp.path(), options);
    }

    // Gives a store that has loaded nothing yet. It is a shared pointer, and one test below hands
    // a copy to a second thread.
    std::shared_ptr<PocketTtsModelStore> store(PocketTtsLanguage language, Precision precision, Placement placement,
                                               PocketTtsComputeUnits units = PocketTtsComputeUnits::defaultUnits()) {
        return std::make_shared<PocketTtsModelStore>(language, temp.path(), precision, placement, units);
    }

    // Counts queries to the hub as well as fetches of file contents, so zero means that nothing
    // went to the hub at all.
    std::size_t requests() const { return hub.hubRequests().size() + hub.contentRequests().size(); }

    // The stateful bundle is loaded once per function, so its loads are asked for by function
    // name; the other bundles are counted without one.
    std::size_t loads(const pockettest::ToyPack& toy, std::string_view file,
                      std::optional<std::string> function = std::nullopt) const {
        return registry.loadCount(toy.bundle(file), function);
    }

    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
};

// For a call that must fail: checks the error's kind here and returns the message for the caller
// to compare.
std::string pocketStoreNotFoundText(const std::function<void()>& call) {
    const auto error = thrownBy<PocketTTSError>(call);
    EXPECT_EQ(error.kind(), PocketTTSError::Kind::modelNotFound);
    return error.message();
}

// Every accessor of an empty or partly loaded store, with its text.
struct PocketStoreAccessorCase {
    std::string text;
    // Takes a const store, so each accessor in the table has to be callable on one.
    std::function<void(const PocketTtsModelStore&)> call;
};

// The order matters: pocketStoreMissingItems keeps it, and the tests compare whole lists. There
// are 11 rows, so size() - 1 in the tests below means that a single accessor works, which is the
// repository folder. A new accessor needs a row here and an entry in the expected lists of the
// placements that lack it.
std::vector<PocketStoreAccessorCase> pocketStoreAccessorCases() {
    return {
        {"PocketTTS cond_step model not loaded", [](const auto& s) { s.condStep(); }},
        {"PocketTTS cond_prefill model not loaded", [](const auto& s) { s.condPrefill(); }},
        {"PocketTTS flowlm_step model not loaded", [](const auto& s) { s.flowlmStep(); }},
        {"PocketTTS flow_decoder model not loaded", [](const auto& s) { s.flowDecoder(); }},
        {"PocketTTS mimi_decoder model not loaded", [](const auto& s) { s.mimiDecoder(); }},
        {"PocketTTS constants not loaded", [](const auto& s) { s.constants(); }},
        {"PocketTTS state models not loaded", [](const auto& s) { s.stateModels(); }},
        {"PocketTTS cond_step layer keys not discovered", [](const auto& s) { s.condStepLayerKeys(); }},
        {"PocketTTS flowlm_step layer keys not discovered", [](const auto& s) { s.flowlmStepLayerKeys(); }},
        {"PocketTTS mimi_decoder keys not discovered", [](const auto& s) { s.mimiDecoderKeys(); }},
        {"PocketTTS repository not loaded", [](const auto& s) { s.repoDir(); }},
    };
}

// The texts of the accessors that throw, in the order of pocketStoreAccessorCases.
std::vector<std::string> pocketStoreMissingItems(const PocketTtsModelStore& store) {
    std::vector<std::string> missing;
    for (const PocketStoreAccessorCase& c : pocketStoreAccessorCases()) {
        // Calls each accessor and drops its result. One that returns adds nothing; one that throws
        // must give its own text with the kind modelNotFound. An exception of another type is not
        // caught here and fails the test.
        try {
            c.call(store);
        } catch (const PocketTTSError& error) {
            EXPECT_EQ(error.kind(), PocketTTSError::Kind::modelNotFound) << c.text;
            EXPECT_EQ(error.message(), c.text);
            missing.push_back(error.message());
        }
    }
    return missing;
}

// Lays the floats out as they are in memory, with no header, which is how the constants files hold
// them. The hub can then serve the same bytes that the toy pack had on disk.
std::string pocketStoreFloatBytes(const std::vector<float>& values) {
    std::string bytes(values.size() * sizeof(float), '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// The full list, for a store on which each accessor must fail.
std::vector<std::string> pocketStoreAllTexts() {
    std::vector<std::string> texts;
    for (const PocketStoreAccessorCase& c : pocketStoreAccessorCases()) texts.push_back(c.text);
    return texts;
}

// Construction loads nothing, whatever the placement, so each accessor throws and the hub gets no
// request. voiceData gives the repository error too, although it is handed a context to download
// with.
TEST_F(PocketTtsModelStoreTest, ANewStoreHasNothingAndSaysWhatIsMissing) {
    for (const Placement placement : {Placement::gpu, Placement::ane, Placement::aneState}) {
        const auto empty = store(PocketTtsLanguage::english, Precision::fp16, placement);
        EXPECT_EQ(pocketStoreMissingItems(*empty), pocketStoreAllTexts()) << rawValue(placement);
        EXPECT_FALSE(empty->hasCondPrefill());
        EXPECT_FALSE(empty->condPrefillLayerKeys().has_value());
        const auto error = thrownBy<PocketTTSError>([&] { empty->condStep(); });
        // what() wraps the message with "Model " in front and " not found" behind, which gives the
        // doubled wording here. message() returns the inner text alone, and the table above
        // compares that.
        EXPECT_STREQ(error.what(), "Model PocketTTS cond_step model not loaded not found");
        EXPECT_EQ(pocketStoreNotFoundText([&] { empty->voiceData("alba", context); }),
                  "PocketTTS repository not loaded");
    }
    EXPECT_EQ(requests(), 0u);

    // The getters return what was passed in. int8 is kept as given, even though the ane placement
    // uses the same file names for both precisions.
    const auto english =
        store(PocketTtsLanguage::english, Precision::int8, Placement::ane, PocketTtsComputeUnits::avoidNeuralEngine());
    EXPECT_EQ(english->language(), PocketTtsLanguage::english);
    EXPECT_EQ(english->precision(), Precision::int8);
    EXPECT_EQ(english->placement(), Placement::ane);
    EXPECT_EQ(english->computeUnits(), PocketTtsComputeUnits::avoidNeuralEngine());
    EXPECT_EQ(english->logger().subsystem(), "com.coravox.tts");
    EXPECT_EQ(english->logger().category(), "PocketTtsModelStore");
}

// One row of the table below: the store's settings, the two bundle names that depend on them and
// the units each model must get. The flow decoder and the Mimi decoder have the same file names in
// each row.
struct PocketStoreModelSetCase {
    Placement placement;
    Precision precision;
    PocketTtsComputeUnits units;
    std::string conditioning;
    std::string flowLM;
    std::vector<PocketStoreUnits> expected;  // conditioning, flow LM, flow decoder, Mimi decoder
};

TEST_F(PocketTtsModelStoreTest, EachPlacementLoadsItsFilesWithItsComputeUnits) {
    // Four different units, one per stage, so a stage that took another's setting would show.
    PocketTtsComputeUnits mixed;
    mixed.conditioner = PocketStoreUnits::cpuOnly;
    mixed.flowLM = PocketStoreUnits::cpuAndGPU;
    mixed.flowDecoder = PocketStoreUnits::cpuAndNeuralEngine;
    mixed.mimiDecoder = PocketStoreUnits::all;
    const auto defaults = PocketTtsComputeUnits::defaultUnits();
    // Precision changes one GPU file: the flow LM is flowlm_step for fp16 and flowlm_stepv2 for
    // int8. With default units, ane moves the flow LM from all to cpuAndNeuralEngine. The mixed
    // row shows that an explicit choice, here cpuAndGPU, is kept on ane.
    const std::vector<PocketStoreModelSetCase> cases = {
        {Placement::gpu, Precision::fp16, defaults, "cond_prefill.mlmodelc", "flowlm_step.mlmodelc",
         {PocketStoreUnits::all, PocketStoreUnits::all, PocketStoreUnits::all, PocketStoreUnits::cpuOnly}},
        {Placement::gpu, Precision::int8, defaults, "cond_prefill.mlmodelc", "flowlm_stepv2.mlmodelc",
         {PocketStoreUnits::all, PocketStoreUnits::all, PocketStoreUnits::all, PocketStoreUnits::cpuOnly}},
        {Placement::ane, Precision::fp16, defaults, "cond_prefill_ane.mlmodelc", "flowlm_step_ane.mlmodelc",
         {PocketStoreUnits::all, PocketStoreUnits::cpuAndNeuralEngine, PocketStoreUnits::all,
          PocketStoreUnits::cpuOnly}},
        {Placement::ane, Precision::int8, mixed, "cond_prefill_ane.mlmodelc", "flowlm_step_ane.mlmodelc",
         {PocketStoreUnits::cpuOnly, PocketStoreUnits::cpuAndGPU, PocketStoreUnits::cpuAndNeuralEngine,
          PocketStoreUnits::all}},
    };
    for (const PocketStoreModelSetCase& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.placement)) + " " + c.flowLM);
        // A root and a registry for each row, so load counts start at zero and no file of an
        // earlier pack is found.
        testsupport::TempDir root;
        testsupport::SyntheticModelRegistry models;
        pockettest::ToyPackOptions options;
        options.placement = c.placement;
        options.precision = c.precision;
        const pockettest::ToyPack toy = pockettest::makeToyPack(models, root.path(), options);
        PocketTtsModelStore loaded(PocketTtsLanguage::english, root.path(), c.precision, c.placement, c.units);

        ScopedAppLogTap tap("PocketTtsModelStore");
        loaded.loadIfNeeded(context);
        // The pack on disk is complete, so the downloader has nothing to ask the hub.
        EXPECT_EQ(requests(), 0u);

        // files, handed and expected share one order: conditioning, flow LM, flow decoder, Mimi
        // decoder. The loop compares them by index, so the three have to change together.
        const std::vector<std::string> files = {c.conditioning, c.flowLM, "flow_decoder_fused.mlmodelc",
                                                "mimi_decoder.mlmodelc"};
        const std::vector<PocketTtsModelStore::ModelPtr> handed = {loaded.condStep(), loaded.flowlmStep(),
                                                                   loaded.flowDecoder(), loaded.mimiDecoder()};
        for (std::size_t i = 0; i < files.size(); ++i) {
            // One load each, even for the conditioning bundle, which serves both condStep and
            // condPrefill; a check after the loop shows that both return the same model.
            EXPECT_EQ(models.loadCount(toy.bundle(files[i])), 1u) << files[i];
            const auto configuration = models.lastConfiguration(toy.bundle(files[i]));
            ASSERT_TRUE(configuration.has_value()) << files[i];
            EXPECT_EQ(configuration->computeUnits, c.expected[i]) << files[i];
            EXPECT_EQ(configuration->functionName, std::nullopt);
            EXPECT_EQ(handed[i]->configuration(), *configuration) << files[i];
        }
        EXPECT_EQ(loaded.condStep(), loaded.condPrefill());
        EXPECT_TRUE(loaded.hasCondPrefill());
        EXPECT_EQ(loaded.condPrefillLayerKeys(), loaded.condStepLayerKeys());
        EXPECT_EQ(loaded.repoDir(), toy.languageRoot);
        // State models belong to the stateful placement, so this accessor still throws after a
        // full load here.
        EXPECT_EQ(pocketStoreMissingItems(loaded), std::vector<std::string>{"PocketTTS state models not loaded"});

        const PocketTtsConstantsBundle constants = loaded.constants();
        EXPECT_EQ(constants.bosEmbedding, pockettest::toyBosEmbedding());
        EXPECT_EQ(constants.textEmbedTable, pockettest::toyTextEmbedTable());
        EXPECT_EQ(constants.bosBeforeVoice, pockettest::toyBosBeforeVoice());
        EXPECT_EQ(loaded.mimiDecoderKeys(), PocketTtsMimiKeys::discover(pockettest::mimiDecoderDescription()));

        std::vector<std::string> expectedLog = {"Loading PocketTTS CoreML models (language=english, precision=" +
                                                std::string(c.precision == Precision::int8 ? "int8" : "fp16") + ")..."};
        // One line per bundle, in the order of loading. The test of a failed flow decoder below
        // depends on the same order.
        for (std::size_t i = 0; i < files.size(); ++i) {
            expectedLog.push_back("Loaded " + files[i] + " (computeUnits=" + computeUnitsLabel(c.expected[i]) + ")");
        }
        std::vector<std::string> logged = tap.messages(Level::info);
        // Seven lines: one heading, four bundles, the elapsed time and the constants.
        ASSERT_EQ(logged.size(), 7u);
        EXPECT_TRUE(std::regex_match(logged[5], std::regex(R"(All PocketTTS models loaded in \d+\.\d\ds)")))
            << logged[5];
        EXPECT_EQ(logged[6], "PocketTTS constants loaded");
        // Drops the time line and the constants line, both checked already, so the first five can
        // be compared as a whole.
        logged.resize(5);
        EXPECT_EQ(logged, expectedLog);
    }
}

// Checks where the output names come from. On the GPU they are discovered in the model's
// description; on the neural engine they are built from the layer count. Both ways are tried with
// 6 and with 24 layers, since the count decides how many keys there must be.
TEST_F(PocketTtsModelStoreTest, GpuKeysAreDiscoveredAndNeuralEngineKeysNamed) {
    struct Case {
        PocketTtsLanguage language;
        Placement placement;
    };
    const std::vector<Case> cases = {{PocketTtsLanguage::english, Placement::ane},
                                     {PocketTtsLanguage::french24L, Placement::ane},
                                     {PocketTtsLanguage::english, Placement::gpu},
                                     {PocketTtsLanguage::french24L, Placement::gpu}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.language)) + " " + std::string(rawValue(c.placement)));
        testsupport::TempDir root;
        testsupport::SyntheticModelRegistry models;
        pockettest::ToyPackOptions options;
        options.language = c.language;
        options.placement = c.placement;
        pockettest::makeToyPack(models, root.path(), options);
        PocketTtsModelStore loaded(c.language, root.path(), Precision::fp16, c.placement,
                                   PocketTtsComputeUnits::defaultUnits());
        loaded.loadIfNeeded(context);
        // The 24-layer pack is complete too: no backfill request.
        EXPECT_EQ(requests(), 0u);

        const std::int64_t layers = transformerLayers(c.language);
        const PocketTtsLayerKeys cond = loaded.condStepLayerKeys();
        const PocketTtsLayerKeys flow = loaded.flowlmStepLayerKeys();
        if (c.placement == Placement::ane) {
            // The flag tells the two models apart: false for conditioning, true for the flow LM.
            EXPECT_EQ(cond, PocketTtsLayerKeys::named(layers, false));
            EXPECT_EQ(flow, PocketTtsLayerKeys::named(layers, true));
            ASSERT_EQ(cond.cacheKeys.size(), static_cast<std::size_t>(layers));
            EXPECT_EQ(cond.cacheKeys.front(), "new_k_cache0");
            // Layers count from zero, so 6 layers end at new_k_cache5 and 24 layers at
            // new_k_cache23.
            EXPECT_EQ(cond.cacheKeys.back(), "new_k_cache" + std::to_string(layers - 1));
            EXPECT_EQ(cond.transformerOut, std::nullopt);
            EXPECT_EQ(flow.eosLogit, "is_eos");
        } else {
            const auto description = pockettest::layerModelDescription(layers, false);
            EXPECT_EQ(cond, PocketTtsLayerKeys::discover(description, false, layers, "cond_prefill"));
            ASSERT_EQ(cond.cacheKeys.size(), static_cast<std::size_t>(layers));
            // The number in the name is not the layer index: with 6 layers the last key is
            // new_cache_11_out, with 24 it is new_cache_47_out. There is still one cache key per
            // layer, as the size check shows.
            EXPECT_EQ(cond.cacheKeys.back(), "new_cache_" + std::to_string(2 * layers - 1) + "_out");
            EXPECT_FALSE(cond.vCacheKeys.has_value());
            EXPECT_EQ(flow.transformerOut, "transformer_out");
            EXPECT_EQ(flow.eosLogit, "eos_logit");
        }
        // One model serves both accessors, so both sets of keys must agree in either placement.
        EXPECT_EQ(loaded.condPrefillLayerKeys(), cond);
    }
}

// One bundle with two functions takes the place of the conditioning, flow LM and flow decoder
// models, while the Mimi decoder stays separate. The rows check which unit setting reaches which
// load.
TEST_F(PocketTtsModelStoreTest, TheStatefulPlacementLoadsBothFunctionsAndTheMimiDecoder) {
    // Copies the machine's real capabilities and changes one field, so the result does not depend
    // on the system the test runs on. The gate has to live to the end of the test, since each load
    // below depends on it.
    SystemInfo::Capabilities capable = SystemInfo::capabilities();
    capable.macOS15OrLater = true;
    const SystemInfo::ScopedCapabilities gate(capable);
    // Changes the flow LM setting alone: both functions must follow it while the Mimi decoder
    // stays on cpuOnly. mimiOnGpu is the reverse case.
    PocketTtsComputeUnits onGpu;
    onGpu.flowLM = PocketStoreUnits::cpuAndGPU;
    PocketTtsComputeUnits mimiOnGpu;
    mimiOnGpu.mimiDecoder = PocketStoreUnits::cpuAndGPU;
    struct Case {
        PocketTtsComputeUnits units;
        PocketStoreUnits functions;
        PocketStoreUnits mimi;
    };
    const std::vector<Case> cases = {
        {PocketTtsComputeUnits::defaultUnits(), PocketStoreUnits::cpuAndNeuralEngine, PocketStoreUnits::cpuOnly},
        {onGpu, PocketStoreUnits::cpuAndGPU, PocketStoreUnits::cpuOnly},
        {mimiOnGpu, PocketStoreUnits::cpuAndNeuralEngine, PocketStoreUnits::cpuAndGPU}};
    for (const Case& c : cases) {
        testsupport::TempDir root;
        testsupport::SyntheticModelRegistry models;
        pockettest::ToyPackOptions options;
        options.placement = Placement::aneState;
        const pockettest::ToyPack toy = pockettest::makeToyPack(models, root.path(), options);
        // int8 is accepted here and shows up in the first log line, but the bundle has the same
        // name as with fp16.
        PocketTtsModelStore loaded(PocketTtsLanguage::english, root.path(), Precision::int8, Placement::aneState,
                                   c.units);
        ScopedAppLogTap tap("PocketTtsModelStore");
        loaded.loadIfNeeded(context);
        EXPECT_EQ(requests(), 0u);

        // The same bundle is loaded twice, once under each function name, so each configuration
        // must carry its own name and both the same units.
        for (const char* function : {"prefill", "generate"}) {
            EXPECT_EQ(models.loadCount(toy.bundle("pocket_state.mlmodelc"), function), 1u) << function;
            const auto configuration = models.lastConfiguration(toy.bundle("pocket_state.mlmodelc"), function);
            ASSERT_TRUE(configuration.has_value());
            EXPECT_EQ(configuration->computeUnits, c.functions);
            EXPECT_EQ(configuration->functionName, function);
        }
        const auto mimi = models.lastConfiguration(toy.bundle("mimi_decoder.mlmodelc"));
        ASSERT_TRUE(mimi.has_value());
        EXPECT_EQ(mimi->computeUnits, c.mimi);

        const PocketTtsStateModels pair = loaded.stateModels();
        ASSERT_TRUE(pair.prefill && pair.generate);
        EXPECT_EQ(pair.prefill->configuration().functionName, "prefill");
        EXPECT_EQ(pair.generate->configuration().functionName, "generate");
        // Only generate has outputs in the toy bundle, so the two descriptions show that the pair
        // is not swapped.
        EXPECT_TRUE(pair.generate->modelDescription().outputDescriptionsByName.contains("latent_final"));
        EXPECT_TRUE(pair.prefill->modelDescription().outputDescriptionsByName.empty());
        // One bundle: a state of one function serves the other.
        const auto shared = pair.prefill->makeState();
        // No inputs are passed; the call only has to accept a state that the other function's
        // model made.
        EXPECT_NO_THROW(pair.generate->prediction(platform::ml::DictionaryFeatureProvider({}), *shared));
        EXPECT_FALSE(loaded.hasCondPrefill());
        EXPECT_FALSE(loaded.condPrefillLayerKeys().has_value());
        // Six accessors have nothing to return in this placement. The other five must answer: the
        // Mimi decoder and its keys, the constants, the state models and the repository.
        EXPECT_EQ(pocketStoreMissingItems(loaded),
                  (std::vector<std::string>{"PocketTTS cond_step model not loaded",
                                            "PocketTTS cond_prefill model not loaded",
                                            "PocketTTS flowlm_step model not loaded",
                                            "PocketTTS flow_decoder model not loaded",
                                            "PocketTTS cond_step layer keys not discovered",
                                            "PocketTTS flowlm_step layer keys not discovered"}));
        EXPECT_EQ(loaded.mimiDecoderKeys(), PocketTtsMimiKeys::discover(pockettest::mimiDecoderDescription()));
        EXPECT_EQ(loaded.constants().bosEmbedding, pockettest::toyBosEmbedding());

        std::vector<std::string> logged = tap.messages(Level::info);
        // Five lines here instead of seven: both functions share one line, and the Mimi decoder
        // has the only other bundle line.
        ASSERT_EQ(logged.size(), 5u);
        EXPECT_EQ(logged[0], "Loading PocketTTS CoreML models (language=english, precision=int8)...");
        EXPECT_EQ(logged[1], "Loaded pocket_state.mlmodelc (functions: prefill, generate; computeUnits=" +
                                 computeUnitsLabel(c.functions) + ")");
        EXPECT_EQ(logged[2], "Loaded mimi_decoder.mlmodelc (computeUnits=" + computeUnitsLabel(c.mimi) + ")");
        EXPECT_TRUE(std::regex_match(logged[3], std::regex(R"(PocketTTS state-pipeline models loaded in \d+\.\d\ds)")))
            << logged[3];
        EXPECT_EQ(logged[4], "PocketTTS constants loaded");
    }
}

// The capability check comes after the folder is known and before the first model load: repoDir
// answers, while the load counts of both bundles stay at zero.
TEST_F(PocketTtsModelStoreTest, WithoutAStatefulRuntimeTheStatefulPlacementFailsAfterTheDownload) {
    pockettest::ToyPackOptions options;
    options.placement = Placement::aneState;
    const pockettest::ToyPack toy = pack(options);
    const auto stateful = store(PocketTtsLanguage::english, Precision::fp16, Placement::aneState);
    {
        // The inner block ends this gate before the second one starts, so the later load sees a
        // capable system.
        SystemInfo::Capabilities old = SystemInfo::capabilities();
        old.macOS15OrLater = false;
        const SystemInfo::ScopedCapabilities gate(old);
        const auto error = thrownBy<PocketTTSError>([&] { stateful->loadIfNeeded(context); });
        EXPECT_EQ(error.kind(), PocketTTSError::Kind::processingFailed);
        EXPECT_EQ(error.message(),
                  "PocketTTS `.aneState` placement requires a model runtime with stateful predictions and "
                  "multifunction models.");
    }
    EXPECT_EQ(stateful->repoDir(), toy.languageRoot);
    EXPECT_EQ(loads(toy, "pocket_state.mlmodelc", "prefill"), 0u);
    EXPECT_EQ(loads(toy, "pocket_state.mlmodelc", "generate"), 0u);
    EXPECT_EQ(loads(toy, "mimi_decoder.mlmodelc"), 0u);
    EXPECT_EQ(pocketStoreMissingItems(*stateful).size(), pocketStoreAccessorCases().size() - 1);

    // Not loaded, so a capable platform loads on the next call.
    SystemInfo::Capabilities capable = SystemInfo::capabilities();
    capable.macOS15OrLater = true;
    const SystemInfo::ScopedCapabilities gate(capable);
    stateful->loadIfNeeded(context);
    EXPECT_EQ(loads(toy, "pocket_state.mlmodelc", "generate"), 1u);
    EXPECT_NO_THROW(stateful->stateModels());
}

TEST_F(PocketTtsModelStoreTest, ALoadedStoreNeverAsksTheDownloaderAgain) {
    const pockettest::ToyPack toy = pack({});
    const auto loaded = store(PocketTtsLanguage::english, Precision::fp16, Placement::gpu);
    loaded->loadIfNeeded(context);
    // Kept for the comparison at the end: the store must still hold this very model object, not an
    // equal one loaded again.
    const auto model = loaded->flowlmStep();

    // The downloader would now ask the hub for the missing file and log the cache hit.
    fs::remove(toy.languageRoot / "constants_bin" / "bos_before_voice.bin");
    ScopedAppLogTap downloader("PocketTtsResourceDownloader");
    ScopedAppLogTap storeLog("PocketTtsModelStore");
    loaded->loadIfNeeded(context);
    EXPECT_EQ(requests(), 0u);
    EXPECT_TRUE(downloader.lines().empty());
    EXPECT_TRUE(storeLog.lines().empty());
    for (const std::string& bundle : toy.bundles) EXPECT_EQ(loads(toy, bundle), 1u) << bundle;
    EXPECT_EQ(loaded->flowlmStep(), model);
}

TEST_F(PocketTtsModelStoreTest, VoicesAreReadOncePerExactName) {
    const pockettest::ToyPack toy = pack({});
    // Only the hub has "Alba", at another cache length than the pack's "alba".
    hub.addFile(pockettest::kRepository, "main",
                testsupport::HubFile::of("v2.1/english/constants_bin/Alba.safetensors", pockettest::voiceFile(6, 3)));
    const auto voices = store(PocketTtsLanguage::english, Precision::fp16, Placement::gpu);
    voices->loadIfNeeded(context);

    // Read from the pack: cache length 1, one entry for each of the 6 layers, and no request.
    const PocketTtsVoiceData alba = voices->voiceData("alba", context);
    ASSERT_TRUE(alba.cacheSnapshot.has_value());
    EXPECT_EQ(alba.cacheSnapshot->cacheSeqLen, 1);
    EXPECT_EQ(alba.cacheSnapshot->layers.size(), 6u);
    EXPECT_EQ(requests(), 0u);

    const PocketTtsVoiceData fetched = voices->voiceData("Alba", context);
    ASSERT_TRUE(fetched.cacheSnapshot.has_value());
    EXPECT_EQ(fetched.cacheSnapshot->cacheSeqLen, 3);
    // Only this one file was fetched. The pack's alba was not taken for Alba, so upper and lower
    // case count as different names.
    EXPECT_EQ(fetchedPaths(), std::vector<std::string>{"v2.1/english/constants_bin/Alba.safetensors"});

    // Both come from the cache now, even with their files gone.
    fs::remove(toy.languageRoot / "constants_bin" / "alba.safetensors");
    fs::remove(toy.languageRoot / "constants_bin" / "Alba.safetensors");
    // Taken after the fetch of Alba, so the count must stay the same through the two cached reads.
    const std::size_t before = requests();
    EXPECT_EQ(voices->voiceData("alba", context).cacheSnapshot->cacheSeqLen, 1);
    EXPECT_EQ(voices->voiceData("Alba", context).cacheSnapshot->cacheSeqLen, 3);
    EXPECT_EQ(requests(), before);

    // A failed fetch caches nothing: the next call asks again.
    EXPECT_ANY_THROW(voices->voiceData("marius", context));
    const std::size_t afterFailure = requests();
    // The rise shows that the hub was asked. The second failure must raise the count once more,
    // which it would not if the first one had been remembered.
    EXPECT_GT(afterFailure, before);
    EXPECT_ANY_THROW(voices->voiceData("marius", context));
    EXPECT_GT(requests(), afterFailure);
}

// The models are already kept when key discovery fails, so the store is left with models but with
// neither keys nor constants. The next loadIfNeeded finds the models and returns at once without
// trying discovery again, so a second call that succeeds does not mean that the keys are there.
TEST_F(PocketTtsModelStoreTest, AKeyDiscoveryFailureKeepsTheModelsAndCountsAsLoaded) {
    pockettest::ToyPackOptions options;
    // Five caches for a six-layer pack.
    options.factories["cond_prefill.mlmodelc"] =
        pockettest::zeroOutputFactory(testsupport::describedModel({}, pockettest::layerModelOutputs(5, false)));
    const pockettest::ToyPack toy = pack(options);
    const auto broken = store(PocketTtsLanguage::english, Precision::fp16, Placement::gpu);

    const auto error = thrownBy<PocketTtsLayerKeys::DiscoveryError>([&] { broken->loadIfNeeded(context); });
    // The two numbers are the layers the pack needs and the caches that were found, 6 and 5.
    EXPECT_EQ(error, PocketTtsLayerKeys::DiscoveryError::shapeMismatch("cond_prefill", 6, 5));

    ASSERT_NE(broken->condStep(), nullptr);
    EXPECT_EQ(broken->condStep(), broken->condPrefill());
    // Two outputs for each of the five layers in the replaced description make 10.
    EXPECT_EQ(broken->condStep()->modelDescription().outputDescriptionsByName.size(), 10u);
    // This accessor returns an empty optional where condStepLayerKeys throws, so the table of
    // texts does not cover it.
    EXPECT_FALSE(broken->condPrefillLayerKeys().has_value());
    // The flow LM and Mimi decoder keys are missing as well, although their models are sound: the
    // first failed discovery ends the load.
    EXPECT_EQ(pocketStoreMissingItems(*broken),
              (std::vector<std::string>{"PocketTTS constants not loaded", "PocketTTS state models not loaded",
                                        "PocketTTS cond_step layer keys not discovered",
                                        "PocketTTS flowlm_step layer keys not discovered",
                                        "PocketTTS mimi_decoder keys not discovered"}));

    ScopedAppLogTap downloader("PocketTtsResourceDownloader");
    EXPECT_NO_THROW(broken->loadIfNeeded(context));
    EXPECT_TRUE(downloader.lines().empty());
    for (const std::string& bundle : toy.bundles) EXPECT_EQ(loads(toy, bundle), 1u) << bundle;
    EXPECT_EQ(requests(), 0u);
}

// Models are loaded in the order conditioning, flow LM, flow decoder, Mimi decoder. When the third
// fails, the two already loaded are dropped and the fourth is not tried, so the store keeps just
// its folder and the next call loads all four.
TEST_F(PocketTtsModelStoreTest, AFailedModelLoadLeavesOnlyTheFolderAndTheNextCallLoadsAgain) {
    // Counts the failures still to come; the factory holds its own copy of the pointer. fetch_sub
    // returns the value before the subtraction: the first load sees 1 and throws, the second sees
    // 0 and goes through.
    auto failures = std::make_shared<std::atomic<int>>(1);
    const pockettest::ToyModelFactory working =
        pockettest::defaultToyFactory("flow_decoder_fused.mlmodelc", PocketTtsLanguage::english);
    pockettest::ToyPackOptions options;
    options.factories["flow_decoder_fused.mlmodelc"] = [failures, working](const auto& configuration) {
        if (failures->fetch_sub(1) > 0) {
            throw platform::ml::MLError(platform::ml::MLError::Kind::unsupportedModel, "unreadable bundle");
        }
        return working(configuration);
    };
    const pockettest::ToyPack toy = pack(options);
    const auto flaky = store(PocketTtsLanguage::english, Precision::fp16, Placement::gpu);

    const auto error = thrownBy<platform::ml::MLError>([&] { flaky->loadIfNeeded(context); });
    EXPECT_EQ(error.kind(), platform::ml::MLError::Kind::unsupportedModel);
    EXPECT_EQ(flaky->repoDir(), toy.languageRoot);
    EXPECT_EQ(pocketStoreMissingItems(*flaky).size(), pocketStoreAccessorCases().size() - 1);
    EXPECT_FALSE(flaky->hasCondPrefill());
    EXPECT_EQ(loads(toy, "mimi_decoder.mlmodelc"), 0u);

    ScopedAppLogTap downloader("PocketTtsResourceDownloader");
    flaky->loadIfNeeded(context);
    // The retry goes through the downloader again, which finds the whole pack on disk.
    EXPECT_EQ(downloader.messages(Level::info),
              std::vector<std::string>{"PocketTTS english (fp16) models found in cache"});
    // Loaded in both attempts, since the model from the first was not kept; the Mimi decoder is
    // loaded in the second alone.
    EXPECT_EQ(loads(toy, "cond_prefill.mlmodelc"), 2u);
    EXPECT_EQ(loads(toy, "mimi_decoder.mlmodelc"), 1u);
    EXPECT_EQ(pocketStoreMissingItems(*flaky), std::vector<std::string>{"PocketTTS state models not loaded"});
}

// A pack whose listing lacked a constants file: the load fails keeping no model, so the store does
// not count as loaded; once the hub has the file, the next call fetches just it and loads.
TEST_F(PocketTtsModelStoreTest, AConstantsFailureKeepsNoModelAndTheNextCallFetchesTheFileAndLoads) {
    // Needed for the aneState rows, which would stop at the capability check on an older system
    // before the constants matter.
    SystemInfo::Capabilities capable = SystemInfo::capabilities();
    capable.macOS15OrLater = true;
    const SystemInfo::ScopedCapabilities gate(capable);
    struct File {
        std::string name;
        std::string bytes;
        std::string reported;  // as the constants loader names it
    };
    // The constants loader reports the two float files without their extension and the tokenizer
    // with it. The bytes are those of the toy constants, so the repaired pack must give the same
    // values.
    const std::vector<File> files = {
        {"bos_emb.bin", pocketStoreFloatBytes(pockettest::toyBosEmbedding()), "bos_emb"},
        {"text_embed_table.bin", pocketStoreFloatBytes(pockettest::toyTextEmbedTable()), "text_embed_table"},
        {"tokenizer.model", pockettest::toyTokenizerModel(), "tokenizer.model"}};
    for (const auto& [file, bytes, reported] : files) {
        for (const Placement placement : {Placement::gpu, Placement::aneState}) {
            SCOPED_TRACE(file + (placement == Placement::gpu ? ", gpu" : ", aneState"));
            testsupport::TempDir root;
            testsupport::SyntheticModelRegistry models;
            // A hub for each round: the file added for gpu would otherwise be there for aneState
            // too, and the first load of that round would not fail.
            hubtest::LoopbackHubSession session;
            pockettest::ToyPackOptions options;
            options.placement = placement;
            const pockettest::ToyPack toy = pockettest::makeToyPack(models, root.path(), options);
            const fs::path missing = toy.languageRoot / "constants_bin" / file;
            fs::remove(missing);
            // The pack on the hub, but for the file.
            session.hub.addFile(pockettest::kRepository, "main",
                                testsupport::HubFile::of("v2.1/english/constants_bin/alba.safetensors",
                                                         pockettest::voiceFile(6, 1)));
            PocketTtsModelStore store(PocketTtsLanguage::english, root.path(), Precision::fp16, placement,
                                      PocketTtsComputeUnits::defaultUnits());

            // The downloader does not stop at a file that the hub does not list; the error comes
            // later, from the constants loader that needs it.
            EXPECT_EQ(thrownBy<PocketTtsConstantsLoader::LoadError>([&] { store.loadIfNeeded(session.context); }),
                      PocketTtsConstantsLoader::LoadError::fileNotFound(reported));
            EXPECT_EQ(store.repoDir(), toy.languageRoot);
            // Only the folder remains. Unlike a failed key discovery, this failure drops the
            // models too, and with aneState the pair of state models as well.
            EXPECT_EQ(pocketStoreMissingItems(store).size(), pocketStoreAccessorCases().size() - 1);

            session.hub.addFile(pockettest::kRepository, "main",
                                testsupport::HubFile::of("v2.1/english/constants_bin/" + file, bytes));
            // Marks the end of what the first attempt fetched, so that only later paths are
            // compared.
            const std::size_t before = session.fetchedPaths().size();
            store.loadIfNeeded(session.context);
            const std::vector<std::string> fetched = session.fetchedPaths();
            // Exactly one path: the files already on disk are not fetched again.
            EXPECT_EQ(std::vector<std::string>(fetched.begin() + static_cast<std::ptrdiff_t>(before), fetched.end()),
                      std::vector<std::string>{"v2.1/english/constants_bin/" + file});
            EXPECT_EQ(testsupport::readFile(missing), bytes);
            EXPECT_EQ(store.constants().textEmbedTable, pockettest::toyTextEmbedTable());
            if (placement == Placement::gpu) {
                EXPECT_EQ(pocketStoreMissingItems(store), std::vector<std::string>{"PocketTTS state models not loaded"});
            } else {
                EXPECT_NO_THROW(store.stateModels());
            }
        }
    }
}

// The pair is kept before the Mimi decoder is loaded, and having the pair is enough for a stateful
// store to count as loaded. The second loadIfNeeded therefore returns without an error, and the
// prefill function stays at one load.
TEST_F(PocketTtsModelStoreTest, AStatefulMimiFailureKeepsThePair) {
    SystemInfo::Capabilities capable = SystemInfo::capabilities();
    capable.macOS15OrLater = true;
    const SystemInfo::ScopedCapabilities gate(capable);
    pockettest::ToyPackOptions options;
    options.placement = Placement::aneState;
    // Throws on each call, so a second attempt at the Mimi decoder would make the last
    // loadIfNeeded throw as well.
    options.factories["mimi_decoder.mlmodelc"] = [](const platform::ml::ModelConfiguration&)
        -> std::shared_ptr<platform::ml::Model> {
        throw platform::ml::MLError(platform::ml::MLError::Kind::modelNotFound, "no Mimi decoder");
    };
    const pockettest::ToyPack toy = pack(options);
    const auto stateful = store(PocketTtsLanguage::english, Precision::fp16, Placement::aneState);

    EXPECT_THROW(stateful->loadIfNeeded(context), platform::ml::MLError);
    EXPECT_NO_THROW(stateful->stateModels());
    const std::vector<std::string> missing = pocketStoreMissingItems(*stateful);
    EXPECT_NE(std::find(missing.begin(), missing.end(), "PocketTTS mimi_decoder model not loaded"), missing.end());
    EXPECT_NE(std::find(missing.begin(), missing.end(), "PocketTTS mimi_decoder keys not discovered"), missing.end());
    EXPECT_NE(std::find(missing.begin(), missing.end(), "PocketTTS constants not loaded"), missing.end());

    EXPECT_NO_THROW(stateful->loadIfNeeded(context));
    EXPECT_EQ(loads(toy, "pocket_state.mlmodelc", "prefill"), 1u);
}

// Checks that the store is not locked while it downloads. The refused request makes the download
// call the sleep hook, and from inside that hook another thread asks the same store two questions.
TEST_F(PocketTtsModelStoreTest, OtherOperationsGoOnWhileALoadWaitsForTheDownloader) {
    pockettest::publishPack(hub, PocketTtsLanguage::english);
    // The first request for the tokenizer is refused, so the download waits before it asks again.
    hub.failNext("constants_bin/tokenizer.model", testsupport::LoopbackModelHub::rateLimited(503, std::nullopt));
    const auto waiting = store(PocketTtsLanguage::english, Precision::fp16, Placement::gpu);
    int waits = 0;
    bool answered = false;
    // Stands in for the real wait, so no time passes between the attempts. It runs while
    // loadIfNeeded is still under way, which is when a lock held across the download would show.
    sleep = [&](std::chrono::nanoseconds, const std::stop_token&) {
        ++waits;
        // Owned by the thread too: a store that stays locked must not leave it dangling.
        auto reply = std::make_shared<std::promise<std::pair<bool, std::string>>>();
        auto future = reply->get_future();
        // A thread of its own, so that a blocked call does not block the hook. It is detached and
        // holds copies of the pointers to the promise and the store, so it can outlive the hook.
        std::thread([reply, other = waiting] {
            std::string text;
            try {
                other->repoDir();
            } catch (const PocketTTSError& error) {
                text = error.message();
            }
            reply->set_value({other->hasCondPrefill(), text});
        }).detach();
        // After ten seconds without a reply the hook returns with answered still false, and the
        // test fails instead of hanging.
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return;
        // The folder is set only once the download has finished, so the right reply in the middle
        // of it is no prefill model and the repository error.
        answered = future.get() == std::make_pair(false, std::string("PocketTTS repository not loaded"));
    };
    // The hub's bundles are no models: the load fails after the download.
    EXPECT_THROW(waiting->loadIfNeeded(context), platform::ml::MLError);
    // One refusal, one wait: the second request for the tokenizer is served.
    EXPECT_EQ(waits, 1);
    EXPECT_TRUE(answered);
    // Set although the load failed, since the download itself was complete.
    EXPECT_EQ(waiting->repoDir(), temp.path() / "Models" / "pocket-tts" / "v2.1" / "english");
}

TEST_F(PocketTtsModelStoreTest, ADownloadFailureChangesNothing) {
    // No pack on disk and none on the hub.
    const auto absent = store(PocketTtsLanguage::english, Precision::fp16, Placement::gpu);
    EXPECT_ANY_THROW(absent->loadIfNeeded(context));
    // Shows that the download was tried. After its failure even the folder is unset, so the list
    // of missing items is the full one, as for a new store.
    EXPECT_GT(requests(), 0u);
    EXPECT_EQ(pocketStoreMissingItems(*absent), pocketStoreAllTexts());
}

}  // namespace
}  // namespace coravox
