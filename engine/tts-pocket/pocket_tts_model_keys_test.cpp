/*
 * Checks the name parsing, the fixed naming scheme and both discovery routines against small model
 * descriptions built in memory. Most tests are tables: each row lists features and the keys or the
 * error they must give, and a loop runs discovery on every row. Descriptions made by the shared
 * test helpers stand for complete layer models and a complete Mimi decoder. The last test shuffles
 * the feature lists and expects identical keys.
 */
#include "engine/tts-pocket/pocket_tts_model_keys.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/tts-pocket/testing/pocket_tts_described_models.h"
#include "tests/support/synthetic_model.h"

namespace coravox {
namespace {

using platform::ml::FeatureDescription;
using platform::ml::ModelDescription;
using platform::ml::MultiArrayDataType;
using platform::ml::multiArrayFeature;
using KeyShape = std::vector<std::int64_t>;
using KeyNames = std::vector<std::string>;

// Repeats the shape that discovery looks for, since the original constant is local to the
// implementation file. If the two drift apart, rows that expect caches fail with a count of 0.
const KeyShape kKeysCacheShape{2, 1, 512, 16, 64};

FeatureDescription keysArray(std::string name, KeyShape shape) {
    return multiArrayFeature(std::move(name), std::move(shape), MultiArrayDataType::float32);
}

// Layer-key discovery reads outputs only, so these descriptions can leave the inputs empty.
ModelDescription keysOutputsOnly(std::vector<FeatureDescription> outputs) {
    return testsupport::describedModel({}, std::move(outputs));
}

// Returns a copy of the caught error so that its fields can be inspected after the catch block. An
// exception of another type passes through and fails the test by itself.
template <typename Error, typename Call>
Error keysThrown(Call call) {
    try {
        call();
    } catch (const Error& error) {
        return error;
    }
    ADD_FAILURE() << "no error thrown";
    // There is no error object to return at this point, so throwing ends the test instead of
    // letting it go on with a made-up value.
    throw std::logic_error("no error thrown");
}

// Runs both parsers on every name, because a name can satisfy one, both or neither:
// "new_cache_5_out7" has trailing number 7 and layer (5 - 1) / 2 = 2, while "new_cache_5" has a
// trailing number but no layer.
TEST(PocketTtsNumbers, TrailingNumberAndCacheLayerIndex) {
    struct Case {
        std::string name;
        std::optional<std::int64_t> trailing;
        std::optional<std::int64_t> layer;
    };
    const std::vector<Case> cases{
        {"new_position12", 12, std::nullopt},
        {"layer_007", 7, std::nullopt},
        {"position", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"p_99999999999999999999", std::nullopt, std::nullopt},      // overflows
        {"p_9223372036854775807", INT64_MAX, std::nullopt},
        {"p_\xd9\xa3", std::nullopt, std::nullopt},                  // Arabic-Indic three: numeric, not ASCII
        {"p_1\xc2\xbd", std::nullopt, std::nullopt},                 // 1½
        {"new_cache_1_y", std::nullopt, 0},
        {"new_cache_2_a", std::nullopt, 0},
        {"new_cache_3_x", std::nullopt, 1},
        {"new_cache_5_out7", 7, 2},
        {"new_cache_+5_x", std::nullopt, 2},
        {"new_cache_-3_x", std::nullopt, -2},
        {"new_cache_0_x", std::nullopt, 0},                          // (0 - 1) / 2 truncates to 0
        {"new_cache_5", 5, std::nullopt},                            // no "_" after the number
        {"new_cache__x", std::nullopt, std::nullopt},
        {"new_cache_5a_x", std::nullopt, std::nullopt},
        {"new_cache_99999999999999999999_x", std::nullopt, std::nullopt},
        {"old_cache_3_x", std::nullopt, std::nullopt},
    };
    // The name is streamed into the message because the row can't otherwise be told from a failure
    // inside the loop.
    for (const auto& c : cases) {
        EXPECT_EQ(trailingNumber(c.name), c.trailing) << c.name;
        EXPECT_EQ(PocketTtsLayerKeys::cacheLayerIndex(c.name), c.layer) << c.name;
    }
}

TEST(PocketTtsLayerKeys, NamedScheme) {
    const auto six = PocketTtsLayerKeys::named(6, false);
    EXPECT_EQ(six.cacheKeys, (KeyNames{"new_k_cache0", "new_k_cache1", "new_k_cache2", "new_k_cache3", "new_k_cache4",
                                    "new_k_cache5"}));
    // Comparing the optional with a plain list also fails when the optional is unset, so no
    // separate presence check is needed.
    EXPECT_EQ(six.vCacheKeys, (KeyNames{"new_v_cache0", "new_v_cache1", "new_v_cache2", "new_v_cache3", "new_v_cache4",
                                     "new_v_cache5"}));
    EXPECT_EQ(six.positionKeys, (KeyNames{"new_position0", "new_position1", "new_position2", "new_position3",
                                       "new_position4", "new_position5"}));
    EXPECT_FALSE(six.transformerOut);
    EXPECT_FALSE(six.eosLogit);

    // The flow flag adds the two extra names and must leave the per-layer lists as they were.
    const auto sixFlow = PocketTtsLayerKeys::named(6, true);
    EXPECT_EQ(sixFlow.cacheKeys, six.cacheKeys);
    EXPECT_EQ(sixFlow.transformerOut, "transformer_out");
    EXPECT_EQ(sixFlow.eosLogit, "is_eos");
    // Indices are written without padding, so entry 12 ends in plain "12".
    EXPECT_EQ(PocketTtsLayerKeys::named(24, false).cacheKeys[12], "new_k_cache12");

    // With zero layers the value-cache list must be present but empty, which differs from absent;
    // the flow names don't depend on the layer count.
    const auto none = PocketTtsLayerKeys::named(0, true);
    EXPECT_TRUE(none.cacheKeys.empty());
    ASSERT_TRUE(none.vCacheKeys);
    EXPECT_TRUE(none.vCacheKeys->empty());
    EXPECT_TRUE(none.positionKeys.empty());
    EXPECT_EQ(none.transformerOut, "transformer_out");
    EXPECT_EQ(none.eosLogit, "is_eos");
}

TEST(PocketTtsLayerKeys, DiscoverSortsCachesByLayerAndPositionsByNumber) {
    // Caches and positions in a row need equal lengths, since the number of caches is also passed
    // as the expected layer count and both are checked against it.
    struct Case {
        KeyNames caches;
        KeyNames positions;
        KeyNames expectedCaches;
        KeyNames expectedPositions;
    };
    // In the first row the cache numbers 3 and 1 become layers 1 and 0, and "other_cache" has none
    // and goes last. In the second, 2 and 1 both become layer 0, so the names decide. In the last,
    // "pos02" reads as 2 and lands between "pos1" and "pos3", while the two unnumbered caches
    // follow in name order.
    const std::vector<Case> cases{
        {{"new_cache_3_x", "new_cache_1_y", "other_cache"}, {"p_10", "p_2", "p"},
         {"new_cache_1_y", "new_cache_3_x", "other_cache"}, {"p_2", "p_10", "p"}},
        {{"new_cache_2_a", "new_cache_1_b"}, {"q", "r"}, {"new_cache_1_b", "new_cache_2_a"}, {"q", "r"}},
        // 9 and 10 share layer 4, so the name decides: "new_cache_10_a" sorts first.
        {{"new_cache_9_b", "new_cache_10_a"}, {"a", "b"}, {"new_cache_10_a", "new_cache_9_b"}, {"a", "b"}},
        {{"new_cache_11_a", "new_cache_9_a", "z_cache", "a_cache"}, {"pos3", "pos1", "pos20", "pos02"},
         {"new_cache_9_a", "new_cache_11_a", "a_cache", "z_cache"}, {"pos1", "pos02", "pos3", "pos20"}},
    };
    for (const auto& c : cases) {
        std::vector<FeatureDescription> outputs;
        for (const auto& name : c.caches) outputs.push_back(keysArray(name, kKeysCacheShape));
        for (const auto& name : c.positions) outputs.push_back(keysArray(name, {1}));
        const auto n = static_cast<std::int64_t>(c.caches.size());
        const auto keys = PocketTtsLayerKeys::discover(keysOutputsOnly(outputs), false, n, "cond_prefill");
        EXPECT_EQ(keys.cacheKeys, c.expectedCaches);
        EXPECT_EQ(keys.positionKeys, c.expectedPositions);
        // Caches found by shape are single stacked outputs, so discovery must not claim separate
        // value outputs.
        EXPECT_FALSE(keys.vCacheKeys);
    }
}

// Goes through the overload that takes a model, where the table tests pass a bare description.
TEST(PocketTtsLayerKeys, DiscoverOnLoadedModelsOfBothKinds) {
    const testsupport::SyntheticModel cond(pockettest::layerModelDescription(6, true), {});
    const auto condKeys = PocketTtsLayerKeys::discover(cond, false, 6, "cond_prefill");
    EXPECT_EQ(condKeys.cacheKeys.front(), "new_cache_1_out");
    // Layer 5 is the last of six, and its first output number is 2 * 5 + 1 = 11. As text, this
    // name would have come right after "new_cache_1_out".
    EXPECT_EQ(condKeys.cacheKeys.back(), "new_cache_11_out");
    EXPECT_EQ(condKeys.positionKeys.back(), "new_position_5");
    // Without the flow-LM flag the hidden and logit outputs are dropped though present.
    EXPECT_FALSE(condKeys.transformerOut);
    EXPECT_FALSE(condKeys.eosLogit);

    // With 24 layers, both the cache and the position numbers reach two digits, so a text sort
    // would break the match between list index and layer that the loop checks.
    const testsupport::SyntheticModel flow(pockettest::layerModelDescription(24, true), {});
    const auto flowKeys = PocketTtsLayerKeys::discover(flow, true, 24, "flowlm_step");
    ASSERT_EQ(flowKeys.cacheKeys.size(), 24u);
    for (std::size_t i = 0; i < 24; ++i) {
        EXPECT_EQ(flowKeys.cacheKeys[i], "new_cache_" + std::to_string(2 * i + 1) + "_out");
        EXPECT_EQ(flowKeys.positionKeys[i], "new_position_" + std::to_string(i));
    }
    EXPECT_EQ(flowKeys.transformerOut, "transformer_out");
    // Discovery reports the model's own name for this output, which differs from the "is_eos" of
    // the fixed scheme.
    EXPECT_EQ(flowKeys.eosLogit, "eos_logit");
}

TEST(PocketTtsLayerKeys, DiscoveryErrors) {
    using Error = PocketTtsLayerKeys::DiscoveryError;
    // Each argument switches one thing on or off, so a row can break a single condition. Caches
    // get the odd numbers 1, 3, 5 and so on, which give layers 0, 1, 2.
    auto outputs = [](int caches, int positions, bool transformer, bool eos, KeyShape cacheShape) {
        std::vector<FeatureDescription> list;
        for (int i = 0; i < caches; ++i) list.push_back(keysArray("new_cache_" + std::to_string(2 * i + 1) + "_k", cacheShape));
        for (int i = 0; i < positions; ++i) list.push_back(keysArray("pos" + std::to_string(i), {1}));
        if (transformer) list.push_back(keysArray("hidden", {1, 1, 1024}));
        if (eos) list.push_back(keysArray("eos", {1, 1, 1}));
        // Never counted: not a multi-array, or a shape of no role.
        list.push_back(platform::ml::scalarFeature("label", platform::ml::FeatureType::string));
        list.push_back(keysArray("other", {1, 2}));
        return keysOutputsOnly(list);
    };
    struct Case {
        ModelDescription description;
        bool flowLM;
        std::string modelName;
        Error expected;
        std::string text;
    };
    // The rows follow the order of the checks. Five caches with six positions must report the
    // caches; six caches with five or seven positions get past that and report the positions; only
    // rows with both counts right reach the flow outputs, where each combination of missing ones
    // has its own row.
    const std::vector<Case> cases{
        {outputs(5, 6, false, false, kKeysCacheShape), false, "cond_prefill", Error::shapeMismatch("cond_prefill", 6, 5),
         "PocketTTS layer-key discovery on cond_prefill: expected 6 cache outputs, found 5"},
        // A model exported for 256 cache positions has no cache output of the 512-position shape.
        {outputs(6, 6, true, true, {2, 1, 256, 16, 64}), true, "flowlm_step", Error::shapeMismatch("flowlm_step", 6, 0),
         "PocketTTS layer-key discovery on flowlm_step: expected 6 cache outputs, found 0"},
        {outputs(6, 5, false, false, kKeysCacheShape), false, "cond_prefill", Error::positionMismatch("cond_prefill", 6, 5),
         "PocketTTS layer-key discovery on cond_prefill: 6 cache outputs but 5 position outputs"},
        {outputs(6, 7, true, true, kKeysCacheShape), true, "flowlm_step", Error::positionMismatch("flowlm_step", 6, 7),
         "PocketTTS layer-key discovery on flowlm_step: 6 cache outputs but 7 position outputs"},
        {outputs(6, 6, true, false, kKeysCacheShape), true, "flowlm_step", Error::missingFlowLMOutputs("flowlm_step", true, false),
         "PocketTTS flowlm_step missing flowlm outputs (transformer=true, eos=false)"},
        {outputs(6, 6, false, true, kKeysCacheShape), true, "flowlm_step", Error::missingFlowLMOutputs("flowlm_step", false, true),
         "PocketTTS flowlm_step missing flowlm outputs (transformer=false, eos=true)"},
        {outputs(6, 6, false, false, kKeysCacheShape), true, "flowlm_step",
         Error::missingFlowLMOutputs("flowlm_step", false, false),
         "PocketTTS flowlm_step missing flowlm outputs (transformer=false, eos=false)"},
    };
    for (const auto& c : cases) {
        // Every row expects 6 layers, so the counts inside the expected errors are relative to
        // that.
        const auto error =
            keysThrown<Error>([&] { PocketTtsLayerKeys::discover(c.description, c.flowLM, 6, c.modelName); });
        // Error equality compares the typed fields and leaves the text out, so the wording needs
        // the two checks that follow.
        EXPECT_EQ(error, c.expected) << c.text;
        EXPECT_EQ(error.errorDescription(), c.text);
        EXPECT_STREQ(error.what(), c.text.c_str());
    }
    // The accessors are checked on errors built directly. For this kind the first count is the
    // caches and the second the positions.
    const auto mismatch = Error::positionMismatch("cond_prefill", 6, 5);
    EXPECT_EQ(mismatch.kind(), Error::Kind::positionMismatch);
    EXPECT_EQ(mismatch.modelName(), "cond_prefill");
    EXPECT_EQ(mismatch.firstCount(), 6);
    EXPECT_EQ(mismatch.secondCount(), 5);
    const auto missing = Error::missingFlowLMOutputs("flowlm_step", true, false);
    EXPECT_TRUE(missing.hasTransformer());
    EXPECT_FALSE(missing.hasEos());
}

TEST(PocketTtsMimiKeys, StateInputOrderIsTheFixedList) {
    const auto& order = PocketTtsMimiKeys::stateInputOrder();
    // An assertion that stops the test, because the lines below index into the list.
    ASSERT_EQ(order.size(), 24u);
    EXPECT_EQ(order.front(), "upsample_partial");
    EXPECT_EQ(order[7], "convtr0_partial");
    EXPECT_EQ(order[12], "convtr1_partial");
    EXPECT_EQ(order.back(), "conv_final_first");
    // Equal addresses show that each call returns the same list and not a fresh copy.
    EXPECT_EQ(&order, &PocketTtsMimiKeys::stateInputOrder());
}

TEST(PocketTtsMimiKeys, FullDecoderPairsEveryStateInputInOrder) {
    const testsupport::SyntheticModel decoder(pockettest::mimiDecoderDescription(), {});
    const auto keys = PocketTtsMimiKeys::discover(decoder);
    EXPECT_EQ(keys.audioOutput, "audio");
    ASSERT_EQ(keys.stateMapping.size(), 24u);
    // Counts how many inputs of each shape have been seen, mirroring the position that discovery
    // keeps for each shape group.
    std::map<KeyShape, int> perShape;
    for (std::size_t i = 0; i < 24; ++i) {
        const auto& input = PocketTtsMimiKeys::stateInputOrder()[i];
        const auto shape = pockettest::mimiStateShape(input);
        // The counter yields its old value, so the first input of a shape expects the output
        // numbered 0 and the next one expects 1.
        const int k = perShape[shape]++;
        EXPECT_EQ(keys.stateMapping[i].input, input);
        // Expected names are built from the rank, the last dimension and the counter: a first
        // input of shape [1, 64, 3] would expect "state_out_r3_3_0".
        EXPECT_EQ(keys.stateMapping[i].output, "state_out_r" + std::to_string(shape.size()) + "_" +
                                                    std::to_string(shape.back()) + "_" + std::to_string(k));
        EXPECT_EQ(keys.stateShapes.at(input), shape);
    }
    // Every state input has a recorded shape, and "latent" is left out because it is not state
    // that gets fed back.
    EXPECT_EQ(keys.stateShapes.size(), 24u);
    EXPECT_FALSE(keys.stateShapes.contains("latent"));
}

TEST(PocketTtsMimiKeys, PairingRules) {
    // Two shapes that match neither the audio output nor each other, so each forms a group of its
    // own.
    const KeyShape s{1, 64, 3};
    const KeyShape t{1, 1};
    struct Case {
        std::string label;
        std::vector<FeatureDescription> inputs;
        std::vector<FeatureDescription> outputs;
        std::vector<PocketTtsMimiKeys::StatePair> expected;
    };
    // In the second row "conv0_prev" is listed last but comes first in the fixed order, so it
    // takes "x_9"; "x_10" follows, and "x" without a number would be third. In the last row "o2"
    // and "o3" share a shape but only one known input wants it, so "o3" is left over, and
    // "extra_state" gets nothing.
    const std::vector<Case> cases{
        // The same-named output wins although the shape's other outputs come first; they stay for later inputs.
        {"same name first",
         {keysArray("latent", {1, 32}), keysArray("conv0_prev", s), keysArray("res0_conv0_prev", s)},
         {keysArray("audio", {1, 1, 1920}), keysArray("a_out1", s), keysArray("conv0_prev", s)},
         {{"conv0_prev", "conv0_prev"}, {"res0_conv0_prev", "a_out1"}}},
        // Two inputs of one shape take that shape's outputs by ascending trailing number, in the fixed order.
        {"by trailing number",
         {keysArray("res0_conv1_prev", s), keysArray("conv0_prev", s)},
         {keysArray("audio", {1, 1, 1920}), keysArray("x_10", s), keysArray("x_9", s), keysArray("x", s)},
         {{"conv0_prev", "x_9"}, {"res0_conv1_prev", "x_10"}}},
        // Missing inputs get no pair; unknown inputs keep their shape but no pair; spare outputs are ignored.
        {"partial decoder",
         {keysArray("latent", {1, 32}), keysArray("conv_final_first", t), keysArray("attn0_offset", {1}), keysArray("extra_state", t)},
         {keysArray("audio", {1, 1, 1920}), keysArray("o2", t), keysArray("o1", {1}), keysArray("spare", {7}), keysArray("o3", t)},
         {{"attn0_offset", "o1"}, {"conv_final_first", "o2"}}},
    };
    for (const auto& c : cases) {
        const auto keys = PocketTtsMimiKeys::discover(testsupport::describedModel(c.inputs, c.outputs));
        EXPECT_EQ(keys.audioOutput, "audio") << c.label;
        EXPECT_EQ(keys.stateMapping, c.expected) << c.label;
        // The recorded shapes must cover every input except "latent", including "extra_state",
        // which has no pair.
        for (const auto& input : c.inputs) {
            if (input.name == "latent") {
                EXPECT_FALSE(keys.stateShapes.contains("latent")) << c.label;
            } else {
                EXPECT_EQ(keys.stateShapes.at(input.name), input.multiArrayConstraint->shape) << c.label;
            }
        }
    }
}

TEST(PocketTtsMimiKeys, DiscoveryErrors) {
    using Error = PocketTtsMimiKeys::DiscoveryError;
    const KeyShape s{1, 64, 3};
    struct Case {
        std::vector<FeatureDescription> inputs;
        std::vector<FeatureDescription> outputs;
        Error expected;
        std::string text;
    };
    // The second row's output differs from the wanted shape only in its last dimension, which is
    // enough to be no match. In the third, "conv0_prev" takes "y" first, so the error names the
    // later input. The last row has no output besides the audio.
    const std::vector<Case> cases{
        // Everything else matches, but the audio output is missing (a [1, 1920] one does not count).
        {{keysArray("conv0_prev", s)}, {keysArray("audio", {1, 1920}), keysArray("conv0_prev", s)}, Error::missingAudioOutput(),
         "PocketTTS Mimi decoder is missing a [1, 1, 1920] audio output"},
        {{keysArray("conv0_prev", s)}, {keysArray("audio", {1, 1, 1920}), keysArray("other", {1, 64, 2})},
         Error::unmatchedStateInput("conv0_prev", s),
         "PocketTTS Mimi decoder: no output of shape [1, 64, 3] for state input 'conv0_prev'"},
        // The only output of the shape went to the earlier input.
        {{keysArray("conv0_prev", s), keysArray("res0_conv0_prev", s)}, {keysArray("audio", {1, 1, 1920}), keysArray("y", s)},
         Error::unmatchedStateInput("res0_conv0_prev", s),
         "PocketTTS Mimi decoder: no output of shape [1, 64, 3] for state input 'res0_conv0_prev'"},
        {{keysArray("attn0_offset", {1})}, {keysArray("audio", {1, 1, 1920})}, Error::unmatchedStateInput("attn0_offset", {1}),
         "PocketTTS Mimi decoder: no output of shape [1] for state input 'attn0_offset'"},
    };
    for (const auto& c : cases) {
        const auto error =
            keysThrown<Error>([&] { PocketTtsMimiKeys::discover(testsupport::describedModel(c.inputs, c.outputs)); });
        EXPECT_EQ(error, c.expected) << c.text;
        EXPECT_EQ(error.errorDescription(), c.text);
    }
    // Checks the accessors on an error built directly, so they are covered apart from discovery.
    const auto unmatched = Error::unmatchedStateInput("conv0_prev", s);
    EXPECT_EQ(unmatched.kind(), Error::Kind::unmatchedStateInput);
    EXPECT_EQ(unmatched.name(), "conv0_prev");
    EXPECT_EQ(unmatched.shape(), s);
}

// The description's maps decide the enumeration order; features listed in any order give the same keys.
TEST(PocketTtsModelKeys, FeatureOrderDoesNotChangeTheKeys) {
    // These lists are shuffled in place below, while the keys taken from the unshuffled lists
    // serve as the reference for every round.
    auto layerOutputs = pockettest::layerModelOutputs(6, true);
    auto mimiInputs = pockettest::mimiDecoderInputs();
    auto mimiOutputs = pockettest::mimiDecoderOutputs();
    const auto layerKeys = PocketTtsLayerKeys::discover(keysOutputsOnly(layerOutputs), true, 6, "flowlm_step");
    const auto mimiKeys = PocketTtsMimiKeys::discover(testsupport::describedModel(mimiInputs, mimiOutputs));
    // The shuffles build on one another: the Mimi inputs move by 5, 10 and then 15 places, while
    // reversing the Mimi outputs is undone every second round. The rotations need at least five
    // inputs and three layer outputs to stay within the lists.
    for (int round = 0; round < 3; ++round) {
        std::reverse(layerOutputs.begin(), layerOutputs.end());
        std::rotate(mimiInputs.begin(), mimiInputs.begin() + 5, mimiInputs.end());
        std::reverse(mimiOutputs.begin(), mimiOutputs.end());
        std::rotate(layerOutputs.begin(), layerOutputs.begin() + 3, layerOutputs.end());
        // Equality covers every member of the keys, so a change in list order, pairing or recorded
        // shapes would show up here.
        EXPECT_EQ(PocketTtsLayerKeys::discover(keysOutputsOnly(layerOutputs), true, 6, "flowlm_step"), layerKeys);
        EXPECT_EQ(PocketTtsMimiKeys::discover(testsupport::describedModel(mimiInputs, mimiOutputs)), mimiKeys);
    }
}

}  // namespace
}  // namespace coravox
