/*
 * Fakes the two predictions of a CTC pipeline, so tests can choose the encoder's values and
 * inspect what each model was given. Each constructor wraps a handler in a SyntheticModel whose
 * description is built from the same options, which keeps the declared and the written output
 * ranks in step. The handlers capture a shared Record instead of this: a prediction appends to it
 * under its mutex, and calls() copies it out under the same mutex. Copies of a mel or encoder
 * object therefore share one call history. The mel records after writing its outputs, the encoder
 * before, because its script needs the call's index.
 */
#include "engine/vocabulary/testing/synthetic_ctc_models.h"

#include <algorithm>
#include <utility>

namespace coravox::vocabtest {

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

// Repeats one range starting at 1 for each dimension, so the rank and the element type are what a
// caller pins down.
FeatureDescription anyShape(std::string name, std::size_t rank, MultiArrayDataType type, bool optional = false) {
    FeatureDescription feature = platform::ml::flexibleMultiArrayFeature(
        std::move(name), std::vector<DimensionRange>(rank, DimensionRange{1, {}}), type);
    feature.isOptional = optional;
    return feature;
}

FeatureDescription int32Length(std::string name, bool optional = false) {
    FeatureDescription feature = platform::ml::multiArrayFeature(std::move(name), {1}, MultiArrayDataType::int32);
    feature.isOptional = optional;
    return feature;
}

}  // namespace

// Both outputs are declared whatever producesFeatures and producesMelLength say, and they are
// optional because the handler may leave either out. With undeclared, "audio" is dropped from the
// inputs while "audio_length" stays.
ModelDescription SyntheticCtcMel::description(const SyntheticCtcMelOptions& options) {
    std::vector<FeatureDescription> inputs{int32Length("audio_length")};
    using Declaration = SyntheticCtcMelOptions::AudioDeclaration;
    if (options.audio != Declaration::undeclared) {
        const std::size_t rank = options.audio == Declaration::twoDimensional ? 2 : 1;
        FeatureDescription audio = anyShape("audio", rank, options.audioType);
        // Only the constraint's shape is replaced here. It needs as many dimensions as the rank
        // passed to anyShape above.
        audio.multiArrayConstraint->shape = rank == 2 ? MultiArray::Shape{1, 240000} : MultiArray::Shape{240000};
        inputs.push_back(std::move(audio));
    }
    ModelDescription description;
    description.inputDescriptionsByName = platform::ml::describe(std::move(inputs));
    description.outputDescriptionsByName = platform::ml::describe({
        anyShape("melspectrogram_features", options.rank4Features ? 4 : 3, MultiArrayDataType::float32, true),
        int32Length("mel_length", true),
    });
    return description;
}

SyntheticCtcMel::SyntheticCtcMel(SyntheticCtcMelOptions options) : record_(std::make_shared<Record>()) {
    // The handler owns the record through this copy, so it does not depend on the address or
    // lifetime of the object being constructed.
    auto record = record_;
    model_ = std::make_shared<testsupport::SyntheticModel>(
        description(options), [record, options](const FeatureProvider& input, ModelState*, PredictionContext& output) {
            const MultiArray audio = inputArray(input, "audio");
            const auto length = static_cast<std::int64_t>(inputArray(input, "audio_length").value(0));
            // The length is recorded as passed, ahead of the clamp, so a test can still see a
            // negative or oversized value.
            MelCall call{audio.shape(), audio.dataType(), audio.floatValues(), length};
            const auto count = static_cast<std::int64_t>(call.audio.size());
            const std::int64_t valid = std::clamp<std::int64_t>(length, 0, count);
            // 400 samples give 3 frames, whose hops hold 160, 160 and 80 samples. 320 samples also
            // give 3, but the last hop is empty and its element is never set.
            const std::int64_t frames = count / hopSamples + 1;
            if (options.producesFeatures) {
                MultiArray features = output.makeOutput(
                    "melspectrogram_features",
                    options.rank4Features ? MultiArray::Shape{1, 1, frames, 1} : MultiArray::Shape{1, 1, frames},
                    MultiArrayDataType::float32);
                // valid is at most count, so f stays below frames, and a hop that starts before
                // valid has at least one sample, so the divisor is never zero. With 400 samples
                // and a length of 200, element 0 averages 160 samples and element 1 averages 40.
                for (std::int64_t f = 0; f * hopSamples < valid; ++f) {
                    const std::int64_t end = std::min(valid, (f + 1) * hopSamples);
                    double sum = 0;
                    for (std::int64_t i = f * hopSamples; i < end; ++i) sum += call.audio[static_cast<std::size_t>(i)];
                    features.setValue(static_cast<std::size_t>(f), sum / static_cast<double>(end - f * hopSamples));
                }
            }
            if (options.producesMelLength) {
                // Rounds up: 200 valid samples give (200 + 159) / 160 = 2, and 0 give 0. This can
                // be less than the feature frames, as with 320 samples: length 2 beside 3 frames.
                output.makeOutput("mel_length", {1}, MultiArrayDataType::int32)
                    .setValue(0, static_cast<double>((valid + hopSamples - 1) / hopSamples));
            }
            std::lock_guard lock(record->mutex);
            // Moving the call has to come last, since the averages above read call.audio.
            record->calls.push_back(std::move(call));
        });
}

std::vector<MelCall> SyntheticCtcMel::calls() const {
    std::lock_guard lock(record_->mutex);
    return record_->calls;
}

ModelDescription SyntheticCtcEncoder::description(const SyntheticCtcEncoderOptions& options) {
    // Features of any shape: the mel stand-in makes them of rank 3 or 4.
    FeatureDescription features{"melspectrogram_features", platform::ml::FeatureType::multiArray, false,
                                platform::ml::MultiArrayConstraint{{}, MultiArrayDataType::float32, {}}, std::nullopt};
    std::vector<FeatureDescription> inputs{std::move(features), int32Length("mel_length")};
    if (options.declaresInput1) {
        inputs.push_back(platform::ml::multiArrayFeature("input_1", {1, 1, 1, 1}, MultiArrayDataType::float16));
    }
    using Layout = SyntheticCtcEncoderOptions::Layout;
    // The ranks must match the shapes the handler builds, so a new layout needs a case here, in
    // the shape selection and in the write loop.
    const std::size_t rank = options.layout == Layout::timeMajor ? 3 : options.layout == Layout::vocabularyMajor ? 4 : 2;
    ModelDescription description;
    description.inputDescriptionsByName = platform::ml::describe(std::move(inputs));
    // Both heads are declared whichever Outputs value is set, so a head that is not produced is
    // absent from the prediction, not from the description.
    description.outputDescriptionsByName = platform::ml::describe({
        anyShape("ctc_head_raw_output", rank, options.outputType, true),
        anyShape("ctc_head_output", rank, options.outputType, true),
    });
    return description;
}

SyntheticCtcEncoder::Script SyntheticCtcEncoder::always(LogProbFrames values) {
    return [values = std::move(values)](const EncoderCall&) { return values; };
}

// With two entries, calls 0, 1 and 2 get entries 0, 1 and 1. The empty check is needed because
// size() - 1 would wrap around; an empty list yields zero frames.
SyntheticCtcEncoder::Script SyntheticCtcEncoder::perCall(std::vector<LogProbFrames> values) {
    return [values = std::move(values)](const EncoderCall& call) {
        return values.empty() ? LogProbFrames{} : values[std::min(call.index, values.size() - 1)];
    };
}

SyntheticCtcEncoder::SyntheticCtcEncoder(Script script, SyntheticCtcEncoderOptions options)
    : record_(std::make_shared<Record>()) {
    auto record = record_;
    model_ = std::make_shared<testsupport::SyntheticModel>(
        description(options), [record, options, script = std::move(script)](const FeatureProvider& input, ModelState*,
                                                                           PredictionContext& output) {
            const MultiArray features = inputArray(input, "melspectrogram_features");
            EncoderCall call;
            call.featuresShape = features.shape();
            call.firstFeature = features.count() > 0 ? static_cast<float>(features.value(0)) : 0.0f;
            call.melLength = static_cast<std::int64_t>(inputArray(input, "mel_length").value(0));
            // Looked up as an optional value because input_1 may not be passed. input1 then stays
            // empty, which a test can tell from a passed 0.
            if (const auto flag = input.featureValue("input_1"); flag && flag->multiArrayValue()) {
                call.input1 = static_cast<float>(flag->multiArrayValue()->value(0));
            }
            {
                // Taking the index and appending under one lock keeps call.index equal to the
                // entry's position when predictions overlap. The lock ends before the script runs,
                // so a script may use calls() without deadlocking, and a call whose script throws
                // is still recorded.
                std::lock_guard lock(record->mutex);
                call.index = record->calls.size();
                record->calls.push_back(call);
            }
            const LogProbFrames values = script(call);
            const auto frames = static_cast<std::int64_t>(values.size());
            // The width comes from the first frame, so every frame of a script must hold at least
            // that many values: the write loop indexes them unchecked.
            const auto vocabulary = values.empty() ? std::int64_t{0} : static_cast<std::int64_t>(values.front().size());
            using Layout = SyntheticCtcEncoderOptions::Layout;
            // For T = 2 and V = 3 the shapes are [1, 2, 3], [1, 3, 1, 2] and [2, 3]; the value at
            // t = 1, v = 2 goes to {0, 1, 2}, {0, 2, 0, 1} and {1, 2}.
            const MultiArray::Shape shape = options.layout == Layout::timeMajor ? MultiArray::Shape{1, frames, vocabulary}
                                            : options.layout == Layout::vocabularyMajor
                                                ? MultiArray::Shape{1, vocabulary, 1, frames}
                                                : MultiArray::Shape{frames, vocabulary};
            // The zeros case returns straight after makeOutput and leans on a new output array
            // starting out as zeros.
            const auto write = [&](std::string_view name, bool zeros) {
                MultiArray array = output.makeOutput(name, shape, options.outputType);
                if (zeros) return;
                for (std::int64_t t = 0; t < frames; ++t) {
                    for (std::int64_t v = 0; v < vocabulary; ++v) {
                        const double value = values[static_cast<std::size_t>(t)][static_cast<std::size_t>(v)];
                        if (options.layout == Layout::timeMajor) array.setValue({0, t, v}, value);
                        else if (options.layout == Layout::vocabularyMajor) array.setValue({0, v, 0, t}, value);
                        else array.setValue({t, v}, value);
                    }
                }
            };
            using Outputs = SyntheticCtcEncoderOptions::Outputs;
            if (options.outputs == Outputs::raw || options.outputs == Outputs::both) write("ctc_head_raw_output", false);
            if (options.outputs == Outputs::head) write("ctc_head_output", false);
            if (options.outputs == Outputs::both) write("ctc_head_output", true);
        });
}

std::vector<EncoderCall> SyntheticCtcEncoder::calls() const {
    std::lock_guard lock(record_->mutex);
    return record_->calls;
}

// The result gives no access to the recorded calls, so a test keeps mel and encoder to inspect
// them afterwards.
CtcModels makeCtcModels(const SyntheticCtcMel& mel, const SyntheticCtcEncoder& encoder) {
    CtcModels models;
    models.melSpectrogram = mel.model();
    models.encoder = encoder.model();
    return models;
}

}  // namespace coravox::vocabtest
