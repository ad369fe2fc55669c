#include "engine/tts-pocket/testing/pocket_tts_toy_frame_models.h"

#include <algorithm>

#include "engine/tts-pocket/pocket_tts_arrays.h"
#include "platform/ml/model_description.h"

namespace coravox::pockettest {

using platform::ml::FeatureDescription;
using platform::ml::FeatureValue;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::multiArrayFeature;

namespace {

// A new output array: contiguous from the context, or strided and handed over whole.
MultiArray pocketToyFrameOutput(platform::ml::PredictionContext& context, const std::string& name,
                          const MultiArray::Shape& shape, MultiArrayDataType type, bool strided) {
    // A strided array is made outside the context, so the caller must pass it to setOutput once it
    // is filled.
    return strided ? testsupport::spacedArray(shape, type) : context.makeOutput(name, shape, type);
}

}  // namespace

std::shared_ptr<testsupport::SyntheticModel> makeToyFlowDecoder(ToyFlowDecoderOptions options) {
    // Brings the latent to exactly 32 values, with zeros added or extra ones cut, because the
    // prediction indexes all 32 without a check. It must happen before the lambda copies the
    // options.
    options.latent.resize(32, 0.0f);
    std::vector<FeatureDescription> outputs;
    if (options.scalarOutput) {
        outputs.push_back(platform::ml::scalarFeature(options.outputName, platform::ml::FeatureType::float64));
    } else {
        outputs.push_back(multiArrayFeature(options.outputName, {1, 32}, MultiArrayDataType::float32));
    }
    auto description = testsupport::describedModel(
        {multiArrayFeature("transformer_out", {1, 1024}, MultiArrayDataType::float32),
         multiArrayFeature("latent_init", {1, 32}, MultiArrayDataType::float32)},
        std::move(outputs));
    return std::make_shared<testsupport::SyntheticModel>(
        std::move(description),
        [options](const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
                  platform::ml::PredictionContext& context) {
            const MultiArray transformer = testsupport::inputArray(input, "transformer_out");
            const MultiArray noise = testsupport::inputArray(input, "latent_init");
            float row[32];
            float init[32];
            // Only the first 32 of the transformer's 1024 values can enter the latent; the log
            // keeps the whole row.
            PocketTtsArrays::copyLeadingFloats(transformer, row, 32, "transformer_out");
            PocketTtsArrays::copyLeadingFloats(noise, init, 32, "latent_init");
            if (options.log) {
                // The log is shared with whoever passed it in, so its three fields change together
                // under its mutex. This comes before the scalar branch, so such a prediction is
                // counted too.
                std::lock_guard lock(options.log->mutex);
                options.log->lastTransformerRow = PocketTtsArrays::leadingFloats(transformer, 1024, "transformer_out");
                options.log->lastNoise.assign(init, init + 32);
                ++options.log->predictions;
            }
            if (options.scalarOutput) {
                // Gives a number where a latent array is expected, for testing how the caller
                // handles an output of the wrong kind.
                context.setOutput(options.outputName, FeatureValue::fromDouble(0.0));
                return;
            }
            MultiArray latent =
                pocketToyFrameOutput(context, options.outputName, {1, 32}, MultiArrayDataType::float32, options.stridedOutput);
            for (std::size_t i = 0; i < 32; ++i) {
                // A weight of 0 drops its term, so a NaN input (the first frame's latent echoed by
                // the flow-LM stand-in) leaves the chosen latent as it is.
                float value = options.latent[i];
                if (options.noiseWeight != 0.0f) value += options.noiseWeight * init[i];
                if (options.transformerWeight != 0.0f) value += options.transformerWeight * row[i];
                latent.setValue(i, value);
            }
            if (options.stridedOutput) context.setOutput(options.outputName, latent);
        });
}

// The order counts: the first entry supplies the frame count in the audio, and entry k grows by k
// + 1 per call. The cache with a 0 in its shape has no elements, so it passes through with nothing
// to update.
std::vector<ToyMimiState> toyMimiStates() {
    // The offsets pair by trailing number (2 before 8), against the alphabetical order of their
    // outputs' names.
    return {
        {"attn0_offset", {1}, "zz_state_2"},
        {"attn1_offset", {1}, "aa_state_8"},
        {"conv0_prev", {1, 4, 3}, "conv_tail_1"},
        {"attn0_cache", {1, 0, 512}, "empty_cache_0"},
    };
}

std::shared_ptr<testsupport::SyntheticModel> makeToyMimiDecoder(ToyMimiDecoderOptions options) {
    if (options.states.empty()) options.states = toyMimiStates();
    std::vector<FeatureDescription> inputs{multiArrayFeature("latent", {1, 32}, MultiArrayDataType::float32)};
    // The description keeps 1920 samples whatever audioSamples says, so a different setting makes
    // the result depart from the described shape.
    std::vector<FeatureDescription> outputs{multiArrayFeature(options.audioOutput, {1, 1, 1920}, options.audioType)};
    for (const auto& state : options.states) {
        inputs.push_back(multiArrayFeature(state.input, state.shape, MultiArrayDataType::float32));
        outputs.push_back(multiArrayFeature(state.output, state.shape, MultiArrayDataType::float32));
    }
    return std::make_shared<testsupport::SyntheticModel>(
        testsupport::describedModel(std::move(inputs), std::move(outputs)),
        [options](const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
                  platform::ml::PredictionContext& context) {
            float latent[32];
            PocketTtsArrays::copyLeadingFloats(testsupport::inputArray(input, "latent"), latent, 32, "latent");
            float frames = 0.0f;
            for (std::size_t k = 0; k < options.states.size(); ++k) {
                const auto& state = options.states[k];
                const MultiArray in = testsupport::inputArray(input, state.input);
                // Read before this state is raised, so a stream that starts from 0 has 0 for its
                // first frame, then 1, then 2.
                if (k == 0 && in.count() > 0) frames = static_cast<float>(in.value(std::size_t{0}));
                MultiArray out =
                    pocketToyFrameOutput(context, state.output, state.shape, MultiArrayDataType::float32, options.stridedOutputs);
                // Each state grows by its own amount, so swapped states show up: from 0, after two
                // frames the first offset is 2 and the second 4. The input must not hold more
                // elements than state.shape, which sizes the output.
                for (std::size_t i = 0; i < in.count(); ++i) out.setValue(i, in.value(i) + static_cast<double>(k + 1));
                if (options.stridedOutputs) context.setOutput(state.output, out);
            }
            MultiArray audio =
                pocketToyFrameOutput(context, options.audioOutput, {1, 1, options.audioSamples}, options.audioType,
                                     options.stridedOutputs);
            const auto count = static_cast<std::size_t>(options.audioSamples);
            // Raw writes need contiguous float32 memory; a strided array or another audio type
            // goes through setValue, with the same formula.
            if (audio.isContiguous() && audio.dataType() == MultiArrayDataType::float32) {
                float* samples = audio.dataAs<float>();
                // The latent repeats every 32 samples: with latent[1] at 0.5 and a frame count of
                // 2, samples 1, 33 and 65 are all 2.5.
                for (std::size_t j = 0; j < count; ++j) samples[j] = latent[j % 32] + frames;
            } else {
                for (std::size_t j = 0; j < count; ++j) audio.setValue(j, latent[j % 32] + frames);
            }
            if (options.stridedOutputs) context.setOutput(options.audioOutput, audio);
        });
}

}  // namespace coravox::pockettest
