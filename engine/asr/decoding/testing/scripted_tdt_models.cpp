/*
 * Builds in-process replacements for speech recognition networks, each pairing a feature
 * description with a lambda that fills the outputs on every run. Audio becomes one level per
 * frame, the encoder step marks each frame with its own index, and the decoder echoes the token it
 * was fed, so the joint's lambda can recover frame and label from plain tensor elements. It hands
 * that pair to a test's script and writes the answer back. The decoder and joint lambdas share a
 * mutex-guarded record with their owning objects, and the accessors copy from it under the same
 * lock.
 */
#include "engine/asr/decoding/testing/scripted_tdt_models.h"

#include <algorithm>
#include <cmath>

#include "engine/foundation/core/asr_constants.h"

namespace coravox::asrtest {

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

// Held as signed 64-bit values, so shapes and sample offsets such as t * kFrameSamples are
// computed without mixing signedness.
constexpr std::int64_t kHidden = ASRConstants::decoderHiddenSize;
constexpr std::int64_t kFrameSamples = ASRConstants::samplesPerEncoderFrame;

// Takes the feature by value, so the flag is set on a copy and a factory call can be wrapped in
// place inside an output list.
FeatureDescription optionalOutput(FeatureDescription feature) {
    feature.isOptional = true;
    return feature;
}

// Fixes only the rank and the element type. Each of the `rank` dimensions gets its own range
// starting at 1, the leading batch dimension included.
FeatureDescription anyLength(std::string name, std::size_t rank, MultiArrayDataType type) {
    return platform::ml::flexibleMultiArrayFeature(std::move(name), std::vector<DimensionRange>(rank, DimensionRange{1, {}}),
                                                   type);
}

// The values go in by flat index, so `shape` must hold at least values.size() elements. Callers
// here derive the last dimension from the list they pass, which keeps the two in step.
void writeFloats(PredictionContext& output, std::string_view name, MultiArray::Shape shape,
                 const std::vector<float>& values, MultiArrayDataType type) {
    MultiArray array = output.makeOutput(name, std::move(shape), type);
    for (std::size_t i = 0; i < values.size(); ++i) array.setValue(i, values[i]);
}

// "mel" and "mel_length" from the audio, as the synthetic preprocessor makes them.
std::pair<MultiArray, std::int64_t> melOf(const FeatureProvider& input, std::int64_t frames) {
    const MultiArray audio = inputArray(input, "audio_signal");
    // The declared length is clamped to the samples present: a negative one counts as 0, and one
    // beyond the array stops at its end. The summing loop below relies on this to stay inside
    // `audio`.
    const std::int64_t length =
        std::clamp<std::int64_t>(static_cast<std::int64_t>(inputArray(input, "audio_length").value(0)), 0,
                                 static_cast<std::int64_t>(audio.count()));
    MultiArray mel({1, 1, frames}, MultiArrayDataType::float32);
    for (std::int64_t t = 0; t < frames; ++t) {
        const std::int64_t begin = t * kFrameSamples;
        const std::int64_t end = std::min(begin + kFrameSamples, length);
        // Frames are visited in rising order, so the first one starting at or past the length ends
        // the work, and later elements keep the array's initial value. This also keeps the divisor
        // below above zero.
        if (begin >= end) break;
        double sum = 0;
        for (std::int64_t i = begin; i < end; ++i) sum += std::fabs(audio.value(static_cast<std::size_t>(i)));
        // The last frame is averaged over the samples it has, not a full frame. With 1280 samples
        // per frame and a length of 3000, frame 2 covers samples 2560 to 2999 and divides by 440.
        mel.setValue(static_cast<std::size_t>(t), sum / static_cast<double>(end - begin));
    }
    // Integer rounding up: 0 samples give 0 frames, 1280 give 1, 1281 give 2, and 3000 give 4279 /
    // 1280 = 3. Audio longer than the window is cut to `frames`.
    const std::int64_t melLength = std::min((length + kFrameSamples - 1) / kFrameSamples, frames);
    return {mel, melLength};
}

// Shared by the separate encoder and the fused model, so both mark frames and report lengths
// alike.
void writeEncoder(PredictionContext& output, const MultiArray& mel, std::int64_t melLength,
                  const SyntheticFrontEndOptions& options) {
    MultiArray encoder = output.makeOutput("encoder", {1, options.hiddenSize, options.frames}, MultiArrayDataType::float32);
    // A mel that isn't rank 3 counts as having no frames, so indexing it with three coordinates is
    // never attempted.
    const std::int64_t melFrames = mel.shape().size() == 3 ? mel.shape()[2] : 0;
    for (std::int64_t t = 0; t < options.frames; ++t) {
        // Every frame gets its index, including those past the reported length, so a joint call
        // made beyond the end of the audio still shows which frame it read.
        encoder.setValue({0, 0, t}, static_cast<double>(t));
        // Levels need a second hidden element and a mel frame at t. With 100 mel frames and 188
        // encoder frames, frames 100 to 187 get only their index.
        if (options.hiddenSize > 1 && t < melFrames) encoder.setValue({0, 1, t}, mel.value({0, 0, t}));
    }
    MultiArray length = output.makeOutput("encoder_length", {1}, MultiArrayDataType::int32);
    // An explicit option wins over the computed length and is written as given, without clamping
    // to the frame count.
    length.setValue(0, static_cast<double>(options.encoderLength.value_or(melLength)));
}

FeatureDescription audioSignal() { return anyLength("audio_signal", 2, MultiArrayDataType::float32); }
FeatureDescription lengthFeature(std::string name) {
    return platform::ml::multiArrayFeature(std::move(name), {1}, MultiArrayDataType::int32);
}

}  // namespace

// Writes one element per frame and leaves the rest as the array's constructor set them, so the
// zeros promised in the header come from that constructor.
MultiArray makeMarkedEncoderOutput(std::int64_t hiddenSize, std::int64_t frames, bool timeMajor) {
    MultiArray array(timeMajor ? MultiArray::Shape{1, frames, hiddenSize} : MultiArray::Shape{1, hiddenSize, frames},
                     MultiArrayDataType::float32);
    for (std::int64_t t = 0; t < frames; ++t) {
        if (timeMajor) array.setValue({0, t, 0}, static_cast<double>(t));
        else array.setValue({0, 0, t}, static_cast<double>(t));
    }
    return array;
}

ModelDescription ScriptedDecoder::description(const ScriptedDecoderOptions& options) {
    ModelDescription description;
    const MultiArray::Shape lstm{options.layers, 1, kHidden};
    description.inputDescriptionsByName = platform::ml::describe({
        platform::ml::multiArrayFeature("targets", {1, 1}, MultiArrayDataType::int32),
        lengthFeature("target_length"),
        platform::ml::multiArrayFeature("h_in", lstm, MultiArrayDataType::float32),
        platform::ml::multiArrayFeature("c_in", lstm, MultiArrayDataType::float32),
    });
    // Must agree with the shape the run lambda passes to makeOutput, which is chosen from the same
    // option.
    const MultiArray::Shape decoderShape =
        options.timeMajorOutput ? MultiArray::Shape{1, 1, kHidden} : MultiArray::Shape{1, kHidden, 1};
    // "decoder" is optional whatever the options say, because a run may leave it out. The two
    // state outputs are written on every run and so are required.
    description.outputDescriptionsByName = platform::ml::describe({
        optionalOutput(platform::ml::multiArrayFeature("decoder", decoderShape, MultiArrayDataType::float32)),
        platform::ml::multiArrayFeature("h_out", lstm, MultiArrayDataType::float32),
        platform::ml::multiArrayFeature("c_out", lstm, MultiArrayDataType::float32),
    });
    return description;
}

// The lambda captures the shared record and a copy of the options, never `this`. The model can
// therefore outlive or be used apart from this object, and copies of this object share one record.
ScriptedDecoder::ScriptedDecoder(ScriptedDecoderOptions options) : record_(std::make_shared<Record>()) {
    auto record = record_;
    model_ = std::make_shared<testsupport::SyntheticModel>(
        description(options), [record, options](const FeatureProvider& input, ModelState*, PredictionContext& output) {
            const auto token = static_cast<std::int64_t>(inputArray(input, "targets").value(0));
            const MultiArray hIn = inputArray(input, "h_in");
            const MultiArray cIn = inputArray(input, "c_in");
            // Read ahead of all output writes. When "h_out" shares storage with "h_in" and element
            // 0 is 4, the loop below turns it into 5, while "decoder" must report 4.
            const double firstHidden = hIn.value(0);
            if (options.recordCalls) {
                std::lock_guard lock(record->mutex);
                record->fed.push_back(token);
            }
            if (options.produceDecoderOutput) {
                const MultiArray::Shape shape =
                    options.timeMajorOutput ? MultiArray::Shape{1, 1, kHidden} : MultiArray::Shape{1, kHidden, 1};
                MultiArray decoder = output.makeOutput("decoder", shape, MultiArrayDataType::float32);
                // Flat indices 0 and 1 are hidden elements 0 and 1 in either layout, since the
                // hidden dimension is the only one longer than 1.
                decoder.setValue(0, static_cast<double>(token));
                decoder.setValue(1, firstHidden);
            }
            // h_in and h_out are usually one array (the state's own): read each element before writing it.
            MultiArray hOut = output.makeOutput("h_out", hIn.shape(), MultiArrayDataType::float32);
            MultiArray cOut = output.makeOutput("c_out", cIn.shape(), MultiArrayDataType::float32);
            // One loop fills both states, which relies on "c_in" having as many elements as
            // "h_in", as described. Starting from zeros and feeding 7 then 9, "h_out" holds 1 then
            // 2 and "c_out" 7 then 9.
            for (std::size_t i = 0; i < hIn.count(); ++i) {
                hOut.setValue(i, hIn.value(i) + 1);
                cOut.setValue(i, static_cast<double>(token));
            }
        });
}

std::vector<std::int64_t> ScriptedDecoder::fedTokens() const {
    std::lock_guard lock(record_->mutex);
    return record_->fed;
}

ModelDescription ScriptedJoint::description(const ScriptedJointOptions& options) {
    ModelDescription description;
    description.inputDescriptionsByName = platform::ml::describe({
        platform::ml::multiArrayFeature("encoder_step", {1, options.hiddenSize, 1}, MultiArrayDataType::float32),
        platform::ml::multiArrayFeature("decoder_step", {1, kHidden, 1}, MultiArrayDataType::float32),
    });
    // The default "token_id" shape is declared exactly. Any other is declared by rank alone, so
    // {1, 1, 2} is described as three flexible dimensions, although runs still write exactly {1,
    // 1, 2}.
    std::vector<FeatureDescription> outputs{
        options.tokenIdShape == MultiArray::Shape{1, 1, 1}
            ? platform::ml::multiArrayFeature("token_id", {1, 1, 1}, MultiArrayDataType::int32)
            : anyLength("token_id", options.tokenIdShape.size(), MultiArrayDataType::int32),
        platform::ml::multiArrayFeature("token_prob", {1, 1, 1}, MultiArrayDataType::float32),
        platform::ml::multiArrayFeature("duration", {1, 1, 1}, MultiArrayDataType::int32),
    };
    // Optional even when declared, because a single answer may come without the list.
    if (options.declaresTopKIds) {
        outputs.push_back(optionalOutput(anyLength(
            "top_k_ids", 3, options.topKIdsAsFloat32 ? MultiArrayDataType::float32 : MultiArrayDataType::int32)));
    }
    if (options.declaresTopKLogits) {
        outputs.push_back(optionalOutput(anyLength("top_k_logits", 3, MultiArrayDataType::float32)));
    }
    description.outputDescriptionsByName = platform::ml::describe(std::move(outputs));
    return description;
}

ScriptedJoint::ScriptedJoint(Script script, ScriptedJointOptions options) : record_(std::make_shared<Record>()) {
    auto record = record_;
    model_ = std::make_shared<testsupport::SyntheticModel>(
        description(options),
        [record, options, script = std::move(script)](const FeatureProvider& input, ModelState*,
                                                      PredictionContext& output) {
            const MultiArray encoderStep = inputArray(input, "encoder_step");
            // The level falls back to 0 when the encoder step has just one hidden element.
            const JointCall call{
                static_cast<std::int64_t>(encoderStep.value(0)),
                static_cast<std::int64_t>(inputArray(input, "decoder_step").value(0)),
                encoderStep.count() > 1 ? static_cast<float>(encoderStep.value(1)) : 0.0f,
            };
            std::size_t index = 0;
            {
                std::lock_guard lock(record->mutex);
                // Counted even when calls aren't recorded, so scripts that depend on the call
                // index work with recording off.
                index = record->count++;
                if (options.recordCalls) record->calls.push_back(call);
            }
            // Runs after the lock is released, so a script may itself query the recorded calls
            // without deadlocking. Overlapping runs can enter it together, so a script with
            // mutable state must guard that state.
            const JointAnswer answer = script(call, index);
            MultiArray tokenId = output.makeOutput("token_id", options.tokenIdShape, MultiArrayDataType::int32);
            // Every element gets the same id, so a larger "token_id" shape reads the same at any
            // position.
            for (std::size_t i = 0; i < tokenId.count(); ++i) tokenId.setValue(i, static_cast<double>(answer.tokenId));
            output.makeOutput("token_prob", {1, 1, 1}, MultiArrayDataType::float32).setValue(0, answer.probability);
            output.makeOutput("duration", {1, 1, 1}, MultiArrayDataType::int32)
                .setValue(0, static_cast<double>(answer.durationIndex));
            if (options.declaresTopKIds && answer.topKIds) {
                // Ids pass through float even for an int32 output. Whole numbers are exact up to
                // 16,777,216; larger ones may be rounded.
                const std::vector<float> ids(answer.topKIds->begin(), answer.topKIds->end());
                writeFloats(output, "top_k_ids", {1, 1, static_cast<std::int64_t>(ids.size())}, ids,
                            options.topKIdsAsFloat32 ? MultiArrayDataType::float32 : MultiArrayDataType::int32);
            }
            if (options.declaresTopKLogits && answer.topKLogits) {
                // K comes from this list alone, so an answer may carry differing numbers of ids
                // and logits.
                writeFloats(output, "top_k_logits", {1, 1, static_cast<std::int64_t>(answer.topKLogits->size())},
                            *answer.topKLogits, MultiArrayDataType::float32);
            }
        });
}

// Entries aren't used up: each run on the same pair gets the same answer. With only (3, 7) mapped,
// frame 3 with label 8 gets the fallback.
ScriptedJoint::Script ScriptedJoint::byFrameAndLabel(std::map<std::pair<std::int64_t, std::int64_t>, JointAnswer> answers,
                                                     JointAnswer fallback) {
    return [answers = std::move(answers), fallback = std::move(fallback)](const JointCall& call, std::size_t) {
        auto it = answers.find({call.frame, call.label});
        return it == answers.end() ? fallback : it->second;
    };
}

ScriptedJoint::Script ScriptedJoint::byFrame(std::map<std::int64_t, JointAnswer> answers, JointAnswer fallback) {
    return [answers = std::move(answers), fallback = std::move(fallback)](const JointCall& call, std::size_t) {
        auto it = answers.find(call.frame);
        return it == answers.end() ? fallback : it->second;
    };
}

// The index counts runs over the model's whole life and doesn't restart between utterances. With
// two answers, runs 0 and 1 take them and run 2 onward gets the fallback.
ScriptedJoint::Script ScriptedJoint::inOrder(std::vector<JointAnswer> answers, JointAnswer fallback) {
    return [answers = std::move(answers), fallback = std::move(fallback)](const JointCall&, std::size_t index) {
        return index < answers.size() ? answers[index] : fallback;
    };
}

std::vector<JointCall> ScriptedJoint::calls() const {
    std::lock_guard lock(record_->mutex);
    return record_->calls;
}

// Goes through calls(), which locks and copies; taking the mutex here as well would deadlock.
// Frames appear once per run, repeats included, and the list is empty when recording is off.
std::vector<std::int64_t> ScriptedJoint::evaluatedFrames() const {
    std::vector<std::int64_t> frames;
    for (const JointCall& call : calls()) frames.push_back(call.frame);
    return frames;
}

std::shared_ptr<testsupport::SyntheticModel> makeSyntheticPreprocessor(SyntheticFrontEndOptions options) {
    ModelDescription description;
    description.inputDescriptionsByName = platform::ml::describe({audioSignal(), lengthFeature("audio_length")});
    description.outputDescriptionsByName = platform::ml::describe({
        platform::ml::multiArrayFeature("mel", {1, 1, options.frames}, MultiArrayDataType::float32),
        lengthFeature("mel_length"),
    });
    return std::make_shared<testsupport::SyntheticModel>(
        std::move(description), [options](const FeatureProvider& input, ModelState*, PredictionContext& output) {
            auto [mel, melLength] = melOf(input, options.frames);
            // The finished array is handed over whole, unlike the other outputs, which are
            // requested by shape and then filled.
            output.setOutput("mel", mel);
            output.makeOutput("mel_length", {1}, MultiArrayDataType::int32).setValue(0, static_cast<double>(melLength));
        });
}

std::shared_ptr<testsupport::SyntheticModel> makeSyntheticEncoder(SyntheticFrontEndOptions options) {
    ModelDescription description;
    // The mel input accepts any frame count, so this encoder can follow a preprocessor built with
    // a different `frames`.
    description.inputDescriptionsByName =
        platform::ml::describe({anyLength("mel", 3, MultiArrayDataType::float32), lengthFeature("mel_length")});
    description.outputDescriptionsByName = platform::ml::describe({
        platform::ml::multiArrayFeature("encoder", {1, options.hiddenSize, options.frames}, MultiArrayDataType::float32),
        lengthFeature("encoder_length"),
    });
    return std::make_shared<testsupport::SyntheticModel>(
        std::move(description), [options](const FeatureProvider& input, ModelState*, PredictionContext& output) {
            writeEncoder(output, inputArray(input, "mel"),
                         static_cast<std::int64_t>(inputArray(input, "mel_length").value(0)), options);
        });
}

std::shared_ptr<testsupport::SyntheticModel> makeFusedPreprocessorEncoder(SyntheticFrontEndOptions options) {
    ModelDescription description;
    description.inputDescriptionsByName = platform::ml::describe({audioSignal(), lengthFeature("audio_length")});
    description.outputDescriptionsByName = platform::ml::describe({
        platform::ml::multiArrayFeature("encoder", {1, options.hiddenSize, options.frames}, MultiArrayDataType::float32),
        lengthFeature("encoder_length"),
    });
    return std::make_shared<testsupport::SyntheticModel>(
        std::move(description), [options](const FeatureProvider& input, ModelState*, PredictionContext& output) {
            // The mel stays local and is never exposed as an output. Given the same options,
            // results match running the two separate models in sequence, because the same helpers
            // do the work.
            auto [mel, melLength] = melOf(input, options.frames);
            writeEncoder(output, mel, melLength, options);
        });
}

}  // namespace coravox::asrtest
