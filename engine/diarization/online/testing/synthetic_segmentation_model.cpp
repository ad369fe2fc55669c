/*
 * Builds an in-memory segmentation model for tests whose scores come from a callback. A table of
 * classes is wrapped as a best-class function, that function as a score script, and the
 * constructor puts the script into the closure the model runs per prediction. Each prediction
 * records its audio first and then fills the output frame by frame. The closure and the object
 * share one mutex-guarded recording, so the accessors see what was predicted through the model.
 */
#include "engine/diarization/online/testing/synthetic_segmentation_model.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/ml/model_description.h"
#include "platform/ml/multi_array.h"

namespace coravox::diarizationtest {

namespace {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// What the gaps of a strided output hold: a reader that ignores the strides picks them up.
constexpr float kSegmentationGapScore = 1000.0f;

}  // namespace

// Sorting makes the order of the speakers irrelevant: {1, 0} becomes {0, 1} and gives 4.
// Duplicates are not collapsed, so {0, 0} matches no set and throws.
int powersetClass(std::initializer_list<int> speakers) {
    std::vector<int> sorted(speakers);
    std::sort(sorted.begin(), sorted.end());
    const auto is = [&](std::initializer_list<int> set) { return std::ranges::equal(sorted, set); };
    if (is({})) return 0;
    if (is({0})) return 1;
    if (is({1})) return 2;
    if (is({2})) return 3;
    if (is({0, 1})) return 4;
    if (is({0, 2})) return 5;
    if (is({1, 2})) return 6;
    throw std::invalid_argument("no powerset class for this set of local speakers");
}

SyntheticSegmentationModel::SyntheticSegmentationModel(Script script, SyntheticSegmentationOptions options)
    : options_(std::move(options)), recording_(std::make_shared<Recording>()) {
    platform::ml::ModelDescription description;
    description.inputDescriptionsByName = platform::ml::describe(
        {platform::ml::multiArrayFeature("audio", {1, 1, options_.samples}, MultiArrayDataType::float32)});
    description.outputDescriptionsByName = platform::ml::describe({platform::ml::multiArrayFeature(
        options_.outputName, {1, options_.frames, options_.classes}, MultiArrayDataType::float32)});
    // The closure owns its script and a copy of the options and shares the recording. It must not
    // capture this, because callers may keep the model after this object is gone.
    model_ = std::make_shared<testsupport::SyntheticModel>(
        std::move(description), [options = options_, script = std::move(script), recording = recording_](
                                    const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
                                    platform::ml::PredictionContext& output) {
            const std::vector<float> audio = testsupport::inputArray(input, "audio").floatValues();
            {
                // The lock covers the append alone, so a script may call receivedAudio() or
                // predictionCount() without deadlocking. Recording comes before scoring, so a
                // prediction whose script throws still counts.
                const std::lock_guard lock(recording->mutex);
                recording->received.push_back(audio);
            }
            const std::int64_t frames = options.frames;
            const std::int64_t classes = options.classes;
            MultiArray scores = [&] {
                if (!options.stridedOutput) {
                    return output.makeOutput(options.outputName, {1, frames, classes}, MultiArrayDataType::float32);
                }
                // Frames two rows apart, each row one element longer than the classes.
                const std::int64_t row = classes + 1;
                // With 589 frames and 7 classes a row holds 8 elements and the buffer 1178 rows.
                // The strides are then {9424, 16, 1}: class c of frame f lies at 16 * f + c.
                MultiArray storage({1, 2 * frames, row}, MultiArrayDataType::float32);
                // Filled before the view is written: the scores below replace the class slots
                // only, and the gaps keep this value.
                std::fill_n(storage.dataAs<float>(), storage.count(), kSegmentationGapScore);
                return storage.view(0, {1, frames, classes}, {2 * frames * row, 2 * row, 1});
            }();
            for (std::int64_t f = 0; f < frames; ++f) {
                const std::vector<float> frameScores = script(f, audio);
                // A shorter vector would be read past its end below. The throw leaves the
                // prediction before setOutput is reached.
                if (static_cast<std::int64_t>(frameScores.size()) != classes) {
                    throw std::invalid_argument("a scripted frame needs one score per class");
                }
                for (std::int64_t c = 0; c < classes; ++c) {
                    // Writing by index goes through the strides, so one loop serves both layouts.
                    scores.setValue({0, f, c}, frameScores[static_cast<std::size_t>(c)]);
                }
            }
            output.setOutput(options.outputName, platform::ml::FeatureValue(scores));
        });
}

std::shared_ptr<SyntheticSegmentationModel> SyntheticSegmentationModel::scoringBest(
    BestClass bestClass, SyntheticSegmentationOptions options) {
    // Copied out first because options is moved in the same call that builds the lambda, and the
    // order in which arguments are evaluated is unspecified.
    const std::int64_t classes = options.classes;
    return std::make_shared<SyntheticSegmentationModel>(
        [bestClass = std::move(bestClass), classes](std::int64_t frame, std::span<const float> audio) {
            std::vector<float> scores(static_cast<std::size_t>(classes), 0.0f);
            const int best = bestClass(frame, audio);
            // Checked when a frame is scored, not on construction: with 7 classes, 0 to 6 pass,
            // and 7 throws instead of writing past the vector.
            if (best < 0 || best >= classes) throw std::invalid_argument("a scripted best class out of range");
            scores[static_cast<std::size_t>(best)] = 1.0f;
            return scores;
        },
        std::move(options));
}

std::shared_ptr<SyntheticSegmentationModel> SyntheticSegmentationModel::fromTable(
    std::vector<int> bestClassPerFrame, SyntheticSegmentationOptions options) {
    return scoringBest(
        [table = std::move(bestClassPerFrame)](std::int64_t frame, std::span<const float>) {
            // For the table {5, 1}, frame 0 gives 5, frame 1 gives 1 and frame 2 onwards gives 0.
            return frame < static_cast<std::int64_t>(table.size()) ? table[static_cast<std::size_t>(frame)] : 0;
        },
        std::move(options));
}

// The copy is made while the lock is held, so later predictions do not change what the caller got.
std::vector<std::vector<float>> SyntheticSegmentationModel::receivedAudio() const {
    const std::lock_guard lock(recording_->mutex);
    return recording_->received;
}

std::size_t SyntheticSegmentationModel::predictionCount() const {
    const std::lock_guard lock(recording_->mutex);
    return recording_->received.size();
}

}  // namespace coravox::diarizationtest
