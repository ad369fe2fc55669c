/*
 * Builds a model that passes each audio window to a test's script and lays the returned scores out
 * in the shape the options ask for. Each prediction runs in a fixed order: copy the windows,
 * record them, call the hook, fail if told to, then write the outputs. The position in the record
 * is the prediction's index, which the hook and the failure option both use. The closure holds the
 * recording object weakly, so recording and numbering last only as long as a test keeps that
 * object.
 */
#include "engine/diarization-offline/testing/scripted_offline_segmentation.h"

#include <algorithm>

#include "platform/ml/ml_error.h"
#include "platform/ml/model_description.h"

namespace coravox::offlinetest {

using platform::ml::DimensionRange;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

std::vector<float> ScriptedOfflineSegmentation::oneHot(std::int64_t best, std::int64_t classes) {
    // A `best` outside the range is accepted and leaves every class at -10. For example, oneHot(2,
    // 4) gives -10, -10, 0, -10.
    std::vector<float> scores(static_cast<std::size_t>(classes), -10.0f);
    if (best >= 0 && best < classes) scores[static_cast<std::size_t>(best)] = 0.0f;
    return scores;
}

std::vector<std::vector<std::vector<float>>> ScriptedOfflineSegmentation::inputs() const {
    std::lock_guard lock(mutex_);
    return inputs_;
}

std::vector<std::int64_t> ScriptedOfflineSegmentation::batchSizes() const {
    std::lock_guard lock(mutex_);
    std::vector<std::int64_t> sizes;
    // Sizes are derived from the recorded windows, so they match inputs() entry by entry, failed
    // predictions included.
    for (const auto& batch : inputs_) sizes.push_back(static_cast<std::int64_t>(batch.size()));
    return sizes;
}

std::shared_ptr<ScriptedOfflineSegmentation> ScriptedOfflineSegmentation::make(Script script,
                                                                               ScriptedSegmentationOptions options) {
    std::shared_ptr<ScriptedOfflineSegmentation> standIn(new ScriptedOfflineSegmentation());
    platform::ml::ModelDescription description;
    description.inputDescriptionsByName = platform::ml::describe({platform::ml::flexibleMultiArrayFeature(
        "audio", {{1, 32}, {1, 1}, {options.windowSamples, options.windowSamples}}, MultiArrayDataType::float32)});
    std::vector<platform::ml::FeatureDescription> outputs;
    if (options.scalarOnly) {
        outputs.push_back(platform::ml::scalarFeature(options.outputName, platform::ml::FeatureType::float64));
    } else {
        // The dimensions have no upper bound, so one declaration covers every chunk count that
        // maxChunks can produce and three-dimensional raw shapes of any size.
        outputs.push_back(platform::ml::flexibleMultiArrayFeature(
            options.outputName, {{0, std::nullopt}, {0, std::nullopt}, {0, std::nullopt}}, MultiArrayDataType::float32));
    }
    for (const std::string& name : options.extraOutputs) {
        outputs.push_back(platform::ml::scalarFeature(name, platform::ml::FeatureType::float64));
    }
    description.outputDescriptionsByName = platform::ml::describe(std::move(outputs));

    // The object owns the model, which owns the closure; a weak pointer avoids the ownership
    // cycle.
    const std::weak_ptr<ScriptedOfflineSegmentation> owner = standIn;
    standIn->model_ = std::make_shared<testsupport::SyntheticModel>(
        std::move(description), [owner, script, options](const platform::ml::FeatureProvider& input,
                                                         platform::ml::ModelState*,
                                                         platform::ml::PredictionContext& output) {
            const MultiArray audio = testsupport::inputArray(input, "audio");
            const std::int64_t n = audio.shape().front();
            const std::int64_t length = options.windowSamples;
            std::vector<std::vector<float>> windows(static_cast<std::size_t>(n), std::vector<float>(length));
            for (std::int64_t w = 0; w < n; ++w) {
                for (std::int64_t i = 0; i < length; ++i) {
                    // Reading by index follows the array's strides, so the recorded samples are
                    // right for input that is not packed as well.
                    const std::int64_t index[] = {w, 0, i};
                    windows[w][i] = static_cast<float>(audio.value(index));
                }
            }
            std::size_t call = 0;
            if (const auto standIn = owner.lock()) {
                // The lock ends with this block, before the hook runs. A hook may therefore call
                // inputs() or batchSizes(), which take the same non-recursive mutex, and will find
                // the current prediction already recorded.
                std::lock_guard lock(standIn->mutex_);
                call = standIn->inputs_.size();
                standIn->inputs_.push_back(windows);
            }
            if (options.onPrediction) options.onPrediction(call);
            // The hook has already run by now, so it sees the failing prediction too. A retry has
            // a higher index and is not failed again.
            if (options.failingCall && *options.failingCall == call) {
                throw platform::ml::MLError(platform::ml::MLError::Kind::predictionFailed,
                                            "the scripted segmentation failed on purpose");
            }
            // Extra outputs are written before the early returns below, so the scalar and
            // raw-shape forms carry them as well.
            for (const std::string& name : options.extraOutputs) {
                output.setOutput(name, platform::ml::FeatureValue::fromDouble(1.0));
            }
            // scalarOnly wins over rawShape when both are set, and neither form calls the script.
            if (options.scalarOnly) {
                output.setOutput(options.outputName, platform::ml::FeatureValue::fromDouble(1.0));
                return;
            }
            if (options.rawShape) {
                output.setOutput(options.outputName,
                                 platform::ml::FeatureValue(MultiArray(*options.rawShape, MultiArrayDataType::float32)));
                return;
            }
            // With 5 windows and maxChunks 3, only windows 0 to 2 are scored, though all 5 were
            // recorded.
            const std::int64_t chunks = options.maxChunks ? std::min(n, *options.maxChunks) : n;
            const std::int64_t frames = options.frames;
            const std::int64_t classes = options.classes;
            MultiArray::Shape shape = options.rankTwo ? MultiArray::Shape{frames, classes}
                                                      : MultiArray::Shape{chunks, frames, classes};
            MultiArray scores(shape, MultiArrayDataType::float32);
            if (options.paddedRows) {
                // With the default 4 frames and 7 classes a row takes 12 elements and a chunk 48,
                // so score [1, 2, 3] lies at 48 + 24 + 3 = 75. The filler in the last 5 elements
                // of each row stays, because the loops below write through the view.
                const std::int64_t rowStride = classes + 5;
                const MultiArray::Shape storageShape{chunks * frames, rowStride};
                MultiArray storage(storageShape, MultiArrayDataType::float32);
                std::fill_n(storage.dataAs<float>(), storage.count(), 1000.0f);
                MultiArray::Shape strides = options.rankTwo ? MultiArray::Shape{rowStride, 1}
                                                            : MultiArray::Shape{frames * rowStride, rowStride, 1};
                scores = storage.view(0, shape, strides);
            }
            // A rank-two result has no chunk axis, so only the first window reaches the script,
            // whatever the batch size.
            for (std::int64_t c = 0; c < (options.rankTwo ? 1 : chunks); ++c) {
                for (std::int64_t f = 0; f < frames; ++f) {
                    const std::vector<float> row = script(windows[c], f);
                    for (std::int64_t k = 0; k < classes; ++k) {
                        // The script may return a row of any length: missing classes get -10 and
                        // surplus scores are ignored. A row of 3 with 7 classes leaves classes 3
                        // to 6 at -10.
                        const float value = k < static_cast<std::int64_t>(row.size()) ? row[k] : -10.0f;
                        if (options.rankTwo) {
                            const std::int64_t index[] = {f, k};
                            scores.setValue(index, value);
                        } else {
                            const std::int64_t index[] = {c, f, k};
                            scores.setValue(index, value);
                        }
                    }
                }
            }
            output.setOutput(options.outputName, platform::ml::FeatureValue(scores));
        });
    return standIn;
}

}  // namespace coravox::offlinetest
