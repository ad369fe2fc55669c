/*
 * Builds synthetic networks for the four stages of the pipeline. Each one records what it was
 * given and writes recognisable numbers into its output. Those numbers travel on: the
 * preprocessor's sample count reaches the encoder's output, the decoder copies the window number
 * into its states, and the projection reads it back to ask a script which token should win. A test
 * can thus tell from the last stage or from any record whether the caller passed, transposed and
 * masked the data correctly. Options drop outputs or change shapes and types to provoke the
 * caller's error paths.
 */
#include "engine/asr-extra/canary/testing/scripted_canary_models.h"

#include <algorithm>
#include <string>

namespace coravox::canarytest {

using platform::ml::FeatureDescription;
using platform::ml::FeatureProvider;
using platform::ml::ModelDescription;
using platform::ml::ModelState;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::PredictionContext;
using platform::ml::multiArrayFeature;
using testsupport::inputArray;

namespace {

// A multi-array feature that takes any shape.
FeatureDescription canaryAnyShape(std::string name, MultiArrayDataType type) {
    FeatureDescription description;
    description.name = std::move(name);
    description.multiArrayConstraint = platform::ml::MultiArrayConstraint{{}, type, {}};
    return description;
}

FeatureDescription canaryFeature(std::string name, const MultiArray::Shape& shape, MultiArrayDataType type) {
    // An empty shape stands for "any shape", so a caller may choose the length of the input
    // itself.
    return shape.empty() ? canaryAnyShape(std::move(name), type) : multiArrayFeature(std::move(name), shape, type);
}

ModelDescription canaryDescription(std::vector<FeatureDescription> inputs, std::vector<FeatureDescription> outputs) {
    ModelDescription description;
    description.inputDescriptionsByName = platform::ml::describe(std::move(inputs));
    description.outputDescriptionsByName = platform::ml::describe(std::move(outputs));
    return description;
}

std::int64_t canaryFirst(const FeatureProvider& input, std::string_view name) {
    // Takes the first element whatever the rank, and drops any fraction.
    return static_cast<std::int64_t>(inputArray(input, name).value(std::size_t{0}));
}

}  // namespace

ScriptedCanaryPreprocessor::ScriptedCanaryPreprocessor(ScriptedPreprocessorOptions options)
{
    std::vector<FeatureDescription> outputs;
    // An output that is switched off is left out of the description as well as of the prediction,
    // so the model consistently lacks it.
    if (options.producesProcessed) {
        outputs.push_back(multiArrayFeature("processed", {1, kMelBands, kMelFrames}, MultiArrayDataType::float32));
    }
    if (options.producesProcessedLength) {
        outputs.push_back(multiArrayFeature("processed_length", {1}, MultiArrayDataType::int32));
    }
    // The handler captures this copy and the options, never `this`, so it does not depend on where
    // the scripted object lives.
    auto record = record_;
    model_ = std::make_shared<testsupport::SyntheticModel>(
        canaryDescription({multiArrayFeature("audio_signal", {1, kSamples}, MultiArrayDataType::float32),
                           multiArrayFeature("audio_length", {1}, MultiArrayDataType::int32)},
                          std::move(outputs)),
        [record, options](const FeatureProvider& input, ModelState*, PredictionContext& output) {
            const MultiArray audio = inputArray(input, "audio_signal");
            const std::int64_t length = canaryFirst(input, "audio_length");
            const auto at = [&](std::int64_t i) {
                // Indices outside the buffer read as 0. With length 0, at(length - 1) asks for -1;
                // with a full buffer, at(length) asks for kSamples.
                return i >= 0 && i < kSamples ? static_cast<float>(audio.value({0, i})) : 0.0f;
            };
            const float* samples = audio.dataAs<float>();
            // at(length) is the first sample after the declared audio, which shows what the caller
            // padded with. The full copy reads raw memory and so expects kSamples contiguous
            // 32-bit floats.
            record->add({length, at(0), at(length - 1), at(length), std::vector<float>(samples, samples + kSamples)});
            if (options.producesProcessed) {
                MultiArray processed = output.makeOutput("processed", {1, kMelBands, kMelFrames}, MultiArrayDataType::float32);
                // The encoder reads exactly this cell as its first feature, so the sample count of
                // the audio is carried one stage further.
                processed.setValue({0, 0, 0}, static_cast<double>(length));
                processed.setValue({0, 1, 0}, at(0));
            }
            if (options.producesProcessedLength) {
                // Integer division plus one: 16000 samples give 101 frames, 159 samples give 1,
                // and so does no audio at all.
                output.makeOutput("processed_length", {1}, MultiArrayDataType::int32)
                    .setValue(std::size_t{0}, static_cast<double>(length / 160 + 1));
            }
        });
}

ScriptedCanaryEncoder::ScriptedCanaryEncoder(ScriptedEncoderOptions options) {
    std::vector<FeatureDescription> outputs;
    // Declared without a shape, so that options.shape can be one the caller does not expect.
    if (options.producesEncoder) outputs.push_back(canaryAnyShape("encoder", options.type));
    if (options.encoderLength) outputs.push_back(multiArrayFeature("encoder_length", {1}, MultiArrayDataType::int32));
    auto record = record_;
    model_ = std::make_shared<testsupport::SyntheticModel>(
        canaryDescription({multiArrayFeature("features", {1, kMelBands, kMelFrames}, MultiArrayDataType::float32),
                           multiArrayFeature("features_length", {1}, MultiArrayDataType::int32)},
                          std::move(outputs)),
        [record, options](const FeatureProvider& input, ModelState*, PredictionContext& output) {
            const std::int64_t featuresLength = canaryFirst(input, "features_length");
            const double firstFeature = inputArray(input, "features").value({0, 0, 0});
            // The number returned by the record identifies this call from here on; it is written
            // into the output and is what a script later looks tokens up by.
            const auto window = static_cast<std::int64_t>(record->add(featuresLength));
            if (options.producesEncoder) {
                MultiArray encoder(options.shape, options.type);
                // Any other rank is sent out without marks, since the indices below need three
                // dimensions.
                if (options.shape.size() == 3) {
                    MultiArray::Shape padded = options.shape;
                    padded[2] += options.padding;
                    const MultiArray storage(padded, options.type);
                    // The view keeps the strides of the wider storage. With shape {1, 4, 3} and
                    // padding 2, the storage is {1, 4, 5} with strides 20, 5, 1, so row 1 starts
                    // at element 5 and not 3. A caller that reads the memory as if it were dense
                    // gets wrong marks.
                    encoder = storage.view(0, options.shape, MultiArray::contiguousStrides(padded));
                    for (std::int64_t h = 0; h < options.shape[1]; ++h) {
                        for (std::int64_t t = 0; t < options.shape[2]; ++t) {
                            // Row 0 holds the frame index, row 1 the features length, row 2 the
                            // first feature and row 3 the window; later rows hold 0.25. Frame 5
                            // thus reads 5, length, feature, window, 0.25 down the rows.
                            const double mark = h == 0   ? static_cast<double>(t)
                                                : h == 1 ? static_cast<double>(featuresLength)
                                                : h == 2 ? firstFeature
                                                : h == 3 ? static_cast<double>(window)
                                                         : 0.25;
                            encoder.setValue({0, h, t}, mark);
                        }
                    }
                }
                output.setOutput("encoder", encoder);
            }
            if (options.encoderLength) {
                output.makeOutput("encoder_length", {1}, MultiArrayDataType::int32)
                    .setValue(std::size_t{0}, static_cast<double>(*options.encoderLength));
            }
        });
}

ScriptedCanaryDecoder::ScriptedCanaryDecoder(ScriptedDecoderOptions options) {
    std::vector<FeatureDescription> outputs;
    if (options.producesDecoder) outputs.push_back(canaryAnyShape("decoder", MultiArrayDataType::float32));
    auto record = record_;
    model_ = std::make_shared<testsupport::SyntheticModel>(
        canaryDescription({canaryFeature("input_ids", options.inputShape, MultiArrayDataType::int32),
                           canaryFeature("decoder_mask", options.inputShape, MultiArrayDataType::float32),
                           multiArrayFeature("encoder_embeddings", {1, kFrames, kHidden}, MultiArrayDataType::float32),
                           multiArrayFeature("encoder_mask", {1, kFrames}, MultiArrayDataType::float32)},
                          std::move(outputs)),
        [record, options](const FeatureProvider& input, ModelState*, PredictionContext& output) {
            const MultiArray ids = inputArray(input, "input_ids");
            const MultiArray mask = inputArray(input, "decoder_mask");
            const MultiArray embeddings = inputArray(input, "encoder_embeddings");
            const MultiArray frameMask = inputArray(input, "encoder_mask");
            const std::int64_t length = ids.shape().back();
            DecoderCall call;
            for (std::int64_t p = 0; p < length; ++p) {
                if (mask.value({0, p}) == 1.0) {
                    // At a set position p, `filled` equals p only if all earlier positions were
                    // set too. For the mask 1, 1, 0, 1 the last position has p = 3 but filled = 2,
                    // so the mask counts as broken.
                    call.maskContiguous = call.maskContiguous && call.filled == p;
                    ++call.filled;
                    call.filledIds.push_back(static_cast<std::int32_t>(ids.value({0, p})));
                } else if (mask.value({0, p}) != 0.0) {
                    // A value other than 0 or 1 is not a proper mask either.
                    call.maskContiguous = false;
                }
            }
            for (std::int64_t t = 0; t < kFrames; ++t) call.validFrames += frameMask.value({0, t}) == 1.0 ? 1 : 0;
            // Here frames come before hidden values, while the encoder puts hidden values first.
            // Slot 3 of frame 0 is the window only if the caller transposed the array.
            call.window = static_cast<std::int64_t>(embeddings.value({0, 0, 3}));
            // Correctly transposed, these five values are the column the encoder wrote for frame
            // 5, beginning with the 5 itself.
            for (std::int64_t h = 0; h < 5; ++h) call.frame5.push_back(static_cast<float>(embeddings.value({0, 5, h})));
            // Recorded before the early returns, so calls that produce no output or an odd shape
            // are counted as well.
            record->add(call);
            if (!options.producesDecoder) return;
            const MultiArray::Shape shape = options.outputShape.value_or(MultiArray::Shape{1, length, kHidden});
            MultiArray states = output.makeOutput("decoder", shape, MultiArrayDataType::float32);
            if (shape.size() != 3) return;
            // Both limits matter when outputShape differs from the input: positions beyond the ids
            // have nothing to copy, and those beyond the output have no room.
            for (std::int64_t p = 0; p < std::min(shape[1], length); ++p) {
                // The order is a contract with the projection, which reads slots 0, 1, 2 and 4 by
                // number.
                const double marks[] = {ids.value({0, p}), static_cast<double>(call.filled),
                                        static_cast<double>(call.window), static_cast<double>(call.validFrames),
                                        static_cast<double>(p)};
                for (std::int64_t h = 0; h < std::min<std::int64_t>(shape[2], 5); ++h) {
                    states.setValue({0, p, h}, marks[h]);
                }
            }
        });
}

ScriptedCanaryProjection::ScriptedCanaryProjection(Script script, ScriptedProjectionOptions options)
{
    std::vector<FeatureDescription> outputs;
    if (options.producesLogits) outputs.push_back(multiArrayFeature("logits", {1, 1, kVocabulary}, options.type));
    auto record = record_;
    model_ = std::make_shared<testsupport::SyntheticModel>(
        canaryDescription({multiArrayFeature("hidden", {1, kHidden}, MultiArrayDataType::float32)}, std::move(outputs)),
        [record, options, script](const FeatureProvider& input, ModelState*, PredictionContext& output) {
            const MultiArray hidden = inputArray(input, "hidden");
            // Slots 2, 1, 0 and 4 are the decoder's window, filled count, token id and position.
            // The position tells which row of the states the caller chose to project.
            const ProjectionCall call{static_cast<std::int64_t>(hidden.value({0, 2})),
                                      static_cast<std::int64_t>(hidden.value({0, 1})),
                                      static_cast<std::int64_t>(hidden.value({0, 0})),
                                      static_cast<std::int64_t>(hidden.value({0, 4}))};
            record->add(call);
            if (!options.producesLogits) return;
            MultiArray logits = output.makeOutput("logits", {1, 1, kVocabulary}, options.type);
            for (std::int64_t v = 0; v < kVocabulary; ++v) logits.setValue(static_cast<std::size_t>(v), options.base);
            // Written over the base value, so a script names only the ids that matter. They must
            // lie below kVocabulary, and the last entry wins if an id is repeated.
            for (const auto& [id, value] : script(call)) logits.setValue(static_cast<std::size_t>(id), value);
        });
}

ScriptedCanaryProjection::Script ScriptedCanaryProjection::emitting(std::map<std::int64_t, std::vector<std::int64_t>> tokens,
                                                                    std::int64_t promptLength) {
    return [tokens = std::move(tokens), promptLength](const ProjectionCall& call) {
        constexpr std::int64_t endToken = 3;
        const auto found = tokens.find(call.window);
        // With a prompt of 10 and tokens {5, 8} for the window, 10 filled positions give step 0
        // and token 5, 11 give token 8, and 12 give step 2, which is past the end and yields the
        // end token.
        const std::int64_t step = call.filled - promptLength;
        // A window without an entry ends at once, and so does a call with fewer filled positions
        // than the prompt has, whose negative step must not be used as an index.
        if (found == tokens.end() || step < 0 || step >= static_cast<std::int64_t>(found->second.size())) {
            return std::vector<std::pair<std::int64_t, float>>{{endToken, 10.0f}};
        }
        return std::vector<std::pair<std::int64_t, float>>{{found->second[static_cast<std::size_t>(step)], 10.0f}};
    };
}

}  // namespace coravox::canarytest
