/*
 * Simulates the model in two forms: one takes a mel chunk with the speaker cache and FIFO, the
 * other (splitGraph) takes an already packed sequence with its masks. Both arrive at a packed
 * sequence and a count of used rows, which toyPredictions scores and emitToyOutputs writes, so
 * equal sequences give equal predictions in either form. ToyNemotron3Options decides which outputs
 * exist, their types and how they misbehave. The functions at the end make silence-embedding and
 * projection data, as floats and as raw bytes.
 */
#include "engine/diarization-streaming/testing/toy_nemotron3_models.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/ml/ml_error.h"
#include "platform/ml/model_description.h"

namespace coravox::nemotron3test {

namespace {

using platform::ml::FeatureDescription;
using platform::ml::FeatureProvider;
using platform::ml::ModelDescription;
using platform::ml::ModelState;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::PredictionContext;

constexpr std::int64_t kToyStackedValues = 1024;  // 8 mel frames of 128 values

// Row r of a [1, rows, columns] array (or [rows, columns]), read through its strides.
void readToyRow(const MultiArray& array, std::int64_t row, float* out, std::int64_t columns) {
    // Taking the last two strides serves both ranks, since a leading dimension of 1 adds no
    // offset. Where rows are padded, rowStride exceeds the column count, and stepping by columns
    // would drift into the padding.
    const auto& strides = array.strides();
    const std::int64_t rowStride = strides[strides.size() - 2];
    const std::int64_t columnStride = strides.back();
    if (array.dataType() == MultiArrayDataType::float32) {
        const float* base = array.dataAs<float>() + row * rowStride;
        for (std::int64_t c = 0; c < columns; ++c) out[c] = base[c * columnStride];
        return;
    }
    // Other element types are read one by one and converted; the index counts elements in row
    // order and has no stride in it.
    for (std::int64_t c = 0; c < columns; ++c) {
        out[c] = static_cast<float>(array.value(static_cast<std::size_t>(row * columns + c)));
    }
}

void writeToyValues(MultiArray& array, const std::vector<float>& values) {
    // A block copy is right only for dense float32 storage. Padded rows or another element type
    // need setValue for each element. Either way, the array must hold at least values.size()
    // elements.
    if (array.dataType() == MultiArrayDataType::float32 && array.isContiguous()) {
        std::copy(values.begin(), values.end(), array.dataAs<float>());
        return;
    }
    for (std::size_t i = 0; i < values.size(); ++i) array.setValue(i, values[i]);
}

// Length inputs are one-element arrays. The value comes back unchecked, so the caller clamps it to
// the capacity it belongs to.
std::int32_t toyLength(const FeatureProvider& input, std::string_view name) {
    return static_cast<std::int32_t>(testsupport::inputArray(input, name).value(std::size_t{0}));
}

FeatureDescription toyOutput(std::string name, MultiArray::Shape shape, MultiArrayDataType type,
                             const ToyNemotron3Options& options) {
    // Only the name is filled in, so code that inspects the description finds neither shape nor
    // type for this output.
    if (options.declareWithoutConstraint) {
        FeatureDescription description;
        description.name = std::move(name);
        return description;
    }
    // The rejecting toy's outputs have no fixed shape: the misfit shows when it writes them.
    return platform::ml::multiArrayFeature(std::move(name), options.rejectsBackings ? MultiArray::Shape{} : shape,
                                           type);
}

// Repeats each prediction row upsampleFactor times: with a factor of 8, rows 0 to 7 copy row 0 and
// row 8 copies row 1, as j / 8 picks the source. The size of preds must be a multiple of the
// speaker count.
std::vector<float> toyHighRes(const Nemotron3Config& config, const std::vector<float>& preds) {
    const std::int64_t k = config.numSpeakers;
    const std::int64_t rows = static_cast<std::int64_t>(preds.size()) / k;
    std::vector<float> hires(static_cast<std::size_t>(rows * config.upsampleFactor * k));
    for (std::int64_t j = 0; j < rows * config.upsampleFactor; ++j) {
        std::copy_n(preds.begin() + (j / config.upsampleFactor) * k, k, hires.begin() + j * k);
    }
    return hires;
}

// Both model forms finish here. A null embs means the form has no chunk embeddings to give, as
// with the split graph.
void emitToyOutputs(const Nemotron3Config& config, const ToyNemotron3Options& options, PredictionContext& output,
                    const std::vector<float>& preds, const std::vector<float>* embs) {
    const std::int64_t p = config.packedFrames();
    const std::int64_t k = config.numSpeakers;
    const auto emit = [&](const std::optional<MultiArrayDataType>& type, const char* name, MultiArray::Shape shape,
                          const std::vector<float>& values) {
        // An unset type means the output does not exist; makeToyNemotron3Model tests the same
        // option before declaring it.
        if (!type) return;
        // Dropping the leading 1 turns [1, p, k] into [p, k], so the array no longer fits a
        // backing of the usual three dimensions, while the element count stays the same.
        if (options.rejectsBackings) shape.erase(shape.begin());
        MultiArray array = output.makeOutput(name, shape, *type);
        writeToyValues(array, values);
        output.setOutput(name, platform::ml::FeatureValue(array));
    };
    emit(options.predsType, "speaker_preds", {1, p, k}, preds);
    emit(options.hiresType, "speaker_preds_10ms", {1, p * config.upsampleFactor, k}, toyHighRes(config, preds));
    if (embs)
        emit(options.embsType, "chunk_pre_encode_embs", {1, config.chunkEncFrames(), config.preEncoderDims}, *embs);
}

}  // namespace

// Squashes the value into 0 to 1, rising with it. The used term makes the sequence length matter,
// so a wrong row count shifts the scores even when the embeddings are right: value 0 gives about
// 0.55 with 10 used rows and 0.5 with none.
float toyScore(float value, std::int64_t used) {
    return 0.5f + 0.5f * std::tanh(value + 0.01f * static_cast<float>(used));
}

// Speaker s is scored from value s of each row's embedding, so a test steers a speaker through one
// element. Rows from used onwards stay 0, and a count above packedFrames is cut to it. This needs
// at least as many embedding values as speakers.
std::vector<float> toyPredictions(const Nemotron3Config& config, const std::vector<float>& packed, std::int64_t used) {
    const std::int64_t k = config.numSpeakers;
    const std::int64_t d = config.preEncoderDims;
    std::vector<float> preds(static_cast<std::size_t>(config.packedFrames() * k), 0.0f);
    for (std::int64_t i = 0; i < std::min(used, config.packedFrames()); ++i) {
        for (std::int64_t s = 0; s < k; ++s) preds[i * k + s] = toyScore(packed[i * d + s], used);
    }
    return preds;
}

// Stands in for the pre-encoder by copying the first d values of each stack of 8 mel frames. With
// d = 512, row 1 starts at value 1024 and holds mel frames 8 to 11.
std::vector<float> toyChunkEmbeddings(const Nemotron3Config& config, const std::vector<float>& chunk) {
    const std::int64_t d = config.preEncoderDims;
    std::vector<float> embs(static_cast<std::size_t>(config.chunkEncFrames() * d), 0.0f);
    for (std::int64_t t = 0; t < config.chunkEncFrames(); ++t) {
        for (std::int64_t c = 0; c < d; ++c) {
            const std::size_t at = static_cast<std::size_t>(t * kToyStackedValues + c);
            // Values past the end of a short chunk stay 0.
            if (at < chunk.size()) embs[t * d + c] = chunk[at];
        }
    }
    return embs;
}

std::shared_ptr<testsupport::SyntheticModel> makeToyNemotron3Model(const Nemotron3Config& config,
                                                                   const ToyNemotron3Options& options) {
    const std::int64_t p = config.packedFrames();
    const std::int64_t d = config.preEncoderDims;
    const std::int64_t k = config.numSpeakers;
    ModelDescription description;
    std::vector<FeatureDescription> outputs;
    if (options.predsType) outputs.push_back(toyOutput("speaker_preds", {1, p, k}, *options.predsType, options));
    if (options.hiresType) {
        outputs.push_back(
            toyOutput("speaker_preds_10ms", {1, p * config.upsampleFactor, k}, *options.hiresType, options));
    }

    // This branch returns by itself, so the split graph never declares the chunk embeddings, even
    // when embsType is set.
    if (config.splitGraph) {
        description.inputDescriptionsByName = platform::ml::describe({
            platform::ml::multiArrayFeature("packed", {1, p, d}, MultiArrayDataType::float32),
            platform::ml::multiArrayFeature("attn_bias", {1, 1, 1, p}, MultiArrayDataType::float32),
            platform::ml::multiArrayFeature("output_mask", {1, p, 1}, MultiArrayDataType::float32),
        });
        description.outputDescriptionsByName = platform::ml::describe(std::move(outputs));
        return std::make_shared<testsupport::SyntheticModel>(
            std::move(description),
            [config, options](const FeatureProvider& input, ModelState*, PredictionContext& output) {
                const std::int64_t rows = config.packedFrames();
                const std::int64_t dims = config.preEncoderDims;
                const MultiArray packed = testsupport::inputArray(input, "packed");
                const MultiArray bias = testsupport::inputArray(input, "attn_bias");
                const MultiArray mask = testsupport::inputArray(input, "output_mask");
                std::vector<float> sequence(static_cast<std::size_t>(rows * dims));
                std::int64_t used = 0;
                for (std::int64_t i = 0; i < rows; ++i) {
                    const bool occupied = mask.value(static_cast<std::size_t>(i)) == 1.0;
                    // The two inputs describe the same occupancy: a mask of 1 requires a bias of
                    // exactly 0, and a row with another mask value exactly -30000. A mismatch
                    // fails the prediction with the row number instead of giving plausible scores.
                    const double expected = occupied ? 0.0 : -30000.0;
                    if (bias.value(static_cast<std::size_t>(i)) != expected) {
                        throw platform::ml::MLError(platform::ml::MLError::Kind::predictionFailed,
                                                    "attn_bias disagrees with output_mask at row " + std::to_string(i));
                    }
                    // Only the number of occupied rows is kept, not their places. toyPredictions
                    // scores the first used rows, so the occupied ones have to come first.
                    used += occupied;
                    readToyRow(packed, i, sequence.data() + i * dims, dims);
                }
                emitToyOutputs(config, options, output, toyPredictions(config, sequence, used), nullptr);
            });
    }

    if (options.embsType) {
        outputs.push_back(
            toyOutput("chunk_pre_encode_embs", {1, config.chunkEncFrames(), d}, *options.embsType, options));
    }
    // The cache and FIFO are declared at full capacity; the length inputs say how many of their
    // rows count.
    description.inputDescriptionsByName = platform::ml::describe({
        platform::ml::multiArrayFeature("chunk", {1, config.chunkMelFrames(), config.melFeatures},
                                        MultiArrayDataType::float32),
        platform::ml::multiArrayFeature("chunk_lengths", {1}, MultiArrayDataType::int32),
        platform::ml::multiArrayFeature("spkcache", {1, config.spkcacheLen, d}, MultiArrayDataType::float32),
        platform::ml::multiArrayFeature("spkcache_lengths", {1}, MultiArrayDataType::int32),
        platform::ml::multiArrayFeature("fifo", {1, config.fifoLen, d}, MultiArrayDataType::float32),
        platform::ml::multiArrayFeature("fifo_lengths", {1}, MultiArrayDataType::int32),
    });
    description.outputDescriptionsByName = platform::ml::describe(std::move(outputs));
    return std::make_shared<testsupport::SyntheticModel>(
        std::move(description),
        [config, options](const FeatureProvider& input, ModelState*, PredictionContext& output) {
            const std::int64_t dims = config.preEncoderDims;
            const MultiArray chunkArray = testsupport::inputArray(input, "chunk");
            std::vector<float> chunk(static_cast<std::size_t>(config.chunkMelFrames() * config.melFeatures));
            for (std::int64_t f = 0; f < config.chunkMelFrames(); ++f) {
                readToyRow(chunkArray, f, chunk.data() + f * config.melFeatures, config.melFeatures);
            }
            // Embeddings are made for the whole chunk and written out whole, while only the first
            // valid rows enter the packed sequence below.
            const std::vector<float> embs = toyChunkEmbeddings(config, chunk);
            // Clamping keeps a negative or oversized length from reading outside the cache array.
            const std::int64_t cacheRows =
                std::clamp<std::int64_t>(toyLength(input, "spkcache_lengths"), 0, config.spkcacheLen);
            const std::int64_t fifoRows = std::clamp<std::int64_t>(toyLength(input, "fifo_lengths"), 0, config.fifoLen);
            const std::int64_t s = config.subsamplingFactor;
            // Rounds up, so a partly filled encoder frame counts: with a subsampling factor of 8,
            // 17 mel frames give (17 + 7) / 8 = 3.
            const std::int64_t valid =
                std::clamp<std::int64_t>((toyLength(input, "chunk_lengths") + s - 1) / s, 0, config.chunkEncFrames());
            // The packed sequence the split graph would get.
            std::vector<float> sequence(static_cast<std::size_t>(config.packedFrames() * dims), 0.0f);
            const MultiArray cache = testsupport::inputArray(input, "spkcache");
            const MultiArray fifo = testsupport::inputArray(input, "fifo");
            // Runs on through the three loops, closing the gaps that unused capacity leaves. With
            // 4 cache, 2 FIFO and 3 chunk rows, they land at 0 to 3, 4 to 5 and 6 to 8, and row
            // ends at 9, the used count passed on below. The order cache, FIFO, chunk has to match
            // what packs the split graph's input.
            std::int64_t row = 0;
            for (std::int64_t i = 0; i < cacheRows; ++i, ++row)
                readToyRow(cache, i, sequence.data() + row * dims, dims);
            for (std::int64_t i = 0; i < fifoRows; ++i, ++row) readToyRow(fifo, i, sequence.data() + row * dims, dims);
            for (std::int64_t i = 0; i < valid; ++i, ++row) {
                std::copy_n(embs.begin() + i * dims, dims, sequence.begin() + row * dims);
            }
            emitToyOutputs(config, options, output, toyPredictions(config, sequence, row), &embs);
        });
}

// A ramp gives each position its own value (index 0 is -0.5, index 100 about -0.4), so shifted or
// truncated data can be told apart. A negative count gives an empty vector.
std::vector<float> toySilenceEmbedding(std::int64_t count) {
    std::vector<float> values(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = -0.5f + 0.001f * static_cast<float>(i);
    return values;
}

// The floats as they lie in memory, 4 bytes each, followed by filler. A count of 2 with 3 trailing
// bytes gives 11 bytes, a size that is no whole number of floats.
std::string toySilenceEmbeddingBytes(std::int64_t count, std::size_t trailing) {
    const std::vector<float> values = toySilenceEmbedding(count);
    std::string bytes(values.size() * 4 + trailing, '\x7f');
    std::memcpy(bytes.data(), values.data(), values.size() * 4);
    return bytes;
}

// A 1024 × 512 matrix in row order with ones on the diagonal of its upper half, the second at
// index 513, and zeros in the lower half. Multiplying a 1024-value row vector by it keeps the
// first 512 values and drops the rest, so the expected projection can be read off the input.
std::vector<float> toySelectionProjection() {
    std::vector<float> matrix(1024 * 512, 0.0f);
    for (std::size_t d = 0; d < 512; ++d) matrix[d * 512 + d] = 1.0f;
    return matrix;
}

// The same matrix as raw float bytes in memory order, 1024 × 512 × 4 = 2097152 of them.
std::string toySelectionProjectionBytes() {
    const std::vector<float> matrix = toySelectionProjection();
    std::string bytes(matrix.size() * 4, '\0');
    std::memcpy(bytes.data(), matrix.data(), bytes.size());
    return bytes;
}

}  // namespace coravox::nemotron3test
