#pragma once

// The two Ruradir models as synthetic models, and a variant folder on disk that serves them. N =
// token ids of one run, F = total frames (the sum of the frame counts the caller derived), f(s) =
// s / 600 the frame of audio sample s. What the tensors carry (flexible N and F):
//   text: "input_ids" int32 [1, N] → "duration" float32 [1, N]: the injected raw values (their
//     count as given), else 1 + ids[t] % 3; "d" float32 [1, 224, N], channel-major: the injected
//     values, else element (c, t) = 1000 c + ids[t]; "asr_tok" float32 [1, 512, N]: the injected
//     values, else 1000 c + ids[t] + 0.5. All whole or half numbers, exact in float32.
//   acoustic: "en" float32 [1, 224, F], "asr" float32 [1, 512, F], "noise" float32 [1, 1, 600F] →
//     "audio" float32 [1, 1, 600F] (or [600F]): sample s = noise[s] + en(0, f(s)) + asr(0, f(s)),
//     added in that order in float32.
// Every output is declared optional. Faults: an output left out, made float16, made in another
// shape (the values in order, zero beyond) or with padded strides; a model whose prediction fails
// with "toy <text|acoustic> failed"; a model file whose load fails. Each model records every input
// it got, in order (copies).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/tts-kokoro/ruradir/ruradir_types.h"
#include "platform/ml/model.h"
#include "platform/ml/multi_array.h"
#include "tests/support/synthetic_model.h"

namespace coravox::ruradirtest {

enum class ToyRuradirModel { text, acoustic };

// What a failing toy model throws.
class ToyRuradirFailure : public std::runtime_error {
public:
    explicit ToyRuradirFailure(ToyRuradirModel model);
};

enum class ToyAudioShape { batched /* [1, 1, 600F] */, flat /* [600F] */ };

// What the models answer; change it only between runs.
struct ToyRuradirOptions {
    std::optional<std::vector<float>> rawDurations;
    // Channel-major 224 × N and 512 × N values, used as given.
    std::optional<std::vector<float>> prosody;
    std::optional<std::vector<float>> features;
    ToyAudioShape audioShape = ToyAudioShape::batched;
    // By output name ("duration", "d", "asr_tok", "audio").
    std::set<std::string> omittedOutputs;
    std::map<std::string, platform::ml::MultiArrayDataType> outputTypes;
    std::map<std::string, platform::ml::MultiArray::Shape> outputShapes;
    // Views whose strides are each doubled (contents unchanged).
    std::set<std::string> stridedOutputs;
    std::set<ToyRuradirModel> failingModels;
    // Runs at the start of every prediction (before any failure).
    std::function<void(ToyRuradirModel)> onEvaluate;
};

class ToyRuradirModels {
public:
    explicit ToyRuradirModels(ToyRuradirOptions options = {});

    ToyRuradirOptions& options() { return options_; }

    // Models over this object's options with the given configuration.
    std::shared_ptr<testsupport::SyntheticModel> makeModel(ToyRuradirModel model,
                                                           const platform::ml::ModelConfiguration& configuration = {});

    std::size_t predictionCount(ToyRuradirModel model) const;
    // Every array received under the input name ("input_ids", "en", "asr", "noise"), in order.
    std::vector<platform::ml::MultiArray> inputs(const std::string& name) const;

    static platform::ml::ModelDescription description(ToyRuradirModel model);

private:
    void evaluate(ToyRuradirModel model, const platform::ml::FeatureProvider& input,
                  platform::ml::PredictionContext& output);
    void emit(platform::ml::PredictionContext& output, const std::string& name, platform::ml::MultiArray::Shape shape,
              const std::vector<float>& values) const;

    ToyRuradirOptions options_;
    mutable std::mutex mutex_;
    std::map<ToyRuradirModel, std::size_t> predictions_;
    std::map<std::string, std::vector<platform::ml::MultiArray>> inputs_;
};

// A small phoneme vocabulary: letters, "T"/"t", blank, punctuation and a few IPA symbols, each
// with an id from 1 up.
std::map<std::string, std::int32_t> toyRuradirVocabulary();

struct ToyRuradirLayout {
    // Which of the three names to write; the others are left out of the folder.
    bool writeText = true;
    bool writeAcoustic = true;
    bool writeVocab = true;
    // The text of "vocab.json"; none: toyRuradirVocabulary() as a JSON object.
    std::optional<std::string> vocabJson;
    // Model files whose load throws "toy load failed".
    std::set<std::string> failingLoads;
};

// Writes base/<folder of the variant's repository> with the two bundles and "vocab.json" (as the
// layout says) and registers both models under their paths there (whether written or not), over
// `models`. Returns the variant folder. `models` must outlive the registry's use of it.
std::filesystem::path layOutToyRuradirVariant(testsupport::SyntheticModelRegistry& registry,
                                              const std::filesystem::path& base, RuradirVariant variant,
                                              ToyRuradirModels& models, const ToyRuradirLayout& layout = {});

// The JSON object text of a vocabulary map.
std::string toyRuradirVocabJson(const std::map<std::string, std::int32_t>& vocabulary);

}  // namespace coravox::ruradirtest
