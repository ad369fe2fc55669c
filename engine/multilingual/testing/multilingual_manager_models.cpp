/*
 * Builds small synthetic models whose outputs follow from their inputs by simple arithmetic, so a
 * test can work out expected values by hand and see which inputs and state reached a call. The
 * decoder and encoder take their shapes from the streaming configuration, and the batched joint
 * takes its shape from the caller. Each prediction closure holds copies of the shapes and flags it
 * needs, because it runs after the building function has returned.
 */
#include "engine/multilingual/testing/multilingual_manager_models.h"

#include <algorithm>
#include <utility>

#include "tests/support/temp_dir.h"

namespace coravox::multilingualmanagertest {

using platform::ml::describe;
using platform::ml::DimensionRange;
using platform::ml::FeatureDescription;
using platform::ml::flexibleMultiArrayFeature;
using platform::ml::ModelDescription;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::multiArrayFeature;
using testsupport::inputArray;
using testsupport::SyntheticModel;

// h_out is h_in plus the token and c_out is c_in plus 1, so h sums the tokens and c counts the
// steps. Tokens 3 and 4 from a zero state end with h at 7 and c at 2, provided the caller feeds
// each output back; the model itself remembers nothing.
std::shared_ptr<SyntheticModel> makeDecoder(const NemotronMultilingualStreamingConfig& config, DecoderOutputs outputs) {
    const MultiArray::Shape stateShape{config.decoderLayers, 1, config.decoderHidden};
    const MultiArray::Shape decoderOutShape{1, config.decoderHidden, 1};
    // The two flags exclude one case each, so any other value of the enumeration gives both the
    // state and the decoder output.
    const bool withState = outputs != DecoderOutputs::decoderOutputOnly;
    const bool withDecoderOut = outputs != DecoderOutputs::state;

    ModelDescription description;
    description.inputDescriptionsByName = describe({
        multiArrayFeature("token", {1, 1}, MultiArrayDataType::int32),
        multiArrayFeature("token_length", {1}, MultiArrayDataType::int32),
        multiArrayFeature("h_in", stateShape, MultiArrayDataType::float32),
        multiArrayFeature("c_in", stateShape, MultiArrayDataType::float32),
    });
    std::vector<FeatureDescription> declared;
    if (withState) {
        declared.push_back(multiArrayFeature("h_out", stateShape, MultiArrayDataType::float32));
        declared.push_back(multiArrayFeature("c_out", stateShape, MultiArrayDataType::float32));
    }
    // The declared outputs and those written by the closure depend on the same flags; they have to
    // change together, or the description would promise an output that is not produced.
    if (withDecoderOut)
        declared.push_back(multiArrayFeature("decoder_out", decoderOutShape, MultiArrayDataType::float32));
    description.outputDescriptionsByName = describe(std::move(declared));

    return std::make_shared<SyntheticModel>(
        std::move(description), [stateShape, decoderOutShape, withState, withDecoderOut](
                                    const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
                                    platform::ml::PredictionContext& output) {
            const double token = inputArray(input, "token").value(0);
            if (withState) {
                const MultiArray hIn = inputArray(input, "h_in");
                const MultiArray cIn = inputArray(input, "c_in");
                MultiArray h = output.makeOutput("h_out", stateShape, MultiArrayDataType::float32);
                MultiArray c = output.makeOutput("c_out", stateShape, MultiArrayDataType::float32);
                for (std::size_t i = 0; i < h.count(); ++i) {
                    h.setValue(i, hIn.value(i) + token);
                    c.setValue(i, cIn.value(i) + 1);
                }
                output.setOutput("h_out", std::move(h));
                output.setOutput("c_out", std::move(c));
            }
            if (withDecoderOut) {
                MultiArray out = output.makeOutput("decoder_out", decoderOutShape, MultiArrayDataType::float32);
                // Only the first element carries the token, which is enough to tell from the
                // output which token was decoded.
                for (std::size_t i = 0; i < out.count(); ++i) out.setValue(i, i == 0 ? token : 0.0);
                output.setOutput("decoder_out", std::move(out));
            }
        });
}

// Fills the encoding with the first mel value, plus the step count when a state is passed. With a
// first value of 0.5, a call without state gives 0.5 and a cache length of 1; the second call on
// one state gives 2.5 and a cache length of 2.
std::shared_ptr<SyntheticModel> makeEncoder(const NemotronMultilingualStreamingConfig& config, bool stateful) {
    const MultiArray::Shape encodedShape{1, config.encoderDim, 2};
    ModelDescription description;
    description.inputDescriptionsByName = describe(
        {multiArrayFeature("mel", {1, config.melFeatures, config.totalMelFrames}, MultiArrayDataType::float32)});
    description.outputDescriptionsByName = describe({
        multiArrayFeature("encoded", encodedShape, MultiArrayDataType::float32),
        flexibleMultiArrayFeature("encoded_length", {DimensionRange{0, std::nullopt}}, MultiArrayDataType::int32),
        multiArrayFeature("cache_len_out", {1}, MultiArrayDataType::int32),
    });
    if (stateful) {
        description.stateDescriptionsByName =
            describe({platform::ml::stateFeature("encoder_steps", {1}, MultiArrayDataType::float32)});
    }
    return std::make_shared<SyntheticModel>(
        std::move(description),
        [encodedShape](const platform::ml::FeatureProvider& input, platform::ml::ModelState* state,
                       platform::ml::PredictionContext& output) {
            double steps = 1;
            // The choice rests on the state passed with the call, not on the stateful flag, which
            // only adds the state to the description.
            if (state) {
                MultiArray counter = state->multiArray("encoder_steps");
                // The count is written back into the state, so it lasts from call to call and
                // starts afresh with a new state.
                counter.setValue(0, counter.value(0) + 1);
                steps = counter.value(0);
            }
            const double offset = state ? steps : 0;
            const double first = inputArray(input, "mel").value(0);
            MultiArray encoded = output.makeOutput("encoded", encodedShape, MultiArrayDataType::float32);
            for (std::size_t i = 0; i < encoded.count(); ++i) encoded.setValue(i, first + offset);
            output.setOutput("encoded", std::move(encoded));
            MultiArray length = output.makeOutput("encoded_length", {1}, MultiArrayDataType::int32);
            // Matches the two frames in the last dimension of the encoded shape.
            length.setValue(0, 2);
            output.setOutput("encoded_length", std::move(length));
            MultiArray cacheLen = output.makeOutput("cache_len_out", {1}, MultiArrayDataType::int32);
            cacheLen.setValue(0, steps);
            output.setOutput("cache_len_out", std::move(cacheLen));
        });
}

// Gives one token per frame, the index of the largest value in that frame. For shape {1, 2, 3} and
// values 0, 1, 0, 5, 2, 2 the tokens are 1 and 0. Equal values give the lower index.
std::shared_ptr<SyntheticModel> makeBatchedJoint(std::vector<std::int64_t> encoderProjShape) {
    // Shapes with fewer than two dimensions count as one frame, and an empty shape has width 0.
    const std::int64_t frames = encoderProjShape.size() > 1 ? encoderProjShape[1] : 1;
    const std::int64_t width = encoderProjShape.empty() ? 0 : encoderProjShape.back();
    ModelDescription description;
    description.inputDescriptionsByName =
        describe({multiArrayFeature("encoder_proj", encoderProjShape, MultiArrayDataType::float32)});
    description.outputDescriptionsByName = describe({flexibleMultiArrayFeature(
        "token_id", {DimensionRange{1, 1}, DimensionRange{0, std::nullopt}}, MultiArrayDataType::int32)});
    return std::make_shared<SyntheticModel>(
        std::move(description), [frames, width](const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
                                                platform::ml::PredictionContext& output) {
            const std::vector<double> values = inputArray(input, "encoder_proj").values();
            MultiArray tokens = output.makeOutput("token_id", {1, frames}, MultiArrayDataType::int32);
            // With width 0 a frame has no values and max_element would return an end iterator, so
            // the loop is skipped and no token is set.
            for (std::int64_t f = 0; f < frames && width > 0; ++f) {
                const auto begin = values.begin() + f * width;
                tokens.setValue(static_cast<std::size_t>(f),
                                static_cast<double>(std::max_element(begin, begin + width) - begin));
            }
            output.setOutput("token_id", std::move(tokens));
        });
}

std::shared_ptr<const NemotronMultilingualTokenizer> writeTaggedTokenizer(const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / "tokenizer.json";
    testsupport::writeFile(file, R"({"0": "<unk>", "1": "\u2581guten", "2": "<en>", "3": "<de>", "4": "\u2581tag"})");
    return NemotronMultilingualTokenizer::make(file, {kEnglishTag, kGermanTag});
}

}  // namespace coravox::multilingualmanagertest
