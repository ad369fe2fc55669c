// Every synthesizer family refuses a model set no backend on this system opens before its first
// hub request: the sets are large, and no download could make them run.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/hub/testing/loopback_hub_session.h"
#include "engine/tts-chatterbox/chatterbox_manager.h"
#include "engine/tts-chatterbox/nano/chatterbox_nano_manager.h"
#include "engine/tts-chatterbox/testing/chatterbox_toy_repo.h"
#include "engine/tts-other/luxtts/luxtts_manager.h"
#include "engine/tts-other/luxtts/luxtts_model_store.h"
#include "engine/tts-other/luxtts/testing/luxtts_toy_repo.h"
#include "engine/tts-other/neutts/neutts_manager.h"
#include "engine/tts-other/neutts/testing/neutts_toy_repo.h"
#include "engine/tts-other/styletts2/styletts2_manager.h"
#include "engine/tts-other/styletts2/testing/styletts2_toy_repo.h"
#include "engine/tts-other/supertonic3/supertonic3_manager.h"
#include "engine/tts-other/supertonic3/testing/supertonic3_toy_repo.h"
#include "engine/tts-other/vozudod/testing/vozudod_toy_repo.h"
#include "engine/tts-other/vozudod/vozudod_manager.h"
#include "platform/ml/ml_error.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;

// Pairs what a family needs on the hub with the call that must refuse it. The test runs publish
// first and initialize second, against the same hub session; the family name only labels failures.
struct FamilyCase {
    const char* family;
    // Puts the family's complete repositories on the hub.
    std::function<void(testsupport::LoopbackModelHub&)> publish;
    // Initialises the family's manager (or store) over `models` with `context`.
    std::function<void(const fs::path& models, const ModelHub::TransferContext& context)> initialize;
};

// The lambdas capture nothing and let exceptions pass through, so the test body alone judges the
// outcome. A new family needs one more entry here and no change to the test.
std::vector<FamilyCase> familyCases() {
    return {
        {"Chatterbox", [](auto& hub) { chatterboxtest::publishChatterboxToyRepo(hub); },
         [](const fs::path& models, const ModelHub::TransferContext& context) {
             ChatterboxManager::Options options;
             options.directory = models;
             options.context = context;
             ChatterboxManager(options).initialize();
         }},
        {"Chatterbox Nano", [](auto& hub) { chatterboxtest::publishChatterboxNanoToyRepo(hub); },
         [](const fs::path& models, const ModelHub::TransferContext& context) {
             ChatterboxNanoManager::Options options;
             options.directory = models;
             options.context = context;
             ChatterboxNanoManager(ChatterboxNanoOutputCapacity::standard, options).initialize();
         }},
        {"NeuTTS", [](auto& hub) { neuttstest::publishToyRepo(hub); },
         [](const fs::path& models, const ModelHub::TransferContext& context) {
             NeuTtsManager::Options options;
             options.cacheDirectory = models;
             options.context = context;
             NeuTtsManager(options).initialize();
         }},
        {"LuxTTS manager", [](auto& hub) { luxttstest::publishLuxTtsModels(hub); },
         [](const fs::path& models, const ModelHub::TransferContext& context) {
             LuxTtsManagerOptions options;
             options.context = context;
             // An empty fixed environment is passed in, so variables set on the machine running
             // the test have no say in the outcome.
             options.environment = fixedEnvironment({});
             LuxTtsManager(models, std::string("gpu"), std::nullopt, options).initialize();
         }},
        {"LuxTTS store", [](auto& hub) { luxttstest::publishLuxTtsModels(hub); },
         [](const fs::path& models, const ModelHub::TransferContext& context) {
             // The store is driven without its manager, so the refusal is shown to hold for
             // callers that use it directly.
             LuxTtsModelStore(models, "gpu", std::nullopt, context).loadIfNeeded();
         }},
        {"StyleTTS2",
         [](auto& hub) {
             // All three sets are published, so that content absent from the hub cannot be the
             // reason for the failure.
             styletts2test::publishStyleTts2Repo(hub);
             styletts2test::publishStyleTts2G2PAssets(hub);
             styletts2test::publishStyleTts2Lexicon(hub);
         },
         [](const fs::path& models, const ModelHub::TransferContext& context) {
             StyleTTS2ManagerOptions options;
             options.context = context;
             StyleTTS2Manager(models, platform::ml::ComputeUnits::all, options).initialize();
         }},
        {"Supertonic-3",
         [](auto& hub) {
             supertonic3test::publishSupertonic3Models(hub);
             supertonic3test::publishSupertonic3Voices(hub);
         },
         [](const fs::path& models, const ModelHub::TransferContext& context) {
             Supertonic3ManagerOptions options;
             options.context = context;
             Supertonic3Manager(models, platform::ml::ComputeUnits::all, Supertonic3VectorEstimator::defaultValue(),
                                options)
                 .initialize();
         }},
        {"Vozudod",
         [](auto& hub) {
             // Both variants are on the hub although only micro is initialised below.
             vozudodtest::publishVozudodVariant(hub, VozudodVariant::micro);
             vozudodtest::publishVozudodVariant(hub, VozudodVariant::nano);
         },
         [](const fs::path& models, const ModelHub::TransferContext& context) {
             VozudodManagerOptions options;
             options.context = context;
             VozudodManager(VozudodVariant::micro, models, platform::ml::ComputeUnits::all, 0.667f, 1.0f, options)
                 .initialize();
         }},
    };
}

// Registers no synthetic model, unlike tests that render audio, and so expects initialisation to
// stop at the missing backend. The hub does hold the models, which makes the empty request logs
// meaningful: a download would have been possible and was not tried.
TEST(SynthesizerFormatRefusalTest, WithoutABackendEveryFamilyFailsUnsupportedBeforeAnyHubRequest) {
    for (const FamilyCase& family : familyCases()) {
        // The checks below do not end the loop when they fail, so the trace tells which family a
        // message belongs to.
        SCOPED_TRACE(family.family);
        // A new session for each family keeps the request logs separate; a request by one family
        // cannot show up in the counts of the next.
        hubtest::LoopbackHubSession session;
        family.publish(session.hub);
        // Starts empty, so no family finds its models already on disk and skips the hub for that
        // reason.
        testsupport::TempDir models;
        try {
            family.initialize(models.path(), session.context);
            // Reached only when initialize() returns. It records a failure without throwing, so
            // the request checks after the try block still run.
            ADD_FAILURE() << "initialised without a model backend";
        } catch (const platform::ml::MLError& error) {
            EXPECT_EQ(error.kind(), platform::ml::MLError::Kind::unsupportedModel) << error.what();
            // The text is checked as well as the kind, to tell a missing backend from some other
            // reason for calling a model unsupported.
            EXPECT_NE(std::string(error.what()).find("no model backend"), std::string::npos) << error.what();
        } catch (const std::exception& error) {
            // Takes exceptions that are not MLError, such as a download error. Recording them here
            // instead of letting them escape allows the remaining families to be tested.
            ADD_FAILURE() << "failed otherwise: " << error.what();
        }
        // Both logs must be empty, the hub requests and the file requests. They are read after the
        // try block, so they are checked however initialisation ended.
        EXPECT_TRUE(session.hub.hubRequests().empty()) << session.hub.hubRequests().size() << " hub requests";
        EXPECT_TRUE(session.hub.contentRequests().empty()) << session.hub.contentRequests().size() << " file requests";
    }
}

}  // namespace
}  // namespace coravox
