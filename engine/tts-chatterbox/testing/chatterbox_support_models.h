#pragma once

// Stand-ins for the shared Chatterbox model support. What the synthetic tensors carry:
// - the decode-state model: states "kv_k_<i>" and "kv_v_<i>" (float16 of `stateShape`, one pair
//   per layer); input "x" [1] (float32) is ignored; output "kv_first" [2 × layers] (float32)
//   holds the first value of kv_k_0, kv_v_0, kv_k_1, kv_v_1, … as the model sees its state.
//   One buffer may be laid out strided (twice the contiguous strides).
// - the fragile bundle: a model at a location whose load succeeds only while the bundle's
//   "coremldata.bin" reads "good"; anything else (or nothing) fails the load with
//   MLError(unsupportedModel), as a damaged download does. Its output "y" [1] is 1.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/ml/multi_array.h"
#include "tests/support/synthetic_model.h"

namespace coravox::chatterboxtest {

struct DecodeStateModelOptions {
    std::int64_t layers = 2;
    platform::ml::MultiArray::Shape stateShape = {2, 3};
    // The buffer made with testsupport::spacedArray; none keeps every buffer contiguous.
    std::optional<std::string> spacedBuffer = std::nullopt;
};

std::shared_ptr<testsupport::SyntheticModel> makeDecodeStateModel(const DecodeStateModelOptions& options);

// Serves the fragile bundle at `location` (a bundle folder) through `registry`.
void addFragileBundle(testsupport::SyntheticModelRegistry& registry, const std::filesystem::path& location);
// Writes the bundle at `location`, sound or damaged.
void writeFragileBundle(const std::filesystem::path& location, bool sound);

}  // namespace coravox::chatterboxtest
