/*
 * Builds a voice-activity model in memory that takes audio and two state arrays and returns a
 * probability with the next states. The probability comes from a script while it lasts, then from
 * the energy of the audio. The description and the prediction callback use the same naming
 * function and the same omitted and extra outputs, so what is declared is also what is produced.
 * Calls are logged in a mutex-guarded record shared with the callback, and a call's position in
 * that log selects its script entry or failure.
 */
#include "engine/streaming/vad/testing/silero_synthetic_model.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace coravox::silerotest {

using platform::ml::FeatureProvider;
using platform::ml::FeatureType;
using platform::ml::FeatureValue;
using platform::ml::ModelDescription;
using platform::ml::ModelState;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::PredictionContext;

namespace {

// The order matters: a name's position sets its numeric suffix in the affixed style and pairs it
// with its length in description().
constexpr std::string_view kSileroBaseNames[] = {"vad_output", "new_hidden_state", "new_cell_state"};

std::string sileroUppercased(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        // Changes ASCII letters only and ignores the locale; underscores stay as they are.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

float sileroEnergyProbability(const std::vector<float>& audio, float gain) {
    double sum = 0;
    // For a full input of kAudioInputLength samples this covers exactly the last 4096, so earlier
    // samples do not affect the probability.
    for (std::size_t i = static_cast<std::size_t>(kAudioInputLength - 4096); i < audio.size(); ++i) {
        sum += static_cast<double>(audio[i]) * audio[i];
    }
    const double rms = std::sqrt(sum / 4096.0);
    // A constant amplitude of 0.1 with a gain of 5 gives 0.5; louder audio is capped at 1.
    return static_cast<float>(std::min(1.0, gain * rms));
}

// The next state: input + step in the first 128 elements, -step beyond.
void sileroNextState(PredictionContext& output, const std::string& name, const std::vector<float>& input,
                           float step, const SileroModelOptions& options) {
    MultiArray state = output.makeOutput(name, {1, options.stateOutputLength}, options.outputType);
    for (std::int64_t j = 0; j < options.stateOutputLength; ++j) {
        // The output may be longer than the state that is fed back, and the input may be shorter.
        // Both cases fall to the negative filler, which a state counted up from zeros never
        // contains.
        const bool carried = j < kStateLength && static_cast<std::size_t>(j) < input.size();
        state.setValue(static_cast<std::size_t>(j), carried ? input[static_cast<std::size_t>(j)] + step : -step);
    }
}

}  // namespace

std::string SyntheticSileroModel::outputName(std::string_view base, SileroOutputNames names) {
    const std::string plain(base);
    switch (names) {
    case SileroOutputNames::exact: return plain;
    case SileroOutputNames::capitals: return sileroUppercased(base);
    case SileroOutputNames::affixed: {
        // The suffix counts from 1 in the full list: "vad_output" becomes "var_vad_output_1" and
        // "new_cell_state" becomes "var_new_cell_state_3".
        const auto position = std::find(std::begin(kSileroBaseNames), std::end(kSileroBaseNames), base);
        return "var_" + plain + "_" + std::to_string(position - std::begin(kSileroBaseNames) + 1);
    }
    }
    return plain;
}

ModelDescription SyntheticSileroModel::description(const SileroModelOptions& options) {
    std::vector<platform::ml::FeatureDescription> outputs;
    const std::int64_t lengths[] = {1, options.stateOutputLength, options.stateOutputLength};
    for (std::size_t i = 0; i < std::size(kSileroBaseNames); ++i) {
        // Omissions are matched on the base name, whatever naming style is chosen. Leaving one out
        // does not renumber the rest: without "vad_output", the hidden state keeps suffix 2.
        if (options.omittedOutputs.contains(std::string(kSileroBaseNames[i]))) continue;
        outputs.push_back(platform::ml::multiArrayFeature(outputName(kSileroBaseNames[i], options.names), {1, lengths[i]},
                                                          options.outputType));
    }
    for (const SileroExtraOutput& extra : options.extraOutputs) {
        // An extra output with a value is a 1 × 1 array, one without is a double scalar. The
        // callback makes the same choice, and the two must stay in step.
        outputs.push_back(extra.value ? platform::ml::multiArrayFeature(extra.name, {1, 1}, MultiArrayDataType::float32)
                                      : platform::ml::scalarFeature(extra.name, FeatureType::float64));
    }
    ModelDescription description;
    description.inputDescriptionsByName = platform::ml::describe({
        platform::ml::multiArrayFeature("audio_input", {1, kAudioInputLength}, MultiArrayDataType::float32),
        platform::ml::multiArrayFeature("hidden_state", {1, kStateLength}, MultiArrayDataType::float32),
        platform::ml::multiArrayFeature("cell_state", {1, kStateLength}, MultiArrayDataType::float32),
    });
    description.outputDescriptionsByName = platform::ml::describe(std::move(outputs));
    return description;
}

SyntheticSileroModel::SyntheticSileroModel(SileroModelOptions options) : record_(std::make_shared<Record>()) {
    // Captured by the callback in place of `this`, so the model can keep logging after this object
    // is gone.
    auto record = record_;
    model_ = std::make_shared<testsupport::SyntheticModel>(
        description(options), [record, options](const FeatureProvider& input, ModelState*, PredictionContext& output) {
            SileroCall call{testsupport::inputArray(input, "audio_input").floatValues(),
                            testsupport::inputArray(input, "hidden_state").floatValues(),
                            testsupport::inputArray(input, "cell_state").floatValues()};
            std::size_t index = 0;
            {
                std::lock_guard lock(record->mutex);
                // Read under the same lock as the append, so concurrent predictions get distinct
                // indices, each equal to the call's position in calls().
                index = record->calls.size();
                record->calls.push_back(call);
            }
            // Thrown after logging, so a failed call still appears in calls() and uses up its
            // script entry. Indices start at 0: a set holding 1 fails the second prediction.
            if (options.failingCalls.contains(index)) throw std::runtime_error("synthetic prediction failure");

            // A script of two entries answers calls 0 and 1; from call 2 on, the audio's energy
            // decides.
            const float probability =
                index < options.script.size() ? options.script[index] : sileroEnergyProbability(call.audio, options.energyGain);
            const auto declared = [&](std::string_view base) { return !options.omittedOutputs.contains(std::string(base)); };
            if (declared("vad_output")) {
                MultiArray vad = output.makeOutput(outputName("vad_output", options.names), {1, 1}, options.outputType);
                vad.setValue(std::size_t{0}, probability);
            }
            if (declared("new_hidden_state")) {
                // The differing steps make fed-back states count calls and tell them apart: from
                // zeros, three chained calls leave 3 in the hidden state and 6 in the cell state.
                // Swapped or stale states therefore show in the log.
                sileroNextState(output, outputName("new_hidden_state", options.names), call.hidden, 1.0f, options);
            }
            if (declared("new_cell_state")) {
                sileroNextState(output, outputName("new_cell_state", options.names), call.cell, 2.0f, options);
            }
            for (const SileroExtraOutput& extra : options.extraOutputs) {
                if (!extra.value) {
                    output.setOutput(extra.name, FeatureValue::fromDouble(0.0));
                    continue;
                }
                MultiArray array = output.makeOutput(extra.name, {1, 1}, MultiArrayDataType::float32);
                array.setValue(std::size_t{0}, *extra.value);
            }
        });
}

std::vector<SileroCall> SyntheticSileroModel::calls() const {
    // The lock is held while the log is copied, so a prediction running at the same time cannot
    // alter it midway.
    std::lock_guard lock(record_->mutex);
    return record_->calls;
}

}  // namespace coravox::silerotest
