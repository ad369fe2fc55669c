/*
 * Tests the model set against temporary folders, a registry of synthetic models and a hub on the
 * loopback address. The first tests check pure mappings: frame counts to buckets, precisions to
 * file names, data folder to cache path. ParaformerModelsTest then loads from a folder it fills
 * itself, and ParaformerModelsHubTest extends it with a served repository and a private data
 * folder, so that downloads run end to end. Registering a model maker and having its bundle on
 * disk are separate steps, and several tests depend on doing just one of them.
 */
#include "engine/asr-extra/paraformer/paraformer_models.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/asr-extra/paraformer/paraformer_config.h"
#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/ml/ml_model_configuration_utils.h"
#include "platform/log/capture_log_sink.h"
#include "engine/hub/models/model_registry.h"
#include "engine/asr-extra/paraformer/paraformer_manager.h"
#include "tests/support/loopback_model_hub.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace paraformer_models_test {

namespace fs = std::filesystem;
using platform::ml::ComputeUnits;
using platform::ml::ModelConfiguration;

// The info lines of "ParaformerModels" (the unified log keeps their texts private).
std::size_t paraformerModelInfoLines(const platform::ScopedLogCapture& capture) {
    std::size_t lines = 0;
    for (const auto& record : capture.records()) {
        if (record.category != "ParaformerModels") continue;
        // A record of another level fails the calling test but is still counted, so the count
        // covers whatever this category logged.
        EXPECT_EQ(record.level, platform::LogLevel::info);
        ++lines;
    }
    return lines;
}

TEST(ParaformerConfigTest, TheBucketIsTheFirstThatHoldsTheFramesOrTheLast) {
    // The pairs sit on the borders: 128 still fits its bucket and 129 moves to 256. 5000 exceeds
    // the largest bucket and still gets 1800, so a caller must handle input longer than its
    // bucket.
    const std::vector<std::pair<std::int64_t, std::int64_t>> cases{
        {0, 128}, {128, 128}, {129, 256}, {512, 512}, {513, 1024}, {1025, 1800}, {5000, 1800}};
    for (const auto& [frames, bucket] : cases) EXPECT_EQ(ParaformerConfig::pickEncoderBucket(frames), bucket) << frames;
}

TEST(ParaformerPrecisionTest, RawValuesAreExactAndNameTheirFiles) {
    EXPECT_EQ(fromRaw<ParaformerPrecision>("int8"), ParaformerPrecision::int8);
    EXPECT_EQ(fromRaw<ParaformerPrecision>("fp16"), ParaformerPrecision::fp16);
    // Matching is case-sensitive, and an unknown value gives nullopt rather than a default
    // precision.
    EXPECT_EQ(fromRaw<ParaformerPrecision>("INT8"), std::nullopt);
    EXPECT_EQ(fromRaw<ParaformerPrecision>("int4"), std::nullopt);
    // Set equality ignores the order of the names but fails on an extra one as well as on a
    // missing one.
    EXPECT_EQ(ParaformerModels::requiredModelFiles(ParaformerPrecision::fp16),
              (std::set<std::string>{"ParaformerPreprocessor.mlmodelc", "ParaformerEncoder.mlmodelc",
                                     "ParaformerCifAlphas.mlmodelc", "ParaformerDecoder.mlmodelc", "vocab.json"}));
    EXPECT_EQ(ParaformerModels::requiredModelFiles(ParaformerPrecision::int8),
              (std::set<std::string>{"ParaformerPreprocessor.mlmodelc", "ParaformerEncoder_int8.mlmodelc",
                                     "ParaformerCifAlphas.mlmodelc", "ParaformerDecoder_int8.mlmodelc", "vocab.json"}));
    EXPECT_EQ(ParaformerModels::preprocessorConfiguration(), (ModelConfiguration{ComputeUnits::cpuOnly, false}));
    EXPECT_EQ(ParaformerModels::networkConfiguration(), (ModelConfiguration{ComputeUnits::cpuAndNeuralEngine, false}));
}

TEST(ParaformerModelsFolders, TheCacheLivesInTheUsersDataFolderOrNowhere) {
    EXPECT_EQ(ParaformerModels::defaultCacheDirectory(fs::path("/home/ada/.local/share")),
              fs::path("/home/ada/.local/share/Coravox/Models"));
    EXPECT_EQ(ParaformerModels::repositoryFolder("/data/Coravox/Models"),
              fs::path("/data/Coravox/Models/paraformer-large-zh"));
    // No per-user folder: a refusal, never the shared temporary folder another user could fill.
    const auto error = testsupport::thrownBy<MLModelConfigurationUtils::ModelsDirectoryError>(
        [] { ParaformerModels::defaultCacheDirectory(std::nullopt); });
    // The message must not point to a models folder below the temporary directory either.
    EXPECT_EQ(std::string(error.what()).find(fs::temp_directory_path().string() + "/Coravox"), std::string::npos);

    const testsupport::TempDir data;
    const testsupport::ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", data.path().string());
    // The default argument is evaluated at each call, so this call sees the variable set just
    // above.
    EXPECT_EQ(ParaformerModels::defaultCacheDirectory(), data.path() / "Coravox" / "Models");
}

// A fresh temporary folder and registry for each test, so load counts start at zero and files do
// not carry over.
class ParaformerModelsTest : public ::testing::Test {
protected:
    fs::path folder() const { return temp.path() / "paraformer-large-zh"; }

    // Registers a maker for the path and, unless onDisk is false, writes the bundle too. False
    // suits a bundle that something else supplies: the compile step or a download.
    void serve(const fs::path& where, const std::string& name, bool onDisk = true) {
        // The maker hands the requested configuration on to the model, so a test can read back the
        // compute units that load chose.
        registry.add(where / name, [](const ModelConfiguration& configuration) {
            return testsupport::makeAffineModel(1, 0, {1, 2}, configuration);
        });
        if (onDisk) testsupport::SyntheticModelRegistry::writeBundle(where, name);
    }
    // Puts both precisions' bundles side by side, so one folder serves either. Without the
    // vocabulary the folder is one file short for both.
    void serveAll(bool withVocabulary = true) {
        for (const char* name : {"ParaformerPreprocessor.mlmodelc", "ParaformerEncoder.mlmodelc",
                                 "ParaformerEncoder_int8.mlmodelc", "ParaformerCifAlphas.mlmodelc",
                                 "ParaformerDecoder.mlmodelc", "ParaformerDecoder_int8.mlmodelc"}) {
            serve(folder(), name);
        }
        if (withVocabulary) writeVocabulary(R"(["<blank>", "<s>", "</s>", "\u2581hello"])");
    }
    void writeVocabulary(const std::string& text) { testsupport::writeFile(folder() / "vocab.json", text); }

    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
};

TEST_F(ParaformerModelsTest, LoadsTheFourModelsWithTheirUnitsAndLogsOnce) {
    serveAll();
    for (const ParaformerPrecision precision : allCases<ParaformerPrecision>()) {
        // Created inside the loop, so each precision's log count starts again from zero.
        platform::ScopedLogCapture capture;
        const ParaformerModels models = ParaformerModels::load(folder(), precision);
        const std::string suffix = precision == ParaformerPrecision::int8 ? "_int8" : "";
        EXPECT_EQ(registry.lastConfiguration(folder() / "ParaformerPreprocessor.mlmodelc"),
                  ParaformerModels::preprocessorConfiguration());
        // The alphas name is spelled as std::string because the braced list needs one element
        // type, and the suffixed names are already strings.
        for (const std::string& name : {"ParaformerEncoder" + suffix, std::string("ParaformerCifAlphas"),
                                       "ParaformerDecoder" + suffix}) {
            EXPECT_EQ(registry.lastConfiguration(folder() / (name + ".mlmodelc")),
                      ParaformerModels::networkConfiguration()) << name;
        }
        EXPECT_NE(models.preprocessor, nullptr);
        EXPECT_NE(models.decoder, nullptr);
        EXPECT_EQ(models.vocabulary.at(3), "\u2581hello");
        EXPECT_EQ(paraformerModelInfoLines(capture), 1u);
    }
    // Each encoder is loaded by its own precision alone, while the alphas model belongs to both
    // sets and so is loaded twice: load does not reuse models from an earlier call.
    EXPECT_EQ(registry.loadCount(folder() / "ParaformerEncoder.mlmodelc"), 1u);
    EXPECT_EQ(registry.loadCount(folder() / "ParaformerEncoder_int8.mlmodelc"), 1u);
    EXPECT_EQ(registry.loadCount(folder() / "ParaformerCifAlphas.mlmodelc"), 2u);
}

TEST_F(ParaformerModelsTest, APackageIsCompiledOnEveryLoadAndAMissingModelIsNamed) {
    serveAll();
    // The preprocessor is still there and loads first, so the error has to name the encoder, the
    // first model that is missing.
    fs::remove_all(folder() / "ParaformerEncoder_int8.mlmodelc");
    const ASRError missing =
        testsupport::thrownBy<ASRError>([&] { ParaformerModels::load(folder(), ParaformerPrecision::int8); });
    EXPECT_EQ(std::string(missing.what()), "ASR processing failed: Paraformer model not found: ParaformerEncoder_int8");

    const fs::path package = folder() / "ParaformerEncoder_int8.mlpackage";
    // The compiled result lies outside the model folder, as it does on the platform.
    const fs::path compiled = temp.path() / "compiled" / "ParaformerEncoder_int8.mlmodelc";
    fs::create_directories(package);
    registry.addPackage(package, compiled);
    // Only the maker is registered; compiling the package is what leads to this path.
    serve(compiled.parent_path(), compiled.filename().string(), false);
    ParaformerModels::load(folder(), ParaformerPrecision::int8);
    ParaformerModels::load(folder(), ParaformerPrecision::int8);
    // Two loads, two compilations: the folder never gains a ".mlmodelc" that the second load could
    // pick up.
    EXPECT_EQ(registry.compileCount(package), 2u);
    EXPECT_FALSE(fs::exists(folder() / "ParaformerEncoder_int8.mlmodelc"));
}

TEST_F(ParaformerModelsTest, TheVocabularyIsAnArrayOrAnObjectOfStrings) {
    fs::create_directories(folder());
    // The empty piece keeps its place: "" is id 1, so "c" stays at id 2 and later ids do not
    // shift.
    writeVocabulary(R"(["a", "", "c", "d"])");
    EXPECT_EQ(ParaformerModels::loadVocabulary(folder()),
              (ParaformerModels::Vocabulary{{0, "a"}, {1, ""}, {2, "c"}, {3, "d"}}));
    // A key with a plus sign still counts as decimal, so "+4" becomes id 4, whereas "x" is dropped
    // without an error.
    writeVocabulary(R"({"3": "san", "+4": "si", "x": "skip"})");
    EXPECT_EQ(ParaformerModels::loadVocabulary(folder()), (ParaformerModels::Vocabulary{{3, "san"}, {4, "si"}}));
    // One value that is not a string refuses the whole table, both under a decimal key and in an
    // array; the bare 7 is valid JSON of neither shape.
    for (const char* refused : {R"({"3": "san", "4": 4})", "7", R"(["a", 1])"}) {
        writeVocabulary(refused);
        const ASRError error = testsupport::thrownBy<ASRError>([&] { ParaformerModels::loadVocabulary(folder()); });
        EXPECT_EQ(std::string(error.what()),
                  "ASR processing failed: Failed to parse vocab.json (expected array or dict)") << refused;
    }
    // Broken JSON and a missing file fail before the shape check, with the parser's or the
    // reader's own error, so the exception type is left open.
    writeVocabulary("{not json");
    EXPECT_ANY_THROW(ParaformerModels::loadVocabulary(folder()));
    fs::remove(folder() / "vocab.json");
    EXPECT_ANY_THROW(ParaformerModels::loadVocabulary(folder()));
}

TEST_F(ParaformerModelsTest, PresenceNeedsThePrecisionsFiveFilesOnly) {
    // The bundles are all there, so the missing vocabulary alone makes the answer false.
    serveAll(false);
    EXPECT_FALSE(ParaformerModels::modelsExist(folder(), ParaformerPrecision::fp16));
    // An empty array is enough, because presence looks at names and not at content.
    writeVocabulary("[]");
    fs::remove_all(folder() / "ParaformerEncoder_int8.mlmodelc");
    fs::remove_all(folder() / "ParaformerDecoder_int8.mlmodelc");
    EXPECT_TRUE(ParaformerModels::modelsExist(folder(), ParaformerPrecision::fp16));
    EXPECT_FALSE(ParaformerModels::modelsExist(folder(), ParaformerPrecision::int8));
}

// The hub on 127.0.0.1 serves all six bundles and the token table; the data folder is the test's own.
class ParaformerModelsHubTest : public ParaformerModelsTest {
protected:
    void SetUp() override {
        // The base URL is global state, so TearDown must reset it or later tests would still point
        // to this hub. GoogleTest runs TearDown even after a failed assertion in the test body.
        ModelRegistry::setBaseURL(hub.baseURL());
        for (const char* name : {"ParaformerPreprocessor", "ParaformerEncoder", "ParaformerEncoder_int8",
                                 "ParaformerCifAlphas", "ParaformerDecoder", "ParaformerDecoder_int8"}) {
            hub.addBundle("Quarnel/paraformer-large-zh-coreml", "main", std::string(name) + ".mlmodelc", name);
        }
        hub.addFile("Quarnel/paraformer-large-zh-coreml", "main",
                    testsupport::HubFile::of("vocab.json", R"(["<blank>", "<s>", "</s>", "\u2581ni"])"));
    }
    void TearDown() override { ModelRegistry::setBaseURL(std::nullopt); }

    // Where the default cache directory leads with the data home set below; distinct from
    // folder(), which the inherited helpers fill.
    fs::path cache() const { return temp.path() / "data" / "Coravox" / "Models" / "paraformer-large-zh"; }
    std::size_t fetches(std::string_view path) const {
        std::size_t count = 0;
        // Matches by substring and adds one per matching request, so a path inside a bundle counts
        // that single file and not the bundle's others.
        for (const auto& request : hub.fileRequests()) count += request.target.find(path) != std::string::npos;
        return count;
    }
    // Registers makers without writing bundles, so the files have to come from the hub.
    void serveCache() {
        for (const char* name : {"ParaformerPreprocessor.mlmodelc", "ParaformerEncoder.mlmodelc",
                                 "ParaformerEncoder_int8.mlmodelc", "ParaformerCifAlphas.mlmodelc",
                                 "ParaformerDecoder.mlmodelc", "ParaformerDecoder_int8.mlmodelc"}) {
            serve(cache(), name, false);
        }
    }

    testsupport::LoopbackModelHub hub;
    // Built from temp, a base class member and therefore already constructed, and in force before
    // SetUp and the test body run.
    const testsupport::ScopedEnvironmentVariable dataHome{"XDG_DATA_HOME", (temp.path() / "data").string()};
};

TEST_F(ParaformerModelsHubTest, DownloadLeavesAFolderThatPassesThePresenceTest) {
    platform::ScopedLogCapture capture;
    EXPECT_EQ(ParaformerModels::download(ParaformerPrecision::int8, false), cache());
    EXPECT_EQ(fetches("vocab.json"), 1u);
    // One file inside the bundle stands for it; a count of 1 also rules out a second fetch.
    EXPECT_EQ(fetches("ParaformerDecoder_int8.mlmodelc/coremldata.bin"), 1u);
    EXPECT_TRUE(ParaformerModels::modelsExist(cache(), ParaformerPrecision::int8));
    // The capture spans the whole test, so these counts add up: two here, three after the next
    // call.
    EXPECT_EQ(paraformerModelInfoLines(capture), 2u);  // downloading, downloaded

    // Present: nothing more is fetched.
    const std::size_t present = hub.fileRequests().size();
    EXPECT_EQ(ParaformerModels::download(ParaformerPrecision::int8, false), cache());
    EXPECT_EQ(hub.fileRequests().size(), present);
    EXPECT_EQ(paraformerModelInfoLines(capture), 3u);  // already present

    // The hub does not serve this file, so its absence afterwards shows that force cleared the
    // folder instead of writing over it.
    testsupport::writeFile(cache() / "stale.bin", "left over");
    const std::size_t before = hub.fileRequests().size();
    EXPECT_EQ(ParaformerModels::download(ParaformerPrecision::int8, true), cache());
    EXPECT_FALSE(fs::exists(cache() / "stale.bin"));
    EXPECT_GT(hub.fileRequests().size(), before);
}

TEST_F(ParaformerModelsHubTest, DownloadAndLoadFillsTheCacheThenLoadsWithoutTheNetwork) {
    // Has to come before the load, which looks up the makers as soon as the files have arrived.
    serveCache();
    const ParaformerModels models = ParaformerModels::downloadAndLoad(ParaformerPrecision::fp16);
    // Both precisions' bundles stay in the cache, whichever is asked for.
    EXPECT_EQ(fetches("ParaformerEncoder_int8.mlmodelc/coremldata.bin"), 1u);
    // "ni" is the hub's table; the fixture's own would give "hello" here.
    EXPECT_EQ(models.vocabulary.at(3), "\u2581ni");
    EXPECT_EQ(models.decoder->configuration().computeUnits, ComputeUnits::cpuAndNeuralEngine);
    const std::size_t before = hub.fileRequests().size();
    // The fp16 call already brought the int8 bundles, so switching precision through the manager
    // adds no file request.
    const std::shared_ptr<ParaformerManager> manager = ParaformerManager::load(ParaformerPrecision::int8);
    EXPECT_EQ(hub.fileRequests().size(), before);
    EXPECT_EQ(manager->models().vocabulary.size(), 4u);
}

}  // namespace paraformer_models_test
}  // namespace coravox
