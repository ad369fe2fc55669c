/*
 * Runs the cache against a local hub and a model registry that count requests and opens, so a test
 * can tell work that was repeated from work that was reused. The fixture's tests cover the first
 * load and its reuse, a failed load with its retry, and two loads that overlap on an empty cache.
 * Equal model pointers mean the same loaded set, different ones a separate load. The last test
 * does without the fixture, since it needs a system where no backend opens the models.
 */
#include "speech/providers/local_parakeet_model_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <thread>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "platform/ml/ml_error.h"
#include "platform/ml/model_configuration.h"
#include "core/wire/tavrin_error.h"
#include "speech/providers/parakeet_redux_stt_provider.h"
#include "speech/testing/local_parakeet_hub.h"
#include "speech/testing/speech_fakes.h"

namespace velmar {
namespace {

using coravox::AsrModels;
using platform::ml::ComputeUnits;
using platform::ml::ModelConfiguration;

// A limit for waits between threads. A wait that succeeds returns at once, so this length is spent
// only when something has gone wrong.
constexpr auto kPatience = std::chrono::seconds(60);

// gtest builds a new fixture object for each test, so a set cached by one test is not seen by the
// next.
class LocalParakeetModelCacheTest : public ::testing::Test {
protected:
    // Both request lists are added, so a check for no further traffic misses neither kind.
    std::size_t hubTraffic() const { return local.hub.hubRequests().size() + local.hub.contentRequests().size(); }
    std::size_t encoderOpens() const { return local.registry.loadCount(local.location(names.encoder)); }

    // Declared before the cache, which is built from its context: members are destroyed in reverse
    // order, so the hub outlives the cache that points into it.
    speechtest::LocalParakeetHub local;
    const AsrModels::FileNames names = speechtest::LocalParakeetHub::files();
    LocalParakeetModelCache cache{local.context()};
};

TEST_F(LocalParakeetModelCacheTest, TheFirstLoadDownloadsIntoTheEnginesFolderAndLaterLoadsReuseTheSet) {
    local.serveFreshModels();
    // Set before the load, so the comparison further down shows whether the load replaced either
    // setting.
    coravox::AppLogger::setMinimumLevel(coravox::AppLogger::Level::debug);
    coravox::AppLogger::setMirrorsToConsole(true);
    EXPECT_EQ(cache.reduxModels(), std::nullopt);

    const AsrModels models = cache.load();
    EXPECT_EQ(models.version, coravox::AsrModelVersion::redux);
    EXPECT_EQ(models.vocabulary, (coravox::TokenVocabulary{{0, "a"}, {1, "b"}}));
    EXPECT_TRUE(std::filesystem::exists(local.data.path() / "Coravox" / "Models" / "parakeet-redux" /
                                        names.vocabulary));
    EXPECT_GT(hubTraffic(), 0u);
    // The encoder runs on the processor and the graphics processor; the rest as the engine chooses.
    EXPECT_EQ(local.registry.lastConfiguration(local.location(names.encoder)),
              (ModelConfiguration{ComputeUnits::cpuAndGPU, true}));
    EXPECT_EQ(local.registry.lastConfiguration(local.location("Preprocessor.mlmodelc")),
              (ModelConfiguration{ComputeUnits::cpuOnly, true}));
    EXPECT_EQ(models.configuration, AsrModels::defaultConfiguration());
    // The engine's logging stays as it was, so that its own lines reach the journal.
    EXPECT_EQ(coravox::AppLogger::configuration(),
              (coravox::AppLogger::Configuration{coravox::AppLogger::Level::debug, true}));

    // Both counts are taken after the first load, so any growth later belongs to the second one
    // alone.
    const std::size_t traffic = hubTraffic();
    const std::size_t opens = encoderOpens();
    const AsrModels again = cache.load();
    EXPECT_EQ(again.encoder, models.encoder);
    EXPECT_EQ(again.joint, models.joint);
    EXPECT_EQ(hubTraffic(), traffic);
    EXPECT_EQ(encoderOpens(), opens);
    ASSERT_TRUE(cache.reduxModels().has_value());
    EXPECT_EQ(cache.reduxModels()->preprocessor, models.preprocessor);
}

TEST_F(LocalParakeetModelCacheTest, AFailedLoadKeepsNothingAndTheNextCallTriesAgain) {
    // Bundles no backend here can open: the model layer's own error comes through after one
    // download; the files are kept, since fetching them again could not help.
    EXPECT_THROW(cache.load(), platform::ml::MLError);
    EXPECT_EQ(cache.reduxModels(), std::nullopt);
    // Counts requests for a single file of the bundle, so the count equals the number of times the
    // bundle was fetched. It reads the hub's list anew at each call.
    const auto preprocessorFetches = [&] {
        std::size_t count = 0;
        for (const auto& request : local.hub.fileRequests()) {
            if (request.target.find("Preprocessor.mlmodelc/coremldata.bin") != std::string::npos) ++count;
        }
        return count;
    };
    EXPECT_EQ(preprocessorFetches(), 1u);
    EXPECT_TRUE(std::filesystem::exists(local.location("Preprocessor.mlmodelc")));

    local.serveFreshModels();
    const AsrModels models = cache.load();
    EXPECT_EQ(preprocessorFetches(), 1u) << "the kept files served the next call";
    EXPECT_EQ(models.vocabulary.size(), 2u);
    ASSERT_TRUE(cache.reduxModels().has_value());
    EXPECT_EQ(cache.reduxModels()->encoder, models.encoder);
}

TEST_F(LocalParakeetModelCacheTest, OverlappingLoadsOnAnEmptyCacheEachLoadAndTheLastToFinishIsKept) {
    // Each load releases `entered` on reaching its encoder and then waits for one permit of
    // `proceed`, so the test decides when a load may finish.
    std::counting_semaphore<8> entered{0};
    std::counting_semaphore<8> proceed{0};
    local.serve([&](const std::string&, const ModelConfiguration& configuration) {
        // Only the encoder's own units mark the load after the download.
        if (configuration.computeUnits == ComputeUnits::cpuAndGPU) {
            entered.release();
            if (!proceed.try_acquire_for(kPatience)) ADD_FAILURE() << "the test never let the load go on";
        }
        // A new object for each open, so that the encoder pointers tell the two sets apart.
        return std::make_shared<testsupport::SyntheticModel>(platform::ml::ModelDescription{},
                                                             [](const auto&, auto*, auto&) {});
    });

    struct Loader {
        std::optional<AsrModels> models;
        std::jthread thread;
    };
    // Sized once and never grown: each thread writes into its own element, which must not move
    // while the thread runs.
    std::vector<Loader> loaders(2);
    std::counting_semaphore<8> done{0};
    std::mutex order;
    std::vector<std::size_t> finished;
    for (std::size_t i = 0; i < loaders.size(); ++i) {
        loaders[i].thread = std::jthread([&, i] {
            loaders[i].models = cache.load();
            {
                // Recorded after the load has returned and before `done` is released, so the test
                // never sees a finish that is not yet in the list.
                std::lock_guard lock(order);
                finished.push_back(i);
            }
            done.release();
        });
        // Both are in their load at once: neither waits for the other.
        ASSERT_TRUE(entered.try_acquire_for(kPatience)) << "load " << i << " never reached the encoder";
    }
    // Both loads are still held at their encoders, so neither has stored a set.
    EXPECT_EQ(cache.reduxModels(), std::nullopt);

    // One goes on and finishes before the other may.
    proceed.release();
    // The second permit waits for the first load to be done; given together, they would leave the
    // order of the two finishes to chance.
    ASSERT_TRUE(done.try_acquire_for(kPatience));
    proceed.release();
    for (auto& loader : loaders) loader.thread.join();

    ASSERT_EQ(finished.size(), 2u);
    // Either thread may take the first permit, so the order comes from the list: if loader 1 went
    // first, `finished` is {1, 0} and the kept set must be that of loader 0.
    const AsrModels& first = *loaders[finished[0]].models;
    const AsrModels& last = *loaders[finished[1]].models;
    EXPECT_NE(first.encoder, last.encoder) << "each load opened its own set";
    ASSERT_TRUE(cache.reduxModels().has_value());
    EXPECT_EQ(cache.reduxModels()->encoder, last.encoder);

    const std::size_t opens = encoderOpens();
    EXPECT_EQ(cache.load().encoder, last.encoder);
    EXPECT_EQ(encoderOpens(), opens);
}

TEST(LocalParakeetModelCacheWithoutBackendTest, ASystemThatCannotRunTheSetRefusesBeforeTheFirstByte) {
    platform::testing::ScopedDataHome data;
    testsupport::LoopbackModelHub hub;
    // A setting of the whole process, so it is reset at the end of the test. Until then a stray
    // request would arrive at this hub and be counted.
    coravox::ModelRegistry::setBaseURL(hub.baseURL());
    LocalParakeetModelCache cache;
    EXPECT_FALSE(LocalParakeetModelCache::isSupported());
    const TavrinError expected = TavrinError::message(std::string(kLocalModelUnsupported));
    try {
        cache.load();
        ADD_FAILURE() << "a set nothing here opens was fetched";
    } catch (const TavrinError& error) {
        EXPECT_EQ(error, expected);
    }
    // The provider hands the same text to the user.
    ParakeetReduxSTTProvider provider(coravox::SlidingWindowAsrConfig::streaming(), cache);
    try {
        provider.startSession(speechtest::dictationConfig("", 16000), {});
        ADD_FAILURE() << "started without a backend";
    } catch (const TavrinError& error) {
        EXPECT_EQ(error, expected);
    }
    EXPECT_TRUE(hub.hubRequests().empty());
    EXPECT_TRUE(hub.contentRequests().empty());
    EXPECT_FALSE(std::filesystem::exists(data.path() / "Coravox"));
    coravox::ModelRegistry::setBaseURL(std::nullopt);
}

}  // namespace
}  // namespace velmar
