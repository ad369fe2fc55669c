#pragma once

// Stand-ins of the cache-carrying PocketTTS models: the conditioning models ("cond_step",
// "cond_prefill") and the flow language model step ("flowlm_step"). No weights; every tensor
// carries only what the tests check:
// - cache inputs ("cache<i>" [2, 1, 512, 16, 64], or "k_cache<i>" and "v_cache<i>"
//   [1, 512, 16, 64]) come back unchanged as the cache outputs: the input array itself (no copy),
//   a float16 copy when float16Caches is set, or a strided copy when spacedCaches is set;
// - the position output of layer i is a new float32 [1] holding the input "position<i>" plus 1
//   (cond_step, flowlm_step) or plus "valid_len" (cond_prefill);
// - "conditioning" ([1, 1, 1024] or [1, 256, 1024]) and "valid_len" ([1]) are only recorded;
// - flowlm_step reads "sequence" [1, 1, 32] and, in the stacked form, "bos_emb" [32]; its
//   "transformer_out" [1, 1, 1024] holds the chunk step (see ToyStepInfo) in element 0 and the
//   sequence's 32 values in elements 1 ... 32, zeros after; its end-of-speech logit [1, 1, 1]
//   is the scripted value for the step.
// Output names: stacked form "new_cache_<2i+1>_out", "new_position_<i>", "eos_logit"; separate
// form "new_k_cache<i>", "new_v_cache<i>", "new_position<i>", "is_eos"; both "transformer_out".

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/tts-pocket/pocket_tts_model_keys.h"
#include "platform/ml/model.h"
#include "tests/support/synthetic_model.h"

namespace coravox::pockettest {

// Where a flow-LM step falls: callIndex counts this model's predictions from 0; chunkStep counts
// from 0 again whenever the position input is not the one the model returned last (a new cache).
struct ToyStepInfo {
    std::int64_t callIndex = 0;
    std::int64_t chunkStep = 0;
    std::int64_t position = 0;
};

// One prediction as the stand-in saw it.
struct ToyCacheCall {
    std::set<std::string> inputNames = {};
    std::int64_t position = 0;                        // "position0" read by truncation
    std::optional<std::int64_t> validLen = std::nullopt;
    // Element 0 of every conditioning row (valid_len rows for the prefill), or for flowlm_step
    // element 0 of "sequence".
    std::vector<float> rowHeads = {};
};

// Calls of the models that share one log, in order.
class ToyCacheLog {
public:
    void add(ToyCacheCall call);
    std::vector<ToyCacheCall> calls() const;
    std::size_t size() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<ToyCacheCall> calls_;
};

struct ToyCacheModelOptions {
    std::int64_t layers = 6;
    bool separateValueCaches = false;
    bool float16Caches = false;
    bool spacedCaches = false;
    // An output left out of the description and the result, e.g. "new_v_cache2".
    std::optional<std::string> missingOutput = std::nullopt;
    // Null: nothing recorded (the benchmark's free model).
    std::shared_ptr<ToyCacheLog> log = nullptr;
    // flowlm_step only; null gives -10 (never the end of speech).
    std::function<float(const ToyStepInfo&)> eosLogit = nullptr;
};

// The keys of the stand-in's outputs (the missing one included).
PocketTtsLayerKeys toyCacheLayerKeys(const ToyCacheModelOptions& options, bool flowLM);

std::shared_ptr<testsupport::SyntheticModel> makeToyCondStepModel(const ToyCacheModelOptions& options);
std::shared_ptr<testsupport::SyntheticModel> makeToyCondPrefillModel(const ToyCacheModelOptions& options);
std::shared_ptr<testsupport::SyntheticModel> makeToyFlowLMStepModel(const ToyCacheModelOptions& options);

// An end-of-speech script: `logit` at chunk step `step`, -10 elsewhere.
std::function<float(const ToyStepInfo&)> toyEosAtChunkStep(std::int64_t step, float logit = -3.5f);

}  // namespace coravox::pockettest
