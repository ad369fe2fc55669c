/*
 * Turns speaker embeddings into rho vectors with a prediction model and compares such vectors by
 * cosine. The list form of transform checks all lengths, runs a throwaway warm-up prediction, then
 * cuts the rows into batches for transformBatch and joins the results in input order. The single
 * form goes through the list form, so it pays for a warm-up too. The warm-up buffer comes from the
 * optimizer's pool and is reused between calls, while each batch gets a newly created input array.
 */
#include "engine/diarization/clustering/plda_transform.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <utility>

#include "engine/diarization/offline_diarization_error.h"
#include "engine/foundation/ml/zero_copy_diarizer_feature_provider.h"
#include "platform/concurrency/cancellation_error.h"

namespace coravox {

namespace {

// Both names must match the model's own feature names; a model without an output of the second
// name ends in the processingFailed error of transformBatch.
constexpr const char* kPldaInputName = "embeddings";
constexpr const char* kPldaOutputName = "rho";

// Runs one prediction with the array as the only input feature. Warm-up and real batches both come
// through here, and errors are left to the caller: transform swallows them for the warm-up,
// transformBatch lets them out.
std::shared_ptr<platform::ml::FeatureProvider> predictRho(const platform::ml::Model& model,
                                                          const platform::ml::MultiArray& input) {
    platform::ml::FeatureMap features;
    features.emplace(kPldaInputName, platform::ml::FeatureValue(input));
    const ZeroCopyDiarizerFeatureProvider provider(std::move(features));
    const platform::ml::PredictionOptions options;
    prefetchToNeuralEngine(input);
    return model.prediction(provider, options);
}

}  // namespace

PLDATransform::PLDATransform(std::shared_ptr<platform::ml::Model> pldaRhoModel, std::vector<double> psi)
    : pldaRhoModel(std::move(pldaRhoModel)),
      psi(std::move(psi)),
      memoryOptimizer(std::make_shared<ANEMemoryOptimizer>()) {}

std::vector<std::vector<double>> PLDATransform::transform(const std::vector<std::vector<float>>& embeddings,
                                                          std::stop_token stop) const {
    if (embeddings.empty()) return {};
    // All rows are checked before the first prediction, so a bad last row cannot waste the batches
    // ahead of it.
    for (const std::vector<float>& row : embeddings) {
        if (row.size() != embeddingDimension) {
            throw OfflineDiarizationError::invalidConfiguration("Expected " + std::to_string(embeddingDimension) +
                                                                "-dim embeddings, got " + std::to_string(row.size()));
        }
    }

    // Warms the model up on every call; a failure here only costs the first batch its speed.
    try {
        platform::ml::MultiArray warmup =
            memoryOptimizer->getPooledBuffer("offline_plda_warmup_embedding_" + std::to_string(embeddingDimension),
                                             {1, static_cast<std::int64_t>(embeddingDimension)},
                                             platform::ml::MultiArrayDataType::float32);
        // The pooled buffer keeps whatever the last user left in it, so it is cleared on each
        // call.
        std::fill_n(warmup.dataAs<float>(), warmup.count(), 0.0f);
        // The output is dropped without a look; only a thrown error counts as a failed warm-up.
        predictRho(*pldaRhoModel, warmup);
    } catch (const std::exception& error) {
        logger.debug(std::string("PLDA warmup skipped due to error: ") + error.what());
    }

    std::vector<std::vector<double>> result;
    result.reserve(embeddings.size());
    const std::span<const std::vector<float>> rows(embeddings);
    // The step happens at the end of the body through start = end. With 70 rows the batches are
    // [0, 32), [32, 64) and [64, 70).
    for (std::size_t start = 0; start < rows.size();) {
        // A stop is noticed only between predictions, never during one. The exception discards the
        // rows already projected.
        platform::throwIfCancelled(stop);
        const std::size_t end = std::min(start + maxBatchSize, rows.size());
        std::vector<std::vector<double>> batch = transformBatch(rows.subspan(start, end - start));
        std::move(batch.begin(), batch.end(), std::back_inserter(result));
        start = end;
    }
    return result;
}

std::vector<double> PLDATransform::transform(const std::vector<float>& embedding, std::stop_token stop) const {
    if (embedding.size() != embeddingDimension) {
        throw OfflineDiarizationError::invalidConfiguration("Expected " + std::to_string(embeddingDimension) +
                                                            "-dim embedding, got " + std::to_string(embedding.size()));
    }
    // The spelled-out list type selects the other overload; a plain vector of floats would call
    // this one again.
    std::vector<std::vector<double>> rows = transform(std::vector<std::vector<float>>{embedding}, std::move(stop));
    return rows.empty() ? std::vector<double>{} : std::move(rows.front());
}

std::vector<std::vector<double>> PLDATransform::transformBatch(std::span<const std::vector<float>> rows) const {
    const std::size_t n = rows.size();
    if (n == 0) return {};
    if (n > maxBatchSize) {
        throw OfflineDiarizationError::invalidBatchSize("PldaRho batch size must be <= " +
                                                        std::to_string(maxBatchSize) + ", got " + std::to_string(n));
    }
    platform::ml::MultiArray input =
        memoryOptimizer->createAlignedArray({static_cast<std::int64_t>(n), static_cast<std::int64_t>(embeddingDimension)},
                                            platform::ml::MultiArrayDataType::float32);
    // The aligned array pads rows only when they are not a multiple of 16 long; go by its strides.
    const std::int64_t rowStride = input.strides().front();
    float* base = input.dataAs<float>();
    for (std::size_t i = 0; i < n; ++i) {
        const std::vector<float>& row = rows[i];
        // Repeated here because this method can be called directly, without the check in
        // transform; a longer row would otherwise spill into the next one.
        if (row.size() != embeddingDimension) {
            throw OfflineDiarizationError::invalidConfiguration("Expected " + std::to_string(embeddingDimension) +
                                                                "-dim embeddings, got " + std::to_string(row.size()));
        }
        // Row i begins at i × rowStride, which need not equal i × embeddingDimension when rows are
        // padded.
        std::copy(row.begin(), row.end(), base + static_cast<std::int64_t>(i) * rowStride);
    }

    const std::shared_ptr<platform::ml::FeatureProvider> output = predictRho(*pldaRhoModel, input);
    // A null result and a result without the named feature both end up as nullopt and share one
    // error.
    const std::optional<platform::ml::MultiArray> rho = output ? output->multiArrayValue(kPldaOutputName) : std::nullopt;
    if (!rho) throw OfflineDiarizationError::processingFailed("PldaRho model did not produce rho output");
    const std::size_t wanted = n * rhoDimension;
    // Guards the reads below: 3 rows need 3 × 128 = 384 values, so 381 is refused. Only a shortage
    // is an error.
    if (rho->count() < wanted) {
        throw OfflineDiarizationError::processingFailed("PldaRho model produced " + std::to_string(rho->count()) +
                                                        " rho values for " + std::to_string(n) + " rows");
    }

    std::vector<std::vector<double>> result(n, std::vector<double>(rhoDimension));
    if (rho->dataType() == platform::ml::MultiArrayDataType::float32 && rho->isContiguous()) {
        // Valid only for packed float32 data, where row i starts at i × rhoDimension; the copy
        // widens each value to double.
        const float* values = rho->dataAs<float>();
        for (std::size_t i = 0; i < n; ++i) {
            std::copy_n(values + i * rhoDimension, rhoDimension, result[i].begin());
        }
    } else {
        // Another element type or a strided view: element by element in row-major order.
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < rhoDimension; ++j) {
                // Narrowing to float first gives this path the same precision as the float32 path
                // above.
                result[i][j] = static_cast<double>(static_cast<float>(rho->value(i * rhoDimension + j)));
            }
        }
    }
    return result;
}

double PLDATransform::score(std::span<const double> a, std::span<const double> b) const {
    // A length mismatch gives 0 instead of an error, so callers cannot tell it from orthogonal
    // vectors.
    if (a.size() != rhoDimension || b.size() != a.size()) return 0.0;
    double dot = 0.0;
    double aa = 0.0;
    double bb = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    // Taking the roots separately avoids overflow in aa × bb: with both at 1e200 that product
    // would be infinite, while the product of roots is 1e200.
    const double norms = std::sqrt(aa) * std::sqrt(bb);
    // The comparison is also false for NaN, so a NaN norm scores 0 just as a zero vector does.
    return norms > 0.0 ? dot / norms : 0.0;
}

}  // namespace coravox
