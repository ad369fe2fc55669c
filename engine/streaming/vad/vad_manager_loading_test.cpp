/*
 * Checks the ways VadManager comes by its model: downloaded to the default cache or to a given
 * folder, handed in ready made, or refused. The fixture points the model registry at a loopback
 * hub and the data folder at a temporary directory. The hub's bundle holds placeholder text, so a
 * test that needs a working load must register the synthetic model for the bundle's path before it
 * builds the manager. The outcome is then read from the hub's requests, the files on disk, the log
 * counts and the model's recorded calls.
 */
#include "engine/streaming/vad/vad_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/foundation/ml/ml_model_configuration_utils.h"
#include "engine/foundation/ml/testing/models_directory_refusal.h"
#include "engine/hub/models/model_registry.h"
#include "engine/streaming/vad/testing/silero_synthetic_model.h"
#include "platform/log/capture_log_sink.h"
#include "platform/ml/ml_error.h"
#include "tests/support/loopback_model_hub.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using platform::ml::ComputeUnits;

constexpr std::string_view kSileroRepository = "Quarnel/silero-vad-coreml";
constexpr std::string_view kSileroBundle = "silero-vad-unified-256ms-v6.2.1.mlmodelc";

// The manager's info lines: the unified log keeps their texts private, so they are counted.
std::size_t vadInfoLines(const platform::ScopedLogCapture& capture) {
    std::size_t count = 0;
    for (const platform::LogRecord& record : capture.records()) {
        count += record.category == "VadManager" && record.level == platform::LogLevel::info;
    }
    return count;
}

TEST(VadInitializationLineTest, SaysTheSecondsWithTwoDecimals) {
    // 1.236 comes out as 1.24, so the value is rounded, not cut; 0.0 and 12.5 show that zeros fill
    // both decimals.
    EXPECT_EQ(vadInitializationLine(0.0), "VAD system initialized in 0.00s");
    EXPECT_EQ(vadInitializationLine(1.236), "VAD system initialized in 1.24s");
    EXPECT_EQ(vadInitializationLine(12.5), "VAD system initialized in 12.50s");
}

// The hub on 127.0.0.1 serves the Silero repository; the data folder is the test's own.
class VadManagerLoadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The base URL is static, so it has to point at the loopback hub before a test builds a
        // manager and starts a download.
        ModelRegistry::setBaseURL(hub.baseURL());
        hub.addFile(kSileroRepository, "main",
                    testsupport::HubFile::of(std::string(kSileroBundle) + "/coremldata.bin", "silero"));
    }
    // The setting is not tied to the fixture's lifetime: left in place, it would send later tests
    // in this process to a hub that is gone.
    void TearDown() override { ModelRegistry::setBaseURL(std::nullopt); }

    static fs::path bundleIn(const fs::path& modelsRoot) { return modelsRoot / "silero-vad" / kSileroBundle; }
    // Opening the bundle at this path now yields the synthetic model. The path must match the one
    // the manager builds, or the load fails as it does in ALoadFailurePassesOnWithoutATimingLine.
    void serve(const fs::path& modelsRoot) {
        registry.add(bundleIn(modelsRoot), [this](const platform::ml::ModelConfiguration&) { return silero.model(); });
    }
    // Requests for anything but the bundle's file are left out, so a listing does not disturb the
    // count.
    std::size_t fetches() const {
        std::size_t count = 0;
        for (const auto& request : hub.fileRequests()) count += request.target.find("coremldata.bin") != std::string::npos;
        return count;
    }

    testsupport::TempDir temp;
    testsupport::LoopbackModelHub hub;
    // Built from temp.path(), so it must be declared after temp; members are destroyed in reverse,
    // so it also goes before the folder it names.
    const testsupport::ScopedEnvironmentVariable dataHome{"XDG_DATA_HOME", (temp.path() / "data").string()};
    testsupport::SyntheticModelRegistry registry;
    silerotest::SyntheticSileroModel silero;
};

TEST_F(VadManagerLoadingTest, TheDefaultCacheIsInTheUsersDataFolder) {
    const fs::path root = temp.path() / "data" / "Coravox" / "Models";
    serve(root);
    const VadConfig config{0.6f, true, ComputeUnits::cpuOnly};
    platform::ScopedLogCapture capture;
    std::vector<double> progress;
    const VadManager manager(config, [&](const DownloadProgress& p) { progress.push_back(p.fractionCompleted); });
    EXPECT_TRUE(manager.isAvailable());
    EXPECT_EQ(manager.currentConfig(), config);
    EXPECT_EQ(fetches(), 1u);
    EXPECT_EQ(testsupport::readFile(bundleIn(root) / "coremldata.bin"), "silero");
    EXPECT_EQ(registry.lastConfiguration(bundleIn(root)), (platform::ml::ModelConfiguration{ComputeUnits::cpuOnly, true}));
    EXPECT_FALSE(progress.empty());
    EXPECT_EQ(vadInfoLines(capture), 2u);  // the model loaded, the time it took

    // From the cache: no network, and again one timing line.
    platform::ScopedLogCapture again;
    // The environment variable still holds, so the default root is the same; the bundle stored by
    // the first manager is found there and the fetch count stays at 1.
    VadManager cached;
    EXPECT_EQ(fetches(), 1u);
    EXPECT_EQ(cached.currentConfig(), VadConfig::defaults());
    EXPECT_EQ(vadInfoLines(again), 2u);
    // Shows that the cached bundle opens to a working model; the count of 1 also shows that
    // neither load ran a prediction.
    cached.processChunk(std::vector<float>(4096, 0.0f));
    EXPECT_EQ(silero.calls().size(), 1u);
}

TEST_F(VadManagerLoadingTest, AGivenFolderHoldsTheCacheInItsModelsFolder) {
    const fs::path base = temp.path() / "base";
    serve(base / "Models");
    platform::ScopedLogCapture capture;
    const VadManager manager(VadConfig::defaults(), base);
    EXPECT_TRUE(manager.isAvailable());
    EXPECT_TRUE(fs::exists(bundleIn(base / "Models") / "coremldata.bin"));
    // The given folder replaces the default place and is not used in addition to it.
    EXPECT_FALSE(fs::exists(temp.path() / "data" / "Coravox"));
    EXPECT_EQ(registry.lastConfiguration(bundleIn(base / "Models"))->computeUnits, ComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(vadInfoLines(capture), 2u);  // the model loaded, the time it took
}

TEST_F(VadManagerLoadingTest, ALoadFailurePassesOnWithoutATimingLine) {
    // Nothing serves the downloaded bundle, so it cannot be opened.
    platform::ScopedLogCapture capture;
    EXPECT_THROW(VadManager(VadConfig::defaults(), temp.path() / "base"), platform::ml::MLError);
    EXPECT_EQ(vadInfoLines(capture), 0u);
}

TEST_F(VadManagerLoadingTest, AProvidedModelIsUsedAsItIs) {
    platform::ScopedLogCapture capture;
    VadManager manager(VadConfig::defaults(), silero.model());
    EXPECT_TRUE(manager.isAvailable());
    EXPECT_EQ(vadInfoLines(capture), 1u);
    EXPECT_TRUE(hub.fileRequests().empty());
    manager.processChunk(std::vector<float>(100, 0.25f));
    EXPECT_EQ(silero.calls().size(), 1u);
}

// Run as a user without a data folder (no XDG_DATA_HOME, no HOME, no password entry): the
// manager refuses before anything is fetched, and nothing lands in the temporary folder.
TEST_F(VadManagerLoadingTest, WithoutAUserDataFolderNothingIsDownloadedAnywhere) {
    modelstest::expectRefusedWithoutUserDataFolder(temp.path(), {
        [] { VadManager manager; },
    });
    EXPECT_TRUE(hub.fileRequests().empty());
    EXPECT_TRUE(hub.hubRequests().empty());
}

}  // namespace
}  // namespace coravox
