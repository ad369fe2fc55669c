#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/tts-chatterbox/chatterbox_geometry.h"
#include "platform/ml/multi_array.h"
#include "tests/support/synthetic_model.h"

// Stand-ins of the Chatterbox T3 prefill and stateful decode models with the tensor names of the
// real ones, sized by a ChatterboxGeometry, whose next tokens a test scripts. What each tensor
// carries:
//   - prefill inputs "inputs_embeds" float32 [2, prefillLength, hiddenSize] and "input_length"
//     int32 [1]; decode inputs "inputs_embeds" float32 [2, 1, hiddenSize] and "cur_len" int32 [1];
//     every run records them;
//   - "logits" [2, 8194] (flat [n] when the options shorten it): 0 everywhere but the scripted
//     token of the step in the conditional row, which holds 100. Step k is the prefill for k = 0
//     and the decode run at "cur_len" = L + k − 1 afterwards (L = the last prefill's
//     "input_length");
//   - "align_attn" [3, 2, 1024] (prefill) and [3, 1, 1024] (decode): 0, or 1 at one key
//     position in every head and query row;
//   - prefill "kv_k" / "kv_v" [layerCount × kvValuesPerLayer], layer after layer: element j of
//     layer l holds kvValue(l, j, false / true), values half precision keeps exactly;
//   - decode states "kv_k_<l>" / "kv_v_<l>" float16 [kvValuesPerLayer]; every run records their
//     first and last values as it finds them.
// Each model is a testsupport::SyntheticModel.
namespace coravox::chatterboxtest {

// The token the conditional row favours at step k; a negative one leaves every logit 0.
using ChatterboxTokenScript = std::function<std::int64_t(std::int64_t step)>;

// The listed tokens, then the stop token.
ChatterboxTokenScript scriptedTokens(std::vector<std::int64_t> tokens);
// a, b, a, b … without end.
ChatterboxTokenScript alternatingTokens(std::int64_t a, std::int64_t b);

// The value the prefill writes at element j of layer l of "kv_k" (values: "kv_v").
float kvValue(std::int64_t layer, std::int64_t element, bool values);

struct ChatterboxT3Options {
    ChatterboxTokenScript script = nullptr;             // null: every logit 0
    std::optional<std::int64_t> attentionKey = std::nullopt;  // the key position every query attends to
    std::string prefillMissing = "";  // an output the prefill leaves out
    std::string decodeMissing = "";   // an output the decode leaves out
    std::int64_t prefillLogits = 2 * 8194;
    std::int64_t decodeLogits = 2 * 8194;
    platform::ml::MultiArrayDataType kvType = platform::ml::MultiArrayDataType::float32;
};

struct ChatterboxPrefillRun {
    std::vector<float> embeddings;
    std::int64_t inputLength = 0;
};

struct ChatterboxDecodeRun {
    std::vector<float> embeddings;
    std::int64_t curLen = 0;
    std::vector<float> firstKeys;  // element 0 of "kv_k_<l>", per layer
    std::vector<float> firstValues;
    std::vector<float> lastKeys;  // the last element, per layer
    std::vector<float> lastValues;
};

class ChatterboxT3Models {
public:
    explicit ChatterboxT3Models(const ChatterboxGeometry& geometry, ChatterboxT3Options options = {});

    const std::shared_ptr<testsupport::SyntheticModel>& prefill() const { return prefill_; }
    const std::shared_ptr<testsupport::SyntheticModel>& decode() const { return decode_; }
    std::vector<ChatterboxPrefillRun> prefillRuns() const;
    std::vector<ChatterboxDecodeRun> decodeRuns() const;

private:
    struct Record;
    std::shared_ptr<Record> record_;
    std::shared_ptr<testsupport::SyntheticModel> prefill_;
    std::shared_ptr<testsupport::SyntheticModel> decode_;
};

}  // namespace coravox::chatterboxtest
