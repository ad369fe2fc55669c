/*
 * Runs the variant download against a loopback hub, with the models root redirected into a
 * temporary folder. The fixture serves two variants and records log lines and progress, while the
 * hub keeps the requests it receives. The tests compare these with the files left on disk to tell
 * a fresh download, a cache hit, a repair and a failed repair apart. Offline mode and the
 * registry's base URL are settings shared by the whole process, so each test sets them up and puts
 * them back.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/ml/testing/models_directory_refusal.h"
#include "engine/foundation/system/system_info.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/model_hub.h"
#include "engine/hub/models/model_registry.h"
#include "engine/multilingual/streaming_nemotron_multilingual_asr_manager.h"
#include "engine/multilingual/testing/multilingual_model_folders.h"
#include "platform/files/file_error.h"
#include "platform/log/capture_log_sink.h"
#include "tests/support/loopback_model_hub.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox::variantdownloadtest {
namespace {

namespace fs = std::filesystem;
using Manager = StreamingNemotronMultilingualAsrManager;
using Level = AppLogger::Level;
using testsupport::HubFile;
using testsupport::readFile;
using testsupport::writeFile;

constexpr std::string_view kRepository = "Quarnel/Nemotron-3.5-ASR-Streaming-Multilingual-0.6b-CoreML";

// The hub's copy and the cached copy both come from here, so a byte comparison holds for either.
std::string metadata() { return multilingualtest::metadataJson(multilingualtest::smallConfig()); }
// The small configuration's blank index is 12.
const std::string kFreshTokenizer = R"({"0": "<en>", "4": "\u2581guten", "12": "<blank>"})";
// Id 4 is the surplus entry, as it differs from the blank index; the fresh table has an ordinary
// piece there.
const std::string kCorruptTokenizer = R"({"0": "<en>", "4": "<blank>", "12": "<blank>"})";

// Two variants of the repository as the hub serves them, each with a compiled model and its source.
std::vector<HubFile> hubVariants() {
    std::vector<HubFile> files;
    // The tests reach the first folder with codes such as "fr", "de" and "pt-BR", and the second
    // with "ja" and "ru".
    for (const std::string variant : {"latin/1120ms", "multilingual/560ms"}) {
        files.push_back(HubFile::of(variant + "/metadata.json", metadata()));
        files.push_back(HubFile::of(variant + "/tokenizer.json", kFreshTokenizer));
        // The content names its variant, so a file taken from the wrong folder would show.
        files.push_back(HubFile::of(variant + "/encoder.mlmodelc/coremldata.bin", "compiled " + variant));
        // Served so that a download which failed to skip packages would be noticed.
        files.push_back(HubFile::of(variant + "/encoder.mlpackage/Data/model.mlmodel", "source"));
    }
    return files;
}

class VariantDownloadTest : public ::testing::Test {
    // Downloads refuse models no backend opens: this one stands for a backend that opens them all.
    testsupport::SyntheticModelRegistry modelBackend_;

protected:
    // Both variants are on the hub in every test, which lets a test see that the one not asked for
    // stays away.
    void SetUp() override {
        ModelRegistry::setBaseURL(hub.baseURL());
        for (HubFile& file : hubVariants()) hub.addFile(kRepository, "main", std::move(file));
    }
    // Runs after failed assertions too, so offline mode does not leak into the next test.
    void TearDown() override {
        ModelHub::setOfflineMode(false);
        ModelRegistry::setBaseURL(std::nullopt);
    }

    // Follows from XDG_DATA_HOME, which the fixture points at "data" inside the temporary folder.
    fs::path defaultRoot() const { return temp.path() / "data" / "Coravox" / "Models"; }
    fs::path latin() const { return defaultRoot() / "nemotron-multilingual" / "latin" / "1120ms"; }

    // A cached latin/1120ms holding every file the hub has but the tokenizer, which is `tokenizer`.
    void cacheLatin(std::string_view tokenizer) const {
        // The metadata is what makes the folder count as cached; without it the download would
        // take the fresh path and never look at the tokenizer.
        writeFile(latin() / "metadata.json", metadata());
        writeFile(latin() / "encoder.mlmodelc" / "coremldata.bin", "compiled latin/1120ms");
        writeFile(latin() / "tokenizer.json", tokenizer);
    }

    std::vector<std::string> fileTargets() const {
        std::vector<std::string> targets;
        for (const auto& request : hub.fileRequests()) targets.push_back(request.target);
        return targets;
    }

    std::vector<std::string> lines(Level level) const { return tap.messages(level); }

    // The handler refers to the fixture, so it must not outlive the test.
    ProgressHandler recordProgress() {
        return [this](const DownloadProgress& progress) {
            std::lock_guard lock(progressMutex);
            progressSeen.push_back(progress);
        };
    }
    // Returns a copy made under the lock, so a test can inspect it while reports may still arrive.
    std::vector<DownloadProgress> progress() {
        std::lock_guard lock(progressMutex);
        return progressSeen;
    }

    // Declaration order matters here: the environment variable below is built from this folder's
    // path, and is restored before the folder goes.
    testsupport::TempDir temp;
    testsupport::LoopbackModelHub hub;
    const testsupport::ScopedEnvironmentVariable dataHome{"XDG_DATA_HOME", (temp.path() / "data").string()};
    platform::ScopedLogCapture quiet;
    // Listens to the category the manager logs under, so the expected lists of lines are complete
    // for that category alone.
    ScopedAppLogTap tap{"NemotronMultilingualStreaming"};
    std::mutex progressMutex;
    std::vector<DownloadProgress> progressSeen;
};

// Covers a fresh download and then a cache hit on the same folder.
TEST_F(VariantDownloadTest, AMissingVariantIsFetchedIntoTheModelsRootWithProgress) {
    const fs::path folder = Manager::downloadVariant("fr", 1120, std::nullopt, recordProgress());

    EXPECT_EQ(folder, latin());
    EXPECT_EQ(readFile(folder / "metadata.json"), metadata());
    EXPECT_EQ(readFile(folder / "tokenizer.json"), kFreshTokenizer);
    EXPECT_EQ(readFile(folder / "encoder.mlmodelc" / "coremldata.bin"), "compiled latin/1120ms");
    // Compiled models only, and nothing of the other variant.
    EXPECT_FALSE(fs::exists(folder / "encoder.mlpackage"));
    // Three of the variant's four hub files: metadata, tokenizer and the compiled model. The
    // fourth lies inside the package and is skipped.
    EXPECT_EQ(fileTargets().size(), 3u);
    for (const std::string& target : fileTargets()) {
        EXPECT_NE(target.find("/latin/1120ms/"), std::string::npos) << target;
        EXPECT_EQ(target.find(".mlpackage"), std::string::npos) << target;
    }
    EXPECT_FALSE(fs::exists(defaultRoot() / "nemotron-multilingual" / "multilingual"));
    const std::vector<DownloadProgress> seen = progress();
    ASSERT_FALSE(seen.empty());
    // The last report has to be the finished one, whatever came before it.
    EXPECT_EQ(seen.back().fractionCompleted, 1.0);
    EXPECT_EQ(lines(Level::info),
              (std::vector<std::string>{"Downloading multilingual variant latin/1120ms (.mlmodelc only)..."}));
    EXPECT_TRUE(lines(Level::warning).empty());

    // Another code of the same family is served from the cache: no request, no progress.
    tap.clear();
    // Both request logs are added up, so any contact with the hub would change the sum, not just a
    // file transfer.
    const std::size_t requests = hub.hubRequests().size() + hub.fileRequests().size();
    const std::size_t progressCalls = progress().size();
    // "de" maps to the same folder that "fr" has just filled.
    EXPECT_EQ(Manager::downloadVariant("de", 1120, std::nullopt, recordProgress()), latin());
    EXPECT_EQ(hub.hubRequests().size() + hub.fileRequests().size(), requests);
    EXPECT_EQ(progress().size(), progressCalls);
    EXPECT_EQ(lines(Level::info), (std::vector<std::string>{"Using cached multilingual variant at " + latin().string()}));
}

// A caller's directory replaces only the models root; the repository folder and the variant path
// are still added below it.
TEST_F(VariantDownloadTest, TheCallersFolderIsTheRootAndTheFamilyNamesTheSubFolder) {
    const fs::path own = temp.path() / "own models";
    EXPECT_EQ(Manager::downloadVariant("ja", 560, own), own / "nemotron-multilingual" / "multilingual" / "560ms");
    EXPECT_EQ(readFile(own / "nemotron-multilingual" / "multilingual" / "560ms" / "encoder.mlmodelc" / "coremldata.bin"),
              "compiled multilingual/560ms");
    // With an explicit root the default one is not even created.
    EXPECT_FALSE(fs::exists(defaultRoot()));
    EXPECT_EQ(lines(Level::info),
              (std::vector<std::string>{"Downloading multilingual variant multilingual/560ms (.mlmodelc only)..."}));
}

TEST_F(VariantDownloadTest, OnlyTheMetadataMakesAFolderCachedAndAFreshFailureIsThrown) {
    // Metadata without models: cached, returned untouched, the hub never asked.
    writeFile(latin() / "metadata.json", metadata());
    // The tokenizer is missing as well. An unreadable tokenizer does not count as a duplicate, so
    // no repair starts.
    EXPECT_EQ(Manager::downloadVariant("pt-BR", 1120), latin());
    EXPECT_TRUE(hub.hubRequests().empty());
    EXPECT_TRUE(hub.fileRequests().empty());
    EXPECT_FALSE(fs::exists(latin() / "encoder.mlmodelc"));

    // A missing variant offline: the download's own error.
    ModelHub::setOfflineMode(true);
    // The other variant has no metadata on disk, so this call must go to the hub, and the error
    // comes through unchanged.
    const DownloadError error =
        testsupport::thrownBy<DownloadError>([] { Manager::downloadVariant("ru", 560); });
    EXPECT_EQ(error.kind(), DownloadError::Kind::networkDisabled);
    EXPECT_STREQ(error.what(), "Coravox offline mode: download(nemotron-multilingual/multilingual/560ms) blocked");
    // The second line is logged before the fetch, so it appears although the download was refused.
    EXPECT_EQ(lines(Level::info),
              (std::vector<std::string>{"Using cached multilingual variant at " + latin().string(),
                                        "Downloading multilingual variant multilingual/560ms (.mlmodelc only)..."}));
}

// Checks the duplicate test directly on files, without the hub, and then the package filter.
TEST_F(VariantDownloadTest, ADuplicateBlankIsReadOnlyFromDecimalIdsOfAFlatTable) {
    struct Case {
        std::string tokenizer;
        bool duplicate;
    };
    // The blank index is 12 throughout. "+12" and "012" both read as 12 and are no duplicates. The
    // largest and smallest 64-bit ids are read and differ from 12, while one step beyond either
    // end is no id at all and is passed over. The last table lacks its closing brace and fails to
    // parse.
    const std::vector<Case> cases{
        {R"({"12": "<blank>", "0": "<en>"})", false},
        {kCorruptTokenizer, true},
        {R"({"5": "<blank>"})", true},
        {R"({"+5": "<blank>", "12": "<blank>"})", true},
        {R"({"-1": "<blank>"})", true},
        {R"({"+12": "<blank>", "012": "<blank>"})", false},
        {R"({"9223372036854775807": "<blank>"})", true},
        {R"({"-9223372036854775808": "<blank>"})", true},
        {R"({"9223372036854775808": "<blank>", "-9223372036854775809": "<blank>"})", false},
        {R"({"blank": "<blank>", "": "<blank>", " 5": "<blank>", "5 ": "<blank>", "5.0": "<blank>", "+": "<blank>"})",
         false},
        {R"({"5": "<BLANK>", "6": "<blank> "})", false},
        {R"({"5": "<blank>", "6": 7})", false},
        {R"({"5": "<blank>", "6": {"x": "y"}})", false},
        {R"({"5": {"piece": "<blank>"}})", false},
        {R"(["<en>", "<blank>"])", false},
        {R"({"5": "<blank>")", false},
    };
    const fs::path metadataFile = temp.path() / "metadata.json";
    const fs::path tokenizerFile = temp.path() / "tokenizer.json";
    writeFile(metadataFile, metadata());
    for (const Case& c : cases) {
        writeFile(tokenizerFile, c.tokenizer);
        EXPECT_EQ(Manager::tokenizerHasDuplicateBlank(tokenizerFile, metadataFile), c.duplicate) << c.tokenizer;
    }

    // Unreadable or unusable files never ask for a repair.
    writeFile(tokenizerFile, kCorruptTokenizer);
    // The tokenizer holds a clear duplicate here, so the false answer comes from the missing
    // metadata alone.
    EXPECT_FALSE(Manager::tokenizerHasDuplicateBlank(tokenizerFile, temp.path() / "none.json"));
    EXPECT_FALSE(Manager::tokenizerHasDuplicateBlank(temp.path() / "none.json", metadataFile));
    // Valid JSON of the wrong shape: the configuration cannot be built from an array, and that too
    // means no repair.
    writeFile(metadataFile, "[1, 2]");
    EXPECT_FALSE(Manager::tokenizerHasDuplicateBlank(tokenizerFile, metadataFile));

    // The flag tells whether the download leaves the path out. The bare package folder matches as
    // well as a file inside it.
    for (const auto& [path, skipped] : std::vector<std::pair<std::string, bool>>{
             {"latin/1120ms/encoder.mlpackage/Data/model.mlmodel", true},
             {"latin/1120ms/encoder.mlpackage", true},
             {"latin/1120ms/encoder.mlmodelc/coremldata.bin", false},
             {"latin/1120ms/tokenizer.json", false}}) {
        EXPECT_EQ(Manager::isPackagePath(path), skipped) << path;
    }
}

TEST_F(VariantDownloadTest, ACorruptCachedTokenizerIsFetchedAgain) {
    // The second table has no entry at 12 at all, so a single misplaced "<blank>" must also start
    // a repair.
    for (const std::string& corrupt : {kCorruptTokenizer, std::string(R"({"4": "<blank>"})")}) {
        SCOPED_TRACE(corrupt);
        // Also undoes the previous round, which left a fresh tokenizer in the folder.
        cacheLatin(corrupt);
        // An aside copy left by an interrupted repair goes first.
        writeFile(latin() / "tokenizer.json.corrupt" / "stale", "left over");
        tap.clear();
        // Requests and progress pile up over the rounds, so each round is measured against its own
        // starting counts.
        const std::size_t before = hub.fileRequests().size();
        const std::size_t progressCalls = progress().size();

        EXPECT_EQ(Manager::downloadVariant("es", 1120, std::nullopt, recordProgress()), latin());

        EXPECT_EQ(readFile(latin() / "tokenizer.json"), kFreshTokenizer);
        EXPECT_FALSE(fs::exists(latin() / "tokenizer.json.corrupt"));
        const std::vector<std::string> targets = fileTargets();
        // Exactly one more request: the metadata and the compiled model are already there and are
        // not sent again. It is an assertion because the next line reads the last element.
        ASSERT_EQ(targets.size(), before + 1);
        EXPECT_TRUE(targets.back().ends_with("/latin/1120ms/tokenizer.json")) << targets.back();
        EXPECT_GT(progress().size(), progressCalls);
        const std::string tokenizer = (latin() / "tokenizer.json").string();
        EXPECT_EQ(lines(Level::warning),
                  (std::vector<std::string>{"Cached tokenizer.json at " + tokenizer +
                                            " has a corrupt duplicate '<blank>' entry \u2014 re-downloading the fixed file"}));
        // The only information line: a repair reports neither a fresh download nor a cache hit.
        EXPECT_EQ(lines(Level::info), (std::vector<std::string>{"Repaired tokenizer.json for latin/1120ms"}));
    }
}

// The repair is an attempt: whatever stops the download, the caller still gets the folder with its
// old tokenizer and no exception.
TEST_F(VariantDownloadTest, AFailedRepairPutsTheOldTokenizerBackAndReturnsTheFolder) {
    struct Case {
        std::string name;
        bool offline;
        std::optional<std::string> reason;  // none: only the line's frame is known
    };
    const std::vector<Case> cases{
        {"offline", true, "Coravox offline mode: download(nemotron-multilingual/latin/1120ms) blocked"},
        {"refused by the hub", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cacheLatin(kCorruptTokenizer);
        tap.clear();
        // Set in every round, so the second case goes back online after the first.
        ModelHub::setOfflineMode(c.offline);
        if (!c.offline) {
            testsupport::HttpReply refused;
            refused.status = 403;
            // Only the tokenizer request is refused, so the failure comes from the transfer itself
            // and not from the offline check.
            hub.failNext("latin/1120ms/tokenizer.json", refused);
        }

        EXPECT_EQ(Manager::downloadVariant("it", 1120), latin());

        // The same bytes as before, duplicate included, so the next call will find it and try the
        // repair again.
        EXPECT_EQ(readFile(latin() / "tokenizer.json"), kCorruptTokenizer);
        // The old copy is moved back rather than copied, so nothing is left under the aside name.
        EXPECT_FALSE(fs::exists(latin() / "tokenizer.json.corrupt"));
        EXPECT_TRUE(lines(Level::info).empty());
        const std::vector<std::string> warnings = lines(Level::warning);
        // One warning announces the repair and one reports its failure. The check must stop the
        // test, as both are indexed below.
        ASSERT_EQ(warnings.size(), 2u);
        EXPECT_TRUE(warnings[0].starts_with("Cached tokenizer.json at ")) << warnings[0];
        const std::string head = "Could not re-download tokenizer.json (";
        const std::string tail = "); keeping the cached copy";
        if (c.reason) {
            EXPECT_EQ(warnings[1], head + *c.reason + tail);
        } else {
            EXPECT_TRUE(warnings[1].starts_with(head) && warnings[1].ends_with(tail)) << warnings[1];
            // Longer than the frame alone, so some reason stands between the parentheses even
            // where its wording is not fixed.
            EXPECT_GT(warnings[1].size(), head.size() + tail.size()) << warnings[1];
        }
    }
}

// Unlike a failed download, a failed move of the old tokenizer reaches the caller, as it lies
// before the try block.
TEST_F(VariantDownloadTest, AnAsideMoveThatFailsIsThrownAfterTheWarning) {
    cacheLatin(kCorruptTokenizer);
    // A folder the caller may read but not change; a privileged run drops to a plain user first.
    fs::permissions(temp.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    // Renaming a file needs write permission on its folder, not on the file, so removing it here
    // makes the aside move fail while the tokenizer stays readable.
    fs::permissions(latin(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // Worked out beforehand and passed to the call, so the child process does not need to find the
    // default models folder.
    const fs::path root = defaultRoot();
    const std::string tokenizer = (latin() / "tokenizer.json").string();
    // Dropping privileges cannot be undone, so it happens in a child process. The group goes
    // first, because a plain user could no longer change it. Exit code 3 means the drop failed, 4
    // that nothing was thrown, 5 that something other than a file error was, and 6 that the log
    // lines differ. _Exit skips the destructors, so the child does not tear down the fixture it
    // shares with the parent.
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 && (::setgid(54321) != 0 || ::setuid(54321) != 0)) std::_Exit(3);
            ScopedAppLogTap childTap{"NemotronMultilingualStreaming"};
            try {
                Manager::downloadVariant("en", 1120, root);
                std::_Exit(4);
            } catch (const platform::FileError&) {
            } catch (...) {
                std::_Exit(5);
            }
            const bool warned = childTap.messages(AppLogger::Level::warning) ==
                                std::vector<std::string>{"Cached tokenizer.json at " + tokenizer +
                                                         " has a corrupt duplicate '<blank>' entry \u2014 re-downloading "
                                                         "the fixed file"};
            std::_Exit(warned && childTap.messages(AppLogger::Level::info).empty() ? 0 : 6);
        },
        ::testing::ExitedWithCode(0), "");
    // Gives the owner write access again, without which the files in the folder could not be
    // deleted.
    fs::permissions(latin(), fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(readFile(latin() / "tokenizer.json"), kCorruptTokenizer);
    EXPECT_FALSE(fs::exists(latin() / "tokenizer.json.corrupt"));
    // The move comes before the fetch, so its failure ends the call before the hub is asked.
    EXPECT_TRUE(hub.hubRequests().empty());
    EXPECT_TRUE(hub.fileRequests().empty());
}

// The download does not look at the machine; the refusal comes from the preload that follows, by
// which time the files are in place.
TEST_F(VariantDownloadTest, WithoutAppleSiliconTheVariantIsDownloadedAndThePreloadRefuses) {
    const SystemInfo::ScopedCapabilities intel{
        SystemInfo::Capabilities{.isAppleSilicon = false, .isIntelMac = true, .macOS15OrLater = true}};
    const ASRError error = testsupport::thrownBy<ASRError>([] { Manager::downloadAndPreloadShared("de", 1120); });
    EXPECT_EQ(error.kind(), ASRError::Kind::unsupportedPlatform);
    EXPECT_EQ(error.errorDescription(), "Nemotron multilingual int8 streaming models require Apple Silicon (ANE).");
    // The download stays.
    EXPECT_EQ(readFile(latin() / "metadata.json"), metadata());
    EXPECT_EQ(readFile(latin() / "tokenizer.json"), kFreshTokenizer);
    EXPECT_TRUE(fs::exists(latin() / "encoder.mlmodelc" / "coremldata.bin"));
    EXPECT_EQ(lines(Level::info),
              (std::vector<std::string>{"Downloading multilingual variant latin/1120ms (.mlmodelc only)..."}));
}

// Takes the whole path from an empty cache to loaded models, including the configuration the
// caller chose.
TEST_F(VariantDownloadTest, OnAppleSiliconTheDownloadedFolderIsPreloaded) {
    const SystemInfo::ScopedCapabilities machine{
        SystemInfo::Capabilities{.isAppleSilicon = true, .isIntelMac = false, .macOS15OrLater = true}};
    testsupport::SyntheticModelRegistry registry;
    multilingualtest::Variant variant;
    // Without metadata on disk the variant counts as missing, which forces the download although
    // the networks are already in the folder.
    variant.writeMetadata = false;
    variant.writeTokenizer = false;
    // The networks are served in place; metadata and tokenizer come from the hub.
    const multilingualtest::ModelFolder networks(registry, latin().parent_path(), "1120ms", variant);
    // Replaces the hub's small tokenizer with one made from this variant's pieces, so the decoded
    // text below can only come from the downloaded file.
    hub.changeFile(kRepository, "main",
                   HubFile::of("latin/1120ms/tokenizer.json", multilingualtest::tokenizerJson(variant.pieces)));
    const platform::ml::ModelConfiguration chosen{platform::ml::ComputeUnits::cpuAndGPU, false};

    const SharedNemotronMultilingualModels shared =
        Manager::downloadAndPreloadShared("en-US", 1120, std::nullopt, chosen, recordProgress());

    EXPECT_EQ(shared.config(), variant.config);
    // The caller's configuration has to arrive unchanged, not be replaced by a default.
    EXPECT_EQ(shared.mlConfiguration(), chosen);
    ASSERT_NE(shared.encoder(), nullptr);
    // The encoder is loaded once during the preload.
    EXPECT_EQ(registry.loadCount(networks.bundle(multilingualtest::kEncoder)), 1u);
    EXPECT_EQ(shared.tokenizer()->decode({1, 4, 5}).text, "guten tag");
    EXPECT_FALSE(progress().empty());
    const std::vector<std::string> info = lines(Level::info);
    // At least two, as the preload may log more; only the order of download and preload is fixed.
    ASSERT_GE(info.size(), 2u);
    EXPECT_EQ(info[0], "Downloading multilingual variant latin/1120ms (.mlmodelc only)...");
    EXPECT_EQ(info[1], "Preloading shared Nemotron multilingual models from " + latin().string() + "...");
}

// As a user without a data folder, nothing is fetched and nothing lands in the temporary folder.
TEST_F(VariantDownloadTest, WithoutAUserDataFolderNothingIsDownloadedAnywhere) {
    // Both entry points are tried, since the second reaches the models folder through the first.
    modelstest::expectRefusedWithoutUserDataFolder(temp.path(), {
        [] { Manager::downloadVariant("en", 1120); },
        [] { Manager::downloadAndPreloadShared("zh", 1120); },
    });
    // The models root is worked out before any fetch, so the refusal comes before the hub is
    // contacted.
    EXPECT_TRUE(hub.hubRequests().empty());
    EXPECT_TRUE(hub.fileRequests().empty());
}

}  // namespace
}  // namespace coravox::variantdownloadtest
