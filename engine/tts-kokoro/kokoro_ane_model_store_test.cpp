/*
 * Tests how a model store loads its bundles, vocabulary and voices, shares one running load
 * between callers, and behaves after failure or cleanup. Most cases run a legacy store over a
 * temporary folder, with a loopback hub that counts requests and a synthetic registry that counts
 * loads, so "nothing was fetched" and "loaded once" are checked as numbers. A hook called for each
 * stage lets a test hold, break or alter a load at a known point. The V3 cases check the refusals
 * made before a download, the grouping of stage timings, and the route of the style vectors into
 * the models.
 */
#include "engine/tts-kokoro/kokoro_ane_model_store.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <filesystem>
#include <latch>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/system/system_info.h"
#include "engine/hub/testing/loopback_hub_session.h"
#include "engine/tts-frontend/kokoro_ane_types.h"
#include "engine/tts-kokoro/testing/kokoro_stage_bundles.h"
#include "engine/tts-kokoro/testing/kokoro_store_fixtures.h"
#include "engine/tts-kokoro/testing/kokoro_v3_model_set.h"
#include "engine/tts-kokoro/testing/toy_kokoro_v3_models.h"
#include "engine/tts-kokoro/v3/kokoro_ane_v3_installer.h"
#include "engine/tts-kokoro/v3/kokoro_ane_v3_pipeline.h"
#include "platform/concurrency/cancellation_error.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {

namespace {

// Digests for every V3 language, as a build that carries them has; none again afterwards. No
// file is ever proven against them here.
struct ScopedKokoroV3Digests {
    ScopedKokoroV3Digests() {
        KokoroAneV3Assets::PinnedDigests digests;
        digests.englishManifest = digests.mandarinManifest = digests.japaneseManifest = std::string(64, '0');
        digests.englishVocab = KokoroAneV3Assets::File{"vocab.json", 1416, std::string(64, '0')};
        KokoroAneV3Assets::setPinnedDigests(digests);
    }
    // Sets an empty set instead of restoring the earlier one, so these scopes must not be nested:
    // the end of the inner one would also strip the digests of the outer one.
    ~ScopedKokoroV3Digests() { KokoroAneV3Assets::setPinnedDigests({}); }
};

namespace fs = std::filesystem;
using Access = KokoroAneModelStoreTestAccess;
using Level = AppLogger::Level;

// A failure one bundle load throws.
struct StoreLoadFailure : std::runtime_error {
    // A type of its own lets the test see that the failure reaches callers as thrown, not wrapped
    // in or replaced by another error.
    StoreLoadFailure() : std::runtime_error("tail bundle refused") {}
};

// The hub session is a base class, so the hub and its context exist before any member below is
// built. Every test gets a new folder, registry and hub, which is why most tests can expect
// absolute counts.
class KokoroAneModelStoreTest : public ::testing::Test, protected hubtest::LoopbackHubSession {
protected:
    fs::path models() const { return temp.path() / "Models"; }

    // Each call builds a new, unloaded store over the same folder, so the files and the registry's
    // load counts carry over between stores while the loaded state does not.
    std::unique_ptr<KokoroAneModelStore> legacyStore(KokoroAneComputeUnits units = KokoroAneComputeUnits::aneTailGpu()) {
        return std::make_unique<KokoroAneModelStore>(models(), units, KokoroAneVariant::english,
                                                     KokoroAneVersion::legacy, context);
    }
    // Adds both kinds of request the hub records, so 0 means that neither was made.
    std::size_t traffic() const { return hub.hubRequests().size() + hub.fileRequests().size(); }

    // Waits (without a time limit) until `count` callers joined the store's running load.
    static void awaitJoined(const KokoroAneModelStore& store, std::size_t count) {
        while (Access::joinedLoads(store) < count) std::this_thread::yield();
    }

    // The order of these members matters: the folder is built from models(), which reads temp, and
    // from the registry, so both must be declared before it.
    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
    kokorotest::KokoroLegacyStoreFolder folder{models(), KokoroAneVariant::english, registry};
};

// Holds the first caller inside the load until the second has joined it, then lets both finish.
// One download, one load per bundle and one shared outcome must result, whether the load succeeds
// or fails.
TEST_F(KokoroAneModelStoreTest, ConcurrentLoadsShareOneDownloadAndOneLoad) {
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "failing load" : "good load");
        hubtest::LoopbackHubSession session;  // a fresh hub per case
        folder.publish(session.hub);
        // Leaves exactly one file to fetch, so a download that ran twice would show as a second
        // path. The second round removes it again because the first round brought it back.
        fs::remove(folder.folder() / "vocab.json");
        auto store = std::make_unique<KokoroAneModelStore>(models(), KokoroAneComputeUnits::aneTailGpu(),
                                                           KokoroAneVariant::english, KokoroAneVersion::legacy,
                                                           session.context);
        // The registry outlives both rounds, so the checks compare against the counts at the start
        // of each round.
        const std::size_t albertBefore = registry.loadCount(folder.bundle(KokoroAneStage::albert));
        const std::size_t tailBefore = registry.loadCount(folder.bundle(KokoroAneStage::tail));
        // The entered latch reports that the first load is under way; the release latch keeps it
        // there until the second caller has joined.
        std::latch entered(1), release(1);
        std::atomic<bool> held{false};
        folder.onLoad([&](KokoroAneStage stage) {
            // The exchange lets only the first albert load through to the latch. If sharing broke
            // and albert loaded twice, a second count_down would take the latch below zero, which
            // is undefined behaviour.
            if (stage == KokoroAneStage::albert && !held.exchange(true)) {
                entered.count_down();
                release.wait();
            }
            // The refused load still counts in the registry, so the tail count rises by one in
            // both rounds.
            if (failing && stage == KokoroAneStage::tail) throw StoreLoadFailure();
        });

        // Each thread writes only its own slot, and the slots are read after both joins, so no
        // lock is needed.
        std::exception_ptr outcomes[2];
        std::jthread first([&] {
            try { store->loadIfNeeded(); } catch (...) { outcomes[0] = std::current_exception(); }
        });
        // Without this wait the second thread could start first, and it would not be certain which
        // caller runs the load.
        entered.wait();
        std::jthread second([&] {
            try { store->loadIfNeeded(); } catch (...) { outcomes[1] = std::current_exception(); }
        });
        // The load must not be released earlier: the second caller could then arrive after its end
        // and never share it.
        awaitJoined(*store, 1);
        release.count_down();
        first.join();
        second.join();
        // The hook refers to the latches and flags of this round, which end with it, while the
        // folder lives on. Clearing it also lets the retry below get past the tail bundle.
        folder.onLoad({});

        EXPECT_EQ(session.fetchedPaths(), std::vector<std::string>{"ANE/vocab.json"});
        EXPECT_EQ(registry.loadCount(folder.bundle(KokoroAneStage::albert)), albertBefore + 1);
        EXPECT_EQ(registry.loadCount(folder.bundle(KokoroAneStage::tail)), tailBefore + 1);
        if (failing) {
            ASSERT_TRUE(outcomes[0] && outcomes[1]);
            EXPECT_EQ(outcomes[0], outcomes[1]);  // the very same failure
            EXPECT_THROW(std::rethrow_exception(outcomes[0]), StoreLoadFailure);
            EXPECT_FALSE(store->isLoaded());
            // A failed load leaves no task behind: the next call starts afresh.
            store->loadIfNeeded();
            // Traced through: the good round leaves albert at 1, the failing load makes it 2, and
            // this retry makes it 3.
            EXPECT_EQ(registry.loadCount(folder.bundle(KokoroAneStage::albert)), albertBefore + 2);
        } else {
            EXPECT_FALSE(outcomes[0] || outcomes[1]);
        }
        EXPECT_TRUE(store->isLoaded());
    }
}

// Deletes the whole folder after the first load, so whatever the store still answers must come
// from memory.
TEST_F(KokoroAneModelStoreTest, ALoadedStoreTouchesNoFileAgain) {
    auto store = legacyStore();
    ScopedAppLogTap tap("KokoroAneModelStore");
    store->loadIfNeeded();
    ASSERT_TRUE(store->isLoaded());

    const std::vector<std::string> info = tap.messages(Level::info);
    // One opening line, seven stages, one total, one vocabulary and one voice line make 11.
    ASSERT_EQ(info.size(), 11u);
    EXPECT_EQ(info[0], "Loading 7 KokoroAne CoreML models from " + folder.folder().string() + "...");
    std::size_t line = 1;
    for (const KokoroAneStage stage : allCases<KokoroAneStage>()) {
        // The dot in a bundle name is escaped, since a bare dot in the pattern would match any
        // character.
        const std::regex loaded("  loaded " + std::regex_replace(std::string(bundleName(stage)), std::regex("\\."), "\\.") +
                                " in [0-9]+ ms");
        // The condition moves the index on before the message is built, so the message steps back
        // by one to show the line just tested. The loop starts at 1 and ends at 8, the position of
        // the total line.
        EXPECT_TRUE(std::regex_match(info[line++], loaded)) << info[line - 1];
    }
    EXPECT_TRUE(std::regex_match(info[8], std::regex("All 7 KokoroAne models loaded in [0-9]+\\.[0-9]{2}s"))) << info[8];
    EXPECT_EQ(info[9], "Loaded vocab (27 entries)");
    EXPECT_EQ(info[10], "Loaded voice pack 'af_heart'");
    EXPECT_EQ(store->repoDirectory(), folder.folder());
    EXPECT_EQ(store->vocabulary().map().at("c"), 3);

    // With the files gone, a second real load would have to fetch them or fail; the traffic and
    // load counts below rule out both.
    fs::remove_all(folder.folder());
    store->loadIfNeeded();
    EXPECT_EQ(traffic(), 0u);
    EXPECT_EQ(registry.loadCount(folder.bundle(KokoroAneStage::vocoder)), 1u);
    EXPECT_EQ(store->model(KokoroAneStage::vocoder), folder.models().model(KokoroAneStage::vocoder));
    EXPECT_EQ(store->voicePack("af_heart").binaryData(), kokorotest::kokoroV3VoicePack(1.0f));
}

TEST_F(KokoroAneModelStoreTest, VoicePacksLoadOnFirstUseAndStayCached) {
    // Written straight into the folder, so this voice needs no download.
    std::ofstream(folder.folder() / "af_bella.bin", std::ios::binary) << kokorotest::kokoroV3VoicePack(2.0f);
    auto store = legacyStore();
    store->loadIfNeeded();
    // Installed after the load, so the line about the default voice is not among the messages.
    ScopedAppLogTap tap("KokoroAneModelStore");
    EXPECT_EQ(store->voicePack("af_bella").binaryData(), kokorotest::kokoroV3VoicePack(2.0f));
    EXPECT_EQ(tap.messages(Level::info), std::vector<std::string>{"Loaded voice pack 'af_bella'"});
    // Once the file is gone, only the cached copy can answer the next call, and no second log line
    // may appear.
    fs::remove(folder.folder() / "af_bella.bin");
    EXPECT_EQ(store->voicePack("af_bella").binaryData(), kokorotest::kokoroV3VoicePack(2.0f));
    EXPECT_EQ(tap.messages(Level::info).size(), 1u);

    // A voice no form of which can be had fails each time and is never cached.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(testsupport::thrownBy<KokoroAneError>([&] { store->voicePack("af_nobody"); }).kind(),
                  KokoroAneError::Kind::voiceNotFound);
    }
    EXPECT_EQ(hub.fileRequests().size(), 4u);  // the binary and the JSON form, twice
}

TEST_F(KokoroAneModelStoreTest, EachBundleGetsTheUnitsOfItsStageWithLowPrecisionOn) {
    for (const KokoroAneComputeUnits& units :
         {KokoroAneComputeUnits::aneTailGpu(), KokoroAneComputeUnits::aneTailCpu(), KokoroAneComputeUnits::cpuAndGpu()}) {
        // A new store for each set of units is needed, because a loaded one does not load again.
        // The registry keeps the latest configuration of a bundle, so the check sees the one from
        // this round.
        auto store = legacyStore(units);
        store->loadIfNeeded();
        for (const KokoroAneStage stage : allCases<KokoroAneStage>()) {
            SCOPED_TRACE(std::string(bundleName(stage)));
            const platform::ml::ModelConfiguration expected{units.forStage(stage), true};
            EXPECT_EQ(registry.lastConfiguration(folder.bundle(stage)), expected);
        }
    }
}

// The models are committed before the default voice is loaded, so a bad voice makes the call throw
// while the store still counts as loaded.
TEST_F(KokoroAneModelStoreTest, ADefaultVoiceThatFailsFailsTheLoadButKeepsTheModels) {
    std::ofstream(folder.defaultVoiceFile(), std::ios::trunc) << "not a voice pack";
    auto store = legacyStore();
    // The damaged pack is fetched once more; the hub has none, so the voice cannot be had.
    const KokoroAneError error = testsupport::thrownBy<KokoroAneError>([&] { store->loadIfNeeded(); });
    EXPECT_EQ(error.kind(), KokoroAneError::Kind::invalidVoicePack);
    EXPECT_NE(std::string(error.what()).find("is damaged and could not be downloaded again: "), std::string::npos)
        << error.what();
    EXPECT_TRUE(store->isLoaded());
    // The second call returns without an error and does not try the default voice again; the
    // albert count stays at 1.
    store->loadIfNeeded();
    EXPECT_EQ(registry.loadCount(folder.bundle(KokoroAneStage::albert)), 1u);
    // The pack was not cached: asking again reads the file again.
    EXPECT_THROW(store->voicePack("af_heart"), KokoroAneError);
}

TEST_F(KokoroAneModelStoreTest, AMissingBundleFailsWithItsNameAndCommitsNothing) {
    // The download step found every bundle; this one goes while the earlier ones load.
    folder.onLoad([&](KokoroAneStage stage) {
        // Removing the bundle inside the hook places the loss after the download step, so the load
        // itself has to notice it.
        if (stage == KokoroAneStage::albert) fs::remove_all(folder.bundle(KokoroAneStage::vocoder));
    });
    auto store = legacyStore();
    const KokoroAneError error = testsupport::thrownBy<KokoroAneError>([&] { store->loadIfNeeded(); });
    EXPECT_EQ(error.kind(), KokoroAneError::Kind::modelNotLoaded);
    EXPECT_EQ(error.message(), "KokoroVocoder.mlmodelc");
    EXPECT_FALSE(store->isLoaded());
    // Albert did load, yet the store does not offer it: models become visible only when the whole
    // set is there.
    EXPECT_EQ(testsupport::thrownBy<KokoroAneError>([&] { store->model(KokoroAneStage::albert); }).message(),
              "KokoroAlbert.mlmodelc");
    // The counts show where the load stopped: noise comes before the missing vocoder and was
    // loaded, tail comes after it and was never tried.
    EXPECT_EQ(registry.loadCount(folder.bundle(KokoroAneStage::noise)), 1u);
    EXPECT_EQ(registry.loadCount(folder.bundle(KokoroAneStage::tail)), 0u);
    EXPECT_EQ(traffic(), 0u);
    folder.onLoad({});
}

// Lookups do not start a load by themselves; each one throws and names what it lacks. Two versions
// with five lookups each give ten checks.
TEST_F(KokoroAneModelStoreTest, LookupsBeforeALoadNameWhatIsMissing) {
    const ScopedKokoroV3Digests digests;
    for (const KokoroAneVersion version : {KokoroAneVersion::legacy, KokoroAneVersion::v3}) {
        KokoroAneModelStore store(models(), KokoroAneComputeUnits::aneTailGpu(), KokoroAneVariant::english, version,
                                  context);
        struct Case {
            std::function<void()> call;
            std::string text;
        };
        // The lambdas hold the store by reference, so the table is built inside the loop and used
        // while that store is alive. The V3 synthesis call expects the same error from a legacy
        // store.
        const Case cases[] = {
            {[&] { store.model(KokoroAneStage::vocoder); }, "KokoroVocoder.mlmodelc"},
            {[&] { store.model(KokoroAneStage::tail); }, "KokoroTail_v2.mlmodelc"},
            {[&] { store.vocabulary(); }, "vocab.json"},
            {[&] { store.voicePack("af_heart"); }, "voice pack (repo not initialized)"},
            {[&] { store.synthesizeV3({0, 1, 0}, std::vector<float>(128), std::vector<float>(128), 1.0f); }, "ANE-v3"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            const KokoroAneError error = testsupport::thrownBy<KokoroAneError>(c.call);
            EXPECT_EQ(error.kind(), KokoroAneError::Kind::modelNotLoaded);
            EXPECT_EQ(error.message(), c.text);
        }
        EXPECT_FALSE(store.isLoaded());
    }
    EXPECT_EQ(traffic(), 0u);
}

TEST_F(KokoroAneModelStoreTest, CleanupDuringTheLoadFailsTheWaitersAndLeavesTheStoreEmpty) {
    auto store = legacyStore();
    std::latch entered(1), release(1);
    folder.onLoad([&](KokoroAneStage stage) {
        // Prosody is a middle stage: bundles before it are already loaded and noise is still to
        // come, so the test can see whether the load goes on after the cleanup.
        if (stage == KokoroAneStage::prosody) {
            entered.count_down();
            release.wait();
        }
    });
    std::exception_ptr outcomes[2];
    std::jthread first([&] {
        try { store->loadIfNeeded(); } catch (...) { outcomes[0] = std::current_exception(); }
    });
    entered.wait();
    std::jthread second([&] {
        try { store->loadIfNeeded(); } catch (...) { outcomes[1] = std::current_exception(); }
    });
    awaitJoined(*store, 1);
    // The loading thread is still parked in the hook here, so cleanup() must return without
    // waiting for the load to end. If it waited, the release on the next line would never come and
    // the test would hang.
    store->cleanup();
    release.count_down();
    first.join();
    second.join();
    folder.onLoad({});

    // The caller that started the load and the one that joined it must both see a cancellation.
    for (const auto& outcome : outcomes) EXPECT_TRUE(platform::isCancellation(outcome));
    EXPECT_FALSE(store->isLoaded());
    EXPECT_FALSE(store->repoDirectory());
    EXPECT_THROW(store->model(KokoroAneStage::albert), KokoroAneError);
    EXPECT_THROW(store->vocabulary(), KokoroAneError);
    // The load stopped after the bundle it was in.
    EXPECT_EQ(registry.loadCount(folder.bundle(KokoroAneStage::noise)), 0u);

    // The construction arguments stay: the same set loads again.
    store->loadIfNeeded();
    EXPECT_TRUE(store->isLoaded());
    EXPECT_EQ(store->repoDirectory(), folder.folder());
}

// A cleanup() after the commit, while the default voice loads, empties the store again; the load
// must not report success over an empty store.
TEST_F(KokoroAneModelStoreTest, CleanupWhileTheDefaultVoiceLoadsFailsTheLoad) {
    // The cached pack is damaged, so the load fetches it again; the hub sends it slowly (about 2.5 s
    // in all), so the cleanup comes while it arrives.
    const fs::path voice = folder.defaultVoiceFile();
    testsupport::writeFile(voice, "not a voice pack");
    testsupport::HubFile slow = testsupport::HubFile::of("ANE/" + voice.filename().string(),
                                                         kokorotest::kokoroV3VoicePack(1.0f));
    // One chunk of 4096 bytes every 20 ms for about 2.5 s makes some 125 chunks, or roughly 500
    // KB. A larger chunk or a shorter delay narrows the window in which the cleanup must fall.
    slow.trickleChunk = 4096;
    slow.trickleDelay = std::chrono::milliseconds(20);
    hub.addFile(kokorotest::kKokoroRepo, "main", slow);
    auto store = legacyStore();
    std::exception_ptr outcome;
    std::atomic<bool> done{false};
    std::jthread loader([&] {
        try { store->loadIfNeeded(); } catch (...) { outcome = std::current_exception(); }
        // Set last, on success and on failure alike. The waiting loops below also test it, so a
        // load that ends early leads to failed expectations instead of an endless wait.
        done = true;
    });
    while (!store->isLoaded() && !done) std::this_thread::yield();  // committed, the voice comes next
    while (hub.fileRequests().empty() && !done) std::this_thread::yield();
    // Called once the store has committed its models and the hub has seen the request for the
    // voice, so the cleanup meets a transfer that has begun.
    store->cleanup();
    loader.join();

    EXPECT_TRUE(platform::isCancellation(outcome));
    EXPECT_FALSE(store->isLoaded());
    EXPECT_THROW(store->voicePack("af_heart"), KokoroAneError);  // nothing was cached
    // The stop ended the transfer: the damaged file was not replaced by a whole one.
    EXPECT_EQ(testsupport::readFile(voice), "not a voice pack");
}

// Each refused case must give its exact text and cause no traffic. Each accepted case only has to
// get past the check and reach the hub, as its install cannot finish.
TEST_F(KokoroAneModelStoreTest, V3ChecksHostVariantAndUnitsBeforeAnyDownload) {
    const kokorotest::KokoroV3ModelSet set = kokorotest::publishKokoroV3ModelSet(hub, KokoroAneVariant::english);
    // Uses the digests that belong to the published set. They are global, so the end of the test
    // clears them for the tests that follow.
    KokoroAneV3Assets::setPinnedDigests(set.digests);
    const std::string hostText = "ANE-v3 requires a model runtime with stateful predictions and the newer operation sets";
    const std::string variantText = "ANE-v3 currently supports English, Japanese and Mandarin";
    const std::string unitsText = "ANE-v3 uses its validated hybrid ANE/GPU routing; use default compute units";
    const std::optional<KokoroAneAppleVersion> noApple;
    struct Case {
        std::string name;
        bool runtime;
        KokoroAneVariant variant;
        KokoroAneComputeUnits units;
        std::optional<KokoroAneAppleVersion> version;
        std::string refusal;  // empty: the check passes and the install starts
    };
    // The same units can pass or fail depending on the system version: aneTailCpu is refused at
    // 26.5.0 and accepted at 27.0.0.
    const Case cases[] = {
        {"old runtime", false, KokoroAneVariant::english, KokoroAneComputeUnits::aneTailGpu(), noApple, hostText},
        {"spanish", true, KokoroAneVariant::spanish, KokoroAneComputeUnits::aneTailGpu(), noApple, variantText},
        {"cpuOnly", true, KokoroAneVariant::english, KokoroAneComputeUnits::cpuOnly(), noApple, unitsText},
        {"allAne", true, KokoroAneVariant::english, KokoroAneComputeUnits::allAne(), noApple, unitsText},
        {"aneTailCpu below 27", true, KokoroAneVariant::english, KokoroAneComputeUnits::aneTailCpu(),
         KokoroAneAppleVersion{26, 5, 0}, unitsText},
        {"aneTailCpu on 27 (the default)", true, KokoroAneVariant::english, KokoroAneComputeUnits::aneTailCpu(),
         KokoroAneAppleVersion{27, 0, 0}, ""},
        {"aneTailGpu on 27", true, KokoroAneVariant::english, KokoroAneComputeUnits::aneTailGpu(),
         KokoroAneAppleVersion{27, 0, 0}, ""},
        {"aneTailGpu on Linux", true, KokoroAneVariant::english, KokoroAneComputeUnits::aneTailGpu(), noApple, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the real host and overrides the runtime flag, so that the outcome of this
        // check does not depend on the machine running the test.
        SystemInfo::Capabilities capabilities = SystemInfo::hostCapabilities();
        capabilities.macOS15OrLater = c.runtime;
        SystemInfo::ScopedCapabilities scopedCapabilities(capabilities);
        ScopedKokoroAneHostSystem host({c.version, c.version.has_value()});
        const std::size_t before = traffic();
        // The distance from the start of the table numbers the folder, so the third case uses
        // "v3-2". Separate folders keep files fetched by one case from sparing a later one its
        // download.
        KokoroAneModelStore store(temp.path() / ("v3-" + std::to_string(&c - cases)), c.units, c.variant,
                                  KokoroAneVersion::v3, context);
        std::string text;
        // Only the store's own error type fills the text. Other failures leave it empty, which is
        // fine for accepted cases, since they may fail later for other reasons.
        try {
            store.loadIfNeeded();
        } catch (const KokoroAneError& error) {
            text = error.message();
        } catch (const std::exception&) {
        }
        EXPECT_FALSE(store.isLoaded());  // the published models are bytes no runtime loads
        if (c.refusal.empty()) {
            // An accepted case still fails in the end, so the proof that the check passed is that
            // traffic grew and the text is not the refusal of its units.
            EXPECT_NE(text, unitsText);
            EXPECT_GT(traffic(), before);
        } else {
            EXPECT_EQ(text, c.refusal);
            EXPECT_EQ(traffic(), before);
        }
    }
    KokoroAneV3Assets::setPinnedDigests({});
}

TEST(KokoroAneV3SynthesisResultTest, TimingsAreGroupedByStage) {
    // The entries that should count are distinct powers of two, so a wrong sum shows which entry
    // was lost or added. The two decoys, 1000 and 9999, would stand out at once.
    const std::map<std::string, double> timings = {
        {"Albert", 1},       {"Albert_32", 2},    {"Albert_64", 4},   {"AlbertX", 1000}, {"PostAlbert", 8},
        {"Alignment", 16},   {"Prosody", 32},     {"Noise", 64},      {"Vocoder", 128},  {"Tail", 256},
        {"NativeSource", 512}, {"Decoder_120", 1024}, {"Decoder_200", 2048}, {"Decoder", 9999},
        {"SourceGenerator", 4096},
    };
    const KokoroAneSynthesisResult result =
        kokoroAneV3SynthesisResult({0, 5, 6, 0}, {0.5f, 0.25f}, 7, {3, 4}, timings, true);
    KokoroAneStageTimings expected;
    // Albert 1, Albert_32 2 and Albert_64 4 add up to 7. AlbertX shares the prefix but has no
    // underscore and number after it, so it stays out.
    expected.albert = 7;
    expected.postAlbert = 8;
    expected.alignment = 16;
    expected.prosody = 32;
    expected.noise = 64;
    expected.vocoder = 128;
    expected.tail = 256;
    expected.nativeSource = 512;
    // Decoder_120 and Decoder_200 give 1024 + 2048 = 3072; the plain Decoder entry is not counted.
    expected.decoder = 3072;
    expected.generator = 4096;
    EXPECT_EQ(result.timings, expected);
    EXPECT_EQ(result.samples, (std::vector<float>{0.5f, 0.25f}));
    EXPECT_EQ(result.sampleRate, 24000);
    // Counts all four input ids, including the zeros at both ends.
    EXPECT_EQ(result.encoderTokens, 4);
    EXPECT_EQ(result.acousticFrames, 7);
    EXPECT_EQ(result.inputIds, (std::vector<std::int32_t>{0, 5, 6, 0}));
    EXPECT_EQ(result.predictedDurations, (std::vector<std::int32_t>{3, 4}));
    EXPECT_FALSE(result.normalizedText);
    EXPECT_EQ(result.phonemes, "");
    EXPECT_TRUE(result.usedFastVocoder);
    // Missing entries count as 0.
    EXPECT_EQ(kokoroAneV3SynthesisResult({0, 0}, {}, 0, {}, {}, false).timings, KokoroAneStageTimings{});
}

// Runs synthesis on toy models that record their inputs, and checks that each style vector arrives
// under its own input name.
TEST(KokoroAneModelStoreV3Test, SynthesisHandsTheTimbreHalfFirst) {
    const ScopedKokoroV3Digests digests;
    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
    kokorov3test::ToyKokoroV3Install install(temp.path() / "v3", registry);
    KokoroAneModelStore store(temp.path(), KokoroAneComputeUnits::aneTailGpu(), KokoroAneVariant::english,
                              KokoroAneVersion::v3);
    EXPECT_FALSE(store.isLoaded());
    // Puts the toy install into the store directly, without loadIfNeeded(), so the store counts as
    // loaded with no download.
    KokoroAneModelStoreTestAccess::commitV3(store, install);
    EXPECT_TRUE(store.isLoaded());
    EXPECT_EQ(store.voicePack("af_heart").binaryData(), kokorotest::kokoroV3VoicePack(1.0f));
    // The two vectors have the same length but different values, so swapping them would fail the
    // comparisons instead of passing unnoticed.
    const std::vector<float> styleS(128, 0.25f), styleTimbre(128, 0.5f);
    const std::vector<std::int32_t> ids = {0, 5, 6, 7, 0};
    const KokoroAneSynthesisResult result = store.synthesizeV3(ids, styleS, styleTimbre, 1.0f);
    EXPECT_EQ(result.inputIds, ids);
    EXPECT_EQ(result.encoderTokens, 5);
    EXPECT_FALSE(result.samples.empty());
    EXPECT_GT(result.timings.albert, 0.0);

    // The comparisons run only for calls that carry the input. These counters make the test fail
    // if no recorded call had it, when the loop alone would pass without checking anything.
    std::size_t prosodyHalves = 0, timbreHalves = 0;
    for (const kokorov3test::RecordedCall& call : install.calls()) {
        if (const auto found = call.inputs.find("style_s"); found != call.inputs.end()) {
            EXPECT_EQ(found->second.values, styleS) << call.key;
            ++prosodyHalves;
        }
        if (const auto found = call.inputs.find("style_timbre"); found != call.inputs.end()) {
            EXPECT_EQ(found->second.values, styleTimbre) << call.key;
            ++timbreHalves;
        }
    }
    EXPECT_GT(prosodyHalves, 0u);
    EXPECT_GT(timbreHalves, 0u);
}

}  // namespace
}  // namespace coravox
