/*
 * Checks how each precision maps to names and compute units, then how its files are found, loaded,
 * fetched and repaired. The first fixture points the user's data folder at a temporary directory
 * and registers synthetic networks by path, so that loading depends on what a test puts on disk.
 * The second adds a model hub on the loopback address and counts the requests for a path, which
 * shows whether something was really downloaded or merely found. Tests usually prepare a folder,
 * damage it if need be, call the code and compare those counts.
 */
#include "engine/asr-extra/canary/canary_models.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/asr-extra/canary/canary_config.h"
#include "engine/asr-extra/canary/canary_manager.h"
#include "engine/foundation/core/asr_error.h"
#include "engine/hub/models/model_names.h"
#include "engine/hub/models/model_registry.h"
#include "engine/hub/testing/console_lines.h"
#include "platform/ml/model_loader.h"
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

constexpr std::string_view kCanaryRepository = "Quarnel/canary-1b-v2-coreml";
constexpr const char* kCanaryVocabulary = R"({"0": "\u2581hello", "1": "\u2581world"})";
const std::vector<std::string> kEveryCanaryBase{"Preprocessor", "Projection", "EncoderInt4", "DecoderInt4",
                                                "Encoder",      "Decoder",    "EncoderInt8", "DecoderInt8"};

TEST(CanaryConfigTest, PrecisionsNameTheirModels) {
    struct Case {
        CanaryPrecision precision;
        std::string raw, encoder, decoder;
        ComputeUnits units;
    };
    const std::vector<Case> cases{
        {CanaryPrecision::int4, "int4", "EncoderInt4", "DecoderInt4", ComputeUnits::cpuAndNeuralEngine},
        {CanaryPrecision::fp16, "fp16", "Encoder", "Decoder", ComputeUnits::cpuAndNeuralEngine},
        {CanaryPrecision::int8, "int8", "EncoderInt8", "DecoderInt8", ComputeUnits::cpuOnly},
    };
    const auto all = allCases<CanaryPrecision>();
    // Stops the test before `all` is indexed below, and fails when a precision is added without a
    // case here.
    ASSERT_EQ(all.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(all[i], c.precision);
        EXPECT_EQ(rawValue(c.precision), c.raw);
        EXPECT_EQ(fromRaw<CanaryPrecision>(c.raw), c.precision);
        EXPECT_EQ(CanaryModels::encoderName(c.precision), c.encoder);
        EXPECT_EQ(CanaryModels::decoderName(c.precision), c.decoder);
        EXPECT_EQ(computeUnits(c.precision), c.units);
        // The required set is the encoder and decoder of the precision plus three entries that do
        // not depend on it: the preprocessor, the projection and the token table.
        EXPECT_EQ(ModelNames::Canary::requiredModels(c.precision),
                  (ModelNames::NameSet{"Preprocessor.mlmodelc", "Projection.mlmodelc", c.encoder + ".mlmodelc",
                                       c.decoder + ".mlmodelc", "vocab.json"}));
    }
    // Raw values match exactly: other capitals, an empty string and a trailing space give no
    // precision.
    for (const char* raw : {"INT4", "Fp16", "fp32", "", "int8 "}) EXPECT_EQ(fromRaw<CanaryPrecision>(raw), std::nullopt) << raw;

    // The longest input is fifteen seconds of audio, whatever the sample rate.
    EXPECT_EQ(CanaryConfig::maxSamples, 15 * CanaryConfig::sampleRate);
    EXPECT_EQ(CanaryConfig::chunkOverlapSamples,
              static_cast<std::int64_t>(CanaryConfig::chunkOverlapSeconds * CanaryConfig::sampleRate));
    EXPECT_EQ(std::vector<std::int32_t>(CanaryConfig::promptEnTranscribePnc.begin(),
                                        CanaryConfig::promptEnTranscribePnc.end()),
              (std::vector<std::int32_t>{16053, 7, 4, 16, 64, 64, 5, 9, 11, 13}));
}

// Model folders whose networks the synthetic registry serves.
class CanaryModelsTest : public ::testing::Test {
protected:
    fs::path folder() const { return temp.path() / "Coravox" / "Models" / "canary-1b-v2"; }

    // Every base name served at `where`, compiled bundles written for the precision's set.
    void serve(const fs::path& where, std::optional<CanaryPrecision> onDisk) {
        for (const std::string& base : kEveryCanaryBase) {
            // Networks of all precisions are registered, whichever set is on disk. A load that
            // fails for a missing model therefore fails because of the folder, not because of the
            // registry.
            registry.add(where / (base + ".mlmodelc"), [](const ModelConfiguration& configuration) {
                return testsupport::makeAffineModel(1.0f, 0.0f, {1, 2}, configuration);
            });
        }
        // Without a precision nothing is written, so the folder has to be filled by the hub.
        if (!onDisk) return;
        for (const std::string& name : ModelNames::Canary::requiredModels(*onDisk)) {
            // The required names also include the token table, which is a plain file and is
            // written separately below.
            if (name.ends_with(".mlmodelc")) testsupport::SyntheticModelRegistry::writeBundle(where, name);
        }
        testsupport::writeFile(where / "vocab.json", kCanaryVocabulary);
    }

    ComputeUnits unitsOf(std::string_view base) const {
        // The registry keeps the configuration of the latest load by path. The base must have been
        // loaded before this is called, since the result is dereferenced unchecked.
        return registry.lastConfiguration(folder() / (std::string(base) + ".mlmodelc"))->computeUnits;
    }

    // Declared before the variable below, whose initializer already uses its path; members are
    // built in declaration order.
    testsupport::TempDir temp;
    testsupport::ScopedEnvironmentVariable dataHome{"XDG_DATA_HOME", temp.path().string()};
    testsupport::SyntheticModelRegistry registry;
};

TEST_F(CanaryModelsTest, TheModelsLiveInTheUsersDataFolder) {
    EXPECT_EQ(CanaryModels::defaultCacheDirectory(), temp.path() / "Coravox" / "Models");
    EXPECT_EQ(CanaryModels::modelDirectory(), folder());
    // A relative data folder is no data folder: the home's is used, never the shared temporary one.
    const testsupport::ScopedEnvironmentVariable relative("XDG_DATA_HOME", "relative/data");
    const testsupport::ScopedEnvironmentVariable home("HOME", (temp.path() / "home").string());
    EXPECT_EQ(CanaryModels::modelDirectory(), temp.path() / "home" / ".local" / "share" / "Coravox" / "Models" / "canary-1b-v2");
}

TEST_F(CanaryModelsTest, ASetIsPresentOnlyWhenTheHubWouldFetchNothing) {
    serve(folder(), CanaryPrecision::int4);
    EXPECT_TRUE(CanaryModels::modelsExist(folder(), CanaryPrecision::int4));
    // The int4 set shares the preprocessor, the projection and the table with int8, so it is the
    // encoder and decoder that are missing here.
    EXPECT_FALSE(CanaryModels::modelsExist(folder(), CanaryPrecision::int8));  // another precision's models

    struct Case {
        std::string name;
        std::function<void(const fs::path&)> damage;
    };
    const std::vector<Case> cases{
        {"no token table", [](const fs::path& f) { fs::remove(f / "vocab.json"); }},
        {"no encoder", [](const fs::path& f) { fs::remove_all(f / "EncoderInt4.mlmodelc"); }},
        {"an empty bundle folder", [](const fs::path& f) { fs::remove(f / "Projection.mlmodelc" / "coremldata.bin"); }},
        {"an interrupted bundle",
         [](const fs::path& f) { testsupport::writeFile(f / "DecoderInt4.mlmodelc" / "weights" / "weight.bin.partial", "x"); }},
        {"a bundle that is a file",
         [](const fs::path& f) {
             fs::remove_all(f / "Preprocessor.mlmodelc");
             testsupport::writeFile(f / "Preprocessor.mlmodelc", "x");
         }},
    };
    for (const Case& c : cases) {
        // Each case damages its own copy, so the intact set stays the starting point and a failure
        // can come from that one damage only.
        const fs::path copy = temp.path() / c.name;
        fs::copy(folder(), copy, fs::copy_options::recursive);
        c.damage(copy);
        EXPECT_FALSE(CanaryModels::modelsExist(copy, CanaryPrecision::int4)) << c.name;
    }
}

TEST_F(CanaryModelsTest, LoadingRunsEachModelOnItsUnits) {
    for (const CanaryPrecision precision : allCases<CanaryPrecision>()) {
        SCOPED_TRACE(std::string(rawValue(precision)));
        // Clears the bundles of the previous round; otherwise a load that picked the wrong
        // precision's name could still find its file.
        fs::remove_all(folder());
        serve(folder(), precision);
        const CanaryModels models = CanaryModels::load(folder(), precision);
        ASSERT_TRUE(models.preprocessor && models.encoder && models.decoder && models.projection && models.tokenizer);
        EXPECT_EQ(models.tokenizer->decode({0, 1}), "hello world");
        EXPECT_EQ(unitsOf("Preprocessor"), ComputeUnits::cpuOnly);
        EXPECT_EQ(unitsOf(CanaryModels::encoderName(precision)), computeUnits(precision));
        EXPECT_EQ(unitsOf(CanaryModels::decoderName(precision)), computeUnits(precision));
        EXPECT_EQ(unitsOf("Projection"), ComputeUnits::cpuAndNeuralEngine);
        // Copies share the models.
        const CanaryModels copy = models;
        // Compares the handles, so equality means the same model object and not merely an equal
        // one.
        EXPECT_EQ(copy.encoder, models.encoder);
    }
}

TEST_F(CanaryModelsTest, APackageIsCompiledAtEveryLoad) {
    serve(folder(), CanaryPrecision::fp16);
    // Removes the compiled form, which would be preferred, so that the package gets its turn.
    fs::remove_all(folder() / "Encoder.mlmodelc");
    const fs::path package = folder() / "Encoder.mlpackage";
    testsupport::writeFile(package / "Manifest.json", "{}");
    const fs::path compiled = temp.path() / "compiled" / "Encoder.mlmodelc";
    registry.addPackage(package, compiled);
    registry.add(compiled, [](const ModelConfiguration& configuration) {
        return testsupport::makeAffineModel(2.0f, 0.0f, {1, 2}, configuration);
    });
    CanaryModels::load(folder(), CanaryPrecision::fp16);
    EXPECT_EQ(registry.compileCount(package), 1u);
    CanaryModels::load(folder(), CanaryPrecision::fp16);
    // The second load compiles again, so the first one left no compiled bundle in the folder for
    // later loads to pick up.
    EXPECT_EQ(registry.compileCount(package), 2u);
    EXPECT_EQ(registry.loadCount(compiled), 2u);
}

TEST_F(CanaryModelsTest, AMissingModelOrTableIsNamed) {
    serve(folder(), CanaryPrecision::int4);  // not the int8 set
    const ASRError missing = testsupport::thrownBy<ASRError>([&] { CanaryModels::load(folder(), CanaryPrecision::int8); });
    EXPECT_EQ(missing.kind(), ASRError::Kind::processingFailed);
    // The preprocessor of the int4 set loads first and succeeds. The encoder is the next one asked
    // for, so it is the one named, although DecoderInt8 is missing too.
    EXPECT_STREQ(missing.what(), "ASR processing failed: Canary model not found: EncoderInt8");

    fs::remove(folder() / "vocab.json");
    // The networks are all there, so the load gets as far as the token table; its absence surfaces
    // as a file system error and not as an ASRError.
    EXPECT_THROW(CanaryModels::load(folder(), CanaryPrecision::int4), fs::filesystem_error);
}

// The model hub on 127.0.0.1 serves every precision's files.
class CanaryModelsHubTest : public CanaryModelsTest {
protected:
    void SetUp() override {
        // The base URL is set through a static function and outlives the fixture, so TearDown has
        // to reset it or later tests would keep asking a hub that is gone.
        ModelRegistry::setBaseURL(hub.baseURL());
        for (const std::string& base : kEveryCanaryBase) {
            hub.addBundle(kCanaryRepository, "main", base + ".mlmodelc", "bundle");
        }
        hub.addFile(kCanaryRepository, "main", testsupport::HubFile::of("vocab.json", kCanaryVocabulary));
    }
    void TearDown() override { ModelRegistry::setBaseURL(std::nullopt); }

    std::size_t fetches(std::string_view path) const {
        const auto requests = hub.fileRequests();
        return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), [&](const auto& request) {
            // Matches part of the request target, so a bundle's name counts every file fetched
            // from inside it, while a full file path counts that file alone.
            return request.target.find(path) != std::string::npos;
        }));
    }

    testsupport::LoopbackModelHub hub;
};

TEST_F(CanaryModelsHubTest, DownloadFetchesThePrecisionsSet) {
    serve(folder(), std::nullopt);
    EXPECT_EQ(CanaryModels::download(CanaryPrecision::int8, false), folder());
    EXPECT_TRUE(CanaryModels::modelsExist(folder(), CanaryPrecision::int8));
    EXPECT_EQ(fetches("EncoderInt8.mlmodelc/coremldata.bin"), 1u);
    EXPECT_EQ(fetches("EncoderInt4.mlmodelc"), 0u);
    // "Decoder.mlmodelc" is not part of "DecoderInt8.mlmodelc", so this counts the fp16 decoder
    // only.
    EXPECT_EQ(fetches("Decoder.mlmodelc"), 0u);

    // Complete: nothing is fetched again.
    const std::size_t before = hub.fileRequests().size();
    EXPECT_EQ(CanaryModels::download(CanaryPrecision::int8, false), folder());
    // The presence check returned before the hub was asked for a file.
    EXPECT_EQ(hub.fileRequests().size(), before);
}

TEST_F(CanaryModelsHubTest, AFolderWithoutItsTableIsFetchedAgain) {
    serve(folder(), CanaryPrecision::int4);
    fs::remove(folder() / "vocab.json");
    CanaryModels::download(CanaryPrecision::int4, false);
    EXPECT_EQ(fetches("vocab.json"), 1u);
    EXPECT_TRUE(CanaryModels::modelsExist(folder(), CanaryPrecision::int4));
}

TEST_F(CanaryModelsHubTest, ForceRemovesACompleteSetAndFetchesItAgain) {
    serve(folder(), CanaryPrecision::int4);
    // The hub does not serve this file, so its disappearance shows that the folder was removed and
    // not just written over.
    testsupport::writeFile(folder() / "stale.bin", "left over");
    CanaryModels::download(CanaryPrecision::int4, true);
    EXPECT_FALSE(fs::exists(folder() / "stale.bin"));
    // The bundle was already complete on disk, so this one request can only come from the forced
    // download.
    EXPECT_EQ(fetches("EncoderInt4.mlmodelc/coremldata.bin"), 1u);
    EXPECT_TRUE(CanaryModels::modelsExist(folder(), CanaryPrecision::int4));
}

TEST_F(CanaryModelsHubTest, DownloadAndLoadFetchesWhatIsMissingThenLoads) {
    serve(folder(), std::nullopt);
    const CanaryModels models = CanaryModels::downloadAndLoad(CanaryPrecision::fp16);
    EXPECT_EQ(models.tokenizer->decode({1}), "world");
    EXPECT_EQ(fetches("Encoder.mlmodelc/coremldata.bin"), 1u);
    // Answering this needs a recorded load, so it also shows that the set was loaded and not just
    // fetched.
    EXPECT_EQ(unitsOf("Decoder"), ComputeUnits::cpuAndNeuralEngine);

    // The manager takes its models from the same folder, which the call above has completed.
    const auto manager = CanaryManager::load(CanaryPrecision::fp16);
    EXPECT_EQ(manager->prompt().size(), 10u);
    EXPECT_EQ(fetches("Encoder.mlmodelc/coremldata.bin"), 1u);  // the complete set is used as it is
}

TEST_F(CanaryModelsHubTest, AnInterruptedDownloadHealsAtTheNextLoad) {
    // A bundle cut off mid-transfer: every name is there, but the hub would not call it complete.
    serve(folder(), CanaryPrecision::int4);
    fs::remove(folder() / "EncoderInt4.mlmodelc" / "coremldata.bin");
    // The final name is gone and only the partial one remains, which is what makes the bundle
    // incomplete.
    testsupport::writeFile(folder() / "EncoderInt4.mlmodelc" / "coremldata.bin.partial", "bun");
    EXPECT_FALSE(CanaryModels::modelsExist(folder(), CanaryPrecision::int4));
    const CanaryModels models = CanaryModels::downloadAndLoad(CanaryPrecision::int4);
    EXPECT_NE(models.encoder, nullptr);
    // Exactly one request: the missing file was fetched before loading, so no second round was
    // needed.
    EXPECT_EQ(fetches("EncoderInt4.mlmodelc/coremldata.bin"), 1u);
    EXPECT_TRUE(CanaryModels::modelsExist(folder(), CanaryPrecision::int4));
}

TEST_F(CanaryModelsHubTest, ALoadThatFailsOnceIsRecoveredByTheHub) {
    // Every entry is present, but the token table was cut short: the first load fails, the
    // folder is fetched afresh and the second load succeeds, and so does every later one.
    serve(folder(), CanaryPrecision::int4);
    // The JSON ends inside its first string. The raw literal closes at the parenthesis and quote,
    // so the parenthesis is not part of the file.
    testsupport::writeFile(folder() / "vocab.json", R"({"0": "\u2581hel)");
    // Presence looks at which entries exist and not at what the table says, so only the load can
    // notice this damage.
    EXPECT_TRUE(CanaryModels::modelsExist(folder(), CanaryPrecision::int4));
    const CanaryModels models = CanaryModels::downloadAndLoad(CanaryPrecision::int4);
    EXPECT_EQ(models.tokenizer->decode({0, 1}), "hello world");
    // The table was present at first and needed no fetch, so this single request belongs to the
    // recovery after the failed load.
    EXPECT_EQ(fetches("vocab.json"), 1u);
    const std::size_t before = hub.fileRequests().size();
    EXPECT_EQ(CanaryModels::downloadAndLoad(CanaryPrecision::int4).tokenizer->decode({0}), "hello");
    // The recovered set loads from disk with no further request, so the repair lasts.
    EXPECT_EQ(hub.fileRequests().size(), before);
}

}  // namespace
}  // namespace coravox
