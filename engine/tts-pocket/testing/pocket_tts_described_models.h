#pragma once

// Descriptions of PocketTTS models for the key discovery and the store, no weights behind them.
// Every output is float32 and carries nothing but its shape:
// - cache-carrying model (GPU export): per layer i an output "new_cache_<2i+1>_out" of
//   [2, 1, 512, 16, 64] (keys and values stacked) and "new_position_<i>" of [1]; the flow
//   language model adds "transformer_out" [1, 1, 1024] and "eos_logit" [1, 1, 1].
// - Mimi decoder: input "latent" [1, 32] and the 24 streaming-state inputs, each of a small shape
//   of its own kind; outputs "audio" [1, 1, 1920] and, per state input, one output of that input's
//   shape named "state_out_r<rank>_<last size>_<k>", k counting the inputs of one shape in
//   pairing order, so the pairing goes by shape and trailing number.
// Maps order by name, so a description enumerates its features in name order.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ml/model_description.h"

namespace coravox::pockettest {

std::vector<platform::ml::FeatureDescription> layerModelOutputs(std::int64_t layers, bool flowLM);
platform::ml::ModelDescription layerModelDescription(std::int64_t layers, bool flowLM);

// The shape the stand-in gives a state input.
platform::ml::MultiArray::Shape mimiStateShape(const std::string& input);
std::vector<platform::ml::FeatureDescription> mimiDecoderInputs();
std::vector<platform::ml::FeatureDescription> mimiDecoderOutputs();
platform::ml::ModelDescription mimiDecoderDescription();

}  // namespace coravox::pockettest
