#include "engine/tts-styletts2/styletts2_model_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/hub/testing/loopback_hub_session.h"
#include "engine/tts-styletts2/styletts2_constants.h"
#include "engine/tts-styletts2/testing/styletts2_toy_repo.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using platform::ml::ComputeUnits;
using styletts2test::styleTts2AllItems;
using styletts2test::styleTts2BucketItems;
using styletts2test::styleTts2DefaultItems;
using testsupport::thrownBy;

// Errors compared by their text, which names the case and every value, so a failure reads plainly.
template <class Call>
std::string styleTts2StoreErrorText(Call&& call) {
    return thrownBy<StyleTTS2Error>(std::forward<Call>(call)).errorDescription();
}
std::string styleTts2StoreText(const StyleTTS2Error& error) { return error.errorDescription(); }

// The eight defaults in load order with the units each runs on unless the processor is forced.
const std::vector<std::pair<std::string, ComputeUnits>>& styleTts2StoreDefaults() {
    // Names are spelled out here instead of taken from the store's constants, so a changed
    // constant shows up as a failure. Several tests index this list by position, so its order must
    // match the store's load table.
    static const std::vector<std::pair<std::string, ComputeUnits>> defaults = {
        {"text_encoder_fp16.mlmodelc", ComputeUnits::cpuOnly},
        {"bert_fp16.mlmodelc", ComputeUnits::all},
        {"ref_encoder_fp16.mlmodelc", ComputeUnits::cpuAndGPU},
        {"fused_diffusion_sampler_fp16.mlmodelc", ComputeUnits::all},
        {"duration_predictor_fp16.mlmodelc", ComputeUnits::cpuOnly},
        {"fused_f0n_har_source.mlmodelc", ComputeUnits::cpuOnly},
        {"decoder_pre_fp16.mlmodelc", ComputeUnits::cpuAndNeuralEngine},
        {"decoder_upsample_fp16.mlmodelc", ComputeUnits::cpuOnly},
    };
    return defaults;
}

class StyleTTS2ModelStoreTest : public ::testing::Test {
protected:
    // Models are registered for the defaults and all buckets, with empty inputs and outputs and a
    // prediction that does nothing, since these tests load models but do not run them. Tests that
    // need a refusal or a side effect register another entry for the same path.
    StyleTTS2ModelStoreTest() : folder(root.path() / "styletts2") {
        for (const std::string& item : styleTts2AllItems()) {
            registry.add(folder / item, testsupport::describedModel({}, {}),
                         [](const platform::ml::FeatureProvider&, platform::ml::ModelState*,
                            platform::ml::PredictionContext&) {});
        }
    }

    // The store holds a mutex and cannot be moved or copied; returning it works because the
    // unnamed result is constructed directly in the caller's variable. It receives the root, while
    // the store is expected to report the styletts2 folder beneath it.
    StyleTTS2ModelStore makeStore(ComputeUnits units = ComputeUnits::all) {
        return StyleTTS2ModelStore(root.path(), units, hub.context);
    }
    std::size_t loads(const std::string& item) const { return registry.loadCount(folder / item); }
    ComputeUnits unitsOf(const std::string& item) const {
        const auto configuration = registry.lastConfiguration(folder / item);
        // Throwing names the bundle in the failure, where reading the empty optional would be
        // undefined behaviour.
        if (!configuration) throw std::logic_error(item + " was never loaded");
        return configuration->computeUnits;
    }

    // Declared before folder because the constructor derives folder from it, and members are
    // initialised in declaration order.
    testsupport::TempDir root;
    std::filesystem::path folder;
    testsupport::SyntheticModelRegistry registry;
    hubtest::LoopbackHubSession hub;
};

TEST_F(StyleTTS2ModelStoreTest, LoadsTheEightDefaultsOnceAndLogsTheLoad) {
    styletts2test::writeStyleTts2Defaults(root.path());
    // The minimum level is shared by all loggers, so it is put back right after the second load,
    // ahead of the assertions that could leave the test early.
    const auto savedLevel = AppLogger::minimumLevel();
    AppLogger::setMinimumLevel(AppLogger::Level::debug);
    ScopedAppLogTap tap("StyleTTS2ModelStore");
    auto store = makeStore();

    store.loadIfNeeded();
    // The cache no longer holds a default model: a second call that asked the downloader would
    // have to fetch it.
    std::filesystem::remove_all(folder / "text_encoder_fp16.mlmodelc");
    store.loadIfNeeded();
    AppLogger::setMinimumLevel(savedLevel);

    for (const auto& [item, units] : styleTts2StoreDefaults()) EXPECT_EQ(loads(item), 1u) << item;
    // The set on disk was complete at the first call and the second returned before the
    // downloader, so the hub saw nothing.
    EXPECT_TRUE(hub.hub.hubRequests().empty());
    EXPECT_EQ(store.repoDir(), folder);
    const std::vector<StyleTTS2ModelStore::ModelPtr> models = {
        store.textEncoder(),       store.bert(),           store.refEncoder(), store.fusedDiffusionSampler(),
        store.durationPredictor(), store.fusedF0nHarSource(), store.decoderPre(), store.decoderUpsample()};
    // Compares each of the 28 pairs once, which catches two accessors returning the same field.
    for (std::size_t i = 0; i < models.size(); ++i) {
        ASSERT_NE(models[i], nullptr) << i;
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(models[i], models[j]) << i << " " << j;
    }

    const std::vector<std::string> lines = tap.messages(AppLogger::Level::info);
    // One opening line, eight lines for the models and one closing line make ten; the second call
    // adds none. The assertion must stop the test on a mismatch, because the lines are indexed
    // below.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines.front(), "Loading StyleTTS2 CoreML models from " + folder.string() + "\u2026");
    // Shifted by one past the opening line: index 0 expects lines[1] to name the text encoder.
    // This also fixes the load order.
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(lines[i + 1], "Loaded " + styleTts2StoreDefaults()[i].first);
    // The duration varies from run to run, so only its form with two decimals is checked.
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex(R"(StyleTTS2 default models loaded in \d+\.\d\ds)")))
        << lines.back();
}

// Of the four requested settings, cpuOnly alone changes the outcome; the other three must give
// identical units.
TEST_F(StyleTTS2ModelStoreTest, ComputeUnitsFollowTheTableUnlessTheProcessorIsForced) {
    styletts2test::writeStyleTts2Items(folder, styleTts2AllItems());
    for (ComputeUnits requested :
         {ComputeUnits::cpuOnly, ComputeUnits::cpuAndGPU, ComputeUnits::cpuAndNeuralEngine, ComputeUnits::all}) {
        const bool forced = requested == ComputeUnits::cpuOnly;
        // A new store in each round starts with nothing loaded, so the models are configured again
        // with the requested units.
        auto store = makeStore(requested);
        store.loadIfNeeded();
        for (const auto& [item, units] : styleTts2StoreDefaults()) {
            EXPECT_EQ(unitsOf(item), forced ? ComputeUnits::cpuOnly : units) << item;
        }
        // One count for each bucket: 58 goes to 64, 100 to 128 and 200 to 256. All bundles are on
        // disk, so no download is involved.
        for (std::int64_t count : {58, 100, 200}) {
            store.bertModel(count);
            store.samplerModel(count);
        }
        for (std::int64_t bucket : StyleTTS2Constants::bucketTokenSizes) {
            for (const std::string& item : styleTts2BucketItems(bucket)) {
                EXPECT_EQ(unitsOf(item), forced ? ComputeUnits::cpuOnly : ComputeUnits::all) << item;
            }
        }
    }
    EXPECT_TRUE(hub.hub.hubRequests().empty());
}

// Just the defaults are on disk and just the 64 bucket is published, so a fetch reveals when the
// store leaves the defaults.
TEST_F(StyleTTS2ModelStoreTest, ShortCountsUseTheDefaultsAndLongerOnesFetchAndKeepTheirBucket) {
    styletts2test::writeStyleTts2Defaults(root.path());
    std::vector<std::string> published = styletts2test::publishStyleTts2Repo(hub.hub, styleTts2BucketItems(64));
    auto store = makeStore();
    store.loadIfNeeded();

    // 57 is the last count served by the defaults. Both kinds must return the very same pointer as
    // the plain accessor, with no fetch.
    EXPECT_EQ(store.bertModel(57), store.bert());
    EXPECT_EQ(store.samplerModel(57), store.fusedDiffusionSampler());
    EXPECT_TRUE(hub.fetchedPaths().empty());

    // 58 is the first count past the defaults and resolves to 64, which triggers the download of
    // that bucket.
    const auto bert64 = store.bertModel(58);
    EXPECT_EQ(loads("bert_fp16_t64.mlmodelc"), 1u);
    EXPECT_NE(bert64, store.bert());
    std::vector<std::string> fetched = hub.fetchedPaths();
    // Both lists are sorted because the order of the downloads is not part of what is checked.
    std::sort(fetched.begin(), fetched.end());
    std::sort(published.begin(), published.end());
    EXPECT_EQ(fetched, published);

    // Taken after the first bucket download, so the comparison at the end shows that no later call
    // contacted the hub.
    const std::size_t requestsBefore = hub.hub.hubRequests().size();
    // 60 and the upper edge 64 share the bucket already loaded for 58, so the map answers and the
    // load count stays at one.
    EXPECT_EQ(store.bertModel(60), bert64);
    EXPECT_EQ(store.bertModel(64), bert64);
    EXPECT_EQ(loads("bert_fp16_t64.mlmodelc"), 1u);
    // The pair came together: the sampler of the bucket loads without another fetch.
    const auto sampler64 = store.samplerModel(61);
    EXPECT_EQ(store.samplerModel(59), sampler64);
    EXPECT_EQ(loads("fused_diffusion_sampler_fp16_t64.mlmodelc"), 1u);
    EXPECT_EQ(hub.hub.hubRequests().size(), requestsBefore);
}

TEST_F(StyleTTS2ModelStoreTest, AccessorsBeforeAnyLoadAndCountsBeyondTheLastBucketFail) {
    auto store = makeStore();
    using Kind = StyleTTS2Error::Kind;
    // Covers both ways to notInitialized: 57 finds an empty default, while 58 and 256 resolve to a
    // bucket and then stop for want of a folder. The counts stay within 256, because a larger one
    // would fail with noBucketAvailable first.
    const std::vector<std::pair<std::string, std::function<void()>>> unloaded = {
        {"textEncoder", [&] { store.textEncoder(); }},
        {"decoderUpsample", [&] { store.decoderUpsample(); }},
        {"repoDir", [&] { store.repoDir(); }},
        {"bert 57", [&] { store.bertModel(57); }},
        {"bert 58", [&] { store.bertModel(58); }},
        {"sampler 256", [&] { store.samplerModel(256); }},
    };
    for (const auto& [name, call] : unloaded) {
        EXPECT_EQ(thrownBy<StyleTTS2Error>(call).kind(), Kind::notInitialized) << name;
    }

    styletts2test::writeStyleTts2Defaults(root.path());
    store.loadIfNeeded();
    // 257 is the first count beyond the last bucket. The error has to carry the count as
    // requested, for the sampler and BERT alike.
    for (std::int64_t count : {257, 300}) {
        const auto error = thrownBy<StyleTTS2Error>([&] { store.samplerModel(count); });
        EXPECT_EQ(error.kind(), StyleTTS2Error::Kind::noBucketAvailable);
        EXPECT_EQ(error.tokenCount(), count);
        EXPECT_EQ(styleTts2StoreErrorText([&] { store.bertModel(count); }),
                  styleTts2StoreText(StyleTTS2Error::noBucketAvailable(count)));
    }
    // The size is rejected before the downloader is called, so an oversized count causes no
    // traffic.
    EXPECT_TRUE(hub.hub.hubRequests().empty());
}

// Needs no fixture, since resolveBucket() is static and reads nothing but the size table.
TEST(StyleTTS2ModelStoreBuckets, ResolvesTheSmallestBucketThatHoldsTheCount) {
    // The cases sit on both sides of each edge: 64 stays in 64 and 65 moves to 128, 128 stays and
    // 129 moves to 256. Zero and -5 also give 64 here, although bertModel() would serve them from
    // the defaults.
    const std::vector<std::pair<std::int64_t, std::int64_t>> cases = {
        {-5, 64}, {0, 64}, {1, 64}, {57, 64}, {64, 64}, {65, 128}, {128, 128}, {129, 256}, {256, 256}};
    for (const auto& [count, bucket] : cases) EXPECT_EQ(StyleTTS2ModelStore::resolveBucket(count), bucket) << count;
    for (std::int64_t count : {257, 1000}) {
        EXPECT_EQ(styleTts2StoreErrorText([&] { StyleTTS2ModelStore::resolveBucket(count); }),
                  styleTts2StoreText(StyleTTS2Error::noBucketAvailable(count)));
    }
}

TEST_F(StyleTTS2ModelStoreTest, AFailedLoadLeavesTheStoreUnloadedAndTheNextCallStartsOver) {
    styletts2test::writeStyleTts2Defaults(root.path());
    // The hub offers this one bundle, so the second load can recover it and the list of fetched
    // paths can be compared exactly.
    const std::vector<std::string> decoderPrePaths =
        styletts2test::publishStyleTts2Repo(hub.hub, {"decoder_pre_fp16.mlmodelc"});
    // The front decoder vanishes from the folder once the downloader has found the set complete
    // (as when something clears the cache meanwhile): the first load of the text encoder removes it.
    int textEncoderLoads = 0;
    // This entry takes the place of the fixture's for the text encoder and counts its own calls;
    // that is why the loops below start at index 1.
    registry.add(folder / "text_encoder_fp16.mlmodelc",
                 [&](const platform::ml::ModelConfiguration& configuration) -> std::shared_ptr<platform::ml::Model> {
                     // Removal happens on the first load only. Doing it again on the retry would
                     // delete the bundle just fetched and make that load fail too.
                     if (++textEncoderLoads == 1) std::filesystem::remove_all(folder / "decoder_pre_fp16.mlmodelc");
                     return std::make_shared<testsupport::SyntheticModel>(
                         testsupport::describedModel({}, {}),
                         [](const platform::ml::FeatureProvider&, platform::ml::ModelState*,
                            platform::ml::PredictionContext&) {},
                         configuration);
                 });
    auto store = makeStore();

    EXPECT_EQ(styleTts2StoreErrorText([&] { store.loadIfNeeded(); }),
              styleTts2StoreText(StyleTTS2Error::modelFileNotFound("decoder_pre_fp16.mlmodelc")));
    EXPECT_EQ(textEncoderLoads, 1);
    // The front decoder has index 6. Models 1 to 5 load before it and count one, while 6 fails and
    // 7 is not reached, so both count zero.
    for (std::size_t i = 1; i < 8; ++i) {
        EXPECT_EQ(loads(styleTts2StoreDefaults()[i].first), i < 6 ? 1u : 0u) << i;
    }
    // The downloader saw a complete folder before the removal, so the failed call fetched nothing.
    EXPECT_TRUE(hub.fetchedPaths().empty());
    // Both models did load before the failure, yet neither may be visible, because the partial set
    // was dropped.
    EXPECT_EQ(thrownBy<StyleTTS2Error>([&] { store.textEncoder(); }).kind(), StyleTTS2Error::Kind::notInitialized);
    EXPECT_EQ(thrownBy<StyleTTS2Error>([&] { store.bert(); }).kind(), StyleTTS2Error::Kind::notInitialized);
    // The folder is known even after the failure, as it is recorded ahead of the first load.
    EXPECT_EQ(store.repoDir(), folder);

    // Not reported as loaded: the downloader fetches the missing bundle and every model loads anew.
    store.loadIfNeeded();
    EXPECT_EQ(hub.fetchedPaths(), decoderPrePaths);
    EXPECT_EQ(textEncoderLoads, 2);
    // Models 1 to 5 now stand at two loads, one for each call. The front decoder and the upsampler
    // stand at one, from the successful call.
    for (std::size_t i = 1; i < 8; ++i) {
        EXPECT_EQ(loads(styleTts2StoreDefaults()[i].first), i < 6 ? 2u : 1u) << i;
    }
    EXPECT_NE(store.textEncoder(), nullptr);
    EXPECT_NE(store.decoderUpsample(), nullptr);
}

TEST_F(StyleTTS2ModelStoreTest, ARefusedLoadNamesTheBundleAndTheLoadersText) {
    styletts2test::writeStyleTts2Items(folder, styleTts2AllItems());
    // The first default, the last default and one bucket model, so a refusal is checked at both
    // ends of the load table and on the bucket path.
    const std::vector<std::string> refused = {"text_encoder_fp16.mlmodelc", "decoder_upsample_fp16.mlmodelc",
                                              "bert_fp16_t128.mlmodelc"};
    for (const std::string& item : refused) {
        registry.add(folder / item, [item](const platform::ml::ModelConfiguration&)
                                        -> std::shared_ptr<platform::ml::Model> {
            throw std::runtime_error("weights of " + item + " are truncated");
        });
    }
    // Builds the expected text from the same words the failing entry throws, wrapped as
    // corruptedModel with the bundle's name.
    const auto refusal = [&](std::size_t i) {
        const std::string text = "weights of " + refused[i] + " are truncated";
        return styleTts2StoreText(StyleTTS2Error::corruptedModel(refused[i], text));
    };
    auto store = makeStore();
    EXPECT_EQ(styleTts2StoreErrorText([&] { store.loadIfNeeded(); }), refusal(0));

    // The text encoder loads again from here on, which lets the next call get through seven models
    // and fail on the eighth.
    registry.add(folder / refused[0], testsupport::describedModel({}, {}),
                 [](const platform::ml::FeatureProvider&, platform::ml::ModelState*,
                    platform::ml::PredictionContext&) {});
    EXPECT_EQ(styleTts2StoreErrorText([&] { store.loadIfNeeded(); }), refusal(1));
    // Works towards the bucket although no default set was ever stored: the failed loads left the
    // folder recorded, and 100 resolves to 128, whose BERT model is refused.
    const auto error = thrownBy<StyleTTS2Error>([&] { store.bertModel(100); });
    EXPECT_EQ(error.kind(), StyleTTS2Error::Kind::corruptedModel);
    EXPECT_EQ(error.fileName(), refused[2]);
    EXPECT_EQ(error.underlying(), "weights of " + refused[2] + " are truncated");
    // The full sentence is written out once, since the other checks compare two texts made by the
    // same function.
    EXPECT_EQ(error.errorDescription(), "StyleTTS2 model appears corrupted: bert_fp16_t128.mlmodelc (weights of "
                                        "bert_fp16_t128.mlmodelc are truncated)");
}

TEST_F(StyleTTS2ModelStoreTest, UnloadDropsEveryModelAndKeepsTheFolder) {
    auto fresh = makeStore();
    // Unloading a store that has loaded nothing is allowed and does not give it a folder.
    fresh.unload();
    EXPECT_EQ(thrownBy<StyleTTS2Error>([&] { fresh.repoDir(); }).kind(), StyleTTS2Error::Kind::notInitialized);

    styletts2test::writeStyleTts2Items(folder, styleTts2AllItems());
    auto store = makeStore();
    store.loadIfNeeded();
    // Holding this pointer across the unload keeps the old model alive, so its address cannot be
    // reused and the inequality below proves that a new object was made.
    const auto bert64 = store.bertModel(58);
    store.unload();

    // The last entry goes through bertModel() with 57, which depends on the defaults and so must
    // fail like the accessors, unlike 58 further down.
    const std::vector<std::function<void()>> defaults = {
        [&] { store.textEncoder(); },       [&] { store.bert(); },
        [&] { store.refEncoder(); },        [&] { store.fusedDiffusionSampler(); },
        [&] { store.durationPredictor(); }, [&] { store.fusedF0nHarSource(); },
        [&] { store.decoderPre(); },        [&] { store.decoderUpsample(); },
        [&] { store.bertModel(57); }};
    for (std::size_t i = 0; i < defaults.size(); ++i) {
        EXPECT_EQ(thrownBy<StyleTTS2Error>(defaults[i]).kind(), StyleTTS2Error::Kind::notInitialized) << i;
    }
    EXPECT_EQ(store.repoDir(), folder);
    // The bucket is loaded anew from the folder that stayed.
    EXPECT_NE(store.bertModel(58), bert64);
    EXPECT_EQ(loads("bert_fp16_t64.mlmodelc"), 2u);

    // With textEncoder empty again the early return does not apply, so the defaults load a second
    // time and the count reaches two.
    store.loadIfNeeded();
    EXPECT_EQ(loads("text_encoder_fp16.mlmodelc"), 2u);
    EXPECT_NE(store.textEncoder(), nullptr);
}

}  // namespace
}  // namespace coravox
