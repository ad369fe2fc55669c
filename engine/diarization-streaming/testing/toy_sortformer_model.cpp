/*
 * Builds a streaming model whose outputs are simple functions of its inputs, sized by a
 * SortformerConfig. The public functions compute the expected embeddings and predictions from
 * plain spans, and the model's closure calls the same functions on its input arrays, so a test can
 * compare the two directly. A prediction turns the chunk into embedding rows, packs them behind
 * the valid cache and FIFO rows, and scores each packed row by its own embedding. The options are
 * applied twice, once when the outputs are declared and once when they are produced, and the two
 * places must stay in step. No state is kept between predictions.
 */
#include "engine/diarization-streaming/testing/toy_sortformer_model.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/diarization-streaming/lseend_metadata.h"
#include "engine/diarization-streaming/testing/sortformer_toy_voices.h"
#include "platform/ml/model_description.h"

namespace coravox::sortformertest {

namespace {

using platform::ml::FeatureDescription;
using platform::ml::FeatureProvider;
using platform::ml::ModelState;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::PredictionContext;

constexpr std::int64_t kSortformerToySlots = 4;
// Mel frames whose values start an embedding row: 512 values are 4 frames of 128.
constexpr std::int64_t kSortformerToyEmbeddingMelFrames = 4;

// The chunk's row count includes both contexts. The output shapes, the cap on valid frames and the
// embedding buffer depend on it, so they must keep using this one sum.
std::int64_t sortformerToyChunkRows(const SortformerConfig& config) {
    return config.chunkLen + config.chunkLeftContext + config.chunkRightContext;
}

// The float32 input's values, in element order.
std::vector<float> sortformerToyFloats(const FeatureProvider& input, std::string_view name) {
    const MultiArray array = testsupport::inputArray(input, name);
    // The direct copy is right only for float32 elements stored without gaps, where memory order
    // equals element order. Other arrays go through floatValues().
    if (array.dataType() == MultiArrayDataType::float32 && array.isContiguous()) {
        const float* data = array.dataAs<float>();
        return std::vector<float>(data, data + array.count());
    }
    return array.floatValues();
}

std::int64_t sortformerToyLength(const FeatureProvider& input, std::string_view name) {
    return static_cast<std::int64_t>(testsupport::inputArray(input, name).value(std::size_t{0}));
}

// `row` must be below the number of rows `predictions` was sized for, as the copy does not check
// it.
void sortformerToyPutRow(std::vector<float>& predictions, std::int64_t row, std::span<const float> embedding) {
    const std::array<float, 4> slots = slotProbabilities(embedding);
    std::copy(slots.begin(), slots.end(), predictions.begin() + row * kSortformerToySlots);
}

MultiArray sortformerToyArray(PredictionContext& output, std::string_view name, MultiArray::Shape shape,
                    MultiArrayDataType type) {
    return output.makeOutput(name, std::move(shape), type);
}

// Copies through the raw pointer, so the array must be float32, stored without gaps, and have at
// least as many elements as `values`.
void sortformerToyWrite(MultiArray& array, const std::vector<float>& values) {
    float* data = array.dataAs<float>();
    std::copy(values.begin(), values.end(), data);
}

}  // namespace

std::map<std::string, std::string> toyGeometryMetadata(const SortformerConfig& config) {
    return {
        {"chunk_len", std::to_string(config.chunkLen)},
        {"chunk_left_context", std::to_string(config.chunkLeftContext)},
        {"chunk_right_context", std::to_string(config.chunkRightContext)},
        {"fifo_len", std::to_string(config.fifoLen)},
        {"spkcache_len", std::to_string(config.spkcacheLen)},
    };
}

std::int64_t toySortformerChunkFrames(const SortformerConfig& config, std::int64_t chunkLength) {
    // Adding subsamplingFactor − 1 rounds up: with a factor of 8, lengths 1 to 8 give 1 frame and
    // 9 gives 2.
    const std::int64_t frames = chunkLength <= 0 ? 0 : (chunkLength + config.subsamplingFactor - 1) /
                                                           config.subsamplingFactor;
    // The cap keeps a length beyond the chunk from producing more rows than the chunk has, which
    // would overrun the packed predictions.
    return std::min(frames, sortformerToyChunkRows(config));
}

std::vector<float> toySortformerChunkEmbeddings(const SortformerConfig& config, std::span<const float> chunk) {
    const std::int64_t rows = sortformerToyChunkRows(config);
    const std::int64_t dims = config.preEncoderDims;
    std::vector<float> embeddings(static_cast<std::size_t>(rows * dims), 0.0f);
    for (std::int64_t t = 0; t < rows; ++t) {
        // Rows start a full subsampling step apart but take at most 4 mel frames. With a factor of
        // 8 and 128 bands, row 2 starts at value 2048 and ends before 2560; mel frames 20 to 23 do
        // not reach any embedding.
        const std::int64_t start = t * config.subsamplingFactor * config.melFeatures;
        // The smallest of three limits wins: the row's width, four mel frames, and what is left of
        // the chunk. If the chunk ended at value 2300, row 2 would take 252 values and keep zeros
        // after them.
        const std::int64_t take = std::min<std::int64_t>(
            {dims, kSortformerToyEmbeddingMelFrames * config.melFeatures, static_cast<std::int64_t>(chunk.size()) - start});
        // Past the end of the chunk `take` is zero or negative, and the row stays zero.
        if (take > 0) std::copy_n(chunk.begin() + start, take, embeddings.begin() + t * dims);
    }
    return embeddings;
}

// The result has the full packed size however short the lengths are. Rows are written from the
// front without gaps, so a shorter cache moves the FIFO and chunk rows forward instead of leaving
// a hole.
std::vector<float> toySortformerPredictions(const SortformerConfig& config, std::span<const float> chunk,
                                            std::int64_t chunkLength, std::span<const float> spkcache,
                                            std::int64_t spkcacheLength, std::span<const float> fifo,
                                            std::int64_t fifoLength) {
    const std::int64_t dims = config.preEncoderDims;
    const std::int64_t rows = config.spkcacheLen + config.fifoLen + sortformerToyChunkRows(config);
    std::vector<float> predictions(static_cast<std::size_t>(rows * kSortformerToySlots), 0.0f);
    const auto embeddingRow = [dims](std::span<const float> frames, std::int64_t row) {
        // Start and size are both limited to the span, so a row beyond its end gives an empty
        // span, and a partly present row a shorter one, instead of an invalid subspan.
        const std::int64_t start = std::min<std::int64_t>(row * dims, static_cast<std::int64_t>(frames.size()));
        const std::int64_t take = std::min<std::int64_t>(dims, static_cast<std::int64_t>(frames.size()) - start);
        return frames.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(take));
    };
    // One counter runs through the three loops. With 2 cache rows and 1 FIFO row, the first chunk
    // row lands in row 3.
    std::int64_t row = 0;
    // The clamp here and the one for the FIFO, with the cap in toySortformerChunkFrames, keep the
    // total within `rows` even for negative or oversized lengths.
    const std::int64_t cacheRows = std::clamp<std::int64_t>(spkcacheLength, 0, config.spkcacheLen);
    for (std::int64_t r = 0; r < cacheRows; ++r) sortformerToyPutRow(predictions, row++, embeddingRow(spkcache, r));
    const std::int64_t fifoRows = std::clamp<std::int64_t>(fifoLength, 0, config.fifoLen);
    for (std::int64_t r = 0; r < fifoRows; ++r) sortformerToyPutRow(predictions, row++, embeddingRow(fifo, r));
    // Embeddings are computed for the whole chunk, padding included, but just the first chunkRows
    // of them are scored.
    const std::vector<float> embeddings = toySortformerChunkEmbeddings(config, chunk);
    const std::int64_t chunkRows = toySortformerChunkFrames(config, chunkLength);
    for (std::int64_t r = 0; r < chunkRows; ++r) sortformerToyPutRow(predictions, row++, embeddingRow(embeddings, r));
    return predictions;
}

std::shared_ptr<testsupport::SyntheticModel> makeToySortformerModel(const SortformerConfig& config,
                                                                    const ToySortformerOptions& options) {
    const std::int64_t chunkRows = sortformerToyChunkRows(config);
    const std::int64_t packedRows = config.spkcacheLen + config.fifoLen + chunkRows;
    // One suffix serves all three names, so dropping it renames the outputs together.
    const std::string suffix = options.withoutOutSuffix ? "" : "_out";
    const std::string predsName = "speaker_preds" + suffix;
    const std::string lengthsName = "chunk_pre_encoder_lengths" + suffix;
    const std::string embsName = "chunk_pre_encoder_embs" + suffix;

    std::vector<FeatureDescription> inputs = {
        platform::ml::multiArrayFeature("chunk", {1, config.chunkMelFrames(), config.melFeatures},
                                        MultiArrayDataType::float32),
        platform::ml::multiArrayFeature("chunk_lengths", {1}, MultiArrayDataType::int32),
        platform::ml::multiArrayFeature("spkcache", {1, config.spkcacheLen, config.preEncoderDims},
                                        MultiArrayDataType::float32),
        platform::ml::multiArrayFeature("spkcache_lengths", {1}, MultiArrayDataType::int32),
        platform::ml::multiArrayFeature("fifo", {1, config.fifoLen, config.preEncoderDims},
                                        MultiArrayDataType::float32),
        platform::ml::multiArrayFeature("fifo_lengths", {1}, MultiArrayDataType::int32),
    };
    std::vector<FeatureDescription> outputs;
    if (!options.omitPredictions) {
        outputs.push_back(platform::ml::multiArrayFeature(predsName, {1, packedRows, kSortformerToySlots},
                                                          MultiArrayDataType::float32));
    }
    if (!options.omitLengths) {
        // An empty array has no fixed shape to declare.
        outputs.push_back(platform::ml::multiArrayFeature(
            lengthsName, options.emptyOutLengths ? MultiArray::Shape{} : MultiArray::Shape{1},
            MultiArrayDataType::int32));
        // With the suffix in use, the plain name is declared beside the empty array to carry the
        // length. Without the suffix both names would be the same, so nothing is added and the
        // length is left empty.
        if (options.emptyOutLengths && !options.withoutOutSuffix) {
            outputs.push_back(
                platform::ml::multiArrayFeature("chunk_pre_encoder_lengths", {1}, MultiArrayDataType::int32));
        }
    }
    if (!options.omitEmbeddings) {
        outputs.push_back(platform::ml::multiArrayFeature(embsName, {1, chunkRows, config.preEncoderDims},
                                                          MultiArrayDataType::float32));
    }

    platform::ml::ModelDescription description = testsupport::describedModel(std::move(inputs), std::move(outputs));
    // The raw text wins when both options are set and is stored unparsed, so it may be malformed
    // JSON. With neither set, the key is not added.
    if (options.rawCreatorDefined) {
        description.metadata[std::string(kCreatorDefinedMetadataKey)] = *options.rawCreatorDefined;
    } else if (options.metadata) {
        description.metadata[std::string(kCreatorDefinedMetadataKey)] = nlohmann::json(*options.metadata).dump();
    }

    // The closure outlives this call, so it captures by value; references to `config` or `options`
    // could dangle by the time a prediction runs.
    auto evaluate = [config, options, packedRows, chunkRows, predsName, lengthsName, embsName](
                        const FeatureProvider& input, ModelState*, PredictionContext& output) {
        // The chunk length is read even for a free model, because its lengths output must still be
        // right.
        const std::int64_t chunkLength = sortformerToyLength(input, "chunk_lengths");
        const std::int64_t frames = toySortformerChunkFrames(config, chunkLength);
        if (!options.omitPredictions) {
            MultiArray preds = sortformerToyArray(output, predsName, {1, packedRows, kSortformerToySlots}, MultiArrayDataType::float32);
            // A free model writes nothing into the array, which saves copying the inputs and
            // scoring the rows.
            if (!options.free) {
                // The lengths are passed on as they come in; the function limits them itself, so
                // out-of-range values behave the same here as in a direct call from a test.
                sortformerToyWrite(preds, toySortformerPredictions(config, sortformerToyFloats(input, "chunk"), chunkLength,
                                                         sortformerToyFloats(input, "spkcache"),
                                                         sortformerToyLength(input, "spkcache_lengths"), sortformerToyFloats(input, "fifo"),
                                                         sortformerToyLength(input, "fifo_lengths")));
            }
            output.setOutput(predsName, preds);
        }
        if (!options.omitLengths) {
            if (options.emptyOutLengths) {
                // The array has zero elements, so code that takes its first element without
                // looking at the count would read past its end.
                output.setOutput(lengthsName, MultiArray({0}, MultiArrayDataType::int32));
            }
            // The number goes under the plain name when the suffixed array is empty, and under the
            // normal name otherwise.
            const std::string plain =
                options.emptyOutLengths ? std::string("chunk_pre_encoder_lengths") : lengthsName;
            // This condition matches the one used for the declarations. It also keeps the empty
            // array from being replaced when the suffix is dropped, since both would then use one
            // name.
            if (!options.emptyOutLengths || !options.withoutOutSuffix) {
                MultiArray lengths = sortformerToyArray(output, plain, {1}, MultiArrayDataType::int32);
                // Counts the chunk's valid rows alone, without cache or FIFO: 9 mel frames at a
                // factor of 8 give 2.
                lengths.dataAs<std::int32_t>()[0] = static_cast<std::int32_t>(frames);
                output.setOutput(plain, lengths);
            }
        }
        if (!options.omitEmbeddings) {
            MultiArray embs =
                sortformerToyArray(output, embsName, {1, chunkRows, config.preEncoderDims}, MultiArrayDataType::float32);
            // The embeddings cover every chunk row, also those past the valid length; a reader has
            // to cut them by the lengths output.
            if (!options.free) sortformerToyWrite(embs, toySortformerChunkEmbeddings(config, sortformerToyFloats(input, "chunk")));
            output.setOutput(embsName, embs);
        }
    };
    return std::make_shared<testsupport::SyntheticModel>(std::move(description), std::move(evaluate));
}

}  // namespace coravox::sortformertest
