#include "engine/diarization/online/diarizer_models.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/diarization/online/diarizer_config.h"
#include "engine/diarization/online/testing/synthetic_segmentation_model.h"
#include "engine/foundation/core/diarizer_error.h"
#include "engine/foundation/core/repo.h"
#include "engine/foundation/ml/ml_model_configuration_utils.h"
#include "engine/foundation/ml/testing/models_directory_refusal.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/hub/models/model_names.h"
#include "engine/hub/models/model_registry.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/ml/ml_error.h"
#include "platform/ml/model_configuration.h"
#include "tests/support/loopback_model_hub.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using diarizationtest::SyntheticSegmentationModel;
using platform::ml::ComputeUnits;
using platform::ml::ModelConfiguration;

// The local hub files its bundles under this name, so the download tests pass only while it
// matches the repository that DiarizerModels asks for.
constexpr std::string_view kDiarizerRepository = "Quarnel/speaker-diarization-coreml";
constexpr const char* kDiarizerSegmentationFile = "pyannote_segmentation.mlmodelc";
constexpr const char* kDiarizerEmbeddingFile = "wespeaker_v2.mlmodelc";

// Callers keep the returned pointer and compare it with the one in the loaded pair; what the model
// would compute plays no part.
std::shared_ptr<platform::ml::Model> diarizerEmbeddingStandIn() {
    return testsupport::makeAffineModel(1.0f, 0.0f, {3, 4});
}

// The defaults are written out as literals, so a changed default has to be changed here as well.
TEST(DiarizerConfigTest, TheDefaultsInFieldOrder) {
    const DiarizerConfig made{};
    EXPECT_FLOAT_EQ(made.clusteringThreshold, 0.7f);
    EXPECT_FLOAT_EQ(made.minSpeechDuration, 1.0f);
    EXPECT_FLOAT_EQ(made.minEmbeddingUpdateDuration, 2.0f);
    EXPECT_FLOAT_EQ(made.minSilenceGap, 0.5f);
    EXPECT_EQ(made.numClusters, -1);
    EXPECT_FLOAT_EQ(made.minActiveFramesCount, 10.0f);
    EXPECT_FALSE(made.debugMode);
    EXPECT_FLOAT_EQ(made.chunkDuration, 10.0f);
    EXPECT_FLOAT_EQ(made.chunkOverlap, 0.0f);
    EXPECT_EQ(made, DiarizerConfig::defaults());

    // The memberwise order: the fields given positionally land where the table puts them.
    const DiarizerConfig positional{0.5f, 2.0f, 3.0f, 0.25f, 4, 20.0f, true, 5.0f, 1.0f};
    // Each value differs from its default and the seven floats differ from one another, so two
    // swapped fields would show. The defaults alone could not prove the order:
    // minActiveFramesCount and chunkDuration are both 10 there.
    EXPECT_FLOAT_EQ(positional.clusteringThreshold, 0.5f);
    EXPECT_FLOAT_EQ(positional.minSpeechDuration, 2.0f);
    EXPECT_FLOAT_EQ(positional.minEmbeddingUpdateDuration, 3.0f);
    EXPECT_FLOAT_EQ(positional.minSilenceGap, 0.25f);
    EXPECT_EQ(positional.numClusters, 4);
    EXPECT_FLOAT_EQ(positional.minActiveFramesCount, 20.0f);
    EXPECT_TRUE(positional.debugMode);
    EXPECT_FLOAT_EQ(positional.chunkDuration, 5.0f);
    EXPECT_FLOAT_EQ(positional.chunkOverlap, 1.0f);
    EXPECT_NE(positional, DiarizerConfig::defaults());
}

TEST(DiarizerModelsTest, TheRequiredNamesAreTheRegistrysPair) {
    const std::set<std::string>& names = DiarizerModels::requiredModelNames();
    EXPECT_EQ(names, (std::set<std::string>{kDiarizerSegmentationFile, kDiarizerEmbeddingFile}));
    EXPECT_EQ(names, ModelNames::Diarizer::requiredModels());
    // Comparing addresses shows that repeated calls return the same set object rather than a fresh
    // copy.
    EXPECT_EQ(&names, &DiarizerModels::requiredModelNames());
}

TEST(DiarizerModelsTest, TheDefaultConfigurationFollowsCI) {
    struct Case {
        std::map<std::string, std::string, std::less<>> variables;
        ComputeUnits expected;
    };
    // The presence of CI decides, not its value: "0" selects cpuAndNeuralEngine just as "true"
    // does. The name has to match exactly, so CIRCLECI and lower-case ci leave the choice at all.
    const std::vector<Case> cases{
        {{}, ComputeUnits::all},
        {{{"CI", ""}}, ComputeUnits::cpuAndNeuralEngine},
        {{{"CI", "true"}}, ComputeUnits::cpuAndNeuralEngine},
        {{{"CI", "0"}}, ComputeUnits::cpuAndNeuralEngine},
        {{{"CIRCLECI", "true"}, {"ci", "1"}}, ComputeUnits::all},
    };
    for (const Case& c : cases) {
        const ModelConfiguration configuration = DiarizerModels::defaultConfiguration(fixedEnvironment(c.variables));
        // The second member is expected to be true in both outcomes; only the compute units depend
        // on the environment. The variable count is printed to help tell the cases apart on
        // failure.
        EXPECT_EQ(configuration, (ModelConfiguration{c.expected, true})) << c.variables.size();
    }
    // The process's own environment decides when none is given.
    const testsupport::ScopedEnvironmentVariable unset("CI", std::nullopt);
    // CI is removed first, so this expectation holds on a build server too, where the variable
    // would normally be set.
    EXPECT_EQ(DiarizerModels::defaultConfiguration().computeUnits, ComputeUnits::all);
    const testsupport::ScopedEnvironmentVariable empty("CI", "");
    EXPECT_EQ(DiarizerModels::defaultConfiguration().computeUnits, ComputeUnits::cpuAndNeuralEngine);
}

TEST(DiarizerModelsTest, ErrorTexts) {
    EXPECT_STREQ(DiarizerError::processingFailed("x").what(), "Processing failed: x");
    EXPECT_STREQ(DiarizerError::modelDownloadFailed().what(), "Failed to download required models.");
}

TEST(DiarizerModelsTest, LocalBundlesLoadWithoutTheNetwork) {
    const testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
    const SyntheticSegmentationModel segmentation(
        [](std::int64_t, std::span<const float>) { return std::vector<float>(7, 0.0f); });
    const auto embedding = diarizerEmbeddingStandIn();
    // The bundles sit under different parents, which shows that load takes each path as given and
    // does not derive one from the other.
    const fs::path segmentationPath = temp.path() / "seg" / kDiarizerSegmentationFile;
    const fs::path embeddingPath = temp.path() / "emb" / kDiarizerEmbeddingFile;
    registry.add(segmentationPath, [&](const ModelConfiguration&) { return segmentation.model(); });
    registry.add(embeddingPath, [&](const ModelConfiguration&) { return embedding; });

    const ScopedAppLogTap tap("DiarizerModels");
    // Both members differ from what defaultConfiguration can return, so finding this value in the
    // registry proves that the argument was passed through.
    const ModelConfiguration given{ComputeUnits::cpuOnly, false};
    const DiarizerModels pair = DiarizerModels::load(segmentationPath, embeddingPath, given);
    EXPECT_EQ(pair.segmentationModel, segmentation.model());
    EXPECT_EQ(pair.embeddingModel, embedding);
    EXPECT_GE(pair.compilationDuration, 0.0);
    EXPECT_EQ(registry.lastConfiguration(segmentationPath), given);
    EXPECT_EQ(registry.lastConfiguration(embeddingPath), given);
    // The comparison is with the whole list, so a second info message from this category would
    // fail the test as well.
    EXPECT_EQ(tap.messages(AppLogger::Level::info), std::vector<std::string>{"Loading predownloaded models"});

    DiarizerModels::load(segmentationPath, embeddingPath);
    // The expected value is computed in the same environment as the load, so the check holds with
    // or without CI set.
    EXPECT_EQ(registry.lastConfiguration(embeddingPath), DiarizerModels::defaultConfiguration());

    // A missing embedding bundle: the loader's error, after the segmentation bundle was opened.
    const auto missing = testsupport::thrownBy<platform::ml::MLError>(
        [&] { DiarizerModels::load(segmentationPath, temp.path() / "nowhere" / kDiarizerEmbeddingFile, given); });
    // The platform's MLError arrives as it is, not wrapped in a DiarizerError.
    EXPECT_EQ(missing.kind(), platform::ml::MLError::Kind::modelNotFound);
}

TEST(DiarizerModelsTest, ABackendThatHandsBackNothingLeavesNoHalfPair) {
    const testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
    const auto embedding = diarizerEmbeddingStandIn();
    const fs::path hollow = temp.path() / kDiarizerSegmentationFile;
    const fs::path embeddingPath = temp.path() / kDiarizerEmbeddingFile;
    // This factory succeeds but returns a null pointer. The embedding bundle is valid, so the null
    // segmentation model alone must make load throw instead of returning a pair with one side
    // empty.
    registry.add(hollow, [](const ModelConfiguration&) { return std::shared_ptr<platform::ml::Model>{}; });
    registry.add(embeddingPath, [&](const ModelConfiguration&) { return embedding; });
    const auto error = testsupport::thrownBy<DiarizerError>([&] { DiarizerModels::load(hollow, embeddingPath); });
    // Loading from explicit paths reports a null model as modelCompilationFailed, while the
    // download route reports the same condition as modelDownloadFailed.
    EXPECT_EQ(error.kind(), DiarizerError::Kind::modelCompilationFailed);
}

// The hub on 127.0.0.1 serves the pair; the data folder is the test's own.
class DiarizerModelsHubTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The base URL outlives the fixture object, so TearDown has to clear it; otherwise later
        // tests would keep addressing a hub that is gone.
        ModelRegistry::setBaseURL(hub.baseURL());
        // Each bundle is a folder with a single file, coremldata.bin, whose presence on disk is
        // how the tests recognise a finished download.
        for (const char* file : {kDiarizerSegmentationFile, kDiarizerEmbeddingFile}) {
            hub.addFile(kDiarizerRepository, revision(Repo::diarizer),
                        testsupport::HubFile::of(std::string(file) + "/coremldata.bin", file));
        }
    }
    void TearDown() override { ModelRegistry::setBaseURL(std::nullopt); }

    fs::path modelsRoot() const { return temp.path() / "data" / "Coravox" / "Models"; }
    fs::path defaultCache() const { return modelsRoot() / "speaker-diarization"; }
    // Serves the stand-ins at the bundles of `cache`.
    void serveAt(const fs::path& cache) {
        // This only makes the bundles openable at these paths; the files themselves still come
        // from the hub. A later add for the same path takes precedence, which the failure tests
        // use to put in a faulty factory.
        registry.add(cache / kDiarizerSegmentationFile,
                     [this](const ModelConfiguration&) { return segmentation.model(); });
        registry.add(cache / kDiarizerEmbeddingFile, [this](const ModelConfiguration&) { return embedding; });
    }

    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
    testsupport::LoopbackModelHub hub;
    // Must be declared after temp, because its initialiser reads temp.path() and members are
    // initialised in declaration order. It is in place before SetUp and the test body run.
    const testsupport::ScopedEnvironmentVariable dataHome{"XDG_DATA_HOME", (temp.path() / "data").string()};
    const SyntheticSegmentationModel segmentation{
        [](std::int64_t, std::span<const float>) { return std::vector<float>(7, 0.0f); }};
    const std::shared_ptr<platform::ml::Model> embedding = diarizerEmbeddingStandIn();
};

TEST_F(DiarizerModelsHubTest, WithoutADirectoryTheDefaultRepositoryFolderIsUsed) {
    EXPECT_EQ(DiarizerModels::defaultModelsDirectory(), defaultCache());
    serveAt(defaultCache());
    const ScopedAppLogTap tap("DiarizerModels");
    std::vector<double> progress;
    const ModelConfiguration given{ComputeUnits::cpuAndGPU, true};
    const DiarizerModels pair = DiarizerModels::download(
        std::nullopt, given, [&](const DownloadProgress& p) { progress.push_back(p.fractionCompleted); });
    EXPECT_EQ(pair.segmentationModel, segmentation.model());
    EXPECT_EQ(pair.embeddingModel, embedding);
    EXPECT_GE(pair.compilationDuration, 0.0);
    EXPECT_EQ(registry.lastConfiguration(defaultCache() / kDiarizerSegmentationFile)->computeUnits,
              ComputeUnits::cpuAndGPU);
    // The registry supplies the model objects, so this file is the evidence that the bundle was
    // really fetched from the hub.
    EXPECT_TRUE(fs::exists(defaultCache() / kDiarizerEmbeddingFile / "coremldata.bin"));
    EXPECT_FALSE(progress.empty());
    EXPECT_EQ(tap.messages(AppLogger::Level::info), std::vector<std::string>{"Checking for diarizer models..."});

    // The other two entry points do the same from the cache, with the default configuration.
    const std::size_t fetched = hub.fileRequests().size();
    EXPECT_EQ(DiarizerModels::load().embeddingModel, embedding);
    EXPECT_EQ(DiarizerModels::downloadIfNeeded().segmentationModel, segmentation.model());
    EXPECT_EQ(hub.fileRequests().size(), fetched);
    // The first download used cpuAndGPU, which defaultConfiguration does not return in any tested
    // case, so this value must come from the later calls.
    EXPECT_EQ(registry.lastConfiguration(defaultCache() / kDiarizerSegmentationFile)->computeUnits,
              DiarizerModels::defaultConfiguration().computeUnits);
}

TEST_F(DiarizerModelsHubTest, AGivenDirectorysParentIsWhatTheHubAppendsTo) {
    // A directory named as the repository folder is the cache itself.
    const fs::path named = temp.path() / "elsewhere" / "speaker-diarization";
    serveAt(named);
    // A braced list is evaluated from left to right and in full before the loop body starts. The
    // download therefore fills the folder first, and load and downloadIfNeeded run after it.
    for (const auto& entry :
         {DiarizerModels::download(named), DiarizerModels::load(named), DiarizerModels::downloadIfNeeded(named)}) {
        EXPECT_EQ(entry.segmentationModel, segmentation.model());
    }
    EXPECT_TRUE(fs::exists(named / kDiarizerSegmentationFile / "coremldata.bin"));
    // A given directory replaces the default cache altogether, so nothing may appear in the
    // latter.
    EXPECT_FALSE(fs::exists(defaultCache()));

    // Another name: the hub puts the repository folder beside it.
    const fs::path other = temp.path() / "other" / "custom";
    // For <temp>/other/custom the parent is <temp>/other, and appending the repository folder
    // gives <temp>/other/speaker-diarization. The bundles are registered only there, so opening
    // them under custom would fail.
    serveAt(temp.path() / "other" / "speaker-diarization");
    EXPECT_EQ(DiarizerModels::download(other).embeddingModel, embedding);
    EXPECT_TRUE(fs::exists(temp.path() / "other" / "speaker-diarization" / kDiarizerEmbeddingFile / "coremldata.bin"));
    EXPECT_FALSE(fs::exists(other));
}

TEST_F(DiarizerModelsHubTest, AResultLackingEitherModelIsADownloadFailure) {
    for (const char* hollow : {kDiarizerSegmentationFile, kDiarizerEmbeddingFile}) {
        // Naming the cache after the faulty bundle gives each round its own folder, so the second
        // round does not start with files from the first.
        const fs::path cache = temp.path() / hollow / "speaker-diarization";
        serveAt(cache);
        // Has to follow serveAt, since it replaces one of the two factories registered there; the
        // other bundle stays valid.
        registry.add(cache / hollow, [](const ModelConfiguration&) { return std::shared_ptr<platform::ml::Model>{}; });
        const auto error = testsupport::thrownBy<DiarizerError>([&] { DiarizerModels::download(cache); });
        EXPECT_EQ(error.kind(), DiarizerError::Kind::modelDownloadFailed) << hollow;
        EXPECT_STREQ(error.what(), "Failed to download required models.");
    }
}

TEST_F(DiarizerModelsHubTest, TheHubsErrorsPassUnchanged) {
    serveAt(defaultCache());
    std::stop_source stop;
    // The stop is requested before the call, so the download must notice it before its first file
    // request, as the empty request list confirms.
    stop.request_stop();
    ModelHub::TransferContext context;
    context.stop = stop.get_token();
    EXPECT_THROW(DiarizerModels::download(std::nullopt, std::nullopt, {}, context), platform::CancellationError);
    EXPECT_TRUE(hub.fileRequests().empty());

    // A factory that throws is treated differently from one that returns null: the exception
    // reaches the caller with its own kind instead of becoming modelDownloadFailed.
    registry.add(
        defaultCache() / kDiarizerEmbeddingFile, [](const ModelConfiguration&) -> std::shared_ptr<platform::ml::Model> {
            throw platform::ml::MLError(platform::ml::MLError::Kind::unsupportedModel, "no backend for this bundle");
        });
    const auto error = testsupport::thrownBy<platform::ml::MLError>([] { DiarizerModels::download(); });
    EXPECT_EQ(error.kind(), platform::ml::MLError::Kind::unsupportedModel);
}

// Run as a user without a data folder: every entry point that needs the cache refuses before it
// touches the disk or the network.
TEST_F(DiarizerModelsHubTest, WithoutAUserDataFolderNothingIsDownloadedAnywhere) {
    // The calls are listed without a directory argument, because that is when the default cache
    // location, and with it the user's data folder, is needed.
    modelstest::expectRefusedWithoutUserDataFolder(temp.path(), {
                                                                    [] { DiarizerModels::defaultModelsDirectory(); },
                                                                    [] { DiarizerModels::download(); },
                                                                    [] { DiarizerModels::load(); },
                                                                    [] { DiarizerModels::downloadIfNeeded(); },
                                                                });
    // File requests and other hub requests are recorded separately, so both lists must be empty to
    // show that no contact was made.
    EXPECT_TRUE(hub.fileRequests().empty());
    EXPECT_TRUE(hub.hubRequests().empty());
}

}  // namespace
}  // namespace coravox
