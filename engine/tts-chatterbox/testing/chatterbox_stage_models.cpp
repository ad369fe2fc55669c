/*
 * Builds synthetic models of two stages, along with a mel and a voice whose values reveal their
 * position. Each maker declares the inputs and one output, then gives the model a closure that
 * copies the inputs into a call record, adds it to a log and fills the output. The closure and the
 * returned struct share the log, so a test can read calls after each prediction. The chosen output
 * kind is applied twice, in the description and in the prediction, and the two must agree.
 */
#include "engine/tts-chatterbox/testing/chatterbox_stage_models.h"

#include <algorithm>
#include <string>

#include "platform/ml/model_description.h"

namespace coravox::chatterboxtest {

using platform::ml::FeatureDescription;
using platform::ml::FeatureProvider;
using platform::ml::ModelState;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::PredictionContext;

namespace {

// The channels are axis 1 of "mel" and "z" but the last axis of "prompt_feat", whose frames come
// first.
constexpr std::int64_t chatterboxStageChannels = 80;

// Shape and type matter only for a multi-array; a scalar is declared as float64, and an absent
// output gives an empty list.
std::vector<FeatureDescription> chatterboxStageOutputs(const std::string& name, StageOutput output,
                                                       MultiArray::Shape shape, MultiArrayDataType type) {
    switch (output) {
        case StageOutput::multiArray:
            return {platform::ml::multiArrayFeature(name, std::move(shape), type)};
        case StageOutput::scalar:
            return {platform::ml::scalarFeature(name, platform::ml::FeatureType::float64)};
        case StageOutput::absent:
            break;
    }
    return {};
}

std::vector<float> chatterboxInputFloats(const FeatureProvider& input, std::string_view name) {
    return testsupport::inputArray(input, name).floatValues();
}

// Reads the storage directly as int32, so the input must have that type and at least one element.
std::int32_t chatterboxInputScalar(const FeatureProvider& input, std::string_view name) {
    return testsupport::inputArray(input, name).dataAs<std::int32_t>()[0];
}

// A scalar stand-in for a model output that is no multi-array.
void chatterboxSetStageOutput(PredictionContext& output, const std::string& name, StageOutput kind,
                              const MultiArray& array) {
    // An absent output matches neither test, so nothing is set. For a scalar the array is ignored.
    if (kind == StageOutput::multiArray) output.setOutput(name, array);
    if (kind == StageOutput::scalar) output.setOutput(name, platform::ml::FeatureValue::fromDouble(1.0));
}

}  // namespace

MultiArray makeIndexedMel(std::int64_t melFrames, MultiArrayDataType type) {
    MultiArray mel({1, chatterboxStageChannels, melFrames}, type);
    // With 40 frames, channel 2, frame 5 holds 2 × 40 + 5 = 85. In float16, 25 frames is the most
    // that stays exact (top index 1999); 26 frames reach 2049, which half precision cannot hold.
    for (std::size_t i = 0; i < mel.count(); ++i) mel.setValue(i, static_cast<double>(i));
    return mel;
}

RecordingFlowModel makeRecordingFlowModel(const FlowModelOptions& options) {
    const std::int64_t frames = options.melFrames;
    platform::ml::ModelDescription description = testsupport::describedModel(
        {
            platform::ml::multiArrayFeature("tokens", {1, options.tokenBucket}, MultiArrayDataType::int32),
            platform::ml::multiArrayFeature("token_len", {1}, MultiArrayDataType::int32),
            platform::ml::multiArrayFeature("prompt_len", {1}, MultiArrayDataType::int32),
            platform::ml::multiArrayFeature("prompt_feat", {1, frames, chatterboxStageChannels},
                                            MultiArrayDataType::float32),
            platform::ml::multiArrayFeature("embedding", {1, 192}, MultiArrayDataType::float32),
            platform::ml::multiArrayFeature("z", {1, chatterboxStageChannels, frames}, MultiArrayDataType::float32),
        },
        chatterboxStageOutputs("mel", options.output, {1, chatterboxStageChannels, frames}, options.melType));
    auto log = std::make_shared<CallLog<FlowCall>>();
    // Copied out because `options` is a reference that may be gone when a prediction runs.
    const MultiArrayDataType melType = options.melType;
    const StageOutput kind = options.output;
    auto model = std::make_shared<testsupport::SyntheticModel>(
        std::move(description),
        [log, frames, melType, kind](const FeatureProvider& input, ModelState*, PredictionContext& output) {
            FlowCall call;
            const MultiArray tokens = testsupport::inputArray(input, "tokens");
            const std::int32_t* tokenData = tokens.dataAs<std::int32_t>();
            // Takes the whole bucket, including entries past token_len, so a test can check the
            // padding too.
            call.tokens.assign(tokenData, tokenData + tokens.count());
            call.tokenLength = chatterboxInputScalar(input, "token_len");
            call.promptLength = chatterboxInputScalar(input, "prompt_len");
            call.promptFeat = chatterboxInputFloats(input, "prompt_feat");
            call.embedding = chatterboxInputFloats(input, "embedding");
            call.z = chatterboxInputFloats(input, "z");
            // Logged before the output is chosen, so calls with a scalar or absent output are
            // recorded as well.
            log->add(std::move(call));
            if (kind != StageOutput::multiArray) {
                // The one-element array only fills the parameter; this branch does not send it
                // out.
                chatterboxSetStageOutput(output, "mel", kind, MultiArray({1}, melType));
                return;
            }
            MultiArray mel = output.makeOutput("mel", {1, chatterboxStageChannels, frames}, melType);
            // Same values as makeIndexedMel, so that function can serve as the expected output.
            for (std::size_t i = 0; i < mel.count(); ++i) mel.setValue(i, static_cast<double>(i));
            output.setOutput("mel", mel);
        });
    return {model, log};
}

RecordingVocoderModel makeRecordingVocoderModel(const VocoderModelOptions& options) {
    const std::int64_t frames = options.melFrames;
    platform::ml::ModelDescription description = testsupport::describedModel(
        {
            platform::ml::multiArrayFeature("mel", {1, chatterboxStageChannels, frames}, MultiArrayDataType::float32),
            platform::ml::multiArrayFeature("phase_vec", {1, 9, 1}, MultiArrayDataType::float32),
            platform::ml::multiArrayFeature("noise", {1, 9, frames * 480}, MultiArrayDataType::float32),
        },
        chatterboxStageOutputs("audio", options.output, {options.audioLength}, options.audioType));
    auto log = std::make_shared<CallLog<VocoderCall>>();
    const VocoderModelOptions settings = options;
    auto model = std::make_shared<testsupport::SyntheticModel>(
        std::move(description), [log, settings](const FeatureProvider& input, ModelState*, PredictionContext& output) {
            VocoderCall call;
            call.mel = chatterboxInputFloats(input, "mel");
            call.phases = chatterboxInputFloats(input, "phase_vec");
            call.noise = chatterboxInputFloats(input, "noise");
            if (settings.output != StageOutput::multiArray) {
                log->add(std::move(call));
                chatterboxSetStageOutput(output, "audio", settings.output, MultiArray({1}, settings.audioType));
                return;
            }
            MultiArray audio = output.makeOutput("audio", {settings.audioLength}, settings.audioType);
            for (std::int64_t k = 0; k < settings.audioLength; ++k) {
                const auto index = static_cast<std::size_t>(k);
                // The noise is read flat, so with 40 frames the default 19200 samples (40 × 480)
                // are exactly the first of its 9 rows. Longer audio runs on into the next rows,
                // then reads 0 past the end.
                const double value =
                    settings.echoNoise ? (index < call.noise.size() ? call.noise[index] : 0.0f) : settings.level;
                audio.setValue(index, value);
            }
            // Logged only after the loop, because the move empties call.noise, which echoNoise
            // reads above.
            log->add(std::move(call));
            output.setOutput("audio", audio);
        });
    return {model, log};
}

ChatterboxTables::Voice makeStageVoice(std::int64_t promptTokens, std::int32_t firstToken) {
    ChatterboxTables::Voice voice;
    for (std::int64_t i = 0; i < promptTokens; ++i) voice.promptTokens.push_back(firstToken + static_cast<std::int32_t>(i));
    // Two feature rows per token: 3 tokens give 6 rows and 6 × 80 = 480 values, pushed row by row
    // to match rows and cols.
    voice.promptFeat.rows = 2 * promptTokens;
    voice.promptFeat.cols = chatterboxStageChannels;
    for (std::int64_t r = 0; r < voice.promptFeat.rows; ++r) {
        for (std::int64_t k = 0; k < chatterboxStageChannels; ++k) {
            // Row 3, column 25 holds 3.25. The column part stays below 0.8, so the whole part
            // names the row.
            voice.promptFeat.values.push_back(static_cast<float>(r) + static_cast<float>(k) / 100.0f);
        }
    }
    // The length matches the flow's "embedding" input [1, 192]. Values run from 0.5 to 191.5, so
    // none can be mistaken for a zero fill.
    for (int i = 0; i < 192; ++i) voice.embedding.push_back(0.5f + static_cast<float>(i));
    return voice;
}

}  // namespace coravox::chatterboxtest
