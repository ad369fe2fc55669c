#include "engine/diarization-offline/testing/synthetic_campplus_models.h"

#include <cstdlib>
#include <new>
#include <string>
#include <utility>

namespace coravox::campplustest {

using platform::ml::DimensionRange;
using platform::ml::FeatureDescription;
using platform::ml::FeatureProvider;
using platform::ml::FeatureType;
using platform::ml::FeatureValue;
using platform::ml::ModelDescription;
using platform::ml::ModelState;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::PredictionContext;
using testsupport::inputArray;

namespace {

// Divides samples in the 16-bit range back to about -1 to 1; referenceFeatures multiplies by the
// same factor first, so the two cancel.
constexpr double kCampSampleScale = 32768.0;

// The declared output of a form: the contract's array, "other", or a number under the name.
FeatureDescription campOutputDescription(CampOutputForm form, std::string name, FeatureDescription contract) {
    switch (form) {
        case CampOutputForm::multiArray: return contract;
        case CampOutputForm::absent:
            return platform::ml::multiArrayFeature("other", {1}, MultiArrayDataType::float32);
        case CampOutputForm::notMultiArray: return platform::ml::scalarFeature(std::move(name), FeatureType::float64);
    }
    // Reached only if the form holds a value outside its enumerators.
    return contract;
}

// True when the form's stand-in output was given instead of the contract's.
bool campGaveOffContractOutput(CampOutputForm form, std::string_view name, PredictionContext& output) {
    // Has to stay in step with campOutputDescription, so that what a form produces is what it
    // declared. On true the caller must return, since the output is already written.
    switch (form) {
        case CampOutputForm::multiArray: return false;
        case CampOutputForm::absent: output.makeOutput("other", {1}, MultiArrayDataType::float32); return true;
        case CampOutputForm::notMultiArray: output.setOutput(name, FeatureValue::fromDouble(1.0)); return true;
    }
    return false;
}

// [1, any, 80]: what the real networks declare.
FeatureDescription campFrames(std::string name, MultiArrayDataType type) {
    return platform::ml::flexibleMultiArrayFeature(
        std::move(name), {DimensionRange{1, 1}, DimensionRange{0, {}}, DimensionRange{kCampFeatureDim, kCampFeatureDim}},
        type);
}

// Frame-major features of a waveform in the 16-bit range.
std::vector<double> campAutocorrelation(const std::vector<float>& waveform) {
    // Integer division drops a trailing partial frame; a waveform shorter than one frame gives an
    // empty result.
    const auto frames = static_cast<std::int64_t>(waveform.size()) / kCampFrameSamples;
    std::vector<double> features(static_cast<std::size_t>(frames * kCampFeatureDim));
    for (std::int64_t t = 0; t < frames; ++t) {
        const float* frame = waveform.data() + t * kCampFrameSamples;
        for (std::int64_t d = 0; d < kCampFeatureDim; ++d) {
            double sum = 0;
            // Lag d has kCampFrameSamples - d products, and the sum is divided by that same count,
            // so longer lags are not damped. A frame held at 16384 gives 0.5 * 0.5 = 0.25 for
            // every lag.
            for (std::int64_t i = 0; i + d < kCampFrameSamples; ++i) {
                sum += (frame[i] / kCampSampleScale) * (frame[i + d] / kCampSampleScale);
            }
            features[static_cast<std::size_t>(t * kCampFeatureDim + d)] = sum / static_cast<double>(kCampFrameSamples - d);
        }
    }
    return features;
}

// The raw print of frame-major features (`frames` × 80 values, read through `at`).
template <class At>
std::vector<double> campRawPrint(std::int64_t frames, At&& at) {
    std::vector<double> print(static_cast<std::size_t>(kCampPrintValues));
    // Without this return, zero frames would mean dividing by zero; the print stays all zeros
    // instead.
    if (frames == 0) return print;
    for (std::int64_t k = 0; k < kCampPrintValues; ++k) {
        double sum = 0;
        for (std::int64_t t = 0; t < frames; ++t) sum += at(t, k % kCampFeatureDim);
        // The feature means repeat along the print with a growing weight, which makes the repeats
        // distinguishable. Value 5 is the mean of feature 5, value 85 is twice that mean, and
        // value 165 three times it.
        print[static_cast<std::size_t>(k)] = (1.0 + static_cast<double>(k / kCampFeatureDim)) * sum / frames;
    }
    return print;
}

// A zero-filled [1, rows, 192 / rows] array (or [1, 192]) whose rows are followed by `padding`
// elements of kCampPaddingValue.
MultiArray campPrintLayout(std::int64_t rows, std::int64_t padding, MultiArrayDataType type) {
    // Padding is ignored for a single row, which is returned packed.
    if (rows <= 1) return MultiArray({1, kCampPrintValues}, type);
    // `rows` has to divide kCampPrintValues evenly, because the embedding model writes that many
    // values into the result.
    const std::int64_t width = kCampPrintValues / rows;
    const std::int64_t row = width + padding;
    // The last row has no padding after it. Two rows with padding 4 give width 96, row step 100
    // and extent 196, so a reader that expects a full final step would run past the allocation.
    const std::int64_t extent = (rows - 1) * row + width;
    const std::size_t bytes = static_cast<std::size_t>(extent) * platform::ml::elementSize(type);
    // The array takes ownership through the deleter below, which must stay `free` to match this
    // allocation. Zeroed memory gives the zero fill for each element type.
    void* data = std::calloc(static_cast<std::size_t>(extent), platform::ml::elementSize(type));
    if (!data) throw std::bad_alloc();
    MultiArray array = MultiArray::wrapping(data, bytes, {1, rows, width}, type, {rows * row, row, 1},
                                            [](void* p) { std::free(p); });
    // A flat view over the same memory reaches the gaps that the shaped array skips, and setValue
    // stores the padding in the array's own element type.
    MultiArray flat = array.view(0, {extent}, {1});
    for (std::int64_t r = 0; r + 1 < rows; ++r) {
        for (std::int64_t p = width; p < row; ++p) flat.setValue(static_cast<std::size_t>(r * row + p), kCampPaddingValue);
    }
    return array;
}

}  // namespace

CampScriptedPreprocessor::CampScriptedPreprocessor(CampPreprocessorOptions options)
    : record_(std::make_shared<Record>()) {
    ModelDescription description;
    description.inputDescriptionsByName = platform::ml::describe({platform::ml::flexibleMultiArrayFeature(
        "waveform", {DimensionRange{1, 1}, DimensionRange{0, {}}}, MultiArrayDataType::float32)});
    description.outputDescriptionsByName = platform::ml::describe(
        {campOutputDescription(options.form, "features", campFrames("features", options.dataType))});
    // The closure captures the record rather than `this`, so the model keeps working if it
    // outlives the preprocessor object.
    auto record = record_;
    model_ = std::make_shared<testsupport::SyntheticModel>(
        description, [record, options](const FeatureProvider& input, ModelState*, PredictionContext& output) {
            const std::vector<float> waveform = inputArray(input, "waveform").floatValues();
            {
                // The lock covers only the push, so the feature computation does not block readers
                // or other predictions.
                std::lock_guard lock(record->mutex);
                record->waveforms.push_back(waveform);
            }
            if (campGaveOffContractOutput(options.form, "features", output)) return;
            const std::vector<double> values = campAutocorrelation(waveform);
            const auto frames = static_cast<std::int64_t>(values.size()) / kCampFeatureDim;
            MultiArray features({1, frames, kCampFeatureDim}, options.dataType);
            for (std::size_t i = 0; i < values.size(); ++i) features.setValue(i, values[i]);
            {
                std::lock_guard lock(record->mutex);
                // Only the contract form gets this far, so features() can hold fewer entries than
                // waveforms().
                record->features.push_back(features);
            }
            output.setOutput("features", features);
        });
}

std::vector<std::vector<float>> CampScriptedPreprocessor::waveforms() const {
    std::lock_guard lock(record_->mutex);
    return record_->waveforms;
}

std::vector<MultiArray> CampScriptedPreprocessor::features() const {
    std::lock_guard lock(record_->mutex);
    return record_->features;
}

CampScriptedEmbedding::CampScriptedEmbedding(CampEmbeddingOptions options) : record_(std::make_shared<Record>()) {
    ModelDescription description;
    description.inputDescriptionsByName =
        platform::ml::describe({campFrames("feats", options.featuresType.value_or(options.dataType))});
    const FeatureDescription contract = platform::ml::flexibleMultiArrayFeature(
        "embedding", options.rows <= 1 ? std::vector<DimensionRange>{{1, 1}, {0, {}}}
                                       : std::vector<DimensionRange>{{1, 1}, {0, {}}, {0, {}}},
        options.dataType);
    description.outputDescriptionsByName =
        platform::ml::describe({campOutputDescription(options.form, "embedding", contract)});
    auto record = record_;
    model_ = std::make_shared<testsupport::SyntheticModel>(
        description, [record, options](const FeatureProvider& input, ModelState*, PredictionContext& output) {
            const MultiArray feats = inputArray(input, "feats");
            {
                std::lock_guard lock(record->mutex);
                record->feats.push_back(feats);
            }
            // Runs after the input is recorded and the lock released, so the callback may call
            // feats() and finds this call there. An exception thrown by it ends the prediction
            // before any output is written.
            if (options.onCall) options.onCall(feats);
            if (campGaveOffContractOutput(options.form, "embedding", output)) return;
            // The override applies to the contract form only, because the other forms have
            // returned already.
            if (options.embeddingOverride) {
                output.setOutput("embedding", options.embeddingOverride(feats));
                return;
            }
            // Features are read by index, so the caller's strides are respected.
            const std::vector<double> raw =
                campRawPrint(feats.shape()[1], [&](std::int64_t t, std::int64_t d) { return feats.value({0, t, d}); });
            MultiArray embedding = campPrintLayout(options.rows, options.padding, options.dataType);
            // k counts logical values, so padding is skipped: with two rows and padding 4, value
            // 96 goes to storage element 100.
            for (std::size_t k = 0; k < raw.size(); ++k) embedding.setValue(k, raw[k]);
            output.setOutput("embedding", embedding);
        });
}

std::vector<MultiArray> CampScriptedEmbedding::feats() const {
    std::lock_guard lock(record_->mutex);
    return record_->feats;
}

// Takes audio at unit scale and returns frame-major features. The scaling is done in float, as the
// preprocessor's waveform input is, and the results are narrowed to float at the end.
std::vector<float> referenceFeatures(const std::vector<float>& audio) {
    std::vector<float> waveform(audio.size());
    for (std::size_t i = 0; i < audio.size(); ++i) waveform[i] = audio[i] * static_cast<float>(kCampSampleScale);
    const std::vector<double> values = campAutocorrelation(waveform);
    return std::vector<float>(values.begin(), values.end());
}

std::vector<double> referenceRawPrint(const std::vector<float>& features) {
    // Expects whole frames; values beyond the last full frame are left out by the division.
    return campRawPrint(static_cast<std::int64_t>(features.size()) / kCampFeatureDim, [&](std::int64_t t, std::int64_t d) {
        return static_cast<double>(features[static_cast<std::size_t>(t * kCampFeatureDim + d)]);
    });
}

MultiArray printArray(const std::vector<float>& values, MultiArrayDataType dataType) {
    // The values become one row of shape [1, count], written one by one so that the same loop
    // serves each element type.
    MultiArray array({1, static_cast<std::int64_t>(values.size())}, dataType);
    for (std::size_t i = 0; i < values.size(); ++i) array.setValue(i, values[i]);
    return array;
}

}  // namespace coravox::campplustest
