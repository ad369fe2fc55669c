/*
 * Builds descriptions of model inputs and outputs, names with shapes and float32 types, without
 * any model behind them. One part covers models made of repeated layers, the other the Mimi
 * decoder, whose state names come from PocketTtsMimiKeys and whose shapes follow from the name
 * endings. Inputs and outputs of the decoder walk the same name list, so they agree in number and
 * shape.
 */
#include "engine/tts-pocket/testing/pocket_tts_described_models.h"

#include <map>

#include "engine/tts-pocket/pocket_tts_model_keys.h"

namespace coravox::pockettest {

using platform::ml::FeatureDescription;
using platform::ml::MultiArrayDataType;
using platform::ml::multiArrayFeature;

// Cache names use odd numbers only, while positions count normally: layer 0 gives new_cache_1_out
// and new_position_0, layer 2 gives new_cache_5_out and new_position_2. With flowLM two further
// outputs follow the layers.
std::vector<FeatureDescription> layerModelOutputs(std::int64_t layers, bool flowLM) {
    std::vector<FeatureDescription> outputs;
    for (std::int64_t i = 0; i < layers; ++i) {
        outputs.push_back(multiArrayFeature("new_cache_" + std::to_string(2 * i + 1) + "_out", {2, 1, 512, 16, 64},
                                            MultiArrayDataType::float32));
        outputs.push_back(multiArrayFeature("new_position_" + std::to_string(i), {1}, MultiArrayDataType::float32));
    }
    if (flowLM) {
        outputs.push_back(multiArrayFeature("transformer_out", {1, 1, 1024}, MultiArrayDataType::float32));
        outputs.push_back(multiArrayFeature("eos_logit", {1, 1, 1}, MultiArrayDataType::float32));
    }
    return outputs;
}

platform::ml::ModelDescription layerModelDescription(std::int64_t layers, bool flowLM) {
    platform::ml::ModelDescription description;
    description.inputDescriptionsByName = platform::ml::describe(
        {multiArrayFeature("sequence", {1, 1, 32}, MultiArrayDataType::float32)});
    description.outputDescriptionsByName = platform::ml::describe(layerModelOutputs(layers, flowLM));
    return description;
}

// Only the ending of the name decides. A name with an unknown ending is not refused but gets the
// last shape.
platform::ml::MultiArray::Shape mimiStateShape(const std::string& input) {
    if (input.ends_with("_offset")) return {1};
    if (input.ends_with("_cache")) return {2, 1, 8, 250, 64};
    if (input.ends_with("_first")) return {1, 1};
    if (input.ends_with("_partial")) return {1, 64, 2};
    return {1, 64, 3};  // the "_prev" convolution tails
}

std::vector<FeatureDescription> mimiDecoderInputs() {
    std::vector<FeatureDescription> inputs{multiArrayFeature("latent", {1, 32}, MultiArrayDataType::float32)};
    for (const auto& name : PocketTtsMimiKeys::stateInputOrder()) {
        inputs.push_back(multiArrayFeature(name, mimiStateShape(name), MultiArrayDataType::float32));
    }
    return inputs;
}

std::vector<FeatureDescription> mimiDecoderOutputs() {
    std::vector<FeatureDescription> outputs{multiArrayFeature("audio", {1, 1, 1920}, MultiArrayDataType::float32)};
    std::map<platform::ml::MultiArray::Shape, int> perShape;
    for (const auto& name : PocketTtsMimiKeys::stateInputOrder()) {
        const auto shape = mimiStateShape(name);
        // Counts separately for each shape, so the k-th output of a shape belongs to the k-th
        // state input of that shape. The first {1, 64, 2} state becomes state_out_r3_2_0. A new
        // shape sharing both rank and last dimension with another would produce the same names, as
        // its count also starts at 0.
        const int k = perShape[shape]++;
        // The shape's rank keeps names of different groups apart.
        outputs.push_back(multiArrayFeature("state_out_r" + std::to_string(shape.size()) + "_" +
                                                std::to_string(shape.back()) + "_" + std::to_string(k),
                                            shape, MultiArrayDataType::float32));
    }
    return outputs;
}

platform::ml::ModelDescription mimiDecoderDescription() {
    platform::ml::ModelDescription description;
    description.inputDescriptionsByName = platform::ml::describe(mimiDecoderInputs());
    description.outputDescriptionsByName = platform::ml::describe(mimiDecoderOutputs());
    return description;
}

}  // namespace coravox::pockettest
