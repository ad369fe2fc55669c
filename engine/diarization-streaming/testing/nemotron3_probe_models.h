#pragma once

// Nemotron 3 stand-ins that record what each prediction saw, for the tests of the model runs and
// the diarizer. What the synthetic tensors carry:
// - monolithic graph: "speaker_preds" row r, slot 0 is 0.9 when r is a chunk row (after the
//   cache and FIFO rows) whose 8 mel frames have a mean above -10 (audible sound), else 0.05;
//   slot 1 is 0.001 × (chunk_lengths + spkcache_lengths + fifo_lengths) on every row, so the
//   scores depend on the lengths; "speaker_preds_10ms" does the same per mel frame;
//   "chunk_pre_encode_embs" row j, value d is the mean of the chunk's mel frames of encoder frame j
//   plus d / 1000 (the chunk passed through);
// - split graph: "speaker_preds" / "speaker_preds_10ms" slot 0 is 0.9 where the packed row's
//   values have a mean above -10 and the output mask is 1, slot 1 the unmasked rows × 0.001.
// Outputs are declared with `outputType`, or not declared at all; `rejectBackings` makes every
// prediction that is handed output backings fail, as a runtime that refuses them does.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/diarization-streaming/nemotron3_config.h"
#include "platform/ml/model.h"
#include "platform/ml/model_description.h"
#include "tests/support/synthetic_model.h"

namespace coravox::testing {

struct Nemotron3ProbeRecord {
    std::vector<std::int64_t> chunkLengths, spkcacheLengths, fifoLengths;
    std::vector<float> lastPacked, lastAttnBias, lastOutputMask, lastChunk, lastSpkcache;
};

struct Nemotron3ProbeOptions {
    std::optional<platform::ml::MultiArrayDataType> outputType = platform::ml::MultiArrayDataType::float32;
    bool rejectBackings = false;
    bool declareEmbeddings = true;
    bool failAlways = false;
};

inline std::shared_ptr<testsupport::SyntheticModel> makeNemotron3ProbeModel(
    const Nemotron3Config& config, std::shared_ptr<Nemotron3ProbeRecord> record, Nemotron3ProbeOptions options = {}) {
    using platform::ml::DimensionRange;
    using platform::ml::FeatureDescription;
    using platform::ml::MultiArray;
    using platform::ml::MultiArrayDataType;
    const std::int64_t n = Nemotron3Config::numSpeakers;
    const std::int64_t d = Nemotron3Config::preEncoderDims;
    const std::int64_t u = Nemotron3Config::upsampleFactor;
    const std::int64_t s = Nemotron3Config::subsamplingFactor;
    const std::int64_t f = Nemotron3Config::melFeatures;
    const std::int64_t p = config.packedFrames();
    const std::int64_t t = config.chunkEncFrames();
    const std::int64_t m = config.chunkMelFrames();

    std::vector<FeatureDescription> inputs;
    if (config.splitGraph) {
        inputs = {platform::ml::multiArrayFeature("packed", {1, p, d}, MultiArrayDataType::float32),
                  platform::ml::multiArrayFeature("attn_bias", {1, 1, 1, p}, MultiArrayDataType::float32),
                  platform::ml::multiArrayFeature("output_mask", {1, p, 1}, MultiArrayDataType::float32)};
    } else {
        inputs = {platform::ml::multiArrayFeature("chunk", {1, m, f}, MultiArrayDataType::float32),
                  platform::ml::multiArrayFeature("chunk_lengths", {1}, MultiArrayDataType::int32),
                  platform::ml::multiArrayFeature("spkcache", {1, config.spkcacheLen, d}, MultiArrayDataType::float32),
                  platform::ml::multiArrayFeature("spkcache_lengths", {1}, MultiArrayDataType::int32),
                  platform::ml::multiArrayFeature("fifo", {1, config.fifoLen, d}, MultiArrayDataType::float32),
                  platform::ml::multiArrayFeature("fifo_lengths", {1}, MultiArrayDataType::int32)};
    }
    // Flexible in the frame dimension, so that a refused backing can be told from the output.
    auto output = [&](const char* name, std::int64_t rows, std::int64_t width) {
        return platform::ml::flexibleMultiArrayFeature(
            name, {DimensionRange{1, 1}, DimensionRange{rows, rows + 1}, DimensionRange{width, width}},
            *options.outputType);
    };
    std::vector<FeatureDescription> outputs;
    if (options.outputType) {
        outputs.push_back(output("speaker_preds", p, n));
        outputs.push_back(output("speaker_preds_10ms", p * u, n));
        if (!config.splitGraph && options.declareEmbeddings) outputs.push_back(output("chunk_pre_encode_embs", t, d));
    }
    platform::ml::ModelDescription description;
    description.inputDescriptionsByName = platform::ml::describe(std::move(inputs));
    description.outputDescriptionsByName = platform::ml::describe(std::move(outputs));

    const bool split = config.splitGraph;
    return std::make_shared<testsupport::SyntheticModel>(
        description, [=](const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
                         platform::ml::PredictionContext& out) {
            if (options.failAlways) throw std::runtime_error("the toy runtime failed");
            if (!options.outputType) return;  // nothing declared, nothing produced
            const std::int64_t extra = options.rejectBackings ? 1 : 0;  // a backing of [1, P, …] is refused
            auto preds = out.makeOutput("speaker_preds", {1, p + extra, n}, *options.outputType);
            auto hires = out.makeOutput("speaker_preds_10ms", {1, p * u + extra, n}, *options.outputType);
            if (split) {
                const auto packed = testsupport::inputArray(input, "packed").floatValues();
                const auto mask = testsupport::inputArray(input, "output_mask").floatValues();
                record->lastPacked = packed;
                record->lastAttnBias = testsupport::inputArray(input, "attn_bias").floatValues();
                record->lastOutputMask = mask;
                std::int64_t unmasked = 0;
                for (float v : mask) unmasked += v == 1.0f ? 1 : 0;
                for (std::int64_t r = 0; r < p; ++r) {
                    double rowMean = 0;
                    for (std::int64_t c = 0; c < d; ++c) rowMean += packed[r * d + c] / static_cast<double>(d);
                    const bool loud = mask[r] == 1.0f && rowMean > -10.0;
                    preds.setValue({0, r, 0}, loud ? 0.9 : 0.05);
                    preds.setValue({0, r, 1}, 0.001 * static_cast<double>(unmasked));
                    for (std::int64_t k = 0; k < u; ++k) {
                        hires.setValue({0, r * u + k, 0}, loud ? 0.9 : 0.05);
                        hires.setValue({0, r * u + k, 1}, 0.001 * static_cast<double>(unmasked));
                    }
                }
                return;
            }
            const auto chunk = testsupport::inputArray(input, "chunk").floatValues();
            auto length = [&](const char* name) {
                return static_cast<std::int64_t>(testsupport::inputArray(input, name).value(std::size_t{0}));
            };
            const std::int64_t chunkLength = length("chunk_lengths");
            const std::int64_t cacheLength = length("spkcache_lengths");
            const std::int64_t fifoLength = length("fifo_lengths");
            record->chunkLengths.push_back(chunkLength);
            record->spkcacheLengths.push_back(cacheLength);
            record->fifoLengths.push_back(fifoLength);
            record->lastChunk = chunk;
            record->lastSpkcache = testsupport::inputArray(input, "spkcache").floatValues();
            const double lengths = 0.001 * static_cast<double>(chunkLength + cacheLength + fifoLength);
            auto frameMean = [&](std::int64_t frame) {
                double sum = 0;
                for (std::int64_t b = 0; b < f; ++b) sum += chunk[frame * f + b];
                return sum / static_cast<double>(f);
            };
            const std::int64_t first = cacheLength + fifoLength;  // the chunk's rows follow the memories
            for (std::int64_t r = 0; r < p; ++r) {
                preds.setValue({0, r, 0}, 0.05);
                preds.setValue({0, r, 1}, lengths);
                for (std::int64_t k = 0; k < u; ++k) {
                    hires.setValue({0, r * u + k, 0}, 0.05);
                    hires.setValue({0, r * u + k, 1}, lengths);
                }
            }
            for (std::int64_t j = 0; j < t && first + j < p; ++j) {
                double groupMean = 0;
                for (std::int64_t k = 0; k < s; ++k) groupMean += frameMean(j * s + k) / static_cast<double>(s);
                preds.setValue({0, first + j, 0}, groupMean > -10.0 ? 0.9 : 0.05);
                for (std::int64_t k = 0; k < u; ++k)
                    hires.setValue({0, (first + j) * u + k, 0}, frameMean(j * s + k * s / u) > -10.0 ? 0.9 : 0.05);
            }
            if (!options.declareEmbeddings) return;
            auto embs = out.makeOutput("chunk_pre_encode_embs", {1, t + extra, d}, *options.outputType);
            for (std::int64_t j = 0; j < t; ++j) {
                double groupMean = 0;
                for (std::int64_t k = 0; k < s; ++k) groupMean += frameMean(j * s + k) / static_cast<double>(s);
                for (std::int64_t c = 0; c < d; ++c)
                    embs.setValue({0, j, c}, groupMean + static_cast<double>(c) / 1000.0);
            }
        });
}

}  // namespace coravox::testing
