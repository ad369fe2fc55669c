#include "engine/asr/unified/testing/unified_scripted_models.h"

#include <algorithm>
#include <string>

namespace coravox::unifiedtest {

using platform::ml::DimensionRange;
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

// Each dimension is at least 1 with no upper bound given, so the joint can take decoder steps of
// different widths.
FeatureDescription anySize(std::string name, std::size_t rank, MultiArrayDataType type) {
    return platform::ml::flexibleMultiArrayFeature(std::move(name), std::vector<DimensionRange>(rank, DimensionRange{1, {}}),
                                                   type);
}

// Channel 0 holds the frame, channel 1 the window and channel 2 the mel length. An encoder with
// fewer channels carries just the marks that fit, and the joint has to read the same positions.
void markFrame(MultiArray& encoder, std::int64_t t, std::int64_t window, std::int64_t melLength) {
    const std::int64_t hidden = encoder.shape()[1];
    encoder.setValue({0, 0, t}, static_cast<double>(t));
    if (hidden > 1) encoder.setValue({0, 1, t}, static_cast<double>(window));
    if (hidden > 2) encoder.setValue({0, 2, t}, static_cast<double>(melLength));
}

}  // namespace

MultiArray makeMarkedEncoderOutput(std::int64_t frames, std::int64_t window, std::int64_t hidden,
                                   std::int64_t padding) {
    const MultiArray storage({1, hidden, frames + padding}, MultiArrayDataType::float32);
    // With padding, the view's rows lie further apart than its frame count. For 96 frames, 3
    // channels and a padding of 4 the strides are {300, 100, 1}, so channel 1 starts at offset 100
    // and not 96. Code that ignores the strides then reads wrong marks.
    MultiArray encoder = storage.view(0, {1, hidden, frames}, {hidden * (frames + padding), frames + padding, 1});
    for (std::int64_t t = 0; t < frames; ++t) markFrame(encoder, t, window, 0);
    return encoder;
}

ModelDescription ScriptedUnifiedEncoder::description(const ScriptedEncoderOptions& options) {
    ModelDescription description;
    description.inputDescriptionsByName = platform::ml::describe({
        multiArrayFeature("mel", {1, options.melFeatures, options.melFrames}, MultiArrayDataType::float32),
        multiArrayFeature("mel_length", {1}, MultiArrayDataType::int32),
    });
    std::vector<FeatureDescription> outputs{
        multiArrayFeature("encoder", {1, options.hidden, options.frames}, MultiArrayDataType::float32)};
    // The prediction function tests the same option, so the declared and the produced outputs
    // agree.
    if (options.declaresEncoderLength) outputs.push_back(multiArrayFeature("encoder_length", {1}, MultiArrayDataType::int32));
    description.outputDescriptionsByName = platform::ml::describe(std::move(outputs));
    return description;
}

ScriptedUnifiedEncoder::ScriptedUnifiedEncoder(ScriptedEncoderOptions options) : record_(std::make_shared<Record>()) {
    auto record = record_;
    model_ = std::make_shared<testsupport::SyntheticModel>(
        description(options), [record, options](const FeatureProvider& input, ModelState*, PredictionContext& output) {
            const MultiArray mel = inputArray(input, "mel");
            const auto melLength = static_cast<std::int64_t>(inputArray(input, "mel_length").value(0));
            EncoderCall call{melLength, {}, {}};
            // Up to four values of bin 0, fewer if the mel input is shorter: a quick way to tell
            // which audio a window began with.
            for (std::int64_t t = 0; t < std::min<std::int64_t>(4, options.melFrames); ++t) {
                call.firstValues.push_back(static_cast<float>(mel.value({0, 0, t})));
            }
            for (std::int64_t bin = 0; bin < mel.shape()[1]; ++bin) {
                // Stored bin by bin, so the value of a bin at time t is at bin * frames + t.
                // Frames past mel_length are copied too, which lets a test look at the padding.
                for (std::int64_t t = 0; t < mel.shape()[2]; ++t) call.mel.push_back(static_cast<float>(mel.value({0, bin, t})));
            }
            std::size_t window = 0;
            {
                std::lock_guard lock(record->mutex);
                window = record->calls.size();
                record->calls.push_back(std::move(call));
            }
            // Runs after the lock is released, so the hook may call calls() without a deadlock and
            // finds its own call already recorded.
            if (options.duringCall) options.duringCall(window);
            MultiArray encoder =
                output.makeOutput("encoder", {1, options.hidden, options.frames}, MultiArrayDataType::float32);
            for (std::int64_t t = 0; t < options.frames; ++t) {
                markFrame(encoder, t, static_cast<std::int64_t>(window), melLength);
            }
            if (options.declaresEncoderLength) {
                // Without a set length, mel frames are divided by 8, rounded up and capped at the
                // output size: 17 mel frames give 3. A length set in the options is passed on as
                // it is, without the cap.
                const std::int64_t length = options.encoderLength.value_or(std::min((melLength + 7) / 8, options.frames));
                output.makeOutput("encoder_length", {1}, MultiArrayDataType::int32).setValue(0, static_cast<double>(length));
            }
        });
}

std::vector<EncoderCall> ScriptedUnifiedEncoder::calls() const {
    // The copy is made under the lock, so a caller can walk through it while further predictions
    // are recorded.
    std::lock_guard lock(record_->mutex);
    return record_->calls;
}

ModelDescription ScriptedUnifiedDecoder::description(const ScriptedDecoderOptions& options) {
    ModelDescription description;
    const MultiArray::Shape lstm{options.layers, 1, options.hidden};
    description.inputDescriptionsByName = platform::ml::describe({
        multiArrayFeature("targets", {1, 1}, MultiArrayDataType::int32),
        multiArrayFeature("target_length", {1}, MultiArrayDataType::int32),
        multiArrayFeature("h_in", lstm, MultiArrayDataType::float32),
        multiArrayFeature("c_in", lstm, MultiArrayDataType::float32),
    });
    std::vector<FeatureDescription> outputs{
        multiArrayFeature("decoder", {1, kDecoderOutputWidth, 1}, MultiArrayDataType::float32),
        multiArrayFeature("c_out", lstm, MultiArrayDataType::float32)};
    if (options.declaresHOut) outputs.push_back(multiArrayFeature("h_out", lstm, MultiArrayDataType::float32));
    description.outputDescriptionsByName = platform::ml::describe(std::move(outputs));
    return description;
}

ScriptedUnifiedDecoder::ScriptedUnifiedDecoder(ScriptedDecoderOptions options) : record_(std::make_shared<Record>()) {
    // Captured in place of this object, so the model can go on recording even after the
    // ScriptedUnifiedDecoder is gone.
    auto record = record_;
    model_ = std::make_shared<testsupport::SyntheticModel>(
        description(options), [record, options](const FeatureProvider& input, ModelState*, PredictionContext& output) {
            const auto token = static_cast<std::int64_t>(inputArray(input, "targets").value(0));
            const MultiArray hIn = inputArray(input, "h_in");
            {
                std::lock_guard lock(record->mutex);
                record->fed.push_back(token);
            }
            MultiArray decoder = output.makeOutput("decoder", {1, kDecoderOutputWidth, 1}, MultiArrayDataType::float32);
            // The joint reads these two values as label and stateSteps, which shows which token
            // and which state a decoder step came from.
            decoder.setValue(0, static_cast<double>(token));
            decoder.setValue(1, hIn.value(0));
            const MultiArray::Shape lstm{options.layers, 1, options.hidden};
            MultiArray cOut = output.makeOutput("c_out", lstm, MultiArrayDataType::float32);
            // The cell state carries the fed token, unlike the hidden state, which counts steps.
            // Mixing up the two states therefore shows in the next step count.
            for (std::size_t i = 0; i < cOut.count(); ++i) cOut.setValue(i, static_cast<double>(token));
            if (options.declaresHOut) {
                MultiArray hOut = output.makeOutput("h_out", lstm, MultiArrayDataType::float32);
                // Each step adds one. From a zero state, tokens 5 and 6 give the marks (5, 0) and
                // (6, 1); a caller that fails to carry h_out forward would get (6, 0).
                for (std::size_t i = 0; i < hOut.count(); ++i) hOut.setValue(i, hIn.value(i) + 1);
            }
        });
}

std::vector<std::int64_t> ScriptedUnifiedDecoder::fedTokens() const {
    std::lock_guard lock(record_->mutex);
    return record_->fed;
}

ModelDescription ScriptedUnifiedJoint::description(const ScriptedJointOptions& options) {
    ModelDescription description;
    description.inputDescriptionsByName = platform::ml::describe({
        multiArrayFeature("encoder_step", {1, options.hidden, 1}, MultiArrayDataType::float32),
        anySize("decoder_step", 3, MultiArrayDataType::float32),
    });
    std::vector<FeatureDescription> outputs;
    // Either output can be left undeclared, and the prediction function then does not produce it.
    if (options.declaresTokenId) outputs.push_back(multiArrayFeature("token_id", {1}, MultiArrayDataType::int32));
    if (options.declaresTokenProb) outputs.push_back(multiArrayFeature("token_prob", {1}, MultiArrayDataType::float32));
    description.outputDescriptionsByName = platform::ml::describe(std::move(outputs));
    return description;
}

ScriptedUnifiedJoint::ScriptedUnifiedJoint(Script script, ScriptedJointOptions options)
    : record_(std::make_shared<Record>()) {
    auto record = record_;
    model_ = std::make_shared<testsupport::SyntheticModel>(
        description(options),
        [record, options, script = std::move(script)](const FeatureProvider& input, ModelState*,
                                                      PredictionContext& output) {
            const MultiArray step = inputArray(input, "encoder_step");
            const MultiArray decoder = inputArray(input, "decoder_step");
            JointCall call;
            call.frame = static_cast<std::int64_t>(step.value(0));
            // A single-channel encoder has no room for the window mark, so all its calls count as
            // window 0.
            call.window = options.hidden > 1 ? static_cast<std::int64_t>(step.value(1)) : 0;
            call.label = static_cast<std::int64_t>(decoder.value(0));
            call.stateSteps = decoder.count() > 1 ? static_cast<std::int64_t>(decoder.value(1)) : 0;
            {
                std::lock_guard lock(record->mutex);
                // Walks back over the unbroken run of calls on the same frame of the same window.
                // After two such calls the third gets index 2, while a frame returned to after
                // another one starts again at 0.
                for (auto it = record->calls.rbegin(); it != record->calls.rend(); ++it) {
                    if (it->window != call.window || it->frame != call.frame) break;
                    ++call.indexOnFrame;
                }
                record->calls.push_back(call);
            }
            // The script runs outside the lock, so it may read calls(), which already include this
            // one. Concurrent predictions can enter it at the same time, so a script with state of
            // its own has to allow for that.
            const JointAnswer answer = script(call);
            if (options.declaresTokenId) {
                output.makeOutput("token_id", {1}, MultiArrayDataType::int32).setValue(0, static_cast<double>(answer.tokenId));
            }
            if (options.declaresTokenProb) {
                output.makeOutput("token_prob", {1}, MultiArrayDataType::float32).setValue(0, answer.probability);
            }
        });
}

ScriptedUnifiedJoint::Script ScriptedUnifiedJoint::emitting(
    std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::int64_t>> tokens, std::int64_t blank,
    float probability) {
    // Hands out the tokens listed for a window and frame one per call, then blank. With {5, 6}
    // listed for window 0, frame 3, three calls in a row there answer 5, 6 and blank; a frame that
    // is not listed answers blank at once. The given probability applies to tokens, while blanks
    // have 0.9.
    return [tokens = std::move(tokens), blank, probability](const JointCall& call) {
        const auto it = tokens.find({call.window, call.frame});
        if (it == tokens.end() || call.indexOnFrame >= it->second.size()) return JointAnswer{blank, 0.9f};
        return JointAnswer{it->second[call.indexOnFrame], probability};
    };
}

std::vector<JointCall> ScriptedUnifiedJoint::calls() const {
    std::lock_guard lock(record_->mutex);
    return record_->calls;
}

}  // namespace coravox::unifiedtest
