/*
 * Checks how offline Sortformer models are run, loaded and downloaded, with toy and synthetic
 * models in place of real ones. The window tests keep the input the toy was given and recompute
 * the expected predictions from it. The loading tests register factories under exact paths, then
 * read load counts and the last configuration. The hub tests add a loopback hub, where a bundle is
 * both published and registered under its destination path before the load starts.
 */
#include "engine/diarization-streaming/offline_sortformer_models.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/diarization-streaming/offline_sortformer_diarizer.h"
#include "engine/diarization-streaming/sortformer_error.h"
#include "engine/diarization-streaming/testing/toy_offline_sortformer_model.h"
#include "engine/foundation/core/repo.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/system/environment.h"
#include "engine/hub/download/model_hub.h"
#include "engine/hub/models/model_registry.h"
#include "engine/hub/testing/loopback_hub_session.h"
#include "platform/ml/ml_error.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using offlinesortformertest::makeToyOfflineSortformerModel;
using offlinesortformertest::ToyOfflineSortformerOptions;
using offlinesortformertest::ToyOfflineSortformerRecord;
using platform::ml::ComputeUnits;
using platform::ml::ModelConfiguration;

// The model's input is fixed at 128 bands by 3072 frames. The tests expect 384 prediction frames
// from it (3072 / 8), however few of the input frames were real.
constexpr std::int64_t kOfflineBands = 128;
constexpr std::int64_t kOfflineWindow = 3072;

// Captures the options by value, as the registry calls the factory after this function has
// returned. The configuration is ignored here because the tests read it back through
// lastConfiguration.
testsupport::SyntheticModelRegistry::Factory offlineToyFactory(ToyOfflineSortformerOptions options = {}) {
    return [options](const ModelConfiguration&) { return makeToyOfflineSortformerModel(options); };
}

// Checks a log line around a duration that differs from run to run. The size check keeps prefix
// and suffix from sharing characters: without it "abc" would pass for prefix "ab" and suffix "bc".
bool offlineStartsAndEnds(const std::string& text, const std::string& prefix, const std::string& suffix) {
    return text.size() >= prefix.size() + suffix.size() && text.starts_with(prefix) && text.ends_with(suffix);
}

TEST(OfflineSortformerModels, AWindowIsTransposedZeroPaddedAndItsLengthGiven) {
    auto record = std::make_shared<ToyOfflineSortformerRecord>();
    OfflineSortformerModels models(OfflineSortformerConfig::offlineV2_1(), makeToyOfflineSortformerModel({}, record),
                                   0.5);
    EXPECT_EQ(models.melArray.shape(), (platform::ml::MultiArray::Shape{1, 128, 3072}));
    EXPECT_EQ(models.melLengthArray.shape(), (platform::ml::MultiArray::Shape{1}));
    EXPECT_EQ(models.compilationDuration, 0.5);

    // Frame t, band f holds t × 1000 + f; a second, shorter window must not see the first one's frames.
    for (const std::int64_t frames : {std::int64_t{5000}, std::int64_t{3}}) {
        // 5000 frames overfill the window and are cut to 3072; the 3 frames that follow on the
        // same models leave 3069 columns that must be zero again. In the other order, stale frames
        // of the long run could not show. The largest value, 4999 × 1000 + 127 = 4999127, is below
        // 2^24, so a float holds each one exactly.
        std::vector<float> mel(static_cast<std::size_t>(frames * kOfflineBands));
        for (std::int64_t t = 0; t < frames; ++t)
            for (std::int64_t f = 0; f < kOfflineBands; ++f) mel[t * kOfflineBands + f] = float(t * 1000 + f);
        const std::vector<float> preds = models.runOffline(mel, frames);
        EXPECT_EQ(preds.size(), 384u * 4u);
        EXPECT_EQ(models.melLengthArray.value(std::size_t{0}), static_cast<double>(std::min<std::int64_t>(frames, 3072)));
        const auto run = record->runs().back();
        const std::int64_t valid = std::min<std::int64_t>(frames, kOfflineWindow);
        EXPECT_EQ(run.melLength, valid);
        // Looks at both sides of the end of the real frames. For 3 frames, column 2 is the last
        // real one and 3 the first zero one; for 5000, valid is 3072, outside the window, hence
        // the skip.
        for (const std::int64_t t : {std::int64_t{0}, std::int64_t{1}, std::int64_t{2}, valid - 1, valid, kOfflineWindow - 1}) {
            if (t >= kOfflineWindow) continue;
            for (const std::int64_t f : {std::int64_t{0}, std::int64_t{77}, std::int64_t{127}}) {
                // The caller's mel is laid out frame by frame, the model's input band by band.
                // Frame 2 of band 77 is read from 2 × 128 + 77 = 333 and lands at 77 × 3072 + 2 =
                // 236546, with the value 2077.
                EXPECT_EQ(run.mel[f * kOfflineWindow + t], t < valid ? float(t * 1000 + f) : 0.0f) << frames << " " << t;
            }
        }
        EXPECT_EQ(preds, offlinesortformertest::toyOfflinePredictions(run.mel, valid));
    }
}

TEST(OfflineSortformerModels, HalfPrecisionPredictionsAreReadAsFloats) {
    auto record = std::make_shared<ToyOfflineSortformerRecord>();
    OfflineSortformerModels models(
        OfflineSortformerConfig::offlineV2_1(),
        makeToyOfflineSortformerModel({.predsType = platform::ml::MultiArrayDataType::float16}, record), 0);
    std::vector<float> mel(static_cast<std::size_t>(16 * kOfflineBands), -20.0f);
    for (std::int64_t t = 0; t < 16; ++t) mel[t * kOfflineBands + 40] = 3.0f;  // band group 1
    const std::vector<float> preds = models.runOffline(mel, 16);
    const std::vector<float> exact = offlinesortformertest::toyOfflinePredictions(record->runs()[0].mel, 16);
    ASSERT_EQ(preds.size(), exact.size());
    // Between 0.5 and 1, neighbouring half-precision values lie 2^-11, about 0.0005, apart, so
    // rounding costs about 0.00025 at most and fits the tolerance. Exact equality would fail for
    // values such as 0.95 that have no exact half-precision form.
    for (std::size_t i = 0; i < preds.size(); ++i) EXPECT_NEAR(preds[i], exact[i], 1e-3) << i;
    EXPECT_NEAR(preds[1], 0.95f, 1e-3);
}

TEST(OfflineSortformerModels, AWindowRefusesWhatItCannotReadOrReturn) {
    struct Case {
        ToyOfflineSortformerOptions options;
        std::int64_t melValues;
        std::string description;
    };
    // The first three cases spoil the output, the last one the input. A wrong type is reported
    // just like an absent output, so int32 predictions give the Missing text too. 383 × 4 = 1532
    // values fall short of 384 × 4 = 1536, and 8 × 128 - 1 = 1023 is one value short of 8 frames.
    const std::vector<Case> cases{
        {{.predsName = "speaker_logits"}, 8 * kOfflineBands, "Inference failed: Missing speaker_preds"},
        {{.predsType = platform::ml::MultiArrayDataType::int32}, 8 * kOfflineBands,
         "Inference failed: Missing speaker_preds"},
        {{.predsFrames = 383}, 8 * kOfflineBands,
         "Inference failed: speaker_preds holds 1532 values, fewer than 384 frames of 4 speakers"},
        {{}, 8 * kOfflineBands - 1, "Inference failed: mel input holds 1023 values, fewer than 8 frames of 128"},
    };
    for (const Case& c : cases) {
        OfflineSortformerModels models(OfflineSortformerConfig::offlineV2_1(), makeToyOfflineSortformerModel(c.options),
                                       0);
        const std::vector<float> mel(static_cast<std::size_t>(c.melValues), 1.0f);
        const SortformerError error = testsupport::thrownBy<SortformerError>([&] { models.runOffline(mel, 8); });
        EXPECT_EQ(error.kind(), SortformerError::Kind::inferenceFailed);
        EXPECT_EQ(error.errorDescription(), c.description);
    }
}

TEST(OfflineSortformerModels, ACompiledBundleLoadsDirectlyAndAnythingElseIsCompiledFirst) {
    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
    const fs::path bundle = temp.path() / "SortformerOffline_v2.1.mlmodelc";
    const fs::path package = temp.path() / "SortformerOffline_v2.1.mlpackage";
    // The compiled output sits in a folder of its own, so its load count cannot be confused with
    // that of the bundle loaded directly.
    const fs::path compiled = temp.path() / "compiled" / "SortformerOffline_v2.1.mlmodelc";
    registry.add(bundle, offlineToyFactory());
    registry.add(compiled, offlineToyFactory());
    registry.addPackage(package, compiled);

    ScopedAppLogTap tap("OfflineSortformerModels");
    const OfflineSortformerConfig config(ModelNames::Sortformer::ModelPrecision::palettized, 7);
    const OfflineSortformerModels direct = OfflineSortformerModels::load(config, bundle, ComputeUnits::cpuOnly);
    EXPECT_EQ(registry.loadCount(bundle), 1u);
    EXPECT_EQ(registry.compileCount(package), 0u);
    EXPECT_EQ(registry.lastConfiguration(bundle)->computeUnits, ComputeUnits::cpuOnly);
    EXPECT_EQ(direct.config, config);
    EXPECT_GE(direct.compilationDuration, 0.0);

    OfflineSortformerModels::load(config, package, ComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(registry.compileCount(package), 1u);
    EXPECT_EQ(registry.loadCount(compiled), 1u);
    EXPECT_EQ(registry.lastConfiguration(compiled)->computeUnits, ComputeUnits::cpuAndNeuralEngine);

    const std::vector<std::string> lines = tap.messages(AppLogger::Level::info);
    ASSERT_EQ(lines.size(), 2u);
    // The number in the text is the numeric value of the ComputeUnits constant, 0 for cpuOnly and
    // 3 for cpuAndNeuralEngine, so renumbering the enum would change the log.
    EXPECT_TRUE(offlineStartsAndEnds(lines[0], "Loaded offline Sortformer model in ", "s (computeUnits=0)")) << lines[0];
    EXPECT_TRUE(offlineStartsAndEnds(lines[1], "Loaded offline Sortformer model in ", "s (computeUnits=3)")) << lines[1];

    // Nothing there: the platform's error, unchanged.
    const auto missing = testsupport::thrownBy<platform::ml::MLError>(
        [&] { OfflineSortformerModels::load(config, temp.path() / "none.mlmodelc", ComputeUnits::all); });
    EXPECT_EQ(missing.kind(), platform::ml::MLError::Kind::modelNotFound);
}

// The Sortformer repository on a hub at 127.0.0.1, the models folder in a temporary data home.
class OfflineSortformerHubTest : public ::testing::Test, protected hubtest::LoopbackHubSession {
protected:
    // The path a download has to produce: the repository's folder under the root, then the
    // bundle's own path with its subfolders, such as v3/fp16. Registry entries must use this very
    // path, or the load does not reach their factory.
    fs::path bundleLocation(const fs::path& root, std::string_view bundle) const {
        return root / std::string(folderName(Repo::sortformer)) / std::string(bundle);
    }
    // One small file is enough for a bundle, because the model comes from the registered factory
    // and not from these bytes.
    void publish(std::string_view bundle) {
        hub.addFile("Quarnel/diar-streaming-sortformer-coreml", "main",
                    testsupport::HubFile::of(std::string(bundle) + "/coremldata.bin", "weights"));
    }
    // Matches a part of the request target, so the caller need not know what the hub's URL puts
    // before or after the path.
    bool fetched(std::string_view path) const {
        for (const auto& request : hub.fileRequests()) {
            if (request.target.find(path) != std::string::npos) return true;
        }
        return false;
    }

    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
};

TEST_F(OfflineSortformerHubTest, ThePrecisionsBundleIsFetchedIntoTheModelsRootAndLoaded) {
    const std::string bundle = "v3/palettized/SortformerOffline_v2.1.mlmodelc";
    publish(bundle);
    const fs::path root = temp.path() / "models";
    // Registered before the bundle is on disk; the download has to end at this path for the
    // factory to be found.
    registry.add(bundleLocation(root, bundle), offlineToyFactory());

    ScopedAppLogTap tap("OfflineSortformerModels");
    const OfflineSortformerConfig config(ModelNames::Sortformer::ModelPrecision::palettized, 100);
    const OfflineSortformerModels models =
        OfflineSortformerModels::loadFromHuggingFace(config, root, ComputeUnits::cpuOnly, {}, context);
    EXPECT_TRUE(fetched("v3/palettized/SortformerOffline_v2.1.mlmodelc/coremldata.bin"));
    EXPECT_TRUE(fs::exists(bundleLocation(root, bundle) / "coremldata.bin"));
    EXPECT_EQ(registry.loadCount(bundleLocation(root, bundle)), 1u);
    EXPECT_EQ(registry.lastConfiguration(bundleLocation(root, bundle))->computeUnits, ComputeUnits::cpuOnly);
    EXPECT_NE(models.mainModel, nullptr);

    const std::vector<std::string> lines = tap.messages(AppLogger::Level::info);
    // One line for the download and one for the result: the line that load() logs for a local
    // model does not appear on this route.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Downloading offline Sortformer model: v3/palettized/SortformerOffline_v2.1.mlmodelc...");
    EXPECT_TRUE(offlineStartsAndEnds(lines[1], "Offline Sortformer model loaded from HuggingFace in ", "s")) << lines[1];

    // A second load finds the bundle in place and asks the hub for nothing.
    const std::size_t requests = hub.fileRequests().size();
    OfflineSortformerModels::loadFromHuggingFace(config, root, ComputeUnits::cpuOnly, {}, context);
    EXPECT_EQ(hub.fileRequests().size(), requests);
}

TEST_F(OfflineSortformerHubTest, ABundleThatYieldsNoModelFailsWithTheMissingModelMessage) {
    const std::string bundle = "v3/fp16/SortformerOffline_v2.1.mlmodelc";
    publish(bundle);
    const fs::path root = temp.path() / "models";
    // The download succeeds and the registry knows the path, but its factory yields a null model.
    // That reaches the check on the loaded result, not the error for a model that was not found.
    registry.add(bundleLocation(root, bundle), [](const ModelConfiguration&) { return nullptr; });
    const SortformerError error = testsupport::thrownBy<SortformerError>([&] {
        OfflineSortformerModels::loadFromHuggingFace(OfflineSortformerConfig::offlineV2_1(), root, ComputeUnits::all,
                                                     {}, context);
    });
    EXPECT_EQ(error.kind(), SortformerError::Kind::modelLoadFailed);
    EXPECT_EQ(error.errorDescription(),
              "Failed to load Sortformer model: Failed to load offline Sortformer model from HuggingFace");
    EXPECT_EQ(registry.loadCount(bundleLocation(root, bundle)), 1u);  // the answer is checked after the hub's load
}

TEST_F(OfflineSortformerHubTest, TheDiarizerLoadsIntoTheUsersModelsFolder) {
    // Set before the diarizer is used, since the call below names no folder: the root is this data
    // home plus Coravox/Models.
    const testsupport::ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", temp.path().string());
    const std::string bundle = "v3/fp16/SortformerOffline_v2.1.mlmodelc";
    publish(bundle);
    const fs::path root = temp.path() / "Coravox" / "Models";
    registry.add(bundleLocation(root, bundle), offlineToyFactory());

    OfflineSortformerDiarizer diarizer;
    EXPECT_FALSE(diarizer.isAvailable());
    diarizer.initializeFromHuggingFace(ComputeUnits::cpuAndNeuralEngine, {}, context);
    EXPECT_TRUE(diarizer.isAvailable());
    // The default diarizer picks the fp16 bundle; a load of another precision would miss the
    // registered path.
    EXPECT_EQ(registry.lastConfiguration(bundleLocation(root, bundle))->computeUnits,
              ComputeUnits::cpuAndNeuralEngine);
}

}  // namespace
}  // namespace coravox
