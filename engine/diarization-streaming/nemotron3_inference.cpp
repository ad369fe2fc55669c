/*
 * Runs one chunk through the diarization model and returns speaker predictions, chunk embeddings
 * and the time spent in each phase. The monolithic path hands chunk, speaker cache and FIFO to the
 * graph as separate inputs with their lengths. The split path does the pre-encoding itself and
 * packs the three into one array without gaps. Both check the sizes first, since the input arrays
 * are preallocated and reused from call to call, then fill, predict and copy the outputs out as
 * floats. They share the prediction options, from which the first failed prediction removes the
 * output backings for good.
 */
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <string>

#include "engine/diarization-streaming/nemotron3_models.h"
#include "engine/diarization-streaming/nemotron3_state_updater.h"
#include "engine/foundation/system/elapsed_time.h"
#include "platform/ml/feature_provider.h"
#include "platform/ml/float16.h"

namespace coravox {

namespace {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using N3Clock = std::chrono::steady_clock;

// Being [[noreturn]], it lets a check stand as a plain statement: nothing after a failed check is
// reached.
[[noreturn]] void n3infReject(const std::string& message) { throw Nemotron3Error::invalidState(message); }

// The callers' lengths decide how much of the preallocated arrays is read and written, so each
// is checked against what the array and the list really hold before anything is touched.
void n3infCheckLength(std::int64_t length, std::int64_t capacity, const char* what) {
    // The capacity itself is allowed: with 40 frames, 40 passes and 41 is refused as "outside
    // 0...40".
    if (length < 0 || length > capacity)
        n3infReject(std::string(what) + " " + std::to_string(length) + " outside 0..." + std::to_string(capacity));
}

// Lists may be longer than needed, since state lists are often allocated at full capacity. The
// test for need > 0 comes first because a negative number cast to an unsigned type would turn into
// a huge requirement.
void n3infCheckList(std::size_t have, std::int64_t need, const char* what) {
    if (need > 0 && have < static_cast<std::size_t>(need))
        n3infReject(std::string(what) + " holds " + std::to_string(have) + " values, needs " +
                    std::to_string(need));
}

// Number of frames (the middle dimension) of a [1, frames, width] model array of `width` columns.
std::int64_t n3infFrames(const MultiArray& array, std::int64_t width, const char* what) {
    const auto& shape = array.shape();
    if (shape.size() != 3 || shape[0] != 1 || shape[2] != width)
        n3infReject(std::string("model array ") + what + " does not match the configuration");
    return shape[1];
}

// The lengths are checked before the lists, so the products below are built from values already
// known to be in range. Three cache frames need 3 × 512 = 1536 floats; anything after those is
// ignored.
void n3infCheckStateSizes(const Nemotron3StreamingState& state, std::int64_t spkcacheFrames,
                          std::int64_t fifoFrames) {
    const std::int64_t dims = Nemotron3Config::preEncoderDims;
    n3infCheckLength(state.spkcacheLength, spkcacheFrames, "spkcacheLength");
    n3infCheckLength(state.fifoLength, fifoFrames, "fifoLength");
    n3infCheckList(state.spkcache.size(), state.spkcacheLength * dims, "spkcache");
    n3infCheckList(state.fifo.size(), state.fifoLength * dims, "fifo");
}

// A length input may have another element type than int32; then it is written through a double,
// which holds frame counts exactly.
void n3infStoreLength(MultiArray& array, std::int64_t value) {
    if (array.count() < 1) n3infReject("length array is empty");
    if (array.dataType() == MultiArrayDataType::int32) {
        array.dataAs<std::int32_t>()[0] = static_cast<std::int32_t>(value);
    } else {
        array.setValue(std::size_t{0}, static_cast<double>(value));
    }
}

// One row of `count` elements starting `offset` elements after the array's first one, `step`
// elements apart, appended as floats.
void n3infReadRow(const MultiArray& array, std::int64_t offset, std::int64_t count, std::int64_t step,
                  float* out) {
    // Adjacent elements can be copied or converted as a block. Offsets and steps count elements,
    // not bytes, because they are added to typed pointers.
    if (step == 1) {
        switch (array.dataType()) {
        case MultiArrayDataType::float32:
            std::memcpy(out, array.dataAs<float>() + offset, static_cast<std::size_t>(count) * sizeof(float));
            return;
        case MultiArrayDataType::float16:
            platform::ml::convertFloat16ToFloat32(array.dataAs<platform::ml::Float16>() + offset, out,
                                                  static_cast<std::size_t>(count));
            return;
        case MultiArrayDataType::float64: {
            const double* row = array.dataAs<double>() + offset;
            for (std::int64_t i = 0; i < count; ++i) out[i] = static_cast<float>(row[i]);
            return;
        }
        case MultiArrayDataType::int32: {
            const std::int32_t* row = array.dataAs<std::int32_t>() + offset;
            for (std::int64_t i = 0; i < count; ++i) out[i] = static_cast<float>(row[i]);
            return;
        }
        }
    }
    // Strided rows, element by element.
    for (std::int64_t i = 0; i < count; ++i) {
        switch (array.dataType()) {
        case MultiArrayDataType::float32: out[i] = array.dataAs<float>()[offset + i * step]; break;
        case MultiArrayDataType::float16:
            out[i] = platform::ml::float16ToFloat32(array.dataAs<platform::ml::Float16>()[offset + i * step]);
            break;
        case MultiArrayDataType::float64: out[i] = static_cast<float>(array.dataAs<double>()[offset + i * step]); break;
        case MultiArrayDataType::int32:
            out[i] = static_cast<float>(array.dataAs<std::int32_t>()[offset + i * step]);
            break;
        }
    }
}

// Row-major Float32 copy of any model output, whatever its element type and strides.
std::vector<float> n3infFloatValues(const MultiArray& array) {
    const auto& shape = array.shape();
    const auto& strides = array.strides();
    const std::size_t count = array.count();
    std::vector<float> out(count);
    // An empty output returns before its last dimension and stride are used.
    if (count == 0) return out;
    const std::size_t rank = shape.size();
    const std::int64_t lastStride = strides[rank - 1];
    if (lastStride == 1 && array.dataType() == MultiArrayDataType::float32) {
        bool leadingOnes = rank >= 2;
        // All dimensions but the last two must be 1, so that the array is a single matrix; for [1,
        // 37, 8] only the first is looked at. The test is written d + 2 < rank because rank - 2
        // would wrap around for a small unsigned rank.
        for (std::size_t d = 0; leadingOnes && d + 2 < rank; ++d) leadingOnes = shape[d] == 1;
        if (leadingOnes) {
            const std::int64_t rows = shape[rank - 2];
            const std::int64_t columns = shape[rank - 1];
            // Rows may be padded. With 8 columns and a row stride of 16, rows are read at 0, 16
            // and 32 and written at 0, 8 and 16, so one copy of the whole block would take in the
            // padding.
            const std::int64_t rowStride = strides[rank - 2];
            const float* source = array.dataAs<float>();
            for (std::int64_t r = 0; r < rows; ++r)
                std::memcpy(out.data() + r * columns, source + r * rowStride,
                            static_cast<std::size_t>(columns) * sizeof(float));
            return out;
        }
        // Reached by Float32 arrays with more than one matrix, such as [2, 3, 4]; without gaps one
        // copy is enough.
        if (array.isContiguous()) {
            std::memcpy(out.data(), array.dataAs<float>(), count * sizeof(float));
            return out;
        }
    }
    // Every other layout: row by row over the outer indices, each row converted to Float32.
    const std::int64_t columns = shape[rank - 1];
    // Works as an odometer over the outer dimensions; its last entry stays 0, because n3infReadRow
    // covers the columns.
    std::vector<std::int64_t> index(rank, 0);
    for (std::size_t produced = 0; produced < count; produced += static_cast<std::size_t>(columns)) {
        std::int64_t offset = 0;
        for (std::size_t d = 0; d + 1 < rank; ++d) offset += index[d] * strides[d];
        n3infReadRow(array, offset, columns, lastStride, out.data() + produced);
        // Advances the second-last dimension and carries to the left. For shape [2, 3, 4], index
        // (0, 2) becomes (0, 3), wraps to (0, 0) and carries to (1, 0). Decrementing inside the
        // condition keeps the unsigned counter from running below zero.
        for (std::size_t d = rank - 1; d-- > 0;) {
            if (++index[d] < shape[d]) break;
            index[d] = 0;
        }
    }
    return out;
}

// Predicts with the output backings and, if that throws, once more without them. Whatever the
// cause, a failure with backings set leads to one retry, so a model that always fails is called
// twice for the first chunk and once for each later one.
std::shared_ptr<platform::ml::FeatureProvider> n3infPredict(Nemotron3Models& models,
                                                            const platform::ml::FeatureProvider& provider) {
    auto& options = *models.predictionOptions;
    try {
        return models.model->prediction(provider, options);
    } catch (const std::exception& error) {
        // Without backings there is nothing left to change, so the error goes to the caller as it
        // is; the bare throw keeps its type.
        if (options.outputBackings.empty()) throw;
        Nemotron3Models::logger().warning(std::string("Output backings rejected (") + error.what() +
                                          "); retrying without them");
    }
    // The options are shared by every copy of the models, so no later chunk offers the backings again.
    options.outputBackings.clear();
    // The retry stands outside the try block, so its exception reaches the caller directly.
    return models.model->prediction(provider, options);
}

// y (rows × 512) = x (rows × stacked) · w (stacked × 512). The 2 MB matrix is streamed once per
// chunk (weight row outermost) while the output rows stay in cache.
void n3infAccumulateRow(float* __restrict y, const float* __restrict w, float x) {
    // The __restrict pointers promise that y and w don't overlap, which lets the compiler
    // vectorise the loop. A caller must keep that promise.
    for (std::int64_t d = 0; d < Nemotron3Config::preEncoderDims; ++d) y[d] += x * w[d];
}

// Adds to y, so the caller has to pass zeroed rows. With 1024 stacked values, row 2 and k = 5 read
// x[2053] and scale the weight row that starts at 5 × 512 = 2560.
void n3infProject(const float* x, const float* w, float* y, std::int64_t rows, std::int64_t stacked) {
    constexpr std::int64_t dims = Nemotron3Config::preEncoderDims;
    for (std::int64_t k = 0; k < stacked; ++k)
        for (std::int64_t row = 0; row < rows; ++row)
            n3infAccumulateRow(y + row * dims, w + k * dims, x[row * stacked + k]);
}

// Prefers the array the model returned and falls back to the preallocated buffer if the result has
// none under that name. After a rejection the model makes its own arrays, whose shape may differ
// from the buffer.
MultiArray n3infOutput(const platform::ml::FeatureProvider& result, const char* name, const MultiArray& backing) {
    if (auto array = result.multiArrayValue(name)) return *array;
    return backing;
}

}  // namespace

Nemotron3Models::Output Nemotron3Models::run(std::span<const float> chunk, std::int64_t chunkLength,
                                             const Nemotron3StreamingState& state, const Nemotron3Config& config) {
    const std::int64_t dims = Nemotron3Config::preEncoderDims;
    const std::int64_t chunkFrames = n3infFrames(chunkArray, Nemotron3Config::melFeatures, "chunk");
    // The smaller of array size and configured size is the limit, so a config that doesn't belong
    // to these arrays can't cause an access past either.
    n3infCheckLength(chunkLength, std::min(chunkFrames, config.chunkMelFrames()), "chunkLength");
    n3infCheckStateSizes(state, std::min(n3infFrames(spkcacheArray, dims, "spkcache"), config.spkcacheLen),
                         std::min(n3infFrames(fifoArray, dims, "fifo"), config.fifoLen));

    Output out;
    auto clock = N3Clock::now();
    // The lists go in as they are, with no cut at the valid frames; the three length inputs tell
    // the graph how much of each counts. A chunk list shorter than the array is accepted here,
    // while runSplit refuses it.
    memoryOptimizer->optimizedCopy(chunk, chunkArray, 0, true);
    memoryOptimizer->optimizedCopy(std::span<const float>(state.spkcache), spkcacheArray, 0, true);
    memoryOptimizer->optimizedCopy(std::span<const float>(state.fifo), fifoArray, 0, true);
    n3infStoreLength(chunkLengthArray, chunkLength);
    n3infStoreLength(spkcacheLengthArray, state.spkcacheLength);
    n3infStoreLength(fifoLengthArray, state.fifoLength);
    platform::ml::DictionaryFeatureProvider provider({{"chunk", chunkArray},
                                                      {"chunk_lengths", chunkLengthArray},
                                                      {"spkcache", spkcacheArray},
                                                      {"spkcache_lengths", spkcacheLengthArray},
                                                      {"fifo", fifoArray},
                                                      {"fifo_lengths", fifoLengthArray}});
    out.inputPrepSeconds = elapsedSeconds(clock);
    clock = N3Clock::now();

    auto result = n3infPredict(*this, provider);
    out.predictSeconds = elapsedSeconds(clock);
    clock = N3Clock::now();

    const MultiArray preds = n3infOutput(*result, "speaker_preds", predsBacking);
    const MultiArray hires = n3infOutput(*result, "speaker_preds_10ms", hiresBacking);
    // Unlike the two prediction outputs, the embeddings buffer is optional, so the result, the
    // buffer and finally an error are tried in turn.
    std::optional<MultiArray> embs = result->multiArrayValue("chunk_pre_encode_embs");
    if (!embs) embs = embsBacking;
    if (!embs) throw Nemotron3Error::inferenceFailed("Missing chunk_pre_encode_embs output");
    // The values are copied into vectors of their own, because the backing buffers can be written
    // again by the next chunk.
    out.predictions = n3infFloatValues(preds);
    out.highResPredictions = n3infFloatValues(hires);
    out.chunkEmbeddings = n3infFloatValues(*embs);
    const std::int64_t s = Nemotron3Config::subsamplingFactor;
    // Rounds up, so a partly filled encoder frame counts: 17 mel frames give 3, and 0 gives 0.
    out.chunkLength = (chunkLength + s - 1) / s;
    out.readbackSeconds = elapsedSeconds(clock);
    return out;
}

Nemotron3Models::Output Nemotron3Models::runSplit(std::span<const float> chunk, std::int64_t chunkLength,
                                                  const Nemotron3StreamingState& state,
                                                  const Nemotron3Config& config) {
    if (!packedArray || !attnBiasArray || !outputMaskArray || !preEncodeProjection)
        throw Nemotron3Error::invalidState("runSplit called on a non-split configuration");

    const std::int64_t dims = Nemotron3Config::preEncoderDims;
    const std::int64_t s = Nemotron3Config::subsamplingFactor;
    const std::int64_t stacked = s * Nemotron3Config::melFeatures;  // one projection row per stacked mel value
    const std::int64_t t = config.chunkEncFrames();
    const std::int64_t p = config.packedFrames();
    // Every size the packing uses must fit the arrays it writes and the lists it reads.
    if (preEncodeProjection->size() != static_cast<std::size_t>(stacked * dims))
        n3infReject("the projection does not match the configuration");
    if (t < 0 || config.spkcacheLen < 0 || config.fifoLen < 0)
        n3infReject("negative frame counts in the configuration");
    // n3infFrames runs first and throws unless the array has three dimensions, so strides()[2]
    // exists when it is read. Columns must be adjacent because rows are copied as blocks, but rows
    // may be padded. Bias and mask are filled in one go and must have no gaps.
    if (n3infFrames(*packedArray, dims, "packed") != p || attnBiasArray->count() != static_cast<std::size_t>(p) ||
        outputMaskArray->count() != static_cast<std::size_t>(p) || !attnBiasArray->isContiguous() ||
        !outputMaskArray->isContiguous() || attnBiasArray->dataType() != MultiArrayDataType::float32 ||
        outputMaskArray->dataType() != MultiArrayDataType::float32 ||
        packedArray->dataType() != MultiArrayDataType::float32 || packedArray->strides()[2] != 1)
        n3infReject("split-graph arrays do not match the configuration");
    n3infCheckLength(chunkLength, config.chunkMelFrames(), "chunkLength");
    // The full chunk is required even if chunkLength is small, since the projection covers all t
    // rows: 5 rows of 1024 values need 5120 floats.
    n3infCheckList(chunk.size(), t * stacked, "chunk");
    n3infCheckStateSizes(state, config.spkcacheLen, config.fifoLen);

    Output out;
    auto clock = N3Clock::now();

    // Pre-encode projection: [T × 1024] · [1024 × D], rows of the chunk being S stacked mel frames.
    std::vector<float> projected(static_cast<std::size_t>(t * dims), 0.0f);
    n3infProject(chunk.data(), preEncodeProjection->data(), projected.data(), t, stacked);

    // Only the valid chunk rows are packed. With 3 cache frames, 2 FIFO frames and chunkLength 9,
    // valid is 2 and used is 7.
    const std::int64_t valid = (chunkLength + s - 1) / s;
    const std::int64_t used = state.spkcacheLength + state.fifoLength + valid;
    MultiArray& packed = *packedArray;
    float* base = packed.dataAs<float>();
    const std::int64_t rowStride = packed.strides()[1];
    auto copyRows = [&](std::int64_t firstRow, const float* source, std::int64_t rows) {
        for (std::int64_t r = 0; r < rows; ++r)
            std::memcpy(base + (firstRow + r) * rowStride, source + r * dims,
                        static_cast<std::size_t>(dims) * sizeof(float));
    };
    // Each block starts where the valid rows of the one before end, not at its capacity, so the
    // rows below `used` have no gaps.
    copyRows(0, state.spkcache.data(), state.spkcacheLength);
    copyRows(state.spkcacheLength, state.fifo.data(), state.fifoLength);
    copyRows(state.spkcacheLength + state.fifoLength, projected.data(), valid);
    // The array still holds the rows of the previous chunk, so everything past the used rows has
    // to be cleared on each call.
    for (std::int64_t r = used; r < p; ++r)
        std::fill_n(base + r * rowStride, static_cast<std::size_t>(dims), 0.0f);

    float* bias = attnBiasArray->dataAs<float>();
    float* mask = outputMaskArray->dataAs<float>();
    // Bias and mask are rewritten in full because `used` changes from chunk to chunk. With 7 of 37
    // rows used, the first 7 get bias 0 and mask 1, the other 30 get -30000 and 0.
    std::fill_n(bias, used, 0.0f);
    std::fill_n(bias + used, p - used, -30000.0f);
    std::fill_n(mask, used, 1.0f);
    std::fill_n(mask + used, p - used, 0.0f);

    platform::ml::DictionaryFeatureProvider provider(
        {{"packed", packed}, {"attn_bias", *attnBiasArray}, {"output_mask", *outputMaskArray}});
    out.inputPrepSeconds = elapsedSeconds(clock);
    clock = N3Clock::now();

    auto result = n3infPredict(*this, provider);
    out.predictSeconds = elapsedSeconds(clock);
    clock = N3Clock::now();

    out.predictions = n3infFloatValues(n3infOutput(*result, "speaker_preds", predsBacking));
    out.highResPredictions = n3infFloatValues(n3infOutput(*result, "speaker_preds_10ms", hiresBacking));
    // The embeddings are the projection computed above, all t rows including those past `valid`,
    // so this graph needs no embeddings output. The move must come after the rows were packed from
    // this vector.
    out.chunkEmbeddings = std::move(projected);
    out.chunkLength = valid;
    out.readbackSeconds = elapsedSeconds(clock);
    return out;
}

}  // namespace coravox
