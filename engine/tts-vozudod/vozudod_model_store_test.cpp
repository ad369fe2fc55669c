/*
 * Checks the downloader and the store against a loopback hub, a temporary directory and a registry
 * of synthetic models. The tests write bundles to disk, publish them on the hub, or leave some
 * out, then compare returned folders, error texts, log lines, request lists and load counts. Load
 * counts come from the registry and are kept per bundle path, which is how a test tells a cached
 * model from a fresh load. Downloader tests need no registered models; store tests register
 * factories before the first load and usually write the bundles first, so that loadIfNeeded()
 * stays off the hub.
 */
#include "engine/tts-vozudod/vozudod_model_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/core/repo.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/model_download.h"
#include "engine/hub/models/model_names.h"
#include "engine/hub/testing/loopback_hub_session.h"
#include "engine/tts-vozudod/testing/vozudod_toy_repo.h"
#include "engine/tts-vozudod/vozudod_constants.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/ml/ml_error.h"
#include "platform/ml/model_loader.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
namespace vt = vozudodtest;
using platform::ml::ComputeUnits;
using testsupport::thrownBy;

constexpr const char* kVozudodDownloaderCategory = "VozudodResourceDownloader";
constexpr const char* kVozudodStoreCategory = "VozudodModelStore";

// Runs the call, expects a VozudodError and returns its text, so that one comparison covers both
// the kind of failure and its details.
template <class Call>
std::string vozudodStoreErrorText(Call&& call) {
    return thrownBy<VozudodError>(std::forward<Call>(call)).errorDescription();
}

// Works on its own copy of the list, so the caller's full set stays intact for later checks.
std::vector<std::string> vozudodStoreWithout(std::vector<std::string> items, const std::string& dropped) {
    std::erase(items, dropped);
    return items;
}

// The model has no inputs or outputs and its prediction does nothing, since these tests look only
// at loading. Each call of the factory builds a new object, so equal pointers mean one shared
// load. The configuration is passed on to the model.
testsupport::SyntheticModelRegistry::Factory vozudodStoreEmptyModel() {
    return [](const platform::ml::ModelConfiguration& configuration) {
        return std::make_shared<testsupport::SyntheticModel>(
            testsupport::describedModel({}, {}),
            [](const platform::ml::FeatureProvider&, platform::ml::ModelState*, platform::ml::PredictionContext&) {},
            configuration);
    };
}

// Member order matters here: temp comes first because home, root and defaultRoot are built from
// its path. On teardown the order reverses, so HOME is restored before the directory goes away.
class VozudodModelStoreTest : public ::testing::Test {
protected:
    fs::path folder(VozudodVariant variant) const { return vt::vozudodModelFolder(root, variant); }
    fs::path bundle(VozudodVariant variant, std::string_view item) const { return folder(variant) / item; }
    fs::path decoderBundle(VozudodVariant variant, std::int64_t bucket) const {
        return bundle(variant, ModelNames::Vozudod::synthesizerFile(bucket));
    }

    // Every bundle of both variants loads as an empty synthetic model.
    void registerAll() {
        for (VozudodVariant variant : allCases<VozudodVariant>()) {
            vt::registerVozudodEncoder(registry, folder(variant), vozudodStoreEmptyModel());
            vt::registerVozudodDecoders(registry, folder(variant),
                                        [](std::int64_t) { return vozudodStoreEmptyModel(); });
        }
    }

    // Returns the store as a temporary built directly in the caller's variable. The store holds a
    // mutex and cannot be moved or copied, so naming a local here and returning it would not
    // compile.
    VozudodModelStore makeStore(VozudodVariant variant = VozudodVariant::micro,
                                ComputeUnits units = ComputeUnits::cpuAndGPU) {
        return VozudodModelStore(variant, root, units, session.context);
    }

    testsupport::TempDir temp;
    // The default root lives in this home, so nothing reaches the real cache.
    testsupport::ScopedEnvironmentVariable home{"HOME", temp.path().string()};
    fs::path root = temp.path() / "custom";
    // Where the default directory falls once HOME points at temp; it must follow the cache layout
    // that ensureModels() uses without a directory.
    fs::path defaultRoot = temp.path() / ".cache" / "coravox" / "Models";
    testsupport::SyntheticModelRegistry registry;
    hubtest::LoopbackHubSession session;
};

// With a complete folder on disk the downloader must return it by presence alone. Nothing is
// published on the hub, so an attempt to download would fail, and the empty request lists at the
// end cover both variants.
TEST_F(VozudodModelStoreTest, AllNineBundlesPresentNeedNoNetwork) {
    for (VozudodVariant variant : allCases<VozudodVariant>()) {
        SCOPED_TRACE(std::string(rawValue(variant)));
        const fs::path expected = vt::writeVozudodVariant(root, variant);
        ScopedAppLogTap log(kVozudodDownloaderCategory);
        std::atomic<int> reports{0};
        EXPECT_EQ(VozudodResourceDownloader::ensureModels(variant, root,
                                                          [&](const DownloadProgress&) { ++reports; },
                                                          session.context),
                  expected);
        // Spells the layout out by hand, so a mistake shared by the test helper and the downloader
        // would still show up.
        EXPECT_EQ(expected, root / "vozudod-v2-coreml" / std::string(rawValue(variant)));
        EXPECT_EQ(log.messages(AppLogger::Level::info),
                  std::vector<std::string>{"Vozudod " + std::string(rawValue(variant)) +
                                           " models found in cache at " + expected.string()});
        EXPECT_EQ(reports.load(), 0);
    }
    EXPECT_TRUE(session.hub.hubRequests().empty());
    EXPECT_TRUE(session.hub.fileRequests().empty());
}

TEST_F(VozudodModelStoreTest, OneMissingBundleFetchesTheWholeVariantIntoItsFolder) {
    for (VozudodVariant variant : allCases<VozudodVariant>()) vt::publishVozudodVariant(session.hub, variant);
    // Drops the encoder, the largest bucket and a middle bucket in turn, so the presence check is
    // tried on both kinds of bundle and on both variants.
    const std::vector<std::pair<VozudodVariant, std::string>> cases = {
        {VozudodVariant::micro, std::string(ModelNames::Vozudod::encoderFile)},
        {VozudodVariant::nano, ModelNames::Vozudod::synthesizerFile(2048)},
        {VozudodVariant::micro, ModelNames::Vozudod::synthesizerFile(640)},
    };
    for (const auto& [variant, missing] : cases) {
        const std::string name(rawValue(variant));
        SCOPED_TRACE(name + " without " + missing);
        testsupport::TempDir caseRoot;
        const fs::path base = caseRoot.path() / "Models";
        // Leaves eight of the nine bundles on disk, which makes the absence of one the sole reason
        // to download.
        vt::writeVozudodVariant(base, variant, vozudodStoreWithout(vt::vozudodItems(), missing));
        // The session is shared by the three cases and its path list keeps growing, so the count
        // taken here marks where this case's fetches begin.
        const std::size_t fetchedBefore = session.fetchedPaths().size();
        ScopedAppLogTap log(kVozudodDownloaderCategory);
        std::atomic<int> reports{0};

        const fs::path result = VozudodResourceDownloader::ensureModels(
            variant, base, [&](const DownloadProgress&) { ++reports; }, session.context);

        EXPECT_EQ(result, vt::vozudodModelFolder(base, variant));
        EXPECT_EQ(log.messages(AppLogger::Level::info),
                  std::vector<std::string>{"Downloading Vozudod " + name + " CoreML models from HuggingFace\u2026"});
        for (const std::string& item : vt::vozudodItems()) {
            EXPECT_TRUE(fs::exists(result / item / std::string(vt::kVozudodBundleDataFile))) << item;
        }
        // Only this variant's sub-folder, and nothing of the other variant lands on disk.
        const std::vector<std::string> fetched = session.fetchedPaths();
        const std::vector<std::string> fetchedNow(fetched.begin() + static_cast<std::ptrdiff_t>(fetchedBefore),
                                                  fetched.end());
        EXPECT_FALSE(fetchedNow.empty());
        // Hub paths start with the variant's name, for example "micro/", so a path of the other
        // variant would fail this check.
        for (const std::string& path : fetchedNow) EXPECT_TRUE(path.starts_with(name + "/")) << path;
        EXPECT_NE(std::find(fetchedNow.begin(), fetchedNow.end(), vt::vozudodHubPath(variant, missing)),
                  fetchedNow.end());
        // The variant's name must not appear twice: passing the variant folder instead of the base
        // to the hub client would nest a second micro or nano inside the result.
        EXPECT_FALSE(fs::exists(result / name));
        EXPECT_FALSE(fs::exists(base / "vozudod-v2-coreml" / (variant == VozudodVariant::micro ? "nano" : "micro")));
        EXPECT_GT(reports.load(), 0);

        // Complete now: the cache message, no further request.
        const std::size_t requests = session.hub.hubRequests().size() + session.hub.fileRequests().size();
        EXPECT_EQ(VozudodResourceDownloader::ensureModels(variant, base, {}, session.context), result);
        EXPECT_EQ(session.hub.hubRequests().size() + session.hub.fileRequests().size(), requests);
    }
}

// The folder is asserted absent first, so its later presence shows that the call itself created
// it. Both ensureModels() without a directory and defaultDirectory() must agree on the location.
TEST_F(VozudodModelStoreTest, WithoutADirectoryTheSpeechCacheModelsFolderIsMadeAndUsed) {
    vt::publishVozudodVariant(session.hub, VozudodVariant::nano);
    ASSERT_FALSE(fs::exists(defaultRoot));
    const fs::path result =
        VozudodResourceDownloader::ensureModels(VozudodVariant::nano, std::nullopt, {}, session.context);
    EXPECT_EQ(result, vt::vozudodModelFolder(defaultRoot, VozudodVariant::nano));
    EXPECT_EQ(VozudodResourceDownloader::defaultDirectory(), defaultRoot);
    for (const std::string& item : vt::vozudodItems()) EXPECT_TRUE(fs::exists(result / item)) << item;
}

TEST_F(VozudodModelStoreTest, AFailedDownloadCarriesTheHubsErrorText) {
    // Nothing published: the listing fails.
    std::string hubError;
    try {
        // Asks the hub client directly for the same unpublished repository to learn its error
        // text, so the expectation below does not hard-code the hub's wording. The separate
        // "direct" folder keeps root untouched.
        ModelHub::download(Repo::vozudodMicro, temp.path() / "direct", std::nullopt, {}, {}, {}, session.context);
        FAIL() << "the listing of an unpublished repository succeeded";
    } catch (...) {
        hubError = describeError(std::current_exception());
    }
    ASSERT_FALSE(hubError.empty());
    EXPECT_EQ(vozudodStoreErrorText([&] {
                  VozudodResourceDownloader::ensureModels(VozudodVariant::micro, root, {}, session.context);
              }),
              "Vozudod model download failed: " + hubError);
}

// The variant is published, so the download could succeed and only the stop request can end it.
// The request is made before the call, which is why no file may have been fetched.
TEST_F(VozudodModelStoreTest, AStopRequestIsNotADownloadFailure) {
    vt::publishVozudodVariant(session.hub, VozudodVariant::micro);
    std::stop_source stop;
    stop.request_stop();
    ModelHub::TransferContext context = session.context;
    context.stop = stop.get_token();
    EXPECT_THROW(VozudodResourceDownloader::ensureModels(VozudodVariant::micro, root, {}, context),
                 platform::CancellationError);
    EXPECT_TRUE(session.fetchedPaths().empty());
}

// The encoder must be loaded by the first call and left alone by the second, while decoders wait
// for a frame count. Nothing is published, so a second call that reached the downloader would show
// up as a hub request or as an exception.
TEST_F(VozudodModelStoreTest, LoadIfNeededLoadsOnlyTheEncoderOnce) {
    registerAll();
    vt::writeVozudodVariant(root, VozudodVariant::nano);
    ScopedAppLogTap log(kVozudodStoreCategory);
    auto store = makeStore(VozudodVariant::nano);
    EXPECT_EQ(store.repoDirectory(), std::nullopt);

    store.loadIfNeeded();
    // Gone from the cache: a second call that asked the downloader would fetch it.
    fs::remove_all(bundle(VozudodVariant::nano, ModelNames::Vozudod::encoderFile));
    store.loadIfNeeded();

    EXPECT_EQ(registry.loadCount(bundle(VozudodVariant::nano, ModelNames::Vozudod::encoderFile)), 1u);
    for (std::int64_t bucket : VozudodConstants::frameBuckets) {
        EXPECT_EQ(registry.loadCount(decoderBundle(VozudodVariant::nano, bucket)), 0u) << bucket;
    }
    EXPECT_NE(store.encoder(), nullptr);
    EXPECT_EQ(store.encoder(), store.encoder());
    // The folder was unknown before the first call and must now be the variant's own folder, not
    // the models root.
    EXPECT_EQ(store.repoDirectory(), folder(VozudodVariant::nano));
    EXPECT_TRUE(session.hub.hubRequests().empty());
    EXPECT_EQ(log.messages(AppLogger::Level::info),
              std::vector<std::string>{"Vozudod nano encoder loaded from " + folder(VozudodVariant::nano).string()});
}

TEST_F(VozudodModelStoreTest, EveryLoadUsesTheStoresComputeUnits) {
    registerAll();
    vt::writeVozudodVariant(root, VozudodVariant::micro);
    for (ComputeUnits units :
         {ComputeUnits::cpuOnly, ComputeUnits::cpuAndGPU, ComputeUnits::cpuAndNeuralEngine, ComputeUnits::all}) {
        SCOPED_TRACE(static_cast<int>(units));
        // A new store for each setting starts with empty caches, so both models load again and the
        // registry's last configuration belongs to this round.
        auto store = makeStore(VozudodVariant::micro, units);
        store.loadIfNeeded();
        // 700 frames exceed 640 and fit 768, so the configuration to inspect is that of the 768
        // decoder.
        store.synthesizer(700);
        const auto encoder = registry.lastConfiguration(bundle(VozudodVariant::micro, "encoder.mlmodelc"));
        const auto decoder = registry.lastConfiguration(decoderBundle(VozudodVariant::micro, 768));
        ASSERT_TRUE(encoder && decoder);
        EXPECT_EQ(encoder->computeUnits, units);
        EXPECT_EQ(decoder->computeUnits, units);
    }
}

// The bundles are on disk and registered, so only the missing loadIfNeeded() call can cause the
// errors. 100 frames have a valid bucket, 256, so the request gets past the overflow check and
// stops at the unknown folder, before a load is tried.
TEST_F(VozudodModelStoreTest, NothingServesBeforeLoadIfNeeded) {
    registerAll();
    vt::writeVozudodVariant(root, VozudodVariant::micro);
    auto store = makeStore();
    const std::string text = VozudodError::notInitialized().errorDescription();
    EXPECT_EQ(vozudodStoreErrorText([&] { store.encoder(); }), text);
    EXPECT_EQ(vozudodStoreErrorText([&] { store.synthesizer(100); }), text);
    EXPECT_EQ(registry.loadCount(decoderBundle(VozudodVariant::micro, 256)), 0u);
}

TEST_F(VozudodModelStoreTest, TheFrameCountPicksTheSmallestBucketThatHoldsIt) {
    registerAll();
    vt::writeVozudodVariant(root, VozudodVariant::micro);
    auto store = makeStore();
    store.loadIfNeeded();
    // The pairs sit on and around the edges: 256 still fits its bucket, 257 moves up to 384, and
    // 1025 jumps to 2048.
    const std::vector<std::pair<std::int64_t, std::int64_t>> cases = {
        {1, 256}, {256, 256}, {257, 384}, {300, 384}, {513, 640}, {896, 896}, {1025, 2048}, {2048, 2048},
    };
    for (const auto& [frames, bucket] : cases) {
        SCOPED_TRACE(frames);
        const VozudodModelStore::BucketModel got = store.synthesizer(frames);
        EXPECT_EQ(got.bucket, bucket);
        ASSERT_NE(got.model, nullptr);
        // The count stays at 1 even when a bucket comes up twice: 257 loads 384 and 300 then finds
        // it cached, as 2048 does after 1025.
        EXPECT_EQ(registry.loadCount(decoderBundle(VozudodVariant::micro, bucket)), 1u);
    }
    // 2049 is the first count above the largest bucket; the error must carry the requested frames
    // and the limit of 2048.
    for (std::int64_t frames : {2049, 100000}) {
        EXPECT_EQ(vozudodStoreErrorText([&] { store.synthesizer(frames); }),
                  VozudodError::durationOverflow(frames, 2048).errorDescription());
    }
}

// Covers a decoder's whole life: one load shared by simultaneous callers, reuse from the cache,
// removal by unload() and a second load on demand.
TEST_F(VozudodModelStoreTest, ABucketLoadsOnceAndStaysUntilUnload) {
    std::atomic<int> decoderLoads{0};
    vt::registerVozudodEncoder(registry, folder(VozudodVariant::micro), vozudodStoreEmptyModel());
    vt::registerVozudodDecoders(registry, folder(VozudodVariant::micro), [&](std::int64_t) {
        return [&, make = vozudodStoreEmptyModel()](const platform::ml::ModelConfiguration& configuration) {
            ++decoderLoads;
            // Long enough for the other callers to arrive while it loads.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return make(configuration);
        };
    });
    vt::writeVozudodVariant(root, VozudodVariant::micro);
    ScopedAppLogTap log(kVozudodStoreCategory);
    auto store = makeStore();
    store.loadIfNeeded();
    // Drops the encoder's message, so the log comparison below sees only what the bucket load
    // wrote.
    log.clear();

    std::vector<VozudodModelStore::ModelPtr> models(6);
    std::vector<std::thread> callers;
    for (std::size_t i = 0; i < models.size(); ++i) {
        // The six callers ask for 300 to 305 frames, different counts that all fall into bucket
        // 384. Each thread writes its own element of a vector already at full size, so the writes
        // need no lock.
        callers.emplace_back([&, i] { models[i] = store.synthesizer(300 + static_cast<std::int64_t>(i)).model; });
    }
    for (std::thread& caller : callers) caller.join();
    // Runs after the joins, so this request is answered from the cache and must give the same
    // object as the threads got.
    EXPECT_EQ(store.synthesizer(384).model, models.front());

    EXPECT_EQ(registry.loadCount(decoderBundle(VozudodVariant::micro, 384)), 1u);
    EXPECT_EQ(decoderLoads.load(), 1);
    for (const auto& model : models) EXPECT_EQ(model, models.front());
    EXPECT_EQ(log.messages(AppLogger::Level::info),
              std::vector<std::string>{"Vozudod micro synthesizer bucket f384 loaded"});

    // After unload the folder is still known: the bucket comes back, the encoder waits for loadIfNeeded.
    store.unload();
    EXPECT_EQ(vozudodStoreErrorText([&] { store.encoder(); }),
              VozudodError::notInitialized().errorDescription());
    EXPECT_EQ(store.repoDirectory(), folder(VozudodVariant::micro));
    EXPECT_NE(store.synthesizer(300).model, nullptr);
    // The second load shows that unload() really emptied the cache; with the old entry still there
    // the count would stay at 1.
    EXPECT_EQ(registry.loadCount(decoderBundle(VozudodVariant::micro, 384)), 2u);
    store.loadIfNeeded();
    EXPECT_EQ(registry.loadCount(bundle(VozudodVariant::micro, "encoder.mlmodelc")), 2u);
}

TEST_F(VozudodModelStoreTest, AMissingBundleIsNamed) {
    registerAll();
    vt::writeVozudodVariant(root, VozudodVariant::micro);
    auto store = makeStore();
    store.loadIfNeeded();
    // Removed only after loadIfNeeded(), since an absence before it would have sent the downloader
    // to the hub. The store does not check the full set again, so the gap surfaces when 500 frames
    // ask for bucket 512.
    fs::remove_all(decoderBundle(VozudodVariant::micro, 512));
    EXPECT_EQ(vozudodStoreErrorText([&] { store.synthesizer(500); }),
              "Vozudod model file not found: synthesizer_f512.mlmodelc");
    EXPECT_EQ(vozudodStoreErrorText([&] { store.loadModel(folder(VozudodVariant::micro), "absent.mlmodelc"); }),
              "Vozudod model file not found: absent.mlmodelc");

    // The hub lacks the encoder: the hub client refuses the incomplete set, named in the failure.
    vt::publishVozudodVariant(session.hub, VozudodVariant::nano,
                              vozudodStoreWithout(vt::vozudodItems(), "encoder.mlmodelc"));
    auto nano = makeStore(VozudodVariant::nano);
    const VozudodError failed = thrownBy<VozudodError>([&] { nano.loadIfNeeded(); });
    EXPECT_EQ(failed.kind(), VozudodError::Kind::downloadFailed);
    EXPECT_NE(failed.message().find("encoder.mlmodelc"), std::string::npos) << failed.message();
    EXPECT_EQ(failed.errorDescription(), "Vozudod model download failed: " + failed.message());
    // The download failed before a folder or an encoder was stored, so the store is still in its
    // initial state.
    EXPECT_EQ(vozudodStoreErrorText([&] { nano.encoder(); }), VozudodError::notInitialized().errorDescription());
}

// Separates two load failures. A backend that takes the bundle and throws becomes corruptedModel
// with its reason in the text, while a bundle that no backend opens keeps the model layer's error.
// The bundles are on disk, so neither case is a missing file.
TEST_F(VozudodModelStoreTest, ARefusedLoadIsACorruptedModel) {
    vt::writeVozudodVariant(root, VozudodVariant::micro);
    // The encoder's factory refuses; the decoders are not registered at all.
    vt::registerVozudodEncoder(registry, folder(VozudodVariant::micro),
                               [](const platform::ml::ModelConfiguration&) -> std::shared_ptr<platform::ml::Model> {
                                   throw std::runtime_error("bundle refused");
                               });
    auto store = makeStore();
    EXPECT_EQ(vozudodStoreErrorText([&] { store.loadIfNeeded(); }),
              "Vozudod model encoder.mlmodelc failed to load: bundle refused");
    // A failed load must leave no half-set encoder behind, so the store answers as if it had never
    // been loaded.
    EXPECT_EQ(vozudodStoreErrorText([&] { store.encoder(); }), VozudodError::notInitialized().errorDescription());

    // The folder is known after the failed encoder: a bucket no backend opens is no corrupt
    // download, so the model layer's unsupported-model error reaches the caller as it is.
    const auto refused = thrownBy<platform::ml::MLError>([&] { store.synthesizer(10); });
    EXPECT_EQ(refused.kind(), platform::ml::MLError::Kind::unsupportedModel) << refused.what();
}

}  // namespace
}  // namespace coravox
