/*
 * Checks a single decoding step of the Nemotron multilingual manager on its four model routes,
 * with scripted models in place of real ones. The script derives the expected token from the fed
 * token and the frame's first element, so a wrong input shows up as a wrong number. The fixture
 * builds a manager over five such models, optionally with stored options whose backing arrays hold
 * a sentinel. The tests step it through a probe and compare the result, the recorded predictions
 * and the backings. The last two tests call firstColumn directly, without a manager.
 */
#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/foundation/core/asr_error.h"
#include "engine/multilingual/streaming_nemotron_multilingual_asr_manager.h"
#include "engine/multilingual/testing/multilingual_scripted_decoders.h"
#include "engine/multilingual/testing/streaming_nemotron_multilingual_asr_manager_probe.h"
#include "platform/ml/feature_provider.h"

namespace coravox::stepdecodertest {
namespace {

using namespace multilingualsteptest;
using Manager = StreamingNemotronMultilingualAsrManager;
using Probe = StreamingNemotronMultilingualAsrManagerProbe;
using Route = Probe::Steps::Route;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::PredictionOptions;
using Shape = MultiArray::Shape;

constexpr std::int64_t kVocab = 8;  // the blank is 7
constexpr std::int64_t kFedToken = 3;
constexpr float kFrameIndex = 2;  // the script picks (token + frame index) mod 8: 5 here
constexpr std::int64_t kScripted = 5;
// Marks a backing array as untouched: one that still reads -1234 after a step was not written by
// its model.
const float kSentinel = -1234.0f;

const Geometry kGeometry{.layers = 2, .hidden = 4, .encoderDim = 4, .projWidth = 8, .vocab = kVocab};

// Looks at element 0 of the frame and ignores the rest, so the 9 that the fixture puts second
// cannot change a token. The sum wraps at the vocabulary size: token 6 on frame index 3 gives 9
// mod 8 = 1. An empty frame makes at() throw.
std::int64_t script(std::int64_t lastToken, const std::vector<float>& frame) {
    return (lastToken + static_cast<std::int64_t>(frame.at(0))) % kVocab;
}

ModelOptions paddedOptions(bool padded) {
    ModelOptions options;
    options.paddedOutput = padded;
    return options;
}

// vocabSize counts the tokens without the blank, hence 7 for a vocabulary that is 8 wide here, and
// the blank takes index 7 right behind them.
NemotronMultilingualStreamingConfig stepConfig() {
    NemotronMultilingualStreamingConfig config;
    config.decoderLayers = kGeometry.layers;
    config.decoderHidden = kGeometry.hidden;
    config.encoderDim = kGeometry.encoderDim;
    config.vocabSize = kVocab - 1;
    config.blankIdx = kVocab - 1;
    return config;
}

MultiArray filled(Shape shape, MultiArrayDataType type, double value) {
    MultiArray array(std::move(shape), type);
    for (std::size_t i = 0; i < array.count(); ++i) array.setValue(i, value);
    return array;
}

// What a step on one route is expected to do. On the bare route two models run, and `failure` is
// the joint's message; the decoder's own message is spelled out in the rows that need it.
struct RouteInfo {
    Route route;
    std::string name;
    std::vector<std::string> models;  // in prediction order
    std::string failure;              // of a missing output of its (last) model
};

const RouteInfo kRoutes[] = {
    {Route::decoderJointNoEncProj, "B3", {std::string(kDecoderJointNoEncProj)},
     "B3+B1 fused decoder_joint_noencproj failed"},
    {Route::decoderJointArgmax, "B2", {std::string(kDecoderJointArgmax)}, "Triple-fused decoder_joint_argmax failed"},
    {Route::decoderJoint, "B1", {std::string(kDecoderJoint)}, "Fused decoder_joint failed"},
    {Route::bare, "bare", {std::string(kDecoder), std::string(kJoint)}, "Joint failed"},
};
// The search result is dereferenced as it is, so a route passed here must have a row in kRoutes. A
// new Route value needs its row before a test can use it.
const RouteInfo& routeInfo(Route route) {
    return *std::find_if(std::begin(kRoutes), std::end(kRoutes), [&](const RouteInfo& r) { return r.route == route; });
}

const std::vector<std::string> kAllModels{std::string(kDecoder), std::string(kJoint), std::string(kDecoderJoint),
                                          std::string(kDecoderJointArgmax), std::string(kDecoderJointNoEncProj)};

// What a step's error was: "ASRError <kind> <message>", "runtime <what>" or "none".
template <class Call>
std::string outcomeOf(Call&& call) {
    // Flattening the error to one string lets a single comparison cover its type, kind and text.
    // An exception that matches neither handler leaves this function and fails the test by itself.
    try {
        call();
    } catch (const ASRError& error) {
        return "ASRError " + std::to_string(static_cast<int>(error.kind())) + " " + error.message();
    } catch (const std::runtime_error& error) {
        return std::string("runtime ") + error.what();
    }
    return "none";
}
std::string processingFailed(const std::string& message) {
    return "ASRError " + std::to_string(static_cast<int>(ASRError::Kind::processingFailed)) + " " + message;
}

// Holds the scripted models and the inputs of a step. GoogleTest builds a new fixture per test,
// but loops inside a test call manager() again and again over the same `decoders`. Recorded
// predictions, the logit shape and the failure switches therefore carry over from row to row until
// the test resets them.
class StepDecoderTest : public ::testing::Test {
protected:
    // The flip logging is static state of the manager class, so it outlives a test. An empty fixed
    // environment keeps the variables of the machine out of the results, and TearDown goes back to
    // the process environment for whatever runs next.
    void SetUp() override { Manager::resetBiasFlipLoggingForTesting(fixedEnvironment({})); }
    void TearDown() override { Manager::resetBiasFlipLoggingForTesting(processEnvironment()); }

    // All five step models (each with its options) in a manager; `backed` names the models whose
    // stored options back their outputs, filled with kSentinel.
    std::unique_ptr<Manager> manager(std::map<std::string, ModelOptions> options = {},
                                     std::set<std::string> backed = {}) {
        // Indexing creates default options for a model the caller did not list, so a test names
        // just the models that should behave differently.
        for (const auto& name : kAllModels) models[name] = decoders.model(name, options[name]);
        auto m = std::make_unique<Manager>();
        Probe::Steps::setModels(*m, models[std::string(kDecoder)], models[std::string(kJoint)],
                                models[std::string(kDecoderJoint)], models[std::string(kDecoderJointArgmax)],
                                models[std::string(kDecoderJointNoEncProj)], nullptr, stepConfig());
        // Loops call this once per row. Entries left from the row before would otherwise reach the
        // new manager through optionsOf.
        stored.clear();
        for (const auto& name : backed) {
            auto made = Manager::makeOutputBackedOptions(models[name]);
            // A model without anything to back is a mistake in the test's setup, so it stops the
            // test instead of quietly running without a backing.
            if (!made) throw std::logic_error("nothing to back in " + name);
            for (auto& [output, array] : made->outputBackings) {
                for (std::size_t i = 0; i < array.count(); ++i) array.setValue(i, kSentinel);
            }
            // After a step the tests read the backings through this map, while the manager works
            // with its own options value. That relies on copied options referring to the same
            // array storage.
            stored[name] = *made;
        }
        auto optionsOf = [&](std::string_view name) -> Probe::Options {
            const auto it = stored.find(std::string(name));
            // An empty optional is the case in which the step has to predict with default options.
            if (it == stored.end()) return std::nullopt;
            return it->second;
        };
        Probe::Steps::setOptions(*m, optionsOf(kDecoder), optionsOf(kJoint), optionsOf(kDecoderJoint),
                                 optionsOf(kDecoderJointArgmax), optionsOf(kDecoderJointNoEncProj));
        return m;
    }

    // The frame of `route`: the encoder column, or the projected row for B3.
    MultiArray frameFor(Route route, float frameIndex = kFrameIndex) const {
        // Element 0 carries the frame index for the script. B3 gets a row of projWidth 8, the
        // other routes a column of encoderDim 4.
        return route == Route::decoderJointNoEncProj ? encoderProjColumn(kGeometry.projWidth, {frameIndex, 9})
                                                      : encoderColumn(kGeometry.encoderDim, {frameIndex, 9});
    }

    Manager::StepResult run(Manager& m, Route route, float frameIndex = kFrameIndex) {
        return Probe::Steps::step(m, route, token, tokenLength, h, c, frameFor(route, frameIndex));
    }

    // Names come in prediction order. A prediction that was made to throw leaves no entry: with a
    // throwing joint, the bare route yields just the decoder's name.
    std::vector<std::string> modelsCalled() const {
        std::vector<std::string> names;
        for (const auto& prediction : decoders.predictions()) names.push_back(prediction.model);
        return names;
    }

    ScriptedDecoders decoders{kGeometry, script};
    std::map<std::string, std::shared_ptr<testsupport::SyntheticModel>> models;
    std::map<std::string, PredictionOptions> stored;
    const MultiArray token = filled({1, 1}, MultiArrayDataType::int32, kFedToken);
    const MultiArray tokenLength = filled({1}, MultiArrayDataType::int32, 1);
    // h and c start from different values, so a step that swapped them would be noticed in the
    // recorded inputs and in the returned state.
    const MultiArray h = filled({2, 1, 4}, MultiArrayDataType::float32, 0.5);
    const MultiArray c = filled({2, 1, 4}, MultiArrayDataType::float32, 0.25);
};

// Input shapes are compared as whole maps, so an input too many fails just as a missing one does.
// Array identity is checked on top of that, because a copy with equal values would pass a
// comparison of contents.
TEST_F(StepDecoderTest, EachRouteFeedsExactlyItsInputsAndReturnsTheScriptedTokenWithTheNewState) {
    const std::map<std::string, std::map<std::string, Shape>> expectedInputs{
        {std::string(kDecoderJointNoEncProj),
         {{"token", {1, 1}}, {"token_length", {1}}, {"h_in", {2, 1, 4}}, {"c_in", {2, 1, 4}}, {"encoder_proj", {1, 1, 8}}}},
        {std::string(kDecoderJointArgmax),
         {{"token", {1, 1}}, {"token_length", {1}}, {"h_in", {2, 1, 4}}, {"c_in", {2, 1, 4}}, {"encoder", {1, 4, 1}}}},
        {std::string(kDecoderJoint),
         {{"token", {1, 1}}, {"token_length", {1}}, {"h_in", {2, 1, 4}}, {"c_in", {2, 1, 4}}, {"encoder", {1, 4, 1}}}},
        {std::string(kDecoder), {{"token", {1, 1}}, {"token_length", {1}}, {"h_in", {2, 1, 4}}, {"c_in", {2, 1, 4}}}},
        {std::string(kJoint), {{"encoder", {1, 4, 1}}, {"decoder", {1, 4, 1}}}},
    };
    for (const RouteInfo& route : kRoutes) {
        SCOPED_TRACE(route.name);
        decoders.clearPredictions();
        auto m = manager();
        const MultiArray frame = frameFor(route.route);
        const auto result = Probe::Steps::step(*m, route.route, token, tokenLength, h, c, frame);

        // Token 3 on frame index 2 gives 5. The returned state shows what was fed: h_out is h_in
        // plus one, so 0.5 becomes 1.5, and c_out is c_in with the fed token 3 written to element
        // 0.
        EXPECT_EQ(result.token, kScripted);
        EXPECT_EQ(result.hOut.shape(), (Shape{2, 1, 4}));
        EXPECT_EQ(result.hOut.values(), std::vector<double>(8, 1.5));
        EXPECT_EQ(result.cOut.values(), (std::vector<double>{3, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25}));

        const auto predictions = decoders.predictions();
        ASSERT_EQ(modelsCalled(), route.models);
        for (const auto& prediction : predictions) {
            EXPECT_EQ(prediction.shapes, expectedInputs.at(prediction.model)) << prediction.model;
            // The joint takes neither token nor state, so its checks end with the `continue`; the
            // lookups further down would find no such inputs.
            if (prediction.model == kJoint) {
                EXPECT_TRUE(prediction.arrays.at("encoder").isSameArray(frame));
                // Position 0 of "decoder_out": the token fed, then h_in's first element.
                EXPECT_EQ(prediction.values.at("decoder"), (std::vector<double>{3, 0.5, 0, 0}));
                continue;
            }
            // The caller's arrays themselves, not copies.
            EXPECT_TRUE(prediction.arrays.at("token").isSameArray(token));
            EXPECT_TRUE(prediction.arrays.at("token_length").isSameArray(tokenLength));
            EXPECT_TRUE(prediction.arrays.at("h_in").isSameArray(h));
            EXPECT_TRUE(prediction.arrays.at("c_in").isSameArray(c));
            if (prediction.model == kDecoderJointNoEncProj) {
                EXPECT_TRUE(prediction.arrays.at("encoder_proj").isSameArray(frame));
            }
            if (prediction.model == kDecoderJoint || prediction.model == kDecoderJointArgmax) {
                EXPECT_TRUE(prediction.arrays.at("encoder").isSameArray(frame));
            }
        }
    }
}

TEST_F(StepDecoderTest, AStepUsesItsOwnModelsStoredOptionsOrFreshDefaultOnes) {
    // What each model's backings hold after it ran this step.
    const std::map<std::string, std::pair<std::string, std::vector<float>>> written{
        {std::string(kDecoder), {"decoder_out", {3, 0.5, 0, 0}}},
        {std::string(kJoint), {"logits", decoders.logitsFor(kScripted)}},
        {std::string(kDecoderJoint), {"logits", decoders.logitsFor(kScripted)}},
        {std::string(kDecoderJointArgmax), {"token_id", {static_cast<float>(kScripted)}}},
        {std::string(kDecoderJointNoEncProj), {"logits", decoders.logitsFor(kScripted)}},
    };
    struct Row {
        Route route;
        std::set<std::string> unset;  // models without stored options
    };
    // Makes ten rows: each route with its models backed and again without, then the bare route
    // with just one of its two models lacking options. The mixed rows show that decoder and joint
    // take their options independently.
    std::vector<Row> rows;
    for (const RouteInfo& route : kRoutes) {
        rows.push_back({route.route, {}});
        rows.push_back({route.route, std::set<std::string>(route.models.begin(), route.models.end())});
    }
    rows.push_back({Route::bare, {std::string(kJoint)}});
    rows.push_back({Route::bare, {std::string(kDecoder)}});

    for (const Row& row : rows) {
        const RouteInfo& route = routeInfo(row.route);
        std::set<std::string> backed;
        for (const auto& name : kAllModels) {
            // Models that the route does not run are backed as well, which lets the check below
            // catch a step that predicted with another route's options.
            if (!row.unset.contains(name)) backed.insert(name);
        }
        SCOPED_TRACE(route.name + " without stored options for " + std::to_string(row.unset.size()) + " model(s)");
        auto m = manager({}, backed);
        EXPECT_EQ(run(*m, row.route).token, kScripted);
        for (const auto& name : backed) {
            // A model that ran must have left the scripted values in its backing. One that did not
            // run must still show the sentinel in as many places, for example 1 for token_id and 4
            // for decoder_out.
            const bool used = std::find(route.models.begin(), route.models.end(), name) != route.models.end();
            const auto& [output, values] = written.at(name);
            const auto held = stored.at(name).outputBackings.at(output).floatValues();
            EXPECT_EQ(held, used ? values : std::vector<float>(values.size(), kSentinel)) << name;
        }
    }
}

// An absent output and one that is no multi-array end in the same message, that of the route, or
// "Decoder failed" when the bare route breaks in its decoder. An error thrown by the prediction
// keeps its type and text: it must come out as a runtime error, not wrapped in an ASRError.
TEST_F(StepDecoderTest, AMissingOrForeignOutputFailsTheStepWithItsMessageAndPredictionErrorsPassUnchanged) {
    struct Row {
        Route route;
        std::string model;
        std::string output;  // empty: the prediction throws
        bool scalar;         // the output is there, but no multi-array
        std::string outcome;
        std::vector<std::string> called;
    };
    const std::string b3 = std::string(kDecoderJointNoEncProj), b2 = std::string(kDecoderJointArgmax),
                      b1 = std::string(kDecoderJoint), dec = std::string(kDecoder), joint = std::string(kJoint);
    const Row rows[] = {
        {Route::decoderJointNoEncProj, b3, "logits", false, processingFailed(routeInfo(Route::decoderJointNoEncProj).failure), {b3}},
        {Route::decoderJointNoEncProj, b3, "h_out", false, processingFailed(routeInfo(Route::decoderJointNoEncProj).failure), {b3}},
        {Route::decoderJointNoEncProj, b3, "c_out", true, processingFailed(routeInfo(Route::decoderJointNoEncProj).failure), {b3}},
        {Route::decoderJointNoEncProj, b3, "", false, "runtime scripted failure of " + b3, {}},
        {Route::decoderJointArgmax, b2, "token_id", false, processingFailed(routeInfo(Route::decoderJointArgmax).failure), {b2}},
        {Route::decoderJointArgmax, b2, "token_id", true, processingFailed(routeInfo(Route::decoderJointArgmax).failure), {b2}},
        {Route::decoderJointArgmax, b2, "h_out", false, processingFailed(routeInfo(Route::decoderJointArgmax).failure), {b2}},
        {Route::decoderJointArgmax, b2, "c_out", false, processingFailed(routeInfo(Route::decoderJointArgmax).failure), {b2}},
        {Route::decoderJointArgmax, b2, "", false, "runtime scripted failure of " + b2, {}},
        {Route::decoderJoint, b1, "logits", true, processingFailed(routeInfo(Route::decoderJoint).failure), {b1}},
        {Route::decoderJoint, b1, "h_out", false, processingFailed(routeInfo(Route::decoderJoint).failure), {b1}},
        {Route::decoderJoint, b1, "c_out", false, processingFailed(routeInfo(Route::decoderJoint).failure), {b1}},
        {Route::decoderJoint, b1, "", false, "runtime scripted failure of " + b1, {}},
        // The joint never runs after a failed decoder.
        {Route::bare, dec, "decoder_out", false, processingFailed("Decoder failed"), {dec}},
        {Route::bare, dec, "h_out", true, processingFailed("Decoder failed"), {dec}},
        {Route::bare, dec, "c_out", false, processingFailed("Decoder failed"), {dec}},
        {Route::bare, dec, "", false, "runtime scripted failure of " + dec, {}},
        {Route::bare, joint, "logits", false, processingFailed("Joint failed"), {dec, joint}},
        {Route::bare, joint, "logits", true, processingFailed("Joint failed"), {dec, joint}},
        {Route::bare, joint, "", false, "runtime scripted failure of " + joint, {dec}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.model + " " + (row.output.empty() ? "throwing" : row.output) + (row.scalar ? " scalar" : ""));
        decoders.clearPredictions();
        std::map<std::string, ModelOptions> options;
        // A row without an output name damages no output; the failure switch below makes its model
        // throw instead.
        if (!row.output.empty()) {
            if (row.scalar) options[row.model].scalarOutputs.insert(row.output);
            else options[row.model].missingOutputs.insert(row.output);
        }
        auto m = manager(options);
        decoders.failPredictions(row.model, row.output.empty());
        EXPECT_EQ(outcomeOf([&] { run(*m, row.route); }), row.outcome);
        EXPECT_EQ(modelsCalled(), row.called);
        // `decoders` lives on through the loop, so a switch left on would make this model throw in
        // the following rows too.
        decoders.failPredictions(row.model, false);
    }
}

// The decoder may emit several positions while the joint takes one. The backed row with a single
// position matters most: there the decoder output already has the joint's shape, so handing it on
// directly would give the right numbers while still sharing the backing.
TEST_F(StepDecoderTest, OnlyPositionZeroOfTheDecoderOutputReachesTheJointAsAFreshArray) {
    struct Row {
        std::int64_t positions;
        bool padded;
        bool backed;
    };
    const Row rows[] = {{1, false, false}, {3, false, false}, {3, true, false}, {3, false, true}, {1, false, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.positions << " positions, padded " << row.padded << ", backed "
                                        << row.backed);
        Geometry geometry = kGeometry;
        geometry.decoderPositions = row.positions;
        // Built anew in each row for the width under test, so its prediction record starts empty.
        ScriptedDecoders wide(geometry, script);
        auto m = manager();
        auto decoder = wide.model(kDecoder, paddedOptions(row.padded));
        auto joint = wide.model(kJoint);
        // Replaces the models that manager() set. The fused ones become null, and decoder and
        // joint now come from `wide`, which is also where their predictions are recorded.
        Probe::Steps::setModels(*m, decoder, joint, nullptr, nullptr, nullptr, nullptr, stepConfig());
        const auto options = row.backed ? Manager::makeOutputBackedOptions(decoder) : std::nullopt;
        Probe::Steps::setOptions(*m, options, std::nullopt, std::nullopt, std::nullopt, std::nullopt);

        // Two steps: the second feeds the first's token and state.
        const auto first = run(*m, Route::bare);
        const auto second =
            Probe::Steps::step(*m, Route::bare, filled({1, 1}, MultiArrayDataType::int32, static_cast<double>(first.token)),
                               tokenLength, first.hOut, first.cOut, frameFor(Route::bare, 1));
        // The first step returns token 5 and a state of 1.5, and both must show up at the joint's
        // input in the second. Frame index 1 then makes the second token 5 + 1 = 6.
        EXPECT_EQ(first.token, kScripted);
        EXPECT_EQ(second.token, kScripted + 1);

        const auto joints = wide.predictions(kJoint);
        ASSERT_EQ(joints.size(), 2u);
        EXPECT_EQ(joints[0].values.at("decoder"), (std::vector<double>{3, 0.5, 0, 0}));
        EXPECT_EQ(joints[1].values.at("decoder"), (std::vector<double>{5, 1.5, 0, 0}));
        if (options) {
            const MultiArray& backing = options->outputBackings.at("decoder_out");
            for (const auto& prediction : joints) EXPECT_FALSE(prediction.arrays.at("decoder").sharesStorage(backing));
        }
        EXPECT_EQ(second.hOut.values(), std::vector<double>(8, 2.5));
        EXPECT_EQ(first.hOut.values(), std::vector<double>(8, 1.5));  // state outputs are the step's own
    }
}

TEST_F(StepDecoderTest, LogitsAreReadThroughTheirStridesAndATieGoesToTheLowerIndex) {
    struct Row {
        std::int64_t tiedWith;
        std::int64_t expected;
    };
    // A margin of 0 gives the rival the same 10 as the scripted token 5. Rival 1 lies below 5 and
    // wins, rival 6 lies above it and loses, and 5 tied with itself is the plain case without a
    // rival.
    const Row ties[] = {{1, 1}, {6, kScripted}, {kScripted, kScripted}};
    // The argmax route is left out because its model returns a token id and no logits to scan.
    for (const Route route : {Route::decoderJointNoEncProj, Route::decoderJoint, Route::bare}) {
        // Padding has to go to the model that emits the logits: the joint on the bare route, the
        // fused model itself on the other two.
        const std::string logitsModel = route == Route::bare ? std::string(kJoint) : routeInfo(route).models.front();
        for (const bool padded : {false, true}) {
            for (const Row& tie : ties) {
                SCOPED_TRACE(testing::Message() << routeInfo(route).name << " padded " << padded << " tie with "
                                                << tie.tiedWith);
                decoders.setLogitShape(LogitShape{.top = 10, .rest = -3, .runnerUpMargins = {{tie.tiedWith, 0.0f}}});
                auto m = manager({{logitsModel, paddedOptions(padded)}});
                // Padded logits do not lie densely in memory, so a scan that ignored the strides
                // would compare the wrong elements.
                EXPECT_EQ(run(*m, route).token, tie.expected);
            }
        }
    }
}

TEST_F(StepDecoderTest, BackedOutputsServeEachStepBeforeTheNextPredictionRuns) {
    for (const RouteInfo& route : kRoutes) {
        SCOPED_TRACE(route.name);
        auto m = manager({}, std::set<std::string>(kAllModels.begin(), kAllModels.end()));
        // Three steps on one frame, each fed the token and state of the one before.
        MultiArray fed = filled({1, 1}, MultiArrayDataType::int32, kFedToken);
        MultiArray hNow = h, cNow = c;
        const MultiArray frame = frameFor(route.route, 3);
        std::vector<Manager::StepResult> results;
        for (int step = 0; step < 3; ++step) {
            results.push_back(Probe::Steps::step(*m, route.route, fed, tokenLength, hNow, cNow, frame));
            fed = filled({1, 1}, MultiArrayDataType::int32, static_cast<double>(results.back().token));
            hNow = results.back().hOut;
            cNow = results.back().cOut;
        }
        const std::vector<std::int64_t> expected{6, 1, 4};  // 3 + 3, 6 + 3, 1 + 3 (mod 8)
        for (std::size_t step = 0; step < 3; ++step) {
            EXPECT_EQ(results[step].token, expected[step]) << step;
            EXPECT_EQ(results[step].hOut.values(), std::vector<double>(8, 1.5 + static_cast<double>(step))) << step;
            // Element 0 of cOut holds the token fed to that step: 3, then 6, then 1.
            EXPECT_EQ(results[step].cOut.value(std::size_t{0}), step == 0 ? 3.0 : static_cast<double>(expected[step - 1]));
        }
    }
}

TEST_F(StepDecoderTest, TheBiasSteersEveryLogitsRouteButNotTheArgmaxModel) {
    // Token 2 trails the scripted token 5 by 1.0, which is less than the 1.5 given to the
    // vocabulary term below, so the bias is just enough to change the pick.
    decoders.setLogitShape(LogitShape{.top = 10, .rest = 0, .runnerUpMargins = {{2, 1.0f}}});
    for (const RouteInfo& route : kRoutes) {
        SCOPED_TRACE(route.name);
        auto m = manager();
        Probe::Steps::setVocabularyBias(
            *m, NemotronVocabularyBias::make({CustomVocabularyTerm("kube", 1.5f)}, {{2, "\u2581kube"}}));
        // The argmax model has chosen its token before the manager sees any output, so the bias
        // finds no logits to act on and 5 stays.
        EXPECT_EQ(run(*m, route.route).token, route.route == Route::decoderJointArgmax ? kScripted : 2);
    }
}

TEST_F(StepDecoderTest, TheArgmaxModelsTokenIsElementZeroAsA32BitInteger) {
    struct Row {
        MultiArrayDataType type;
        std::vector<double> values;
        std::int64_t expected;
    };
    // Fractions are cut toward zero, 6.75 to 6 and -2.5 to -2, and a value beyond 32 bits ends at
    // the largest int32 instead of wrapping. The second element in the first two rows must have no
    // influence.
    const Row rows[] = {
        {MultiArrayDataType::int32, {-4, 9}, -4},
        {MultiArrayDataType::float32, {6.75, 1}, 6},
        {MultiArrayDataType::float16, {-2.5}, -2},
        {MultiArrayDataType::float32, {1.0e12}, std::numeric_limits<std::int32_t>::max()},
    };
    for (const Row& row : rows) {
        platform::ml::ModelDescription description = decoders.description(kDecoderJointArgmax);
        const auto length = static_cast<std::int64_t>(row.values.size());
        description.outputDescriptionsByName["token_id"] = platform::ml::multiArrayFeature("token_id", {length}, row.type);
        // The callback refers to `row` and `length` of this pass of the loop, so the model must
        // not be kept beyond it. That is why it goes straight to the manager and not into the
        // fixture's `models`.
        auto model = std::make_shared<testsupport::SyntheticModel>(
            description, [&](const platform::ml::FeatureProvider&, platform::ml::ModelState*,
                             platform::ml::PredictionContext& output) {
                MultiArray id = output.makeOutput("token_id", {length}, row.type);
                for (std::size_t i = 0; i < row.values.size(); ++i) id.setValue(i, row.values[i]);
                output.setOutput("token_id", id);
                // The state outputs have to be present, since a missing one fails the step before
                // a token is returned. Their contents do not matter here.
                output.setOutput("h_out", MultiArray({2, 1, 4}, MultiArrayDataType::float32));
                output.setOutput("c_out", MultiArray({2, 1, 4}, MultiArrayDataType::float32));
            });
        auto m = manager();
        Probe::Steps::setModels(*m, nullptr, nullptr, nullptr, model, nullptr, nullptr, stepConfig());
        EXPECT_EQ(run(*m, Route::decoderJointArgmax).token, row.expected);
    }
}

TEST(FirstColumnTest, TakesPositionZeroOfTheLastAxisThroughTheStrides) {
    struct Row {
        MultiArray of;
        std::vector<float> expected;
    };
    // Element i holds the value i, so the expected columns read as flat offsets. In [1, 3, 2] the
    // first position of row r lies at 2r, which gives 0, 2, 4.
    auto counting = [](Shape shape, MultiArrayDataType type = MultiArrayDataType::float32) {
        MultiArray array(std::move(shape), type);
        for (std::size_t i = 0; i < array.count(); ++i) array.setValue(i, static_cast<double>(i));
        return array;
    };
    // [1, 3, 2] inside a [1, 3, 5] room: the column sits at offsets 0, 5, 10.
    MultiArray room = counting({15});
    // With four axes both trailing ones are taken at 0, so [1, 3, 2, 2] gives 0, 4, 8. A float16
    // source comes out as float32, and a source with no rows gives an empty [1, 0, 1] column, not
    // an error.
    const Row rows[] = {
        {counting({1, 3, 1}), {0, 1, 2}},
        {counting({1, 3, 2}), {0, 2, 4}},
        {room.view(0, {1, 3, 2}, {15, 5, 2}), {0, 5, 10}},
        {counting({1, 3, 2, 2}), {0, 4, 8}},
        {counting({1, 3, 2}, MultiArrayDataType::float16), {0, 2, 4}},
        {counting({1, 0, 2}), {}},
    };
    for (const Row& row : rows) {
        const MultiArray column = Manager::firstColumn(row.of);
        EXPECT_EQ(column.shape(), (Shape{1, static_cast<std::int64_t>(row.expected.size()), 1}));
        EXPECT_EQ(column.dataType(), MultiArrayDataType::float32);
        EXPECT_EQ(column.floatValues(), row.expected);
        // Holds for the source with a single position too: the column must stay intact when the
        // source's storage is written again.
        EXPECT_FALSE(column.sharesStorage(row.of));
    }
}

TEST(FirstColumnTest, RefusesAnArrayWithoutThreeAxesOrWithoutAPositionZero) {
    // Such a "decoder_out" comes from a prediction network outside this design: the step fails
    // as a decoder without its output does.
    for (const Shape& shape : {Shape{4}, Shape{1, 4}, Shape{0, 4, 1}, Shape{1, 4, 0}}) {
        const MultiArray of(shape, MultiArrayDataType::float32);
        EXPECT_EQ(outcomeOf([&] { Manager::firstColumn(of); }), processingFailed("Decoder failed"))
            << platform::ml::describeShape(shape);
    }
}

}  // namespace
}  // namespace coravox::stepdecodertest
