/*
 * Turns the bytes of a safetensors buffer into a voice cache snapshot, in two steps that must run
 * in order over the same buffer. parseHeader reads the length-prefixed JSON header and returns a
 * map of tensors whose byte ranges it has checked against the buffer, their shapes and each other.
 * buildSnapshot then picks the per-layer cache and offset tensors out of that map by name and
 * copies their values out of the buffer, relying on those checks instead of repeating bounds
 * tests. Bad input leaves either step as a LoadError whose message starts with the caller's
 * prefix.
 */
#include "engine/tts-pocket/pocket_tts_safetensors.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json/json_decoding.h"
#include "platform/text/decimal.h"

namespace coravox::pocket_tts_safetensors {

namespace {

using LoadError = PocketTtsConstantsLoader::LoadError;
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

// Folds the bytes in from the highest address down, so the result does not depend on the host's
// byte order: 01 02 followed by six zeros gives 0x0201, or 513. Eight bytes must be readable at
// the pointer; callers check that first.
std::uint64_t littleEndianU64(const std::uint8_t* at) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | at[i];
    return value;
}


std::string listText(const std::vector<std::int64_t>& values) {
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) text += (i ? ", " : "") + std::to_string(values[i]);
    return text + "]";
}

// Copies an ordered set into a vector so that both print alike, as in "[0, 1, 3]". The inner call
// picks the non-template overload, so this does not recurse.
template <class Set>
std::string listText(const Set& values) {
    return listText(std::vector<std::int64_t>(values.begin(), values.end()));
}

// Bytes per element of the format's dtypes whose elements are whole bytes; none for others.
std::optional<std::int64_t> elementBytes(std::string_view dtype) {
    constexpr std::pair<std::string_view, std::int64_t> sizes[] = {
        {"BOOL", 1}, {"U8", 1},  {"I8", 1},   {"F8_E5M2", 1}, {"F8_E4M3", 1}, {"I16", 2}, {"U16", 2}, {"F16", 2},
        {"BF16", 2}, {"I32", 4}, {"U32", 4}, {"F32", 4},     {"I64", 8},     {"U64", 8}, {"F64", 8},
    };
    for (const auto& [name, bytes] : sizes) {
        if (name == dtype) return bytes;
    }
    return std::nullopt;
}

// The element count of a shape of non-negative sizes, none when it leaves 64 bits.
std::optional<std::int64_t> elementCount(const std::vector<std::int64_t>& shape) {
    // Looked for before multiplying, because a shape such as [2^62, 4, 0] would overflow on its
    // second size although it holds no elements. An empty shape falls through to 1, the count of a
    // scalar.
    if (std::find(shape.begin(), shape.end(), 0) != shape.end()) return 0;
    std::int64_t count = 1;
    for (const std::int64_t size : shape) {
        if (__builtin_mul_overflow(count, size, &count)) return std::nullopt;
    }
    return count;
}

// The name is a view of a key in the tensor map, so a span must not outlive that map.
struct TensorSpan {
    std::int64_t begin;
    std::int64_t end;
    std::string_view name;
};

// Does no bounds check: the tensor must come from parseHeader run on these same bytes, and the
// caller must already have established that its dtype is F32.
std::vector<float> floatsAt(std::span<const std::uint8_t> bytes, const SafetensorsTensor& tensor) {
    const auto count = static_cast<std::size_t>(tensor.byteCount / 4);
    const std::uint8_t* at = bytes.data() + tensor.byteOffset;
    std::vector<float> values(count);
    if constexpr (std::endian::native == std::endian::little) {
        // The header can have any length, so the data may not be aligned for float; memcpy copes
        // with that where a cast pointer would not. The test on count keeps a possibly null data()
        // of an empty vector away from memcpy.
        if (count) std::memcpy(values.data(), at, count * 4);
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            // Each byte is widened to unsigned before the shift; as a promoted int, a top byte of
            // 0x80 or more would be shifted into the sign bit.
            const std::uint32_t bits = std::uint32_t(at[4 * i]) | std::uint32_t(at[4 * i + 1]) << 8 |
                                       std::uint32_t(at[4 * i + 2]) << 16 | std::uint32_t(at[4 * i + 3]) << 24;
            values[i] = std::bit_cast<float>(bits);
        }
    }
    return values;
}

}  // namespace

// Throws on the first broken rule, so a returned map holds only tensors that lie inside the buffer
// and do not overlap. Byte offsets in the result count from the start of the buffer, not from the
// start of the data section.
TensorMap parseHeader(std::span<const std::uint8_t> bytes, std::string_view prefix) {
    const std::string file = std::string(prefix) + ".safetensors: ";
    // A buffer in memory is far below 2^63 bytes.
    const auto total = static_cast<std::int64_t>(bytes.size());
    if (bytes.size() < 8) throw LoadError::invalidSize(file + "too small", 8, total);
    const std::uint64_t headerLength = littleEndianU64(bytes.data());
    // Tested while still unsigned, since a length of 2^63 or more would turn negative in the cast
    // below and slip past the size comparison.
    if (headerLength > static_cast<std::uint64_t>(int64Max)) {
        throw LoadError::invalidSize(file + "header length " + std::to_string(headerLength) + " exceeds Int.max",
                                     int64Max, total);
    }
    const auto n = static_cast<std::int64_t>(headerLength);
    // Written as a subtraction because 8 + n could overflow for a huge n, while total is at least
    // 8 here. With a total of 100, n = 92 passes and leaves no data bytes, and n = 93 is refused.
    if (total - 8 < n) throw LoadError::invalidSize(file + "header overflow", total, n);

    nlohmann::json header;
    try {
        header = platform::parseBoundedJson(
            std::string_view(reinterpret_cast<const char*>(bytes.data()) + 8, static_cast<std::size_t>(n)));
    } catch (const nlohmann::json::exception& error) {
        throw LoadError::malformed(file + "header JSON parse failed: " + error.what());
    }
    if (!header.is_object()) throw LoadError::malformed(file + "header is not a JSON object");

    const std::int64_t dataStart = 8 + n;  // <= total
    const std::int64_t dataLength = total - dataStart;
    TensorMap tensors;
    for (const auto& [key, entry] : header.items()) {
        // Metadata and any entry that is not an object are passed over silently; an object lacking
        // one of the three fields is an error.
        if (key == "__metadata__" || !entry.is_object()) continue;
        const auto dtype = entry.find("dtype");
        const auto shape = entry.find("shape");
        const auto offsets = entry.find("data_offsets");
        if (dtype == entry.end() || !dtype->is_string() || shape == entry.end() || !shape->is_array() ||
            offsets == entry.end() || !offsets->is_array() || offsets->size() != 2) {
            throw LoadError::malformed(file + "malformed entry '" + key + "'");
        }
        SafetensorsTensor tensor;
        tensor.dtype = dtype->get<std::string>();
        for (const auto& size : *shape) {
            // A size beyond 64 bits, with a fraction or below zero has no count to take.
            const auto value = platform::wholeJsonNumber<std::int64_t>(size);
            if (!value || *value < 0) throw LoadError::malformed(file + "bad shape for '" + key + "'");
            tensor.shape.push_back(*value);
        }
        const std::optional<std::int64_t> elements = elementCount(tensor.shape);
        const std::optional<std::int64_t> elementSize = elementBytes(tensor.dtype);
        std::int64_t shapeBytes = 0;
        // For a dtype without a known element size the multiplication is skipped and shapeBytes
        // stays 0, which is why the span comparison further down tests elementSize again.
        if (!elements || (elementSize && __builtin_mul_overflow(*elements, *elementSize, &shapeBytes))) {
            throw LoadError::malformed(file + "bad shape for '" + key + "'");
        }

        const auto begin = platform::wholeJsonNumber<std::int64_t>((*offsets)[0]);
        const auto end = platform::wholeJsonNumber<std::int64_t>((*offsets)[1]);
        if (!begin || !end) throw LoadError::malformed(file + "bad offsets for '" + key + "'");
        const std::int64_t b = *begin;
        const std::int64_t e = *end;
        if (b < 0) throw LoadError::invalidSize(file + "negative offset for '" + key + "'", 0, b);
        if (e < b) throw LoadError::invalidSize(file + "negative span for '" + key + "'", b, e);
        // 8 + N + e, saturated where it would leave 64 bits; e >= b >= 0 and 8 + N <= total.
        if (e > dataLength) {
            // The comparison is rearranged so that it cannot overflow itself: the sum is formed
            // only once it is known to fit.
            const std::int64_t reach = e > int64Max - dataStart ? int64Max : dataStart + e;
            throw LoadError::invalidSize(file + "tensor '" + key + "' overflows file", total, reach);
        }
        // An F32 tensor of shape [3, 5] must span exactly 15 * 4 = 60 bytes. This equality is what
        // lets the later readers trust shape and dtype for their lengths.
        if (elementSize && e - b != shapeBytes) {
            throw LoadError::invalidSize(file + "tensor '" + key + "' spans " + std::to_string(e - b) +
                                             " bytes, its shape " + listText(tensor.shape) + " " + tensor.dtype +
                                             " needs " + std::to_string(shapeBytes),
                                         shapeBytes, e - b);
        }
        // The header's offsets are relative to the data section. With a header of 100 bytes,
        // data_offsets [8, 16] become byteOffset 116 and byteCount 8.
        tensor.byteOffset = dataStart + b;
        tensor.byteCount = e - b;
        tensors.emplace(key, std::move(tensor));
    }

    // Spans of no bytes hold nothing and overlap nothing.
    std::vector<TensorSpan> spans;
    for (const auto& [name, tensor] : tensors) {
        if (tensor.byteCount > 0) spans.push_back({tensor.byteOffset, tensor.byteOffset + tensor.byteCount, name});
    }
    // Stable, so that of two spans at one place the first named comes first in the message.
    std::stable_sort(spans.begin(), spans.end(),
                     [](const TensorSpan& a, const TensorSpan& b) { return a.begin < b.begin; });
    // After sorting by begin, comparing neighbours is enough: if any two spans overlap, some
    // adjacent pair does too. Spans that merely touch, one ending at 60 and the next beginning at
    // 60, are accepted.
    for (std::size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].begin < spans[i - 1].end) {
            throw LoadError::malformed(file + "tensors '" + std::string(spans[i - 1].name) + "' and '" +
                                       std::string(spans[i].name) + "' overlap");
        }
    }
    return tensors;
}

// The bytes must be the buffer the map was parsed from, because the stored offsets are used on it
// directly. The values are copied, so the snapshot's cache data does not depend on the buffer
// afterwards.
PocketTtsVoiceCacheSnapshot buildSnapshot(const TensorMap& tensors, std::span<const std::uint8_t> bytes,
                                          std::string_view prefix) {
    const std::string file = std::string(prefix) + ".safetensors: ";
    constexpr std::string_view layersPrefix = "transformer.layers.";
    // Both maps point into the tensors argument and are ordered by layer number, which the loops
    // below rely on.
    std::map<std::int64_t, const SafetensorsTensor*> caches;
    std::map<std::int64_t, const SafetensorsTensor*> offsets;
    for (const auto& [name, tensor] : tensors) {
        std::string_view rest(name);
        if (!rest.starts_with(layersPrefix)) continue;
        rest.remove_prefix(layersPrefix.size());
        // For "transformer.layers.3.self_attn/cache" the rest is "3.self_attn/cache", giving layer
        // 3 and the role ".self_attn/cache" with its leading dot. Names that do not fit this
        // pattern are ignored, not refused.
        const std::size_t dot = rest.find('.');
        if (dot == std::string_view::npos) continue;
        const auto layer = platform::text::signedDecimal(rest.substr(0, dot));
        if (!layer) continue;
        const std::string_view role = rest.substr(dot);
        if (role == ".self_attn/cache") caches[*layer] = &tensor;
        else if (role == ".self_attn/offset") offsets[*layer] = &tensor;
    }
    if (caches.empty()) throw LoadError::invalidSize(file + "no transformer.layers.*.self_attn/cache entries", 1, 0);

    std::set<std::int64_t> cacheLayers, offsetLayers;
    for (const auto& entry : caches) cacheLayers.insert(entry.first);
    for (const auto& entry : offsets) offsetLayers.insert(entry.first);
    // Equal sets guarantee that every cache has its offset, so the offsets.at call below cannot
    // throw.
    if (cacheLayers != offsetLayers) {
        throw LoadError::malformed(file + "cache/offset layer indices differ (caches: " + listText(cacheLayers) +
                                   ", offsets: " + listText(offsetLayers) + ")");
    }
    // The set is walked in ascending order, so layer and k must agree at each step: {0, 1, 3}
    // fails with k = 2 and layer 3, and a set that does not begin at 0 fails at once.
    std::int64_t k = 0;
    for (const std::int64_t layer : cacheLayers) {
        if (layer != k) {
            throw LoadError::invalidSize(file + "layer indices not contiguous (gap at " + std::to_string(k) + ")", k,
                                         layer);
        }
        ++k;
    }

    // Layer 0 sets the reference shape. Four of its five sizes are fixed and the third is free,
    // becoming cacheSeqLen: [2, 1, 126, 16, 64] gives 126.
    const std::vector<std::int64_t>& firstShape = caches.begin()->second->shape;
    if (firstShape.size() != 5 || firstShape[0] != 2 || firstShape[1] != 1 || firstShape[3] != 16 ||
        firstShape[4] != 64) {
        throw LoadError::malformed(file + "unexpected cache shape " + listText(firstShape));
    }
    PocketTtsVoiceCacheSnapshot snapshot;
    snapshot.cacheSeqLen = firstShape[2];
    for (const auto& [layer, cache] : caches) {
        if (cache->shape != firstShape) {
            throw LoadError::malformed(file + "cache shape mismatch at layer " + std::to_string(layer) + " (" +
                                       listText(cache->shape) + " vs " + listText(firstShape) + ")");
        }
        // Must come before floatsAt, which reads every four bytes as one float whatever the dtype
        // says.
        if (cache->dtype != "F32") {
            throw LoadError::malformed(file + "layer " + std::to_string(layer) + " cache dtype " + cache->dtype +
                                       " (expected F32)");
        }
        const SafetensorsTensor& offset = *offsets.at(layer);
        if (offset.dtype != "I64" || offset.shape != std::vector<std::int64_t>{1}) {
            throw LoadError::malformed(file + "layer " + std::to_string(layer) + " offset shape/dtype unexpected (" +
                                       listText(offset.shape) + ", " + offset.dtype + ")");
        }
        // One I64 spans exactly the 8 bytes the counter is read from (the header reader checked it).
        PocketTtsVoiceCacheSnapshot::LayerCache layerCache;
        layerCache.cache = floatsAt(bytes, *cache);
        // A NaN or an infinity would only fail later, in every synthesis; refused here, the voice
        // is fetched again.
        if (!std::all_of(layerCache.cache.begin(), layerCache.cache.end(), [](float value) { return std::isfinite(value); })) {
            throw LoadError::malformed(file + "layer " + std::to_string(layer) + " cache holds a value that is not finite");
        }
        // The cast keeps the bit pattern, so eight bytes of 0xFF read as -1.
        layerCache.offset = static_cast<std::int64_t>(littleEndianU64(bytes.data() + offset.byteOffset));
        // Layers arrive in ascending order without gaps from 0, so an index into this vector
        // equals the layer number.
        snapshot.layers.push_back(std::move(layerCache));
    }
    return snapshot;
}

}  // namespace coravox::pocket_tts_safetensors
