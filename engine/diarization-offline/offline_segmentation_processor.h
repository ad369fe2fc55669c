#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

#include "engine/diarization/clustering/offline_diarizer_config.h"
#include "engine/diarization/clustering/offline_diarizer_records.h"
#include "engine/foundation/audio/audio_sample_source.h"
#include "engine/foundation/ml/ane_memory_optimizer.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/system/signposter.h"
#include "platform/ml/model.h"

namespace coravox {

// The offline diarizer's first model stage: cuts a whole recording into overlapping windows,
// runs the powerset segmentation model over them in batches of up to 32 and decodes each
// window (a chunk) into normalised class log-probabilities and the hard activity of three
// local speakers. Copies share the memory optimizer, whose pool keeps the input buffers
// between calls; one processor serves one run at a time.
class OfflineSegmentationProcessor {
public:
    static constexpr std::int64_t maxBatchSize = 32;
    static constexpr std::int64_t numSpeakers = 3;

    // Receives each chunk as soon as it is decoded, in window order, on the caller's thread;
    // answering true means no further chunks are wanted (the run itself goes on).
    using ChunkHandler = std::function<bool(const SegmentationChunk&)>;

    // Logger category "OfflineSegmentation", the diarization signposter, a new memory
    // optimizer and the eight-class powerset table. Never fails.
    OfflineSegmentationProcessor();

    AppLogger logger;
    Signposter signposter;
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer;
    // The local speakers each class stands for: none, 0, 1, 2, 0+1, 0+2, 1+2, 0+1+2.
    std::vector<std::vector<std::int64_t>> powerset;

    // Segments the whole of `audioSource` (samples at the configuration's sample rate) with
    // windows of `samplesPerWindow()` every `samplesPerStep()` samples; the model takes
    // "audio" float32 [n, 1, window] and gives "segments" (else "log_probs", else any
    // multi-array) [n, frames, classes] or [frames, classes], read through its strides.
    // Every chunk is in the result, whatever the handler answered.
    // Throws OfflineDiarizationError::noSpeechDetected for an empty source, processingFailed
    // for no window, no multi-array output or an output of rank other than 2 or 3;
    // platform::CancellationError when a stop is requested on `stop`, checked before every
    // batch and right before every model call. The model's, the pool's and the source's
    // errors pass on unchanged.
    SegmentationOutput process(const AudioSampleSource& audioSource, const platform::ml::Model& segmentationModel,
                               const OfflineDiarizerConfig& config, const ChunkHandler& chunkHandler = {},
                               std::stop_token stop = {}) const;
};

}  // namespace coravox
