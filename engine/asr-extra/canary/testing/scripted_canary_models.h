#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/ml/model.h"
#include "platform/ml/multi_array.h"
#include "tests/support/synthetic_model.h"

// Stand-ins of the four Canary networks with the real feature names, shapes and element types,
// whose outputs carry marks that let a test tell what each network saw:
//   - preprocessor "audio_signal" [1, 240000] float32 and "audio_length" [1] int32 in;
//     "processed" [1, 128, 1501] float32 out with element (0, 0, 0) = "audio_length" and
//     element (0, 1, 0) = the first sample; "processed_length" [1] int32 = audio_length / 160 + 1.
//     Each call's length, first sample, last valid sample, the sample after it and the whole
//     input are recorded.
//   - encoder "features" [1, 128, 1501] float32 and "features_length" [1] int32 in; "encoder"
//     [1, hidden, frames] out (float32 or float16, optionally with padded rows) whose hidden
//     value h of frame t is: h 0 → t, h 1 → features_length, h 2 → the features' element
//     (0, 0, 0) (the audio length), h 3 → the call's index (the window), h ≥ 4 → 0.25; "encoder_length" [1] int32.
//   - decoder "input_ids" [1, L] int32, "decoder_mask" [1, L], "encoder_embeddings" [1, 188, 1024]
//     and "encoder_mask" [1, 188] float32 in; "decoder" [1, positions, width] float32 out whose
//     position p carries: 0 → input_ids[p], 1 → the count of filled positions (mask sum),
//     2 → encoder_embeddings (0, 0, 3) (the window), 3 → the count of valid encoder frames (mask
//     sum), 4 → p. Each run records the filled ids, both mask sums and frame 5's first values.
//   - projection "hidden" [1, 1024] float32 in; "logits" [1, 1, 16384] (float32 or float16) out:
//     a base value everywhere with the peaks the test's script gives for the call.
// Each model is a testsupport::SyntheticModel; serve it with a SyntheticModelRegistry.
namespace coravox::canarytest {

inline constexpr std::int64_t kSamples = 240000;
inline constexpr std::int64_t kMelBands = 128;
inline constexpr std::int64_t kMelFrames = 1501;
inline constexpr std::int64_t kHidden = 1024;
inline constexpr std::int64_t kFrames = 188;
inline constexpr std::int64_t kVocabulary = 16384;

// A stand-in that records what each of its predictions was given.
template <class Call>
class RecordingCanaryModel {
public:
    const std::shared_ptr<testsupport::SyntheticModel>& model() const { return model_; }
    std::vector<Call> calls() const {
        std::lock_guard lock(record_->mutex);
        return record_->calls;
    }

protected:
    struct Record {
        mutable std::mutex mutex;
        std::vector<Call> calls;
        // The call's index among the model's predictions.
        std::size_t add(Call call) {
            std::lock_guard lock(mutex);
            calls.push_back(std::move(call));
            return calls.size() - 1;
        }
    };
    std::shared_ptr<Record> record_ = std::make_shared<Record>();
    std::shared_ptr<testsupport::SyntheticModel> model_;
};

struct PreprocessorCall {
    std::int64_t audioLength = 0;
    float first = 0;
    float lastValid = 0;  // the sample at audioLength − 1 (0 without samples)
    float afterValid = 0;  // the sample at audioLength (must be the zero fill)
    std::vector<float> audio;  // the whole "audio_signal"
};

struct ScriptedPreprocessorOptions {
    bool producesProcessed = true;
    bool producesProcessedLength = true;
};

class ScriptedCanaryPreprocessor : public RecordingCanaryModel<PreprocessorCall> {
public:
    explicit ScriptedCanaryPreprocessor(ScriptedPreprocessorOptions options = {});
};

struct ScriptedEncoderOptions {
    platform::ml::MultiArray::Shape shape{1, kHidden, kFrames};  // of "encoder"; marks need rank 3
    platform::ml::MultiArrayDataType type = platform::ml::MultiArrayDataType::float32;
    std::int64_t padding = 0;  // extra elements per row, so only a stride-aware reader is right
    bool producesEncoder = true;
    // "encoder_length" = this when set, else absent.
    std::optional<std::int64_t> encoderLength = kFrames;
};

// Records each call's "features_length".
class ScriptedCanaryEncoder : public RecordingCanaryModel<std::int64_t> {
public:
    explicit ScriptedCanaryEncoder(ScriptedEncoderOptions options = {});
};

// What the decoder saw in one run.
struct DecoderCall {
    std::vector<std::int32_t> filledIds;  // the ids at the filled positions
    std::int64_t filled = 0;               // decoder_mask sum
    bool maskContiguous = true;            // 1.0 exactly at the first `filled` positions
    std::int64_t validFrames = 0;          // encoder_mask sum
    std::int64_t window = 0;
    std::vector<float> frame5;             // encoder_embeddings (0, 5, 0 .. 4)
};

struct ScriptedDecoderOptions {
    // The declared "input_ids" shape; empty: declared without a shape (any length).
    platform::ml::MultiArray::Shape inputShape{1, 128};
    // "decoder" as [1, positions, width]; none: [1, L, 1024] for the run's L.
    std::optional<platform::ml::MultiArray::Shape> outputShape;
    bool producesDecoder = true;
};

class ScriptedCanaryDecoder : public RecordingCanaryModel<DecoderCall> {
public:
    explicit ScriptedCanaryDecoder(ScriptedDecoderOptions options = {});
};

// What the projection was given, read from the decoder's marks.
struct ProjectionCall {
    std::int64_t window = 0;
    std::int64_t filled = 0;     // positions filled when the decoder ran
    std::int64_t lastToken = 0;  // the id at the position read
    std::int64_t position = 0;   // the position read
};

struct ScriptedProjectionOptions {
    platform::ml::MultiArrayDataType type = platform::ml::MultiArrayDataType::float32;
    float base = 0.0f;  // every logit that the script does not name
    bool producesLogits = true;
};

class ScriptedCanaryProjection : public RecordingCanaryModel<ProjectionCall> {
public:
    // The peaks of one call: (token id, logit) pairs.
    using Script = std::function<std::vector<std::pair<std::int64_t, float>>(const ProjectionCall& call)>;

    explicit ScriptedCanaryProjection(Script script, ScriptedProjectionOptions options = {});

    // Per window the tokens to generate after a prompt of `promptLength`, then the end token.
    static Script emitting(std::map<std::int64_t, std::vector<std::int64_t>> tokens, std::int64_t promptLength = 10);
};

}  // namespace coravox::canarytest
