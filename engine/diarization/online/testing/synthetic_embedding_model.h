#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/ml/multi_array.h"
#include "tests/support/synthetic_model.h"

// A stand-in of the WeSpeaker embedding model with the real tensor names, shapes and types:
//   - input "waveform", float32 [3, 160000]: one 10 s window of 16 kHz audio per batch row;
//   - input "mask", float32 [3, F]: per batch row, the frame weights of the speaker to embed
//     (frame f covers samples [270 f, 270 f + 270) of its row, the segmentation frame step);
//   - output "embedding", float32 [3, 256]: per batch row, the "voice" of the masked audio. The
//     voice is round(|level| * 100), clamped to 0 ... 63, where level is the mask-weighted mean
//     of the frames' mean sample values; the row is zero but for the four values 4 * voice ...
//     4 * voice + 3, which hold norm / 2 (so the row's Euclidean norm is `norm`). A row whose
//     mask sums to 0 is all zeros. Another output shape holds the same values in row-major
//     order, as many as fit.
// So audio held at a constant 0.2 where a speaker talks gives voice 20, and two speakers at
// different levels give orthogonal embeddings. Every prediction's inputs are recorded, so a test
// can check the repetition of short audio and of its mask.
namespace coravox::diarizationtest {

inline constexpr std::int64_t embeddingSamples = 160000;
inline constexpr std::int64_t embeddingRows = 3;
inline constexpr std::int64_t embeddingValues = 256;
inline constexpr int embeddingVoices = embeddingValues / 4;
inline constexpr std::size_t embeddingFrameSamples = 270;

struct SyntheticEmbeddingOptions {
    std::int64_t frames = 589;
    float norm = 10.0f;
    std::string outputName = "embedding";  // another name: "embedding" is missing from the output
    platform::ml::MultiArray::Shape outputShape = {embeddingRows, embeddingValues};
    // Hands out "embedding" as a view whose innermost rows are 16 elements apart more than they
    // are long (the gaps hold 1000), so only a reader that follows the strides reads it right.
    bool paddedOutput = false;
    // The prediction with this index (0-based) fails with MLError(predictionFailed).
    std::optional<std::size_t> failingCall;
    bool recordInputs = true;  // false: only the count is kept
};

class SyntheticEmbeddingModel {
public:
    // What one prediction received, row-major through the arrays' strides.
    struct Call {
        std::vector<float> waveform;  // 3 × 160000
        std::vector<float> mask;      // 3 × F
        std::span<const float> waveformRow(std::size_t row) const;
        std::span<const float> maskRow(std::size_t row) const;
    };

    explicit SyntheticEmbeddingModel(SyntheticEmbeddingOptions options = {});
    // The model it hands out keeps the options and the recording alive, so it may outlive this
    // object; a copy would share them, hence none.
    SyntheticEmbeddingModel(const SyntheticEmbeddingModel&) = delete;
    SyntheticEmbeddingModel& operator=(const SyntheticEmbeddingModel&) = delete;

    const std::shared_ptr<testsupport::SyntheticModel>& model() const { return model_; }
    const SyntheticEmbeddingOptions& options() const { return recording_->options; }
    std::vector<Call> calls() const;
    std::size_t predictionCount() const;

    // The voice of one row's audio under its mask; none when the mask sums to 0.
    static std::optional<int> voiceOf(std::span<const float> waveformRow, std::span<const float> maskRow);
    // The embedding row the model gives for a voice.
    static std::vector<float> voiceEmbedding(int voice, float norm = 10.0f);

private:
    struct Recording {
        SyntheticEmbeddingOptions options;
        std::mutex mutex;
        std::vector<Call> calls;
        std::size_t predictions = 0;
    };
    std::shared_ptr<Recording> recording_;
    std::shared_ptr<testsupport::SyntheticModel> model_;
};

}  // namespace coravox::diarizationtest
