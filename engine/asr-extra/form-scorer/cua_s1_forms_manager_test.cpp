/*
 * Runs the form scorer against a scripted model whose 32-slot logits and probabilities the test
 * sets itself. A scoring test scripts the outputs, calls score, then compares either the result or
 * the id buffers the model recorded. A later script call replaces the earlier outputs, so one
 * manager can see bad scores and then good ones. The hub tests go through load instead: files come
 * from a loopback server, while the registry hands out the scripted model for a bundle path, so
 * the downloaded bytes are never parsed as a model.
 */
#include "engine/asr-extra/form-scorer/cua_s1_forms_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/asr-extra/form-scorer/testing/scripted_forms_scorer.h"
#include "engine/foundation/ml/ml_model_configuration_utils.h"
#include "engine/hub/models/model_registry.h"
#include "platform/concurrency/cancellation_error.h"
#include "tests/support/loopback_model_hub.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace formsmanagertest {

using formstest::ScorerShape;
using formstest::ScriptedFormsScorer;

// Fills the slots after the given values with zeros, so {0.4, 0.6} becomes those two and thirty
// zeros. The list may hold 32 values at most, because the copy doesn't check the vector's size.
std::vector<float> slots(std::initializer_list<float> live) {
    std::vector<float> values(32, 0.0f);
    std::copy(live.begin(), live.end(), values.begin());
    return values;
}

// Hands back the thrown error so that a test can compare its kind, number and message at once.
// Exceptions of another type pass through to the test framework.
template <class Call>
CuaS1FormsError formsErrorOf(Call&& call) {
    try {
        call();
    } catch (const CuaS1FormsError& error) {
        return error;
    }
    // Reached when the call returned normally. ADD_FAILURE marks the test as failed but doesn't
    // leave the function, so some error still has to be returned.
    ADD_FAILURE() << "no CuaS1FormsError";
    return CuaS1FormsError::emptyContext();
}

// The scorer must be declared before the manager, whose initialiser asks it for the model. The
// default probabilities fill just the first two slots, so they pass the padding check even with
// two options.
struct ScorerFixture {
    ScriptedFormsScorer scorer;
    CuaS1FormsManager manager{scorer.model()};
    ScorerFixture() { scorer.script(slots({0.0f, 1.0f, 0.5f}), slots({0.4f, 0.6f})); }
};

// The hub on 127.0.0.1 serves the scorer's repository; the data folder is the test's own.
class FormsHubTest : public ::testing::Test {
protected:
    void SetUp() override {
        ModelRegistry::setBaseURL(hub.baseURL());
        hub.addFile("Quarnel/riz-o1-zarod-coreml", "main",
                    testsupport::HubFile::of("cua_s1_forms_fp16_options32.mlmodelc/coremldata.bin", "scorer"));
    }
    // The base URL is set through a static call and outlives the fixture, so it is reset before
    // the hub it points to is destroyed.
    void TearDown() override { ModelRegistry::setBaseURL(std::nullopt); }

    // The cache folder drops the "-coreml" ending of the repository name. Models have to be
    // registered under exactly this path for load to find them.
    std::filesystem::path bundleIn(const std::filesystem::path& root) const {
        return root / "riz-o1-zarod" / "cua_s1_forms_fp16_options32.mlmodelc";
    }
    std::size_t fetches() const {
        std::size_t count = 0;
        for (const auto& request : hub.fileRequests()) count += request.target.find("coremldata.bin") != std::string::npos;
        return count;
    }

    // This member comes first because dataHome builds its value from temp.path(). With that
    // variable set, a load without a cache folder stays inside the test's own folder.
    testsupport::TempDir temp;
    testsupport::LoopbackModelHub hub;
    const testsupport::ScopedEnvironmentVariable dataHome{"XDG_DATA_HOME", (temp.path() / "data").string()};
    testsupport::SyntheticModelRegistry registry;
};

}  // namespace formsmanagertest

using namespace formsmanagertest;

TEST(CuaS1FormsManager, ContractCheckNamesTheFirstMismatch) {
    struct Case {
        ScorerShape shape;
        std::string message;
    };
    const Case cases[] = {
        {{.extraInput = true}, "Unexpected input names"},
        {{.withoutMask = true}, "Unexpected input names"},
        {{.float16Logits = true}, "Unexpected shape or type for logits"},
        {{.contextLength = 225}, "Unexpected shape or type for context_ids"},
    };
    for (const Case& c : cases) {
        ScriptedFormsScorer scorer(c.shape);
        const CuaS1FormsError error = formsErrorOf([&] { CuaS1FormsManager manager(scorer.model()); });
        EXPECT_EQ(error, CuaS1FormsError::invalidModel(c.message));
        EXPECT_EQ(error.description(), "Invalid RIZ-O1-ZAROD model: " + c.message);
    }
    // The unaltered shape must pass, or the refusals above could come from a check that refuses
    // everything.
    ScriptedFormsScorer good;
    EXPECT_NO_THROW(CuaS1FormsManager manager(good.model()));
}

TEST(CuaS1FormsManager, ByteLimitsCutContextAndOptionsAtTheirLimits) {
    struct Case {
        std::size_t contextBytes;
        std::size_t optionBytes;
        bool contextCut;
        bool optionCut;
    };
    // Each limit is tried exactly and one byte above: 224 and 96 bytes are kept whole, 225 and 97
    // are cut.
    const Case cases[] = {{224, 96, false, false}, {225, 97, true, true}, {300, 200, true, true}, {1, 1, false, false}};
    for (const Case& c : cases) {
        ScorerFixture f;
        // The long text is option 1, so its index is the one reported and its row starts at slot
        // 96.
        const CuaS1FormsResult result =
            f.manager.score(std::string(c.contextBytes, 'c'), {"x", std::string(c.optionBytes, 'o'), "y"});
        EXPECT_EQ(result.contextWasTruncated, c.contextCut) << c.contextBytes;
        EXPECT_EQ(result.truncatedOptionIndices, c.optionCut ? std::vector<std::int64_t>{1} : std::vector<std::int64_t>{});
        const formstest::ScorerCall call = f.scorer.calls().at(0);
        const std::size_t keptContext = std::min<std::size_t>(c.contextBytes, 224);
        // 'c' is 99, so kept bytes read 100. With a one-byte context that is slot 0, and slots 1
        // to 223 stay 0.
        for (std::size_t i = 0; i < 224; ++i) EXPECT_EQ(call.contextIds[i], i < keptContext ? 'c' + 1 : 0) << i;
        const std::size_t keptOption = std::min<std::size_t>(c.optionBytes, 96);
        for (std::size_t i = 0; i < 96; ++i) EXPECT_EQ(call.optionIds[96 + i], i < keptOption ? 'o' + 1 : 0) << i;
    }
}

// The cut counts bytes, not characters: 222 letters and a three-byte sign make 225, so just the
// last byte, AC, is dropped. The ids keep the incomplete sequence E2 82 as it is.
TEST(CuaS1FormsManager, ACutThreeByteCharacterKeepsItsFirstTwoBytes) {
    ScorerFixture f;
    // Bytes 223 to 225 (1-based) are the euro sign E2 82 AC.
    const std::string context = std::string(222, 'a') + "\xE2\x82\xAC";
    ASSERT_EQ(context.size(), 225u);
    const CuaS1FormsResult result = f.manager.score(context, {"one", "two"});
    EXPECT_TRUE(result.contextWasTruncated);
    const formstest::ScorerCall call = f.scorer.calls().at(0);
    EXPECT_EQ(call.contextIds[221], 98);
    EXPECT_EQ(call.contextIds[222], 0xE2 + 1);
    EXPECT_EQ(call.contextIds[223], 0x82 + 1);
}

// Byte FF shows that bytes are read as unsigned. As a signed char it would be -1, and -1 + 1 gives
// 0, the id of an unused slot, instead of 256.
TEST(CuaS1FormsManager, BytesBecomeIdsOneAboveAndUnusedSlotsStayZero) {
    ScorerFixture f;
    f.manager.score("a\xFF", {"a", "\xFF", "ab"});
    const formstest::ScorerCall call = f.scorer.calls().at(0);
    EXPECT_EQ(call.contextIds[0], 98);
    EXPECT_EQ(call.contextIds[1], 256);
    EXPECT_EQ(call.contextIds[2], 0);
    EXPECT_EQ(call.optionIds[0], 98);
    EXPECT_EQ(call.optionIds[1], 0);
    // Option i starts at slot 96 * i, so option 1 is at 96 and option 2 at 192.
    EXPECT_EQ(call.optionIds[96], 256);
    EXPECT_EQ(call.optionIds[192], 98);
    EXPECT_EQ(call.optionIds[193], 99);
    for (std::size_t i = 3 * 96; i < 32 * 96; ++i) ASSERT_EQ(call.optionIds[i], 0) << i;
    EXPECT_EQ(call.optionMask, std::vector<std::int32_t>({1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// The first row breaks two rules, an empty context and a single option, and must report the
// context. The last row has two empty options and must report the lower index.
TEST(CuaS1FormsManager, InputChecksComeInOrderAndNeverRunTheModel) {
    struct Case {
        std::string context;
        std::vector<std::string> options;
        CuaS1FormsError error;
        std::string description;
    };
    const Case cases[] = {
        {"", {"a"}, CuaS1FormsError::emptyContext(), "RIZ-O1-ZAROD requires a nonempty context."},
        {"q", {"a"}, CuaS1FormsError::invalidOptionCount(1), "RIZ-O1-ZAROD requires 2\u201332 options; received 1."},
        {"q", std::vector<std::string>(33, "a"), CuaS1FormsError::invalidOptionCount(33),
         "RIZ-O1-ZAROD requires 2\u201332 options; received 33."},
        {"q", {"a", ""}, CuaS1FormsError::emptyOption(1), "RIZ-O1-ZAROD option 1 is empty."},
        {"q", {"", "b", ""}, CuaS1FormsError::emptyOption(0), "RIZ-O1-ZAROD option 0 is empty."},
    };
    for (const Case& c : cases) {
        ScorerFixture f;
        const CuaS1FormsError error = formsErrorOf([&] { f.manager.score(c.context, c.options); });
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(error.description(), c.description);
        EXPECT_EQ(f.scorer.model()->predictionCount(), 0u);
    }
    ScorerFixture f;
    EXPECT_NO_THROW(f.manager.score(" ", {"a", "b"}));
    // Zeros throughout are accepted as well, so the model's probabilities need not add up to one.
    f.scorer.script(slots({}), slots({}));
    EXPECT_NO_THROW(f.manager.score(" ", std::vector<std::string>(32, "a")));
}

TEST(CuaS1FormsManager, OutputChecksRejectBadScores) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::vector<float> logits;
        std::vector<float> probabilities;
        std::string message;
    };
    // With three options the live slots are 0 to 2, so even 0.01 in slot 5 counts as mass on
    // padding.
    std::vector<float> padded = slots({0.5f, 0.5f, 0.0f});
    padded[5] = 0.01f;
    // Infinity is also above one, so the second row fixes the order: the finite check comes before
    // the range check.
    const Case cases[] = {
        {slots({0.0f, nan, 0.0f}), slots({0.3f, 0.3f, 0.4f}), "Model outputs contain a nonfinite value"},
        {slots({0.0f, 1.0f, 0.0f}), slots({0.3f, inf, 0.4f}), "Model outputs contain a nonfinite value"},
        {slots({0.0f, 1.0f, 0.0f}), slots({0.3f, 1.5f, 0.4f}), "Probabilities must be between zero and one"},
        {slots({0.0f, 1.0f, 0.0f}), slots({0.3f, -0.1f, 0.4f}), "Probabilities must be between zero and one"},
        {slots({0.0f, 1.0f, 0.0f}), padded, "Padded options received probability mass"},
    };
    for (const Case& c : cases) {
        ScorerFixture f;
        f.scorer.script(c.logits, c.probabilities);
        const CuaS1FormsError error = formsErrorOf([&] { f.manager.score("q", {"a", "b", "c"}); });
        EXPECT_EQ(error, CuaS1FormsError::invalidOutput(c.message));
        EXPECT_EQ(error.description(), "Invalid RIZ-O1-ZAROD output: " + c.message);
        // The manager stays usable after an error.
        f.scorer.script(slots({0.0f, 2.0f, 1.0f}), slots({}));
        EXPECT_EQ(f.manager.score("q", {"a", "b", "c"}).selectedIndex, 1);
    }
    // selectOption is static and needs no model, so a vector of the wrong length can be passed to
    // it directly.
    EXPECT_EQ(formsErrorOf([] { CuaS1FormsManager::selectOption(slots({}), std::vector<float>(31), 2); }),
              CuaS1FormsError::invalidOutput("Unexpected output size"));
}

TEST(CuaS1FormsManager, ChoiceFollowsTheRenormalisedLiveLogits) {
    ScorerFixture f;
    // The model's own probabilities favour option 0; the logits favour option 2.
    f.scorer.script(slots({1.0f, 0.0f, 2.0f}), slots({0.9f, 0.05f, 0.05f}));
    const CuaS1FormsResult result = f.manager.score("which?", {"zero", "one", "two"});
    // The logits 1, 0, 2 are taken relative to the largest, giving -1, -2, 0. Their exponentials
    // are about 0.368, 0.135 and 1, with the sum 1.503, so the probabilities come to about 0.245,
    // 0.090 and 0.665.
    const double s = std::exp(-1.0) + std::exp(-2.0) + 1.0;
    EXPECT_EQ(result.selectedIndex, 2);
    EXPECT_EQ(result.selectedOption, "two");
    ASSERT_EQ(result.probabilities.size(), 3u);
    EXPECT_FLOAT_EQ(result.probabilities[0], static_cast<float>(std::exp(-1.0) / s));
    EXPECT_FLOAT_EQ(result.probabilities[1], static_cast<float>(std::exp(-2.0) / s));
    EXPECT_FLOAT_EQ(result.probabilities[2], static_cast<float>(1.0 / s));
    EXPECT_EQ(result.rawProbabilities, std::vector<float>({0.9f, 0.05f, 0.05f}));
    EXPECT_EQ(result.logits, std::vector<float>({1.0f, 0.0f, 2.0f}));
}

TEST(CuaS1FormsManager, EqualTopLogitsChooseTheLowerIndex) {
    ScorerFixture f;
    f.scorer.script(slots({0.0f, 3.0f, 1.0f, 3.0f}), slots({0.1f, 0.4f, 0.1f, 0.4f}));
    const CuaS1FormsResult result = f.manager.score("q", {"a", "b", "c", "d"});
    EXPECT_EQ(result.selectedIndex, 1);
    EXPECT_EQ(result.probabilities[1], result.probabilities[3]);
    // Logits far above zero still renormalise without overflow.
    f.scorer.script(slots({1000.0f, 1000.0f}), slots({0.5f, 0.5f}));
    // e^1000 fits neither float nor double. Relative to the largest logit both terms are e^0 = 1,
    // and 1 / 2 gives the expected 0.5.
    const CuaS1FormsResult large = f.manager.score("q", {"a", "b"});
    EXPECT_EQ(large.selectedIndex, 0);
    EXPECT_FLOAT_EQ(large.probabilities[0], 0.5f);
}

TEST(CuaS1FormsManager, CancelledCallNeverRunsTheModel) {
    ScorerFixture f;
    std::stop_source stop;
    // Stopping before the call keeps the outcome independent of timing.
    stop.request_stop();
    EXPECT_THROW(f.manager.score("q", {"a", "b"}, stop.get_token()), platform::CancellationError);
    // Cancellation comes before the input checks too.
    EXPECT_THROW(f.manager.score("", {}, stop.get_token()), platform::CancellationError);
    EXPECT_EQ(f.scorer.model()->predictionCount(), 0u);
    // The default token has no stop source behind it, so this call can't be cancelled and brings
    // the count to one.
    EXPECT_NO_THROW(f.manager.score("q", {"a", "b"}));
    EXPECT_EQ(f.scorer.model()->predictionCount(), 1u);
}

TEST(CuaS1FormsManager, CacheLivesInThePerUserDataFolderOrNowhere) {
    EXPECT_EQ(CuaS1FormsManager::defaultCacheDirectory(std::filesystem::path("/home/u/.local/share")),
              std::filesystem::path("/home/u/.local/share/Coravox/Models"));
    EXPECT_THROW(CuaS1FormsManager::defaultCacheDirectory(std::nullopt), MLModelConfigurationUtils::ModelsDirectoryError);
}

TEST_F(FormsHubTest, LoadDownloadsIntoTheGivenOrPerUserCacheAndScores) {
    ScriptedFormsScorer scorer;
    scorer.script(slots({0.0f, 4.0f}), slots({0.1f, 0.9f}));
    const std::filesystem::path given = temp.path() / "models";
    const std::filesystem::path perUser = temp.path() / "data" / "Coravox" / "Models";
    for (const std::filesystem::path& root : {given, perUser}) {
        // The factory captures the scorer by reference, so the scorer has to live through all
        // loads below.
        registry.add(bundleIn(root), [&](const platform::ml::ModelConfiguration&) { return scorer.model(); });
    }
    const auto fromGiven = CuaS1FormsManager::load(given, platform::ml::ComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(testsupport::readFile(bundleIn(given) / "coremldata.bin"), "scorer");
    EXPECT_EQ(registry.lastConfiguration(bundleIn(given))->computeUnits, platform::ml::ComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(fromGiven->score("pick", {"no", "yes"}).selectedOption, "yes");
    const auto fromDataFolder = CuaS1FormsManager::load(std::nullopt, platform::ml::ComputeUnits::cpuOnly);
    EXPECT_EQ(registry.loadCount(bundleIn(perUser)), 1u);
    // One fetch for each of the two cache roots. The third load reuses the first root, so the
    // count must stay at two.
    EXPECT_EQ(fetches(), 2u);
    // A cached copy loads without the network.
    CuaS1FormsManager::load(given, platform::ml::ComputeUnits::cpuOnly);
    EXPECT_EQ(fetches(), 2u);
}

// The download itself succeeds here. The refusal comes from the same contract check as for a model
// passed in directly, and load lets the error through unchanged.
TEST_F(FormsHubTest, ADownloadedModelOutsideTheContractIsRefused) {
    ScriptedFormsScorer scorer({.extraInput = true});
    const std::filesystem::path root = temp.path() / "models";
    registry.add(bundleIn(root), [&](const platform::ml::ModelConfiguration&) { return scorer.model(); });
    const CuaS1FormsError error =
        formsErrorOf([&] { CuaS1FormsManager::load(root, platform::ml::ComputeUnits::cpuOnly); });
    EXPECT_EQ(error, CuaS1FormsError::invalidModel("Unexpected input names"));
}

}  // namespace coravox
