#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/diarization-streaming/nemotron3_config.h"
#include "engine/foundation/ml/ane_memory_optimizer.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"
#include "platform/ml/model.h"
#include "platform/ml/model_configuration.h"
#include "platform/ml/multi_array.h"

namespace coravox {

struct Nemotron3StreamingState;

// The loaded Nemotron 3 diarization model with its two weight tensors and every model array it
// runs with, allocated once from the configuration. A copy shares the arrays and the prediction
// options; one diarizer uses one value (and its copies) from one thread at a time.
struct Nemotron3Models {
    // One chunk's results (row-major float lists) and timings.
    struct Output {
        std::vector<float> predictions;         // packedFrames × numSpeakers
        std::vector<float> highResPredictions;  // packedFrames × upsampleFactor × numSpeakers
        std::vector<float> chunkEmbeddings;     // chunkEncFrames × preEncoderDims
        std::int64_t chunkLength = 0;           // valid encoder frames of the chunk
        double inputPrepSeconds = 0;
        double predictSeconds = 0;
        double readbackSeconds = 0;
    };

    // Allocates the arrays and output buffers (typed as the model declares each output, float16
    // otherwise) and the options that hand the buffers to every prediction.
    Nemotron3Models(const Nemotron3Config& config, std::shared_ptr<platform::ml::Model> model,
                    std::vector<float> silenceEmbedding, std::optional<std::vector<float>> preEncodeProjection,
                    double compilationDuration);

    // The compiled model `modelFileName` (or, without it, its package, compiled for this load)
    // and both weight files in `directory`.
    static Nemotron3Models load(const Nemotron3Config& config, const std::filesystem::path& directory,
                                platform::ml::ComputeUnits computeUnits);
    // Brings the hub cache below `cacheDirectory` (none: the engine's models folder) to the
    // current release, fetching only what is missing, then loads from it.
    static Nemotron3Models loadFromHuggingFace(const Nemotron3Config& config,
                                               const std::optional<std::filesystem::path>& cacheDirectory,
                                               platform::ml::ComputeUnits computeUnits,
                                               const ProgressHandler& progressHandler = {},
                                               const ModelHub::TransferContext& context = {});

    // One chunk through the monolithic or the split graph; the state is only read.
    Output run(std::span<const float> chunk, std::int64_t chunkLength, const Nemotron3StreamingState& state,
               const Nemotron3Config& config);
    Output runSplit(std::span<const float> chunk, std::int64_t chunkLength, const Nemotron3StreamingState& state,
                    const Nemotron3Config& config);

    // The logger of model loading and inference ("Nemotron3Models").
    static const AppLogger& logger();

    std::shared_ptr<platform::ml::Model> model;
    std::vector<float> silenceEmbedding;                    // preEncoderDims values
    std::optional<std::vector<float>> preEncodeProjection;  // 1024 × 512, row-major; split graph only
    double compilationDuration = 0;                         // seconds

    // Internal to loading and inference. The allocator comes first: it makes the arrays below.
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer;
    platform::ml::MultiArray chunkArray;
    platform::ml::MultiArray chunkLengthArray;
    platform::ml::MultiArray spkcacheArray;
    platform::ml::MultiArray spkcacheLengthArray;
    platform::ml::MultiArray fifoArray;
    platform::ml::MultiArray fifoLengthArray;
    std::optional<platform::ml::MultiArray> packedArray;
    std::optional<platform::ml::MultiArray> attnBiasArray;
    std::optional<platform::ml::MultiArray> outputMaskArray;
    platform::ml::MultiArray predsBacking;
    platform::ml::MultiArray hiresBacking;
    std::optional<platform::ml::MultiArray> embsBacking;
    std::shared_ptr<platform::ml::PredictionOptions> predictionOptions;
};

}  // namespace coravox
