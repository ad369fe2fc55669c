/*
 * Runs the nano model loading against small toy repositories in temporary folders and a loopback
 * hub, so that each test can count what was requested, fetched, logged and loaded. Tests differ
 * mainly in which items they leave out or damage beforehand, and in what the hub is told to serve.
 * The later ones call loadAssets directly to check the agreement between tokenizer, tables and
 * voice.
 */
#include "engine/tts-chatterbox/nano/chatterbox_nano_models.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/foundation/system/app_logger.h"
#include "engine/hub/models/model_names.h"
#include "engine/hub/testing/loopback_hub_session.h"
#include "engine/tts-chatterbox/chatterbox_constants.h"
#include "engine/tts-chatterbox/nano/chatterbox_nano_constants.h"
#include "engine/tts-chatterbox/nano/chatterbox_nano_tokenizer.h"
#include "engine/tts-chatterbox/testing/chatterbox_toy_repo.h"
#include "platform/ml/model.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
namespace ChatterboxNanoModelsNames = ModelNames::ChatterboxNano;
using testsupport::HttpReply;
using ChatterboxNanoModelsCapacity = ChatterboxNanoOutputCapacity;

// Flow comes before vocoder in both pairs, because the required items test splices them into an
// expected list whose order matters.
const std::vector<std::string> kChatterboxNanoStandardPair = {std::string(ChatterboxNanoModelsNames::flowFile), std::string(ChatterboxNanoModelsNames::vocoderFile)};
const std::vector<std::string> kChatterboxNanoExtendedPair = {std::string(ChatterboxNanoModelsNames::flowFileExtended),
                                                              std::string(ChatterboxNanoModelsNames::vocoderFileExtended)};

// The toy items less the dropped ones, in their original order. An item is dropped on an exact
// match of the whole name, so a misspelt name drops nothing.
std::vector<std::string> chatterboxNanoModelsWithout(const std::vector<std::string>& dropped) {
    std::vector<std::string> items = chatterboxtest::chatterboxNanoToyItems();
    std::erase_if(items, [&](const std::string& item) {
        return std::find(dropped.begin(), dropped.end(), item) != dropped.end();
    });
    return items;
}

// The model bundles of both capacities without the auxiliary files. Publishing just these on the
// hub leaves the tables and tokenizer files to be obtained by the separate fetch that follows the
// download.
std::vector<std::string> chatterboxNanoBundles() {
    std::vector<std::string> bundles = chatterboxtest::chatterboxNanoToyItems();
    std::erase_if(bundles, [](const std::string& item) { return !item.ends_with(".mlmodelc"); });
    return bundles;
}

// Whether any fetched path lies in the bundle.
bool chatterboxNanoFetchedInto(const std::vector<std::string>& paths, const std::string& bundle) {
    // The slash keeps a bundle from matching another whose name merely starts with the same
    // characters.
    return std::any_of(paths.begin(), paths.end(), [&](const std::string& path) { return path.starts_with(bundle + "/"); });
}

// Each test gets its own folder, hub session and log tap. The paths are initialised in declaration
// order, repo from models and models from temp, so these members must keep their order.
class ChatterboxNanoModelsTest : public ::testing::Test {
protected:
    // Passes the session's context, so transfers go to the loopback hub, and the toy geometry,
    // since the full one would not match the small toy tables.
    ChatterboxNanoModels load(const std::optional<fs::path>& directory, ChatterboxNanoModelsCapacity capacity) {
        return ChatterboxNanoModels::downloadAndLoad(directory, capacity, {}, session.context,
                                                     chatterboxtest::chatterboxNanoToyGeometry(capacity));
    }

    testsupport::TempDir temp;
    fs::path models = temp.path() / "Models";
    fs::path repo = models / "chatterbox-nano";
    hubtest::LoopbackHubSession session;
    // Collects messages of this one category, which lets tests compare the entire list of messages
    // at a level.
    ScopedAppLogTap log{"ChatterboxNanoModels"};
};

TEST_F(ChatterboxNanoModelsTest, RequiredItemsFollowTheCapacity) {
    // Spelled out as literals rather than taken from auxFiles(), so a renamed or reordered file
    // shows up here.
    const std::vector<std::string> aux = {"tables/tables.safetensors", "tables/voice-default.safetensors",
                                          "tokenizer/vocab.json", "tokenizer/merges.txt", "tokenizer/added_tokens.json"};
    for (const auto& [capacity, pair] : {std::pair{ChatterboxNanoModelsCapacity::standard, kChatterboxNanoStandardPair},
                                         std::pair{ChatterboxNanoModelsCapacity::extended, kChatterboxNanoExtendedPair}}) {
        std::vector<std::string> expected = {std::string(ChatterboxNanoModelsNames::prefillFile), std::string(ChatterboxNanoModelsNames::decodeFile)};
        expected.insert(expected.end(), pair.begin(), pair.end());
        expected.insert(expected.end(), aux.begin(), aux.end());
        EXPECT_EQ(ChatterboxNanoModels::requiredItems(capacity), expected);
    }
    EXPECT_EQ(ChatterboxNanoModels::repoDirectory(models), repo);
}

TEST_F(ChatterboxNanoModelsTest, TheStandardCapacityWithItsNineItemsNeedsNoExtendedPairAndNoRequest) {
    // The extended pair is absent on purpose: if the completeness test asked for it, this load
    // would take the download branch and the request checks below would fail.
    chatterboxtest::ChatterboxNanoToyRepo toy(models, {}, chatterboxNanoModelsWithout(kChatterboxNanoExtendedPair));

    const ChatterboxNanoModels loaded = load(models, ChatterboxNanoModelsCapacity::standard);

    EXPECT_TRUE(session.hub.hubRequests().empty());
    EXPECT_TRUE(session.hub.contentRequests().empty());
    EXPECT_EQ(log.messages(AppLogger::Level::info),
              std::vector<std::string>{"Chatterbox Nano assets found in cache at " + repo.string()});
    for (const std::string& bundle : chatterboxNanoBundles()) {
        // The extended bundles are recognised by these parts of their names; each of the others
        // must be loaded exactly once.
        const bool extended = bundle.find("N1000") != std::string::npos || bundle.find("T2000") != std::string::npos;
        EXPECT_EQ(toy.registry().loadCount(repo / bundle), extended ? 0u : 1u) << bundle;
        // A bundle that was not loaded has no configuration to look at, so the compute units are
        // checked for the loaded ones alone.
        if (!extended) {
            EXPECT_EQ(toy.registry().lastConfiguration(repo / bundle)->computeUnits,
                      platform::ml::ComputeUnits::cpuAndGPU)
                << bundle;
        }
    }
    EXPECT_EQ(loaded.capacity, ChatterboxNanoModelsCapacity::standard);
    EXPECT_EQ(loaded.repoDir, repo);
    EXPECT_EQ(loaded.tables->textEmb.rows, ChatterboxNanoConstants::textVocabSize);
    EXPECT_EQ(loaded.tables->speechEmb.cols, 8);
    EXPECT_TRUE(loaded.tokenizer);
}

TEST_F(ChatterboxNanoModelsTest, TheExtendedCapacityDownloadsItsPairWithTheVariantAndLoadsIt) {
    // The folder is complete for the standard capacity, so it is the extended capacity's own list
    // that makes it incomplete here.
    chatterboxtest::ChatterboxNanoToyRepo toy(models, {}, chatterboxNanoModelsWithout(kChatterboxNanoExtendedPair));
    chatterboxtest::publishChatterboxNanoToyRepo(session.hub, chatterboxNanoBundles());

    const ChatterboxNanoModels loaded = load(models, ChatterboxNanoModelsCapacity::extended);

    EXPECT_EQ(log.messages(AppLogger::Level::info),
              std::vector<std::string>{"Downloading Chatterbox Nano CoreML assets from HuggingFace…"});
    const std::vector<std::string> paths = session.fetchedPaths();
    for (const std::string& bundle : kChatterboxNanoExtendedPair) {
        EXPECT_TRUE(chatterboxNanoFetchedInto(paths, bundle)) << bundle;
        // The file's presence shows that the bundle was written into the repository folder, beyond
        // merely having been requested.
        EXPECT_TRUE(fs::exists(repo / bundle / "coremldata.bin")) << bundle;
        EXPECT_EQ(toy.registry().loadCount(repo / bundle), 1u) << bundle;
    }
    // The standard pair is already on disk and also published, so neither a fetch nor a load of it
    // can be excused by its absence.
    for (const std::string& bundle : kChatterboxNanoStandardPair) {
        EXPECT_FALSE(chatterboxNanoFetchedInto(paths, bundle)) << bundle;
        EXPECT_EQ(toy.registry().loadCount(repo / bundle), 0u) << bundle;
    }
    EXPECT_EQ(loaded.capacity, ChatterboxNanoModelsCapacity::extended);
}

TEST_F(ChatterboxNanoModelsTest, OnlyTheMissingMergesFileIsFetchedAfterTheHubDownload) {
    // All bundles are present; the missing merges file alone makes the folder incomplete and
    // starts the hub download.
    chatterboxtest::ChatterboxNanoToyRepo toy(models, {}, chatterboxNanoModelsWithout({std::string(ChatterboxNanoModelsNames::mergesFile)}));
    chatterboxtest::publishChatterboxNanoToyRepo(session.hub, chatterboxNanoBundles());
    // The scripted reply is a success carrying the file's content. It is needed because the hub
    // publishes only bundles, which leaves this path without content of its own.
    session.hub.failNext(ChatterboxNanoModelsNames::mergesFile, HttpReply::ok(chatterboxtest::chatterboxNanoToyAuxFile(ChatterboxNanoModelsNames::mergesFile)));

    load(models, ChatterboxNanoModelsCapacity::standard);

    // Bundle paths may be fetched as well, so the list is narrowed to the two auxiliary folders
    // before it is compared.
    std::vector<std::string> aux;
    for (const std::string& path : session.fetchedPaths()) {
        if (path.starts_with("tables/") || path.starts_with("tokenizer/")) aux.push_back(path);
    }
    EXPECT_EQ(aux, std::vector<std::string>{"tokenizer/merges.txt"});
    // Being last shows the order of steps: the hub download finishes before the auxiliary fetch
    // starts.
    EXPECT_EQ(session.fetchedPaths().back(), "tokenizer/merges.txt");
    EXPECT_EQ(session.hub.hubRequests().back().target,
              "/Quarnel/chatterbox-nano-coreml/resolve/main/tokenizer/merges.txt");
    const std::string fetching =
        "Fetching chatterbox-nano tokenizer/merges.txt from " + session.hub.baseURL() +
        "/Quarnel/chatterbox-nano-coreml/resolve/main/tokenizer/merges.txt";
    // Comparing the whole list also proves that the four auxiliary files already present were not
    // announced as fetched.
    EXPECT_EQ(log.messages(AppLogger::Level::debug), std::vector<std::string>{fetching});
}

TEST_F(ChatterboxNanoModelsTest, ATruncatedTablesFileBringsTheFiveAuxFilesAgain) {
    chatterboxtest::ChatterboxNanoToyRepo toy(models);
    const std::string tables = chatterboxtest::chatterboxNanoToyAuxFile(ChatterboxNanoModelsNames::tablesFile);
    // The file loses its last four bytes but stays in place, so the folder still counts as
    // complete and the damage comes to light only when the tables are loaded.
    testsupport::writeFile(repo / ChatterboxNanoModelsNames::tablesFile, tables.substr(0, tables.size() - 4));
    for (const std::string& name : ChatterboxNanoModelsNames::auxFiles()) {
        // One reply is queued for each of the five files, since all of them are fetched again and
        // not just the damaged one.
        session.hub.failNext(name, HttpReply::ok(chatterboxtest::chatterboxNanoToyAuxFile(name)));
    }

    const ChatterboxNanoModels loaded = load(models, ChatterboxNanoModelsCapacity::standard);

    // Equality with the auxiliary list covers the order too, and shows that no bundle was fetched
    // along with them.
    EXPECT_EQ(session.fetchedPaths(), ChatterboxNanoModelsNames::auxFiles());
    EXPECT_EQ(testsupport::readFile(repo / ChatterboxNanoModelsNames::tablesFile), tables);
    // One warning means one failed load: the second attempt, on the fresh files, succeeded.
    EXPECT_EQ(log.messages(AppLogger::Level::warning).size(), 1u);
    EXPECT_EQ(loaded.tables->speechEmb.rows, ChatterboxNanoConstants::outputVocabSize);
}

TEST_F(ChatterboxNanoModelsTest, ADirectoryArgumentLeavesTheCacheAlone) {
    testsupport::TempDir home;
    // HOME points at an empty folder for the length of the test, so a cache directory created by
    // mistake would appear there and not in the real home.
    testsupport::ScopedEnvironmentVariable variable("HOME", home.path().string());
    chatterboxtest::ChatterboxNanoToyRepo toy(models);

    EXPECT_EQ(load(models, ChatterboxNanoModelsCapacity::standard).repoDir, models / "chatterbox-nano");
    EXPECT_FALSE(fs::exists(home.path() / ".cache"));
}

TEST_F(ChatterboxNanoModelsTest, TheTokenizerIsCheckedAgainstTheLoadedTextTable) {
    nlohmann::json vocab = nlohmann::json::parse(chatterboxtest::chatterboxNanoToyAuxFile(ChatterboxNanoModelsNames::vocabFile));
    vocab["zz"] = ChatterboxNanoConstants::textVocabSize;  // one past the model's text rows
    struct Case {
        const char* name;
        std::int64_t textRows;
        bool loads;
    };
    // The added id equals textVocabSize. With one row more than that it is the last valid index;
    // with exactly that many rows it lies one past the end and the load must throw.
    const Case cases[] = {{"a larger table admits the id", ChatterboxNanoConstants::textVocabSize + 1, true},
                          {"the id is the row count", ChatterboxNanoConstants::textVocabSize, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir folder;
        chatterboxtest::ChatterboxNanoToyShape shape;
        shape.textRows = c.textRows;
        const fs::path caseRepo =
            chatterboxtest::writeChatterboxNanoToyRepo(folder.path(), chatterboxtest::chatterboxNanoToyItems(), shape);
        // Written after the toy repository, whose own vocabulary file it replaces.
        testsupport::writeFile(caseRepo / ChatterboxNanoModelsNames::vocabFile, vocab.dump());
        if (c.loads) {
            EXPECT_EQ(ChatterboxNanoModels::loadAssets(caseRepo, shape.standard).tables->textEmb.rows, c.textRows);
        } else {
            EXPECT_THROW(ChatterboxNanoModels::loadAssets(caseRepo, shape.standard), ChatterboxError);
        }
    }
}

// The toy prefill has 64 rows: 62 conditioning rows leave room for one text token and the
// start-of-speech row, 63 for none.
TEST_F(ChatterboxNanoModelsTest, AVoiceThatLeavesNoRoomForTextIsRefusedAtLoad) {
    // Both sides of the limit are tried, so a check that is off by one in either direction fails a
    // case.
    for (const auto& [rows, loads] : {std::pair{62, true}, std::pair{63, false}}) {
        SCOPED_TRACE(rows);
        testsupport::TempDir folder;
        chatterboxtest::ChatterboxNanoToyShape shape;
        shape.conditioningRows = rows;
        const fs::path caseRepo =
            chatterboxtest::writeChatterboxNanoToyRepo(folder.path(), chatterboxtest::chatterboxNanoToyItems(), shape);
        if (loads) {
            EXPECT_EQ(ChatterboxNanoModels::loadAssets(caseRepo, shape.standard).voice->condEmb.rows, rows);
        } else {
            const auto error =
                testsupport::thrownBy<ChatterboxError>([&] { ChatterboxNanoModels::loadAssets(caseRepo, shape.standard); });
            // The message is compared as well as the type, because other faults in the assets
            // could raise the same error type and pass unnoticed.
            EXPECT_EQ(std::string(error.what()), ChatterboxError::malformedAsset("voice dimensions mismatch").what());
        }
    }
}

}  // namespace
}  // namespace coravox
