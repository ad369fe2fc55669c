#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/diarization-streaming/sortformer_config.h"
#include "engine/foundation/ml/ane_memory_optimizer.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/system/environment.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"
#include "platform/ml/model.h"
#include "platform/ml/model_configuration.h"
#include "platform/ml/multi_array.h"

namespace coravox {

// The loaded streaming Sortformer model and its six input arrays, allocated once from the
// configuration and refilled in place on every run. A copy shares the model and the arrays, so
// runs on one value (and its copies) must not overlap; the diarizer runs it under its lock.
struct SortformerModels {
    // The chunk geometry the model was exported with (its creator-defined metadata).
    struct EmbeddedConfig {
        std::int64_t chunkLen = 0;
        std::int64_t chunkLeftContext = 0;
        std::int64_t chunkRightContext = 0;
        std::int64_t fifoLen = 0;
        std::int64_t spkcacheLen = 0;

        friend bool operator==(const EmbeddedConfig&, const EmbeddedConfig&) = default;
    };

    // One run's results.
    struct MainModelOutput {
        // Speaker-cache, FIFO, then chunk frames of numSpeakers values each, row-major.
        std::vector<float> predictions;
        // The chunk's pre-encoder frames, preEncoderDims values each.
        std::vector<float> chunkEmbeddings;
        // Valid frames at the front of chunkEmbeddings.
        std::int64_t chunkLength = 0;
    };

    // Allocates the arrays (chunk, FIFO, speaker cache, then the three lengths); allocation
    // errors pass through.
    SortformerModels(const SortformerConfig& config, std::shared_ptr<platform::ml::Model> main,
                     double compilationDuration);

    // Compiles the uncompiled model at `mainModelPath` and loads it with `computeUnits` (none:
    // recommendedComputeUnits, with `physicalMemoryBytes` or the host's memory).
    static SortformerModels load(const SortformerConfig& config, const std::filesystem::path& mainModelPath,
                                 std::optional<platform::ml::ComputeUnits> computeUnits = std::nullopt,
                                 std::optional<std::uint64_t> physicalMemoryBytes = std::nullopt);
    // The variant's file from the hub cache below `cacheDirectory` (none: the engine's models
    // folder), fetched when missing. A configuration without a variant is refused before any
    // file is touched.
    static SortformerModels loadFromHuggingFace(const SortformerConfig& config,
                                                const std::optional<std::filesystem::path>& cacheDirectory,
                                                std::optional<platform::ml::ComputeUnits> computeUnits = std::nullopt,
                                                const ProgressHandler& progressHandler = {},
                                                const ModelHub::TransferContext& context = {},
                                                std::optional<std::uint64_t> physicalMemoryBytes = std::nullopt);

    // All units, except CPU only (with one warning) for the large fp16 high-context models
    // below 8 GiB, whose Neural Engine compile takes minutes. None: the host's memory.
    static platform::ml::ComputeUnits recommendedComputeUnits(
        const SortformerConfig& config, std::optional<std::uint64_t> physicalMemoryBytes = std::nullopt);
    // Low-precision accumulation on; CPU and Neural Engine when "CI" is set (even empty), else all.
    static platform::ml::ModelConfiguration defaultConfiguration(
        const Environment& environment = processEnvironment());

    // The five geometry entries of the metadata; none when any is missing or not an integer.
    std::optional<EmbeddedConfig> embeddedConfig() const;

    // One chunk: the inputs are zero-padded or cut to their arrays. `config` is not read (the
    // geometry was fixed at construction); the lengths must fit 32 bits.
    MainModelOutput runMainModel(std::span<const float> chunk, std::int64_t chunkLength,
                                 std::span<const float> spkcache, std::int64_t spkcacheLength,
                                 std::span<const float> fifo, std::int64_t fifoLength, const SortformerConfig& config);

    // The logger of loading and inference ("SortformerModels").
    static const AppLogger& logger();

    std::shared_ptr<platform::ml::Model> mainModel;
    double compilationDuration = 0;  // seconds
    // The allocator comes first: it makes the arrays below.
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer;
    platform::ml::MultiArray chunkArray;           // "chunk" float32 [1, chunkMelFrames, melFeatures]
    platform::ml::MultiArray chunkLengthArray;     // "chunk_lengths" int32 [1]
    platform::ml::MultiArray fifoArray;            // "fifo" float32 [1, fifoLen, preEncoderDims]
    platform::ml::MultiArray fifoLengthArray;      // "fifo_lengths" int32 [1]
    platform::ml::MultiArray spkcacheArray;        // "spkcache" float32 [1, spkcacheLen, preEncoderDims]
    platform::ml::MultiArray spkcacheLengthArray;  // "spkcache_lengths" int32 [1]
};

}  // namespace coravox
