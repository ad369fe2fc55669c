/*
 * Exercises the store against toy model folders in a temporary directory, with a registry standing
 * in for the model loader and a loopback session for the hub. The registry counts the loads of
 * each path and keeps the last configuration, which is how the tests tell a fresh load from a
 * cached one. Two flags in the fixture make the decoder fail to load or vanish between the cache
 * check and its load. Most tests write the files first, so a load finds them on disk; the download
 * tests publish them on the loopback hub instead.
 */
#include "engine/tts-luxtts/luxtts_model_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/model_hub.h"
#include "engine/hub/testing/loopback_hub_session.h"
#include "engine/tts-luxtts/luxtts_constants.h"
#include "engine/tts-luxtts/testing/luxtts_token_table.h"
#include "engine/tts-luxtts/testing/luxtts_toy_repo.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
namespace ltt = luxttstest;
using platform::ml::ComputeUnits;
using testsupport::thrownBy;

// The vocoders lie outside the variant folders, so "gpu" and "ane" load the same two files.
constexpr const char* kLuxTtsStoreVocoder282 = "vocoder/Vocoder282.mlmodelc";
constexpr const char* kLuxTtsStoreVocoder555 = "vocoder/Vocoder555.mlmodelc";

// The directory is declared before the folder because the folder is computed from it. The
// registered loaders capture the fixture and read its flags at each load, so a test can change a
// flag at any time after construction.
class LuxTtsModelStoreTest : public ::testing::Test {
protected:
    LuxTtsModelStoreTest() : folder(ltt::luxTtsRepositoryFolder(root.path())) {
        for (const std::string& variant : ltt::luxTtsToyVariants()) {
            ltt::registerLuxTtsBundles(folder, variant, [this](ltt::LuxTtsToyBundle bundle, const fs::path& location) {
                registry.add(location, [this, bundle, location](const platform::ml::ModelConfiguration& configuration) {
                    // Only the decoder is refused. By then the encoder has already loaded, so the
                    // failure comes part-way through a load.
                    if (bundle == ltt::LuxTtsToyBundle::fmDecoder && refuseDecoder) {
                        throw std::runtime_error("bad weights");
                    }
                    // A file that goes missing between the cache check and its load.
                    if (bundle == ltt::LuxTtsToyBundle::textEncoder && dropDecoder) {
                        // Deleting the decoder from inside the encoder's loader hits the exact
                        // gap: the downloader has already found the cache complete, and the
                        // decoder is loaded next.
                        fs::remove_all(location.parent_path() / "FmDecoder.mlmodelc");
                    }
                    // Each load builds a new model, so comparing pointers shows whether the store
                    // reloaded or reused one.
                    return std::shared_ptr<platform::ml::Model>(
                        testsupport::makeAffineModel(1.0f, 0.0f, {1}, configuration));
                });
            });
        }
    }

    LuxTtsModelStore makeStore(const std::string& variant = "gpu",
                               std::optional<ComputeUnits> override = std::nullopt) {
        // The store holds a mutex and cannot be moved. Returning the temporary directly works
        // because C++17 builds it in the caller's variable; a named local would not compile.
        return LuxTtsModelStore(root.path(), variant, override, hub.context);
    }
    std::size_t loads(const std::string& item) const { return registry.loadCount(folder / item); }
    ComputeUnits unitsOf(const std::string& item) const {
        const auto configuration = registry.lastConfiguration(folder / item);
        // Throwing makes a missing load fail the test, where a default value could match the
        // expected units by chance.
        if (!configuration) throw std::logic_error(item + " was never loaded");
        return configuration->computeUnits;
    }
    static void expectUnloaded(const LuxTtsModelStore& store) {
        EXPECT_EQ(thrownBy<LuxTtsError>([&] { store.textEncoder(); }), LuxTtsError::notInitialized());
        EXPECT_EQ(thrownBy<LuxTtsError>([&] { store.fmDecoder(); }), LuxTtsError::notInitialized());
        EXPECT_EQ(thrownBy<LuxTtsError>([&] { store.tokenizer(); }), LuxTtsError::notInitialized());
    }

    testsupport::TempDir root;
    fs::path folder;
    testsupport::SyntheticModelRegistry registry;
    hubtest::LoopbackHubSession hub;
    std::atomic<bool> refuseDecoder{false};
    std::atomic<bool> dropDecoder{false};
};

TEST_F(LuxTtsModelStoreTest, AFreshStoreHasNothingLoaded) {
    // The files are on disk, so the errors below come from nothing having been loaded and not from
    // missing models.
    ltt::writeLuxTtsModels(root.path(), "gpu");
    auto store = makeStore();
    expectUnloaded(store);
    // Here the vocoder fails for another reason than the getters: no load has recorded the
    // repository folder yet.
    EXPECT_EQ(thrownBy<LuxTtsError>([&] { store.vocoder(282); }), LuxTtsError::notInitialized());
    EXPECT_EQ(thrownBy<LuxTtsError>([&] { store.tokenizer(); }).errorDescription(),
              LuxTtsError::notInitialized().errorDescription());
    EXPECT_EQ(loads(ltt::luxTtsModelItems("gpu").front()), 0u);
}

TEST_F(LuxTtsModelStoreTest, LoadsTheEncoderDecoderAndTokenizerOnceAndLogsTheLoad) {
    ltt::writeLuxTtsModels(root.path(), "gpu");
    ScopedAppLogTap tap("LuxTtsModelStore");
    auto store = makeStore();

    store.loadIfNeeded();
    // A second call that looked at the cache again would now have to download the encoder.
    fs::remove_all(folder / "gpu" / "TextEncoder.mlmodelc");
    store.loadIfNeeded();

    EXPECT_EQ(loads("gpu/TextEncoder.mlmodelc"), 1u);
    EXPECT_EQ(loads("gpu/FmDecoder.mlmodelc"), 1u);
    // Loading the main set leaves both vocoders alone; they wait for a request.
    EXPECT_EQ(loads(kLuxTtsStoreVocoder282), 0u);
    EXPECT_EQ(loads(kLuxTtsStoreVocoder555), 0u);
    // No request reached the hub, so the files came from the disk cache, and the second call did
    // not try to fetch the deleted encoder.
    EXPECT_TRUE(hub.hub.hubRequests().empty());
    ASSERT_NE(store.textEncoder(), nullptr);
    ASSERT_NE(store.fmDecoder(), nullptr);
    EXPECT_NE(store.textEncoder(), store.fmDecoder());
    EXPECT_EQ(store.tokenizer().vocabSize(), static_cast<std::int64_t>(ltt::luxTtsTokenSymbols().size()));

    const std::vector<std::string> lines = tap.messages(AppLogger::Level::info);
    // One line at the start, one for each model and one with the duration. The second call returns
    // before logging, or there would be more than four.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Loading LuxTTS CoreML models (gpu/) from " + folder.string() + "\u2026");
    EXPECT_EQ(lines[1], "Loaded gpu/TextEncoder.mlmodelc");
    EXPECT_EQ(lines[2], "Loaded gpu/FmDecoder.mlmodelc");
    // The duration varies between runs, so only its form with two decimals is checked.
    EXPECT_TRUE(std::regex_match(lines[3], std::regex(R"(LuxTTS models loaded in \d+\.\d\ds)"))) << lines[3];
}

TEST_F(LuxTtsModelStoreTest, ComputeUnitsFollowTheVariantUnlessOverridden) {
    struct Case {
        std::string variant;
        std::optional<ComputeUnits> override;
        ComputeUnits encoder;
        ComputeUnits vocoder;
    };
    // The first two cases show that the variant moves the encoder but not the vocoder; the last
    // two show that an override decides both, even against the variant.
    const std::vector<Case> cases = {
        {"ane", std::nullopt, ComputeUnits::cpuAndNeuralEngine, ComputeUnits::cpuAndGPU},
        {"gpu", std::nullopt, ComputeUnits::cpuAndGPU, ComputeUnits::cpuAndGPU},
        {"ane", ComputeUnits::cpuOnly, ComputeUnits::cpuOnly, ComputeUnits::cpuOnly},
        {"gpu", ComputeUnits::all, ComputeUnits::all, ComputeUnits::all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant + (c.override ? " with an override" : ""));
        ltt::writeLuxTtsModels(root.path(), c.variant);
        // Every round has a new store on the same folder. The vocoder files are therefore loaded
        // again each time, and the units checked are those of the latest load.
        auto store = makeStore(c.variant, c.override);
        EXPECT_EQ(store.encoderComputeUnits(), c.encoder);
        EXPECT_EQ(store.vocoderComputeUnits(), c.vocoder);
        store.loadIfNeeded();
        store.vocoder(282);
        store.vocoder(555);
        EXPECT_EQ(unitsOf(c.variant + "/TextEncoder.mlmodelc"), c.encoder);
        // The decoder has no units of its own: it is loaded with the encoder's.
        EXPECT_EQ(unitsOf(c.variant + "/FmDecoder.mlmodelc"), c.encoder);
        EXPECT_EQ(unitsOf(kLuxTtsStoreVocoder282), c.vocoder);
        EXPECT_EQ(unitsOf(kLuxTtsStoreVocoder555), c.vocoder);
    }
}

TEST_F(LuxTtsModelStoreTest, VocodersLoadByBucketOnFirstRequestAndStayCachedUnderTheAskedBucket) {
    ltt::writeLuxTtsModels(root.path(), "ane");
    auto store = makeStore("ane");
    store.loadIfNeeded();
    // Opened after the main load, so the tap records only the vocoder lines.
    ScopedAppLogTap tap("LuxTtsModelStore");

    struct Case {
        std::int64_t bucket;
        const char* file;
        // Both counts are running totals after the row's request. Bucket 7 comes third and is the
        // second to use the larger file, so its row expects 1 and 2.
        std::size_t loads282;
        std::size_t loads555;
    };
    // Each new bucket value loads its file again; 282 alone picks the small vocoder.
    const std::vector<Case> cases = {
        {282, kLuxTtsStoreVocoder282, 1, 0}, {555, kLuxTtsStoreVocoder555, 1, 1}, {7, kLuxTtsStoreVocoder555, 1, 2},
        {283, kLuxTtsStoreVocoder555, 1, 3}, {281, kLuxTtsStoreVocoder555, 1, 4}, {0, kLuxTtsStoreVocoder555, 1, 5},
        {-282, kLuxTtsStoreVocoder555, 1, 6},
    };
    std::vector<LuxTtsModelStore::ModelPtr> models;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bucket);
        models.push_back(store.vocoder(c.bucket));
        ASSERT_NE(models.back(), nullptr);
        EXPECT_EQ(loads(kLuxTtsStoreVocoder282), c.loads282);
        EXPECT_EQ(loads(kLuxTtsStoreVocoder555), c.loads555);
        EXPECT_EQ(tap.messages(AppLogger::Level::info).back(), std::string("Loaded ") + c.file);
    }

    // The same buckets again come from the store, even with the files gone from disk.
    fs::remove_all(folder / "vocoder");
    // Equal pointers show that each bucket returns the very model it was first given.
    for (std::size_t k = 0; k < cases.size(); ++k) EXPECT_EQ(store.vocoder(cases[k].bucket), models[k]) << k;
    EXPECT_EQ(loads(kLuxTtsStoreVocoder282), 1u);
    // Six of the seven buckets use this file, and repeating them all added no load.
    EXPECT_EQ(loads(kLuxTtsStoreVocoder555), 6u);
    // A bucket never asked for needs the file.
    EXPECT_EQ(thrownBy<LuxTtsError>([&] { store.vocoder(1000); }),
              LuxTtsError::modelFileNotFound(kLuxTtsStoreVocoder555));
}

TEST_F(LuxTtsModelStoreTest, AModelFileGoneBeforeItsLoadIsNotFoundWithItsRelativeName) {
    ltt::writeLuxTtsModels(root.path(), "gpu");
    // The cache is complete when the downloader checks it, so the error comes from the load and
    // not from a download.
    dropDecoder = true;
    auto store = makeStore();
    const auto error = thrownBy<LuxTtsError>([&] { store.loadIfNeeded(); });
    EXPECT_EQ(error, LuxTtsError::modelFileNotFound("gpu/FmDecoder.mlmodelc"));
    EXPECT_EQ(error.errorDescription(), "LuxTTS model file not found: gpu/FmDecoder.mlmodelc");
}

TEST_F(LuxTtsModelStoreTest, AModelThatFailsToLoadIsCorruptedWithTheUnderlyingText) {
    ltt::writeLuxTtsModels(root.path(), "ane");
    refuseDecoder = true;
    auto store = makeStore("ane");
    const auto error = thrownBy<LuxTtsError>([&] { store.loadIfNeeded(); });
    // The message thrown inside the loader is carried through as the detail of the store's error.
    EXPECT_EQ(error, LuxTtsError::corruptedModel("ane/FmDecoder.mlmodelc", "bad weights"));
    EXPECT_EQ(error.errorDescription(), "LuxTTS model ane/FmDecoder.mlmodelc failed to load: bad weights");
}

// A call that fails part-way keeps nothing, so the next call loads the whole set again instead of
// returning at once with the decoder or the tokenizer missing.
TEST_F(LuxTtsModelStoreTest, AFailedLoadStoresNothingAndTheNextCallLoadsAgain) {
    // Each case damages one part and then repairs it, so that the same store can be tried again.
    struct Case {
        const char* name;
        std::function<void()> breakIt;
        std::function<void()> mend;
        LuxTtsError::Kind kind;
    };
    const std::vector<Case> cases = {
        {"decoder refused", [this] { refuseDecoder = true; },
         [this] { refuseDecoder = false; }, LuxTtsError::Kind::corruptedModel},
        {"decoder gone", [this] { dropDecoder = true; },
         [this] {
             dropDecoder = false;
             // Clearing the flag is not enough, because the loader really deleted the decoder; it
             // has to be written back.
             ltt::writeLuxTtsItems(folder, {"gpu/FmDecoder.mlmodelc"});
         },
         LuxTtsError::Kind::modelFileNotFound},
        {"token table malformed",
         [this] { std::ofstream(folder / "tokens.txt", std::ios::binary) << "no tab here\n"; },
         [this] { ltt::writeLuxTtsItems(folder, {"tokens.txt"}); },
         LuxTtsError::Kind::tokenizerFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ltt::writeLuxTtsModels(root.path(), "gpu");
        // The registry keeps counting across the cases, so each one measures from its own starting
        // value.
        const std::size_t encoderLoads = loads("gpu/TextEncoder.mlmodelc");
        auto store = makeStore();
        // The damage comes after the files are written, since the token table case overwrites one
        // of them.
        c.breakIt();
        EXPECT_EQ(thrownBy<LuxTtsError>([&] { store.loadIfNeeded(); }).kind(), c.kind);
        expectUnloaded(store);

        c.mend();
        store.loadIfNeeded();
        // The encoder loads once in the failed call, being the first step in all three cases, and
        // once more in the repaired one. An increase of only 1 would mean the failed call had kept
        // it.
        EXPECT_EQ(loads("gpu/TextEncoder.mlmodelc"), encoderLoads + 2);
        EXPECT_NE(store.textEncoder(), nullptr);
        EXPECT_NE(store.fmDecoder(), nullptr);
        EXPECT_EQ(store.tokenizer().vocabSize(), static_cast<std::int64_t>(ltt::luxTtsTokenSymbols().size()));
    }
}

TEST_F(LuxTtsModelStoreTest, UnloadDropsTheModelsButKeepsTheRepositoryFolder) {
    ltt::writeLuxTtsModels(root.path(), "gpu");
    auto store = makeStore();
    store.loadIfNeeded();
    // Holding the first model keeps its address in use, so the later comparison cannot mistake a
    // new model at a reused address for the old one.
    const auto first = store.vocoder(282);
    store.unload();
    expectUnloaded(store);

    // The vocoder comes from disk again, without another load of the rest.
    const auto again = store.vocoder(282);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, first);
    EXPECT_EQ(loads(kLuxTtsStoreVocoder282), 2u);
    EXPECT_EQ(loads("gpu/TextEncoder.mlmodelc"), 1u);

    // The next load runs the whole sequence, the cache check included.
    ScopedAppLogTap downloaderLog("LuxTtsResourceDownloader");
    store.loadIfNeeded();
    // A single cache message shows that the downloader was asked again and found everything on
    // disk.
    EXPECT_EQ(downloaderLog.messages(AppLogger::Level::info),
              std::vector<std::string>{"LuxTTS assets found in cache at " + folder.string()});
    EXPECT_EQ(loads("gpu/TextEncoder.mlmodelc"), 2u);
    EXPECT_EQ(loads("gpu/FmDecoder.mlmodelc"), 2u);
    EXPECT_NE(store.tokenizer().vocabSize(), 0);
}

TEST_F(LuxTtsModelStoreTest, AnEmptyCacheIsDownloadedWithProgressAndThenLoaded) {
    ltt::publishLuxTtsModels(hub.hub);
    auto store = std::make_shared<LuxTtsModelStore>(root.path(), "ane", std::nullopt, hub.context);
    // An atomic count stays correct whichever thread the reports arrive on.
    std::atomic<int> reports{0};
    store->loadIfNeeded([&](const DownloadProgress&) { ++reports; });
    EXPECT_GT(reports.load(), 0);
    EXPECT_EQ(loads("ane/TextEncoder.mlmodelc"), 1u);
    EXPECT_EQ(loads("ane/FmDecoder.mlmodelc"), 1u);
    EXPECT_NE(store->vocoder(555), nullptr);
    // Both variants' folders start out absent, so this shows that only the files of the requested
    // variant were fetched.
    EXPECT_FALSE(fs::exists(folder / "gpu"));
}

TEST_F(LuxTtsModelStoreTest, AFailedDownloadLeavesTheStoreWithoutARepositoryFolder) {
    // The files are available on the hub, so offline mode alone causes the failure.
    ltt::publishLuxTtsModels(hub.hub);
    auto store = makeStore("gpu");
    // Offline mode is a static setting shared with other tests, so the earlier value is kept and
    // put back before anything is checked.
    const bool wasOffline = ModelHub::offlineMode();
    ModelHub::setOfflineMode(true);
    const auto error = thrownBy<LuxTtsError>([&] { store.loadIfNeeded(); });
    ModelHub::setOfflineMode(wasOffline);
    EXPECT_EQ(error, LuxTtsError::downloadFailed("Coravox offline mode: download(luxtts) blocked"));
    expectUnloaded(store);
    // The downloader threw before the folder was recorded, so a vocoder request has no place to
    // load from. After a failed model load, by contrast, the folder would already be known.
    EXPECT_EQ(thrownBy<LuxTtsError>([&] { store.vocoder(282); }), LuxTtsError::notInitialized());
}

}  // namespace
}  // namespace coravox
