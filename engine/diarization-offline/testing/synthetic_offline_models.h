#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tests/support/synthetic_model.h"

// Stand-ins of the offline diarizer's four models with the real tensor names, shapes and types.
//   Segmentation: input "audio", float32 [N, 1, 160000] (N 1 to 32): N windows of 16 kHz audio;
//     output "segments", float32 [N, 589, 7] (classes settable): per window and frame (frame f covers samples
//     [270 f, 270 f + 270)) one log-scale score per powerset class (0 none, 1..3 speaker 0, 1, 2
//     alone, 4 = 0+1, 5 = 0+2, 6 = 1+2). The winning class scores 0, the others -10; it is the
//     class the test's script picks from the frame's mean sample value (by default: none below
//     0.05 in magnitude, else speaker 0, 1 or 2 for a magnitude nearest 0.1, 0.2 or 0.3).
//   FBANK: input "audio", float32 [1, 1, 160000]; output "fbank_features", float32
//     [1, 1, 80, 998]: every bin of frame t holds the mean of samples [160 t, 160 t + 400), so a
//     frame's "loudness" survives into the features (the pipeline's mean normalisation of a
//     padded window shifts it by the mean over the window's non-silent frames).
//   Embedding: inputs "fbank_features", float32 [1, 1, 80, 998], and "weights", float32 [1, 589]
//     (one weight per segmentation frame); output "embedding", float32 [1, 256]: the voice
//     round(|level| * 100), clamped to 0 ... 63, where level is the weight-weighted mean of bin 0
//     (feature frame t takes the weight of segmentation frame (160 t + 200) / 270); zero but for
//     the four values 4 voice ... 4 voice + 3, which hold 5 (Euclidean norm 10). Zero weights
//     give a zero row.
//   PLDA rho: input "embeddings", float32 [n, 256] (n 1 to 32); output "rho", float32 [n, 128]:
//     rho[j] = embedding[2 j] + embedding[2 j + 1], a linear map a test can check by hand.
// Each model records its predictions, so a test can count calls and batch sizes.
namespace coravox::offlinetest {

inline constexpr std::int64_t windowSamples = 160000;
inline constexpr std::int64_t segmentationFrames = 589;
inline constexpr std::int64_t segmentationClasses = 7;
inline constexpr std::int64_t segmentationFrameSamples = 270;
inline constexpr std::int64_t fbankBins = 80;
inline constexpr std::int64_t fbankFrames = 998;
inline constexpr std::int64_t fbankHop = 160;
inline constexpr std::int64_t fbankWindow = 400;
inline constexpr std::int64_t embeddingValues = 256;
inline constexpr std::int64_t rhoValues = 128;
inline constexpr std::int64_t maxBatchRows = 32;

// How a stand-in deviates from the contract, to test a reader that copes with a broken model.
struct SyntheticOfflineOptions {
    // Replaces the model's single output name ("segments", "fbank_features", "embedding", "rho").
    std::optional<std::string> outputName;
    // The prediction with this index (0-based) fails with MLError(predictionFailed).
    std::optional<std::size_t> failingCall;
    // Segmentation only: classes per frame; the decoder's table has an eighth class (all three
    // speakers) that the real model never scores.
    std::int64_t segmentationClassCount = segmentationClasses;
    // PLDA rho only: rows of this many values instead of 128.
    std::int64_t rhoWidth = rhoValues;
    // PLDA rho only: "rho" handed out as a view whose rows lie 16 values apart more than they are
    // long (the gaps hold 1000), so only a reader that follows the strides reads it right.
    bool paddedOutput = false;
};

class SyntheticOfflineModel {
public:
    // The first dimension of the main input of every prediction so far, in order.
    std::vector<std::int64_t> batchSizes() const;
    std::size_t predictionCount() const;
    const std::shared_ptr<testsupport::SyntheticModel>& model() const { return model_; }

    // The powerset class of one frame from its mean sample value.
    using ClassScript = std::function<int(float frameMean)>;
    static int defaultClassOf(float frameMean);

    static std::shared_ptr<SyntheticOfflineModel> segmentation(ClassScript script = defaultClassOf,
                                                               SyntheticOfflineOptions options = {});
    static std::shared_ptr<SyntheticOfflineModel> fbank(SyntheticOfflineOptions options = {});
    static std::shared_ptr<SyntheticOfflineModel> embedding(SyntheticOfflineOptions options = {});
    static std::shared_ptr<SyntheticOfflineModel> pldaRho(SyntheticOfflineOptions options = {});

    // The rho row the PLDA stand-in gives for an embedding of 256 values.
    static std::vector<double> expectedRho(std::span<const float> embedding);
    // The embedding row the embedding stand-in gives for a voice 0 ... 63.
    static std::vector<float> voiceEmbedding(int voice);

    // Records a prediction whose main input has `rows` rows; throws when it is the failing one.
    void record(std::int64_t rows);

private:
    SyntheticOfflineModel() = default;

    SyntheticOfflineOptions options_;
    mutable std::mutex mutex_;
    std::vector<std::int64_t> batchSizes_;
    std::shared_ptr<testsupport::SyntheticModel> model_;
};

// psi's "data_base64" payload for these values: little-endian float32 in standard Base64.
std::string pldaPsiBase64(const std::vector<float>& psi);

}  // namespace coravox::offlinetest
