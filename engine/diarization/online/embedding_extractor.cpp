#include "engine/diarization/online/embedding_extractor.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>

#include "engine/foundation/core/diarizer_error.h"
#include "engine/foundation/ml/zero_copy_diarizer_feature_provider.h"

namespace coravox {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace {

// Fills row[filled, length) by repeating row[0, filled), doubling the copied span each step.
void repeatRowPrefix(float* row, std::size_t filled, std::size_t length) {
    if (filled == 0) return;
    while (filled < length) {
        const std::size_t count = std::min(length - filled, filled);
        std::memcpy(row + filled, row, count * sizeof(float));
        filled += count;
    }
}

}  // namespace

EmbeddingExtractor::EmbeddingExtractor(std::shared_ptr<platform::ml::Model> embeddingModel)
    : wespeakerModel_(std::move(embeddingModel)), logger_("EmbeddingExtractor") {
    logger_.info("EmbeddingExtractor ready with ANE memory optimizer");
}

std::size_t EmbeddingExtractor::effectiveMaskLength(std::size_t sampleCount, std::size_t frames) {
    const auto window = static_cast<std::size_t>(windowSamples);
    if (sampleCount >= window) return frames;
    // sampleCount < 160000 here, so the product fits 128 bits for any frame count.
    const auto covered = (static_cast<unsigned __int128>(sampleCount) * frames + window / 2) / window;
    return std::min(frames, static_cast<std::size_t>(covered));
}

std::vector<std::vector<float>> EmbeddingExtractor::getEmbeddings(std::span<const float> audio,
                                                                  const std::vector<std::vector<float>>& masks,
                                                                  float minActivityThreshold) const {
    std::vector<std::vector<float>> embeddings;
    if (masks.empty()) return embeddings;
    if (!wespeakerModel_) throw DiarizerError::notInitialized();
    const std::size_t frames = masks.front().size();
    // The mask input holds one frame count; a longer or shorter mask would be read or written
    // past its end, so it is refused before any model run.
    for (const auto& mask : masks) {
        if (mask.size() != frames) {
            throw DiarizerError::processingFailed("Every speaker mask must have " + std::to_string(frames) +
                                                  " frames, like the first, but one has " +
                                                  std::to_string(mask.size()));
        }
    }

    MultiArray waveform = memoryOptimizer_.createAlignedArray({batchRows, windowSamples}, MultiArrayDataType::float32);
    MultiArray maskBuffer = memoryOptimizer_.createAlignedArray({batchRows, static_cast<std::int64_t>(frames)},
                                                                MultiArrayDataType::float32);

    // Samples past the first row spill into rows 1 and 2, whose embeddings are never read.
    memoryOptimizer_.optimizedCopy(audio, waveform, 0, false);
    float* waveformRow = waveform.dataAs<float>();
    const std::size_t n = audio.size();
    if (n > 0 && n < static_cast<std::size_t>(windowSamples)) {
        repeatRowPrefix(waveformRow, n, static_cast<std::size_t>(windowSamples));
    }
    const std::size_t effective = effectiveMaskLength(n, frames);

    float* maskRow = maskBuffer.dataAs<float>();
    const auto maskBytes = maskBuffer.mutableBytes();
    const ZeroCopyDiarizerFeatureProvider provider(platform::ml::FeatureMap{{"waveform", waveform}, {"mask", maskBuffer}});
    embeddings.reserve(masks.size());
    for (const auto& mask : masks) {
        const float activity = std::accumulate(mask.begin(), mask.end(), 0.0f);
        if (activity < minActivityThreshold) {
            embeddings.emplace_back(embeddingDimension, 0.0f);
            continue;
        }
        std::fill(maskBytes.begin(), maskBytes.end(), std::byte{0});
        std::copy_n(mask.begin(), effective, maskRow);
        if (effective > 0 && effective < mask.size()) repeatRowPrefix(maskRow, effective, mask.size());

        prefetchToNeuralEngine(waveform);
        prefetchToNeuralEngine(maskBuffer);
        const auto output = wespeakerModel_->prediction(provider, platform::ml::PredictionOptions{});
        embeddings.push_back(readEmbedding(*output));
    }
    return embeddings;
}

std::vector<float> EmbeddingExtractor::readEmbedding(const platform::ml::FeatureProvider& output) const {
    const auto array = output.multiArrayValue("embedding");
    // Fewer than 256 values would be read past the output's end; treated as no embedding.
    if (!array || array->count() < embeddingDimension) return std::vector<float>(embeddingDimension, 0.0f);
    if (array->isContiguous()) {
        try {
            return memoryOptimizer_.createZeroCopyView(*array, {static_cast<std::int64_t>(embeddingDimension)}, 0)
                .floatValues();
        } catch (const DiarizerError&) {
            // Falls through to the element-wise copy.
        }
    }
    // Padded or strided storage: a flat view would take padding for values, so the first 256
    // values are read in row-major order.
    std::vector<float> embedding(embeddingDimension);
    for (std::size_t i = 0; i < embeddingDimension; ++i) embedding[i] = static_cast<float>(array->value(i));
    return embedding;
}

}  // namespace coravox
