/*
 * Provides a batched joint whose answers come from a test's script instead of a network. For each
 * frame of the window the script gets the decoder's token and the projection row, and its result
 * is turned into a row of logits by the `ScriptedDecoders`. Options then spoil, pad or omit those
 * logits to exercise the reading side. The object and the models it makes share one block of
 * state, so a failure switched on here reaches existing models, and their calls can be read back
 * here.
 */
#include "engine/multilingual/testing/multilingual_scripted_batched_joint.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "platform/ml/feature_provider.h"
#include "platform/ml/feature_value.h"
#include "platform/ml/float16.h"

namespace coravox::multilingualsteptest {

using platform::ml::FeatureValue;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// Held by shared pointer, so a model stays usable after the `ScriptedBatchedJoint` that made it is
// gone. The mutex covers `failing` and `calls`; the other members are set in the constructor and
// only read afterwards.
struct ScriptedBatchedJoint::Shared {
    // Not owned: the decoders must outlive both this object and the models made from it.
    const ScriptedDecoders* decoders = nullptr;
    TokenScript script;
    BatchedJointOptions options;
    mutable std::mutex mutex;
    bool failing = false;
    std::vector<BatchedJointCall> calls;
};

ScriptedBatchedJoint::ScriptedBatchedJoint(const ScriptedDecoders& decoders, TokenScript script,
                                           BatchedJointOptions options)
    : shared_(std::make_shared<Shared>()) {
    shared_->decoders = &decoders;
    shared_->script = std::move(script);
    shared_->options = std::move(options);
}

// Declares the configured window as the default shape and, if there are other windows, lists the
// accepted shapes as well.
platform::ml::ModelDescription ScriptedBatchedJoint::description() const {
    const Geometry& g = shared_->decoders->geometry();
    const std::int64_t k = shared_->options.window;
    platform::ml::ModelDescription description;
    description.inputDescriptionsByName = platform::ml::describe({
        platform::ml::multiArrayFeature("encoder_proj", {1, k, g.projWidth}, MultiArrayDataType::float32),
        platform::ml::multiArrayFeature("decoder", {1, g.hidden, 1}, MultiArrayDataType::float32),
    });
    std::vector<platform::ml::FeatureDescription> outputs;
    // Leaves the output out of the description too, so a loader can notice the lack before a
    // prediction is made.
    if (!shared_->options.missingLogits) {
        outputs.push_back(platform::ml::multiArrayFeature("logits", {1, k, 1, g.vocab}, shared_->options.logitsType));
    }
    description.outputDescriptionsByName = platform::ml::describe(std::move(outputs));
    if (!shared_->options.otherWindows.empty()) {
        std::vector<std::int64_t> windows = shared_->options.otherWindows;
        // The default window has to be in the list as well. A window of 4 with others {1, 2}
        // enumerates 1, 2, 4.
        windows.push_back(k);
        auto enumerate = [&](platform::ml::FeatureDescription& feature, auto shapeOf) {
            auto& constraint = feature.multiArrayConstraint->shapeConstraint;
            constraint.type = platform::ml::ShapeConstraintType::enumerated;
            for (const std::int64_t window : windows) constraint.enumeratedShapes.push_back(shapeOf(window));
        };
        enumerate(description.inputDescriptionsByName.at("encoder_proj"),
                  [&](std::int64_t w) { return MultiArray::Shape{1, w, g.projWidth}; });
        // With `missingLogits` set there is no such entry, hence a lookup that may find nothing.
        if (auto logits = description.outputDescriptionsByName.find("logits");
            logits != description.outputDescriptionsByName.end()) {
            enumerate(logits->second, [&](std::int64_t w) { return MultiArray::Shape{1, w, 1, g.vocab}; });
        }
    }
    return description;
}

// Each call makes a new model, but their predictions are logged together.
std::shared_ptr<testsupport::SyntheticModel> ScriptedBatchedJoint::model() const {
    return std::make_shared<testsupport::SyntheticModel>(
        description(), [shared = shared_](const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
                                          platform::ml::PredictionContext& output) {
            {
                // The lock ends with this block, so the script runs unlocked and may itself ask
                // for `callCount()`. A failing prediction throws here, before anything is logged.
                std::lock_guard lock(shared->mutex);
                if (shared->failing) throw std::runtime_error("scripted failure of joint_noencproj_batched");
            }
            const BatchedJointOptions& options = shared->options;
            const Geometry& g = shared->decoders->geometry();
            const MultiArray proj = testsupport::inputArray(input, "encoder_proj");
            const MultiArray decoder = testsupport::inputArray(input, "decoder");
            // Taken from the array and not from the options, so one model can answer each
            // enumerated window.
            const std::int64_t k = proj.shape().at(1);
            const std::int64_t width = proj.shape().at(2);
            BatchedJointCall call;
            // Element 0 of the decoder column carries the token as a float; rounding restores the
            // integer.
            call.decoderToken = std::lround(decoder.value(std::size_t{0}));
            std::vector<float> values(static_cast<std::size_t>(k * g.vocab));
            for (std::int64_t j = 0; j < k; ++j) {
                std::vector<float> row(static_cast<std::size_t>(width));
                // Indexed by coordinates, so an input with unusual strides is read correctly.
                for (std::int64_t d = 0; d < width; ++d) row[static_cast<std::size_t>(d)] = static_cast<float>(proj.value({0, j, d}));
                // The first element of a projection row is taken as its frame number, which the
                // frame predicates below are asked about.
                const std::int64_t frame = std::lround(row.at(0));
                std::vector<float> logits = shared->decoders->logitsFor(shared->script(call.decoderToken, row));
                // If both predicates match a frame, NaN wins.
                if (options.nanFrames && options.nanFrames(frame)) {
                    std::fill(logits.begin(), logits.end(), std::numeric_limits<float>::quiet_NaN());
                } else if (options.negativeInfinityFrames && options.negativeInfinityFrames(frame)) {
                    std::fill(logits.begin(), logits.end(), -std::numeric_limits<float>::infinity());
                }
                // Rows lie one after another: with 13 columns, row 2 starts at 26. The row of
                // logits has to be exactly `vocab` long.
                std::copy(logits.begin(), logits.end(), values.begin() + j * g.vocab);
                call.rows.push_back(std::move(row));
            }
            if (!options.missingLogits) {
                const MultiArray::Shape shape{1, k, 1, g.vocab};
                if (options.paddedLogits) {
                    // Doubled strides leave a gap after each value. For shape [1, 2, 1, 3] the
                    // strides [6, 3, 3, 1] become [12, 6, 6, 2], and the last value sits at 6 + 4
                    // = 10 of 12 elements. The gaps hold the padding value, so a reader that
                    // ignores strides picks it up.
                    MultiArray::Shape strides = MultiArray::contiguousStrides(shape);
                    for (auto& stride : strides) stride *= 2;
                    MultiArray room({2 * k * g.vocab}, options.logitsType);
                    for (std::size_t i = 0; i < room.count(); ++i) room.setValue(i, kPaddingValue);
                    MultiArray view = room.view(0, shape, strides);
                    for (std::size_t i = 0; i < values.size(); ++i) view.setValue(i, values[i]);
                    output.setOutput("logits", FeatureValue(std::move(view)));
                } else {
                    MultiArray logits = output.makeOutput("logits", shape, options.logitsType);
                    for (std::size_t i = 0; i < values.size(); ++i) logits.setValue(i, values[i]);
                    output.setOutput("logits", std::move(logits));
                }
            }
            // Logged last, so a call whose script threw is absent, and concurrent calls are listed
            // in the order they finished.
            std::lock_guard lock(shared->mutex);
            shared->calls.push_back(std::move(call));
        });
}

// Applies from the next prediction on, also to models already handed out, and can be switched off
// again.
void ScriptedBatchedJoint::failPredictions(bool fail) {
    std::lock_guard lock(shared_->mutex);
    shared_->failing = fail;
}

std::vector<BatchedJointCall> ScriptedBatchedJoint::calls() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->calls;
}

std::size_t ScriptedBatchedJoint::callCount() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->calls.size();
}

// Empties the log only; a failure that was switched on stays on.
void ScriptedBatchedJoint::clearCalls() {
    std::lock_guard lock(shared_->mutex);
    shared_->calls.clear();
}

}  // namespace coravox::multilingualsteptest
