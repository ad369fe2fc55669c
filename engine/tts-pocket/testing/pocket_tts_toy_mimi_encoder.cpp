/*
 * Builds a synthetic encoder whose output can be worked out by hand from its audio input. One
 * prediction reads the audio as floats, records it in the log if there is one, and fills the
 * output from toyMimiConditioning. Tests can call that same function, so expected and produced
 * values differ at most by the rounding of the output's data type.
 */
#include "engine/tts-pocket/testing/pocket_tts_toy_mimi_encoder.h"

#include <cmath>
#include <string>
#include <utility>

#include "platform/ml/feature_value.h"
#include "platform/ml/model_description.h"

namespace coravox::pockettest {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace {

constexpr std::int64_t pocketToyEncoderSamples = 240000;
constexpr std::int64_t pocketToyEncoderFrame = 1920;

}  // namespace

// For value < dim the last term stays below 1, so the row adds whole steps and the value a
// fraction: mean 0.25, row 3, value 512 of 1024 gives 3.75.
float toyMimiConditioningValue(float frameMeanMagnitude, std::int64_t row, std::int64_t value, std::int64_t dim) {
    return frameMeanMagnitude + static_cast<float>(row) + static_cast<float>(value) / static_cast<float>(dim);
}

std::vector<float> toyMimiConditioning(const std::vector<float>& audio, std::int64_t rows, std::int64_t dim) {
    std::vector<float> values;
    values.reserve(static_cast<std::size_t>(rows * dim));
    for (std::int64_t t = 0; t < rows; ++t) {
        double sum = 0.0;
        std::int64_t count = 0;
        // The second bound cuts a frame at the end of the audio. With 240000 samples rows 0 to 124
        // are full frames; row 125 would find no sample, leave count at 0 and get a mean of 0.
        for (std::int64_t i = t * pocketToyEncoderFrame;
             i < (t + 1) * pocketToyEncoderFrame && i < static_cast<std::int64_t>(audio.size()); ++i, ++count) {
            sum += std::fabs(audio[static_cast<std::size_t>(i)]);
        }
        const float mean = count > 0 ? static_cast<float>(sum / static_cast<double>(count)) : 0.0f;
        for (std::int64_t d = 0; d < dim; ++d) values.push_back(toyMimiConditioningValue(mean, t, d, dim));
    }
    return values;
}

std::shared_ptr<testsupport::SyntheticModel> makeToyMimiEncoder(ToyMimiEncoderOptions options) {
    const MultiArray::Shape shape = options.twoDimensional ? MultiArray::Shape{options.rows, options.dim}
                                                           : MultiArray::Shape{1, options.rows, options.dim};
    const std::string outputName = options.withoutConditioning ? "features" : "conditioning";
    auto description = testsupport::describedModel(
        {platform::ml::multiArrayFeature("audio", {1, 1, pocketToyEncoderSamples}, MultiArrayDataType::float32)},
        {platform::ml::multiArrayFeature(outputName, shape, options.dataType)});
    return std::make_shared<testsupport::SyntheticModel>(
        std::move(description),
        [options, shape, outputName](const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
                                     platform::ml::PredictionContext& context) {
            const std::vector<float> audio = testsupport::inputArray(input, "audio").floatValues();
            if (options.log) {
                // One lock covers both fields, so a reader holding the same mutex sees a count and
                // audio that belong together.
                std::lock_guard lock(options.log->mutex);
                ++options.log->predictions;
                options.log->lastAudio = audio;
            }
            const std::vector<float> values = toyMimiConditioning(audio, options.rows, options.dim);
            // The strided array is created outside the context, so it must be handed over with
            // setOutput below.
            MultiArray output = options.strided ? testsupport::spacedArray(shape, options.dataType)
                                                : context.makeOutput(outputName, shape, options.dataType);
            // setValue walks the linear (row-major) index whatever the strides.
            for (std::size_t i = 0; i < values.size(); ++i) output.setValue(i, values[i]);
            if (options.strided) context.setOutput(outputName, output);
        });
}

// Each load builds a new model, but they share one log, whose count adds up over all of them.
testsupport::SyntheticModelRegistry::Factory toyMimiEncoderFactory(ToyMimiEncoderOptions options) {
    return [options](const platform::ml::ModelConfiguration&) -> std::shared_ptr<platform::ml::Model> {
        return makeToyMimiEncoder(options);
    };
}

}  // namespace coravox::pockettest
