#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/ml/ane_memory_optimizer.h"
#include "engine/foundation/system/app_logger.h"
#include "platform/ml/model.h"

namespace coravox {

namespace defaults {

struct PLDATransform {
    static constexpr std::string_view loggerCategory = "OfflinePLDA";
    static constexpr std::int64_t rhoDimension = 128;
    static constexpr std::int64_t embeddingDimension = 256;
    static constexpr std::int64_t maxBatchSize = 32;
};

}  // namespace defaults

// Projects 256-value speaker embeddings into the 128-value PLDA space ("rho") through the rho
// model (input "embeddings" float32 [n, 256], n 1 to 32; output "rho" read as contiguous float32
// [n, 128]), and carries the PLDA `psi` that came with the models for the VBx clustering.
// Copies share the model and the memory optimizer; nothing changes after construction but the
// warm-up buffer in the optimizer's pool.
struct PLDATransform {
    std::shared_ptr<platform::ml::Model> pldaRhoModel;
    // Stored as loaded; neither transform nor score reads it.
    std::vector<double> psi;
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer;
    AppLogger logger{std::string(defaults::PLDATransform::loggerCategory)};
    std::size_t embeddingDimension = defaults::PLDATransform::embeddingDimension;
    std::size_t rhoDimension = defaults::PLDATransform::rhoDimension;
    std::size_t maxBatchSize = defaults::PLDATransform::maxBatchSize;

    // A fresh memory optimizer of its own. Never fails.
    PLDATransform(std::shared_ptr<platform::ml::Model> pldaRhoModel, std::vector<double> psi);

    // One 128-value row per input row, in order; rows go to the model in batches of at most
    // `maxBatchSize`, after a one-row zero warm-up on every non-empty call. A row of another
    // length than `embeddingDimension` is OfflineDiarizationError::invalidConfiguration before
    // any prediction; a stop requested on `stop` ends the call with platform::CancellationError
    // before the next batch; the model's errors pass on unchanged.
    std::vector<std::vector<double>> transform(const std::vector<std::vector<float>>& embeddings,
                                               std::stop_token stop = {}) const;
    // One embedding (singular wording in the length error).
    std::vector<double> transform(const std::vector<float>& embedding, std::stop_token stop = {}) const;

    // One prediction over `rows` (at most `maxBatchSize`, each `embeddingDimension` long;
    // OfflineDiarizationError::invalidBatchSize for more rows).
    std::vector<std::vector<double>> transformBatch(std::span<const std::vector<float>> rows) const;

    // Cosine similarity of two rho vectors; 0 unless `a` has `rhoDimension` values and `b` as
    // many, and 0 for a zero vector.
    double score(std::span<const double> a, std::span<const double> b) const;
};

}  // namespace coravox
