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

void chatterboxSeedBuffer(platform::ml::ModelState& state, const std::string& name, const std::vector<float>& source,
                          std::size_t start, std::size_t count) {
    MultiArray buffer = state.multiArray(name);
    if (buffer.dataType() != MultiArrayDataType::float16 || buffer.count() < count) {
        throw ChatterboxError::processingFailed("state " + name + " holds " + std::to_string(buffer.count()) + " " +
                                                std::string(platform::ml::dataTypeName(buffer.dataType())) +
                                                " values, expected at least " + std::to_string(count) + " float16");
    }
    if (buffer.isContiguous()) {
        platform::ml::convertFloat32ToFloat16(source.data() + start, buffer.dataAs<Float16>(), count);
        return;
    }
    for (std::size_t e = 0; e < count; ++e) buffer.setValue(e, static_cast<double>(source[start + e]));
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
    const std::int64_t rows = total / std::max<std::int64_t>(inner, 1);
    const MultiArrayDataType type = array.dataType();
    for (std::int64_t r = 0; r < rows; ++r) {
        std::int64_t offset = 0;
        std::int64_t rest = r;
        for (std::size_t d = shape.size() >= 2 ? shape.size() - 1 : 0; d-- > 0;) {
            offset += (rest % shape[d]) * strides[d];
            rest /= shape[d];
        }
        float* destination = result.data() + r * inner;
        if (type == MultiArrayDataType::float16) {
            platform::ml::convertFloat16ToFloat32(array.dataAs<Float16>() + offset, destination,
                                                  static_cast<std::size_t>(inner));
        } else if (type == MultiArrayDataType::float32) {
            const float* source = array.dataAs<float>() + offset;
            std::copy(source, source + inner, destination);
        }
    }
    if (type != MultiArrayDataType::float16 && type != MultiArrayDataType::float32) {
        throw ChatterboxError::processingFailed("unexpected MLMultiArray dataType " +
                                                std::to_string(platform::ml::rawValue(type)));
    }
    return result;
}

void seedDecodeState(platform::ml::ModelState& state, const MultiArray& keyCache, const MultiArray& valueCache,
                     std::int64_t layers, std::int64_t layerElements) {
    const std::vector<float> keys = floats(keyCache);
    const std::vector<float> values = floats(valueCache);
    if (layers <= 0) return;
    const auto perLayer = static_cast<std::size_t>(std::max<std::int64_t>(layerElements, 0));
    const std::size_t expected = static_cast<std::size_t>(layers) * perLayer;
    for (const auto* cache : {&keys, &values}) {
        if (cache->size() < expected) {
            throw ChatterboxError::processingFailed(
                std::string(cache == &keys ? "key" : "value") + " cache holds " + std::to_string(cache->size()) +
                " values, expected at least " + std::to_string(expected));
        }
    }
    for (std::int64_t i = 0; i < layers; ++i) {
        const std::size_t start = static_cast<std::size_t>(i) * perLayer;
        chatterboxSeedBuffer(state, "kv_k_" + std::to_string(i), keys, start, perLayer);
        chatterboxSeedBuffer(state, "kv_v_" + std::to_string(i), values, start, perLayer);
    }
}

namespace detail {

void prepareAuxRefetch(const std::filesystem::path& repoDirectory, const std::vector<std::string>& auxFiles,
                       const AppLogger& logger, const std::exception_ptr& error) {
    if (ModelHub::offlineMode()) {
        logger.warning("Offline mode: aux assets failed to load and re-fetch blocked. " + describeError(error));
        std::rethrow_exception(error);
    }
    if (RetryPolicy::isCancellation(error)) std::rethrow_exception(error);
    logger.warning("Aux assets failed to load (" + describeError(error) + "); re-fetching");
    for (const std::string& name : auxFiles) {
        std::error_code ignored;
        std::filesystem::remove_all(repoDirectory / name, ignored);
    }
}

}  // namespace detail

}  // namespace coravox::ChatterboxCoreMLSupport
