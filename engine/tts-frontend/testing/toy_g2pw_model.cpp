/*
 * Answers predictions from a table of scores keyed by token id and logs the inputs it was given.
 * The options, table and log live in one shared State, which the run function also holds, so
 * `prefer` and `setScores` can change the table between runs, even after `install`. The table and
 * log are used under the state's mutex, while the options and score count are fixed by the
 * constructor and read without it.
 */
#include "engine/tts-frontend/testing/toy_g2pw_model.h"

#include <string>
#include <utility>

#include "platform/ml/ml_error.h"
#include "platform/ml/model_description.h"

namespace coravox::g2ptest {

using platform::ml::MLError;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace {

std::vector<std::int32_t> toyInt32Values(const MultiArray& array) {
    std::vector<std::int32_t> values(array.count());
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::int32_t>(array.value(i));
    return values;
}

}  // namespace

ToyG2pwModel::ToyG2pwModel() : ToyG2pwModel(Options{}) {}

ToyG2pwModel::ToyG2pwModel(Options options) : state_(std::make_shared<State>()) {
    // The default shape has to be filled in before the product below: an empty shape would give a
    // score count of 1, whereas {1, 8} gives 8.
    if (options.logitsShape.empty()) options.logitsShape = {1, options.labelCount};
    std::int64_t scoreCount = 1;
    for (const std::int64_t dimension : options.logitsShape) scoreCount *= dimension;
    state_->options = std::move(options);
    state_->scoreCount = scoreCount;

    // `options` has been moved from, so everything below reads the stored copy.
    const Options& o = state_->options;
    const MultiArray::Shape row{1, o.sequenceLength};
    auto description = testsupport::describedModel(
        {platform::ml::multiArrayFeature("input_ids", row, MultiArrayDataType::int32),
         platform::ml::multiArrayFeature("attention_mask", row, MultiArrayDataType::int32),
         platform::ml::multiArrayFeature("token_type_ids", row, MultiArrayDataType::int32),
         platform::ml::multiArrayFeature("target_position", {1}, MultiArrayDataType::int32)},
        {platform::ml::multiArrayFeature(o.failure == Failure::omitsLogits ? "scores" : "logits", o.logitsShape,
                                         o.logitsType)});

    model_ = std::make_shared<testsupport::SyntheticModel>(
        std::move(description), [state = state_](const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
                                                 platform::ml::PredictionContext& output) {
            const Options& o = state->options;
            const std::string outputName = o.failure == Failure::omitsLogits ? "scores" : "logits";
            MultiArray logits = output.makeOutput(outputName, o.logitsShape, o.logitsType);
            // Free mode leaves before the inputs are read, so the position check and `throwsOnRun`
            // have no effect in it, and `state->runCount` does not advance.
            if (o.free) {
                output.setOutput(outputName, logits);
                return;
            }

            const MultiArray inputIds = testsupport::inputArray(input, "input_ids");
            const auto position = static_cast<std::int64_t>(testsupport::inputArray(input, "target_position").value(0));
            Run run{toyInt32Values(inputIds), toyInt32Values(testsupport::inputArray(input, "attention_mask")),
                    toyInt32Values(testsupport::inputArray(input, "token_type_ids")),
                    static_cast<std::int32_t>(position)};

            std::vector<float> scores;
            {
                std::lock_guard lock(state->mutex);
                ++state->runCount;
                const std::size_t runNumber = state->runCount;
                // The run is logged before either check below can throw, so failing runs appear in
                // `runs` too.
                state->runs.push_back(std::move(run));
                if (o.failure == Failure::throwsOnRun && runNumber == o.failingRun) {
                    throw MLError(MLError::Kind::predictionFailed, "toy g2pW run " + std::to_string(runNumber) +
                                                                       " fails");
                }
                if (position < 0 || position >= o.sequenceLength) {
                    throw MLError(MLError::Kind::predictionFailed,
                                  "target_position " + std::to_string(position) + " outside the sequence");
                }
                // The range check has to come first, since `position` is used as an index here. A
                // token that is not in the table leaves `scores` empty, and the copy loop then
                // writes no element.
                const auto token = static_cast<std::int32_t>(inputIds.value(static_cast<std::size_t>(position)));
                if (const auto found = state->scores.find(token); found != state->scores.end()) scores = found->second;
            }
            for (std::size_t i = 0; i < scores.size() && i < logits.count(); ++i) logits.setValue(i, scores[i]);
            output.setOutput(outputName, logits);
        });
}

void ToyG2pwModel::prefer(std::int32_t tokenId, std::int64_t label) {
    std::vector<float> scores(static_cast<std::size_t>(state_->scoreCount), 0.0f);
    // A label outside the range yields a row of zeros rather than an error. With 8 scores, label 3
    // gives {0, 0, 0, 1, 0, 0, 0, 0}; the row replaces what the token had before.
    if (label >= 0 && label < state_->scoreCount) scores[static_cast<std::size_t>(label)] = 1.0f;
    setScores(tokenId, std::move(scores));
}

void ToyG2pwModel::setScores(std::int32_t tokenId, std::vector<float> scores) {
    std::lock_guard lock(state_->mutex);
    state_->scores[tokenId] = std::move(scores);
}

std::vector<ToyG2pwModel::Run> ToyG2pwModel::runs() const {
    std::lock_guard lock(state_->mutex);
    return state_->runs;
}

// Taken from the model's own counter, since `state_->runCount` stands still in free mode.
std::size_t ToyG2pwModel::runCount() const { return model_->predictionCount(); }

std::filesystem::path ToyG2pwModel::install(testsupport::SyntheticModelRegistry& registry,
                                            const std::filesystem::path& folder) const {
    const std::filesystem::path location = testsupport::SyntheticModelRegistry::writeBundle(folder, "g2pw.mlmodelc");
    // The loader shares ownership of the model, whose function shares the state, so both can
    // outlive this object. Every load returns the same instance, and its runs land in one log.
    registry.add(location, [model = model_](const platform::ml::ModelConfiguration&)
                               -> std::shared_ptr<platform::ml::Model> { return model; });
    return location;
}

}  // namespace coravox::g2ptest
