/*
 * Checks the folder rules, the token table and the loading paths of the CTC models without real
 * networks. A synthetic registry decides what opening or compiling a path yields and counts the
 * calls, while a temporary folder holds copies of the fixture repository. The hub tests build on
 * the same fixture and add a local server whose recorded requests show whether anything was
 * fetched. Captured log lines are counted to tell which path the code took.
 */
#include "engine/vocabulary/ctc/ctc_models.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/asr/manager/asr_models.h"
#include "engine/hub/models/model_registry.h"
#include "platform/log/capture_log_sink.h"
#include "platform/ml/ml_error.h"
#include "tests/support/loopback_model_hub.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using platform::ml::ComputeUnits;
using platform::ml::ModelConfiguration;

// The repository as the hub serves it.
const fs::path kCtcRepositoryFixture = fs::path(VELMAR_VOCABULARY_TESTDATA) / "ctc" / "testdata" / "parakeet-ctc-110m-coreml";
// Entries in the fixture's "vocab.json"; the two must change together.
constexpr std::size_t kCtcFixtureTokens = 31;

// The lines of the "CtcModels" category; the unified log keeps their texts private, so tests
// see how many there are and at which level.
std::vector<platform::LogRecord> ctcModelsRecords(const platform::ScopedLogCapture& capture) {
    std::vector<platform::LogRecord> records;
    for (const auto& record : capture.records()) {
        if (record.category == "CtcModels") records.push_back(record);
    }
    return records;
}

// Every line is written at info level.
std::size_t ctcModelsInfoLines(const platform::ScopedLogCapture& capture) {
    const std::vector<platform::LogRecord> records = ctcModelsRecords(capture);
    // EXPECT and not ASSERT, because a fatal assertion needs a function returning void.
    for (const auto& record : records) EXPECT_EQ(record.level, platform::LogLevel::info);
    return records.size();
}

// Model folders whose two networks the synthetic registry serves.
class CtcModelsTest : public ::testing::Test {
protected:
    fs::path root() const { return temp.path() / "models"; }
    // Bears the 110M repository's own name, so download and load work on this very folder and not
    // on a sibling.
    fs::path folder() const { return root() / "parakeet-ctc-110m-coreml"; }

    // Serves both networks at `where`; with `onDisk` the fixture's files are there as well.
    void serve(const fs::path& where, bool onDisk = true) {
        // The registry learns the paths even when nothing is on disk, so a test can register the
        // networks first and let the hub bring the files afterwards.
        for (const char* name : {"MelSpectrogram.mlmodelc", "AudioEncoder.mlmodelc"}) {
            // `name` is captured by value, since the loader runs long after this loop has ended.
            registry.add(where / name, [name](const ModelConfiguration& configuration) {
                return testsupport::makeAffineModel(std::string(name) == "MelSpectrogram.mlmodelc" ? 2.0f : 3.0f, 0.0f,
                                                    {1, 4}, configuration);
            });
        }
        if (onDisk) copyFixture(where);
    }

    static void copyFixture(const fs::path& where) {
        // Only the parent is created; the recursive copy makes `where` itself. The copy has no
        // overwrite option, so `where` must not hold these files yet.
        fs::create_directories(where.parent_path());
        fs::copy(kCtcRepositoryFixture, where, fs::copy_options::recursive);
    }

    // Declared before the registry and therefore destroyed after it, so the folder outlasts the
    // registry that refers to paths in it.
    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
};

TEST(CtcModelVariant, NamesItsTwoModels) {
    struct Case {
        CtcModelVariant variant;
        std::string raw, display, repository, folder;
    };
    // Listed in the order of allCases, as the loop compares the two by index.
    const std::vector<Case> cases{
        {CtcModelVariant::ctc110m, "ctc110m", "Parakeet CTC 110M (hybrid)", "Quarnel/parakeet-ctc-110m-coreml",
         "parakeet-ctc-110m-coreml"},
        {CtcModelVariant::ctc06b, "ctc06b", "Parakeet CTC 0.6B (pure)", "Quarnel/parakeet-ctc-0.6b-coreml",
         "parakeet-ctc-0.6b-coreml"},
    };
    const auto all = allCases<CtcModelVariant>();
    // Fatal, because the loop indexes `all` by the size of `cases`; it also fails when a variant
    // is added without a row here.
    ASSERT_EQ(all.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(all[i], c.variant);
        EXPECT_EQ(rawValue(c.variant), c.raw);
        EXPECT_EQ(fromRaw<CtcModelVariant>(c.raw), c.variant);
        EXPECT_EQ(displayName(c.variant), c.display);
        EXPECT_EQ(remotePath(repo(c.variant)), c.repository);
        EXPECT_EQ(folderName(repo(c.variant)), c.folder);
    }
    // Raw values match exactly: another letter case or a trailing space gives no variant.
    EXPECT_EQ(fromRaw<CtcModelVariant>("CTC110M"), std::nullopt);
    EXPECT_EQ(fromRaw<CtcModelVariant>("ctc06b "), std::nullopt);
}

TEST_F(CtcModelsTest, DefaultsAreTheNeuralEngineAndTheUsersModelFolder) {
    const ModelConfiguration configuration = CtcModels::defaultConfiguration();
    EXPECT_EQ(configuration.computeUnits, ComputeUnits::cpuAndNeuralEngine);
    EXPECT_TRUE(configuration.allowLowPrecisionAccumulationOnGPU);

    // Set before the default folder is asked for, so that the expected path lies in the temporary
    // folder and not in the user's data.
    const testsupport::ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", temp.path().string());
    EXPECT_EQ(CtcModels::defaultCacheDirectory(CtcModelVariant::ctc06b),
              temp.path() / "Coravox" / "Models" / "parakeet-ctc-0.6b-coreml");
    EXPECT_EQ(CtcModels::defaultCacheDirectory(CtcModelVariant::ctc110m).filename(), "parakeet-ctc-110m-coreml");
}

TEST_F(CtcModelsTest, AFolderIsCompleteWithBothModelsAndTheTokenTable) {
    serve(folder());
    EXPECT_TRUE(CtcModels::modelsExist(folder()));
    // Each round starts from a full copy and removes one item, so a false result can only come
    // from that item.
    for (const char* removed : {"vocab.json", "AudioEncoder.mlmodelc", "MelSpectrogram.mlmodelc"}) {
        const fs::path copy = temp.path() / (std::string("without-") + removed);
        fs::copy(folder(), copy, fs::copy_options::recursive);
        // remove_all, because a compiled model is a directory while the token table is a plain
        // file.
        fs::remove_all(copy / removed);
        EXPECT_FALSE(CtcModels::modelsExist(copy)) << removed;
    }
    // Only existence counts: the tokenizer file is not required.
    fs::remove(folder() / "tokenizer.json");
    EXPECT_TRUE(CtcModels::modelsExist(folder()));
}

TEST_F(CtcModelsTest, TheTokenTableKeepsDecimalKeys) {
    struct Case {
        std::string json;
        CtcModels::Vocabulary table;
    };
    // The rows cover, in order: a key that is no number, signs and leading zeros among malformed
    // keys, the limits of the 64-bit range, and three documents of the wrong shape. INT64_MIN is
    // written as a macro because 9223372036854775808 does not fit a signed 64-bit literal, even
    // with a minus before it.
    const std::vector<Case> cases{
        {R"({"0": "a", "1": "b", "blank": "c"})", {{0, "a"}, {1, "b"}}},
        {R"({"+5": "p", "-3": "m", "007": "z", "1.5": "x", " 4": "x", "4 ": "x", "": "x", "+": "x", "+-2": "x"})",
         {{5, "p"}, {-3, "m"}, {7, "z"}}},
        {R"({"9223372036854775807": "max", "9223372036854775808": "over", "-9223372036854775808": "min"})",
         {{9223372036854775807LL, "max"}, {INT64_MIN, "min"}}},
        {R"(["a", "b"])", {}},                 // an array is no table
        {R"({"0": "a", "1": 2})", {}},          // nor an object with other values
        {R"("text")", {}},
    };
    for (const Case& c : cases) {
        testsupport::writeFile(temp.path() / "vocab.json", c.json);
        EXPECT_EQ(CtcModels::loadVocabulary(temp.path()), c.table) << c.json;
    }
    // Text that is cut off is a parse error and reaches the caller, unlike the well-formed
    // documents above that merely give an empty table.
    testsupport::writeFile(temp.path() / "vocab.json", "{\"0\": ");
    EXPECT_THROW(CtcModels::loadVocabulary(temp.path()), nlohmann::json::parse_error);

    // The folder does not exist either, yet the error names the file that was looked for.
    const AsrModelsError missing =
        testsupport::thrownBy<AsrModelsError>([&] { CtcModels::loadVocabulary(temp.path() / "none"); });
    EXPECT_EQ(missing.kind(), AsrModelsError::Kind::modelNotFound);
    EXPECT_EQ(missing.errorDescription(),
              "ASR model 'vocab.json' not found at: " + (temp.path() / "none" / "vocab.json").string());
}

TEST_F(CtcModelsTest, LoadsTheFolderDirectly) {
    serve(folder());
    platform::ScopedLogCapture capture;
    // The folder is named after the 110M repository while the 0.6B variant is requested: a direct
    // load ignores the name and just records the variant.
    const CtcModels models = CtcModels::loadDirect(folder(), CtcModelVariant::ctc06b);

    ASSERT_NE(models.melSpectrogram, nullptr);
    ASSERT_NE(models.encoder, nullptr);
    // One load each shows that the first attempt succeeded and no second one followed a
    // compilation.
    EXPECT_EQ(registry.loadCount(folder() / "MelSpectrogram.mlmodelc"), 1u);
    EXPECT_EQ(registry.loadCount(folder() / "AudioEncoder.mlmodelc"), 1u);
    EXPECT_EQ(registry.lastConfiguration(folder() / "AudioEncoder.mlmodelc"), CtcModels::defaultConfiguration());
    EXPECT_EQ(models.configuration, CtcModels::defaultConfiguration());
    EXPECT_EQ(models.vocabulary.size(), kCtcFixtureTokens);
    // U+2581 is the mark SentencePiece puts at the start of a word; the lookup also shows that
    // UTF-8 text survives the parsing.
    EXPECT_EQ(models.vocabulary.at(21), "\u2581york");
    EXPECT_EQ(models.variant, CtcModelVariant::ctc06b);

    EXPECT_EQ(ctcModelsInfoLines(capture), 6u);  // start, both models, compute units, table, success
}

TEST_F(CtcModelsTest, ATokenTableThatIsAnArrayLoadsEmpty) {
    serve(folder());
    // Well-formed JSON of the wrong shape does not fail the load: the networks are kept and only
    // the table is empty.
    testsupport::writeFile(folder() / "vocab.json", R"(["<unk>", "a"])");
    const CtcModels models = CtcModels::loadDirect(folder(), CtcModelVariant::ctc110m);
    EXPECT_TRUE(models.vocabulary.empty());
    EXPECT_NE(models.encoder, nullptr);
}

TEST_F(CtcModelsTest, AFrontEndThatOnlyOpensCompiledIsCompiledFirst) {
    // Copied without serve, so that the registry has no loader for the front end's stored path.
    // The file still exists, which gets it past the check for missing files and on to the failing
    // first attempt.
    copyFixture(folder());
    const fs::path compiled = temp.path() / "compiled" / "MelSpectrogram.mlmodelc";
    // Compiling the stored path yields `compiled`, and only that second path has a loader.
    registry.addPackage(folder() / "MelSpectrogram.mlmodelc", compiled);
    registry.add(compiled, [](const ModelConfiguration& c) { return testsupport::makeAffineModel(2, 0, {1, 4}, c); });
    registry.add(folder() / "AudioEncoder.mlmodelc",
                 [](const ModelConfiguration& c) { return testsupport::makeAffineModel(3, 0, {1, 4}, c); });

    platform::ScopedLogCapture capture;
    const CtcModels models = CtcModels::loadDirect(folder(), CtcModelVariant::ctc110m);
    EXPECT_NE(models.melSpectrogram, nullptr);
    EXPECT_EQ(registry.compileCount(folder() / "MelSpectrogram.mlmodelc"), 1u);
    EXPECT_EQ(registry.loadCount(compiled), 1u);
    // The compilation line stands in for the front end's success line.
    EXPECT_EQ(ctcModelsInfoLines(capture), 6u);
}

TEST_F(CtcModelsTest, AModelThatNeitherOpensNorCompilesFailsWithTheCompilersError) {
    // The files are there but nothing is registered, so loading fails and then compiling fails.
    // The second error arrives as it was thrown, not wrapped in an AsrModelsError.
    copyFixture(folder());
    const platform::ml::MLError error = testsupport::thrownBy<platform::ml::MLError>(
        [&] { CtcModels::loadDirect(folder(), CtcModelVariant::ctc110m); });
    EXPECT_EQ(error.kind(), platform::ml::MLError::Kind::unsupportedModel);
}

TEST_F(CtcModelsTest, MissingFilesOfADirectLoadAreNamed) {
    struct Case {
        std::string removed, name;
    };
    // A missing network is reported by its model name without the extension, a missing token table
    // by its file name.
    const std::vector<Case> cases{
        {"MelSpectrogram.mlmodelc", "MelSpectrogram"},
        {"AudioEncoder.mlmodelc", "AudioEncoder"},
        {"vocab.json", "vocab.json"},
    };
    for (const Case& c : cases) {
        // Each case has a parent of its own, so no copy meets the files of an earlier one.
        const fs::path where = temp.path() / ("without-" + c.removed) / "parakeet-ctc-110m-coreml";
        // Both networks are registered in each round, because the token table is read last: its
        // case is reached only after the two have opened.
        serve(where);
        fs::remove_all(where / c.removed);
        const AsrModelsError error = testsupport::thrownBy<AsrModelsError>(
            [&] { CtcModels::loadDirect(where, CtcModelVariant::ctc110m); });
        EXPECT_EQ(error.kind(), AsrModelsError::Kind::modelNotFound) << c.removed;
        EXPECT_EQ(error.fileName(), c.name);
        EXPECT_EQ(error.location(), where / c.removed);
    }
}

TEST(CtcModelsNames, ComputeUnitsHaveTheirCaseNames) {
    EXPECT_EQ(CtcModels::computeUnitsName(ComputeUnits::cpuOnly), "cpuOnly");
    EXPECT_EQ(CtcModels::computeUnitsName(ComputeUnits::cpuAndGPU), "cpuAndGPU");
    EXPECT_EQ(CtcModels::computeUnitsName(ComputeUnits::all), "all");
    EXPECT_EQ(CtcModels::computeUnitsName(ComputeUnits::cpuAndNeuralEngine), "cpuAndNeuralEngine");
    // No enumerator has this value, so the lookup finds no name and the fallback is returned.
    EXPECT_EQ(CtcModels::computeUnitsName(static_cast<ComputeUnits>(9)), "unknown");
}

TEST(CtcModelsFolders, TheHubFillsTheFolderNamedAfterTheRepository) {
    struct Case {
        fs::path given, filled;
    };
    // A folder with the right name is kept, with or without a final separator, and any other name
    // leads to the sibling. That includes the other variant's folder: asked for 110M,
    // "/data/parakeet-ctc-0.6b-coreml" gives its neighbour. The root has no sibling, so the folder
    // is placed inside it.
    const std::vector<Case> cases{
        {"/data/parakeet-ctc-110m-coreml", "/data/parakeet-ctc-110m-coreml"},
        {"/data/parakeet-ctc-110m-coreml/", "/data/parakeet-ctc-110m-coreml"},
        {"/data/custom", "/data/parakeet-ctc-110m-coreml"},
        {"/data/custom/", "/data/parakeet-ctc-110m-coreml"},
        {"/data/x/../custom", "/data/parakeet-ctc-110m-coreml"},
        {"/data/parakeet-ctc-0.6b-coreml", "/data/parakeet-ctc-110m-coreml"},
        {"/", "/parakeet-ctc-110m-coreml"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CtcModels::repositoryFolder(c.given, CtcModelVariant::ctc110m), c.filled) << c.given;
    }
    EXPECT_EQ(CtcModels::repositoryFolder("/data/parakeet-ctc-0.6b-coreml", CtcModelVariant::ctc06b),
              fs::path("/data/parakeet-ctc-0.6b-coreml"));
}

TEST(CtcModelsFolders, TheFolderToFillIsNeverARoot) {
    // Spellings that reduce to a root, such as "/data/..", and "." for the current directory. The
    // result matters because download with force deletes exactly this folder.
    for (const char* given : {"/", "//", "/data/..", "/data/../", "/.", "."}) {
        const fs::path filled = CtcModels::repositoryFolder(given, CtcModelVariant::ctc06b);
        EXPECT_EQ(filled.filename(), "parakeet-ctc-0.6b-coreml") << given;
        EXPECT_TRUE(filled.is_absolute()) << given;
        EXPECT_NE(filled, filled.root_path()) << given;
    }
    // A relative folder is resolved against the current directory before its sibling is taken.
    EXPECT_EQ(CtcModels::repositoryFolder("relative/custom", CtcModelVariant::ctc110m),
              fs::current_path() / "relative" / "parakeet-ctc-110m-coreml");
}

// The model hub on 127.0.0.1 serves the fixture repository.
class CtcModelsHubTest : public CtcModelsTest {
protected:
    void SetUp() override {
        // The base URL is set on ModelRegistry as a whole, not on this fixture, so it has to be
        // taken back in TearDown.
        ModelRegistry::setBaseURL(hub.baseURL());
        for (const auto& entry : fs::recursive_directory_iterator(kCtcRepositoryFixture)) {
            if (!entry.is_regular_file()) continue;
            // Files are registered under their path inside the repository, with forward slashes on
            // every platform, as they appear in a request. The read result is dereferenced
            // unchecked, so each fixture file must be readable.
            hub.addFile(repository, "main",
                        testsupport::HubFile::of(entry.path().lexically_relative(kCtcRepositoryFixture).generic_string(),
                                                 *testsupport::readFile(entry.path())));
        }
    }
    // Runs before `hub` is destroyed, so no later test is directed to a server that has gone.
    void TearDown() override { ModelRegistry::setBaseURL(std::nullopt); }

    // Matches a part of the request target, so callers give the path within the repository and
    // leave out what comes before it.
    bool fetched(std::string_view path) const {
        for (const auto& request : hub.fileRequests()) {
            if (request.target.find(path) != std::string::npos) return true;
        }
        return false;
    }

    static constexpr std::string_view repository = "Quarnel/parakeet-ctc-110m-coreml";
    testsupport::LoopbackModelHub hub;
};

TEST_F(CtcModelsHubTest, LoadDownloadsWhatIsMissingThenReadsTheFolder) {
    // The networks can be opened but no file exists, so whatever is found on disk afterwards came
    // from the hub.
    serve(folder(), false);
    platform::ScopedLogCapture capture;
    const CtcModels models = CtcModels::load(folder(), CtcModelVariant::ctc110m);

    EXPECT_TRUE(fetched("MelSpectrogram.mlmodelc/coremldata.bin"));
    EXPECT_TRUE(fetched("AudioEncoder.mlmodelc/coremldata.bin"));
    EXPECT_TRUE(fetched("vocab.json"));
    EXPECT_TRUE(fs::exists(folder() / "tokenizer.json"));  // for the tokenizer, from the same folder
    ASSERT_NE(models.melSpectrogram, nullptr);
    ASSERT_NE(models.encoder, nullptr);
    EXPECT_EQ(registry.lastConfiguration(folder() / "MelSpectrogram.mlmodelc")->computeUnits,
              ComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(models.configuration, CtcModels::defaultConfiguration());
    EXPECT_EQ(models.vocabulary.size(), kCtcFixtureTokens);
    EXPECT_EQ(models.variant, CtcModelVariant::ctc110m);
    EXPECT_EQ(ctcModelsInfoLines(capture), 3u);  // start, table, success
}

TEST_F(CtcModelsHubTest, ACompleteFolderIsLoadedWithoutTheNetwork) {
    serve(folder());
    const CtcModels models = CtcModels::load(folder(), CtcModelVariant::ctc110m);
    EXPECT_NE(models.encoder, nullptr);
    // Both request lists must be empty: a complete folder causes neither kind of request.
    EXPECT_TRUE(hub.hubRequests().empty());
    EXPECT_TRUE(hub.fileRequests().empty());
}

TEST_F(CtcModelsHubTest, AHubLoadWithoutAModelFails) {
    copyFixture(folder());
    // Returns null instead of throwing, so the hub sees no failure to recover from. Only the null
    // check in load turns this into loadingFailed.
    registry.add(folder() / "MelSpectrogram.mlmodelc", [](const ModelConfiguration&) { return nullptr; });
    registry.add(folder() / "AudioEncoder.mlmodelc",
                 [](const ModelConfiguration& c) { return testsupport::makeAffineModel(3, 0, {1, 4}, c); });
    const AsrModelsError error =
        testsupport::thrownBy<AsrModelsError>([&] { CtcModels::load(folder(), CtcModelVariant::ctc110m); });
    EXPECT_EQ(error.kind(), AsrModelsError::Kind::loadingFailed);
    EXPECT_EQ(error.errorDescription(),
              "Failed to load ASR models: Failed to load CTC MelSpectrogram or AudioEncoder models");
}

TEST_F(CtcModelsHubTest, DownloadLeavesACompleteFolderAlone) {
    serve(folder());
    platform::ScopedLogCapture capture;
    // Without force, the presence check ends the call before the hub is involved.
    EXPECT_EQ(CtcModels::download(folder(), CtcModelVariant::ctc110m, false), folder());
    EXPECT_TRUE(hub.fileRequests().empty());
    EXPECT_EQ(ctcModelsInfoLines(capture), 2u);  // preparing, already present
}

TEST_F(CtcModelsHubTest, AFolderWithoutTheTokenTableGoesToTheHub) {
    serve(folder());
    // With both networks still in place, only the token table can make the folder incomplete. It
    // is fetched because the set of files given to the hub includes it.
    fs::remove(folder() / "vocab.json");
    platform::ScopedLogCapture capture;
    EXPECT_EQ(CtcModels::download(folder(), CtcModelVariant::ctc110m, false), folder());
    EXPECT_TRUE(fetched("vocab.json"));
    EXPECT_TRUE(CtcModels::modelsExist(folder()));
    EXPECT_EQ(registry.loadCount(folder() / "MelSpectrogram.mlmodelc"), 1u);  // opened once, then dropped
    EXPECT_EQ(registry.loadCount(folder() / "AudioEncoder.mlmodelc"), 1u);
    EXPECT_EQ(ctcModelsInfoLines(capture), 2u);  // preparing, downloaded
}

TEST_F(CtcModelsHubTest, ForceRemovesTheFolderBeforeDownloading) {
    serve(folder());
    // The repository has no such file, so downloading over the old folder would leave it there;
    // only deleting the folder makes it disappear.
    testsupport::writeFile(folder() / "stale.bin", "left over");
    EXPECT_EQ(CtcModels::download(folder(), CtcModelVariant::ctc110m, true), folder());
    EXPECT_FALSE(fs::exists(folder() / "stale.bin"));
    EXPECT_TRUE(fetched("MelSpectrogram.mlmodelc/coremldata.bin"));
    EXPECT_TRUE(CtcModels::modelsExist(folder()));
}

TEST_F(CtcModelsHubTest, AFolderNamedOtherwiseIsSparedAndTheFilledOneReturned) {
    // The loaders belong to the folder the hub fills, which is the sibling of `custom` under the
    // same root.
    serve(folder(), false);
    const fs::path custom = root() / "my-ctc-models";
    testsupport::writeFile(custom / "notes.txt", "mine");
    // The first round downloads into the sibling, the second deletes that sibling and downloads
    // again. The caller's own folder has to survive both.
    for (const bool force : {false, true}) {
        const fs::path returned = CtcModels::download(custom, CtcModelVariant::ctc110m, force);
        EXPECT_EQ(returned, folder()) << force;
        EXPECT_TRUE(CtcModels::modelsExist(returned)) << force;
        EXPECT_EQ(testsupport::readFile(custom / "notes.txt"), "mine") << force;
    }
    // What download returns is what load reads.
    const CtcModels models = CtcModels::load(CtcModels::download(custom, CtcModelVariant::ctc110m, false),
                                             CtcModelVariant::ctc110m);
    EXPECT_EQ(models.vocabulary.size(), kCtcFixtureTokens);
}

TEST_F(CtcModelsHubTest, AnEmptyFolderIsRefusedBeforeAnythingHappens) {
    const AsrModelsError error =
        testsupport::thrownBy<AsrModelsError>([] { CtcModels::download(fs::path(), CtcModelVariant::ctc110m, true); });
    EXPECT_EQ(error.kind(), AsrModelsError::Kind::downloadFailed);
    EXPECT_TRUE(hub.hubRequests().empty());
}

TEST_F(CtcModelsHubTest, DownloadAndLoadUsesTheDefaultFolder) {
    const testsupport::ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", temp.path().string());
    // Spelled out by hand, and it must equal the default folder: the loaders are registered under
    // this path, and the networks could not be opened anywhere else.
    const fs::path cache = temp.path() / "Coravox" / "Models" / "parakeet-ctc-110m-coreml";
    serve(cache, false);
    const CtcModels models = CtcModels::downloadAndLoad(std::nullopt, CtcModelVariant::ctc110m);
    EXPECT_EQ(models.vocabulary.size(), kCtcFixtureTokens);
    EXPECT_TRUE(CtcModels::modelsExist(cache));
    EXPECT_EQ(registry.loadCount(cache / "AudioEncoder.mlmodelc"), 2u);  // once by the download, once to keep
}

}  // namespace
}  // namespace coravox
