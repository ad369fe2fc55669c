#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/tts-neutts/neutts_constants.h"
#include "platform/ml/model.h"
#include "platform/ml/multi_array.h"
#include "tests/support/synthetic_model.h"

// Stand-ins of the three NeuTTS-2E networks with the tensor names of the real ones, sized by a
// NeuTtsGeometry, whose scores a test scripts. What each tensor carries:
//   - prefill "logits_last" [1, vocab]: the script's scores for the prompt (zeros when unset);
//   - prefill "kv_k" / "kv_v" [layers, 1, kvHeads, maxContext, headDim], layer-major: element j of
//     layer l holds kvValue(l, j, false/true), small values that half precision keeps exactly (a
//     short or strided output is one flat run of the same values);
//   - decode states "kv_k_<l>" / "kv_v_<l>" float16 [1, kvHeads, maxContext, headDim]; each step
//     records the first and last elements and (unless turned off) the sum of every state tensor as it reads them, then writes the fed
//     token into element 0 of "kv_k_0", so a test sees whether a state is fresh;
//   - decode "logits" [1, 1, vocab]: the script's scores for (cur_len, fed token);
//   - codec "audio" [1, 1, codes × hopLength]: sample k holds code k / hopLength.
// The prefill and decode record what they were fed. Each model is a testsupport::SyntheticModel;
// serve it to loadModel with a SyntheticModelRegistry factory returning model().
namespace coravox::neuttstest {

// Scores of one step: the decode's cur_len (the prompt length for the prefill) and the fed token
// (-1 for the prefill).
using NeuTtsScoreScript = std::function<std::vector<float>(std::int64_t position, std::int64_t token)>;

// The value a toy prefill writes at element j of layer l of "kv_k" (values: "kv_v").
float kvValue(std::int64_t layer, std::int64_t element, bool values);

struct NeuTtsToyPrefillOptions {
    std::int64_t vocabSize = 64;
    NeuTtsScoreScript scores = nullptr;  // null: zeros
    platform::ml::MultiArrayDataType logitsType = platform::ml::MultiArrayDataType::float32;
    platform::ml::MultiArrayDataType kvType = platform::ml::MultiArrayDataType::float32;
    std::int64_t kvMissingValues = 0;  // "kv_k"/"kv_v" this many values short of the full cache
    bool kvStrided = false;            // "kv_k"/"kv_v" handed back with spaced strides
    bool produceKvV = true;            // false: "kv_v" is not among the outputs
};

class NeuTtsToyPrefill {
public:
    NeuTtsToyPrefill(const NeuTtsGeometry& geometry, NeuTtsToyPrefillOptions options = {});
    const std::shared_ptr<testsupport::SyntheticModel>& model() const { return model_; }
    // "input_ids" (all prefillLength values) and "input_len" of every run, in order.
    std::vector<std::vector<std::int64_t>> fedIds() const;
    std::vector<std::int64_t> fedLengths() const;

private:
    struct Record;
    std::shared_ptr<Record> record_;
    std::shared_ptr<testsupport::SyntheticModel> model_;
};

struct NeuTtsToyDecodeOptions {
    std::int64_t vocabSize = 64;
    NeuTtsScoreScript scores = nullptr;  // null: zeros
    platform::ml::MultiArrayDataType logitsType = platform::ml::MultiArrayDataType::float32;
    bool produceLogits = true;  // false: "logits" is not among the outputs
    bool sumStates = true;      // false: only element 0 is read (full-size caches)
};

// What one decode step read from its state.
struct NeuTtsStateRead {
    std::vector<float> firstKeys;    // element 0 of "kv_k_<l>", per layer
    std::vector<float> firstValues;  // element 0 of "kv_v_<l>", per layer
    std::vector<float> lastKeys;     // the last element of "kv_k_<l>", per layer
    std::vector<float> lastValues;
    std::vector<double> keySums;     // sum of "kv_k_<l>", per layer
    std::vector<double> valueSums;
};

class NeuTtsToyDecode {
public:
    NeuTtsToyDecode(const NeuTtsGeometry& geometry, NeuTtsToyDecodeOptions options = {});
    const std::shared_ptr<testsupport::SyntheticModel>& model() const { return model_; }
    std::vector<std::int64_t> fedTokens() const;
    std::vector<std::int64_t> fedPositions() const;
    // The state as every step found it, in order.
    std::vector<NeuTtsStateRead> stateReads() const;
    std::size_t runCount() const { return model_->predictionCount(); }

private:
    struct Record;
    std::shared_ptr<Record> record_;
    std::shared_ptr<testsupport::SyntheticModel> model_;
};

struct NeuTtsToyCodecOptions {
    std::int64_t hopLength = 4;
    platform::ml::MultiArrayDataType audioType = platform::ml::MultiArrayDataType::float32;
    bool produceAudio = true;  // false: "audio" is not among the outputs
};

class NeuTtsToyCodec {
public:
    NeuTtsToyCodec(const NeuTtsGeometry& geometry, NeuTtsToyCodecOptions options = {});
    const std::shared_ptr<testsupport::SyntheticModel>& model() const { return model_; }
    // The codes of every run, in order.
    std::vector<std::vector<std::int64_t>> fedCodes() const;

private:
    struct Record;
    std::shared_ptr<Record> record_;
    std::shared_ptr<testsupport::SyntheticModel> model_;
};

}  // namespace coravox::neuttstest
