#include "engine/tts-kokoro/kokoro_ane_model_cache_migration.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/model_hub.h"
#include "engine/hub/models/model_cache.h"
#include "engine/hub/models/model_names.h"
#include "engine/hub/testing/loopback_hub_session.h"
#include "engine/tts-frontend/kokoro_ane_types.h"
#include "engine/tts-kokoro/testing/kokoro_stage_bundles.h"
#include "platform/concurrency/cancellation_error.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace cache_migration_test {
namespace {

namespace fs = std::filesystem;
using Coordinator = KokoroAneModelCacheMigrationCoordinator;
using Level = AppLogger::Level;

constexpr std::string_view kAlbert = "KokoroAlbert.mlmodelc";
constexpr std::string_view kAlignment = "KokoroAlignment.mlmodelc";
constexpr std::string_view kNoise = "KokoroNoise_v2.mlmodelc";
constexpr std::string_view kProsody = "KokoroProsody_v2.mlmodelc";
constexpr std::string_view kTail = "KokoroTail_v2.mlmodelc";
constexpr std::string_view kVocoder = "KokoroVocoder.mlmodelc";

// The files of an English folder that are no stage bundle; the migration never touches them.
const std::map<std::string, std::string> kMigrationBystanders = {
    {"vocab.json", R"({"a":1})"},
    {"af_heart.bin", "cached heart"},
    {"voices/af_bella.bin", "cached bella"},
    {"g2pw/g2pw.mlmodelc/model.mil", "program without marker"},
};

// The English Kokoro folder in a temp models folder, and the repository on a hub at 127.0.0.1
// with flexible replacements of all seven stage bundles.
class KokoroModelCacheMigrationTest : public ::testing::Test, protected hubtest::LoopbackHubSession {
    // Downloads refuse models no backend opens: this one stands for a backend that opens them all.
    testsupport::SyntheticModelRegistry modelBackend_;

protected:
    KokoroModelCacheMigrationTest() {
        for (const std::string& name : ModelNames::KokoroAne::requiredCoreMLModels()) {
            kokorotest::publishStageBundle(hub, "ANE", name, true);
        }
        hub.addFile(kokorotest::kKokoroRepo, "main", testsupport::HubFile::of("ANE/vocab.json", "hub vocab"));
        hub.addFile(kokorotest::kKokoroRepo, "main", testsupport::HubFile::of("ANE/af_heart.bin", "hub heart"));
        for (const auto& [path, content] : kMigrationBystanders) testsupport::writeFile(repo() / path, content);
    }

    fs::path models() const { return temp.path() / "Models"; }
    fs::path repo() const { return models() / "kokoro-82m-coreml" / "ANE"; }

    void migrate(const ProgressHandler& progress = {}) {
        Coordinator::shared().migrateIfNeeded(Repo::kokoroAne, models(), repo(), progress, context);
    }

    void writeAll(bool flexible) {
        for (const std::string& name : ModelNames::KokoroAne::requiredCoreMLModels()) {
            kokorotest::writeStageBundle(repo(), name, flexible);
        }
    }

    // A backup as a run cut short leaves it: the bundle written, then moved aside (the live path is
    // empty afterwards).
    static void leaveBackup(const fs::path& repoDirectory, std::string_view name, bool flexible) {
        fs::remove_all(repoDirectory / name);
        kokorotest::writeStageBundle(repoDirectory, name, flexible);
        fs::rename(repoDirectory / name, Coordinator::backupPath(repoDirectory, name));
    }

    std::size_t requests() const { return hub.hubRequests().size() + hub.fileRequests().size(); }
    // The repository paths fetched, sorted.
    std::vector<std::string> fetched() const {
        std::vector<std::string> paths = fetchedPaths();
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    std::vector<std::string> backups() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(repo())) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(Coordinator::backupSuffix)) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // Whose bundle is live: "cached …" or "hub …"; none when it is gone.
    std::optional<std::string> origin(std::string_view bundle) const {
        return testsupport::readFile(repo() / bundle / "coremldata.bin");
    }
    void expectBystandersUntouched() const {
        for (const auto& [path, content] : kMigrationBystanders) {
            EXPECT_EQ(testsupport::readFile(repo() / path), content) << path;
        }
    }
    static std::vector<std::string> fetchedBundleFiles(std::initializer_list<std::string_view> bundles) {
        std::vector<std::string> paths;
        for (std::string_view bundle : bundles) {
            paths.push_back("ANE/" + std::string(bundle) + "/coremldata.bin");
            paths.push_back("ANE/" + std::string(bundle) + "/model.mil");
            paths.push_back("ANE/" + std::string(bundle) + "/weights/weight.bin");
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    testsupport::TempDir temp;
};

TEST_F(KokoroModelCacheMigrationTest, MarkerIsTheTwentySevenBytesOfTheFlexibleShapeHeader) {
    EXPECT_EQ(Coordinator::flexibleShapeMarker(), "[FlexibleShapeInformation =");
    EXPECT_EQ(Coordinator::flexibleShapeMarker().size(), 27u);
    EXPECT_EQ(Coordinator::flexibleShapeMarker().data(), Coordinator::flexibleShapeMarker().data());
    EXPECT_EQ(Coordinator::backupPath(repo(), kAlbert), repo() / "KokoroAlbert.mlmodelc.pre-flexible-shape-migration");
}

TEST_F(KokoroModelCacheMigrationTest, LegacyTestReadsTheProgramTextOfPresentBundles) {
    const std::string marker(Coordinator::flexibleShapeMarker());
    const std::string large(8u << 20, 'x');
    struct Case {
        const char* what;
        std::optional<std::string> programText;  // none: the bundle has no "model.mil"
        bool lacks;
    };
    const std::vector<Case> cases = {
        {"marker in the middle", "a\n" + marker + " tuple]\nb", false},
        {"marker at the very start", marker, false},
        {"marker only at the end of 8 MiB", large + marker, false},
        {"no marker", "program(1.3)\n{ func main() {} }\n", true},
        {"the marker without its last byte", large + marker.substr(0, 26), true},
        {"the marker in other case", "[flexibleshapeinformation =", true},
        {"empty program text", "", true},
        {"no model.mil", std::nullopt, true},
    };
    for (const Case& test : cases) {
        const fs::path bundle = repo() / kAlbert;
        fs::remove_all(bundle);
        fs::create_directories(bundle);
        if (test.programText) testsupport::writeFile(bundle / "model.mil", *test.programText);
        EXPECT_EQ(Coordinator::bundleLacksFlexibleShapes(repo(), kAlbert), test.lacks) << test.what;
        EXPECT_EQ(Coordinator::isFlexible(bundle), !test.lacks) << test.what;
    }

    // A missing bundle is the ordinary download's business.
    EXPECT_FALSE(Coordinator::bundleLacksFlexibleShapes(repo(), kTail));
    // A "model.mil" that cannot be read as a file, without blocking on a pipe.
    const fs::path folderProgram = repo() / kNoise / "model.mil";
    fs::create_directories(folderProgram);
    EXPECT_TRUE(Coordinator::bundleLacksFlexibleShapes(repo(), kNoise));
    const fs::path pipe = repo() / kVocoder / "model.mil";
    fs::create_directories(pipe.parent_path());
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_TRUE(Coordinator::bundleLacksFlexibleShapes(repo(), kVocoder));
}

TEST_F(KokoroModelCacheMigrationTest, CleanFoldersAreLeftAloneWithoutLogOrRequest) {
    ScopedAppLogTap tap("KokoroAneModelCacheMigration");
    // No stage bundle at all: the ordinary download fetches them later.
    migrate();
    for (const std::string& name : ModelNames::KokoroAne::requiredCoreMLModels()) EXPECT_FALSE(fs::exists(repo() / name));

    // Every bundle flexible: only the legacy test runs.
    writeAll(true);
    migrate();
    EXPECT_TRUE(tap.lines().empty());
    EXPECT_EQ(requests(), 0u);
    EXPECT_TRUE(backups().empty());
    EXPECT_EQ(origin(kAlbert), kokorotest::bundleTag(kAlbert, "cached"));
    expectBystandersUntouched();
}

TEST_F(KokoroModelCacheMigrationTest, LegacyBundlesAreReplacedAndTheOthersKept) {
    writeAll(true);
    kokorotest::writeStageBundle(repo(), kVocoder, false);
    kokorotest::writeStageBundle(repo(), kAlignment, false);
    fs::remove(repo() / kProsody / "model.mil");  // an unreadable program counts as legacy
    std::atomic<int> progressCalls{0};
    ScopedAppLogTap tap("KokoroAneModelCacheMigration");

    migrate([&](const DownloadProgress&) { ++progressCalls; });

    EXPECT_EQ(tap.messages(Level::warning),
              std::vector<std::string>{"Replacing legacy Kokoro ANE bundles without OS 27 flexible-shape metadata: "
                                       "KokoroAlignment.mlmodelc, KokoroProsody_v2.mlmodelc, KokoroVocoder.mlmodelc"});
    EXPECT_EQ(tap.messages(Level::info), std::vector<std::string>{"Kokoro ANE flexible-shape cache migration completed"});
    EXPECT_GT(progressCalls.load(), 0);
    EXPECT_EQ(fetched(), fetchedBundleFiles({kAlignment, kProsody, kVocoder}));
    for (const std::string& name : ModelNames::KokoroAne::requiredCoreMLModels()) {
        const bool replaced = name == kVocoder || name == kAlignment || name == kProsody;
        EXPECT_EQ(origin(name), kokorotest::bundleTag(name, replaced ? "hub" : "cached")) << name;
        EXPECT_FALSE(Coordinator::bundleLacksFlexibleShapes(repo(), name)) << name;
    }
    EXPECT_TRUE(backups().empty());
    expectBystandersUntouched();

    // Now clean: a second call asks nothing.
    const std::size_t before = requests();
    migrate();
    EXPECT_EQ(requests(), before);
}

TEST_F(KokoroModelCacheMigrationTest, RecoverySettlesBackupsOfAnEarlierRun) {
    writeAll(true);
    // A crash after the download: flexible live bundle, stale backup.
    leaveBackup(repo(), kNoise, false);
    kokorotest::writeStageBundle(repo(), kNoise, true, "replaced");
    {
        ScopedAppLogTap tap("KokoroAneModelCacheMigration");
        migrate();
        EXPECT_TRUE(tap.lines().empty());
        EXPECT_TRUE(backups().empty());
        EXPECT_EQ(origin(kNoise), kokorotest::bundleTag(kNoise, "replaced"));
        EXPECT_EQ(requests(), 0u);
    }

    // A crash during the download: one backup with no live bundle, one with a half-fetched one.
    fs::remove_all(repo() / kAlbert);
    kokorotest::writeStageBundle(repo(), kAlbert, false, "old");
    fs::rename(repo() / kAlbert, Coordinator::backupPath(repo(), kAlbert));
    kokorotest::writeStageBundle(repo(), kTail, false, "old");
    fs::rename(repo() / kTail, Coordinator::backupPath(repo(), kTail));
    testsupport::writeFile(repo() / kTail / "coremldata.bin", "partial");
    ScopedAppLogTap tap("KokoroAneModelCacheMigration");
    migrate();

    EXPECT_EQ(tap.messages(Level::info),
              (std::vector<std::string>{"Recovered interrupted Kokoro ANE cache migration for KokoroAlbert.mlmodelc",
                                        "Recovered interrupted Kokoro ANE cache migration for KokoroTail_v2.mlmodelc",
                                        "Kokoro ANE flexible-shape cache migration completed"}));
    // The restored bundles are legacy, so the same call replaced them.
    EXPECT_EQ(tap.messages(Level::warning),
              std::vector<std::string>{"Replacing legacy Kokoro ANE bundles without OS 27 flexible-shape metadata: "
                                       "KokoroAlbert.mlmodelc, KokoroTail_v2.mlmodelc"});
    EXPECT_EQ(fetched(), fetchedBundleFiles({kAlbert, kTail}));
    EXPECT_EQ(origin(kAlbert), kokorotest::bundleTag(kAlbert, "hub"));
    EXPECT_EQ(origin(kTail), kokorotest::bundleTag(kTail, "hub"));
    EXPECT_TRUE(backups().empty());
    expectBystandersUntouched();
}

// The process killed while the migration waits for any one file of the replacements (between two
// files of a bundle, or between two bundles): the next start, online, ends with every stage
// bundle whole from the hub and no backup left.
TEST_F(KokoroModelCacheMigrationTest, AMigrationKilledBetweenAnyTwoFilesIsWholeAfterTheNextStart) {
    const auto names = ModelNames::KokoroAne::requiredCoreMLModels();
    writeAll(false);
    migrate();
    // Every file a migration fetches, in its order.
    const std::vector<std::string> order = fetchedPaths();
    ASSERT_EQ(order.size(), 3 * names.size());

    for (const std::string& held : order) {
        SCOPED_TRACE("killed waiting for " + held);
        writeAll(false);
        const std::size_t before = hub.fileRequests().size();
        const auto release = std::make_shared<std::atomic<bool>>(false);
        testsupport::HttpReply hold;
        hold.heldUntil = release;
        hub.failNext(held, hold);

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                migrate();
            } catch (...) {
            }
            ::_exit(0);
        }
        const auto arrived = [&] {
            const auto requests = hub.fileRequests();
            return std::any_of(requests.begin() + static_cast<std::ptrdiff_t>(std::min(before, requests.size())),
                               requests.end(),
                               [&](const testsupport::RecordedHttpRequest& r) {
                                   return r.target.find("/resolve/main/" + held) != std::string::npos;
                               });
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!arrived() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const bool reached = arrived();
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        release->store(true);
        ASSERT_TRUE(reached) << "the migration never asked for the file";
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

        migrate();
        for (const std::string& name : names) {
            EXPECT_EQ(origin(name), kokorotest::bundleTag(name, "hub")) << name;
            EXPECT_EQ(testsupport::readFile(repo() / name / "weights" / "weight.bin"), kokorotest::weightsOf(name))
                << name;
            EXPECT_TRUE(Coordinator::isFlexible(repo() / name)) << name;
            EXPECT_FALSE(ModelHub::needsDownload(name, repo())) << name;
        }
        EXPECT_TRUE(backups().empty());
        expectBystandersUntouched();
    }
}

TEST_F(KokoroModelCacheMigrationTest, AFailedDownloadPutsTheOldBundlesBackAndGoesOnWithThem) {
    struct Case {
        const char* what;
        std::function<void(testsupport::LoopbackModelHub&)> fault;
        std::string reason;  // what the warning quotes
        bool requestsMade;
    };
    const std::vector<Case> cases = {
        {"the last moved bundle missing on the hub",
         [](testsupport::LoopbackModelHub& server) {
             server.failNext("ANE/KokoroVocoder.mlmodelc/model.mil", testsupport::LoopbackModelHub::htmlPage(404));
         },
         "", true},
        {"offline", [](testsupport::LoopbackModelHub&) { ModelHub::setOfflineMode(true); },
         "Coravox offline mode: download(kokoro-82m-coreml/ANE) blocked", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        writeAll(true);
        for (std::string_view legacy : {kAlbert, kTail, kVocoder}) kokorotest::writeStageBundle(repo(), legacy, false);
        const std::size_t before = requests();
        test.fault(hub);
        ScopedAppLogTap tap("KokoroAneModelCacheMigration");

        EXPECT_NO_THROW(migrate());
        ModelHub::setOfflineMode(false);

        EXPECT_EQ(requests() > before, test.requestsMade);
        for (std::string_view legacy : {kAlbert, kTail, kVocoder}) {
            EXPECT_EQ(origin(legacy), kokorotest::bundleTag(legacy, "cached")) << legacy;
            EXPECT_TRUE(Coordinator::bundleLacksFlexibleShapes(repo(), legacy)) << legacy;
            const std::vector<std::string> parts = {"coremldata.bin", "model.mil", "weights"};
            std::vector<std::string> present;
            for (const auto& entry : fs::directory_iterator(repo() / legacy)) {
                present.push_back(entry.path().filename().string());
            }
            std::sort(present.begin(), present.end());
            EXPECT_EQ(present, parts) << legacy;  // nothing half-fetched left inside
        }
        EXPECT_TRUE(backups().empty());
        const std::vector<std::string> warnings = tap.messages(Level::warning);
        ASSERT_EQ(warnings.size(), 2u);
        EXPECT_TRUE(warnings[1].starts_with("Could not refresh legacy Kokoro ANE bundles (" + test.reason))
            << warnings[1];
        EXPECT_TRUE(warnings[1].ends_with("); keeping the cached bundles")) << warnings[1];
        EXPECT_TRUE(tap.messages(Level::error).empty());
        EXPECT_TRUE(tap.messages(Level::info).empty());
        expectBystandersUntouched();
    }
}

TEST_F(KokoroModelCacheMigrationTest, AFailedDownloadStillFailsWhenABundleCannotGoBackOrOnAStop) {
    {
        SCOPED_TRACE("a bundle that cannot go back");
        writeAll(true);
        for (std::string_view legacy : {kAlbert, kVocoder}) kokorotest::writeStageBundle(repo(), legacy, false);
        hub.failNext("ANE/KokoroVocoder.mlmodelc/model.mil", testsupport::LoopbackModelHub::htmlPage(404));
        bool blocked = false;
        ScopedAppLogTap tap("KokoroAneModelCacheMigration");
        // Once the bundles are aside, a dangling link takes Albert's place: no folder moves onto it.
        EXPECT_ANY_THROW(migrate([&](const DownloadProgress&) {
            if (!blocked) fs::create_symlink(temp.path() / "nowhere", repo() / kAlbert);
            blocked = true;
        }));
        EXPECT_EQ(tap.messages(Level::error).size(), 1u);
        EXPECT_EQ(origin(kVocoder), kokorotest::bundleTag(kVocoder, "cached"));
        EXPECT_EQ(backups(), std::vector<std::string>{"KokoroAlbert.mlmodelc.pre-flexible-shape-migration"});
        fs::remove(repo() / kAlbert);
        fs::rename(Coordinator::backupPath(repo(), kAlbert), repo() / kAlbert);
    }
    {
        SCOPED_TRACE("a stop request");
        writeAll(true);
        for (std::string_view legacy : {kAlbert, kVocoder}) kokorotest::writeStageBundle(repo(), legacy, false);
        std::stop_source stop;
        ModelHub::TransferContext stopping = context;
        stopping.stop = stop.get_token();
        EXPECT_THROW(Coordinator::shared().migrateIfNeeded(
                         Repo::kokoroAne, models(), repo(), [&](const DownloadProgress&) { stop.request_stop(); },
                         stopping),
                     platform::CancellationError);
        for (std::string_view legacy : {kAlbert, kVocoder}) {
            EXPECT_EQ(origin(legacy), kokorotest::bundleTag(legacy, "cached")) << legacy;
        }
        EXPECT_TRUE(backups().empty());
    }
}

TEST_F(KokoroModelCacheMigrationTest, AnInterruptedReplacementWithTheMarkerIsNoFinishedBundle) {
    writeAll(true);
    // The backup holds the whole legacy bundle; the live one only its program text (with the
    // marker) and a weight file still on its way.
    leaveBackup(repo(), kAlbert, false);
    testsupport::writeFile(repo() / kAlbert / "model.mil", kokorotest::programText(true));
    testsupport::writeFile(repo() / kAlbert / "coremldata.bin", kokorotest::bundleTag(kAlbert, "hub"));
    testsupport::writeFile(repo() / kAlbert / "weights" / "weight.bin.partial", "half");
    ModelHub::setOfflineMode(true);
    ScopedAppLogTap tap("KokoroAneModelCacheMigration");

    EXPECT_NO_THROW(Coordinator::shared().recoverInterruptedMigration(repo(), ModelNames::KokoroAne::requiredCoreMLModels()));
    ModelHub::setOfflineMode(false);

    EXPECT_EQ(origin(kAlbert), kokorotest::bundleTag(kAlbert, "cached"));
    EXPECT_FALSE(fs::exists(repo() / kAlbert / "weights" / "weight.bin.partial"));
    EXPECT_EQ(testsupport::readFile(repo() / kAlbert / "weights" / "weight.bin"), kokorotest::weightsOf(kAlbert));
    EXPECT_TRUE(backups().empty());
    EXPECT_EQ(tap.messages(Level::info),
              std::vector<std::string>{"Recovered interrupted Kokoro ANE cache migration for KokoroAlbert.mlmodelc"});
}

TEST_F(KokoroModelCacheMigrationTest, ReplacementsWithoutTheMarkerAreRejected) {
    writeAll(true);
    for (std::string_view legacy : {kAlbert, kNoise, kVocoder}) kokorotest::writeStageBundle(repo(), legacy, false);
    hub.changeFile(kokorotest::kKokoroRepo, "main",
                   testsupport::HubFile::of("ANE/KokoroVocoder.mlmodelc/model.mil", kokorotest::programText(false)));
    hub.changeFile(kokorotest::kKokoroRepo, "main",
                   testsupport::HubFile::of("ANE/KokoroAlbert.mlmodelc/model.mil", kokorotest::programText(false)));
    ScopedAppLogTap tap("KokoroAneModelCacheMigration");

    const auto error = testsupport::thrownBy<KokoroAneError>([&] { migrate(); });

    EXPECT_EQ(error.kind(), KokoroAneError::Kind::downloadFailed);
    EXPECT_EQ(error.message(),
              "Replacement bundles still lack FlexibleShapeInformation: KokoroAlbert.mlmodelc, KokoroVocoder.mlmodelc");
    for (std::string_view legacy : {kAlbert, kNoise, kVocoder}) {
        EXPECT_EQ(origin(legacy), kokorotest::bundleTag(legacy, "cached")) << legacy;
    }
    EXPECT_TRUE(backups().empty());
    EXPECT_TRUE(tap.messages(Level::info).empty());
    expectBystandersUntouched();
}

TEST_F(KokoroModelCacheMigrationTest, AFailedMoveRestoresTheBundlesMovedBefore) {
    writeAll(true);
    kokorotest::writeStageBundle(repo(), kAlbert, false);
    kokorotest::writeStageBundle(repo(), kAlignment, false);
    // A dangling link where the second backup goes: no backup to recover, and no folder moves onto it.
    fs::create_symlink(temp.path() / "nowhere", Coordinator::backupPath(repo(), kAlignment));

    EXPECT_THROW(migrate(), fs::filesystem_error);

    EXPECT_EQ(origin(kAlbert), kokorotest::bundleTag(kAlbert, "cached"));
    EXPECT_EQ(origin(kAlignment), kokorotest::bundleTag(kAlignment, "cached"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(Coordinator::backupPath(repo(), kAlbert))));
    EXPECT_EQ(requests(), 0u);
}

TEST_F(KokoroModelCacheMigrationTest, ARestoreThatFailsIsLoggedAndKeepsItsBackup) {
    // A dangling link at a live path counts as no bundle, and no folder moves onto it.
    for (std::string_view name : {kAlbert, kTail}) {
        leaveBackup(repo(), name, false);
    }
    fs::create_symlink(temp.path() / "nowhere", repo() / kAlbert);
    testsupport::writeFile(repo() / kTail / "coremldata.bin", "partial");
    ScopedAppLogTap tap("KokoroAneModelCacheMigration");

    EXPECT_NO_THROW(Coordinator::shared().rollBack({std::string(kAlbert), std::string(kTail)}, repo()));

    EXPECT_EQ(origin(kTail), kokorotest::bundleTag(kTail, "cached"));
    const std::vector<std::string> errors = tap.messages(Level::error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("Failed to roll back Kokoro ANE cache migration for KokoroAlbert.mlmodelc: "))
        << errors[0];
    EXPECT_GT(errors[0].size(), std::string_view("Failed to roll back Kokoro ANE cache migration for ").size() +
                                    kAlbert.size() + 2);
    EXPECT_EQ(backups(), std::vector<std::string>{"KokoroAlbert.mlmodelc.pre-flexible-shape-migration"});
}

TEST_F(KokoroModelCacheMigrationTest, ARecoveryThatCannotRestoreStopsTheMigration) {
    writeAll(true);
    for (std::string_view name : {kAlbert, kAlignment, kVocoder}) {
        fs::remove_all(repo() / name);
        leaveBackup(repo(), name, false);
    }
    fs::create_symlink(temp.path() / "nowhere", repo() / kAlignment);
    ScopedAppLogTap tap("KokoroAneModelCacheMigration");

    EXPECT_THROW(migrate(), fs::filesystem_error);

    // Names before the failing one are settled, later ones not visited; nothing was fetched.
    EXPECT_EQ(tap.messages(Level::info),
              std::vector<std::string>{"Recovered interrupted Kokoro ANE cache migration for KokoroAlbert.mlmodelc"});
    EXPECT_TRUE(tap.messages(Level::warning).empty());
    EXPECT_EQ(origin(kAlbert), kokorotest::bundleTag(kAlbert, "cached"));
    EXPECT_EQ(backups(), (std::vector<std::string>{"KokoroAlignment.mlmodelc.pre-flexible-shape-migration",
                                                   "KokoroVocoder.mlmodelc.pre-flexible-shape-migration"}));
    EXPECT_EQ(requests(), 0u);
}

TEST_F(KokoroModelCacheMigrationTest, OneFolderMigratesOnceWhileASecondCallWaits) {
    writeAll(false);
    // A slow file keeps the first call in its download.
    testsupport::HubFile slow = testsupport::HubFile::of("ANE/KokoroVocoder.mlmodelc/coremldata.bin",
                                                         kokorotest::bundleTag(kVocoder, "hub"));
    slow.trickleChunk = 4;
    slow.trickleDelay = std::chrono::milliseconds(40);
    hub.changeFile(kokorotest::kKokoroRepo, "main", slow);
    ScopedAppLogTap tap("KokoroAneModelCacheMigration");

    std::promise<void> downloading;
    std::future<void> downloadStarted = downloading.get_future();
    std::atomic<bool> signalled{false};
    auto first = std::async(std::launch::async, [&] {
        migrate([&](const DownloadProgress&) {
            if (!signalled.exchange(true)) downloading.set_value();
        });
    });
    downloadStarted.wait();
    auto second = std::async(std::launch::async, [&] { migrate(); });
    EXPECT_NO_THROW(first.get());
    EXPECT_NO_THROW(second.get());

    EXPECT_EQ(tap.messages(Level::warning).size(), 1u);
    EXPECT_EQ(tap.messages(Level::info), std::vector<std::string>{"Kokoro ANE flexible-shape cache migration completed"});
    std::vector<std::string> all;
    for (const std::string& name : ModelNames::KokoroAne::requiredCoreMLModels()) {
        for (const char* part : {"coremldata.bin", "model.mil", "weights/weight.bin"}) {
            all.push_back("ANE/" + name + "/" + part);
        }
        EXPECT_EQ(origin(name), kokorotest::bundleTag(name, "hub")) << name;
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(fetched(), all);  // each file once
    EXPECT_TRUE(backups().empty());
    expectBystandersUntouched();
}

TEST_F(KokoroModelCacheMigrationTest, OtherFoldersProceedWhileOneDownloads) {
    writeAll(false);
    const fs::path mandarin = models() / "kokoro-82m-coreml" / "ANE-zh";
    for (const std::string& name : ModelNames::KokoroAne::requiredCoreMLModels()) {
        kokorotest::writeStageBundle(mandarin, name, true);
    }
    leaveBackup(mandarin, kNoise, false);
    kokorotest::writeStageBundle(mandarin, kNoise, true);

    std::promise<void> downloading;
    std::future<void> downloadStarted = downloading.get_future();
    std::promise<void> otherDone;
    std::future<void> otherDoneSeen = otherDone.get_future();
    std::atomic<bool> signalled{false};
    std::atomic<bool> otherFinishedDuringDownload{false};
    auto english = std::async(std::launch::async, [&] {
        migrate([&](const DownloadProgress&) {
            if (signalled.exchange(true)) return;
            downloading.set_value();
            // Held up until the other folder's call is through (or clearly stuck behind this one).
            otherFinishedDuringDownload =
                otherDoneSeen.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        });
    });
    downloadStarted.wait();
    Coordinator::shared().migrateIfNeeded(Repo::kokoroAneZh, models(), mandarin, {}, context);
    otherDone.set_value();
    EXPECT_NO_THROW(english.get());

    EXPECT_TRUE(otherFinishedDuringDownload.load());
    EXPECT_FALSE(fs::exists(Coordinator::backupPath(mandarin, kNoise)));  // its stale backup went
    EXPECT_EQ(origin(kAlbert), kokorotest::bundleTag(kAlbert, "hub"));
}

}  // namespace
}  // namespace cache_migration_test
}  // namespace coravox
