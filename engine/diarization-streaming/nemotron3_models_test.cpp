/*
 * Tests loading of the Nemotron 3 models against toy models, real files in a temporary folder and
 * a hub served on the local machine. A registry maps model paths to factories, so a bundle on disk
 * needs only to exist while the toy supplies its behaviour. The first fixture covers local loads:
 * array shapes and types, package compilation and failure messages. The second puts the hub on top
 * and counts its requests to show what the cache logic fetches, keeps or deletes. The last cases
 * check that a refused load touches neither disk nor network.
 */
#include "engine/diarization-streaming/nemotron3_models.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/diarization-streaming/testing/toy_nemotron3_models.h"
#include "engine/foundation/ml/ml_model_configuration_utils.h"
#include "engine/foundation/ml/testing/models_directory_refusal.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/hub/models/model_registry.h"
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
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using testsupport::HubFile;

// Has to match the repository the loader asks for, or the local hub would have none of its files.
constexpr std::string_view kN3Repository = "Quarnel/nemotron-3-diarization-coreml";
// Width of one embedding, equal to preEncoderDims in the presets used here; the toy silence file
// holds this many floats.
constexpr std::int64_t kN3Dims = 512;

Nemotron3Config n3SplitConfig() { return *Nemotron3Config::preset("fast32-split"); }

// GoogleTest builds a new fixture for each test, so every test starts with an empty folder and no
// registered models.
class Nemotron3ModelsTest : public ::testing::Test {
protected:
    fs::path folder() const { return temp.path() / "models"; }

    // The toy at where/modelFileName, on disk unless only its registration is wanted.
    void serveToy(const fs::path& where, const Nemotron3Config& config,
                  const nemotron3test::ToyNemotron3Options& options = {}, bool onDisk = true) {
        // The factory runs later, when the model is loaded, so it holds its own copies of the
        // configuration and options instead of references to the caller's.
        registry.add(where / config.modelFileName, [config, options](const ModelConfiguration&) {
            return nemotron3test::makeToyNemotron3Model(config, options);
        });
        // Hub tests that expect a download pass false: a bundle already on disk would make the
        // loader skip the fetch.
        if (onDisk) testsupport::SyntheticModelRegistry::writeBundle(where, config.modelFileName);
    }
    // Overwrites what is there, which lets a test damage a file and then restore it by calling
    // this again.
    void writeWeights(const fs::path& where, bool projection) {
        testsupport::writeFile(where / "learnable_sil_emb.bin", nemotron3test::toySilenceEmbeddingBytes(kN3Dims));
        if (projection)
            testsupport::writeFile(where / "pre_encode_proj_t.bin", nemotron3test::toySelectionProjectionBytes());
    }

    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
};

// Runs a load that must fail and returns the bare message for the caller to compare. The kind and
// the prefixed description are checked here, so each failure case covers them too.
std::string n3LoadFailure(const std::function<void()>& load) {
    const auto error = testsupport::thrownBy<Nemotron3Error>(load);
    EXPECT_EQ(error.kind(), Nemotron3Error::Kind::modelLoadFailed);
    EXPECT_EQ(*error.errorDescription(), "Failed to load Nemotron 3 diarization model: " + error.message());
    return error.message();
}

// Checks every array of a monolithic load: its shape, its type, its start contents and its link to
// the prediction options.
TEST_F(Nemotron3ModelsTest, MonolithicLoadAllocatesItsArraysAndBackings) {
    const Nemotron3Config config = Nemotron3Config::fast();
    // The three outputs are declared differently on purpose. float32 for the predictions can only
    // come from the declaration, while the embeddings, left undeclared, must fall back to float16.
    serveToy(
        folder(), config,
        {.predsType = MultiArrayDataType::float32, .hiresType = MultiArrayDataType::float16, .embsType = std::nullopt});
    writeWeights(folder(), true);  // present, but the monolithic graph does not read it
    ScopedAppLogTap tap("Nemotron3Models");
    const Nemotron3Models models = Nemotron3Models::load(config, folder(), ComputeUnits::cpuOnly);

    EXPECT_EQ(registry.lastConfiguration(folder() / config.modelFileName),
              (ModelConfiguration{ComputeUnits::cpuOnly, false}));
    EXPECT_EQ(models.silenceEmbedding, nemotron3test::toySilenceEmbedding(kN3Dims));
    EXPECT_FALSE(models.preEncodeProjection);
    EXPECT_GE(models.compilationDuration, 0.0);
    const std::vector<std::string> info = tap.messages(AppLogger::Level::info);
    // A local load reports once, at its end; there are no cache or download messages.
    ASSERT_EQ(info.size(), 1u);
    EXPECT_TRUE(info[0].starts_with("Loaded Nemotron 3 diarization model in ")) << info[0];
    EXPECT_TRUE(info[0].ends_with("s"));

    // Shapes for the fast preset. The packed length 317 equals 264 cached + 40 queued + 13 chunk
    // frames, and the high-resolution output has 317 × 8 = 2536 rows.
    const struct {
        const MultiArray* array;
        MultiArray::Shape shape;
        MultiArrayDataType type;
    } expected[] = {
        {&models.chunkArray, {1, 104, 128}, MultiArrayDataType::float32},
        {&models.chunkLengthArray, {1}, MultiArrayDataType::int32},
        {&models.spkcacheArray, {1, 264, 512}, MultiArrayDataType::float32},
        {&models.spkcacheLengthArray, {1}, MultiArrayDataType::int32},
        {&models.fifoArray, {1, 40, 512}, MultiArrayDataType::float32},
        {&models.fifoLengthArray, {1}, MultiArrayDataType::int32},
        {&models.predsBacking, {1, 317, 8}, MultiArrayDataType::float32},   // as declared
        {&models.hiresBacking, {1, 2536, 8}, MultiArrayDataType::float16},  // as declared
        {&*models.embsBacking, {1, 13, 512}, MultiArrayDataType::float16},  // undeclared
    };
    // The shape is printed on a type mismatch to tell which table row failed.
    for (const auto& [array, shape, type] : expected) {
        EXPECT_EQ(array->shape(), shape);
        EXPECT_EQ(array->dataType(), type) << platform::ml::describeShape(shape);
    }
    // 64-byte aligned, zero-filled inputs.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(models.chunkArray.dataPointer()) % 64, 0u);
    // Index 20479, the last element of the 40 × 512 array: zero at the far end shows that the fill
    // covers more than the start.
    EXPECT_EQ(models.fifoArray.value(std::size_t{40 * 512 - 1}), 0.0);
    EXPECT_FALSE(models.packedArray || models.attnBiasArray || models.outputMaskArray);

    const auto& backings = models.predictionOptions->outputBackings;
    // One backing per output; the checks below want the very same arrays, not equal copies, since
    // results are read through the members.
    ASSERT_EQ(backings.size(), 3u);
    EXPECT_TRUE(backings.at("speaker_preds").isSameArray(models.predsBacking));
    EXPECT_TRUE(backings.at("speaker_preds_10ms").isSameArray(models.hiresBacking));
    EXPECT_TRUE(backings.at("chunk_pre_encode_embs").isSameArray(*models.embsBacking));
    // Copies share the arrays and the options.
    const Nemotron3Models copy = models;
    EXPECT_EQ(copy.predictionOptions.get(), models.predictionOptions.get());
    EXPECT_TRUE(copy.chunkArray.sharesStorage(models.chunkArray));
}

// The counterpart for the split graph: the projection is read, three packed inputs appear and the
// embedding output goes away.
TEST_F(Nemotron3ModelsTest, SplitLoadReadsTheProjectionAndAllocatesThePackedInputs) {
    const Nemotron3Config config = n3SplitConfig();
    serveToy(folder(), config, {.declareWithoutConstraint = true});
    writeWeights(folder(), true);
    const Nemotron3Models models = Nemotron3Models::load(config, folder(), ComputeUnits::all);
    ASSERT_TRUE(models.preEncodeProjection);
    // 1024 × 512 floats, the 2,097,152 bytes of the file divided by four.
    ASSERT_EQ(models.preEncodeProjection->size(), 524'288u);
    // Row 3, column 3 sits at 3 × 512 + 3 = 1539 in row-major order. A one there and a zero right
    // after it show that the values are decoded and laid out as expected.
    EXPECT_EQ((*models.preEncodeProjection)[3 * 512 + 3], 1.0f);
    EXPECT_EQ((*models.preEncodeProjection)[3 * 512 + 4], 0.0f);
    const std::int64_t packed = config.packedFrames();
    EXPECT_EQ(models.packedArray->shape(), (MultiArray::Shape{1, packed, 512}));
    EXPECT_EQ(models.attnBiasArray->shape(), (MultiArray::Shape{1, 1, 1, packed}));
    EXPECT_EQ(models.outputMaskArray->shape(), (MultiArray::Shape{1, packed, 1}));
    // Declared without a multi-array constraint: float16.
    EXPECT_EQ(models.predsBacking.dataType(), MultiArrayDataType::float16);
    EXPECT_EQ(models.hiresBacking.shape(), (MultiArray::Shape{1, packed * 8, 8}));
    // This graph has no embedding output, so two backings are left instead of three.
    EXPECT_FALSE(models.embsBacking);
    EXPECT_EQ(models.predictionOptions->outputBackings.size(), 2u);
}

// The result of a compilation is not kept: two loads of the same package compile it twice.
TEST_F(Nemotron3ModelsTest, APackageIsCompiledOnEveryLoad) {
    const Nemotron3Config config = Nemotron3Config::fast();
    const fs::path package = folder() / "Nemotron3Diarizer_fast.mlpackage";
    // An empty folder is enough, because the loader only asks whether the package exists and the
    // registry stands in for the compiler.
    fs::create_directories(package);
    const fs::path compiled = temp.path() / "compiled";
    registry.addPackage(package, compiled / config.modelFileName);
    // Registered but not written: the compiled model is reached through the compilation, not found
    // on disk.
    serveToy(compiled, config, {}, false);
    writeWeights(folder(), false);
    Nemotron3Models::load(config, folder(), ComputeUnits::cpuOnly);
    const Nemotron3Models again = Nemotron3Models::load(config, folder(), ComputeUnits::cpuOnly);
    EXPECT_EQ(registry.compileCount(package), 2u);
    // Had the compiled model been placed beside the package, the second load would have opened it
    // without compiling.
    EXPECT_FALSE(fs::exists(folder() / config.modelFileName));
    EXPECT_NE(again.model, nullptr);
}

// Spoils one file at a time and compares the full message, or expects the load to succeed where
// the damage does not matter.
TEST_F(Nemotron3ModelsTest, LoadFailuresNameTheirCause) {
    const Nemotron3Config mono = Nemotron3Config::fast();
    const Nemotron3Config split = n3SplitConfig();
    // Both variants can share the folder because their model file names differ.
    serveToy(folder(), mono);
    serveToy(folder(), split);
    const fs::path silence = folder() / "learnable_sil_emb.bin";
    const fs::path projection = folder() / "pre_encode_proj_t.bin";
    const std::string projectionBytes = nemotron3test::toySelectionProjectionBytes();
    const std::string splitMessage =
        "Split-graph mode requires pre_encode_proj_t.bin ([1024,512] fp32) in " + folder().string();

    // In bytes, the silence cases are 511 × 4 = 2044, which is refused, and 512 × 4 + 3 = 2051,
    // which loads since the last three bytes are ignored. The projection gets no such leeway: a
    // single byte more or less fails. The monolithic graph loads even with a projection file of
    // one byte, as it never opens it.
    const struct {
        const char* what;
        std::function<void()> prepare;
        const Nemotron3Config* config;
        std::optional<std::string> message;  // none: loads
    } cases[] = {
        {"no silence file", [&] { fs::remove(silence); }, &mono,
         "Missing learnable_sil_emb.bin in " + folder().string()},
        {"one float short", [&] { testsupport::writeFile(silence, nemotron3test::toySilenceEmbeddingBytes(511)); },
         &mono, "learnable_sil_emb.bin has 511 floats, expected 512"},
        {"three bytes over", [&] { testsupport::writeFile(silence, nemotron3test::toySilenceEmbeddingBytes(512, 3)); },
         &mono, std::nullopt},
        {"a damaged projection, monolithic", [&] { testsupport::writeFile(projection, "x"); }, &mono, std::nullopt},
        {"no projection", [&] { fs::remove(projection); }, &split, splitMessage},
        {"a byte too long", [&] { testsupport::writeFile(projection, projectionBytes + "x"); }, &split, splitMessage},
        {"a byte too short", [&] { testsupport::writeFile(projection, projectionBytes.substr(1)); }, &split,
         splitMessage},
        {"a right projection", [&] { testsupport::writeFile(projection, projectionBytes); }, &split, std::nullopt},
    };
    for (const auto& c : cases) {
        // Good files are written before each case, so the damage of one case does not reach the
        // next.
        writeWeights(folder(), true);
        c.prepare();
        const auto load = [&] { Nemotron3Models::load(*c.config, folder(), ComputeUnits::cpuOnly); };
        if (c.message) {
            EXPECT_EQ(n3LoadFailure(load), *c.message) << c.what;
        } else {
            EXPECT_NO_THROW(load()) << c.what;
        }
    }

    // No bundle or package has this name. The weight files are valid at this point, so the failure
    // is the model's alone, and the message names the folder that was searched.
    const Nemotron3Config missing(9, 0, 4, 40, 264, 40, "Nemotron3Diarizer_absent.mlmodelc");
    EXPECT_EQ(n3LoadFailure([&] { Nemotron3Models::load(missing, folder(), ComputeUnits::cpuOnly); }),
              "Neither Nemotron3Diarizer_absent.mlmodelc nor its .mlpackage found at " + folder().string());
}

// The hub on 127.0.0.1 serves the repository; the data folder is the test's own.
class Nemotron3ModelsHubTest : public Nemotron3ModelsTest {
protected:
    // The base URL is a global setting, so every hub request made during the test goes to the
    // local server. Each bundle is served as a single small file; its contents do not matter
    // because the registered toy supplies the model.
    void SetUp() override {
        ModelRegistry::setBaseURL(hub.baseURL());
        hub.addFile(kN3Repository, "main",
                    HubFile::of("monolithic/v2/Nemotron3Diarizer_fast.mlmodelc/coremldata.bin", "mono"));
        hub.addFile(kN3Repository, "main",
                    HubFile::of("split/Nemotron3Diarizer_s32_split.mlmodelc/coremldata.bin", "split"));
        hub.addFile(kN3Repository, "main",
                    HubFile::of("learnable_sil_emb.bin", nemotron3test::toySilenceEmbeddingBytes(kN3Dims)));
        hub.addFile(kN3Repository, "main",
                    HubFile::of("pre_encode_proj_t.bin", nemotron3test::toySelectionProjectionBytes()));
        // Served only to prove that it is never requested.
        hub.addFile(kN3Repository, "main", HubFile::of("README.md", "not needed"));
    }
    // Without this reset, later tests in the same process would still point at a server that is
    // gone.
    void TearDown() override { ModelRegistry::setBaseURL(std::nullopt); }

    fs::path base() const { return temp.path() / "cache"; }
    // The loader is given base() and adds this folder itself, so the name must match the one it
    // uses for the repository.
    fs::path repository() const { return base() / "nemotron-3-diarization"; }
    fs::path monolithicFolder() const { return repository() / "monolithic" / "v2"; }

    // Counts the file requests whose target contains `path`. A folder such as "split/" therefore
    // counts everything below it, and a bare file name matches in any folder.
    std::size_t fetches(std::string_view path) const {
        std::size_t count = 0;
        for (const auto& request : hub.fileRequests()) count += request.target.find(path) != std::string::npos;
        return count;
    }
    Nemotron3Models loadFast() {
        return Nemotron3Models::loadFromHuggingFace(Nemotron3Config::fast(), base(), ComputeUnits::cpuOnly);
    }
    // A complete cache of the fast model with the given marker (none: no marker file).
    void completeCache(const std::optional<std::string>& marker) {
        // Registers the toy as well as writing it, so the model still opens after the cache has
        // been deleted and downloaded again.
        serveToy(monolithicFolder(), Nemotron3Config::fast());
        // No projection file: the fast preset is monolithic, so the cache is complete without it.
        writeWeights(repository(), false);
        if (marker) testsupport::writeFile(repository() / ".coravox-nemotron3-weights", *marker);
    }

    testsupport::LoopbackModelHub hub;
};

// Follows a first download from start to finish, then repeats the load to show that the finished
// cache is left alone.
TEST_F(Nemotron3ModelsHubTest, AnEmptyCacheIsFilledWithTheModelAndItsWeightsThenMarked) {
    // Registration only, so that the repository folder does not exist when the load begins.
    serveToy(monolithicFolder(), Nemotron3Config::fast(), {}, false);
    ScopedAppLogTap tap("Nemotron3Models");
    std::vector<double> progress;
    const Nemotron3Models models = Nemotron3Models::loadFromHuggingFace(
        Nemotron3Config::fast(), base(), ComputeUnits::cpuOnly,
        [&](const DownloadProgress& p) { progress.push_back(p.fractionCompleted); });
    EXPECT_EQ(fetches("monolithic/v2/Nemotron3Diarizer_fast.mlmodelc/coremldata.bin"), 1u);
    EXPECT_EQ(fetches("learnable_sil_emb.bin"), 1u);
    EXPECT_EQ(fetches("pre_encode_proj_t.bin"), 0u);  // monolithic: not needed
    EXPECT_EQ(fetches("split/"), 0u);
    EXPECT_EQ(fetches("README.md"), 0u);
    EXPECT_FALSE(progress.empty());
    // The marker ends in a newline, which the loader trims when it reads the file back.
    EXPECT_EQ(testsupport::readFile(repository() / ".coravox-nemotron3-weights"), "ga-2026-09-23\n");
    EXPECT_EQ(models.silenceEmbedding, nemotron3test::toySilenceEmbedding(kN3Dims));
    const std::vector<std::string> info = tap.messages(AppLogger::Level::info);
    // With no folder to replace, the first message is the download itself, not a notice about an
    // older release.
    ASSERT_FALSE(info.empty());
    EXPECT_EQ(
        info[0],
        "Downloading monolithic/v2/Nemotron3Diarizer_fast.mlmodelc from Quarnel/nemotron-3-diarization-coreml...");

    // Complete and marked: nothing more is fetched.
    const std::size_t before = hub.fileRequests().size() + hub.hubRequests().size();
    // Both kinds of request are counted, so the second load may not even ask the hub what it
    // holds.
    loadFast();
    EXPECT_EQ(hub.fileRequests().size() + hub.hubRequests().size(), before);
}

// Checks the choice of folder and files for the split preset: its own subfolder, both weight files
// and nothing from the monolithic folder.
TEST_F(Nemotron3ModelsHubTest, TheSplitGraphFetchesItsFolderAndBothWeightFiles) {
    const Nemotron3Config config = n3SplitConfig();
    // The model belongs in the subfolder, while the weight files land at the root of the
    // repository folder.
    serveToy(repository() / "split", config, {}, false);
    const Nemotron3Models models = Nemotron3Models::loadFromHuggingFace(config, base(), ComputeUnits::cpuOnly);
    EXPECT_EQ(fetches("split/Nemotron3Diarizer_s32_split.mlmodelc/coremldata.bin"), 1u);
    EXPECT_EQ(fetches("pre_encode_proj_t.bin"), 1u);
    EXPECT_EQ(fetches("monolithic/"), 0u);
    ASSERT_TRUE(models.preEncodeProjection);
}

// Runs one load per marker and checks three signs of the decision together: a leftover file, the
// number of model downloads and the first log message.
TEST_F(Nemotron3ModelsHubTest, TheReleaseMarkerDecidesWhetherTheCacheStays) {
    // Whitespace around the right release name is tolerated. Another release is named in the
    // message, and a missing marker is described in words instead.
    const struct {
        std::optional<std::string> marker;
        bool kept;
        std::string found;
    } cases[] = {
        {"ga-2026-09-23\n", true, ""},
        {"ga-2026-09-23   ", true, ""},
        {"  ga-2026-09-23\n\n\r\n", true, ""},
        {"", false, ""},
        {"ga-2026-01-01\n", false, "ga-2026-01-01"},
        {std::nullopt, false, "an earlier release"},
    };
    for (const auto& c : cases) {
        // Drops the folder left by the previous case, so a missing marker is really missing.
        fs::remove_all(repository());
        completeCache(c.marker);
        // The loader knows nothing of this file, so it survives only if the whole folder was kept.
        testsupport::writeFile(repository() / "stale.bin", "left over");
        ScopedAppLogTap tap("Nemotron3Models");
        const std::string model = "monolithic/v2/Nemotron3Diarizer_fast.mlmodelc/coremldata.bin";
        // The hub's request list grows through the loop, so each case counts from where the last
        // one ended.
        const std::size_t before = fetches(model);
        loadFast();
        EXPECT_EQ(fs::exists(repository() / "stale.bin"), c.kept) << c.found;
        EXPECT_EQ(fetches(model) - before, c.kept ? 0u : 1u) << c.found;
        const std::vector<std::string> info = tap.messages(AppLogger::Level::info);
        ASSERT_FALSE(info.empty());
        // A kept cache needs no message before the final one, while a replaced one is announced
        // before its download.
        if (c.kept) {
            EXPECT_TRUE(info[0].starts_with("Loaded Nemotron 3 diarization model in ")) << info[0];
        } else {
            EXPECT_EQ(info[0], "Cached Nemotron 3 models are from " + c.found + "; replacing with ga-2026-09-23.");
        }
        // The marker is written on every load, so even one accepted with extra spaces ends up in
        // the standard form.
        EXPECT_EQ(testsupport::readFile(repository() / ".coravox-nemotron3-weights"), "ga-2026-09-23\n");
    }
}

// A valid marker does not prove that the files are there: each is looked for by itself, and only
// the absent one is requested.
TEST_F(Nemotron3ModelsHubTest, OnlyAMissingWeightFileIsFetched) {
    completeCache("ga-2026-09-23\n");
    fs::remove(repository() / "learnable_sil_emb.bin");
    const Nemotron3Models models = loadFast();
    EXPECT_EQ(fetches("learnable_sil_emb.bin"), 1u);
    // The model's bundle is still in place, so losing a weight file does not cost a new model
    // download.
    EXPECT_EQ(fetches("coremldata.bin"), 0u);
    EXPECT_EQ(fetches("pre_encode_proj_t.bin"), 0u);
    EXPECT_EQ(fetches("README.md"), 0u);
    EXPECT_EQ(models.silenceEmbedding, nemotron3test::toySilenceEmbedding(kN3Dims));
}

// A model that cannot be opened must not start an endless round of deleting and downloading the
// same files.
TEST_F(Nemotron3ModelsHubTest, AModelThatFailsToLoadKeepsItsCache) {
    completeCache("ga-2026-09-23\n");
    // Registered again under the same path, this factory takes the place of the toy and fails when
    // the model is opened.
    registry.add(monolithicFolder() / "Nemotron3Diarizer_fast.mlmodelc",
                 [](const ModelConfiguration&) -> std::shared_ptr<platform::ml::Model> {
                     throw platform::ml::MLError(platform::ml::MLError::Kind::unsupportedModel, "damaged weights");
                 });
    // The second attempt matters: it shows that the first failure left the cache valid and marked.
    // The platform's error arrives as it was thrown, not turned into a Nemotron3Error.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto error = testsupport::thrownBy<platform::ml::MLError>([&] { loadFast(); });
        EXPECT_STREQ(error.what(), "damaged weights");
    }
    // A complete cache with the right marker needs neither files nor listings, whatever happens
    // when the model is opened.
    EXPECT_TRUE(hub.fileRequests().empty());
    EXPECT_TRUE(hub.hubRequests().empty());
    EXPECT_TRUE(fs::exists(monolithicFolder() / "Nemotron3Diarizer_fast.mlmodelc" / "coremldata.bin"));
}

// Nothing on this system opens the model: the load refuses before the cache or the hub is touched.
TEST(Nemotron3ModelsWithoutBackend, NothingIsDeletedOrFetched) {
    // Uses no fixture, since the registry there would provide something that can open the model.
    const testsupport::TempDir temp;
    testsupport::LoopbackModelHub hub;
    ModelRegistry::setBaseURL(hub.baseURL());
    const fs::path repository = temp.path() / "nemotron-3-diarization";
    // An unmarked folder would be deleted by the release check, so this file's survival proves
    // that the refusal comes first.
    testsupport::writeFile(repository / "stale.bin", "no marker");
    const auto error = testsupport::thrownBy<platform::ml::MLError>(
        [&] { Nemotron3Models::loadFromHuggingFace(Nemotron3Config::fast(), temp.path(), ComputeUnits::cpuOnly); });
    // Reset by hand, as a plain test has no TearDown, and before the checks so that it does not
    // depend on them.
    ModelRegistry::setBaseURL(std::nullopt);
    EXPECT_EQ(error.kind(), platform::ml::MLError::Kind::unsupportedModel);
    EXPECT_NE(std::string(error.what()).find("so nothing is downloaded"), std::string::npos) << error.what();
    EXPECT_TRUE(fs::exists(repository / "stale.bin"));
    EXPECT_TRUE(hub.fileRequests().empty());
    EXPECT_TRUE(hub.hubRequests().empty());
}

// Run as a user without a data folder: the default cache refuses before the disk or the network
// is touched, and nothing appears in the temporary folder.
TEST_F(Nemotron3ModelsHubTest, WithoutAUserDataFolderNothingIsDownloadedAnywhere) {
    // Passing no cache directory is the point here: it makes the loader ask for the default models
    // folder, which is where the refusal comes from.
    modelstest::expectRefusedWithoutUserDataFolder(
        temp.path(),
        {
            [] { Nemotron3Models::loadFromHuggingFace(Nemotron3Config::fast(), std::nullopt, ComputeUnits::cpuOnly); },
        });
    // The folder is resolved at the start of the load, ahead of any hub request, so the local
    // server must have seen nothing.
    EXPECT_TRUE(hub.fileRequests().empty());
    EXPECT_TRUE(hub.hubRequests().empty());
}

}  // namespace
}  // namespace coravox
