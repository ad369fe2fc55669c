/*
 * Checks the loading of the multilingual model set against toy repositories in temporary folders
 * and a loopback hub session, so loads, requests and log lines can be counted. A toy repository
 * supplies the files and the model factories; a test then removes, truncates or replaces
 * something, runs the load and looks at what was fetched, logged, thrown or left on disk. The
 * tests that need only the tokenizer, the tables and the voice call loadAssets directly and
 * involve no models. The last test runs predictions on the toy models, multilingual and nano, to
 * pin the outputs they give.
 */
#include "engine/tts-chatterbox/chatterbox_models.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/model_hub.h"
#include "engine/hub/models/model_names.h"
#include "engine/hub/testing/loopback_hub_session.h"
#include "engine/tts-chatterbox/chatterbox_constants.h"
#include "engine/tts-chatterbox/chatterbox_tokenizer.h"
#include "engine/tts-chatterbox/nano/chatterbox_nano_models.h"
#include "engine/hub/models/model_registry.h"
#include "platform/ml/feature_provider.h"
#include "engine/tts-chatterbox/testing/chatterbox_toy_repo.h"
#include "platform/ml/ml_error.h"
#include "platform/ml/model.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
namespace ChatterboxModelsNames = ModelNames::Chatterbox;
using testsupport::HttpReply;

// The order counts: both requiredItems and the recorded sequence of loads are compared with this
// list element by element.
const std::vector<std::string> kChatterboxModelsBundles = {std::string(ChatterboxModelsNames::prefillFile), std::string(ChatterboxModelsNames::decodeFile),
                                                           std::string(ChatterboxModelsNames::flowFile), std::string(ChatterboxModelsNames::vocoderFile)};

// The item list of a full toy repository less one name. A name that is not in the list removes
// nothing, so a test given a wrong one would run on a complete folder.
std::vector<std::string> chatterboxModelsWithout(const std::string& dropped) {
    std::vector<std::string> items = chatterboxtest::chatterboxToyItems();
    items.erase(std::remove(items.begin(), items.end(), dropped), items.end());
    return items;
}

// The requests for the auxiliary files, in arrival order.
std::vector<std::string> chatterboxModelsAuxFetches(const std::vector<std::string>& paths) {
    std::vector<std::string> aux;
    for (const std::string& path : paths) {
        // Paths inside the bundles are dropped, while repeats are kept: a file fetched twice
        // appears twice and fails an equality check.
        if (std::find(ChatterboxModelsNames::auxFiles().begin(), ChatterboxModelsNames::auxFiles().end(), path) != ChatterboxModelsNames::auxFiles().end()) aux.push_back(path);
    }
    return aux;
}

// Factories that record the order of the loads and pass them on to the default models.
struct ChatterboxModelsLoadOrder {
    // Guards loads while factories run. The tests read the list without the lock, which is fine
    // once the load has returned or thrown.
    std::mutex mutex;
    std::vector<std::string> loads;

    // The returned factories hold a pointer to this object, so it must outlive the toy repository
    // they are given to. Flow and vocoder take the same mel frame bucket from the shape's
    // geometry, so the mel one produces has the length the other accepts.
    chatterboxtest::ChatterboxToyFactories factories(const chatterboxtest::ChatterboxToyShape& shape = {}) {
        const ChatterboxGeometry& g = shape.geometry;
        return {record(ChatterboxModelsNames::prefillFile, chatterboxtest::chatterboxDefaultPrefill(shape)),
                record(ChatterboxModelsNames::decodeFile, chatterboxtest::chatterboxDefaultDecode(shape)),
                record(ChatterboxModelsNames::flowFile, chatterboxtest::chatterboxDefaultFlow(g.flowTokenBucket, g.melFrameBucket)),
                record(ChatterboxModelsNames::vocoderFile, chatterboxtest::chatterboxDefaultVocoder(g.melFrameBucket))};
    }

    testsupport::SyntheticModelRegistry::Factory record(std::string_view name,
                                                       testsupport::SyntheticModelRegistry::Factory next) {
        // The name is copied into a string of its own, because the lambda may run long after the
        // caller's view has ended; `this` is captured as a bare pointer.
        return [this, name = std::string(name), next](const platform::ml::ModelConfiguration& configuration) {
            {
                // The name is noted before the wrapped factory runs, so a load that throws is
                // still in the list. The inner block releases the lock first, so a slow or
                // throwing factory never runs under it.
                const std::lock_guard lock(mutex);
                loads.push_back(name);
            }
            return next(configuration);
        };
    }
};

class ChatterboxModelsTest : public ::testing::Test {
protected:
    // The session's context sends transfers to the loopback hub. The toy geometry has to be passed
    // too: with the default, full geometry the toy tables are refused for their hidden size.
    ChatterboxModels load(const std::optional<fs::path>& directory, const ProgressHandler& progress = {}) {
        return ChatterboxModels::downloadAndLoad(directory, progress, session.context,
                                                 chatterboxtest::chatterboxToyGeometry());
    }

    // The declaration order matters: models is built from temp and repo from models, and members
    // are initialised in the order they are declared.
    testsupport::TempDir temp;
    fs::path models = temp.path() / "Models";
    fs::path repo = models / "chatterbox-multilingual";
    hubtest::LoopbackHubSession session;
    // Collects the messages logged under the category that ChatterboxModels::logger() uses;
    // another category here would leave the message checks with empty lists.
    ScopedAppLogTap log{"ChatterboxModels"};
};

TEST_F(ChatterboxModelsTest, RequiredItemsAreTheFourBundlesThenTheAuxiliaryFiles) {
    std::vector<std::string> expected = kChatterboxModelsBundles;
    // The names are written out rather than taken from the constants, so a changed constant shows
    // up here as a changed folder layout.
    expected.insert(expected.end(), {"tables/tables.safetensors", "tables/voice-default.safetensors",
                                     "tokenizer/grapheme_mtl_merged_expanded_v1.json"});
    EXPECT_EQ(ChatterboxModels::requiredItems(), expected);
    EXPECT_EQ(ChatterboxModels::repoDirectory(models), repo);
}

TEST_F(ChatterboxModelsTest, ACompleteFolderLoadsTheFourModelsInOrderOnCpuAndGpuWithoutARequest) {
    ChatterboxModelsLoadOrder order;
    chatterboxtest::ChatterboxToyRepo toy(models, order.factories());
    std::atomic<int> reports{0};

    const ChatterboxModels loaded = load(models, [&](const DownloadProgress&) { ++reports; });

    // No request, no progress report and the single cache message together show that the download
    // path was not entered at all.
    EXPECT_TRUE(session.hub.hubRequests().empty());
    EXPECT_TRUE(session.hub.contentRequests().empty());
    EXPECT_EQ(reports.load(), 0);
    EXPECT_EQ(log.messages(AppLogger::Level::info),
              std::vector<std::string>{"Chatterbox assets found in cache at " + repo.string()});
    EXPECT_EQ(order.loads, kChatterboxModelsBundles);
    for (const std::string& bundle : kChatterboxModelsBundles) {
        const auto configuration = toy.registry().lastConfiguration(repo / bundle);
        // Ends the test when the bundle was never loaded, before the optional is dereferenced
        // below.
        ASSERT_TRUE(configuration) << bundle;
        EXPECT_EQ(configuration->computeUnits, platform::ml::ComputeUnits::cpuAndGPU) << bundle;
    }
    ASSERT_TRUE(loaded.prefill && loaded.decode && loaded.flow && loaded.vocoder && loaded.tokenizer);
    EXPECT_EQ(loaded.repoDir, repo);
    // The toy text table keeps the full number of vocabulary rows and shrinks only the width, to
    // 8. Token ids can therefore be checked against the real row count.
    EXPECT_EQ(loaded.tables->textEmb.rows, ChatterboxConstants::textVocabSize);
    EXPECT_EQ(loaded.tables->textEmb.cols, 8);
    EXPECT_EQ(loaded.voice->promptTokens, (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(loaded.voice->condEmb.rows, 4);
}

TEST_F(ChatterboxModelsTest, AMissingVoiceRunsTheHubDownloadThenFetchesOnlyTheVoice) {
    chatterboxtest::ChatterboxToyRepo toy(models, {}, chatterboxModelsWithout(std::string(ChatterboxModelsNames::defaultVoiceFile)));
    // Only the four bundles are published. The voice's bytes come from the reply queued next,
    // which is a successful one in spite of the method's name.
    chatterboxtest::publishChatterboxToyRepo(session.hub, kChatterboxModelsBundles);
    session.hub.failNext(ChatterboxModelsNames::defaultVoiceFile,
                         HttpReply::ok(chatterboxtest::chatterboxToyAuxFile(ChatterboxModelsNames::defaultVoiceFile)));

    const ChatterboxModels loaded = load(models);

    EXPECT_EQ(log.messages(AppLogger::Level::info),
              std::vector<std::string>{"Downloading Chatterbox Multilingual CoreML assets from HuggingFace…"});
    const std::vector<std::string> paths = session.fetchedPaths();
    // The bundle transfers are filtered out, so this shows that the tables and the tokenizer,
    // already in the folder, were not fetched again.
    EXPECT_EQ(chatterboxModelsAuxFetches(paths), std::vector<std::string>{"tables/voice-default.safetensors"});
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.back(), "tables/voice-default.safetensors");  // after the hub download's transfers
    // The raw target also pins how the address is put together: repository id, then resolve/main,
    // then the repository-relative name.
    const auto requests = session.hub.hubRequests();
    EXPECT_EQ(requests.back().target,
              "/Quarnel/chatterbox-multilingual-coreml/resolve/main/tables/voice-default.safetensors");
    EXPECT_EQ(fs::file_size(repo / ChatterboxModelsNames::defaultVoiceFile),
              chatterboxtest::chatterboxToyAuxFile(ChatterboxModelsNames::defaultVoiceFile).size());
    EXPECT_EQ(loaded.voice->promptTokens.size(), 3u);
}

struct ChatterboxModelsFolderCase {
    const char* name;
    bool givenDirectory;
};

TEST_F(ChatterboxModelsTest, TheRepositoryLiesInTheGivenFolderOrInTheSynthesisCache) {
    const std::vector<ChatterboxModelsFolderCase> cases = {{"a directory argument", true}, {"no directory", false}};
    for (const ChatterboxModelsFolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir home;
        // HOME points into the temporary folder for this round, so the default cache location
        // resolves there and the user's own cache is neither read nor changed.
        testsupport::ScopedEnvironmentVariable variable("HOME", home.path().string());
        const fs::path cache = home.path() / ".cache" / "coravox";
        const fs::path base = c.givenDirectory ? home.path() / "elsewhere" : cache / "Models";
        // The files are placed where the load is expected to look. A load that looked elsewhere
        // would find an incomplete folder and turn to the hub, which the request check at the end
        // of the round would catch.
        chatterboxtest::ChatterboxToyRepo toy(base);

        const ChatterboxModels loaded = c.givenDirectory ? load(base) : load(std::nullopt);

        EXPECT_EQ(loaded.repoDir, base / "chatterbox-multilingual");
        EXPECT_EQ(toy.registry().loadCount(loaded.repoDir / ChatterboxModelsNames::prefillFile), 1u);
        if (c.givenDirectory) {
            // With a directory given, even creating the default cache folder as a side effect
            // counts as a failure.
            EXPECT_FALSE(fs::exists(cache));
        }
        EXPECT_TRUE(session.hub.hubRequests().empty());
    }
}

TEST_F(ChatterboxModelsTest, ATruncatedTablesFileIsDeletedWithTheOtherAuxFilesFetchedAgainAndLoadedOnceMore) {
    chatterboxtest::ChatterboxToyRepo toy(models);
    const std::string tables = chatterboxtest::chatterboxToyAuxFile(ChatterboxModelsNames::tablesFile);
    // Half a file still exists, so the folder passes as complete and no bundle is transferred. The
    // damage shows only when the tables are read, and that failure sets off the second fetch.
    testsupport::writeFile(repo / ChatterboxModelsNames::tablesFile, tables.substr(0, tables.size() / 2));
    for (const std::string& name : ChatterboxModelsNames::auxFiles()) {
        session.hub.failNext(name, HttpReply::ok(chatterboxtest::chatterboxToyAuxFile(name)));
    }

    const ChatterboxModels loaded = load(models);

    // Equality with the whole list covers three things: the two undamaged files are replaced as
    // well, each file is requested once, and the order is that of auxFiles().
    EXPECT_EQ(session.fetchedPaths(), ChatterboxModelsNames::auxFiles());
    EXPECT_EQ(testsupport::readFile(repo / ChatterboxModelsNames::tablesFile), tables);
    const auto warnings = log.messages(AppLogger::Level::warning);
    ASSERT_EQ(warnings.size(), 1u);
    // The text between the parentheses is the reason for the failure; only the fixed words around
    // it are compared.
    EXPECT_TRUE(warnings[0].starts_with("Aux assets failed to load (")) << warnings[0];
    EXPECT_TRUE(warnings[0].ends_with("); re-fetching")) << warnings[0];
    EXPECT_EQ(loaded.tables->speechEmb.rows, ChatterboxConstants::outputVocabSize);
    // The retry covers the auxiliary files alone; the prefill model is not loaded a second time.
    EXPECT_EQ(toy.registry().loadCount(repo / ChatterboxModelsNames::prefillFile), 1u);
}

TEST_F(ChatterboxModelsTest, TheTokenizerIsCheckedAgainstTheLoadedTextTable) {
    nlohmann::json tokenizer = nlohmann::json::parse(chatterboxtest::chatterboxToyAuxFile(ChatterboxModelsNames::tokenizerFile));
    // Id 2500 addresses row 2500 counted from zero, so the table needs at least 2501 rows. The two
    // cases sit on either side of that limit and show that it comes from the loaded table, not
    // from the vocabulary constant.
    tokenizer["model"]["vocab"]["q"] = 2500;  // past the model's 2454 text rows
    struct Case {
        const char* name;
        std::int64_t textRows;
        bool loads;
    };
    const Case cases[] = {{"a larger table admits the id", 2501, true}, {"the id is the row count", 2500, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir folder;
        chatterboxtest::ChatterboxToyShape shape;
        shape.textRows = c.textRows;
        const fs::path caseRepo = chatterboxtest::writeChatterboxToyRepo(folder.path(), chatterboxtest::chatterboxToyItems(), shape);
        // Written after the toy repository, so that it replaces the tokenizer created there; the
        // tables keep the row count of the case.
        testsupport::writeFile(caseRepo / ChatterboxModelsNames::tokenizerFile, tokenizer.dump());
        if (c.loads) {
            const auto assets = ChatterboxModels::loadAssets(caseRepo, shape.geometry);
            EXPECT_EQ(assets.tables->textEmb.rows, c.textRows);
        } else {
            EXPECT_THROW(ChatterboxModels::loadAssets(caseRepo, shape.geometry), ChatterboxError);
        }
    }
}

TEST_F(ChatterboxModelsTest, TablesAreCheckedAgainstTheGeometrysHiddenSize) {
    const fs::path caseRepo = chatterboxtest::writeChatterboxToyRepo(models);
    EXPECT_NO_THROW(ChatterboxModels::loadAssets(caseRepo, chatterboxtest::chatterboxToyGeometry()));
    // Without a geometry argument loadAssets uses ChatterboxGeometry::full(), whose hidden size is
    // not the toy tables' width. The same files passed just above with the toy geometry.
    const auto error = testsupport::thrownBy<ChatterboxError>([&] { ChatterboxModels::loadAssets(caseRepo); });
    // The expected text comes from the error's own factory, so wording that the factory adds
    // around the detail need not be repeated here.
    EXPECT_EQ(std::string(error.what()), ChatterboxError::malformedAsset("tables dimensions mismatch").what());
}

// The toy prefill has 64 rows: 59 conditioning rows leave room for one text token between its
// start and stop and the two start-of-speech rows, 60 for none.
TEST_F(ChatterboxModelsTest, AVoiceThatLeavesNoRoomForTextIsRefusedAtLoad) {
    for (const auto& [rows, loads] : {std::pair{58, true}, std::pair{59, false}}) {
        SCOPED_TRACE(rows);
        testsupport::TempDir folder;
        chatterboxtest::ChatterboxToyShape shape;
        shape.conditioningRows = rows;
        const fs::path caseRepo = chatterboxtest::writeChatterboxToyRepo(folder.path(), chatterboxtest::chatterboxToyItems(), shape);
        if (loads) {
            EXPECT_EQ(ChatterboxModels::loadAssets(caseRepo, shape.geometry).voice->condEmb.rows, rows);
        } else {
            const auto error = testsupport::thrownBy<ChatterboxError>([&] { ChatterboxModels::loadAssets(caseRepo, shape.geometry); });
            EXPECT_EQ(std::string(error.what()), ChatterboxError::malformedAsset("voice dimensions mismatch").what());
        }
    }
}

TEST_F(ChatterboxModelsTest, AModelLoadFailurePassesThroughWithoutRetryOrFetch) {
    ChatterboxModelsLoadOrder order;
    chatterboxtest::ChatterboxToyFactories factories = order.factories();
    // The throwing factory is wrapped in record as well, so the attempt to load the flow model is
    // noted before it fails.
    factories.flow = order.record(ChatterboxModelsNames::flowFile, [](const platform::ml::ModelConfiguration&)
                                                     -> std::shared_ptr<platform::ml::Model> {
        throw platform::ml::MLError(platform::ml::MLError::Kind::unsupportedModel, "damaged bundle");
    });
    chatterboxtest::ChatterboxToyRepo toy(models, factories);

    const auto error = testsupport::thrownBy<platform::ml::MLError>([&] { load(models); });
    EXPECT_EQ(std::string(error.what()), "damaged bundle");
    // The list ends with the failing model: the vocoder is never tried, and no name appears twice,
    // which would be the sign of a retry.
    EXPECT_EQ(order.loads, (std::vector<std::string>{std::string(ChatterboxModelsNames::prefillFile), std::string(ChatterboxModelsNames::decodeFile),
                                                     std::string(ChatterboxModelsNames::flowFile)}));
    EXPECT_TRUE(session.hub.hubRequests().empty());
    // A failed model load deletes nothing, unlike damaged auxiliary files, which are removed and
    // fetched again when the network may be used.
    for (const std::string& item : ChatterboxModels::requiredItems()) EXPECT_TRUE(fs::exists(repo / item)) << item;
}

TEST_F(ChatterboxModelsTest, OfflineAMissingFileFailsWithoutARequestAndADamagedOneKeepsTheFiles) {
    ModelHub::setOfflineMode(true);
    // Offline mode is set through a static call and would carry over into later tests. The
    // destructor switches it off on every way out, including a failed ASSERT or an exception.
    struct Reset {
        ~Reset() { ModelHub::setOfflineMode(false); }
    } reset;

    {
        testsupport::TempDir folder;
        chatterboxtest::ChatterboxToyRepo toy(folder.path(), {}, chatterboxModelsWithout(std::string(ChatterboxModelsNames::defaultVoiceFile)));
        const auto error = testsupport::thrownBy<DownloadError>([&] { load(folder.path()); });
        // The missing voice makes the folder incomplete, so a download is attempted and refused
        // before any request goes out.
        EXPECT_EQ(error.kind(), DownloadError::Kind::networkDisabled);
    }
    {
        chatterboxtest::ChatterboxToyRepo toy(models);
        // Five bytes are fewer than the eight of the header length, so the tables reader throws a
        // ChatterboxError.
        testsupport::writeFile(repo / ChatterboxModelsNames::tablesFile, "short");
        EXPECT_THROW(load(models), ChatterboxError);
        // Nothing could replace the files while offline, so they must not be deleted; the caller
        // gets the read error itself.
        for (const std::string& name : ChatterboxModelsNames::auxFiles()) EXPECT_TRUE(fs::exists(repo / name)) << name;
    }
    EXPECT_TRUE(session.hub.hubRequests().empty());
    EXPECT_TRUE(session.hub.contentRequests().empty());
}


TEST_F(ChatterboxModelsTest, AnAddressThatFormsNoURLFailsWithInvalidURL) {
    ModelRegistry::setBaseURL("not a hub");
    const auto error = testsupport::thrownBy<ModelRegistry::Error>([&] { ChatterboxModels::ensureAuxFiles(repo, session.context); });
    EXPECT_EQ(error.kind(), ModelRegistry::Error::Kind::invalidURL);
    // The tables file is the first auxiliary file missing from the empty folder, so its address is
    // the one named in the error.
    EXPECT_EQ(std::string(error.what()),
              "Invalid URL construction: not a hub/Quarnel/chatterbox-multilingual-coreml/resolve/main/tables/tables.safetensors");
    // The file's parent folder is created before the address is formed, and it stays behind after
    // the failure.
    EXPECT_TRUE(fs::is_directory(repo / "tables"));
}

// Zero inputs of every declared shape.
platform::ml::DictionaryFeatureProvider chatterboxModelsZeroInputs(const platform::ml::Model& model) {
    platform::ml::FeatureMap inputs;
    // Names, shapes and element types come from the model's own description, so one helper serves
    // the four models of both sets. Every input must be a multi-array, since its constraint is
    // dereferenced directly.
    for (const auto& [name, feature] : model.modelDescription().inputDescriptionsByName) {
        inputs.emplace(name, platform::ml::MultiArray(feature.multiArrayConstraint->shape,
                                                      feature.multiArrayConstraint->dataType));
    }
    return platform::ml::DictionaryFeatureProvider(std::move(inputs));
}

// The named output must exist and hold 32-bit floats. The values are copied out, so the result
// does not depend on the life of the prediction.
std::vector<float> chatterboxModelsOutput(const std::shared_ptr<platform::ml::FeatureProvider>& output,
                                          std::string_view name) {
    const platform::ml::MultiArray array = *output->featureValue(name)->multiArrayValue();
    const float* values = array.dataAs<float>();
    return std::vector<float>(values, values + array.count());
}

// What sets the two model sets apart: the rows of logits in a prediction, the logits in each row,
// and the mel frames that flow and vocoder work on.
struct ChatterboxToyModelsCase {
    const char* name;
    std::shared_ptr<platform::ml::Model> prefill, decode, flow, vocoder;
    std::int64_t rows, logitsPerRow, melBucket;
};

TEST(ChatterboxToyRepoTest, DefaultModelsFavourTheSpeechTokenThenStopAndFillTheBuckets) {
    testsupport::TempDir folder;
    hubtest::LoopbackHubSession session;
    chatterboxtest::ChatterboxToyRepo toy(folder.path());
    // Both toy repositories share one parent folder, so this also shows that the two sets can lie
    // side by side and each still count as complete.
    chatterboxtest::ChatterboxNanoToyRepo nanoToy(folder.path());
    const ChatterboxModels multilingual = ChatterboxModels::downloadAndLoad(
        folder.path(), {}, session.context, chatterboxtest::chatterboxToyGeometry());
    const ChatterboxNanoModels nano = ChatterboxNanoModels::downloadAndLoad(
        folder.path(), ChatterboxNanoOutputCapacity::extended, {}, session.context,
        chatterboxtest::chatterboxNanoToyGeometry(ChatterboxNanoOutputCapacity::extended));
    EXPECT_TRUE(session.hub.hubRequests().empty());

    const ChatterboxToyModelsCase cases[] = {
        {"multilingual", multilingual.prefill, multilingual.decode, multilingual.flow, multilingual.vocoder, 2, 8194, 40},
        {"nano extended", nano.prefill, nano.decode, nano.flow, nano.vocoder, 1, 6563, 80},
    };
    for (const ChatterboxToyModelsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto prefill = c.prefill->prediction(chatterboxModelsZeroInputs(*c.prefill));
        // The decode model is stateful: its prediction needs a state object made by that same
        // model.
        const auto state = c.decode->makeState();
        const auto decode = c.decode->prediction(chatterboxModelsZeroInputs(*c.decode), *state);
        // With zero inputs, prefill must favour token 100 and decode token 6562. In the nano set's
        // rows of 6563 logits, 6562 is the last valid index.
        for (const auto& [output, token] : {std::pair{prefill, 100}, std::pair{decode, 6562}}) {
            const std::vector<float> logits = chatterboxModelsOutput(output, "logits");
            // Must hold before the rows are walked, because the iterators below trust this size.
            // The multilingual case expects 2 * 8194 = 16388 values.
            ASSERT_EQ(static_cast<std::int64_t>(logits.size()), c.rows * c.logitsPerRow);
            for (std::int64_t row = 0; row < c.rows; ++row) {
                const auto begin = logits.begin() + row * c.logitsPerRow;
                // The distance from the start of the row, not of the whole output, is the token;
                // row 1 of the multilingual logits starts at 8194.
                EXPECT_EQ(std::max_element(begin, begin + c.logitsPerRow) - begin, token);
            }
        }
        EXPECT_EQ(chatterboxModelsOutput(prefill, "kv_k").size(), 32u);
        // 80 values for each mel frame: 3200 for the bucket of 40 and 6400 for the bucket of 80.
        EXPECT_EQ(chatterboxModelsOutput(c.flow->prediction(chatterboxModelsZeroInputs(*c.flow)), "mel"),
                  std::vector<float>(static_cast<std::size_t>(80 * c.melBucket), 0.25F));
        // 480 samples for each mel frame, so 19200 and 38400 samples, with the whole bucket
        // filled.
        EXPECT_EQ(chatterboxModelsOutput(c.vocoder->prediction(chatterboxModelsZeroInputs(*c.vocoder)), "audio"),
                  std::vector<float>(static_cast<std::size_t>(480 * c.melBucket), 0.5F));
    }
}

}  // namespace
}  // namespace coravox
