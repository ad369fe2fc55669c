/*
 * Tests the model set against synthetic models and a loopback hub, so neither real networks nor
 * the internet are needed. The first fixture registers fake models by path in a temporary folder
 * and can write matching bundles to disk; the second builds on it, serves a small repository
 * locally and points the data folder into the same temporary folder. Tests then call the static
 * operations and check the results through load, compile and request counts, log records and files
 * on disk. The base URL and the environment variable are process-wide state, so the hub fixture
 * sets them for one test at a time and puts the URL back afterwards.
 */
#include "engine/asr-extra/sensevoice/sensevoice_models.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/ml/ml_model_configuration_utils.h"
#include "engine/foundation/ml/testing/models_directory_refusal.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/models/model_registry.h"
#include "platform/files/file_error.h"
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
using Precision = SenseVoiceEncoderPrecision;

// The fixture files are registered under this id, so it has to equal the one the engine requests
// for Repo::senseVoiceSmall; otherwise the downloads below would find nothing.
constexpr std::string_view kSenseVoiceRepository = "Quarnel/sensevoice-small-coreml";

// The repository as the hub serves it: both networks' bundles for every precision and a token
// table of three pieces.
const std::vector<testsupport::HubFile>& senseVoiceHubFixture() {
    static const std::vector<testsupport::HubFile> files{
        testsupport::HubFile::of("SenseVoicePreprocessor.mlmodelc/coremldata.bin", "preprocessor"),
        testsupport::HubFile::of("SenseVoiceSmall.mlmodelc/coremldata.bin", "encoder fp16"),
        testsupport::HubFile::of("SenseVoiceSmall_int8.mlmodelc/coremldata.bin", "encoder int8"),
        testsupport::HubFile::of("SenseVoiceSmall_fp32.mlmodelc/coremldata.bin", "encoder fp32"),
        testsupport::HubFile::of("vocab.json", R"(["<blank>", "\u2581hello", "\u2581world"])"),
    };
    return files;
}

// Narrows the capture to one category, so that lines logged by the hub or other parts do not
// change the counts.
std::vector<platform::LogRecord> senseVoiceModelRecords(const platform::ScopedLogCapture& capture) {
    std::vector<platform::LogRecord> records;
    for (const auto& record : capture.records()) {
        if (record.category == "SenseVoiceModels") records.push_back(record);
    }
    return records;
}

// The info lines of "SenseVoiceModels"; the unified log keeps their texts private.
std::size_t senseVoiceModelInfoLines(const platform::ScopedLogCapture& capture) {
    const auto records = senseVoiceModelRecords(capture);
    // The level is checked here as a side effect: a warning or error in this category fails the
    // calling test even when the count is right.
    for (const auto& record : records) EXPECT_EQ(record.level, platform::LogLevel::info);
    return records.size();
}

// Holds the temporary folder and the registry of synthetic models. Registration and presence on
// disk are separate: a test can register a model whose bundle appears later, or write a bundle
// that nothing is registered for.
class SenseVoiceModelsTest : public ::testing::Test {
protected:
    fs::path folder() const { return temp.path() / "sensevoice-small"; }

    // Serves a synthetic model at folder/name; with `onDisk` the bundle exists there too.
    void serve(const fs::path& where, std::string_view name, bool onDisk = true) {
        // The factory passes on the configuration it is given, which lets tests read back from the
        // model which compute units load asked for. The model's own numbers play no part.
        registry.add(where / name, [](const ModelConfiguration& configuration) {
            return testsupport::makeAffineModel(1, 0, {1, 2}, configuration);
        });
        // Skipped when something else is to supply the bundle, such as the hub, or when the path
        // only stands for the output of a compilation.
        if (onDisk) testsupport::SyntheticModelRegistry::writeBundle(where, name);
    }
    // Registers the preprocessor and the encoders of all three precisions, so one folder serves a
    // test that switches between them.
    void serveAll(const fs::path& where, bool onDisk = true) {
        for (const char* name : {"SenseVoicePreprocessor.mlmodelc", "SenseVoiceSmall.mlmodelc",
                                 "SenseVoiceSmall_int8.mlmodelc", "SenseVoiceSmall_fp32.mlmodelc"}) {
            serve(where, name, onDisk);
        }
        // Three pieces, the same as the hub's table, so a vocabulary size of 3 is expected whether
        // the table came from here or from a download.
        if (onDisk) testsupport::writeFile(where / "vocab.json", R"(["<blank>", "\u2581hello", "\u2581world"])");
    }

    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
};

TEST(SenseVoiceEncoderPrecisionTest, EachPrecisionNamesItsBundleAndUnits) {
    struct Case {
        Precision precision;
        std::string raw, bundle;
        ComputeUnits units;
    };
    // Listed in the order of allCases, because the loop compares the two by index.
    const std::vector<Case> cases{
        {Precision::fp16, "fp16", "SenseVoiceSmall", ComputeUnits::cpuAndNeuralEngine},
        {Precision::int8, "int8", "SenseVoiceSmall_int8", ComputeUnits::cpuAndNeuralEngine},
        {Precision::fp32, "fp32", "SenseVoiceSmall_fp32", ComputeUnits::all},
    };
    // An assertion that stops the test, since the loop indexes allCases by the size of this table.
    // A newly added precision fails here until it gets a row.
    ASSERT_EQ(allCases<Precision>().size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(allCases<Precision>()[i], c.precision);
        EXPECT_EQ(rawValue(c.precision), c.raw);
        EXPECT_EQ(fromRaw<Precision>(c.raw), c.precision);
        EXPECT_EQ(encoderBundleName(c.precision), c.bundle);
        // The false is the value the second field has when left alone, so equality also shows that
        // nothing but the units was set.
        EXPECT_EQ(SenseVoiceModels::encoderConfiguration(c.precision), (ModelConfiguration{c.units, false}));
        EXPECT_EQ(SenseVoiceModels::requiredFiles(c.precision),
                  (std::set<std::string>{"SenseVoicePreprocessor.mlmodelc", c.bundle + ".mlmodelc", "vocab.json"}));
    }
    // Raw values are case-sensitive: "FP16" names no precision.
    EXPECT_EQ(fromRaw<Precision>("FP16"), std::nullopt);
    EXPECT_EQ(SenseVoiceModels::preprocessorConfiguration(), (ModelConfiguration{ComputeUnits::cpuOnly, false}));
}

TEST(SenseVoiceModelsFolders, TheCacheLivesInTheUsersDataFolderOnly) {
    EXPECT_EQ(SenseVoiceModels::defaultCacheDirectory(fs::path("/home/ada/.local/share")),
              fs::path("/home/ada/.local/share/Coravox/Models"));
    EXPECT_EQ(SenseVoiceModels::repositoryFolder("/data/Coravox/Models"),
              fs::path("/data/Coravox/Models/sensevoice-small"));
    // No per-user folder: a clear refusal, never the shared temporary folder.
    const auto error = testsupport::thrownBy<MLModelConfigurationUtils::ModelsDirectoryError>(
        [] { SenseVoiceModels::defaultCacheDirectory(std::nullopt); });
    // Looks for a fragment of the message, so the rest of the wording may change without breaking
    // the test.
    EXPECT_NE(std::string(error.what()).find("temporary folder is not used"), std::string::npos) << error.what();

    const testsupport::TempDir data;
    // A default argument is evaluated at each call, so the call below sees the variable set here.
    // The guard limits the change to this test.
    const testsupport::ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", data.path().string());
    EXPECT_EQ(SenseVoiceModels::defaultCacheDirectory(), data.path() / "Coravox" / "Models");
}

TEST_F(SenseVoiceModelsTest, LoadsBothModelsWithTheirUnitsAndTheTable) {
    serveAll(folder());
    for (const Precision precision : allCases<Precision>()) {
        // Declared inside the loop so that each precision starts with an empty capture and the
        // count of one below holds every time.
        platform::ScopedLogCapture capture;
        const SenseVoiceModels models = SenseVoiceModels::load(folder(), precision);
        const fs::path encoder = folder() / (std::string(encoderBundleName(precision)) + ".mlmodelc");
        ASSERT_NE(models.preprocessor, nullptr);
        ASSERT_NE(models.encoder, nullptr);
        // The preprocessor's configuration is the same in each round, while the encoder's follows
        // the precision.
        EXPECT_EQ(models.preprocessor->configuration(), SenseVoiceModels::preprocessorConfiguration());
        EXPECT_EQ(models.encoder->configuration(), SenseVoiceModels::encoderConfiguration(precision));
        // One load per encoder even after several rounds, because each precision opens a bundle
        // path of its own. The preprocessor's path is shared and is loaded again in each round.
        EXPECT_EQ(registry.loadCount(encoder), 1u) << rawValue(precision);
        // Array positions become the ids, and the escapes from the JSON text arrive decoded.
        EXPECT_EQ(models.vocabulary, (SenseVoiceModels::Vocabulary{{0, "<blank>"}, {1, "\u2581hello"}, {2, "\u2581world"}}));
        EXPECT_EQ(senseVoiceModelInfoLines(capture), 1u);
    }
    // Copies share the models.
    const SenseVoiceModels models = SenseVoiceModels::load(folder(), Precision::fp16);
    const SenseVoiceModels copy = models;
    // Equal pointers show that copying the set copies the handles and not the networks.
    EXPECT_EQ(copy.encoder.get(), models.encoder.get());
}

TEST_F(SenseVoiceModelsTest, PackagesAreCompiledElsewhereAndTheCompiledFormWins) {
    // Only packages: both compiled outside the folder, which stays as it was.
    const fs::path compiled = temp.path() / "compiled";
    for (const char* name : {"SenseVoicePreprocessor", "SenseVoiceSmall"}) {
        fs::create_directories(folder() / (std::string(name) + ".mlpackage"));
        // Ties the package to the compiled path it yields; the next line registers the model found
        // at that path, without writing a bundle.
        registry.addPackage(folder() / (std::string(name) + ".mlpackage"), compiled / (std::string(name) + ".mlmodelc"));
        serve(compiled, std::string(name) + ".mlmodelc", false);
    }
    // An empty array is a valid table, enough to let load finish when the test is about the
    // bundles.
    testsupport::writeFile(folder() / "vocab.json", "[]");
    const SenseVoiceModels fromPackages = SenseVoiceModels::load(folder(), Precision::fp16);
    EXPECT_NE(fromPackages.encoder, nullptr);
    EXPECT_EQ(registry.compileCount(folder() / "SenseVoiceSmall.mlpackage"), 1u);
    EXPECT_EQ(registry.loadCount(compiled / "SenseVoicePreprocessor.mlmodelc"), 1u);
    // Compiling must leave no .mlmodelc behind in the model folder.
    EXPECT_FALSE(fs::exists(folder() / "SenseVoiceSmall.mlmodelc"));
    EXPECT_FALSE(fs::exists(folder() / "SenseVoicePreprocessor.mlmodelc"));

    // Both forms: the compiled one, no compilation.
    serve(folder(), "SenseVoiceSmall.mlmodelc");
    // Only the encoder now has both forms. The preprocessor still exists as a package alone, so
    // the test makes no claim about its compile count.
    SenseVoiceModels::load(folder(), Precision::fp16);
    EXPECT_EQ(registry.loadCount(folder() / "SenseVoiceSmall.mlmodelc"), 1u);
    // Still 1 from the first load: the second one took the compiled bundle and did not compile the
    // package again.
    EXPECT_EQ(registry.compileCount(folder() / "SenseVoiceSmall.mlpackage"), 1u);
}

TEST_F(SenseVoiceModelsTest, AMissingBundleIsNamedAndLaterStepsDoNotRun) {
    // The folder holds the fp16 encoder only, so asking for int8 passes the preprocessor step and
    // fails at the encoder.
    serve(folder(), "SenseVoicePreprocessor.mlmodelc");
    serve(folder(), "SenseVoiceSmall.mlmodelc");
    testsupport::writeFile(folder() / "vocab.json", "[]");
    const ASRError error = testsupport::thrownBy<ASRError>([&] { SenseVoiceModels::load(folder(), Precision::int8); });
    EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed);
    // The text before the second colon is put there by the error type; loadModel supplies the
    // rest, with the bundle name and no extension.
    EXPECT_EQ(error.errorDescription(), "ASR processing failed: SenseVoice model not found: SenseVoiceSmall_int8");
    // Shows the order of load: the preprocessor had already been opened when the encoder was found
    // missing.
    EXPECT_EQ(registry.loadCount(folder() / "SenseVoicePreprocessor.mlmodelc"), 1u);

    // A bundle that the platform cannot open fails with its error.
    const fs::path other = temp.path() / "unopenable";
    // The bundle is on disk but has no registered model, so it is found and then fails to open.
    // That gives the platform's MLError instead of the "not found" error above.
    testsupport::SyntheticModelRegistry::writeBundle(other, "SenseVoicePreprocessor.mlmodelc");
    EXPECT_EQ(testsupport::thrownBy<platform::ml::MLError>([&] { SenseVoiceModels::load(other, Precision::fp16); }).kind(),
              platform::ml::MLError::Kind::unsupportedModel);
}

TEST_F(SenseVoiceModelsTest, TheTokenTableIsAnArrayOrAnObjectOfStrings) {
    struct Case {
        std::string json;
        std::optional<SenseVoiceModels::Vocabulary> table;  // none: refused
    };
    // Keys and values are treated differently. A key that is not a whole decimal number is
    // skipped: "x", "1.5", " 4" with its blank, and the twenty nines, which exceed even 64 bits.
    // "+1" and "-2" do count, as ids 1 and -2. A value that is not a string refuses the whole
    // table, as the number in the array and the null under "1" show.
    const std::vector<Case> cases{
        {R"(["a", "b"])", SenseVoiceModels::Vocabulary{{0, "a"}, {1, "b"}}},
        {R"([])", SenseVoiceModels::Vocabulary{}},
        {R"({"0": "a", "+1": "b", "x": "c"})", SenseVoiceModels::Vocabulary{{0, "a"}, {1, "b"}}},
        {R"({"-2": "m", "1.5": "x", " 4": "x", "": "x", "99999999999999999999": "x"})", SenseVoiceModels::Vocabulary{{-2, "m"}}},
        {R"(7)", std::nullopt},
        {R"(["a", 1])", std::nullopt},
        {R"({"0": "a", "1": null})", std::nullopt},
        {R"("text")", std::nullopt},
        {R"(["a", )", std::nullopt},
    };
    for (const Case& c : cases) {
        // Each case overwrites the same file, which works because the loader keeps nothing from
        // the case before.
        testsupport::writeFile(temp.path() / "vocab.json", c.json);
        if (c.table) {
            EXPECT_EQ(SenseVoiceModels::loadVocabulary(temp.path()), *c.table) << c.json;
            continue;
        }
        const ASRError error = testsupport::thrownBy<ASRError>([&] { SenseVoiceModels::loadVocabulary(temp.path()); });
        EXPECT_EQ(error.errorDescription(), "ASR processing failed: Failed to parse vocab.json (expected array or dict)")
            << c.json;
    }
    // A folder without the file fails in the read, before any parsing, so the error is the file
    // layer's and not the refusal tested above.
    EXPECT_THROW(SenseVoiceModels::loadVocabulary(temp.path() / "none"), platform::FileError);
}

TEST_F(SenseVoiceModelsTest, PresenceAsksTheHubsCheckForEveryRequiredFile) {
    serveAll(folder());
    EXPECT_TRUE(SenseVoiceModels::modelsExist(folder(), Precision::int8));
    // A bundle still holding a partial download, or without its data, is not present.
    testsupport::writeFile(folder() / "SenseVoiceSmall_int8.mlmodelc" / "weights.bin.partial", "half");
    // The int8 bundle's data file is still there; the partial file beside it is enough to make the
    // bundle count as absent.
    EXPECT_FALSE(SenseVoiceModels::modelsExist(folder(), Precision::int8));
    // The damaged int8 bundle does not matter to fp16, whose required files leave it out.
    EXPECT_TRUE(SenseVoiceModels::modelsExist(folder(), Precision::fp16));
    // The bundle's directory stays, so this shows that an existing directory is not enough.
    fs::remove(folder() / "SenseVoiceSmall_fp32.mlmodelc" / "coremldata.bin");
    EXPECT_FALSE(SenseVoiceModels::modelsExist(folder(), Precision::fp32));
    fs::remove(folder() / "vocab.json");
    // fp16 was present a few lines above. The token table is required by every precision, so
    // losing it changes the answer.
    EXPECT_FALSE(SenseVoiceModels::modelsExist(folder(), Precision::fp16));
    EXPECT_FALSE(SenseVoiceModels::modelsExist(temp.path() / "nowhere", Precision::fp16));
}

// The hub on 127.0.0.1 serves the fixture repository; the data folder is the test's own.
class SenseVoiceModelsHubTest : public SenseVoiceModelsTest {
protected:
    // Runs before each test and redirects the process-wide base URL to the loopback hub, so
    // requests from the engine stay on this machine.
    void SetUp() override {
        ModelRegistry::setBaseURL(hub.baseURL());
        for (const auto& file : senseVoiceHubFixture()) {
            // A bundle's data file stands for the whole bundle.
            const std::size_t data = file.path.find("/coremldata.bin");
            // "vocab.json" has no such suffix and is served as a single file.
            if (data == std::string::npos) {
                hub.addFile(kSenseVoiceRepository, "main", file);
            } else {
                // The part before the match is the bundle's name: for
                // "SenseVoiceSmall.mlmodelc/coremldata.bin" the match is at 24, which leaves
                // "SenseVoiceSmall.mlmodelc".
                hub.addBundle(kSenseVoiceRepository, "main", file.path.substr(0, data), file.content);
            }
        }
    }
    // Without this reset, later tests in the same process would keep asking a hub that is gone.
    void TearDown() override { ModelRegistry::setBaseURL(std::nullopt); }

    // Spelled out by hand instead of calling the code under test, so a change in the cache layout
    // makes these tests fail.
    fs::path cache() const { return temp.path() / "data" / "Coravox" / "Models" / "sensevoice-small"; }

    std::size_t fetches(std::string_view path) const {
        std::size_t count = 0;
        // Adds 1 for each request whose target contains the text. "SenseVoiceSmall.mlmodelc" does
        // not also count the int8 or fp32 bundles, because their names go on with an underscore
        // where this one has a dot.
        for (const auto& request : hub.fileRequests()) count += request.target.find(path) != std::string::npos;
        return count;
    }

    testsupport::LoopbackModelHub hub;
    // temp belongs to the base class and so exists before this initialiser uses it. The variable
    // is in place before SetUp and the test body run.
    const testsupport::ScopedEnvironmentVariable dataHome{"XDG_DATA_HOME", (temp.path() / "data").string()};
};

TEST_F(SenseVoiceModelsHubTest, DownloadFetchesThePrecisionsFilesOnce) {
    platform::ScopedLogCapture capture;
    std::vector<double> progress;
    EXPECT_EQ(SenseVoiceModels::download(Precision::int8, false,
                                         [&](const DownloadProgress& p) { progress.push_back(p.fractionCompleted); }),
              cache());
    // Exactly one request for each of the three required files shows that nothing is fetched twice
    // within one download.
    EXPECT_EQ(fetches("SenseVoicePreprocessor.mlmodelc/coremldata.bin"), 1u);
    EXPECT_EQ(fetches("SenseVoiceSmall_int8.mlmodelc/coremldata.bin"), 1u);
    EXPECT_EQ(fetches("vocab.json"), 1u);
    // The encoder of another precision stays on the hub; the raw value handed to the hub selects
    // what is fetched.
    EXPECT_EQ(fetches("SenseVoiceSmall_fp32.mlmodelc"), 0u);
    EXPECT_FALSE(progress.empty());
    EXPECT_TRUE(SenseVoiceModels::modelsExist(cache(), Precision::int8));
    EXPECT_EQ(senseVoiceModelInfoLines(capture), 2u);  // downloading, downloaded

    // Present: nothing more is fetched.
    const std::size_t before = hub.fileRequests().size();
    // Returns the same folder through the early exit, taken because the check finds all required
    // files.
    EXPECT_EQ(SenseVoiceModels::download(Precision::int8, false), cache());
    EXPECT_EQ(hub.fileRequests().size(), before);
    // The capture spans the whole test, so this is the two earlier lines plus one from the second
    // call.
    EXPECT_EQ(senseVoiceModelInfoLines(capture), 3u);  // already present
}

TEST_F(SenseVoiceModelsHubTest, ForceRemovesTheFolderAndDownloadsAgain) {
    // Makes the cache complete first. Without force, download would return at once, so the fetches
    // below are due to the flag.
    serveAll(cache());
    testsupport::writeFile(cache() / "stale.bin", "left over");
    EXPECT_EQ(SenseVoiceModels::download(Precision::fp16, true), cache());
    // The hub does not serve this file, so replacing the known files would have left it there;
    // only removing the folder explains its absence.
    EXPECT_FALSE(fs::exists(cache() / "stale.bin"));
    EXPECT_EQ(fetches("SenseVoiceSmall.mlmodelc/coremldata.bin"), 1u);
    // The text is the one the hub serves for fp16, which shows that the bundle on disk was
    // downloaded and is not the one written by serveAll.
    EXPECT_EQ(testsupport::readFile(cache() / "SenseVoiceSmall.mlmodelc" / "coremldata.bin"), "encoder fp16");
}

TEST_F(SenseVoiceModelsHubTest, DownloadAndLoadFillsTheCacheThenLoads) {
    // Registers the models under the cache paths but writes no files, so the set has to be
    // downloaded, and the bundles can be opened once they arrive.
    serveAll(cache(), false);
    const SenseVoiceModels models = SenseVoiceModels::downloadAndLoad(Precision::fp32);
    EXPECT_EQ(fetches("SenseVoiceSmall_fp32.mlmodelc/coremldata.bin"), 1u);
    EXPECT_EQ(models.encoder->configuration().computeUnits, ComputeUnits::all);
    EXPECT_EQ(models.vocabulary.size(), 3u);

    // A complete cache loads without the network.
    const std::size_t before = hub.fileRequests().size();
    SenseVoiceModels::downloadAndLoad(Precision::fp32);
    // Compares the request total, so a repeated fetch of any file, not just the encoder, would
    // show.
    EXPECT_EQ(hub.fileRequests().size(), before);
}

TEST_F(SenseVoiceModelsHubTest, AFailedLoadClearsTheFolderAndTriesOnceMore) {
    serveAll(cache());
    // A table the load refuses: the hub removes the folder and fetches the set again.
    testsupport::writeFile(cache() / "vocab.json", "{broken");
    // The first attempt opens both models and fails on the table, the last step of load. Their
    // registrations are kept by path, so the refilled folder can be opened again.
    const SenseVoiceModels models = SenseVoiceModels::downloadAndLoad(Precision::fp16);
    EXPECT_EQ(models.vocabulary.size(), 3u);
    // The cache was complete by name, so the first attempt had nothing to fetch and this single
    // request belongs to the retry.
    EXPECT_EQ(fetches("vocab.json"), 1u);
    // The encoder was intact and is fetched all the same, since recovery clears the whole folder
    // and not just the broken file.
    EXPECT_EQ(fetches("SenseVoiceSmall.mlmodelc/coremldata.bin"), 1u);
}

// Run as a user without a data folder (no XDG_DATA_HOME, no HOME, no password entry): every
// operation that needs the cache refuses before it touches the disk or the network, and nothing
// appears in the temporary folder.
TEST_F(SenseVoiceModelsHubTest, WithoutAUserDataFolderNothingIsDownloadedAnywhere) {
    // The forced download is listed as well because it would otherwise start by deleting a folder;
    // resolving the cache path comes first and throws.
    modelstest::expectRefusedWithoutUserDataFolder(temp.path(), {
        [] { SenseVoiceModels::download(Precision::fp16, false); },
        [] { SenseVoiceModels::download(Precision::fp16, true); },
        [] { SenseVoiceModels::downloadAndLoad(Precision::int8); },
    });
    // Both request lists must be empty: together they show that neither a file nor anything else
    // was asked of the hub.
    EXPECT_TRUE(hub.fileRequests().empty());
    EXPECT_TRUE(hub.hubRequests().empty());
}

}  // namespace
}  // namespace coravox
