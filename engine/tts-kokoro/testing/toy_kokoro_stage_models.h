#pragma once

// The seven legacy Kokoro stage models as synthetic models, served through the stage-model source
// the synthesizer reads. n = input tokens, m = durations, T = frames (the sum of "pred_dur"), k(f) =
// the duration slot frame f falls in (capped at n − 1 for reading the per-token arrays). What the
// tensors carry (inputs with flexible token and frame counts; outputs of these default types):
//   albert: "input_ids", "attention_mask" int32 [1, n] → "bert_dur" float16 [1, n, 768]:
//     ids[i] + (j % 8) / 8.
//   postAlbert: "bert_dur", "input_ids", "style_s" float16 [1, 128], "speed" float16 [1],
//     "attention_mask" → "duration" float32 [1, m]: the injected raw values, else 1 + ids[i] % 3
//     (m = n); "d" float16 [1, n, 4]: bert_dur[i, c] + speed + style_s[c]; "t_en" float16
//     [1, 3, n]: ids[i] × speed + c.
//   alignment: "pred_dur" int32 [1, m], "d", "t_en" → "en" float16 [1, 4, T]: d[k(f), c];
//     "asr" float16 [1, 3, T]: t_en[c, k(f)].
//   prosody: "en", "style_s" → "F0" float32 [1, 2T]: en[0, f] + style_s[h] + 1/3 at 2f + h (a
//     value half precision cannot hold); "N" float32 [1, 2T]: en[1, f] − style_s[h].
//   noise: "F0_curve" float32 [1, 2T], "style_timbre" float32 [1, 128] → "x_source_0" float16
//     [1, 2T]: F0_curve[t] × timbre[0]; "x_source_1" float16 [1, 2T]: F0_curve[t] + timbre[1].
//   vocoder: "asr", "F0_curve" float16, "N_pred" float16 [1, 2T], "x_source_0", "x_source_1",
//     "style_timbre" float16 → "x_pre" float32 [1, 600T]: at sample s (frame f = s / 600, t =
//     s / 300) F0_curve[t] + N_pred[t] + asr[0, f] + x_source_0[t] − x_source_1[t] + timbre[2] +
//     (s % 300) / 300.
//   tail: "x_pre" float32 → "audio" float32 [1, 600T]: x_pre[s] / 2.
// Every stage records the inputs it got and the outputs it made. Options inject the raw durations,
// leave outputs out, give an output another element type or padded strides, put one value into the
// tail's audio, make a stage's prediction fail or wait on a gate, and make the source report a stage
// as not loaded.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/core/engine_enums.h"
#include "engine/tts-kokoro/kokoro_ane_synthesizer.h"
#include "platform/ml/multi_array.h"
#include "tests/support/synthetic_model.h"

namespace coravox::kokorotest {

// What a failing toy stage throws: "toy <stage> failed".
class ToyStageFailure : public std::runtime_error {
public:
    explicit ToyStageFailure(KokoroAneStage stage);
};

// Holds one stage's prediction: it counts `entered` down, waits for `release`, then fails with
// ToyStageFailure when `failAfterRelease`, else computes as usual.
struct ToyStageGate {
    KokoroAneStage stage = KokoroAneStage::vocoder;
    bool failAfterRelease = false;
    std::latch entered{1};
    std::latch release{1};
};

struct ToyKokoroStageOptions {
    // The "duration" values; none: 1 + ids[i] % 3 per token.
    std::optional<std::vector<float>> rawDurations;
    // Outputs neither declared nor produced.
    std::set<std::string> omittedOutputs;
    // Another element type for an output.
    std::map<std::string, platform::ml::MultiArrayDataType> outputTypes;
    // Outputs made as views with every stride doubled.
    std::set<std::string> stridedOutputs;
    // {index, value}: that sample of the tail's "audio" is the value instead.
    std::optional<std::pair<std::size_t, float>> tailSample;
    std::optional<KokoroAneStage> failingStage;
    std::optional<KokoroAneStage> unloadedStage;
    std::shared_ptr<ToyStageGate> gate;
};

class ToyKokoroStageModels : public KokoroAneStageModelSource {
public:
    explicit ToyKokoroStageModels(ToyKokoroStageOptions options = {});

    std::shared_ptr<platform::ml::Model> model(KokoroAneStage stage) const override;

    // Calls of model(), answered or not.
    std::size_t lookupCount() const { return lookups_.load(); }
    std::size_t predictionCount(KokoroAneStage stage) const;
    std::size_t totalPredictions() const;

    // The last input the stage got, or output it made, under the name; none before that.
    std::optional<platform::ml::MultiArray> input(KokoroAneStage stage, const std::string& name) const;
    std::optional<platform::ml::MultiArray> output(KokoroAneStage stage, const std::string& name) const;

private:
    void evaluateStage(KokoroAneStage stage, const platform::ml::FeatureProvider& input,
                       platform::ml::PredictionContext& context) const;

    ToyKokoroStageOptions options_;
    std::map<KokoroAneStage, std::shared_ptr<testsupport::SyntheticModel>> models_;
    mutable std::atomic<std::size_t> lookups_{0};
    mutable std::mutex mutex_;
    mutable std::map<std::pair<KokoroAneStage, std::string>, platform::ml::MultiArray> inputs_;
    mutable std::map<std::pair<KokoroAneStage, std::string>, platform::ml::MultiArray> outputs_;
};

}  // namespace coravox::kokorotest
