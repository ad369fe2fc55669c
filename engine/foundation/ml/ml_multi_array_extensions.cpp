/*
 * Writes the elements of a MultiArray in bulk, with raw memory operations where the layout permits
 * and through setValue elsewhere. Both fill and copyValues rely on isDense to decide whether raw
 * bytes may be touched, because a raw pass over a padded array would also hit bytes that are no
 * element. compatPrediction only forwards to the model.
 */
#include "engine/foundation/ml/ml_multi_array_extensions.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace coravox {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace {

// True when the array's bytes are exactly its elements, with no padding.
bool isDense(const MultiArray& array) {
    return array.bytes().size() == array.count() * platform::ml::elementSize(array.dataType());
}

bool fillRaw(MultiArray& array, double value) {
    if (!isDense(array) || array.count() == 0) return false;
    auto bytes = array.mutableBytes();
    // -0.0 compares equal to 0 as well, so it too is stored as zero bytes.
    if (value == 0) {
        std::memset(bytes.data(), 0, bytes.size());
        return true;
    }
    switch (array.dataType()) {
    case MultiArrayDataType::int32: {
        // Going through setValue on a one-element array keeps the raw pass in step with the
        // element-by-element path: 7.9 is stored as 7 by both.
        MultiArray probe({1}, MultiArrayDataType::int32);
        probe.setValue(0, value);  // the element type's own conversion
        std::fill_n(array.dataAs<std::int32_t>(), array.count(), *probe.dataAs<std::int32_t>());
        return true;
    }
    case MultiArrayDataType::float64: std::fill_n(array.dataAs<double>(), array.count(), value); return true;
    case MultiArrayDataType::float32:
        std::fill_n(array.dataAs<float>(), array.count(), static_cast<float>(value));
        return true;
    case MultiArrayDataType::float16: return false;
    }
    return false;
}

}  // namespace

void fill(MultiArray& array, double value) {
    if (fillRaw(array, value)) return;
    for (std::size_t i = 0; i < array.count(); ++i) array.setValue(i, value);
}

void copyValues(MultiArray& destination, const MultiArray& source) {
    if (source.count() < destination.count()) {
        throw std::invalid_argument("copyValues: the source has fewer elements than the destination");
    }
    // Equal strides matter as well as equal shapes, since the same linear index must lie at the
    // same byte offset in both arrays.
    if (source.dataType() == destination.dataType() && source.shape() == destination.shape() &&
        source.strides() == destination.strides() && isDense(destination)) {
        std::memmove(destination.dataPointer(), source.dataPointer(), source.bytes().size());
        return;
    }
    // All values are read before the first write, so arrays that share storage do not disturb each
    // other. A double holds every int32, float32 and float16 value exactly.
    std::vector<double> values(destination.count());
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = source.value(i);
    for (std::size_t i = 0; i < values.size(); ++i) destination.setValue(i, values[i]);
}

std::shared_ptr<platform::ml::FeatureProvider> compatPrediction(const platform::ml::Model& model,
                                                                const platform::ml::FeatureProvider& input,
                                                                const platform::ml::PredictionOptions& options) {
    return model.prediction(input, options);
}

}  // namespace coravox
