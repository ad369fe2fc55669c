#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/ml/multi_array.h"
#include "tests/support/synthetic_model.h"

// Stand-ins of the two Cohere Transcribe networks with the real tensor names, shapes and types,
// whose outputs a test scripts step by step. What each synthetic tensor carries:
//   - encoder "hidden_states" [1, seqLen, 4] float32: frame t holds t in element 0, the
//     "feature_length" it was given in element 1 and the call's index in element 2;
//   - decoder "logits" [1, 1, V] in the chosen type: the scores the script gives for the step;
//   - decoder "k_cache_N_out" [1, 8, 108, 128]: the input cache with position `step` marked,
//     element (0, 0, step, 0) = step + 1 and (0, 0, step, 1) = N; "v_cache_N_out" the input
//     cache with element (0, 0, step, 0) = the fed id modulo 1024 (exact in float16).
//   The decoder reads the marks back at the next step, so it sees whether the caches it was
//   given are the ones it returned, and records what each step was fed.
namespace coravox::coheretest {

inline constexpr std::int64_t kHidden = 4;

struct EncoderCall {
    std::int32_t featureLength = 0;
    std::vector<float> firstBand;  // band 0 of "input_features", 3500 frames
};

struct ScriptedEncoderOptions {
    std::int64_t seqLen = 438;
    bool omitHiddenStates = false;  // declares and writes "encoder_output" instead
    bool flatHiddenStates = false;  // "hidden_states" of shape [seqLen], without a batch dimension
};

class ScriptedCohereEncoder {
public:
    explicit ScriptedCohereEncoder(ScriptedEncoderOptions options = {});
    std::shared_ptr<testsupport::SyntheticModel> model() const { return model_; }
    testsupport::SyntheticModelRegistry::Factory factory() const;
    std::vector<EncoderCall> calls() const;

private:
    struct Shared {
        mutable std::mutex mutex;
        std::vector<EncoderCall> calls;
    };
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<testsupport::SyntheticModel> model_;
};

struct DecoderCall {
    std::int32_t inputId = 0;
    std::int32_t positionId = 0;
    platform::ml::MultiArrayDataType cacheType = platform::ml::MultiArrayDataType::float32;
    platform::ml::MultiArrayDataType maskType = platform::ml::MultiArrayDataType::float32;
    std::int64_t encoderSeqLen = 0;      // of "encoder_hidden_states"
    std::int64_t encoderCall = -1;       // the encoder call whose output it was given
    std::int64_t crossValid = 0;         // leading zeros of "cross_attention_mask"
    std::int64_t crossMaskedAt = 0;      // positions of it at −10000
    std::vector<std::int64_t> selfMaskShape;
    std::int64_t selfValid = 0;          // zeros of "attention_mask"
    std::int64_t selfMaskedAt = 0;       // positions of it at −10000
    bool cachesCarried = false;          // every layer's marks at positions < step, zeros after
    std::vector<std::int32_t> cachedIds;  // the fed ids (mod 1024) read from v_cache_0
};

struct ScriptedDecoderOptions {
    // The type declared for the caches and masks; none declares no constraint on "k_cache_0".
    std::optional<platform::ml::MultiArrayDataType> cacheType = platform::ml::MultiArrayDataType::float16;
    bool staticSelfMask = true;  // v2: [1, 1, 1, 108]; v1: [1, 1, 1, step + 1]
    std::int64_t vocabSize = 64;
    platform::ml::MultiArrayDataType logitsType = platform::ml::MultiArrayDataType::float16;
    bool declareCaches = true;         // false: no "k_cache_0" and friends at all
    bool omitLogits = false;           // declares and writes "scores" instead
    std::optional<int> omitCacheLayer;  // leaves out "v_cache_N_out" of that layer
};

class ScriptedCohereDecoder {
public:
    // Scores of one step from what it was fed.
    using Script = std::function<std::vector<float>(const DecoderCall& call)>;

    ScriptedCohereDecoder(Script script, ScriptedDecoderOptions options = {});
    std::shared_ptr<testsupport::SyntheticModel> model() const { return model_; }
    testsupport::SyntheticModelRegistry::Factory factory() const;
    std::vector<DecoderCall> calls() const;

    // vocabSize scores, 1 at `id` and 0 elsewhere.
    static std::vector<float> oneHot(std::int64_t vocabSize, std::int32_t id);
    // A script that answers the generated positions (step ≥ 9) with `ids` in turn, then with
    // the end token; prompt steps get token 0.
    static Script emitting(std::int64_t vocabSize, std::vector<std::int32_t> ids);

private:
    struct Shared {
        mutable std::mutex mutex;
        std::vector<DecoderCall> calls;
    };
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<testsupport::SyntheticModel> model_;
};

}  // namespace coravox::coheretest
