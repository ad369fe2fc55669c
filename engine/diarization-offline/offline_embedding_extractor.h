#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/diarization/clustering/offline_diarizer_config.h"
#include "engine/diarization/clustering/offline_diarizer_records.h"
#include "engine/diarization/clustering/plda_transform.h"
#include "engine/foundation/audio/audio_sample_source.h"
#include "engine/foundation/ml/ane_memory_optimizer.h"
#include "engine/foundation/system/app_logger.h"
#include "platform/concurrency/channel.h"
#include "platform/ml/model.h"
#include "platform/ml/multi_array.h"

namespace coravox {

// The second stage of the offline diarizer: per segmentation window, filterbank features through
// the FBANK model, then per local speaker with enough speech one 256-value embedding from the
// embedding model (features + one weight per frame), projected to rho by the PLDA transform.
//
// Immutable after construction; every call keeps its own run state, but the mask matrices are
// pooled buffers of the extractor, so its calls run one at a time. Every call takes a stop token:
// a stop is seen before every chunk, every model call and every PLDA batch and ends the call with
// platform::CancellationError.
class OfflineEmbeddingExtractor {
public:
    // The stream the segmentation worker fills: in order, unbounded, ending normally or with the
    // worker's error.
    using ChunkStream = platform::Channel<SegmentationChunk>;

    // Resolves the input shapes from the two models' descriptions. A model without one of the
    // five required features logs the reason at error level and throws
    // OfflineDiarizationError::modelNotLoaded with that reason, so that the building worker
    // ends with it instead of the process.
    OfflineEmbeddingExtractor(std::shared_ptr<platform::ml::Model> fbankModel,
                              std::shared_ptr<platform::ml::Model> embeddingModel, PLDATransform pldaTransform,
                              OfflineDiarizerConfig config);

    // Streaming extraction: consumes `chunks` until it ends and returns the records in window
    // order and, within a window, in local speaker order. The stream's error is rethrown; so are
    // the models' and the projection's errors, unchanged.
    std::vector<TimedEmbedding> extractEmbeddings(const AudioSampleSource& audioSource, ChunkStream& chunks,
                                                  std::stop_token stop = {}) const;
    // The same over a finished segmentation (rows without speaker weights are skipped).
    std::vector<TimedEmbedding> extractEmbeddings(const AudioSampleSource& audioSource,
                                                  const SegmentationOutput& segmentation,
                                                  std::stop_token stop = {}) const;
    // The same over samples in memory at the configured rate.
    std::vector<TimedEmbedding> extractEmbeddings(std::vector<float> audio, const SegmentationOutput& segmentation,
                                                  std::stop_token stop = {}) const;

    // The raw embedding of [startSeconds, endSeconds), the span repeated to fill a window and
    // weighted 1 in every frame; no projection. An empty span is processingFailed.
    std::vector<float> embedSpan(double startSeconds, double endSeconds, const AudioSampleSource& audioSource,
                                 std::stop_token stop = {}) const;

    const std::shared_ptr<platform::ml::Model>& fbankModel() const { return fbankModel_; }
    const std::shared_ptr<platform::ml::Model>& embeddingModel() const { return embeddingModel_; }
    const PLDATransform& pldaTransform() const { return pldaTransform_; }
    const OfflineDiarizerConfig& config() const { return config_; }
    const AppLogger& logger() const { return logger_; }
    const std::shared_ptr<ANEMemoryOptimizer>& memoryOptimizer() const { return memoryOptimizer_; }
    const std::string& fbankInputName() const { return fbankInputName_; }
    const std::string& fbankOutputName() const { return fbankOutputName_; }
    const std::string& fbankFeatureName() const { return fbankFeatureName_; }
    const std::string& weightInputName() const { return weightInputName_; }
    const platform::ml::MultiArray::Shape& fbankInputShape() const { return fbankInputShape_; }
    const platform::ml::MultiArray::Shape& weightInputShape() const { return weightInputShape_; }
    std::int64_t audioSampleCount() const { return audioSampleCount_; }
    std::int64_t weightFrameCount() const { return weightFrameCount_; }
    // 1 to 32; bounds the FBANK batch and the PLDA batch.
    std::int64_t modelBatchLimit() const { return modelBatchLimit_; }
    const std::string& embeddingOutputName() const { return embeddingOutputName_; }

private:
    struct Run;

    platform::ml::MultiArray makeFbankInput(const std::vector<float>& window, std::int64_t available) const;
    // One prediction per input in order, each normalised over its non-silent frames.
    std::vector<platform::ml::MultiArray> predictFbankBatch(const std::vector<platform::ml::MultiArray>& inputs,
                                                            const std::stop_token& stop) const;
    platform::ml::MultiArray predictFbankSingle(const platform::ml::MultiArray& input,
                                                const std::stop_token& stop) const;
    std::vector<float> runEmbeddingModel(const platform::ml::MultiArray& features,
                                         const platform::ml::MultiArray& weights,
                                         const std::stop_token& stop) const;
    void warmUp(const std::stop_token& stop) const;
    void processFbankBatch(Run& run, const std::stop_token& stop) const;
    void speakerPass(Run& run, std::size_t infoIndex, const platform::ml::MultiArray& features,
                     const std::stop_token& stop) const;
    void flushEmbeddings(Run& run, const std::stop_token& stop) const;
    void writeStatistics(const Run& run) const;

    std::shared_ptr<platform::ml::Model> fbankModel_;
    std::shared_ptr<platform::ml::Model> embeddingModel_;
    PLDATransform pldaTransform_;
    OfflineDiarizerConfig config_;
    AppLogger logger_;
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer_;
    std::string fbankInputName_ = "audio";
    std::string fbankOutputName_ = "fbank_features";
    std::string fbankFeatureName_ = "fbank_features";
    std::string weightInputName_ = "weights";
    platform::ml::MultiArray::Shape fbankInputShape_;
    platform::ml::MultiArray::Shape weightInputShape_;
    std::int64_t audioSampleCount_ = 1;
    std::int64_t weightFrameCount_ = 1;
    std::int64_t modelBatchLimit_ = 1;
    std::string embeddingOutputName_ = "embedding";
};

// The helpers of the extractor, open for tests.
namespace offline_embedding {

// n values to m by linear interpolation at the centres of the output cells (n, m ≥ 1).
std::vector<float> resampleLinear(const std::vector<float>& values, std::int64_t targetCount);
// 0 for empty lists, lists of different lengths or a zero norm.
float cosineSimilarity(const std::vector<float>& a, const std::vector<float>& b);
// Subtracts, per bin, the mean over the frames whose 400-sample span holds a non-zero sample of
// `audio`, when some but not all frames are silent; only for float32 features of rank 4
// ([_, _, bins, frames], read through the strides) and float32 audio.
void normaliseOverSpeech(platform::ml::MultiArray& features, const platform::ml::MultiArray& audio);

}  // namespace offline_embedding

}  // namespace coravox
