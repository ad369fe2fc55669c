#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/asr-extra/paraformer/paraformer_models.h"
#include "engine/foundation/core/engine_enums.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"
#include "platform/ml/multi_array.h"

namespace coravox {

// One token's (or joined word's) span of the audio, in seconds from its start.
struct TimestampedSegment {
    double startTime = 0;
    double endTime = 0;
    std::string text;
    bool operator==(const TimestampedSegment&) const = default;
};

// What integrate-and-fire gives: one embedding per fired token and the step it fired at (the
// frame count for the tail step).
struct CifOutput {
    std::vector<std::vector<float>> embeddings;
    std::vector<std::int64_t> positions;
};

// The offline Mandarin recogniser: preprocessor, encoder and CIF alphas model, integrate-and-fire
// on the CPU, and one decoder call for every token. One call takes at most 512 encoder frames;
// longer audio is cut to its beginning with a warning.
//
// Safe from any thread: transcriptions run one at a time. The models never change after
// creation and nothing is carried from one transcription to the next.
class ParaformerManager {
public:
    explicit ParaformerManager(ParaformerModels models);
    ParaformerManager(const ParaformerManager&) = delete;
    ParaformerManager& operator=(const ParaformerManager&) = delete;

    // The set as ParaformerModels::downloadAndLoad gives it. Hub and load errors pass on.
    static std::shared_ptr<ParaformerManager> load(ParaformerPrecision precision,
                                                   const ProgressHandler& progressHandler = {},
                                                   const ModelHub::TransferContext& context = {});

    // Files are converted to 16 kHz mono first; the converter's errors pass on.
    std::string transcribe(const std::filesystem::path& audioURL);
    // 16 kHz mono samples in −1…1. Missing or malformed model outputs are
    // ASRError::processingFailed; model errors pass on; no fired token gives "".
    std::string transcribe(std::span<const float> audio);
    std::vector<TimestampedSegment> transcribeWithTimestamps(const std::filesystem::path& audioURL);
    std::vector<TimestampedSegment> transcribeWithTimestamps(std::span<const float> audio);

    const ParaformerModels& models() const { return models_; }

    // Continuous integrate-and-fire with threshold 1 and a 0.45 tail step: at most one token per
    // step, sums in single precision in step order.
    static CifOutput integrateAndFire(const std::vector<std::vector<float>>& frames, std::span<const float> alphas);
    // F rows of `dimension` values of [1, ≥F, ≥dimension] encoder output, read through its
    // strides; float16 widened. ASRError::processingFailed for another shape.
    static std::vector<std::vector<float>> encoderFrames(const platform::ml::MultiArray& encoderOutput,
                                                         std::int64_t frames, std::int64_t dimension);
    // The vocabulary texts of the best ids of the first K positions, ids 0–2 and unknown ids
    // dropped, joined, word marks made spaces, spaces and tabs trimmed.
    std::string decodeText(const platform::ml::MultiArray& logits, std::int64_t tokens) const;

    // Token timestamps: one segment per token, "@@" pieces joined into words.
    std::vector<TimestampedSegment> buildTimestampedSegments(const platform::ml::MultiArray& logits,
                                                             std::int64_t tokens, std::span<const float> alphas,
                                                             std::span<const float> samples) const;
    // Each alpha three times, then the 0.45 tail.
    static std::vector<float> repeatedAlphas(std::span<const float> alphas);
    // The firing times (step × 0.02 s) of the repeated alphas, rescaled once to tokens + 1
    // firings when they give another number.
    static std::vector<double> fireTimes(std::span<const float> alphas, std::size_t tokens);
    // Indices where the running sum reaches the threshold; 1 (not the threshold) is taken off.
    static std::vector<std::int64_t> firePositions(std::span<const float> values, float threshold);
    // One root mean square per whole frame of rate × seconds samples; none when a frame holds
    // at least all the samples.
    static std::vector<float> frameRms(std::span<const float> samples, double sampleRate, double frameSeconds);
    // Centred mean over `window` values, shortened at the ends; unchanged for window < 2 or ≥ count.
    static std::vector<float> movingAverage(std::span<const float> values, std::int64_t window);
    // The sorted value at ⌊q × (count − 1)⌋, no interpolation; 0 for no values.
    static float percentile(std::span<const float> values, float quantile);
    // The run of at least minRun envelope values above the threshold, inside [lo, hi] seconds,
    // whose middle is nearest the centre (the earlier on a tie), as (first, last frame) × step.
    static std::optional<std::pair<double, double>> nearestSpeechRun(std::span<const float> envelope,
                                                                     std::int64_t minRun, double lo, double hi,
                                                                     double centre, double step, float threshold);
    // Pieces ending in "@@" take the next piece (its word mark dropped) and its end; leading
    // word marks go; empty texts are dropped; starts are never negative.
    static std::vector<TimestampedSegment> joinPieces(const std::vector<TimestampedSegment>& raw);

private:
    struct Decoded {
        platform::ml::MultiArray logits;
        std::int64_t tokens = 0;
        std::vector<float> alphas;
    };
    // Everything up to the decoder; none when no token fires.
    std::optional<Decoded> recognise(std::span<const float> audio);

    platform::ml::MultiArray runPreprocessor(std::span<const float> audio) const;
    platform::ml::MultiArray runEncoder(const platform::ml::MultiArray& features, std::int64_t frames,
                                        std::int64_t bucket) const;
    // The first `frames` alphas, each taken into [0, 1] (a NaN as 0).
    std::vector<float> runCifAlphas(const platform::ml::MultiArray& encoderOutput, std::int64_t frames) const;
    platform::ml::MultiArray runDecoder(const std::vector<std::vector<float>>& frames,
                                        const std::vector<std::vector<float>>& embeddings, std::int64_t tokens) const;

    const ParaformerModels models_;
    std::mutex transcriptionMutex_;
};

}  // namespace coravox
