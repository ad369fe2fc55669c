#include "engine/streaming/enhancement/testing/synthetic_local_vqe.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "platform/ml/feature_value.h"
#include "platform/ml/model_description.h"

namespace coravox::localvqetest {
namespace {

using platform::ml::FeatureDescription;
using platform::ml::FeatureType;
using platform::ml::FeatureValue;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// The delay line holds the last kDelaySamples samples of "mic". The counter tensor holds the
// number of calls at index 0 and the energy consumed so far at index 1.
const MultiArray::Shape kVqeDelayShape{1, kDelaySamples};
const MultiArray::Shape kVqeCounterShape{1, 2};

// "ref" takes the shape of "mic" unless refShape is set, so changing micShape alone keeps the two
// equal.
std::vector<FeatureDescription> vqeInputsOf(const SyntheticVqeOptions& options, const MultiArray::Shape& micShape) {
    std::vector<FeatureDescription> inputs;
    if (options.withMic) {
        inputs.push_back(options.scalarMic ? platform::ml::scalarFeature("mic", FeatureType::float64)
                                           : platform::ml::multiArrayFeature("mic", micShape, MultiArrayDataType::float32));
    }
    if (options.withRef) {
        inputs.push_back(platform::ml::multiArrayFeature("ref", options.refShape.value_or(micShape), MultiArrayDataType::float32));
    }
    if (options.withStates) {
        // Declared in an order other than the names' own.
        inputs.push_back(platform::ml::multiArrayFeature("in_b_gru", kVqeDelayShape, MultiArrayDataType::float32));
        inputs.push_back(platform::ml::multiArrayFeature("in_a_conv", kVqeCounterShape, MultiArrayDataType::float32));
    }
    // Declared in every configuration, even without states: it has the "in_" prefix but is a
    // scalar, so code that recognizes states by prefix alone would count it.
    FeatureDescription flag = platform::ml::scalarFeature("in_flag", FeatureType::int64);
    flag.isOptional = true;
    inputs.push_back(std::move(flag));
    return inputs;
}

std::vector<FeatureDescription> vqeOutputsOf(const SyntheticVqeOptions& options, std::int64_t enhancedCount) {
    std::vector<FeatureDescription> outputs;
    if (options.withStates) {
        for (const auto& [state, shape] : {std::pair{"b_gru", kVqeDelayShape}, std::pair{"a_conv", kVqeCounterShape}}) {
            // Drops the output while its "in_" input stays declared, which gives a state that
            // cannot be fed back.
            if (options.statesWithoutOutput.contains(state)) continue;
            const std::string name = std::string("out_") + state;
            outputs.push_back(options.statesWithScalarOutput.contains(state)
                                  ? platform::ml::scalarFeature(name, FeatureType::float64)
                                  : platform::ml::multiArrayFeature(name, shape, MultiArrayDataType::float32));
        }
    }
    if (options.withEnhanced) {
        outputs.push_back(platform::ml::multiArrayFeature("enhanced", {1, enhancedCount}, options.enhancedType));
    }
    return outputs;
}

// Gives fallbackSize zeros when the feature is absent or is not a multi-array, so the prediction
// can index its state vectors even in a model declared without states.
std::vector<float> vqeValuesOf(const platform::ml::FeatureProvider& input, std::string_view name,
                                  std::size_t fallbackSize) {
    const std::optional<FeatureValue> value = input.featureValue(name);
    const std::optional<MultiArray> array = value ? value->multiArrayValue() : std::nullopt;
    return array ? array->floatValues() : std::vector<float>(fallbackSize, 0.0f);
}

}  // namespace

// Two sine waves with amplitudes 0.4 and 0.2, so samples stay within 0.6 of zero. The seed changes
// the slow wave's frequency and the fast one's phase, and equal arguments give equal signals.
std::vector<float> testSignal(std::size_t count, int seed) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i);
        samples[i] = static_cast<float>(0.4 * std::sin(t * (0.031 + 0.007 * seed)) + 0.2 * std::sin(t * 0.45 + seed));
    }
    return samples;
}

// Computes the whole aligned output directly from the input. samplesPerCall matters because the
// energy term changes at call boundaries.
std::vector<float> expectedEnhancement(std::span<const float> mic, std::int64_t samplesPerCall) {
    // energyBefore[c]: the energy of the samples that the calls before call c consumed.
    std::vector<double> prefix(mic.size() + 1, 0.0);
    // prefix[i] is the energy of the first i samples, summed in double to keep rounding below the
    // tests' tolerances.
    for (std::size_t i = 0; i < mic.size(); ++i) prefix[i + 1] = prefix[i] + double(mic[i]) * double(mic[i]);
    std::vector<float> expected(mic.size());
    for (std::size_t k = 0; k < mic.size(); ++k) {
        // Sample k leaves the model kDelaySamples later, and the call that emits it sets its
        // energy term. With a delay of 256 and calls of 256, sample 0 comes from call 1, after 256
        // consumed samples; with calls of 4096, samples 0 to 3839 come from call 0 and have no
        // energy term.
        const std::size_t call = (k + static_cast<std::size_t>(kDelaySamples)) / static_cast<std::size_t>(samplesPerCall);
        // Capped at the signal's length, since the zeros that pad a flush add no energy and prefix
        // ends there.
        const std::size_t consumed = std::min(mic.size(), call * static_cast<std::size_t>(samplesPerCall));
        expected[k] = static_cast<float>(double(mic[k]) + double(kEnergyWeight) * prefix[consumed]);
    }
    return expected;
}

// The prediction captures the Record by shared_ptr and the options by value, so it does not refer
// to this object and may outlive it.
SyntheticLocalVqe::SyntheticLocalVqe(SyntheticVqeOptions options) : record_(std::make_shared<Record>()) {
    const std::int64_t size = options.samplesPerCall;
    const MultiArray::Shape micShape = options.micShape.empty() ? MultiArray::Shape{1, size} : options.micShape;
    const std::int64_t enhancedCount = options.enhancedCount.value_or(size);
    platform::ml::ModelDescription description;
    description.inputDescriptionsByName = platform::ml::describe(vqeInputsOf(options, micShape));
    description.outputDescriptionsByName = platform::ml::describe(vqeOutputsOf(options, enhancedCount));

    model_ = std::make_shared<testsupport::SyntheticModel>(
        std::move(description),
        [record = record_, options, enhancedCount](const platform::ml::FeatureProvider& input,
                                                   platform::ml::ModelState*, platform::ml::PredictionContext& output) {
            std::size_t index = 0;
            {
                std::unique_lock lock(record->mutex);
                // Numbers the calls as they start, failed ones included, so failAtCall and
                // blockAtCall each apply to one call.
                index = record->started++;
                // An unset optional compares unequal to any index, so by default nothing blocks.
                if (options.blockAtCall == index) {
                    record->blocked = true;
                    record->changed.notify_all();
                    // Waiting releases the mutex, so the test can still read callCount and open
                    // the gate while the call is held.
                    record->changed.wait(lock, [&] { return record->open; });
                }
            }
            // Thrown before anything is recorded: a failed call does not appear in calls() or
            // callCount().
            if (options.failAtCall == index) throw std::runtime_error("synthetic failure at call " + std::to_string(index));

            VqeCall call;
            call.mic = vqeValuesOf(input, "mic", 0);
            call.ref = vqeValuesOf(input, "ref", 0);
            std::vector<float> line = vqeValuesOf(input, "in_b_gru", kDelaySamples);
            std::vector<float> counter = vqeValuesOf(input, "in_a_conv", 2);
            if (options.withStates) {
                call.stateIn = {{"a_conv", counter}, {"b_gru", line}};
                // Keeps the arrays themselves beside their values, so a test can check whether a
                // state was handed on or copied.
                call.stateInArrays = {{"a_conv", testsupport::inputArray(input, "in_a_conv")},
                                      {"b_gru", testsupport::inputArray(input, "in_b_gru")}};
            }

            // The output uses the energy from before this call, so a chunk's own energy first
            // shows in the next call.
            const float energyBefore = counter[1];
            // The line now holds the old delay followed by this chunk, so reading it from index 0
            // yields the signal delayed by kDelaySamples.
            line.insert(line.end(), call.mic.begin(), call.mic.end());
            float energy = energyBefore;
            for (const float sample : call.mic) energy += sample * sample;

            if (options.withEnhanced) {
                MultiArray enhanced = output.makeOutput("enhanced", {1, enhancedCount}, options.enhancedType);
                // Bounded by both lengths: enhancedCount may be smaller than the chunk, and a
                // larger one must not read past the samples available.
                const std::size_t produced = std::min(static_cast<std::size_t>(enhancedCount), call.mic.size());
                for (std::size_t j = 0; j < produced; ++j) enhanced.setValue(j, line[j] + kEnergyWeight * energyBefore);
                output.setOutput("enhanced", enhanced);
            }
            if (options.withStates) {
                // The newest kDelaySamples samples. The line is at least that long even if "mic"
                // was empty, because it began with the old delay.
                const std::vector<float> nextLine(line.end() - kDelaySamples, line.end());
                const std::vector<float> nextCounter{counter[0] + 1, energy};
                for (const auto& [state, shape, values] :
                     {std::tuple{"b_gru", kVqeDelayShape, nextLine}, std::tuple{"a_conv", kVqeCounterShape, nextCounter}}) {
                    if (options.statesWithoutOutput.contains(state)) continue;
                    const std::string name = std::string("out_") + state;
                    if (options.statesWithScalarOutput.contains(state)) {
                        output.setOutput(name, FeatureValue::fromDouble(0));
                        continue;
                    }
                    MultiArray array = output.makeOutput(name, shape, MultiArrayDataType::float32);
                    std::copy(values.begin(), values.end(), array.dataAs<float>());
                    output.setOutput(name, array);
                    // Records the same array that was set as the output, which is what identity
                    // checks against the next call's input need.
                    call.stateOutArrays.emplace(state, array);
                }
            }

            // Locked again just for the append; the computation above runs without the mutex.
            const std::lock_guard lock(record->mutex);
            record->calls.push_back(std::move(call));
        });
}

// Returns a copy made under the lock, so a test can go through it while other calls are running.
std::vector<VqeCall> SyntheticLocalVqe::calls() const {
    const std::lock_guard lock(record_->mutex);
    return record_->calls;
}

// Counts finished calls; one that is held at the gate or has thrown is not included.
std::size_t SyntheticLocalVqe::callCount() const {
    const std::lock_guard lock(record_->mutex);
    return record_->calls.size();
}

// blocked stays true once set, so this returns at once if the call reached the gate earlier.
void SyntheticLocalVqe::waitUntilBlocked() const {
    std::unique_lock lock(record_->mutex);
    record_->changed.wait(lock, [&] { return record_->blocked; });
}

// The gate stays open. Setting the flag under the mutex means a call about to wait cannot miss it.
void SyntheticLocalVqe::openGate() const {
    const std::lock_guard lock(record_->mutex);
    record_->open = true;
    record_->changed.notify_all();
}

// Goes through calls() and takes no lock itself, as that function already locks the mutex.
std::vector<float> SyntheticLocalVqe::joinedReference() const {
    std::vector<float> joined;
    for (const VqeCall& call : calls()) joined.insert(joined.end(), call.ref.begin(), call.ref.end());
    return joined;
}

}  // namespace coravox::localvqetest
