/*
 * Copies model arrays into plain floats or straight into a decode state's buffers, and clears
 * auxiliary files after a failed load. Both array paths walk the source as innermost lines: the
 * outer strides give a line's storage offset, and the values within it lie side by side. That is
 * why an innermost stride other than 1 is refused before anything is read. Seeding checks both
 * caches first and then fills a key and a value buffer for each layer.
 */
#include "engine/tts-chatterbox/chatterbox_coreml_support.h"

#include "engine/foundation/core/asr_error.h"

#include <algorithm>
#include <cstddef>
#include <system_error>

#include "engine/hub/download/download_types.h"
#include "engine/hub/download/model_hub.h"
#include "platform/ml/float16.h"

namespace coravox::ChatterboxCoreMLSupport {

using platform::ml::Float16;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace {

// Marked noreturn because callers carry on as if the type were float16 or float32 once their check
// has passed.
[[noreturn]] void chatterboxUnreadableType(MultiArrayDataType type) {
    throw ChatterboxError::processingFailed("unexpected MLMultiArray dataType " +
                                            std::to_string(platform::ml::rawValue(type)));
}

// Reading a line through a raw pointer needs neighbouring values to be adjacent. An array without
// dimensions has no strides and is refused too.
void chatterboxCheckInnerStride(const MultiArray& array) {
    const MultiArray::Shape& strides = array.strides();
    if (strides.empty() || strides.back() != 1) {
        throw ChatterboxError::processingFailed("innermost stride " + platform::ml::describeShape(strides) +
                                                " unsupported");
    }
}

// Counts logical values, not storage elements, so padding is left out: shape [3, 4] with strides
// [6, 1] gives 12. One zero dimension makes the count 0.
std::int64_t chatterboxValueCount(const MultiArray& array) {
    std::int64_t total = 1;
    for (const std::int64_t dimension : array.shape()) total *= dimension;
    return total;
}

// Never below 1, because the seeding loop divides by it.
std::int64_t chatterboxInnerLength(const MultiArray& array) {
    return array.shape().empty() ? 1 : std::max<std::int64_t>(array.shape().back(), 1);
}

// The storage offset of line r, the lines being the innermost runs in row-major order.
std::int64_t chatterboxLineOffset(const MultiArray& array, std::int64_t r) {
    const MultiArray::Shape& shape = array.shape();
    const MultiArray::Shape& strides = array.strides();
    std::int64_t offset = 0;
    // Peels the indices off r from the second-innermost dimension outwards. With shape [2, 2, 2]
    // and strides [8, 3, 1], r = 3 gives 1 × 3, then 1 × 8, so the line starts at 11. With fewer
    // than two dimensions the loop is skipped and the offset stays 0.
    for (std::size_t d = shape.size() >= 2 ? shape.size() - 1 : 0; d-- > 0;) {
        offset += (r % shape[d]) * strides[d];
        r /= shape[d];
    }
    return offset;
}

// Writes values start ..< start + count of `source`, in row-major order, into the state buffer
// `name` as float16, a line at a time straight from the source's storage: float16 values are
// copied as they are, so no float copy of a cache is ever made.
void chatterboxSeedBuffer(platform::ml::ModelState& state, const std::string& name, const MultiArray& source,
                          std::size_t start, std::size_t count) {
    MultiArray buffer = state.multiArray(name);
    // Checked before any write, because the contiguous paths below write through a raw pointer
    // that has no bounds of its own.
    if (buffer.dataType() != MultiArrayDataType::float16 || buffer.count() < count) {
        throw ChatterboxError::processingFailed("state " + name + " holds " + std::to_string(buffer.count()) + " " +
                                                std::string(platform::ml::dataTypeName(buffer.dataType())) +
                                                " values, expected at least " + std::to_string(count) + " float16");
    }
    const bool halves = source.dataType() == MultiArrayDataType::float16;
    // Null marks a buffer with gaps between its values, which must be written by index instead of
    // as one run.
    Float16* destination = buffer.isContiguous() ? buffer.dataAs<Float16>() : nullptr;
    const auto inner = static_cast<std::size_t>(chatterboxInnerLength(source));
    std::vector<float> line;
    for (std::size_t written = 0; written < count;) {
        const std::size_t flat = start + written;
        const std::size_t column = flat % inner;
        // A step ends at the end of the source line or of the slice, whichever comes first. With
        // lines of 4, start 6 and count 6, the first step takes 2 values from column 2 and the
        // next takes a full line of 4.
        const std::size_t n = std::min(inner - column, count - written);
        const auto offset = static_cast<std::size_t>(chatterboxLineOffset(source, static_cast<std::int64_t>(flat / inner))) + column;
        // Only float16 and float32 sources may get here. The caller has ruled out other types, so
        // anything that is not float16 is read as float.
        if (destination && halves) {
            const Float16* from = source.dataAs<Float16>() + offset;
            std::copy(from, from + n, destination + written);
        } else if (destination) {
            platform::ml::convertFloat32ToFloat16(source.dataAs<float>() + offset, destination + written, n);
        } else {
            line.resize(n);
            if (halves) {
                platform::ml::convertFloat16ToFloat32(source.dataAs<Float16>() + offset, line.data(), n);
            } else {
                std::copy(source.dataAs<float>() + offset, source.dataAs<float>() + offset + n, line.data());
            }
            // setValue takes the logical index, so the buffer's own strides are respected.
            // Widening float16 to float and then to double loses nothing, so half-precision values
            // arrive unchanged on this path as well.
            for (std::size_t k = 0; k < n; ++k) buffer.setValue(written + k, static_cast<double>(line[k]));
        }
        written += n;
    }
}

}  // namespace

std::vector<float> floats(const MultiArray& array) {
    const MultiArray::Shape& shape = array.shape();
    const MultiArray::Shape& strides = array.strides();
    std::int64_t total = 1;
    for (std::int64_t dimension : shape) total *= dimension;
    const std::int64_t inner = shape.empty() ? 1 : shape.back();
    if (strides.empty() || strides.back() != 1) {
        throw ChatterboxError::processingFailed("innermost stride " + platform::ml::describeShape(strides) +
                                                " unsupported");
    }
    std::vector<float> result(static_cast<std::size_t>(total), 0.0f);
    // An innermost dimension of 0 makes total 0; the max keeps the division defined and yields no
    // rows.
    const std::int64_t rows = total / std::max<std::int64_t>(inner, 1);
    const MultiArrayDataType type = array.dataType();
    for (std::int64_t r = 0; r < rows; ++r) {
        std::int64_t offset = 0;
        std::int64_t rest = r;
        for (std::size_t d = shape.size() >= 2 ? shape.size() - 1 : 0; d-- > 0;) {
            offset += (rest % shape[d]) * strides[d];
            rest /= shape[d];
        }
        // The result is packed, so row r starts at r * inner however far apart the source rows
        // lie.
        float* destination = result.data() + r * inner;
        if (type == MultiArrayDataType::float16) {
            platform::ml::convertFloat16ToFloat32(array.dataAs<Float16>() + offset, destination,
                                                  static_cast<std::size_t>(inner));
        } else if (type == MultiArrayDataType::float32) {
            const float* source = array.dataAs<float>() + offset;
            std::copy(source, source + inner, destination);
        }
    }
    // For other types the loop has written nothing, and this throw keeps the zero-filled result
    // from being returned. A bad stride is reported first, since it was checked above.
    if (type != MultiArrayDataType::float16 && type != MultiArrayDataType::float32) chatterboxUnreadableType(type);
    return result;
}

void seedDecodeState(platform::ml::ModelState& state, const MultiArray& keyCache, const MultiArray& valueCache,
                     std::int64_t layers, std::int64_t layerElements) {
    // What floats() would refuse, in its order, without reading a value.
    for (const MultiArray* cache : {&keyCache, &valueCache}) {
        chatterboxCheckInnerStride(*cache);
        const MultiArrayDataType type = cache->dataType();
        if (type != MultiArrayDataType::float16 && type != MultiArrayDataType::float32) chatterboxUnreadableType(type);
    }
    // Placed after the layout and type checks, so an unreadable cache is refused even when there
    // is nothing to seed.
    if (layers <= 0) return;
    const auto perLayer = static_cast<std::size_t>(std::max<std::int64_t>(layerElements, 0));
    const std::size_t expected = static_cast<std::size_t>(layers) * perLayer;
    // Both caches are measured before the first write, so a short value cache leaves the key
    // buffers untouched too. For 2 layers of 6 values each cache must hold at least 12; surplus
    // values are ignored.
    for (const MultiArray* cache : {&keyCache, &valueCache}) {
        const auto held = static_cast<std::size_t>(chatterboxValueCount(*cache));
        if (held < expected) {
            throw ChatterboxError::processingFailed(std::string(cache == &keyCache ? "key" : "value") +
                                                    " cache holds " + std::to_string(held) +
                                                    " values, expected at least " + std::to_string(expected));
        }
    }
    // Layer i takes values i × perLayer onwards, so with 6 values a layer, layer 1 starts at value
    // 6. Each state buffer is checked when its turn comes, so layers before a refused buffer have
    // already been written.
    for (std::int64_t i = 0; i < layers; ++i) {
        const std::size_t start = static_cast<std::size_t>(i) * perLayer;
        chatterboxSeedBuffer(state, "kv_k_" + std::to_string(i), keyCache, start, perLayer);
        chatterboxSeedBuffer(state, "kv_v_" + std::to_string(i), valueCache, start, perLayer);
    }
}

namespace detail {

void prepareAuxRefetch(const std::filesystem::path& repoDirectory, const std::vector<std::string>& auxFiles,
                       const AppLogger& logger, const std::exception_ptr& error) {
    // Tested before anything is deleted: offline, the files could not be fetched again. This check
    // also precedes the cancellation check, so in offline mode a cancelled load is logged as well.
    if (ModelHub::offlineMode()) {
        logger.warning("Offline mode: aux assets failed to load and re-fetch blocked. " + describeError(error));
        std::rethrow_exception(error);
    }
    // A cancelled load says nothing about the state of the files, so they stay and no warning is
    // logged.
    if (RetryPolicy::isCancellation(error)) std::rethrow_exception(error);
    logger.warning("Aux assets failed to load (" + describeError(error) + "); re-fetching");
    for (const std::string& name : auxFiles) {
        std::error_code ignored;
        // remove_all handles a bundle directory and a single file alike, and a missing entry is no
        // error. The error_code overload keeps a failed deletion from throwing, so the remaining
        // files are still tried and the caller goes on to re-fetch.
        std::filesystem::remove_all(repoDirectory / name, ignored);
    }
}

}  // namespace detail

}  // namespace coravox::ChatterboxCoreMLSupport
