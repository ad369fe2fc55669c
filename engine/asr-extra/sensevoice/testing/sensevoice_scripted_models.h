#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/ml/model.h"
#include "platform/ml/multi_array.h"
#include "tests/support/synthetic_model.h"

// Stand-ins of the two SenseVoice networks with the real tensor names, shapes and types:
//   - the preprocessor takes "waveform" [1, N] float32 and gives "features" [1, frames, 560] of
//     the chosen type (float32 or float16, rows optionally padded), frames = N / samplesPerFrame
//     unless fixed. Frame t carries t in value 0, the frame's first waveform value as received
//     (the scaled sample) in value 1 and 1 in value 559; every other value is 0.25.
//   - the encoder takes "speech" [1, bucket, 560] float32 for the five buckets and
//     "speech_lengths", "language", "textnorm" [1] int32, records them all, and gives
//     "ctc_logits" [1, T, V] as the script says: float16 unless asked otherwise, each row padded
//     with `padding` elements of a score above every real one, so that only a stride-aware
//     reader finds the scripted tokens.
// Serve each model() to loadModel with a SyntheticModelRegistry factory.
namespace coravox::sensevoicetest {

inline constexpr std::int64_t kFeatureDim = 560;

struct ScriptedPreprocessorOptions {
    std::int64_t samplesPerFrame = 160;
    std::optional<std::int64_t> frames;  // fixed frame count, whatever the waveform
    platform::ml::MultiArrayDataType dataType = platform::ml::MultiArrayDataType::float32;
    std::int64_t padding = 0;            // extra elements after each frame
    bool declaresFeatures = true;        // false: the model gives "other" instead
};

class ScriptedSenseVoicePreprocessor {
public:
    explicit ScriptedSenseVoicePreprocessor(ScriptedPreprocessorOptions options = {});

    const std::shared_ptr<testsupport::SyntheticModel>& model() const { return model_; }
    // The waveforms received, in call order.
    std::vector<std::vector<float>> waveforms() const;

    static platform::ml::ModelDescription description(const ScriptedPreprocessorOptions& options);

private:
    struct Record {
        mutable std::mutex mutex;
        std::vector<std::vector<float>> waveforms;
    };
    std::shared_ptr<Record> record_;
    std::shared_ptr<testsupport::SyntheticModel> model_;
};

// What the encoder got in one call.
struct EncoderCall {
    std::int64_t bucket = 0;
    std::int32_t speechLength = 0;
    std::int32_t language = 0;
    std::int32_t textNorm = 0;
    std::vector<float> speech;  // bucket × 560 values, frame major
};

struct ScriptedEncoderOptions {
    // The logits rows (each V scores) of one call; rowsForIds makes them from frame-best ids.
    std::function<std::vector<std::vector<float>>(const EncoderCall& call)> script;
    platform::ml::MultiArrayDataType dataType = platform::ml::MultiArrayDataType::float16;
    std::int64_t padding = 3;
    bool declaresLogits = true;  // false: the model gives "other" instead
    // Runs inside each prediction before the outputs are written.
    std::function<void()> duringCall;
};

// One row of `vocabularySize` scores per id: 4 for the id, −1 elsewhere.
std::vector<std::vector<float>> rowsForIds(const std::vector<std::int64_t>& ids, std::int64_t vocabularySize);

class ScriptedSenseVoiceEncoder {
public:
    explicit ScriptedSenseVoiceEncoder(ScriptedEncoderOptions options);

    const std::shared_ptr<testsupport::SyntheticModel>& model() const { return model_; }
    std::vector<EncoderCall> calls() const;

    static platform::ml::ModelDescription description(const ScriptedEncoderOptions& options);

private:
    struct Record {
        mutable std::mutex mutex;
        std::vector<EncoderCall> calls;
    };
    std::shared_ptr<Record> record_;
    std::shared_ptr<testsupport::SyntheticModel> model_;
};

// [1, rows, V] logits of the type, each row padded with `padding` elements of 100 that the
// array's strides skip; the storage ends where the last row's real values end.
platform::ml::MultiArray makePaddedLogits(const std::vector<std::vector<float>>& rows,
                                          platform::ml::MultiArrayDataType dataType, std::int64_t padding);

}  // namespace coravox::sensevoicetest
