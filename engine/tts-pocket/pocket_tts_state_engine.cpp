/*
 * Drives the prefill and generate functions of one model against a single shared state, and copies
 * that state's key/value buffers in and out as float16 bit patterns. The position is kept here:
 * each prediction receives it as an input, and it moves on after every prefill chunk or generate
 * step. A stored voice travels from fp16VoiceSnapshot through restore into the state, after which
 * prefill and generate continue from its position. Public operations take mutex_ once and then
 * work through the Locked helpers, because the mutex is not recursive.
 */
#include "engine/tts-pocket/pocket_tts_state_engine.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/tts-pocket/pocket_tts_arrays.h"
#include "engine/tts-pocket/pocket_tts_config.h"
#include "engine/tts-pocket/pocket_tts_kv_cache.h"
#include "platform/ml/feature_provider.h"
#include "platform/ml/float16.h"

namespace coravox {

using platform::ml::DictionaryFeatureProvider;
using platform::ml::FeatureMap;
using platform::ml::Float16;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace {

// Floats in one position's row, used for conditioning rows and for each key or value row of a
// voice cache.
constexpr std::int64_t pocketStateRowWidth = PocketTtsConstants::transformerDim;

// Layers count from zero, so kind "k_cache" and layer 3 give "k_cache3".
std::string pocketStateBufferName(const char* kind, std::int64_t layer) {
    return std::string(kind) + std::to_string(layer);
}

MultiArray pocketStateScalar(float value) {
    MultiArray array({1}, MultiArrayDataType::float32);
    array.dataAs<float>()[0] = value;
    return array;
}

// The state buffer as a float16 array the copies below can walk: dense, or strided of rank four.
MultiArray pocketCheckedStateBuffer(const platform::ml::ModelState& state, std::string_view name) {
    // Writers store through this array and never hand it back, so they depend on it sharing the
    // state's memory.
    MultiArray array = state.multiArray(name);
    if (array.dataType() != MultiArrayDataType::float16) {
        throw PocketTtsStateEngine::StateError::unsupportedStateLayout(std::string(name));
    }
    // A dense array of whatever rank passes because it is copied as one flat block; only the
    // strided walk indexes exactly four dimensions.
    if (!array.isContiguous() && array.shape().size() != 4) {
        throw PocketTtsStateEngine::StateError::unsupportedStateLayout(std::string(name));
    }
    return array;
}

// Calls `visit(offset)` for every element in row-major index order, with its offset in elements.
template <class Visit>
void pocketWalkStrided4(const MultiArray& array, Visit&& visit) {
    const auto& shape = array.shape();
    const auto& strides = array.strides();
    // `linear` counts values without gaps while the offset follows the strides. Shape {1,1,2,3}
    // with strides {8,8,4,1} pairs linear 0 to 5 with offsets 0, 1, 2, 4, 5, 6, stepping over the
    // padding at 3.
    std::size_t linear = 0;
    for (std::int64_t a = 0; a < shape[0]; ++a) {
        for (std::int64_t b = 0; b < shape[1]; ++b) {
            for (std::int64_t c = 0; c < shape[2]; ++c) {
                const std::int64_t base = a * strides[0] + b * strides[1] + c * strides[2];
                for (std::int64_t d = 0; d < shape[3]; ++d) visit(linear++, base + d * strides[3]);
            }
        }
    }
}

}  // namespace

// `models` is already moved from when the state is made, so the state comes from models_. That
// works because models_ is declared before mlState_ in the class; keep that order. `generate` must
// not be null, as it is dereferenced here.
PocketTtsStateEngine::PocketTtsStateEngine(PocketTtsStateModels models, std::int64_t layers)
    : models_(std::move(models)), mlState_(models_.generate->makeState()), layers_(layers) {}

float PocketTtsStateEngine::position() const {
    std::lock_guard lock(mutex_);
    return position_;
}

// Moves only the position and leaves the buffers alone. The value is not checked here; the next
// prefill or generate passes it to the capacity check.
void PocketTtsStateEngine::setPosition(float position) {
    std::lock_guard lock(mutex_);
    position_ = position;
}

void PocketTtsStateEngine::restore(const Fp16Snapshot& snapshot) {
    std::lock_guard lock(mutex_);
    for (std::int64_t i = 0; i < layers_; ++i) {
        const std::size_t layer = static_cast<std::size_t>(i);
        // A snapshot with too few layers is reported as a buffer of 0 values for the first layer
        // it lacks. Layers beyond layers_ are not read.
        if (layer >= snapshot.kBuffers.size()) {
            throw StateError::stateBufferMismatch(pocketStateBufferName("k_cache", i), 0,
                                                  static_cast<std::int64_t>(stateBufferLength));
        }
        writeStateBufferLocked(snapshot.kBuffers[layer], pocketStateBufferName("k_cache", i));
        if (layer >= snapshot.vBuffers.size()) {
            throw StateError::stateBufferMismatch(pocketStateBufferName("v_cache", i), 0,
                                                  static_cast<std::int64_t>(stateBufferLength));
        }
        writeStateBufferLocked(snapshot.vBuffers[layer], pocketStateBufferName("v_cache", i));
    }
    // Assigned last, so a throw in the loop keeps the old position.
    position_ = snapshot.position;
}

void PocketTtsStateEngine::reset() {
    std::lock_guard lock(mutex_);
    // An all-zero bit pattern is 0.0 in float16, so one buffer of zeros serves every layer and
    // needs no conversion.
    const std::vector<std::uint16_t> zeros(stateBufferLength, 0);
    for (std::int64_t i = 0; i < layers_; ++i) {
        writeStateBufferLocked(zeros, pocketStateBufferName("k_cache", i));
        writeStateBufferLocked(zeros, pocketStateBufferName("v_cache", i));
    }
    position_ = 0.0f;
}

PocketTtsStateEngine::Fp16Snapshot PocketTtsStateEngine::snapshot() const {
    // Held across the whole loop, so the buffers and the position belong to the same moment.
    std::lock_guard lock(mutex_);
    Fp16Snapshot result;
    // A negative layer count would become a huge size_t in the cast; clamped to 0 it reserves
    // nothing, and the loop does not run.
    result.kBuffers.reserve(static_cast<std::size_t>(std::max<std::int64_t>(layers_, 0)));
    result.vBuffers.reserve(static_cast<std::size_t>(std::max<std::int64_t>(layers_, 0)));
    for (std::int64_t i = 0; i < layers_; ++i) {
        result.kBuffers.push_back(readStateBufferLocked(pocketStateBufferName("k_cache", i)));
        result.vBuffers.push_back(readStateBufferLocked(pocketStateBufferName("v_cache", i)));
    }
    result.position = position_;
    return result;
}

void PocketTtsStateEngine::prefill(std::span<const float> conditioning, std::int64_t tokenCount) {
    std::lock_guard lock(mutex_);
    if (tokenCount <= 0) return;
    PocketTtsSynthesizer::ensureKVCapacity(static_cast<std::int64_t>(position_), tokenCount);

    constexpr std::int64_t maxChunk = PocketTtsConstants::condPrefillMaxTokens;
    const auto conditioningLength = static_cast<std::int64_t>(conditioning.size());
    std::int64_t rowOffset = 0;
    while (rowOffset < tokenCount) {
        // With tokenCount = maxChunk + 3 the loop runs twice, with chunks of maxChunk and then 3
        // rows.
        const std::int64_t chunk = std::min(tokenCount - rowOffset, maxChunk);
        // A fresh input per chunk: the model may keep what it was given.
        MultiArray rows({1, maxChunk, pocketStateRowWidth}, MultiArrayDataType::float32);
        // Floats left from this chunk's first row on, or 0 once the input has run out. For 2 rows
        // of 1024 in one chunk and only 1500 floats given, 1500 are copied and the other 548 stay
        // zero.
        const std::int64_t available = std::max<std::int64_t>(conditioningLength - rowOffset * pocketStateRowWidth, 0);
        const std::int64_t copied = std::min(available, chunk * pocketStateRowWidth);
        if (copied > 0) {
            std::memcpy(rows.dataAs<float>(), conditioning.data() + rowOffset * pocketStateRowWidth,
                        static_cast<std::size_t>(copied) * sizeof(float));
        }
        // The rows array has maxChunk rows even for a shorter last chunk, so valid_len carries the
        // number that count.
        const DictionaryFeatureProvider input(FeatureMap{
            {"conditioning", rows},
            {"valid_len", pocketStateScalar(static_cast<float>(chunk))},
            {"position", pocketStateScalar(position_)},
        });
        const auto result = models_.prefill->prediction(input, *mlState_);
        const std::optional<MultiArray> newPosition = result->multiArrayValue("new_position");
        // The position reported by the model wins; without one it advances by the rows just fed.
        // It is updated inside the loop because the next chunk sends it as input, and a later
        // chunk that throws leaves it after the last completed one.
        if (newPosition && newPosition->count() > 0) {
            position_ = static_cast<float>(newPosition->value(0));
        } else {
            position_ += static_cast<float>(chunk);
        }
        rowOffset += chunk;
    }
}

PocketTtsStateEngine::GenerateResult PocketTtsStateEngine::generate(std::span<const float> sequence,
                                                                    std::span<const float> latentInit) {
    std::lock_guard lock(mutex_);
    PocketTtsSynthesizer::ensureKVCapacity(static_cast<std::int64_t>(position_), 1);

    constexpr std::int64_t latentDim = PocketTtsConstants::latentDim;
    // Both inputs have a fixed size: values past latentDim are dropped.
    MultiArray sequenceArray({1, 1, latentDim}, MultiArrayDataType::float32);
    MultiArray latentArray({1, latentDim}, MultiArrayDataType::float32);
    // Shorter arguments leave zeros behind them.
    std::copy_n(sequence.begin(), std::min<std::size_t>(sequence.size(), latentDim), sequenceArray.dataAs<float>());
    std::copy_n(latentInit.begin(), std::min<std::size_t>(latentInit.size(), latentDim), latentArray.dataAs<float>());
    const DictionaryFeatureProvider input(FeatureMap{
        {"sequence", sequenceArray},
        {"latent_init", latentArray},
        {"position", pocketStateScalar(position_)},
    });
    const auto result = models_.generate->prediction(input, *mlState_);

    const std::optional<MultiArray> latentFinal = result->multiArrayValue("latent_final");
    if (!latentFinal) throw StateError::missingOutput("latent_final");
    const std::optional<MultiArray> isEos = result->multiArrayValue("is_eos");
    // An empty array has no value to give either.
    if (!isEos || isEos->count() == 0) throw StateError::missingOutput("is_eos");
    // Reached only when both outputs exist, so a missing one leaves the position at this step even
    // though the prediction has already run on mlState_.
    position_ += 1.0f;

    GenerateResult step;
    step.latent = PocketTtsArrays::leadingFloats(*latentFinal, static_cast<std::size_t>(latentDim), "generate latent_final");
    step.eosLogit = static_cast<float>(isEos->value(0));
    return step;
}

void PocketTtsStateEngine::writeStateBuffer(std::span<const std::uint16_t> buffer, std::string_view name) {
    std::lock_guard lock(mutex_);
    writeStateBufferLocked(buffer, name);
}

std::vector<std::uint16_t> PocketTtsStateEngine::readStateBuffer(std::string_view name) const {
    std::lock_guard lock(mutex_);
    return readStateBufferLocked(name);
}

// The caller holds mutex_. Bits are copied unchanged, with no float conversion.
void PocketTtsStateEngine::writeStateBufferLocked(std::span<const std::uint16_t> buffer, std::string_view name) {
    MultiArray array = pocketCheckedStateBuffer(*mlState_, name);
    // The sizes must match exactly, since both copies below trust this check to stay within
    // `buffer` and the array.
    if (array.count() != buffer.size()) {
        throw StateError::stateBufferMismatch(std::string(name), static_cast<std::int64_t>(buffer.size()),
                                              static_cast<std::int64_t>(array.count()));
    }
    Float16* data = array.dataAs<Float16>();
    if (array.isContiguous()) {
        std::memcpy(static_cast<void*>(data), buffer.data(), buffer.size() * sizeof(std::uint16_t));
        return;
    }
    // Takes dense values in order and places them at their strided offsets; padding between rows
    // is not touched.
    pocketWalkStrided4(array, [&](std::size_t linear, std::int64_t offset) { data[offset].bits = buffer[linear]; });
}

// The caller holds mutex_. The result is dense whatever the array's layout, so it can be passed
// straight back to writeStateBufferLocked.
std::vector<std::uint16_t> PocketTtsStateEngine::readStateBufferLocked(std::string_view name) const {
    const MultiArray array = pocketCheckedStateBuffer(*mlState_, name);
    std::vector<std::uint16_t> buffer(array.count(), 0);
    const Float16* data = array.dataAs<Float16>();
    if (array.isContiguous()) {
        std::memcpy(buffer.data(), data, buffer.size() * sizeof(std::uint16_t));
        return buffer;
    }
    pocketWalkStrided4(array, [&](std::size_t linear, std::int64_t offset) { buffer[linear] = data[offset].bits; });
    return buffer;
}

std::vector<std::uint16_t> PocketTtsStateEngine::fp16Buffer(std::span<const float> from, std::size_t offset,
                                                            std::size_t count) {
    std::vector<std::uint16_t> buffer(stateBufferLength, 0);
    // The result has full buffer length whatever the count: 2048 floats fill the first two
    // positions and the remaining 522240 values stay zero. A larger count is cut to the buffer
    // length.
    const std::size_t converted = std::min(count, stateBufferLength);
    if (converted > 0) {
        // The conversion writes Float16 values directly into the uint16_t storage, which needs
        // both types to have the same size.
        static_assert(sizeof(Float16) == sizeof(std::uint16_t));
        platform::ml::convertFloat32ToFloat16(from.data() + offset, reinterpret_cast<Float16*>(buffer.data()),
                                              converted);
    }
    return buffer;
}

PocketTtsStateEngine::Fp16Snapshot fp16VoiceSnapshot(const std::vector<PocketTtsVoiceCacheSnapshot::LayerCache>& layers,
                                                     std::int64_t seqLen, std::int64_t modelLayers) {
    const auto layerCount = static_cast<std::int64_t>(layers.size());
    if (layerCount != modelLayers) {
        throw PocketTTSError::processingFailed("voice snapshot layer count " + std::to_string(layerCount) +
                                               " != model layer count " + std::to_string(modelLayers));
    }
    // Must come before the conversion, because fp16Buffer would cut a longer cache without an
    // error. A seqLen of 512 fills a buffer exactly; 513 is refused.
    if (seqLen > PocketTtsConstants::kvCacheMaxLen) {
        throw PocketTTSError::processingFailed("voice snapshot seqLen " + std::to_string(seqLen) +
                                               " exceeds capacity " +
                                               std::to_string(PocketTtsConstants::kvCacheMaxLen));
    }
    // Size of the key part, and equally of the value part, of one layer. A seqLen of 100 gives
    // 102400, so each cache must hold 204800 floats. A negative seqLen can match no cache size and
    // fails the check in the loop.
    const std::int64_t half = seqLen * pocketStateRowWidth;
    PocketTtsStateEngine::Fp16Snapshot snapshot;
    snapshot.kBuffers.reserve(layers.size());
    snapshot.vBuffers.reserve(layers.size());
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const std::vector<float>& cache = layers[i].cache;
        if (static_cast<std::int64_t>(cache.size()) != 2 * half) {
            throw PocketTTSError::processingFailed("voice snapshot layer " + std::to_string(i) + " has " +
                                                   std::to_string(cache.size()) + " floats, expected " +
                                                   std::to_string(2 * half));
        }
        const auto count = static_cast<std::size_t>(half);
        // Keys fill the first half of the cache and values the second, so the value part starts at
        // `count`.
        snapshot.kBuffers.push_back(PocketTtsStateEngine::fp16Buffer(cache, 0, count));
        snapshot.vBuffers.push_back(PocketTtsStateEngine::fp16Buffer(cache, count, count));
    }
    // With no layers, which passes when modelLayers is 0, the position stays 0.
    if (!layers.empty()) snapshot.position = static_cast<float>(layers.front().offset);
    return snapshot;
}

}  // namespace coravox
