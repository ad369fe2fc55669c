/*
 * Checks folder layout, loading, presence and downloads against scripted networks and a local hub,
 * so no real model files or internet access are needed. Files on disk decide which bundle is
 * found, and a registry of factories keyed by path decides what opening it yields. The base
 * fixture supplies a temporary folder and the registry; the hub fixture adds the server and moves
 * the user data folder into that temporary folder. Several tests end by detecting speech in a loud
 * second, which fails if the two networks are swapped.
 */
#include "engine/streaming/vad/fsmn_vad_models.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/ml/ml_model_configuration_utils.h"
#include "engine/foundation/ml/testing/models_directory_refusal.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/models/model_registry.h"
#include "engine/streaming/vad/fsmn_vad_manager.h"
#include "engine/streaming/vad/testing/fsmn_scripted_models.h"
#include "platform/log/capture_log_sink.h"
#include "platform/ml/ml_error.h"
#include "tests/support/loopback_model_hub.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using platform::ml::ComputeUnits;
using platform::ml::ModelConfiguration;

constexpr std::string_view kFsmnRepository = "Quarnel/fsmn-vad-coreml";
// Names as they stand on disk, with the extension; errors and package names use the base name
// without it.
const char* const kFsmnBundles[] = {"FsmnVadPreprocessor.mlmodelc", "FsmnVad.mlmodelc"};

// The info lines of "FsmnVadModels"; the log keeps their texts private.
std::size_t fsmnModelInfoLines(const platform::ScopedLogCapture& capture) {
    std::size_t count = 0;
    for (const auto& record : capture.records()) {
        // Other components log into the same capture, so their lines must not count.
        if (record.category != "FsmnVadModels") continue;
        // A line at another level is still counted but fails the test, so an unexpected warning or
        // error cannot hide in the total.
        EXPECT_EQ(record.level, platform::LogLevel::info);
        ++count;
    }
    return count;
}

// Loading through a folder takes two things: a bundle on disk to be found and a registry entry to
// open it. Tests supply one without the other to produce particular failures or to let the hub
// bring the files.
class FsmnVadModelsTest : public ::testing::Test {
protected:
    fs::path folder() const { return temp.path() / "fsmn-vad"; }

    // Serves a scripted network at folder/name (the preprocessor for "FsmnVadPreprocessor…", the
    // scorer otherwise); with `onDisk` the bundle exists there too.
    void serve(const fs::path& where, std::string_view name, bool onDisk = true) {
        // Tests for the longer name, because "FsmnVad" is a prefix of both bundles. The result is
        // captured by value, since the factory runs later, when the characters behind the view may
        // be gone.
        const bool isPreprocessor = name.starts_with("FsmnVadPreprocessor");
        registry.add(where / name, [isPreprocessor](const ModelConfiguration&) -> FsmnVadModels::ModelHandle {
            if (isPreprocessor) return fsmntest::FsmnScriptedPreprocessor().model();
            return fsmntest::FsmnScriptedScorer({.silence = fsmntest::silenceByLevel(0.05f)}).model();
        });
        // Skipped where the files are to come from the hub, or where the path stands for the
        // result of a compilation and the registry alone answers for it.
        if (onDisk) testsupport::SyntheticModelRegistry::writeBundle(where, name);
    }
    void serveBoth(const fs::path& where, bool onDisk = true) {
        for (const char* name : kFsmnBundles) serve(where, name, onDisk);
    }

    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
};

// The second member is false in both constants, so the equality checks also catch a configuration
// that differs in more than its compute units.
const ModelConfiguration kFsmnCpuOnly{ComputeUnits::cpuOnly, false};
const ModelConfiguration kFsmnCpuAndNeuralEngine{ComputeUnits::cpuAndNeuralEngine, false};

// One second at a quarter of full scale: speech for the scripted scorer.
const std::vector<float> kFsmnLoudSecond(16'000, 0.25f);

TEST(FsmnVadModelsFolders, TheCacheLivesInTheUsersDataFolderOnly) {
    EXPECT_EQ(FsmnVadModels::defaultCacheDirectory(fs::path("/home/ada/.local/share")),
              fs::path("/home/ada/.local/share/Coravox/Models"));
    EXPECT_EQ(FsmnVadModels::modelFolder("/data/Coravox/Models"), fs::path("/data/Coravox/Models/fsmn-vad"));
    // No per-user folder: a clear refusal, never the shared temporary folder.
    const auto error = testsupport::thrownBy<MLModelConfigurationUtils::ModelsDirectoryError>(
        [] { FsmnVadModels::defaultCacheDirectory(std::nullopt); });
    // Part of the message is checked too, so the error must tell the user why no fallback was
    // taken.
    EXPECT_NE(std::string(error.what()).find("temporary folder is not used"), std::string::npos) << error.what();

    const testsupport::TempDir data;
    const testsupport::ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", data.path().string());
    // A default argument is evaluated at each call, so the variable set just above takes effect
    // here.
    EXPECT_EQ(FsmnVadModels::defaultCacheDirectory(), data.path() / "Coravox" / "Models");
    EXPECT_EQ(FsmnVadModels::preprocessorConfiguration(), kFsmnCpuOnly);
    EXPECT_EQ(FsmnVadModels::scorerConfiguration(), kFsmnCpuAndNeuralEngine);
}

TEST_F(FsmnVadModelsTest, LoadsBothNetworksWithTheirComputeUnits) {
    serveBoth(folder());
    platform::ScopedLogCapture capture;
    const FsmnVadModels models = FsmnVadModels::load(folder());
    // These stop the test on a null handle, because the detector below runs both networks.
    ASSERT_NE(models.preprocessor, nullptr);
    ASSERT_NE(models.scorer, nullptr);
    // The registry remembers the last configuration by path, so exchanging the two configurations
    // would fail here even though both networks load.
    EXPECT_EQ(registry.lastConfiguration(folder() / "FsmnVadPreprocessor.mlmodelc"), kFsmnCpuOnly);
    EXPECT_EQ(registry.lastConfiguration(folder() / "FsmnVad.mlmodelc"), kFsmnCpuAndNeuralEngine);
    EXPECT_EQ(fsmnModelInfoLines(capture), 1u);  // loaded
    // The right network in each place: the pair detects the loud second.
    EXPECT_EQ(FsmnVadManager(models).detect(kFsmnLoudSecond), (std::vector<FsmnVadSegment>{{0, 1000}}));
    const FsmnVadModels copy = models;
    EXPECT_EQ(copy.scorer.get(), models.scorer.get());
}

TEST_F(FsmnVadModelsTest, PackagesAreCompiledElsewhereAndTheCompiledFormWins) {
    const fs::path compiled = temp.path() / "compiled";
    for (const char* name : {"FsmnVadPreprocessor", "FsmnVad"}) {
        // An empty directory is enough for a package: loading needs it to exist, and the registry
        // entry supplies the outcome of compiling it.
        fs::create_directories(folder() / (std::string(name) + ".mlpackage"));
        const std::string base(name);
        registry.addPackage(folder() / (base + ".mlpackage"), compiled / (base + ".mlmodelc"));
        serve(compiled, std::string(name) + ".mlmodelc", false);
    }
    const FsmnVadModels fromPackages = FsmnVadModels::load(folder());
    // The input is 16,000 samples at 16 kHz, which is 1,000 ms, so a single segment from 0 to 1000
    // covers all of it.
    EXPECT_EQ(FsmnVadManager(fromPackages).detect(kFsmnLoudSecond), (std::vector<FsmnVadSegment>{{0, 1000}}));
    EXPECT_EQ(registry.compileCount(folder() / "FsmnVad.mlpackage"), 1u);
    EXPECT_EQ(registry.lastConfiguration(compiled / "FsmnVadPreprocessor.mlmodelc"), kFsmnCpuOnly);
    EXPECT_EQ(registry.lastConfiguration(compiled / "FsmnVad.mlmodelc"), kFsmnCpuAndNeuralEngine);
    // The compiled form is not written back into the model folder. Presence therefore stays false
    // although loading works, and a later load has to compile again.
    EXPECT_FALSE(fs::exists(folder() / "FsmnVad.mlmodelc"));
    EXPECT_FALSE(FsmnVadModels::modelsExist(folder()));

    // Both forms of the scorer: the compiled one, no compilation.
    serve(folder(), "FsmnVad.mlmodelc");
    // Only the counters matter for this second load. The scorer now opens from the model folder,
    // giving one load from each place and still one compilation, while the preprocessor, still
    // only a package, reaches two compilations.
    FsmnVadModels::load(folder());
    EXPECT_EQ(registry.loadCount(folder() / "FsmnVad.mlmodelc"), 1u);
    EXPECT_EQ(registry.loadCount(compiled / "FsmnVad.mlmodelc"), 1u);
    EXPECT_EQ(registry.compileCount(folder() / "FsmnVad.mlpackage"), 1u);
    EXPECT_EQ(registry.compileCount(folder() / "FsmnVadPreprocessor.mlpackage"), 2u);
}

TEST_F(FsmnVadModelsTest, AMissingNetworkIsNamedByItsBaseName) {
    struct Case {
        std::vector<std::string> present;
        std::string missing;
    };
    // The empty folder expects the preprocessor's name because that network is loaded first; the
    // other two cases each leave out one network.
    const std::vector<Case> cases{
        {{}, "FsmnVadPreprocessor"},
        {{"FsmnVadPreprocessor.mlmodelc"}, "FsmnVad"},
        {{"FsmnVad.mlmodelc"}, "FsmnVadPreprocessor"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Each case has its own folder, so bundles served for one case cannot satisfy the next.
        const fs::path where = temp.path() / std::to_string(i);
        fs::create_directories(where);
        for (const std::string& name : cases[i].present) serve(where, name);
        platform::ScopedLogCapture capture;
        const ASRError error = testsupport::thrownBy<ASRError>([&] { FsmnVadModels::load(where); });
        EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed);
        EXPECT_EQ(error.errorDescription(), "ASR processing failed: FSMN-VAD model not found: " + cases[i].missing);
        // The success line must wait for both networks: in the second case the preprocessor has
        // already loaded when the scorer turns out to be missing.
        EXPECT_EQ(fsmnModelInfoLines(capture), 0u);
    }
    // A bundle that the platform cannot open fails with its error.
    const fs::path other = temp.path() / "unopenable";
    // On disk but not in the registry, so the bundle is found and then cannot be opened. No scorer
    // is needed, because the preprocessor's failure ends the load first.
    testsupport::SyntheticModelRegistry::writeBundle(other, "FsmnVadPreprocessor.mlmodelc");
    EXPECT_EQ(testsupport::thrownBy<platform::ml::MLError>([&] { FsmnVadModels::load(other); }).kind(),
              platform::ml::MLError::Kind::unsupportedModel);
}

TEST_F(FsmnVadModelsTest, PresenceNeedsBothCompleteCompiledBundles) {
    serveBoth(folder());
    EXPECT_TRUE(FsmnVadModels::modelsExist(folder()));
    // The other files of the bundle stay in place; this one leftover is enough to make it
    // incomplete, and removing it makes the bundle count again.
    testsupport::writeFile(folder() / "FsmnVad.mlmodelc" / "weights.bin.partial", "half");
    EXPECT_FALSE(FsmnVadModels::modelsExist(folder()));
    fs::remove(folder() / "FsmnVad.mlmodelc" / "weights.bin.partial");
    EXPECT_TRUE(FsmnVadModels::modelsExist(folder()));
    fs::remove_all(folder() / "FsmnVadPreprocessor.mlmodelc");
    EXPECT_FALSE(FsmnVadModels::modelsExist(folder()));
    // A folder that does not exist gives a plain false, not an error.
    EXPECT_FALSE(FsmnVadModels::modelsExist(temp.path() / "nowhere"));
}

// The hub on 127.0.0.1 serves the repository; the data folder is the test's own.
class FsmnVadModelsHubTest : public FsmnVadModelsTest {
protected:
    void SetUp() override {
        // The base URL is shared by the whole process, so TearDown has to reset it, or later tests
        // would address a server that no longer runs.
        ModelRegistry::setBaseURL(hub.baseURL());
        using testsupport::HubFile;
        // The last argument becomes the content of the bundle's coremldata.bin, a different text
        // for each network, so tests can tell which file arrived and that it came from the hub.
        hub.addBundle(kFsmnRepository, "main", "FsmnVadPreprocessor.mlmodelc", "preprocessor");
        hub.addBundle(kFsmnRepository, "main", "FsmnVad.mlmodelc", "scorer");
    }
    void TearDown() override { ModelRegistry::setBaseURL(std::nullopt); }

    // Spelled out here instead of asked from FsmnVadModels, so a change in the folder layout fails
    // the tests that compare with it.
    fs::path cache() const { return temp.path() / "data" / "Coravox" / "Models" / "fsmn-vad"; }

    std::size_t fetches(std::string_view path) const {
        std::size_t count = 0;
        // Adds one for each request whose target contains the path. Searching for
        // "FsmnVad.mlmodelc/" does not match the preprocessor's files, since there "FsmnVad" is
        // followed by "Preprocessor", so the two counts stay apart.
        for (const auto& request : hub.fileRequests()) count += request.target.find(path) != std::string::npos;
        return count;
    }

    testsupport::LoopbackModelHub hub;
    // Uses temp, which is a base-class member and so exists before this one is built and outlives
    // it.
    const testsupport::ScopedEnvironmentVariable dataHome{"XDG_DATA_HOME", (temp.path() / "data").string()};
};

TEST_F(FsmnVadModelsHubTest, DownloadFetchesBothNetworksOnceIntoTheCache) {
    platform::ScopedLogCapture capture;
    std::vector<double> progress;
    const ProgressHandler handler = [&](const DownloadProgress& p) { progress.push_back(p.fractionCompleted); };
    EXPECT_EQ(FsmnVadModels::download(false, handler), cache());
    EXPECT_EQ(fetches("FsmnVadPreprocessor.mlmodelc/coremldata.bin"), 1u);
    EXPECT_EQ(fetches("FsmnVad.mlmodelc/coremldata.bin"), 1u);
    EXPECT_FALSE(progress.empty());
    EXPECT_EQ(testsupport::readFile(cache() / "FsmnVad.mlmodelc" / "coremldata.bin"), "scorer");
    EXPECT_TRUE(FsmnVadModels::modelsExist(cache()));
    EXPECT_EQ(fsmnModelInfoLines(capture), 1u);  // downloading

    // Present: nothing more is fetched.
    const std::size_t before = hub.fileRequests().size();
    // The total of file requests is compared, not just those for the two bundles, so fetching any
    // other file would show as well.
    EXPECT_EQ(FsmnVadModels::download(false), cache());
    EXPECT_EQ(hub.fileRequests().size(), before);
    EXPECT_EQ(fsmnModelInfoLines(capture), 2u);  // already present
}

TEST_F(FsmnVadModelsHubTest, ForceRemovesTheFolderAndDownloadsAgain) {
    // Both bundles are complete on disk, so without force the call would return early and fetch
    // nothing.
    serveBoth(cache());
    testsupport::writeFile(cache() / "stale.bin", "left over");
    platform::ScopedLogCapture capture;
    EXPECT_EQ(FsmnVadModels::download(true), cache());
    // This file belongs to neither bundle; its absence shows that the whole folder was removed,
    // not merely that bundles were overwritten.
    EXPECT_FALSE(fs::exists(cache() / "stale.bin"));
    EXPECT_EQ(fetches("FsmnVadPreprocessor.mlmodelc/coremldata.bin"), 1u);
    EXPECT_EQ(fetches("FsmnVad.mlmodelc/coremldata.bin"), 1u);
    // The hub's text proves that the bundle written locally at the start was replaced.
    EXPECT_EQ(testsupport::readFile(cache() / "FsmnVadPreprocessor.mlmodelc" / "coremldata.bin"), "preprocessor");
    EXPECT_EQ(fsmnModelInfoLines(capture), 1u);  // downloading, not "already present"
}

TEST_F(FsmnVadModelsHubTest, LoadingThroughTheHubFillsTheCacheThenLoads) {
    // Only registry entries are made and the cache stays empty, so the manager can load only after
    // the hub has put the bundles on disk.
    serveBoth(cache(), false);
    const std::shared_ptr<FsmnVadManager> manager = FsmnVadManager::load();
    EXPECT_EQ(fetches("FsmnVadPreprocessor.mlmodelc/coremldata.bin"), 1u);
    EXPECT_EQ(fetches("FsmnVad.mlmodelc/coremldata.bin"), 1u);
    EXPECT_EQ(manager->detect(kFsmnLoudSecond), (std::vector<FsmnVadSegment>{{0, 1000}}));
    EXPECT_EQ(registry.lastConfiguration(cache() / "FsmnVad.mlmodelc"), kFsmnCpuAndNeuralEngine);

    // A complete cache loads without the network.
    const std::size_t before = hub.fileRequests().size();
    const FsmnVadModels models = FsmnVadModels::downloadAndLoad();
    EXPECT_NE(models.preprocessor, nullptr);
    EXPECT_EQ(hub.fileRequests().size(), before);
}

TEST_F(FsmnVadModelsHubTest, AFailedLoadClearsTheFolderAndTriesOnceMore) {
    // Both bundles start out complete on disk, so the first attempt loads them without a download,
    // and the failure comes from opening the scorer.
    serve(cache(), "FsmnVadPreprocessor.mlmodelc");
    testsupport::SyntheticModelRegistry::writeBundle(cache(), "FsmnVad.mlmodelc");
    testsupport::writeFile(cache() / "stale.bin", "left over");
    // The scorer fails to load the first time only.
    int loads = 0;
    // Counts openings across both attempts. The entry is keyed by path, so it still answers after
    // the folder has been deleted and filled again.
    registry.add(cache() / "FsmnVad.mlmodelc", [&](const ModelConfiguration&) -> FsmnVadModels::ModelHandle {
        if (++loads == 1) throw std::runtime_error("damaged weights");
        return fsmntest::FsmnScriptedScorer({.silence = fsmntest::silenceByLevel(0.05f)}).model();
    });
    const FsmnVadModels models = FsmnVadModels::downloadAndLoad();
    // One failure and one success: the retry reached the scorer again and was enough.
    EXPECT_EQ(loads, 2);
    EXPECT_FALSE(fs::exists(cache() / "stale.bin"));
    // The first attempt used the local copy, so this single fetch belongs to the recovery; it also
    // shows that clearing the folder forced a new download.
    EXPECT_EQ(fetches("FsmnVad.mlmodelc/coremldata.bin"), 1u);
    EXPECT_EQ(FsmnVadManager(models).detect(kFsmnLoudSecond), (std::vector<FsmnVadSegment>{{0, 1000}}));
}

// Run as a user without a data folder (no XDG_DATA_HOME, no HOME, no password entry): every
// operation that needs the cache refuses before it touches the disk or the network, and nothing
// appears in the temporary folder.
TEST_F(FsmnVadModelsHubTest, WithoutAUserDataFolderNothingIsDownloadedAnywhere) {
    // The forced download is included because it deletes a folder: the root is resolved before the
    // removal, so the refusal must come first there too.
    modelstest::expectRefusedWithoutUserDataFolder(temp.path(), {
        [] { FsmnVadModels::download(false); },
        [] { FsmnVadModels::download(true); },
        [] { FsmnVadModels::downloadAndLoad(); },
        [] { FsmnVadManager::load(); },
    });
    EXPECT_TRUE(hub.fileRequests().empty());
    EXPECT_TRUE(hub.hubRequests().empty());
}

}  // namespace
}  // namespace coravox
