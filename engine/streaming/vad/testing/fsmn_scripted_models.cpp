/*
 * Builds models in memory that answer from caller-supplied functions, with helpers that make
 * matching audio and silence scripts. Each constructor first declares the model's inputs and
 * outputs, then passes a prediction callback that logs what it received and writes the output.
 * Object and callback share the log through a mutex-guarded record, so tests can read it back
 * after predictions. With rampAudio, the frame index travels from the samples into feature value
 * 0, where a silenceByFrame script reads it as a table index.
 */
#include "engine/streaming/vad/testing/fsmn_scripted_models.h"

#include <cmath>
#include <cstdlib>
#include <new>
#include <utility>

namespace coravox::fsmntest {

using platform::ml::DimensionRange;
using platform::ml::FeatureDescription;
using platform::ml::FeatureProvider;
using platform::ml::ModelDescription;
using platform::ml::ModelState;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::PredictionContext;
using testsupport::inputArray;

namespace {

// Holds the same values as the detector's frameBuckets but is a separate list, so a change to one
// does not reach the other.
constexpr std::int64_t kFsmnScriptBuckets[] = {512, 1024, 2048, 3072};

// Declared in place of the expected output when an option turns that off. The callbacks make
// "other" with this same shape and type, so declaration and result agree.
FeatureDescription fsmnOther() { return platform::ml::multiArrayFeature("other", {1}, MultiArrayDataType::float32); }

// [1, any, width]: what the real networks declare (the outputs' shapes are not checked).
FeatureDescription fsmnRows(std::string name, std::int64_t width, MultiArrayDataType type) {
    return platform::ml::flexibleMultiArrayFeature(
        std::move(name), {DimensionRange{1, 1}, DimensionRange{0, {}}, DimensionRange{width, width}}, type);
}

// Zero-filled storage of `rows` × (`width` + `padding`) elements, seen as [1, rows, width].
MultiArray fsmnPaddedRows(std::int64_t rows, std::int64_t width, std::int64_t padding, MultiArrayDataType type) {
    const std::int64_t row = width + padding;
    // Zero rows must leave here too: with a padding of 8 the extent below would come out as −8.
    if (padding == 0 || rows == 0) return MultiArray({1, rows, width}, type);
    // The last row has no padding after it: 3 rows of width 400 and padding 8 take 2 × 408 + 400 =
    // 1216 elements, not 1224.
    const std::int64_t extent = (rows - 1) * row + width;
    const std::size_t bytes = static_cast<std::size_t>(extent) * platform::ml::elementSize(type);
    void* data = std::calloc(static_cast<std::size_t>(extent), platform::ml::elementSize(type));
    if (!data) throw std::bad_alloc();
    // Strides count elements, and the row stride includes the padding, which the shape hides. The
    // deleter has to stay the counterpart of the calloc above.
    return MultiArray::wrapping(data, bytes, {1, rows, width}, type, {rows * row, row, 1},
                                [](void* p) { std::free(p); });
}

// Writes `value` into every element between the rows of a padded array.
void fsmnFillPadding(MultiArray& array, std::int64_t width, double value) {
    const std::int64_t rows = array.shape()[1];
    const std::int64_t row = array.strides()[1];
    if (row == width || rows == 0) return;
    // The padding lies outside the array's shape, so it is reached through a flat view whose
    // length equals the allocated extent.
    MultiArray flat = array.view(0, {(rows - 1) * row + width}, {1});
    // Stops one row early because the storage ends with the last row's values.
    for (std::int64_t t = 0; t + 1 < rows; ++t) {
        for (std::int64_t p = width; p < row; ++p) flat.setValue(static_cast<std::size_t>(t * row + p), value);
    }
}

}  // namespace

FsmnScriptedPreprocessor::FsmnScriptedPreprocessor(FsmnPreprocessorOptions options)
    : record_(std::make_shared<Record>()) {
    ModelDescription description;
    description.inputDescriptionsByName = platform::ml::describe({platform::ml::flexibleMultiArrayFeature(
        "waveform", {DimensionRange{1, 1}, DimensionRange{0, {}}}, MultiArrayDataType::float32)});
    description.outputDescriptionsByName = platform::ml::describe(
        {options.declaresFeatures ? fsmnRows("features", kFsmnFeatureDim, options.dataType) : fsmnOther()});
    // The callback captures the record, not `this`, so a model that outlives this object still has
    // a log to write to.
    auto record = record_;
    model_ = std::make_shared<testsupport::SyntheticModel>(
        description, [record, options](const FeatureProvider& input, ModelState*, PredictionContext& output) {
            const std::vector<float> waveform = inputArray(input, "waveform").floatValues();
            {
                // Logging comes before every early return, so calls with a missing or overridden
                // output are recorded as well. The lock ends with this block, so an option
                // function may call waveforms() without deadlock.
                std::lock_guard lock(record->mutex);
                record->waveforms.push_back(waveform);
            }
            if (!options.declaresFeatures) {
                output.makeOutput("other", {1}, MultiArrayDataType::float32);
                return;
            }
            // Checked after declaresFeatures, so an override has no effect on a model that
            // declares "other".
            if (options.featuresOverride) {
                output.setOutput("features", options.featuresOverride(waveform));
                return;
            }
            const auto samples = static_cast<std::int64_t>(waveform.size());
            // The division drops an incomplete frame: 1000 samples give 6 frames. A scripted count
            // may ask for more than the waveform holds.
            const std::int64_t frames =
                options.frameCount ? options.frameCount(samples) : samples / kFsmnFrameSamples;
            MultiArray features = fsmnPaddedRows(frames, kFsmnFeatureDim, options.padding, options.dataType);
            fsmnFillPadding(features, kFsmnFeatureDim, -7.0);
            // Lets a frame run past the waveform: if 161 samples are scripted as 2 frames, the
            // second reads one real sample and 159 zeros.
            const auto sample = [&](std::int64_t i) {
                return i < samples ? static_cast<double>(waveform[static_cast<std::size_t>(i)]) : 0.0;
            };
            for (std::int64_t t = 0; t < frames; ++t) {
                const std::int64_t first = t * kFsmnFrameSamples;
                double energy = 0;
                for (std::int64_t i = first; i < first + kFsmnFrameSamples; ++i) energy += sample(i) * sample(i);
                for (std::int64_t d = 3; d < kFsmnFeatureDim - 1; ++d) features.setValue({0, t, d}, 0.25);
                features.setValue({0, t, 0}, sample(first));
                // The divisor stays at 160 samples for a partly filled frame, so its zeros lower
                // the level. A constant 16384 gives 0.5.
                features.setValue({0, t, 1}, std::sqrt(energy / kFsmnFrameSamples) / 32768.0);
                features.setValue({0, t, 2}, static_cast<double>(t));
                features.setValue({0, t, kFsmnFeatureDim - 1}, 1.0);
            }
            output.setOutput("features", features);
        });
}

// Returns a copy made under the lock, so later predictions do not change the caller's list.
std::vector<std::vector<float>> FsmnScriptedPreprocessor::waveforms() const {
    std::lock_guard lock(record_->mutex);
    return record_->waveforms;
}

FsmnScriptedScorer::FsmnScriptedScorer(FsmnScorerOptions options) : record_(std::make_shared<Record>()) {
    FeatureDescription feats;
    feats.name = "feats";
    platform::ml::MultiArrayConstraint constraint;
    // The default shape is the first bucket, which the enumerated shapes below list again along
    // with the others.
    constraint.shape = {1, kFsmnScriptBuckets[0], kFsmnFeatureDim};
    constraint.dataType = MultiArrayDataType::float32;
    constraint.shapeConstraint.type = platform::ml::ShapeConstraintType::enumerated;
    for (const std::int64_t bucket : kFsmnScriptBuckets) {
        constraint.shapeConstraint.enumeratedShapes.push_back({1, bucket, kFsmnFeatureDim});
    }
    feats.multiArrayConstraint = constraint;
    ModelDescription description;
    description.inputDescriptionsByName = platform::ml::describe({feats});
    description.outputDescriptionsByName = platform::ml::describe(
        {options.declaresScores ? fsmnRows("scores", options.classes, options.dataType) : fsmnOther()});
    auto record = record_;
    model_ = std::make_shared<testsupport::SyntheticModel>(
        description, [record, options](const FeatureProvider& input, ModelState*, PredictionContext& output) {
            const MultiArray array = inputArray(input, "feats");
            FsmnScorerCall call;
            call.bucket = array.shape()[1];
            // Flattened row by row, which is what frame(t) relies on: frame 2 starts at value 800.
            call.feats = array.floatValues();
            {
                std::lock_guard lock(record->mutex);
                record->calls.push_back(call);
            }
            if (!options.declaresScores) {
                output.makeOutput("other", {1}, MultiArrayDataType::float32);
                return;
            }
            if (options.scoresOverride) {
                output.setOutput("scores", options.scoresOverride(call));
                return;
            }
            const std::int64_t classes = options.classes;
            MultiArray scores = fsmnPaddedRows(call.bucket, classes, options.padding, options.dataType);
            fsmnFillPadding(scores, classes, 0.0);
            // Every row of the bucket is scored, including rows the caller only added to fill it
            // up, so the script must accept those too.
            for (std::int64_t t = 0; t < call.bucket; ++t) {
                // The script has to be set whenever this point is reached; calling an empty
                // std::function throws std::bad_function_call.
                const float silence = options.silence(call.frame(t));
                scores.setValue({0, t, 0}, silence);
                for (std::int64_t c = 1; c < classes; ++c) {
                    // Splits the remainder evenly so that a row sums to 1: with 3 classes and
                    // silence 0.9, the other two get 0.05 each. With a single class the loop does
                    // not run, so nothing is divided by zero.
                    scores.setValue({0, t, c}, (1.0 - silence) / static_cast<double>(classes - 1));
                }
            }
            output.setOutput("scores", scores);
        });
}

std::vector<FsmnScorerCall> FsmnScriptedScorer::calls() const {
    std::lock_guard lock(record_->mutex);
    return record_->calls;
}

std::vector<float> rampAudio(std::int64_t samples) {
    std::vector<float> audio(static_cast<std::size_t>(samples));
    for (std::int64_t i = 0; i < samples; ++i) {
        // The integer division keeps the value constant within a frame: samples 160 to 319 all
        // hold 1 / 32768. Dividing by a power of two loses no precision, so scaling back by 32768
        // restores the exact index.
        audio[static_cast<std::size_t>(i)] = static_cast<float>(i / kFsmnFrameSamples) / 32768.0f;
    }
    return audio;
}

FsmnSilenceScript silenceByFrame(std::vector<float> table, float beyond) {
    return [table = std::move(table), beyond](std::span<const float> frame) {
        // Rounds instead of truncating, so an index stored as 6.999 still selects entry 7. A
        // negative index gets `beyond`, just like one past the table.
        const auto index = static_cast<std::int64_t>(std::lround(frame[0]));
        return index >= 0 && index < static_cast<std::int64_t>(table.size()) ? table[static_cast<std::size_t>(index)]
                                                                              : beyond;
    };
}

FsmnSilenceScript silenceByLevel(float level) {
    // The two results lie clearly on either side of the detector's 0.2 limit. A level equal to the
    // threshold, or NaN, counts as silence.
    return [level](std::span<const float> frame) { return frame[1] > level ? 0.05f : 0.95f; };
}

}  // namespace coravox::fsmntest
