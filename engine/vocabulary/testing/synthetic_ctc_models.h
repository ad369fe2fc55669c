#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/vocabulary/ctc/ctc_dp_algorithm.h"
#include "engine/vocabulary/ctc/ctc_models.h"
#include "platform/ml/multi_array.h"
#include "tests/support/synthetic_model.h"

// Stand-ins of the CTC mel front end and the encoder with its CTC head, with the feature names,
// shapes and element types of the real ones, emitting logits a test chooses:
//   - mel "audio" in: [N] or [1, N] (or not declared at all), float32 or float16 as declared;
//     "audio_length" [1] int32. Every call's audio (all N elements, as floats) and length are
//     recorded.
//   - mel "melspectrogram_features" out: float32 [1, 1, F] (or [1, 1, F, 1]) with F = N / 160 + 1;
//     element f carries the mean of the valid samples of hop f (160 samples), 0 past them.
//   - mel "mel_length" out (when produced): [1] int32, the hops that hold valid samples.
//   - encoder "melspectrogram_features", "mel_length" [1] int32 and, when declared, "input_1"
//     [1, 1, 1, 1] float16 in: the shape, the length, input_1's value and feature element 0 are
//     recorded per call.
//   - encoder "ctc_head_raw_output" / "ctc_head_output" out: the script's T × V values for the call
//     as [1, T, V] or [1, V, 1, T] (or a malformed [T, V]), float32 or float16. When both are
//     produced, "ctc_head_output" carries zeros, so a reader of the wrong one sees a flat frame.
// Each model is a testsupport::SyntheticModel; put both in a CtcModels with makeCtcModels.
namespace coravox::vocabtest {

struct SyntheticCtcMelOptions {
    enum class AudioDeclaration { oneDimensional, twoDimensional, undeclared };
    AudioDeclaration audio = AudioDeclaration::oneDimensional;
    platform::ml::MultiArrayDataType audioType = platform::ml::MultiArrayDataType::float32;
    bool producesFeatures = true;   // false: "melspectrogram_features" is missing
    bool producesMelLength = true;  // false: "mel_length" is missing
    bool rank4Features = false;     // [1, 1, F, 1] instead of [1, 1, F]
};

struct MelCall {
    platform::ml::MultiArray::Shape audioShape;
    platform::ml::MultiArrayDataType audioType = platform::ml::MultiArrayDataType::float32;
    std::vector<float> audio;
    std::int64_t audioLength = 0;
};

class SyntheticCtcMel {
public:
    static constexpr std::int64_t hopSamples = 160;

    explicit SyntheticCtcMel(SyntheticCtcMelOptions options = {});

    const std::shared_ptr<testsupport::SyntheticModel>& model() const { return model_; }
    std::vector<MelCall> calls() const;

    static platform::ml::ModelDescription description(const SyntheticCtcMelOptions& options);

private:
    struct Record {
        mutable std::mutex mutex;
        std::vector<MelCall> calls;
    };
    std::shared_ptr<Record> record_;
    std::shared_ptr<testsupport::SyntheticModel> model_;
};

struct EncoderCall {
    std::size_t index = 0;  // 0 for the first prediction
    platform::ml::MultiArray::Shape featuresShape;
    float firstFeature = 0;  // element 0 of the features
    std::int64_t melLength = 0;
    std::optional<float> input1;  // absent when not passed
};

struct SyntheticCtcEncoderOptions {
    enum class Outputs { raw, head, both, none };
    enum class Layout { timeMajor, vocabularyMajor, rank2 };  // [1, T, V], [1, V, 1, T], [T, V]
    Outputs outputs = Outputs::raw;
    Layout layout = Layout::timeMajor;
    platform::ml::MultiArrayDataType outputType = platform::ml::MultiArrayDataType::float32;
    bool declaresInput1 = true;
};

class SyntheticCtcEncoder {
public:
    // T × V values for one prediction.
    using Script = std::function<LogProbFrames(const EncoderCall& call)>;

    explicit SyntheticCtcEncoder(Script script, SyntheticCtcEncoderOptions options = {});

    // The same values for every call.
    static Script always(LogProbFrames values);
    // The call's own values; the last ones once they run out.
    static Script perCall(std::vector<LogProbFrames> values);

    const std::shared_ptr<testsupport::SyntheticModel>& model() const { return model_; }
    std::vector<EncoderCall> calls() const;

    static platform::ml::ModelDescription description(const SyntheticCtcEncoderOptions& options);

private:
    struct Record {
        mutable std::mutex mutex;
        std::vector<EncoderCall> calls;
    };
    std::shared_ptr<Record> record_;
    std::shared_ptr<testsupport::SyntheticModel> model_;
};

CtcModels makeCtcModels(const SyntheticCtcMel& mel, const SyntheticCtcEncoder& encoder);

}  // namespace coravox::vocabtest
