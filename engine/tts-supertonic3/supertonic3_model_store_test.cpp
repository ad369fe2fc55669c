/*
 * Exercises the model store against a temporary folder, a registry of synthetic models and a
 * loopback hub. The fixture writes the files a variant needs, registers a loader for each bundle
 * path and counts the loads, so tests can tell a cached model from a reloaded one. Two switches
 * make a load fail part-way, either by refusing the vocoder or by deleting it after the cache
 * check. The tests cover bucket choice, compute units, configuration fallback, access before
 * loading, recovery after failures and unloading.
 */
#include "engine/tts-supertonic3/supertonic3_model_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/hub/models/model_names.h"
#include "engine/hub/testing/loopback_hub_session.h"
#include "engine/tts-supertonic3/supertonic3_constants.h"
#include "engine/tts-supertonic3/testing/supertonic3_toy_repo.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using platform::ml::ComputeUnits;
using testsupport::thrownBy;
namespace Supertonic3StoreNames = ModelNames::Supertonic3;
using Supertonic3StoreEstimator = Supertonic3VectorEstimator;

// Expects the call to throw a Supertonic3Error and returns its text, which lets a test compare a
// whole failure as one string.
template <class Call>
std::string supertonic3StoreErrorText(Call&& call) {
    return thrownBy<Supertonic3Error>(std::forward<Call>(call)).errorDescription();
}

// The default suffix matches the default estimator, so tests that use makeStore() without
// arguments can name their bucket files by number alone.
std::string supertonic3BucketFile(std::int64_t bucket, std::string_view suffix = "int4") {
    return Supertonic3StoreNames::vectorEstimatorFile(suffix, bucket);
}

// Listed in the order in which the store loads them; the logging test matches its lines to this
// list by index.
const std::vector<std::string>& supertonic3SharedBundles() {
    static const std::vector<std::string> bundles = {std::string(Supertonic3StoreNames::textEncoderFile),
                                                     std::string(Supertonic3StoreNames::durationPredictorFile),
                                                     std::string(Supertonic3StoreNames::vocoderFile)};
    return bundles;
}

// The registry counts loads by bundle path for the whole test, across all stores the test creates.
// Tests that loop over several stores must allow for that when they check a count.
class Supertonic3ModelStoreTest : public ::testing::Test {
protected:
    // The store is given the root, while bundles are registered under its "supertonic-3"
    // subfolder. The two must agree with the folder the downloader resolves, or the loads would
    // miss the registered models.
    Supertonic3ModelStoreTest() : folder(root.path() / "supertonic-3") {
        const std::vector<std::string> estimators = {
            Supertonic3StoreNames::vectorEstimatorFile(std::nullopt, std::nullopt),
            Supertonic3StoreNames::vectorEstimatorFile("int8", std::nullopt),
            supertonic3BucketFile(128), supertonic3BucketFile(256), supertonic3BucketFile(512)};
        std::vector<std::string> bundles = supertonic3SharedBundles();
        bundles.insert(bundles.end(), estimators.begin(), estimators.end());
        for (const std::string& bundle : bundles) {
            // These two get loaders of their own below, which consult the failure switches at load
            // time.
            if (bundle == Supertonic3StoreNames::vocoderFile || bundle == Supertonic3StoreNames::textEncoderFile) {
                continue;
            }
            // An empty description and a prediction that does nothing are enough, since the tests
            // load these models but never run them.
            registry.add(folder / bundle, testsupport::describedModel({}, {}),
                         [](const platform::ml::FeatureProvider&, platform::ml::ModelState*,
                            platform::ml::PredictionContext&) {});
        }
        // The vocoder is refused while `refuseVocoder` is set, for the loads that fail part-way.
        registry.add(folder / std::string(Supertonic3StoreNames::vocoderFile),
                     [this](const platform::ml::ModelConfiguration& configuration) {
                         // The store reports this exception as corruptedModel, with its text as
                         // the reason.
                         if (refuseVocoder) throw std::runtime_error("bad weights");
                         return std::shared_ptr<platform::ml::Model>(testsupport::makeAffineModel(
                             1.0f, 0.0f, {1}, configuration));
                     });
        // Loading the text encoder takes the vocoder out of the cache while `dropVocoder` is set: a
        // later bundle that goes missing between the cache check and its load.
        registry.add(folder / std::string(Supertonic3StoreNames::textEncoderFile),
                     [this](const platform::ml::ModelConfiguration& configuration) {
                         if (dropVocoder) std::filesystem::remove_all(folder / Supertonic3StoreNames::vocoderFile);
                         return std::shared_ptr<platform::ml::Model>(testsupport::makeAffineModel(
                             1.0f, 0.0f, {1}, configuration));
                     });
    }

    // Every file the variant needs, with "tts.json" holding `config`.
    void writeRepository(const Supertonic3StoreEstimator& estimator, const Supertonic3Config& config = Supertonic3Config::defaults) {
        // Works from the variant's own list of required files, so a store created afterwards finds
        // a complete cache and has nothing to download. Names ending in ".mlmodelc" become
        // bundles; the rest are plain files, which hold an empty JSON array unless they are the
        // configuration.
        for (const std::string& name : Supertonic3StoreNames::requiredFiles(estimator.veVariant())) {
            if (name.ends_with(".mlmodelc")) {
                testsupport::SyntheticModelRegistry::writeBundle(folder, name);
            } else {
                writeFile(name, name == Supertonic3StoreNames::configFile ? config.encode() : "[]");
            }
        }
    }
    // Replaces an existing file, which lets a test overwrite the "tts.json" that writeRepository()
    // has just written.
    void writeFile(const std::string& name, const std::string& text) const {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / name, std::ios::binary) << text;
    }

    // The store holds a mutex and so can be neither copied nor moved. Returning the temporary
    // directly builds it in the caller's variable; a named local returned here would not compile.
    Supertonic3ModelStore makeStore(Supertonic3StoreEstimator estimator = Supertonic3StoreEstimator::defaultValue(),
                                    ComputeUnits units = ComputeUnits::all) {
        return Supertonic3ModelStore(root.path(), units, estimator, hub.context);
    }
    // Counts attempts that reached the loader, including refused ones. A bundle missing from disk
    // adds nothing.
    std::size_t loads(const std::string& bundle) const { return registry.loadCount(folder / bundle); }
    // Reports the most recent load of the bundle. A bundle that was never loaded raises a
    // logic_error, which fails the test with its name instead of reading an empty optional.
    ComputeUnits unitsOf(const std::string& bundle) const {
        const auto configuration = registry.lastConfiguration(folder / bundle);
        if (!configuration) throw std::logic_error(bundle + " was never loaded");
        return configuration->computeUnits;
    }

    // Must be declared before `folder`, whose initializer reads its path.
    testsupport::TempDir root;
    std::filesystem::path folder;
    testsupport::SyntheticModelRegistry registry;
    hubtest::LoopbackHubSession hub;
    // The loaders read both switches at each load, so a test can make one call fail and let the
    // next succeed on the same store.
    std::atomic<bool> refuseVocoder{false};
    std::atomic<bool> dropVocoder{false};
};

// The lengths sit on both sides of each boundary: 128 still fits the first bucket, 129 moves to
// 256, and 257 moves to 512. Zero and negative lengths land in the smallest bucket.
TEST(Supertonic3ModelStoreBuckets, PicksTheSmallestBucketThatHoldsTheLength) {
    const std::vector<std::pair<std::int64_t, std::int64_t>> cases = {
        {-4, 128}, {0, 128}, {1, 128}, {128, 128}, {129, 256}, {256, 256}, {257, 512}, {512, 512}};
    for (const auto& [length, bucket] : cases) {
        EXPECT_EQ(Supertonic3ModelStore::bucketFor(length), bucket) << length;
    }
    // 513 is the first length that no bucket holds. The message must name both the length and the
    // largest bucket.
    for (std::int64_t length : {513, 4000}) {
        const auto error = thrownBy<Supertonic3Error>([&] { Supertonic3ModelStore::bucketFor(length); });
        EXPECT_EQ(error.kind(), Supertonic3Error::Kind::inferenceFailed);
        EXPECT_EQ(error.errorDescription(), "Supertonic3 vector_estimator inference failed: latent length " +
                                                std::to_string(length) +
                                                " exceeds largest ANE bucket 512; use a dynamic VectorEstimator");
    }
}

TEST_F(Supertonic3ModelStoreTest, LoadsTheSharedModelsOnceAndLogsTheLoad) {
    writeRepository(Supertonic3StoreEstimator::defaultValue());
    // The minimum level is shared by all loggers, so it is saved here and put back before the
    // first assertion that could leave the test early.
    const auto savedLevel = AppLogger::minimumLevel();
    AppLogger::setMinimumLevel(AppLogger::Level::debug);
    ScopedAppLogTap tap("Supertonic3ModelStore");
    auto store = makeStore();

    store.loadIfNeeded();
    // A second call that consulted the cache would now have to download the text encoder.
    std::filesystem::remove_all(folder / std::string(Supertonic3StoreNames::textEncoderFile));
    store.loadIfNeeded();
    AppLogger::setMinimumLevel(savedLevel);

    for (const std::string& bundle : supertonic3SharedBundles()) EXPECT_EQ(loads(bundle), 1u) << bundle;
    // A bucketed store opens no estimator in loadIfNeeded(); those loads wait for
    // vectorEstimator().
    for (std::int64_t bucket : Supertonic3StoreNames::aneBuckets) EXPECT_EQ(loads(supertonic3BucketFile(bucket)), 0u);
    EXPECT_TRUE(hub.hub.hubRequests().empty());
    EXPECT_EQ(store.repoDir(), folder);
    EXPECT_EQ(store.unicodeIndexerURL(), folder / "unicode_indexer.json");
    const std::vector<Supertonic3ModelStore::ModelPtr> models = {store.textEncoder(), store.durationPredictor(),
                                                                 store.vocoder()};
    // Compares each pair once, (1,0), (2,0) and (2,1), so an accessor that returned another one's
    // model would be caught.
    for (std::size_t i = 0; i < models.size(); ++i) {
        ASSERT_NE(models[i], nullptr) << i;
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(models[i], models[j]) << i << " " << j;
    }

    const std::vector<std::string> lines = tap.messages(AppLogger::Level::info);
    // One opening line, one for each of the three bundles, and the closing line with the duration.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Loading Supertonic-3 CoreML models from " + folder.string() + "\u2026");
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(lines[i + 1], "Loaded " + supertonic3SharedBundles()[i]);
    EXPECT_TRUE(std::regex_match(lines[4], std::regex(R"(Supertonic-3 models loaded in \d+\.\d\ds)"))) << lines[4];
    EXPECT_TRUE(tap.messages(AppLogger::Level::warning).empty());
}

TEST_F(Supertonic3ModelStoreTest, BucketedVariantPadsToItsBucketAndLoadsEachBucketOnce) {
    writeRepository(Supertonic3StoreEstimator::defaultValue());
    auto store = makeStore();
    store.loadIfNeeded();

    // Lengths 1, 128 and 0 share bucket 128, so the cache is hit both for the same length class
    // and at its edge. The seven calls touch three buckets.
    const std::vector<std::pair<std::int64_t, std::int64_t>> cases = {
        {1, 128}, {128, 128}, {0, 128}, {129, 256}, {256, 256}, {300, 512}, {512, 512}};
    std::map<std::int64_t, Supertonic3ModelStore::ModelPtr> seen;
    for (const auto& [length, padded] : cases) {
        const auto choice = store.vectorEstimator(length);
        ASSERT_NE(choice.model, nullptr) << length;
        EXPECT_EQ(choice.paddedLength, padded) << length;
        // The first model seen for a bucket stays in the map; later calls for that bucket must
        // return the same instance.
        auto [slot, first] = seen.try_emplace(padded, choice.model);
        EXPECT_EQ(slot->second, choice.model) << length;
    }
    EXPECT_NE(seen[128], seen[256]);
    // Seven requests, yet one load per bucket.
    for (std::int64_t bucket : Supertonic3StoreNames::aneBuckets) EXPECT_EQ(loads(supertonic3BucketFile(bucket)), 1u);

    const auto error = thrownBy<Supertonic3Error>([&] { store.vectorEstimator(513); });
    EXPECT_EQ(error.kind(), Supertonic3Error::Kind::inferenceFailed);
    EXPECT_TRUE(error.errorDescription().ends_with("latent length 513 exceeds largest ANE bucket 512; use a dynamic "
                                                   "VectorEstimator"))
        << error.errorDescription();
}

// The lengths include 0 and two above the largest bucket, 513 and 5000, which a bucketed store
// would reject. Here they come back unchanged, because a dynamic store never consults the buckets.
TEST_F(Supertonic3ModelStoreTest, DynamicVariantsKeepTheLengthAndNeverOpenABucket) {
    const std::vector<std::pair<Supertonic3StoreEstimator, std::string>> variants = {
        {Supertonic3StoreEstimator::dynamic(Supertonic3Quantization::int8), "VectorEstimatorVariants/VectorEstimator_int8.mlmodelc"},
        {Supertonic3StoreEstimator::fp16Dynamic(), "VectorEstimator.mlmodelc"}};
    for (const auto& [estimator, file] : variants) {
        writeRepository(estimator);
        auto store = makeStore(estimator);
        store.loadIfNeeded();
        EXPECT_EQ(loads(file), 1u) << file;
        for (std::int64_t length : {0, 7, 129, 513, 5000}) {
            const auto choice = store.vectorEstimator(length);
            EXPECT_EQ(choice.paddedLength, length) << file;
            // Asks again with a different length: the model must not depend on it.
            EXPECT_EQ(choice.model, store.vectorEstimator(1).model) << file;
        }
        // Still one load after ten estimator requests, two for each of the five lengths.
        EXPECT_EQ(loads(file), 1u) << file;
    }
    for (std::int64_t bucket : Supertonic3StoreNames::aneBuckets) EXPECT_EQ(loads(supertonic3BucketFile(bucket)), 0u);
}

// The shared models must get exactly the requested units, while the estimator's units depend on
// its kind. The last case shows the difference: a dynamic int8 store asked for cpuAndNeuralEngine
// still runs its estimator on cpuAndGPU.
TEST_F(Supertonic3ModelStoreTest, ComputeUnitsPerModel) {
    struct Case {
        Supertonic3StoreEstimator estimator;
        ComputeUnits requested;
        ComputeUnits estimatorUnits;
    };
    const std::string dynamicFile = Supertonic3StoreNames::vectorEstimatorFile("int8", std::nullopt);
    const std::string fp16File = Supertonic3StoreNames::vectorEstimatorFile(std::nullopt, std::nullopt);
    const std::vector<Case> cases = {
        {Supertonic3StoreEstimator::aneBucketed(Supertonic3Quantization::int4), ComputeUnits::cpuOnly, ComputeUnits::cpuOnly},
        {Supertonic3StoreEstimator::dynamic(Supertonic3Quantization::int8), ComputeUnits::cpuOnly, ComputeUnits::cpuOnly},
        {Supertonic3StoreEstimator::fp16Dynamic(), ComputeUnits::cpuOnly, ComputeUnits::cpuOnly},
        {Supertonic3StoreEstimator::aneBucketed(Supertonic3Quantization::int4), ComputeUnits::all, ComputeUnits::cpuAndNeuralEngine},
        {Supertonic3StoreEstimator::dynamic(Supertonic3Quantization::int8), ComputeUnits::all, ComputeUnits::cpuAndGPU},
        {Supertonic3StoreEstimator::fp16Dynamic(), ComputeUnits::all, ComputeUnits::all},
        {Supertonic3StoreEstimator::fp16Dynamic(), ComputeUnits::cpuAndNeuralEngine, ComputeUnits::cpuAndNeuralEngine},
        {Supertonic3StoreEstimator::dynamic(Supertonic3Quantization::int8), ComputeUnits::cpuAndNeuralEngine, ComputeUnits::cpuAndGPU},
    };
    for (const Case& item : cases) {
        // An estimator without a variant name is labelled "fp16" in failure messages.
        const std::string label = item.estimator.veVariant().value_or("fp16") + " " +
                                  std::string(*platform::ml::knownComputeUnitsName(item.requested));
        writeRepository(item.estimator);
        auto store = makeStore(item.estimator, item.requested);
        EXPECT_EQ(store.vectorEstimatorComputeUnits(), item.estimatorUnits) << label;
        store.loadIfNeeded();
        for (const std::string& bundle : supertonic3SharedBundles()) {
            EXPECT_EQ(unitsOf(bundle), item.requested) << label << " " << bundle;
        }
        std::string estimatorFile = supertonic3BucketFile(256);
        switch (item.estimator.kind()) {
            // The bucketed estimator is not loaded yet at this point, so the test requests length
            // 200, which selects bucket 256, the file named above. The other kinds were loaded by
            // loadIfNeeded() and need just their file name.
            case Supertonic3StoreEstimator::Kind::aneBucketed: store.vectorEstimator(200); break;
            case Supertonic3StoreEstimator::Kind::dynamic: estimatorFile = dynamicFile; break;
            case Supertonic3StoreEstimator::Kind::fp16Dynamic: estimatorFile = fp16File; break;
        }
        // Earlier cases may have loaded the same file with other units. The check still holds,
        // because the registry reports the latest load and each case uses a fresh store.
        EXPECT_EQ(unitsOf(estimatorFile), item.estimatorUnits) << label;
    }
}

TEST_F(Supertonic3ModelStoreTest, ConfigurationComesFromTtsJsonOrStaysAtTheDefaults) {
    Supertonic3Config custom;
    custom.ae.sampleRate = 24000;
    custom.ae.baseChunkSize = 256;
    custom.ttl.chunkCompressFactor = 3;
    custom.ttl.latentDim = 12;
    // An empty expectation means the defaults plus one warning. The three rejected texts are
    // truncated JSON, a sample rate given as a string, and a sample rate of zero; in each, the
    // whole configuration falls back, not just the bad field.
    const std::vector<std::pair<std::string, std::optional<Supertonic3Config>>> cases = {
        {custom.encode(), custom},
        {"{", std::nullopt},
        {R"({"ae":{"sample_rate":"44100","base_chunk_size":512},"ttl":{"chunk_compress_factor":6,"latent_dim":24}})",
         std::nullopt},
        {R"({"ae":{"sample_rate":0,"base_chunk_size":512},"ttl":{"chunk_compress_factor":6,"latent_dim":24}})",
         std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        writeRepository(Supertonic3StoreEstimator::defaultValue());
        writeFile(std::string(Supertonic3StoreNames::configFile), text);
        // A new tap for each case keeps the warnings of earlier stores out of the count.
        ScopedAppLogTap tap("Supertonic3ModelStore");
        auto store = makeStore();
        // Before the load the store answers with the defaults, even though a custom file is
        // already on disk.
        EXPECT_EQ(store.config(), Supertonic3Config::defaults);
        store.loadIfNeeded();
        EXPECT_EQ(store.config(), expected.value_or(Supertonic3Config::defaults)) << text;
        const std::vector<std::string> warnings = tap.messages(AppLogger::Level::warning);
        if (expected) {
            EXPECT_TRUE(warnings.empty()) << text;
        } else {
            ASSERT_EQ(warnings.size(), 1u) << text;
            EXPECT_TRUE(warnings[0].starts_with("Failed to decode tts.json (")) << warnings[0];
            EXPECT_TRUE(warnings[0].ends_with("); using compile-time defaults")) << warnings[0];
        }
        // A configuration that cannot be decoded does not stop the models from loading.
        EXPECT_NE(store.textEncoder(), nullptr);
    }
}

// Both kinds must fail alike, though by different paths. For length 100 the bucketed store picks
// bucket 128 and then finds no recorded folder, while the dynamic store finds its estimator slot
// empty.
TEST_F(Supertonic3ModelStoreTest, AccessBeforeALoadFailsWithNotInitialized) {
    for (const Supertonic3StoreEstimator& estimator : {Supertonic3StoreEstimator::defaultValue(), Supertonic3StoreEstimator::dynamic(Supertonic3Quantization::int8)}) {
        auto store = makeStore(estimator);
        const std::vector<std::pair<std::string, std::function<void()>>> calls = {
            {"textEncoder", [&] { store.textEncoder(); }},
            {"durationPredictor", [&] { store.durationPredictor(); }},
            {"vocoder", [&] { store.vocoder(); }},
            {"repoDir", [&] { store.repoDir(); }},
            {"unicodeIndexerURL", [&] { store.unicodeIndexerURL(); }},
            {"vectorEstimator", [&] { store.vectorEstimator(100); }},
        };
        for (const auto& [name, call] : calls) {
            EXPECT_EQ(supertonic3StoreErrorText(call), Supertonic3Error::notInitialized().errorDescription()) << name;
        }
    }
    // The bucketed store must fail before it tries to open the bucket file.
    EXPECT_EQ(registry.loadCount(folder / supertonic3BucketFile(128)), 0u);
}

TEST_F(Supertonic3ModelStoreTest, ARefusedLoadLeavesTheStoreUnloadedAndTheNextCallLoadsAgain) {
    writeRepository(Supertonic3StoreEstimator::defaultValue());
    auto store = makeStore();
    refuseVocoder = true;
    const auto error = thrownBy<Supertonic3Error>([&] { store.loadIfNeeded(); });
    EXPECT_EQ(error.errorDescription(),
              Supertonic3Error::corruptedModel("Vocoder.mlmodelc", "bad weights").errorDescription());
    // The text encoder did load before the vocoder was refused. The checks that follow show that
    // it was dropped rather than published.
    EXPECT_EQ(loads("TextEncoder.mlmodelc"), 1u);
    EXPECT_EQ(supertonic3StoreErrorText([&] { store.textEncoder(); }),
              Supertonic3Error::notInitialized().errorDescription());
    EXPECT_EQ(supertonic3StoreErrorText([&] { store.durationPredictor(); }),
              Supertonic3Error::notInitialized().errorDescription());

    refuseVocoder = false;
    store.loadIfNeeded();
    // Two for the vocoder as well: the refused attempt counts as one and the successful one as the
    // other. The other two bundles were loaded again from the start.
    for (const std::string& bundle : supertonic3SharedBundles()) EXPECT_EQ(loads(bundle), 2u) << bundle;
    EXPECT_NE(store.vocoder(), nullptr);
    EXPECT_NE(store.textEncoder(), nullptr);
}

TEST_F(Supertonic3ModelStoreTest, AMissingLaterBundleLeavesTheStoreUnloadedAndTheNextCallLoadsAgain) {
    writeRepository(Supertonic3StoreEstimator::defaultValue());
    // The hub must offer the files before the retry, which has to download the deleted vocoder.
    supertonic3test::publishSupertonic3Models(hub.hub);
    auto store = makeStore();

    // The cache check passes with all files present. Loading the text encoder then deletes the
    // vocoder, so the failure comes two loads later, at a bundle that had just been there.
    dropVocoder = true;
    EXPECT_EQ(supertonic3StoreErrorText([&] { store.loadIfNeeded(); }),
              "Supertonic3 model file not found: Vocoder.mlmodelc");
    // Must be cleared before the retry, or loading the text encoder would delete the freshly
    // fetched vocoder again.
    dropVocoder = false;
    EXPECT_EQ(loads("TextEncoder.mlmodelc"), 1u);
    EXPECT_EQ(loads("DurationPredictor.mlmodelc"), 1u);
    for (const auto& call : std::vector<std::function<void()>>{[&] { store.textEncoder(); },
                                                              [&] { store.durationPredictor(); }}) {
        EXPECT_EQ(supertonic3StoreErrorText(call), Supertonic3Error::notInitialized().errorDescription());
    }
    // The failed call downloaded nothing, because the cache was complete when it was checked.
    EXPECT_TRUE(hub.fetchedPaths().empty());

    // The next call finds the vocoder missing, fetches it and loads the whole set again.
    store.loadIfNeeded();
    EXPECT_EQ(hub.fetchedPaths(), std::vector<std::string>{"Vocoder.mlmodelc/coremldata.bin"});
    for (const std::string& bundle : supertonic3SharedBundles()) {
        // The first attempt found no vocoder on disk and never reached its loader, so its count is
        // 1, while the two bundles before it were loaded in both attempts.
        EXPECT_EQ(loads(bundle), bundle == Supertonic3StoreNames::vocoderFile ? 1u : 2u) << bundle;
    }
    EXPECT_NE(store.textEncoder(), nullptr);
    EXPECT_NE(store.vocoder(), nullptr);
}

TEST_F(Supertonic3ModelStoreTest, AMissingBucketFailsAndLoadsOnceItIsThere) {
    writeRepository(Supertonic3StoreEstimator::defaultValue());
    auto store = makeStore();
    store.loadIfNeeded();
    // Removed after loadIfNeeded(), since a bucket missing earlier would have been noticed by the
    // cache check. Length 200 below needs exactly this bucket.
    std::filesystem::remove_all(folder / supertonic3BucketFile(256));

    const auto error = thrownBy<Supertonic3Error>([&] { store.vectorEstimator(200); });
    EXPECT_EQ(error.kind(), Supertonic3Error::Kind::modelFileNotFound);
    EXPECT_EQ(error.errorDescription(), "Supertonic3 model file not found: " + supertonic3BucketFile(256));
    EXPECT_EQ(loads(supertonic3BucketFile(256)), 0u);

    // Putting the bundle back is enough: the failed request left no entry for the bucket, so the
    // next one tries the load again without another loadIfNeeded().
    testsupport::SyntheticModelRegistry::writeBundle(folder, supertonic3BucketFile(256));
    EXPECT_EQ(store.vectorEstimator(200).paddedLength, 256);
    EXPECT_EQ(loads(supertonic3BucketFile(256)), 1u);
}

TEST_F(Supertonic3ModelStoreTest, UnloadDropsTheModelsAndKeepsTheFolderAndConfiguration) {
    Supertonic3Config custom;
    custom.ae.sampleRate = 22050;
    writeRepository(Supertonic3StoreEstimator::defaultValue(), custom);
    auto store = makeStore();
    store.loadIfNeeded();
    // Holding this handle keeps the old model alive through unload(). The reloaded one therefore
    // cannot reuse its address, which makes the inequality check below reliable.
    const auto before = store.vectorEstimator(100).model;

    store.unload();
    for (const auto& call : std::vector<std::function<void()>>{[&] { store.textEncoder(); },
                                                              [&] { store.durationPredictor(); },
                                                              [&] { store.vocoder(); }}) {
        EXPECT_EQ(supertonic3StoreErrorText(call), Supertonic3Error::notInitialized().errorDescription());
    }
    EXPECT_EQ(store.repoDir(), folder);
    EXPECT_EQ(store.config().ae.sampleRate, 22050);

    // Works without another loadIfNeeded(), because the bucket load needs the recorded folder and
    // not the shared models. Length 100 again selects bucket 128, which is now loaded for the
    // second time.
    const auto again = store.vectorEstimator(100);
    EXPECT_EQ(again.paddedLength, 128);
    EXPECT_NE(again.model, before);
    EXPECT_EQ(loads(supertonic3BucketFile(128)), 2u);

    // With the text encoder gone the store counts as unloaded, so this call loads all three shared
    // bundles a second time.
    store.loadIfNeeded();
    for (const std::string& bundle : supertonic3SharedBundles()) EXPECT_EQ(loads(bundle), 2u) << bundle;
}

}  // namespace
}  // namespace coravox
