#pragma once

// Stand-ins of the Chatterbox nano prefill and stateful decode networks, with the real tensor
// names and the shapes of a ChatterboxNanoGeometry; a test scripts their logits. What the
// synthetic tensors carry:
// - prefill "logits" [1, 1, 6563]: the script's values for (input_len, no token);
// - prefill "kv_k" / "kv_v" [layers, 1, kvValuesPerLayer], layer after layer: element j of layer
//   l holds nanoKvValue(l, j, false / true), small values that half precision keeps exactly;
// - decode states "kv_k_<l>" / "kv_v_<l>" float16 [1, kvValuesPerLayer]; every step records the
//   first and last element of each as it finds them;
// - decode "logits" [1, 1, 6563]: the script's values for (cur_len, the fed embedding).
// Both record every input they are fed. Either may leave one output out, as a broken export
// does. Each is a testsupport::SyntheticModel.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/tts-chatterbox/chatterbox_geometry.h"
#include "platform/ml/multi_array.h"
#include "tests/support/synthetic_model.h"

namespace coravox::chatterboxtest {

// The logits of one prediction from its position ("input_len" for the prefill, "cur_len" for a
// decode step) and the embedding it was fed (empty for the prefill). Missing values read −∞.
using NanoLogitsScript = std::function<std::vector<float>(std::int64_t position, std::span<const float> fed)>;

// 6563 logits, −∞ but for `token`, which is 0: every sampler setting picks it.
std::vector<float> nanoPeakLogits(std::int64_t token);

// Element j of layer l of the prefill's "kv_k" (values: "kv_v").
float nanoKvValue(std::int64_t layer, std::int64_t element, bool values);

struct NanoPrefillOptions {
    NanoLogitsScript logits = nullptr;  // null: all −∞ but the stop token
    platform::ml::MultiArrayDataType logitsType = platform::ml::MultiArrayDataType::float32;
    platform::ml::MultiArrayDataType kvType = platform::ml::MultiArrayDataType::float16;
    std::string missingOutput = "";  // an output left out ("logits", "kv_k" or "kv_v")
};

class NanoT3Prefill {
public:
    NanoT3Prefill(const ChatterboxNanoGeometry& geometry, NanoPrefillOptions options = {});
    const std::shared_ptr<testsupport::SyntheticModel>& model() const { return model_; }
    // "inputs_embeds" (all prefillLength × hiddenSize values) and "input_len" of every run.
    std::vector<std::vector<float>> fedEmbeddings() const;
    std::vector<std::int64_t> fedLengths() const;

private:
    struct Record;
    std::shared_ptr<Record> record_;
    std::shared_ptr<testsupport::SyntheticModel> model_;
};

struct NanoDecodeOptions {
    NanoLogitsScript logits = nullptr;  // null: all −∞ but the stop token
    platform::ml::MultiArrayDataType logitsType = platform::ml::MultiArrayDataType::float32;
    bool produceLogits = true;  // false: "logits" is not among the outputs
};

// The ends of every state buffer as one step found them, per layer.
struct NanoStateEnds {
    std::vector<float> firstKeys;
    std::vector<float> lastKeys;
    std::vector<float> firstValues;
    std::vector<float> lastValues;
};

class NanoT3Decode {
public:
    NanoT3Decode(const ChatterboxNanoGeometry& geometry, NanoDecodeOptions options = {});
    const std::shared_ptr<testsupport::SyntheticModel>& model() const { return model_; }
    std::vector<std::vector<float>> fedEmbeddings() const;
    std::vector<std::int64_t> fedPositions() const;
    std::vector<NanoStateEnds> stateEnds() const;

private:
    struct Record;
    std::shared_ptr<Record> record_;
    std::shared_ptr<testsupport::SyntheticModel> model_;
};

}  // namespace coravox::chatterboxtest
