/*
 * Builds four synthetic models whose outputs follow from their inputs by simple rules, so a test
 * can trace one waveform sample all the way to an alpha. The sample becomes value 0 of a feature
 * frame, the encoder copies it into value 0 of its own frame, and the alpha model returns it for
 * that frame. The decoder instead follows a script from its options and takes only the token count
 * from its input. The constructor wires everything; the encoder and decoder also store their
 * inputs in a mutex-guarded record, from which the two accessors return copies.
 */
#include "engine/asr-extra/paraformer/testing/paraformer_synthetic_models.h"

#include <utility>

namespace coravox::paraformertest {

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

constexpr std::int64_t kFeatures = 560;
constexpr std::int64_t kDim = 512;

// Gives every dimension the same range, starting at 0 with no upper value, so the description
// fixes rank and element type but no sizes.
FeatureDescription paraformerFlexible(const char* name, std::size_t rank, MultiArrayDataType type) {
    return platform::ml::flexibleMultiArrayFeature(name, std::vector<DimensionRange>(rank, DimensionRange{0, {}}), type);
}

// The nominal shape is the first bucket, [1, 128, 560], and each bucket is also listed as an
// enumerated shape. A bucket added to kParaformerBuckets therefore appears here without further
// change.
FeatureDescription paraformerSpeechInput() {
    FeatureDescription speech;
    speech.name = "speech";
    platform::ml::MultiArrayConstraint constraint;
    constraint.shape = {1, kParaformerBuckets[0], kFeatures};
    constraint.dataType = MultiArrayDataType::float32;
    constraint.shapeConstraint.type = platform::ml::ShapeConstraintType::enumerated;
    for (const std::int64_t bucket : kParaformerBuckets) {
        constraint.shapeConstraint.enumeratedShapes.push_back({1, bucket, kFeatures});
    }
    speech.multiArrayConstraint = constraint;
    return speech;
}

// Reads element 0 of a [1] tensor and narrows it to 32 bits.
std::int32_t paraformerScalarInput(const FeatureProvider& input, std::string_view name) {
    return static_cast<std::int32_t>(inputArray(input, name).value(0));
}

// [1, rows, width] of the type with `padding` spare elements of 99 after each row.
MultiArray paddedRows(std::int64_t rows, std::int64_t width, std::int64_t padding, MultiArrayDataType type) {
    // Distance between row starts. With width 512 and padding 16 it is 528, so row 2 starts at
    // element 1056 rather than 1024.
    const std::int64_t row = width + padding;
    MultiArray storage({1, rows, row}, type);
    for (std::int64_t t = 0; t < rows; ++t) {
        // A reader that ignores the strides meets these 99s right after the first row instead of
        // the next row's values.
        for (std::int64_t p = 0; p < padding; ++p) storage.setValue({0, t, width + p}, 99.0);
    }
    // The view narrows the last dimension to the width but keeps the padded row stride; with
    // padding 0 the rows are contiguous.
    return storage.view(0, {1, rows, width}, {rows * row, row, 1});
}

}  // namespace

SyntheticParaformer::SyntheticParaformer(PreprocessorOptions pre, NetworkOptions enc, NetworkOptions cif,
                                         DecoderOptions dec)
    : record_(std::make_shared<Record>()) {
    // The model functions capture this pointer instead of the object, so a model kept longer than
    // the SyntheticParaformer still has a record to write to.
    auto record = record_;

    ModelDescription preDescription;
    preDescription.inputDescriptionsByName = platform::ml::describe({platform::ml::flexibleMultiArrayFeature(
        "waveform", {DimensionRange{1, 1}, DimensionRange{0, {}}}, MultiArrayDataType::float32)});
    preDescription.outputDescriptionsByName = platform::ml::describe({paraformerFlexible("features", 3, pre.dataType)});
    preprocessor = std::make_shared<testsupport::SyntheticModel>(
        preDescription, [pre](const FeatureProvider& input, ModelState*, PredictionContext& output) {
            const std::vector<float> waveform = inputArray(input, "waveform").floatValues();
            const auto samples = static_cast<std::int64_t>(waveform.size());
            // Whole hops of 160 samples: 16000 samples give 100 frames, 159 give none. A fixed
            // count replaces this whatever the waveform's length.
            const std::int64_t frames = pre.frames.value_or(samples / 160);
            MultiArray features = paddedRows(frames, kFeatures, pre.padding, pre.dataType);
            for (std::int64_t t = 0; t < frames; ++t) {
                const std::int64_t at = t * 160;
                // The bound matters when the fixed count exceeds the waveform: with 320 samples
                // and 3 frames, frame 2 would read sample 320 and gets 0 instead. A sample of
                // 16384 becomes 0.5.
                features.setValue({0, t, 0}, at < samples ? waveform[static_cast<std::size_t>(at)] / 32768.0 : 0.0);
                features.setValue({0, t, 1}, static_cast<double>(t));
            }
            output.setOutput("features", features);
        });

    ModelDescription encDescription;
    encDescription.inputDescriptionsByName = platform::ml::describe({
        paraformerSpeechInput(),
        platform::ml::multiArrayFeature("speech_lengths", {1}, MultiArrayDataType::int32),
    });
    encDescription.outputDescriptionsByName = platform::ml::describe({paraformerFlexible("enc_out", 3, enc.dataType)});
    encoder = std::make_shared<testsupport::SyntheticModel>(
        encDescription, [record, enc](const FeatureProvider& input, ModelState*, PredictionContext& output) {
            const MultiArray speech = inputArray(input, "speech");
            EncoderCall call{speech.shape()[1], paraformerScalarInput(input, "speech_lengths"), speech.floatValues()};
            MultiArray frames = paddedRows(call.bucket, kDim, enc.padding, enc.dataType);
            // The length must not exceed the bucket, since it drives the index into the speech
            // values. Frames from the length on are left unwritten.
            for (std::int64_t t = 0; t < call.length; ++t) {
                frames.setValue({0, t, 0}, call.speech[static_cast<std::size_t>(t * kFeatures)]);
                // The speech is flat, one frame after another: value 1 of frame 3 is element 3 *
                // 560 + 1 = 1681.
                frames.setValue({0, t, 1}, call.speech[static_cast<std::size_t>(t * kFeatures + 1)]);
                frames.setValue({0, t, kDim - 1}, 1.0);
            }
            {
                std::lock_guard lock(record->mutex);
                // The call is moved away here, so the frames must be filled from its speech first.
                // The lock covers just the append.
                record->encoder.push_back(std::move(call));
            }
            output.setOutput("enc_out", frames);
        });

    ModelDescription cifDescription;
    // Uses the encoder's element type, not this model's own, because the encoder's output is fed
    // in here directly.
    cifDescription.inputDescriptionsByName = platform::ml::describe({paraformerFlexible("enc_out", 3, enc.dataType)});
    cifDescription.outputDescriptionsByName = platform::ml::describe({paraformerFlexible("alphas", 2, cif.dataType)});
    cifAlphas = std::make_shared<testsupport::SyntheticModel>(
        cifDescription, [cif](const FeatureProvider& input, ModelState*, PredictionContext& output) {
            const MultiArray frames = inputArray(input, "enc_out");
            const std::int64_t count = frames.shape()[1];
            MultiArray alphas({1, count}, cif.dataType);
            // Runs over the whole bucket, padded frames included; their value 0 is 0, and so is
            // their alpha.
            for (std::int64_t t = 0; t < count; ++t) alphas.setValue({0, t}, frames.value({0, t, 0}));
            output.setOutput("alphas", alphas);
        });

    ModelDescription decDescription;
    decDescription.inputDescriptionsByName = platform::ml::describe({
        platform::ml::multiArrayFeature("enc", {1, 512, kDim}, MultiArrayDataType::float32),
        platform::ml::multiArrayFeature("elen", {1}, MultiArrayDataType::int32),
        platform::ml::multiArrayFeature("ac", {1, 128, kDim}, MultiArrayDataType::float32),
        platform::ml::multiArrayFeature("tn", {1}, MultiArrayDataType::int32),
    });
    decDescription.outputDescriptionsByName = platform::ml::describe({paraformerFlexible("logits", 3, dec.dataType)});
    decoder = std::make_shared<testsupport::SyntheticModel>(
        decDescription, [record, dec](const FeatureProvider& input, ModelState*, PredictionContext& output) {
            DecoderCall call{paraformerScalarInput(input, "elen"), paraformerScalarInput(input, "tn"),
                             inputArray(input, "enc").floatValues(), inputArray(input, "ac").floatValues()};
            MultiArray logits({1, 128, dec.vocabularySize}, dec.dataType);
            for (std::int64_t k = 0; k < 128; ++k) {
                const std::int64_t best =
                    k < call.tn ? dec.ids[static_cast<std::size_t>(k) % dec.ids.size()] : dec.lateId;
                // One clear winner per position, provided the chosen id is below vocabularySize;
                // otherwise the whole row is -1. Both scores are exact in float16.
                for (std::int64_t v = 0; v < dec.vocabularySize; ++v) logits.setValue({0, k, v}, v == best ? 4.0 : -1.0);
            }
            {
                std::lock_guard lock(record->mutex);
                record->decoder.push_back(std::move(call));
            }
            output.setOutput("logits", logits);
        });
}

std::vector<EncoderCall> SyntheticParaformer::encoderCalls() const {
    // Returns a copy made under the lock, so the caller can inspect it while further calls are
    // being recorded.
    std::lock_guard lock(record_->mutex);
    return record_->encoder;
}

std::vector<DecoderCall> SyntheticParaformer::decoderCalls() const {
    std::lock_guard lock(record_->mutex);
    return record_->decoder;
}

}  // namespace coravox::paraformertest
