/*
 * Exercises both ways of loading, loadModels and loadWithRecovery, against a temporary cache
 * folder, a loopback hub and a backend that reads real files from disk. The fixture wires these
 * together and passes them in through the base URL, the backend registration and the
 * TransferContext. A test typically prepares the folder and the hub, runs a load, then compares
 * four traces: the backend's list of opened paths, the hub's requests, the console lines and the
 * files left on disk. Base URL and offline mode are global settings, so TearDown restores them
 * after each test.
 */
#include "engine/hub/models/model_loading.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/foundation/core/repo.h"
#include "engine/hub/download/model_hub.h"
#include "engine/hub/models/model_names.h"
#include "engine/hub/models/model_registry.h"
#include "engine/hub/testing/console_lines.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/ml/ml_error.h"
#include "platform/ml/model_loader.h"
#include "platform/net/net_error.h"
#include "tests/support/loopback_model_hub.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;

using platform::ml::ComputeUnits;
using platform::ml::ModelConfiguration;
using testsupport::HubFile;
using testsupport::LoopbackModelHub;
using testsupport::readFile;
using testsupport::writeFile;

// Opens any ".mlmodelc" folder from its "coremldata.bin"; a bundle whose data says "broken"
// cannot be opened, and `failure`, when set, is what every open throws.
class DiskBackend : public platform::ml::ModelBackend {
public:
    std::string_view name() const override { return "disk-test"; }
    // The format check that runs before any download asks this, so compiled bundles pass it for as
    // long as the backend is registered.
    bool opensFormat(platform::ml::ModelFormat format) const override {
        return format == platform::ml::ModelFormat::compiledBundle;
    }
    bool canOpen(const fs::path& location) const override { return location.extension() == ".mlmodelc"; }
    // Records the call before anything can throw, so failed opens are counted as well; the tests
    // rely on that to count attempts.
    std::shared_ptr<platform::ml::Model> open(const fs::path& location,
                                              const ModelConfiguration& configuration) const override {
        {
            std::lock_guard guard(mutex_);
            opened_.push_back(location);
            configurations_.push_back(configuration);
        }
        // Runs after the lock is released, so the callback may throw or call opened() without
        // holding up or deadlocking on the mutex.
        if (failure) failure();
        if (readFile(location / "coremldata.bin") == "broken") {
            throw std::runtime_error("cannot open " + location.filename().string());
        }
        // The model keeps the configuration it was opened with, which lets a test read back what
        // loadModels passed down.
        return std::make_shared<testsupport::SyntheticModel>(
            platform::ml::ModelDescription{}, [](const auto&, auto*, auto&) {}, configuration);
    }

    std::vector<fs::path> opened() const {
        std::lock_guard guard(mutex_);
        return opened_;
    }
    std::vector<ModelConfiguration> configurations() const {
        std::lock_guard guard(mutex_);
        return configurations_;
    }

    // Set and cleared by the test between loads; the mutex does not cover it.
    std::function<void()> failure;

private:
    // Mutable, like the two lists below, because open() is const and still has to record its
    // calls.
    mutable std::mutex mutex_;
    mutable std::vector<fs::path> opened_;
    mutable std::vector<ModelConfiguration> configurations_;
};

// Returns an empty string instead of dereferencing begin() of an empty set. SetUp asserts that
// there is exactly one name, so in the tests this is the whole standard set of the repository.
std::string vadModel() {
    const ModelNames::NameSet names = ModelNames::requiredModelNames(Repo::vad);
    return names.empty() ? std::string() : *names.begin();
}

class ModelLoadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ModelRegistry::setBaseURL(hub.baseURL());
        // Replaces real waiting: each delay is stored in seconds and the call returns at once, so
        // a test can also assert that no retry wait took place.
        sleep = [this](std::chrono::nanoseconds delay, const std::stop_token&) {
            sleeps.push_back(std::chrono::duration<double>(delay).count());
        };
        // The context holds a pointer to the fixture's member, so `sleep` has to live as long as
        // the context is used.
        context.sleep = &sleep;
        context.environment = fixedEnvironment({{"HF_TOKEN", "hub-secret"}});
        // Several tests treat {vad} as everything the repository requires; a second standard name
        // would make their expected lists and counts wrong.
        ASSERT_EQ(ModelNames::requiredModelNames(Repo::vad).size(), 1u);
    }
    void TearDown() override {
        // Undone for the next test, which would otherwise talk to a hub that no longer exists or
        // start in offline mode.
        ModelRegistry::setBaseURL(std::nullopt);
        ModelHub::setOfflineMode(false);
    }

    // Mirrors how the loader builds its folder: the directory passed in, then the folder name of
    // the repository.
    fs::path folder(Repo repo) const { return temp.path() / "models" / fs::path(std::string(folderName(repo))); }
    // Any data except "broken" gives a bundle that DiskBackend opens.
    static void writeModel(const fs::path& repoFolder, const std::string& name, std::string_view data = "ok") {
        testsupport::writeCompiledBundle(repoFolder / name, data);
    }
    // Every standard name of the repository and the extra ones, as compiled folders.
    void writeComplete(Repo repo, const std::set<std::string>& extra = {}) const {
        for (const std::string& name : ModelNames::requiredModelNames(repo)) writeModel(folder(repo), name);
        for (const std::string& name : extra) writeModel(folder(repo), name);
    }

    template <class Result>
    Result withRecovery(Repo repo, const std::set<std::string>& requiredFiles, std::function<Result()> load,
                        const ProgressHandler& progress = {}) {
        return ModelHub::loadWithRecovery<Result>(repo, temp.path() / "models", requiredFiles, std::nullopt, {},
                                                  progress, load, context);
    }
    ModelHub::LoadedModels models(Repo repo, const std::vector<std::string>& names,
                                  const ProgressHandler& progress = {}) {
        return ModelHub::loadModels(repo, names, temp.path() / "models", ComputeUnits::cpuAndGPU, std::nullopt, {},
                                    progress, context);
    }

    LoopbackModelHub hub;
    testsupport::TempDir temp;
    // Declared before `registration`, which is initialised from it. Members are destroyed in
    // reverse order, so the registration goes first.
    std::shared_ptr<DiskBackend> backend = std::make_shared<DiskBackend>();
    platform::ml::ModelBackendRegistration registration = platform::ml::registerModelBackend(backend);
    std::vector<double> sleeps;
    ModelHub::Sleep sleep;
    ModelHub::TransferContext context;
    hubtest::ScopedConsoleLines console;
};

// The list names one model twice and includes one that is not standard, to tell apart what is
// counted per list entry and what per name.
TEST_F(ModelLoadingTest, ACompleteCacheLoadsEveryEntryInOrderWithOneConfiguration) {
    const std::string vad = vadModel();
    writeComplete(Repo::vad, {"Extra.mlmodelc"});
    std::vector<DownloadProgress> reports;
    const auto loaded = models(Repo::vad, {vad, "Extra.mlmodelc", vad},
                               [&](const DownloadProgress& progress) { reports.push_back(progress); });

    // Three entries but two distinct names: the map keeps one model per name, while the backend
    // below sees all three opens in list order.
    EXPECT_EQ(loaded.size(), 2u);
    ASSERT_TRUE(loaded.contains(vad) && loaded.contains("Extra.mlmodelc"));
    EXPECT_EQ(loaded.at("Extra.mlmodelc")->configuration(), (ModelConfiguration{ComputeUnits::cpuAndGPU, true}));
    EXPECT_EQ(backend->opened(), (std::vector<fs::path>{folder(Repo::vad) / vad, folder(Repo::vad) / "Extra.mlmodelc",
                                                        folder(Repo::vad) / vad}));
    EXPECT_THAT(backend->configurations(), ::testing::Each(ModelConfiguration{ComputeUnits::cpuAndGPU, true}));

    std::vector<double> fractions;
    std::vector<DownloadPhase> phases;
    for (const DownloadProgress& report : reports) {
        fractions.push_back(report.fractionCompleted);
        phases.push_back(report.phase);
    }
    // The first 0.5 is the cache hit. The three compile reports follow at 0.5 + 0.5 * index / 3,
    // which gives 0.5, 2/3 and 5/6, and 1.0 closes the pass.
    EXPECT_THAT(fractions, ::testing::Pointwise(::testing::DoubleEq(),
                                                std::vector<double>{0.5, 0.5, 2.0 / 3.0, 5.0 / 6.0, 1.0}));
    EXPECT_EQ(phases, (std::vector<DownloadPhase>{DownloadPhase::downloading(0, 0), DownloadPhase::compiling(vad),
                                                  DownloadPhase::compiling("Extra.mlmodelc"),
                                                  DownloadPhase::compiling(vad), DownloadPhase::compiling("")}));

    // An empty list still tests the standard names and finds them, so just the cache hit and the
    // closing report remain.
    reports.clear();
    EXPECT_TRUE(models(Repo::vad, {}, [&](const DownloadProgress& progress) { reports.push_back(progress); }).empty());
    EXPECT_EQ(reports, (std::vector<DownloadProgress>{{0.5, DownloadPhase::downloading(0, 0)},
                                                      {1.0, DownloadPhase::compiling("")}}));
    EXPECT_TRUE(hub.hubRequests().empty());
    EXPECT_EQ(console.take(), std::vector<std::string>{});
}

// Runs each cache state through both entry points, because they use different tests for a missing
// name and can disagree about the same folder.
TEST_F(ModelLoadingTest, OfflineTheCacheTestDecidesBetweenLoadingAndReportingWhatIsMissing) {
    const std::string pinned(revision(Repo::diarizer));
    // A repository on "main" counts as current without a marker, so the marker cases need one
    // whose revision is something else.
    ASSERT_NE(pinned, "main");
    const std::set<std::string> required{"Seg.mlmodelc", "config.json"};
    // In ascending byte order, as the loader reports it: the capital S sorts before the small c.
    const std::vector<std::string> all{"Seg.mlmodelc", "config.json"};
    struct Case {
        const char* name;
        Repo repo;
        std::optional<std::string> marker;
        bool partialInsideModel;
        std::vector<std::string> missingForRecovery;  // empty: loads
        bool missingForModels;                         // loadModels: every tested name missing
    };
    // Where the revision is not current, every tested name is reported although all files are on
    // disk. The last case has a current revision and differs only by a partial file inside the
    // bundle.
    const Case cases[] = {
        {"main without marker is current", Repo::vad, std::nullopt, false, {}, false},
        {"pinned without marker", Repo::diarizer, std::nullopt, false, all, true},
        {"marker of the revision and a line feed", Repo::diarizer, pinned + "\n", false, {}, false},
        {"marker of another revision", Repo::diarizer, "0123abc", false, all, true},
        {"marker that is not UTF-8", Repo::diarizer, "\xff\xfe", false, all, true},
        {"compiled folder with a partial file: missing for one, present for the other", Repo::vad, std::nullopt,
         true, {"Seg.mlmodelc"}, false},
    };
    ModelHub::setOfflineMode(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from an empty folder, so a marker or partial file from the case before
        // cannot decide this one.
        fs::remove_all(temp.path() / "models");
        const fs::path repoFolder = folder(c.repo);
        // All files are complete at this point; only the marker and the partial file written below
        // vary the outcome.
        writeComplete(c.repo, {"Seg.mlmodelc"});
        writeFile(repoFolder / "config.json", "{}");
        if (c.marker) writeFile(repoFolder / ".coravox-revision", *c.marker);
        if (c.partialInsideModel) writeFile(repoFolder / "Seg.mlmodelc" / "weights" / "weight.bin.partial", "12");
        const std::string where = repoFolder.string();

        int loads = 0;
        try {
            EXPECT_EQ(withRecovery<int>(c.repo, required, [&] { return ++loads; }), 1);
            // Reached only when the load succeeded, so it fails for a case that should have
            // reported missing names.
            EXPECT_TRUE(c.missingForRecovery.empty());
        } catch (const DownloadError& error) {
            EXPECT_EQ(error.kind(), DownloadError::Kind::modelMissing);
            EXPECT_EQ(error.repo(), folderName(c.repo));
            EXPECT_EQ(error.missing(), c.missingForRecovery);
            // The cache check throws before the load function is called.
            EXPECT_EQ(loads, 0);
            std::string list;
            // Rebuilds the quoted list of the log line: the first name gets a plain quote, later
            // ones a comma and a space before it.
            for (const std::string& name : c.missingForRecovery) list += (list.empty() ? "\"" : ", \"") + name + "\"";
            EXPECT_EQ(console.take(), std::vector<std::string>{"[ERROR] [Coravox.DownloadUtils] Offline mode: required "
                                                               "models missing or incomplete at " +
                                                               where + ": [" + list + "]"});
        }

        // loadModels tests the standard names as well as the requested one, so its missing list is
        // longer than the request.
        std::set<std::string> tested = ModelNames::requiredModelNames(c.repo);
        tested.insert("Seg.mlmodelc");
        try {
            EXPECT_EQ(models(c.repo, {"Seg.mlmodelc"}).size(), 1u);
            EXPECT_FALSE(c.missingForModels);
        } catch (const DownloadError& error) {
            EXPECT_TRUE(c.missingForModels);
            EXPECT_EQ(error.kind(), DownloadError::Kind::modelMissing);
            EXPECT_EQ(error.missing(), std::vector<std::string>(tested.begin(), tested.end()));
            // The pass's failure goes through the recovery, which keeps the cache offline.
            const auto lines = console.take();
            // Two lines, unlike the single one above: loadPass logs and throws inside the try
            // block of loadModels, and the recovery then adds its own warning.
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_EQ(lines[0].rfind("[ERROR] [Coravox.DownloadUtils] Offline mode: required models missing at " +
                                         where + ": [\"",
                                     0),
                      0u)
                << lines[0];
            EXPECT_EQ(lines[1], std::string("[WARN] [Coravox.DownloadUtils] Offline mode: load failed and re-download "
                                            "blocked. ") +
                                    error.what());
        }
        EXPECT_TRUE(fs::exists(repoFolder / "Seg.mlmodelc" / "coremldata.bin")) << "never deleted offline";
        // Both handlers have already taken their lines, so anything left here is unexpected
        // output, for example from a load that succeeded.
        EXPECT_EQ(console.take(), std::vector<std::string>{});
    }
    EXPECT_TRUE(hub.hubRequests().empty());
}

// Each failure is injected by two routes, first thrown by the load function and then by the
// backend's open(), and the outcomes are compared.
TEST_F(ModelLoadingTest, AFirstFailureThatADownloadCannotCureKeepsTheCacheAndIsReported) {
    struct Case {
        const char* name;
        bool offline;
        std::function<void()> fail;
        std::vector<std::string> lines;
    };
    const std::system_error full(ENOSPC, std::generic_category(), "write weights");
    const DownloadError quota = DownloadError::downloadFailed(
        "weights.bin", std::make_exception_ptr(std::filesystem::filesystem_error(
                           "cannot write", std::error_code(EDQUOT, std::generic_category()))));
    // The cancellation case expects no console line because the recovery logs it at info level,
    // while the transient and offline cases are logged as warnings.
    const Case cases[] = {
        {"cancellation", false, [] { throw platform::CancellationError(); }, {}},
        {"transient network error", false,
         [] { throw platform::NetError(platform::NetErrorKind::timedOut, "the request timed out"); },
         {"[WARN] [Coravox.DownloadUtils] Load failed with transient network error; preserving model cache for "
          "resume. the request timed out"}},
        {"any failure in offline mode", true, [] { throw std::runtime_error("bad weights"); },
         {"[WARN] [Coravox.DownloadUtils] Offline mode: load failed and re-download blocked. bad weights"}},
        {"a model this system cannot open", false,
         [] { throw platform::ml::MLError(platform::ml::MLError::Kind::unsupportedModel, "no backend opens it"); },
         {"[WARN] [Coravox.DownloadUtils] Load failed with a model this system cannot open; preserving model "
          "cache. no backend opens it"}},
        {"a full disk", false, [full] { throw full; },
         {"[WARN] [Coravox.DownloadUtils] Load failed because the disk is full; preserving model cache. " +
          std::string(full.what())}},
        {"an exhausted quota beneath a download failure", false, [quota] { throw quota; },
         {"[WARN] [Coravox.DownloadUtils] Load failed because the disk is full; preserving model cache. " +
          std::string(quota.what())}},
    };
    const std::string vad = vadModel();
    // Written once, before the loop: the cases share this cache and each one is expected to leave
    // it in place.
    writeComplete(Repo::vad);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHub::setOfflineMode(c.offline);
        int loads = 0;
        std::string recoveryFailure;
        try {
            withRecovery<int>(Repo::vad, {vad}, [&]() -> int {
                ++loads;
                c.fail();
                return 0;
            });
        } catch (const std::exception& error) {
            recoveryFailure = error.what();
        }
        // A single run means the failure was rethrown without a second attempt.
        EXPECT_EQ(loads, 1);
        EXPECT_EQ(console.take(), c.lines);

        backend->failure = c.fail;
        // The backend's list grows over the whole test, so the check below compares against the
        // count taken here.
        const std::size_t opened = backend->opened().size();
        std::string modelsFailure;
        try {
            models(Repo::vad, {vad});
        } catch (const std::exception& error) {
            modelsFailure = error.what();
        }
        // Cleared before the next case, whose first half must fail through its own load function
        // alone.
        backend->failure = nullptr;
        EXPECT_EQ(backend->opened().size(), opened + 1);
        // Callers of either entry point see the same exception text, which is the original failure
        // and not a wrapper.
        EXPECT_EQ(modelsFailure, recoveryFailure);
        EXPECT_FALSE(recoveryFailure.empty());
        EXPECT_EQ(console.take(), c.lines);
        EXPECT_TRUE(fs::exists(folder(Repo::vad) / vad / "coremldata.bin"));
    }
    EXPECT_TRUE(hub.hubRequests().empty());
}

TEST_F(ModelLoadingTest, AFamilyThatNoBackendOpensFailsBeforeTheFirstByte) {
    // The hub does offer the model, so a refusal can only come from the missing backend and not
    // from a failed download.
    hub.addFile("Quarnel/silero-vad-coreml", "main", HubFile::of(vadModel() + "/coremldata.bin", "ok"));
    registration = {};  // this system's own: no backend for compiled bundles
    const std::string vad = vadModel();
    const std::string line = "[ERROR] [Coravox.DownloadUtils] Cannot use " + std::string(folderName(Repo::vad)) +
                             ": no model backend on this system opens " + vad + ", so nothing is downloaded.";
    const auto expectRefused = [&](const std::function<void()>& call) {
        try {
            call();
            ADD_FAILURE() << "a model nothing here opens was fetched";
        } catch (const platform::ml::MLError& error) {
            EXPECT_EQ(error.kind(), platform::ml::MLError::Kind::unsupportedModel);
        }
        // Searches for the line instead of comparing the whole list, so other console output does
        // not matter here.
        const std::vector<std::string> lines = console.take();
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << ::testing::PrintToString(lines);
    };
    int loads = 0;
    expectRefused([&] { models(Repo::vad, {vad}); });
    expectRefused([&] { withRecovery<int>(Repo::vad, {vad}, [&] { return ++loads; }); });
    EXPECT_EQ(loads, 0);
    EXPECT_TRUE(hub.hubRequests().empty());
    EXPECT_TRUE(hub.contentRequests().empty());
    // The format check comes before the cache is touched, so not even the repository folder is
    // created.
    EXPECT_FALSE(fs::exists(folder(Repo::vad)));
}

// With no required files the load function alone decides the outcome, which isolates the deletion,
// the second attempt and the diagnosis from any download.
TEST_F(ModelLoadingTest, AnyOtherFirstFailureDeletesTheFolderAndLoadsOnceMore) {
    hub.addFile("Quarnel/silero-vad-coreml", "main", HubFile::of("config.json", "{}"));
    const std::string firstLine = "[WARN] [Coravox.DownloadUtils] First load failed: first";
    const std::string intactLine =
        "[ERROR] [Coravox.DownloadUtils] Load still failing but all 0 required silero-vad files match their "
        "published HuggingFace sizes \u2014 the download is intact and re-downloading cannot fix this. The model "
        "likely cannot run on this hardware/OS (see issue #828); try a different precision or variant.";
    struct Case {
        const char* name;
        // What the load function does on its second call; the first call always throws "first".
        std::function<int()> second;
        std::optional<std::string> failure;  // none: the call returns the second result
        std::vector<std::string> lines;
        // Whether the hub is expected to be asked during the case. No download takes place, so the
        // size diagnosis is the only reason for a request.
        bool diagnosed;
    };
    const Case cases[] = {
        {"second load succeeds", [] { return 2; }, std::nullopt, {firstLine}, false},
        {"second load fails: its failure after the diagnosis", []() -> int { throw std::runtime_error("second"); },
         "second", {firstLine, intactLine}, true},
        {"second load cancelled: no diagnosis", []() -> int { throw platform::CancellationError(); },
         platform::CancellationError().what(), {firstLine}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written again in every case, since the recovery of the previous one deleted the folder.
        // Its disappearance proves that the deletion took place.
        writeFile(folder(Repo::vad) / "stale.bin", "x");
        // Requests add up over the cases, so only the growth from here on belongs to this case.
        const std::size_t requestsBefore = hub.hubRequests().size();
        int loads = 0;
        // No required files: nothing is ever missing, so no download follows the deletion.
        const auto load = [&]() -> int {
            if (++loads == 1) throw std::runtime_error("first");
            return c.second();
        };
        try {
            // The value 2 comes from the second call, which shows that the result of the retry is
            // what the caller receives.
            EXPECT_EQ(withRecovery<int>(Repo::vad, {}, load), 2);
            EXPECT_FALSE(c.failure);
        } catch (const std::exception& error) {
            EXPECT_EQ(std::optional<std::string>(error.what()), c.failure);
        }
        EXPECT_EQ(loads, 2);
        EXPECT_FALSE(fs::exists(folder(Repo::vad) / "stale.bin"));
        EXPECT_EQ(console.take(), c.lines);
        EXPECT_EQ(hub.hubRequests().size() > requestsBefore, c.diagnosed);
    }
}

// Covers the whole recovery with real files: a bundle that cannot be opened, the deleted folder, a
// new download and a second open, for both entry points.
TEST_F(ModelLoadingTest, AModelThatCannotBeOpenedIsDownloadedAgainAndDiagnosedWhenItStillFails) {
    const std::string vad = vadModel();
    const std::string prefix = "[WARN] [Coravox.DownloadUtils] First load failed: cannot open " + vad;
    struct Case {
        const char* name;
        std::string published;  // the bundle data the hub serves
        bool succeeds;
    };
    const Case cases[] = {
        {"a fresh download cures it", "ok-from-hub", true},
        {"the fresh download fails as well", "broken", false},
    };
    // The second route opens the model itself inside the load function, so both end in the same
    // DiskBackend and can share the expectations below.
    const std::function<void()> runs[] = {
        [&] { models(Repo::vad, {vad}); },
        [&] {
            withRecovery<int>(Repo::vad, {vad}, [&] {
                platform::ml::loadModel(folder(Repo::vad) / vad, {});
                return 0;
            });
        },
    };
    for (const Case& c : cases) {
        for (std::size_t run = 0; run < std::size(runs); ++run) {
            SCOPED_TRACE(std::string(c.name) + (run == 0 ? " (loadModels)" : " (loadWithRecovery)"));
            // A new hub for every run, so that its request list is empty and it serves only the
            // bundle data of this case.
            LoopbackModelHub freshHub;
            ModelRegistry::setBaseURL(freshHub.baseURL());
            freshHub.addBundle("Quarnel/silero-vad-coreml", "main", vad, c.published, true);
            fs::remove_all(temp.path() / "models");
            // The broken bundle is present and counts as current, so the first attempt opens it
            // without a download. Only the failed open starts the recovery.
            writeModel(folder(Repo::vad), vad, "broken");
            const std::size_t opened = backend->opened().size();

            std::optional<std::string> failure;
            try {
                runs[run]();
            } catch (const std::exception& error) {
                failure = error.what();
            }
            EXPECT_EQ(failure.has_value(), !c.succeeds) << failure.value_or("");
            if (failure) {
                EXPECT_EQ(*failure, "cannot open " + vad);
            }
            // Exactly one open per attempt: the broken local copy, then the downloaded one.
            EXPECT_EQ(backend->opened().size(), opened + 2);
            // The file on disk is now the hub's, even where that copy is broken too: the second
            // failure does not delete the folder again.
            EXPECT_EQ(readFile(folder(Repo::vad) / vad / "coremldata.bin"), c.published);

            const auto lines = console.take();
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines[0], prefix);
            // One required name stands for three files here, because the diagnosis counts the
            // files inside the bundle.
            const auto diagnoses = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                return line.starts_with("[ERROR] [Coravox.DownloadUtils] Load still failing but all 3 required "
                                        "silero-vad files match");
            });
            EXPECT_EQ(diagnoses, c.succeeds ? 0 : 1) << ::testing::PrintToString(lines);

            // Without this check the loop below would pass on an empty list and prove nothing
            // about the headers.
            ASSERT_FALSE(freshHub.contentRequests().empty());
            for (const auto& request : freshHub.contentRequests()) {
                EXPECT_FALSE(request.headers.contains("Authorization")) << "the token stays with the hub";
            }
        }
    }
    // No request needed a retry, so the recorded sleep function was never called.
    EXPECT_TRUE(sleeps.empty());
}

// The folder is complete but has no marker, so its files count as belonging to another revision
// and are fetched again.
TEST_F(ModelLoadingTest, APinnedRevisionWithoutMarkerDownloadsAndMarksTheFolder) {
    const std::string pinned(revision(Repo::diarizer));
    // Published under the pinned revision only, with data that differs from the local copies, so
    // the origin of a file can be read from its contents.
    for (const std::string& name : ModelNames::requiredModelNames(Repo::diarizer)) {
        hub.addFile("Quarnel/speaker-diarization-coreml", pinned, HubFile::of(name + "/coremldata.bin", "fresh"));
    }
    writeComplete(Repo::diarizer);
    // Copies the string out of the temporary set, which is destroyed at the end of this statement.
    const std::string first = *ModelNames::requiredModelNames(Repo::diarizer).begin();

    const auto loaded = models(Repo::diarizer, {first});
    EXPECT_EQ(loaded.size(), 1u);
    EXPECT_FALSE(hub.fileRequests().empty());
    // The marker is the revision followed by a line feed, the form that the offline test accepts
    // as current. With it in place a later load can use the cache.
    EXPECT_EQ(readFile(folder(Repo::diarizer) / ".coravox-revision"), pinned + "\n");
    // The local copy held "ok", so "fresh" shows that the existing file was replaced and not just
    // kept beside a new marker.
    EXPECT_EQ(readFile(folder(Repo::diarizer) / first / "coremldata.bin"), "fresh");
}

}  // namespace
}  // namespace coravox
