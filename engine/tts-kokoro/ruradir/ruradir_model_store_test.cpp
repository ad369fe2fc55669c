/*
 * Exercises the store's loading, error mapping and unloading against a loopback hub, temporary
 * folders and synthetic models. The fixture lays out toy files locally or publishes them on the
 * hub, and the tests then drive loadIfNeeded. What happened is read from three places: the
 * registry's load counts, the requests the hub saw and the captured log lines. A test that expects
 * a download has to leave files out of the local folder, because a complete one is loaded without
 * any request.
 */
#include "engine/tts-kokoro/ruradir/ruradir_model_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/hub/testing/loopback_hub_session.h"
#include "engine/tts-kokoro/testing/toy_ruradir_models.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/ml/ml_error.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
namespace ml = platform::ml;
using ruradirtest::ToyRuradirLayout;
using testsupport::HubFile;
using testsupport::thrownBy;

// The part after the slash is also the name of the local repository folder, which the tests spell
// out as "ruradir-8m-coreml".
constexpr const char* kRuradirHubRepo = "Quarnel/ruradir-8m-coreml";
// Compared as a whole, so it has to match the store's log text down to the single ellipsis
// character. It fits the int8 variant alone.
const std::string kRuradirDownloading = "Downloading Ruradir int8 CoreML models from HuggingFace\u2026";

class RuradirModelStoreTest : public ::testing::Test {
protected:
    // The store gets the temporary folder as its directory, so the default cache folder is not
    // involved, and the session's context, so a download goes to the loopback hub.
    std::unique_ptr<RuradirModelStore> makeStore(ml::ComputeUnits units = ml::ComputeUnits::cpuOnly,
                                                 RuradirVariant variant = RuradirVariant::int8) {
        return std::make_unique<RuradirModelStore>(variant, models.path(), units, session.context);
    }

    // Returns the variant's folder; the tests use paths below it both to reach the files and to
    // ask the registry for load counts.
    fs::path layOut(const ToyRuradirLayout& layout = {}, RuradirVariant variant = RuradirVariant::int8) {
        return ruradirtest::layOutToyRuradirVariant(registry, models.path(), variant, toy, layout);
    }

    // The named files of the int8 folder on the hub.
    void publish(const std::vector<std::string>& names) {
        // A model is a folder, so its name becomes one file inside it: "RuradirText.mlmodelc" is
        // published as "int8/RuradirText.mlmodelc/coremldata.bin" with its own name as content.
        // The vocabulary is a single file with real JSON.
        for (const std::string& name : names) {
            if (name == "vocab.json") {
                session.hub.addFile(kRuradirHubRepo, "main",
                                    HubFile::of("int8/vocab.json",
                                                ruradirtest::toyRuradirVocabJson(ruradirtest::toyRuradirVocabulary())));
            } else {
                session.hub.addFile(kRuradirHubRepo, "main", HubFile::of("int8/" + name + "/coremldata.bin", name));
            }
        }
    }

    // Adds both kinds of request, so zero means that the hub was asked for nothing at all.
    std::size_t hubTraffic() const { return session.hub.hubRequests().size() + session.hub.contentRequests().size(); }

    std::vector<std::string> infoLines() const { return log.messages(AppLogger::Level::info); }

    hubtest::LoopbackHubSession session;
    testsupport::TempDir models;
    testsupport::SyntheticModelRegistry registry;
    ruradirtest::ToyRuradirModels toy;
    // Has to be the name the store gives its logger, or the tap would capture nothing from it.
    ScopedAppLogTap log{"RuradirModelStore"};
};

TEST_F(RuradirModelStoreTest, GpuComputeUnitsAreRefusedBeforeAnyRequest) {
    // Everything needed is on the hub and nothing is on disk, so a store that checked its units
    // too late would start a download and show up in the traffic.
    publish({"RuradirText.mlmodelc", "RuradirAcoustic.mlmodelc", "vocab.json"});
    for (const auto& [units, name] : std::vector<std::pair<ml::ComputeUnits, std::string>>{
             {ml::ComputeUnits::all, "all"}, {ml::ComputeUnits::cpuAndGPU, "cpuAndGPU"}}) {
        SCOPED_TRACE(name);
        auto store = makeStore(units);
        const auto error = thrownBy<RuradirError>([&] { store->loadIfNeeded(); });
        EXPECT_EQ(error.kind(), RuradirError::Kind::unsupportedComputeUnits);
        EXPECT_EQ(error.errorDescription(), "Ruradir does not support compute units " + name +
                                                ": the LSTMs abort on the GPU. Use .cpuOnly or .cpuAndNeuralEngine.");
    }
    EXPECT_EQ(hubTraffic(), 0u);
    EXPECT_TRUE(log.lines().empty());
    // The refusal also comes before any repository folder is made.
    EXPECT_FALSE(fs::exists(models.path() / "ruradir-8m-coreml"));
}

TEST_F(RuradirModelStoreTest, AFullFolderLoadsBothModelsWithTheUnitsAndNoRequest) {
    struct Case {
        RuradirVariant variant;
        ml::ComputeUnits units;
        std::string unitName;
    };
    // Covers both accepted compute units, each with a different variant, so the folder and the log
    // line must follow the variant too.
    const std::vector<Case> cases{
        {RuradirVariant::int8, ml::ComputeUnits::cpuOnly, "cpuOnly"},
        {RuradirVariant::fp32, ml::ComputeUnits::cpuAndNeuralEngine, "cpuAndNeuralEngine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unitName);
        // The tap is shared by the cases; without this the second case would also see the first
        // one's "loaded" line.
        log.clear();
        const fs::path folder = layOut({}, c.variant);
        auto store = makeStore(c.units, c.variant);
        store->loadIfNeeded();
        store->loadIfNeeded();  // already loaded: nothing happens again

        for (const char* file : {"RuradirText.mlmodelc", "RuradirAcoustic.mlmodelc"}) {
            // One load after two calls shows that the second call returned early.
            EXPECT_EQ(registry.loadCount(folder / file), 1u) << file;
            const auto configuration = registry.lastConfiguration(folder / file);
            ASSERT_TRUE(configuration.has_value()) << file;
            EXPECT_EQ(configuration->computeUnits, c.units) << file;
        }
        const RuradirModels loaded = store->models();
        ASSERT_TRUE(loaded.text && loaded.acoustic);
        EXPECT_TRUE(loaded.text->modelDescription().inputDescriptionsByName.contains("input_ids"));
        EXPECT_TRUE(loaded.acoustic->modelDescription().inputDescriptionsByName.contains("noise"));
        EXPECT_EQ(store->vocabulary().map().size(), ruradirtest::toyRuradirVocabulary().size());
        EXPECT_EQ(store->vocabulary().map().at("\u0259"), ruradirtest::toyRuradirVocabulary().at("\u0259"));
        // The whole list is compared: there is one line although loadIfNeeded ran twice, and no
        // download line.
        EXPECT_EQ(infoLines(), (std::vector<std::string>{"Ruradir " + std::string(rawValue(c.variant)) +
                                                         " loaded from " + folder.string() + " (" + c.unitName +
                                                         ")"}));
    }
    EXPECT_EQ(hubTraffic(), 0u);
}

TEST_F(RuradirModelStoreTest, MissingFilesAreFetchedIntoTheVariantFolder) {
    // Writes no files but is still needed: the downloaded coremldata.bin holds just a name, so
    // opening the models relies on the registry knowing these paths.
    layOut({.writeText = false, .writeAcoustic = false, .writeVocab = false});
    publish({"RuradirText.mlmodelc", "RuradirAcoustic.mlmodelc", "vocab.json"});
    auto store = makeStore();
    store->loadIfNeeded();

    auto fetched = session.fetchedPaths();
    // Sorted so that the test does not depend on the order of the transfers.
    std::sort(fetched.begin(), fetched.end());
    EXPECT_EQ(fetched, (std::vector<std::string>{"int8/RuradirAcoustic.mlmodelc/coremldata.bin",
                                                 "int8/RuradirText.mlmodelc/coremldata.bin", "int8/vocab.json"}));
    const fs::path folder = models.path() / "ruradir-8m-coreml" / "int8";
    // The content is what publish() put on the hub, which shows that the file came from there.
    EXPECT_EQ(testsupport::readFile(folder / "RuradirText.mlmodelc" / "coremldata.bin"), "RuradirText.mlmodelc");
    EXPECT_NO_THROW(store->models());
    EXPECT_EQ(store->vocabulary().map().size(), ruradirtest::toyRuradirVocabulary().size());
    const auto lines = infoLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), kRuradirDownloading);
    EXPECT_EQ(lines.back(), "Ruradir int8 loaded from " + folder.string() + " (cpuOnly)");

    // Unloaded, the store loads again from the folder the download left.
    store->unload();
    // Taken between the two loads, so the comparison below isolates what the second one asks for.
    const std::size_t requests = session.hub.fileRequests().size();
    store->loadIfNeeded();
    EXPECT_EQ(session.hub.fileRequests().size(), requests);
    // One load before unload() and one after it.
    EXPECT_EQ(registry.loadCount(folder / "RuradirText.mlmodelc"), 2u);
}

TEST_F(RuradirModelStoreTest, AnAcousticModelMissingAfterTheDownloadIsNotFound) {
    layOut({.writeText = false, .writeAcoustic = false, .writeVocab = false});
    // The acoustic model is left out on the hub as well, so the download cannot complete the
    // folder.
    publish({"RuradirText.mlmodelc", "vocab.json"});
    auto store = makeStore();
    const auto error = thrownBy<RuradirError>([&] { store->loadIfNeeded(); });
    // The hub client's own check and the store's check before opening a model both end in this
    // message, with the bare required name and no "int8/" in front.
    EXPECT_EQ(error.errorDescription(), "Ruradir model file not found: RuradirAcoustic.mlmodelc");
    // The two published files were still transferred before the load failed.
    EXPECT_EQ(session.fetchedPaths().size(), 2u);
    EXPECT_EQ(infoLines().front(), kRuradirDownloading);
    // The text model stays loaded, but the store is not.
    EXPECT_EQ(thrownBy<RuradirError>([&] { store->models(); }).kind(), RuradirError::Kind::notInitialized);
}

TEST_F(RuradirModelStoreTest, AFailedDownloadCarriesTheHubError) {
    testsupport::HttpReply missing;
    missing.status = 404;
    missing.body = "no such folder";
    // Makes the listing of the int8 folder fail. No files were laid out, so the store has to ask
    // for it.
    session.hub.failNext("tree/main/int8", missing);
    auto store = makeStore();
    const auto error = thrownBy<RuradirError>([&] { store->loadIfNeeded(); });
    EXPECT_EQ(error.kind(), RuradirError::Kind::downloadFailed);
    EXPECT_FALSE(error.message().empty());
    // The kind's fixed prefix is followed by the hub's own description, which message() returns
    // alone.
    EXPECT_EQ(error.errorDescription(), "Ruradir model download failed: " + error.message());
    // The download is announced before it is tried, and no "loaded" line follows the failure.
    EXPECT_EQ(infoLines(), std::vector<std::string>{kRuradirDownloading});
}

TEST_F(RuradirModelStoreTest, AStoppedDownloadIsACancellationNotAFailure) {
    publish({"RuradirText.mlmodelc", "RuradirAcoustic.mlmodelc", "vocab.json"});
    auto store = makeStore();
    std::stop_source stop;
    // Stopped before the load begins. The local folder is empty, so the load does reach the
    // download, the one stage that is given the token; a complete folder would load without
    // consulting it.
    stop.request_stop();
    // The cancellation keeps its own type, so callers can tell it from RuradirError's
    // downloadFailed.
    EXPECT_THROW(store->loadIfNeeded(stop.get_token()), platform::CancellationError);
    EXPECT_THROW(store->models(), RuradirError);
}

TEST_F(RuradirModelStoreTest, AVocabularyThatIsNotAnObjectIsNotFound) {
    // Valid JSON, but an array. The store checks just that the file exists before deciding on a
    // download, so this folder counts as complete and the problem appears when the vocabulary is
    // read.
    const fs::path folder = layOut({.vocabJson = "[\"a\", 1]"});
    auto store = makeStore();
    const auto error = thrownBy<RuradirError>([&] { store->loadIfNeeded(); });
    EXPECT_EQ(error.kind(), RuradirError::Kind::modelFileNotFound);
    const std::string prefix = "Ruradir model file not found: vocab.json: ";
    EXPECT_EQ(error.errorDescription().substr(0, prefix.size()), prefix);
    // Longer than the prefix, so a reason follows it.
    EXPECT_GT(error.errorDescription().size(), prefix.size());
    EXPECT_EQ(thrownBy<RuradirError>([&] { store->vocabulary(); }).kind(), RuradirError::Kind::notInitialized);
    EXPECT_EQ(hubTraffic(), 0u);

    // Mended, the next load starts over and reloads both models.
    testsupport::writeFile(folder / "vocab.json", ruradirtest::toyRuradirVocabJson({{"a", 7}}));
    // Both models are still held from the failed load, but without a vocabulary the early return
    // is not taken. All stages run again, which makes the two loads of each model counted below.
    store->loadIfNeeded();
    EXPECT_EQ(store->vocabulary().map().at("a"), 7);
    EXPECT_EQ(registry.loadCount(folder / "RuradirText.mlmodelc"), 2u);
    EXPECT_EQ(registry.loadCount(folder / "RuradirAcoustic.mlmodelc"), 2u);
}

TEST_F(RuradirModelStoreTest, AModelThatFailsToLoadIsCorrupted) {
    for (const std::string file : {"RuradirText.mlmodelc", "RuradirAcoustic.mlmodelc"}) {
        SCOPED_TRACE(file);
        // Each case has its own registry and folder, so the failure set up for one file does not
        // carry over to the other.
        testsupport::SyntheticModelRegistry own;
        testsupport::TempDir base;
        ruradirtest::layOutToyRuradirVariant(own, base.path(), RuradirVariant::int8, toy, {.failingLoads = {file}});
        RuradirModelStore store(RuradirVariant::int8, base.path(), ml::ComputeUnits::cpuOnly, session.context);
        const auto error = thrownBy<RuradirError>([&] { store.loadIfNeeded(); });
        EXPECT_EQ(error.kind(), RuradirError::Kind::corruptedModel);
        // "toy load failed" is the toy model's own error text, carried through behind the file
        // name.
        EXPECT_EQ(error.errorDescription(), "Ruradir model " + file + " failed to load: toy load failed");
        // When the acoustic model fails, the text model is already stored; models() must still
        // refuse, as it hands out both or neither.
        EXPECT_EQ(thrownBy<RuradirError>([&] { store.models(); }).kind(), RuradirError::Kind::notInitialized);
    }
}

// Runs without the fixture, whose registry would stay alive during the load.
TEST(RuradirModelStoreBackendTest, ACompleteFolderNoBackendOpensIsUnsupportedNotCorrupted) {
    hubtest::LoopbackHubSession session;
    testsupport::TempDir base;
    ruradirtest::ToyRuradirModels toy;
    {
        // The files stay; the backend that would open them goes.
        testsupport::SyntheticModelRegistry gone;
        ruradirtest::layOutToyRuradirVariant(gone, base.path(), RuradirVariant::int8, toy, {});
    }
    RuradirModelStore store(RuradirVariant::int8, base.path(), ml::ComputeUnits::cpuOnly, session.context);
    // Only MLError is caught, so a failure wrapped in RuradirError would escape and fail the test.
    try {
        store.loadIfNeeded();
        ADD_FAILURE() << "loaded without a backend";
    } catch (const ml::MLError& error) {
        EXPECT_EQ(error.kind(), ml::MLError::Kind::unsupportedModel) << error.what();
    }
    EXPECT_EQ(thrownBy<RuradirError>([&] { store.models(); }).kind(), RuradirError::Kind::notInitialized);
    // A model that cannot be opened does not lead to a download, since the files themselves are
    // all there.
    EXPECT_TRUE(session.hub.hubRequests().empty());
    EXPECT_TRUE(session.hub.contentRequests().empty());
}

TEST_F(RuradirModelStoreTest, ModelsAndVocabularyNeedALoadedStore) {
    layOut();
    auto store = makeStore();
    // Runs the same check on both accessors, before the first load and again after unload(), as
    // the store must look the same in both states.
    const auto expectNotInitialized = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const auto& call : std::vector<std::function<void()>>{[&] { store->models(); },
                                                                    [&] { store->vocabulary(); }}) {
            const auto error = thrownBy<RuradirError>(call);
            EXPECT_EQ(error.kind(), RuradirError::Kind::notInitialized);
            EXPECT_EQ(error.errorDescription(), "Ruradir backend is not initialized; call initialize() first.");
        }
    };
    expectNotInitialized("before loading");
    store->loadIfNeeded();
    EXPECT_NO_THROW(store->models());
    EXPECT_NO_THROW(store->vocabulary());
    store->unload();
    expectNotInitialized("after unloading");
    store->loadIfNeeded();
    EXPECT_NO_THROW(store->models());
    // Two loads: unload() dropped the first model, so the second call had to open the file again.
    EXPECT_EQ(registry.loadCount(models.path() / "ruradir-8m-coreml" / "int8" / "RuradirAcoustic.mlmodelc"), 2u);
    EXPECT_EQ(hubTraffic(), 0u);
}

TEST_F(RuradirModelStoreTest, WithoutAFolderTheModelsLiveInTheSynthesisCache) {
    testsupport::TempDir home;
    // Set before the load because the default folder is looked up in loadIfNeeded, not in the
    // constructor.
    testsupport::ScopedEnvironmentVariable variable("HOME", home.path().string());
    const fs::path base = home.path() / ".cache" / "coravox" / "Models";
    // Laid out under the expected default path, so the load succeeds without a request only if the
    // store arrives at the same folder by itself.
    const fs::path folder = ruradirtest::layOutToyRuradirVariant(registry, base, RuradirVariant::int8, toy);
    RuradirModelStore store(RuradirVariant::int8, std::nullopt, ml::ComputeUnits::cpuOnly, session.context);
    store.loadIfNeeded();
    EXPECT_EQ(registry.loadCount(folder / "RuradirText.mlmodelc"), 1u);
    EXPECT_EQ(hubTraffic(), 0u);
}

TEST_F(RuradirModelStoreTest, AModelsFolderThatCannotBeMadeFailsAsTheFileSystemSays) {
    testsupport::TempDir home;
    testsupport::ScopedEnvironmentVariable variable("HOME", home.path().string());
    // A plain file where the cache folder's parent should be: nothing can be made below it.
    testsupport::writeFile(home.path() / ".cache", "not a folder");
    RuradirModelStore store(RuradirVariant::int8, std::nullopt, ml::ComputeUnits::cpuOnly, session.context);
    // The folder is made before the download's try block, so the error arrives unchanged and not
    // as a RuradirError.
    EXPECT_THROW(store.loadIfNeeded(), fs::filesystem_error);
    EXPECT_EQ(hubTraffic(), 0u);
}

// The value 9 matches none of the four named units, so the lookup yields no name and the fallback
// "unknown" is used.
TEST(RuradirComputeUnitNameTest, NamesEveryValue) {
    const std::vector<std::pair<ml::ComputeUnits, std::string>> cases{
        {ml::ComputeUnits::cpuOnly, "cpuOnly"},
        {ml::ComputeUnits::cpuAndGPU, "cpuAndGPU"},
        {ml::ComputeUnits::all, "all"},
        {ml::ComputeUnits::cpuAndNeuralEngine, "cpuAndNeuralEngine"},
        {static_cast<ml::ComputeUnits>(9), "unknown"},
    };
    for (const auto& [units, name] : cases) EXPECT_EQ(ruradirComputeUnitName(units), name);
}

}  // namespace
}  // namespace coravox
