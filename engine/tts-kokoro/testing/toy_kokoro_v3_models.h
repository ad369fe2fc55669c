#pragma once

// A toy V3 Kokoro model set on disk (base/, fast/ with "native-source.json", decoder/) whose
// models are synthetic, for the tests and the benchmark of the V3 pipeline. What its tensors carry
// (n tokens, B an Albert bucket, T frames, D a decoder bucket, H = 512, S = 640 widths):
//   "Albert_B": "input_ids", "attention_mask" int32 [1, B] fixed; "Albert" the same, [1, 2…512].
//     "bert_dur" float32 [1, rows, 768], rows = B (or n): element (t, c) = id[t] × mask[t] +
//     0.25 × (c % 4), exact in half precision.
//   "PostAlbert": "bert_dur" float16 [1, n, 768], "input_ids"/"attention_mask" int32 [1, n],
//     "style_s" float16 [1, 128], "speed" float16 [1]. "duration" float32 [1, m]: the script's
//     raw durations (default 1.0 per token, m = n); "d" float16 [1, n, S]: bert_dur (t, c % 768)
//     + style_s[c % 128]; "t_en" float16 [1, H, n]: id[t] + 0.5 × (c % 2).
//   "Alignment": "pred_dur" int32 [1, n], "d", "t_en". With k(f) the token of frame f:
//     "asr" float16 [1, H, T] = t_en (c, k(f)); "en" float16 [1, S, T] = d (k(f), c).
//   "Prosody": "en", "style_s". "F0" float32 [1, 2T]: the script's values (default a voiced
//     curve 150 + 50 sin(0.07 i) Hz); "N" float32 [1, 2T]: 0.125 × (i % 8) − 0.5.
//   "Decoder_D": "asr" float16 [1, H, D], "F0_curve"/"N_pred" float16 [1, 2D], "style_timbre"
//     float16 [1, 128], "mask" float16 [1, 1, D]. "features" float16 [1, C, 2D] (C = H):
//     N_pred[j] + F0_curve[j] / 256 + c % 4.
//   "SourceGenerator": declares "features" float16 [1, C, 2T], "har" float32 [1, 22, 120T + 1],
//     "style_timbre"; or, with refS, "x_pre", "har", "ref_s" float32 [1, 256] and the masks
//     "mask", "mask_x10", "mask_x60" float32 [1, 1, 2T | 20T | 120T + 1]; with weights also
//     "weights_x10"/"weights_x60" float16, declared [1, 1, ≥40] or [1, ≥40, 1]. Returns "audio"
//     (default), "waveform" (float32 [1, 600T]) or "x_pre" (float16 [1, 22, 120T + 1]) or none.
//   "Noise": "F0_curve" float32 [1, 2T], "style_timbre" float32 [1, 128]; "x_source_0" float32
//     [1, 22, 20T], "x_source_1" float32 [1, 22, 120T + 1], all F0_curve[0] / 1000.
//   "Vocoder": asr, F0_curve, N_pred, style_timbre, x_source_0, x_source_1 (float16); "x_pre".
//   "Tail": "x_pre" float32 [1, 22, 120T + 1]; "audio" float32 [1, 600T].
//   Audio sample j = 0.25 sin(0.013 j); x_pre element j = 0.125 × (j % 7).
// Every output is declared optional, so an omitted one is simply absent. Faults: omitted outputs,
// a non-finite sample, a sample count off by some, F0 count off by some, fewer bert_dur rows, a hook
// run inside every model (slow models, cancellation). Free mode: outputs of the right shapes, all
// zero (durations still the script's), nothing recorded.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ml/multi_array.h"
#include "tests/support/synthetic_model.h"

namespace coravox::kokorov3test {

enum class ToyGeneratorOutput { audio, waveform, xPre, none };
enum class ToyWeightsDeclaration { none, rowShape /* [1, 1, N] */, columnShape /* [1, N, 1] */ };

// Fixed when the set is written.
struct ToyKokoroV3Layout {
    std::vector<int> albertBuckets = {32, 64};
    std::vector<int> decoderBuckets = {120, 200};
    bool generatorDeclaresRefS = false;
    ToyWeightsDeclaration generatorWeights = ToyWeightsDeclaration::none;
    bool free = false;
};

// What the models answer; change it only between runs.
struct ToyKokoroV3Script {
    std::optional<std::vector<float>> durations;  // raw, used as given (count included)
    std::optional<std::vector<float>> f0;         // used as given (count included)
    int f0CountDelta = 0;                         // on the default curve
    ToyGeneratorOutput generatorOutput = ToyGeneratorOutput::audio;
    std::set<std::pair<std::string, std::string>> omittedOutputs;  // (stage key, output name)
    int audioCountDelta = 0;                                       // on the final audio
    std::optional<std::size_t> nonFiniteSampleAt;
    std::optional<std::int64_t> bertDurRows;  // of the bucketed Albert
    std::function<void(std::string_view key)> onEvaluate;
};

struct RecordedTensor {
    platform::ml::MultiArrayDataType dataType = platform::ml::MultiArrayDataType::float32;
    platform::ml::MultiArray::Shape shape;
    std::vector<float> values;
};

struct RecordedCall {
    std::string key;
    std::map<std::string, RecordedTensor> inputs;
    std::map<std::string, RecordedTensor> outputs;
};

class ToyKokoroV3Install {
public:
    // Writes the set under `root` and registers its models with `registry`.
    ToyKokoroV3Install(const std::filesystem::path& root, testsupport::SyntheticModelRegistry& registry,
                       ToyKokoroV3Layout layout = {});

    std::filesystem::path baseDirectory() const { return root_ / "base"; }
    std::filesystem::path fastDirectory() const { return root_ / "fast"; }
    std::filesystem::path decoderDirectory() const { return root_ / "decoder"; }

    ToyKokoroV3Script& script();
    // Every model run since the last clear, in order.
    std::vector<RecordedCall> calls() const;
    std::vector<std::string> keysRun() const;
    // The last run of `key`; none when it did not run.
    std::optional<RecordedCall> lastCall(std::string_view key) const;
    void clearCalls();

    struct State;

private:
    std::filesystem::path root_;
    std::shared_ptr<State> state_;
};

// "native-source.json" with a 9-weight layer and a windowed 20-point DFT basis.
void writeToyNativeSource(const std::filesystem::path& file);

}  // namespace coravox::kokorov3test
