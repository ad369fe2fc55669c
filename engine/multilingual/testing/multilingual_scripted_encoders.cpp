#include "engine/multilingual/testing/multilingual_scripted_encoders.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace coravox::multilingualencodertest {

using platform::ml::describe;
using platform::ml::DimensionRange;
using platform::ml::FeatureDescription;
using platform::ml::FeatureProvider;
using platform::ml::flexibleMultiArrayFeature;
using platform::ml::ModelDescription;
using platform::ml::ModelState;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::multiArrayFeature;
using platform::ml::PredictionContext;
using testsupport::inputArray;
using testsupport::SyntheticModel;

void EncoderGate::open() {
    {
        // The flag changes under the mutex, so a thread in pass() cannot test it, miss the
        // notification and then sleep for good.
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    changed_.notify_all();
}

// Counts the arrival first and wakes waitForArrivals(), then blocks with no time limit until
// open(). Once the gate is open it returns at once but still counts.
void EncoderGate::pass() {
    std::unique_lock lock(mutex_);
    ++arrivals_;
    // Threads waiting for arrivals and threads waiting for the opening share this condition
    // variable, so waking just one could pick the wrong kind.
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
}

std::size_t EncoderGate::arrivals() const {
    std::lock_guard lock(mutex_);
    return arrivals_;
}

// Returns true as soon as the total reaches `count`, at once if it already has, and false if the
// timeout passes first.
bool EncoderGate::waitForArrivals(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this, count] { return arrivals_ >= count; });
}

float EncoderCall::melAt(std::int64_t row, std::int64_t column) const {
    // The mel is stored row by row, so with a width of 19, row 2 and column 5 are at 2 * 19 + 5 =
    // 43. `column` must stay below the width, since a larger one reads into the next row. at()
    // throws past the end of the data.
    const std::int64_t width = melShape.size() == 3 ? melShape[2] : 0;
    return mel.at(static_cast<std::size_t>(row * width + column));
}

void EncoderRecorder::record(EncoderCall call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

// Counted apart from record(): while a prediction waits at the gate, its call is already listed
// but not yet finished.
void EncoderRecorder::finished() {
    std::lock_guard lock(mutex_);
    ++finished_;
}

std::vector<EncoderCall> EncoderRecorder::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::size_t EncoderRecorder::callCount() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
}

std::size_t EncoderRecorder::finishedCount() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

float scriptedFrameContent(double mean) {
    // Snaps to steps of 1/64, so 0.3 becomes 19/64 = 0.296875. Small rounding differences in the
    // sum mostly vanish, and multiples of 1/64 up to 32 are exact in float16 too, so both
    // projection types carry the same number.
    return static_cast<float>(std::round(mean * 64.0) / 64.0);
}

namespace {

// Counts the predictions that returned, whether they produced outputs or threw.
struct ScriptedEncoderFinishedOnExit {
    EncoderRecorder& recorder;
    // Counting in the destructor covers every way out of the evaluation, including exceptions.
    ~ScriptedEncoderFinishedOnExit() { recorder.finished(); }
};

// An array of `shape` whose last two axes are padded, so its strides are not the contiguous ones.
MultiArray scriptedEncoderPaddedArray(const MultiArray::Shape& shape, MultiArrayDataType type) {
    // Needs a rank of three. For {1, 6, 4} the storage is {1, 7, 7} with strides {49, 7, 1}
    // instead of {24, 4, 1}, so a reader that assumes packed rows picks up wrong elements from the
    // second row on.
    const MultiArray::Shape padded{shape[0], shape[1] + 1, shape[2] + 3};
    MultiArray storage(padded, type);
    return storage.view(0, shape, MultiArray::contiguousStrides(padded));
}

// Sizes settled once and used for both the declared features and the arrays written, so the two
// agree. projectionRows is separate from frames because a script may ask for a different row
// count.
struct ScriptedEncoderLayout {
    std::int64_t frames = 0;
    std::int64_t encodedWidth = 0;
    std::int64_t projectionWidth = 0;
    std::int64_t projectionRows = 0;
    MultiArrayDataType projectionType = MultiArrayDataType::float32;
    MultiArray::Shape encodedShape() const { return {1, encodedWidth, frames}; }
    MultiArray::Shape projectionShape() const { return {1, projectionRows, projectionWidth}; }
};

FeatureDescription scriptedEncoderOutput(const std::string& name, const MultiArray::Shape& shape,
                                         MultiArrayDataType type, bool flexible) {
    if (!flexible) return multiArrayFeature(name, shape, type);
    // Leaves the last two axes open in the declaration; the arrays produced still have the
    // concrete layout shape.
    return flexibleMultiArrayFeature(
        name, {DimensionRange{1, 1}, DimensionRange{0, std::nullopt}, DimensionRange{0, std::nullopt}}, type);
}

// The frame's share of the chunk: mean of the "mel" input over its columns.
std::vector<float> scriptedEncoderFrameContents(const EncoderCall& call,
                                                const NemotronMultilingualStreamingConfig& config,
                                                std::int64_t frames) {
    const std::int64_t rows = call.melShape[1];
    const std::int64_t width = call.melShape[2];
    // Splits the columns after the pre-encode cache evenly among the frames, which must be more
    // than zero. Width 19 with a cache of 3 and 2 frames gives a span of 8: columns 3 to 10 and 11
    // to 18. With 5 frames the span is 3 and column 18 belongs to no frame.
    const std::int64_t span = std::max<std::int64_t>(1, (width - config.preEncodeCache) / frames);
    std::vector<float> contents(static_cast<std::size_t>(frames), 0.0f);
    for (std::int64_t t = 0; t < frames; ++t) {
        const std::int64_t first = config.preEncodeCache + t * span;
        const std::int64_t last = std::min(width, first + span);
        // With more frames than columns the span is held at 1, and frames starting past the last
        // column keep content 0.
        if (first >= last) continue;
        double sum = 0;
        for (std::int64_t c = 0; c < rows; ++c) {
            for (std::int64_t column = first; column < last; ++column) sum += call.melAt(c, column);
        }
        contents[static_cast<std::size_t>(t)] = scriptedFrameContent(sum / static_cast<double>(rows * (last - first)));
    }
    return contents;
}

}  // namespace

ScriptedEncoder makeScriptedEncoder(const NemotronMultilingualStreamingConfig& config, EncoderScript script) {
    ScriptedEncoderLayout layout;
    layout.frames = script.framesPerChunk;
    // The encoded width and the projection rows fall back to the config and the frame count, and a
    // script can override either to produce shapes that disagree with them.
    layout.encodedWidth = script.encodedWidth.value_or(config.encoderDim);
    layout.projectionWidth = script.projectionWidth;
    layout.projectionRows = script.projectionRows.value_or(script.framesPerChunk);
    layout.projectionType =
        script.projection == ProjectionType::float16 ? MultiArrayDataType::float16 : MultiArrayDataType::float32;

    const auto declaredOutput = [&script](const std::string& name) { return !script.missingOutputs.contains(name); };
    const bool withProjection = script.projection != ProjectionType::none && declaredOutput("encoder_proj");

    ModelDescription description;
    std::vector<FeatureDescription> inputs{
        multiArrayFeature("mel", {1, config.melFeatures, config.totalMelFrames}, MultiArrayDataType::float32),
        multiArrayFeature("mel_length", {1}, MultiArrayDataType::int32),
        multiArrayFeature("cache_len", {1}, MultiArrayDataType::int32),
        multiArrayFeature("prompt_id", {1}, MultiArrayDataType::int32),
    };
    // A stateful model drops the two cache arrays from its inputs and outputs, while cache_len
    // stays an ordinary input either way.
    if (!script.stateful) {
        inputs.push_back(multiArrayFeature("cache_channel", config.cacheChannelShape, MultiArrayDataType::float32));
        inputs.push_back(multiArrayFeature("cache_time", config.cacheTimeShape, MultiArrayDataType::float32));
    }
    description.inputDescriptionsByName = describe(std::move(inputs));

    std::vector<FeatureDescription> outputs;
    if (declaredOutput("encoded")) {
        outputs.push_back(scriptedEncoderOutput("encoded", layout.encodedShape(), MultiArrayDataType::float32,
                                                script.flexibleOutputShapes));
    }
    if (withProjection) {
        outputs.push_back(scriptedEncoderOutput("encoder_proj", layout.projectionShape(), layout.projectionType,
                                                script.flexibleOutputShapes));
    }
    if (!script.stateful && declaredOutput("cache_channel_out"))
        outputs.push_back(
            multiArrayFeature("cache_channel_out", config.cacheChannelShape, MultiArrayDataType::float32));
    if (!script.stateful && declaredOutput("cache_time_out"))
        outputs.push_back(multiArrayFeature("cache_time_out", config.cacheTimeShape, MultiArrayDataType::float32));
    if (declaredOutput("cache_len_out"))
        outputs.push_back(multiArrayFeature("cache_len_out", {1}, MultiArrayDataType::int32));
    description.outputDescriptionsByName = describe(std::move(outputs));
    if (script.stateful) {
        // The state is a single float that holds the number of chunks seen so far.
        description.stateDescriptionsByName =
            describe({platform::ml::stateFeature("cache_state", {1}, MultiArrayDataType::float32)});
    }

    auto recorder = std::make_shared<EncoderRecorder>();
    auto evaluate = [config, script, layout, withProjection, recorder](const FeatureProvider& input, ModelState* state,
                                                                       PredictionContext& context) {
        // Defined again inside the closure because the outer helper refers to the builder's own
        // `script`, which no longer exists when a prediction runs.
        const auto declaredOutput = [&script](const std::string& name) {
            return !script.missingOutputs.contains(name);
        };
        // Placed before the first input is read, so a prediction that fails on a missing input is
        // counted as finished too.
        ScriptedEncoderFinishedOnExit onExit{*recorder};
        EncoderCall call;
        call.inputNames = input.featureNames();
        const MultiArray mel = inputArray(input, "mel");
        call.melShape = mel.shape();
        call.mel = mel.floatValues();
        call.melLength = static_cast<std::int32_t>(inputArray(input, "mel_length").value(std::size_t{0}));
        call.promptId = static_cast<std::int32_t>(inputArray(input, "prompt_id").value(std::size_t{0}));
        call.cacheLen = static_cast<std::int32_t>(inputArray(input, "cache_len").value(std::size_t{0}));
        if (call.inputNames.contains("cache_channel"))
            call.cacheChannel = static_cast<float>(inputArray(input, "cache_channel").value(std::size_t{0}));
        if (call.inputNames.contains("cache_time"))
            call.cacheTime = static_cast<float>(inputArray(input, "cache_time").value(std::size_t{0}));
        call.thread = std::this_thread::get_id();

        // Without state, the chunk number is element 0 of the fed cache_channel. The model returns
        // that cache plus 1, so a caller that feeds it back sees 0, 1, 2, and one that forgets
        // stays at 0.
        double count = call.cacheChannel.value_or(0.0f);
        if (state) {
            MultiArray held = state->multiArray("cache_state");
            count = held.value(std::size_t{0});
            // The stored count advances before the gate and the scripted failure, so a stateful
            // prediction that throws has still used up its chunk number.
            held.setValue(std::size_t{0}, count + 1);
        }
        call.chunkCount = static_cast<std::int64_t>(count);
        // The contents and the three cache values are taken out here because `call` is moved into
        // the recorder just below.
        const std::vector<float> contents = scriptedEncoderFrameContents(call, config, layout.frames);
        const std::optional<float> channelIn = call.cacheChannel;
        const std::optional<float> timeIn = call.cacheTime;
        const std::int32_t cacheLenIn = call.cacheLen;
        recorder->record(std::move(call));

        // Recorded first, held second, failed third: a test can inspect the inputs while the
        // prediction is pending and choose when the failure surfaces.
        if (script.gate) script.gate->pass();
        if (script.failure) throw std::runtime_error(*script.failure);

        if (declaredOutput("encoded")) {
            MultiArray encoded =
                script.stridedOutputs
                    ? scriptedEncoderPaddedArray(layout.encodedShape(), MultiArrayDataType::float32)
                    : context.makeOutput("encoded", layout.encodedShape(), MultiArrayDataType::float32);
            for (std::int64_t t = 0; t < layout.frames; ++t) {
                for (std::int64_t d = 0; d < layout.encodedWidth; ++d) {
                    double v = 0;
                    // Element 0 is the absolute frame index: chunk 3 with 2 frames per chunk gives
                    // 3 * 2 + 1 = 7 for its second frame. The zeros beyond element 1 are written
                    // out as well, so a reused backing keeps nothing from an earlier chunk.
                    if (d == 0) v = count * static_cast<double>(layout.frames) + static_cast<double>(t);
                    if (d == 1) v = contents[static_cast<std::size_t>(t)];
                    encoded.setValue({0, d, t}, v);
                }
            }
            context.setOutput("encoded", std::move(encoded));
        }
        if (withProjection) {
            MultiArray projection =
                script.stridedOutputs
                    ? scriptedEncoderPaddedArray(layout.projectionShape(), layout.projectionType)
                    : context.makeOutput("encoder_proj", layout.projectionShape(), layout.projectionType);
            for (std::int64_t t = 0; t < layout.projectionRows; ++t) {
                for (std::int64_t p = 0; p < layout.projectionWidth; ++p) {
                    double v = 0;
                    if (p == 0) v = count * static_cast<double>(layout.frames) + static_cast<double>(t);
                    // `contents` has one entry per frame, so rows beyond the frame count go on
                    // with the index but hold 0 here.
                    if (p == 1 && t < layout.frames) v = contents[static_cast<std::size_t>(t)];
                    projection.setValue({0, t, p}, v);
                }
            }
            context.setOutput("encoder_proj", std::move(projection));
        }
        const auto filled = [&context](const std::string& name, const MultiArray::Shape& shape, MultiArrayDataType type,
                                       double value) {
            MultiArray array = context.makeOutput(name, shape, type);
            for (std::size_t i = 0; i < array.count(); ++i) array.setValue(i, value);
            context.setOutput(name, std::move(array));
        };
        // The new cache is element 0 of the input plus 1, spread over the whole array, so feeding
        // in 2 returns 3 everywhere.
        if (!script.stateful && declaredOutput("cache_channel_out"))
            filled("cache_channel_out", config.cacheChannelShape, MultiArrayDataType::float32, *channelIn + 1.0);
        if (!script.stateful && declaredOutput("cache_time_out"))
            filled("cache_time_out", config.cacheTimeShape, MultiArrayDataType::float32, *timeIn + 1.0);
        if (declaredOutput("cache_len_out"))
            filled("cache_len_out", {1}, MultiArrayDataType::int32, static_cast<double>(cacheLenIn) + 1.0);
    };

    // The closure keeps its own reference to the recorder, so moving this one out still leaves
    // both sides on the same object.
    return ScriptedEncoder{std::make_shared<SyntheticModel>(std::move(description), std::move(evaluate)),
                           std::move(recorder)};
}

// totalMelFrames must stay the sum of the cache and the chunk, 3 + 16 = 19, since the frame spans
// are cut from what follows the cache. The two cache shapes hold 24 values each but differ in
// their last axes, so a swap shows in the shape and not in the size.
NemotronMultilingualStreamingConfig smallEncoderConfig() {
    NemotronMultilingualStreamingConfig config;
    config.melFeatures = 4;
    config.chunkMelFrames = 16;
    config.preEncodeCache = 3;
    config.totalMelFrames = 19;
    config.encoderDim = 6;
    config.cacheChannelShape = {1, 2, 3, 4};
    config.cacheTimeShape = {1, 2, 4, 3};
    return config;
}

}  // namespace coravox::multilingualencodertest
