/*
 * Builds the scripted preprocessor and encoder that tests run in place of real networks. Each
 * constructor wraps a lambda in a synthetic model; on a prediction the lambda stores what it
 * received in a shared, mutex-guarded record and then writes its outputs. The accessors copy that
 * record under the same mutex, so tests can read it while predictions run. Encoder logits come
 * from the test's script and pass through makePaddedLogits, which lays them out with gaps between
 * the rows.
 */
#include "engine/asr-extra/sensevoice/testing/sensevoice_scripted_models.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/ml/float16.h"

namespace coravox::sensevoicetest {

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

// The encoder description offers every entry as an allowed length and uses the first one as its
// default shape.
constexpr std::int64_t kBuckets[] = {128, 256, 512, 1024, 1800};

FeatureDescription scriptedOther() { return platform::ml::multiArrayFeature("other", {1}, MultiArrayDataType::float32); }

std::int32_t scriptedScalar(const FeatureProvider& input, std::string_view name) {
    return static_cast<std::int32_t>(inputArray(input, name).value(0));
}

}  // namespace

ModelDescription ScriptedSenseVoicePreprocessor::description(const ScriptedPreprocessorOptions& options) {
    ModelDescription description;
    description.inputDescriptionsByName = platform::ml::describe({platform::ml::flexibleMultiArrayFeature(
        "waveform", {DimensionRange{1, 1}, DimensionRange{0, {}}}, MultiArrayDataType::float32)});
    description.outputDescriptionsByName = platform::ml::describe({
        options.declaresFeatures
            ? platform::ml::flexibleMultiArrayFeature(
                  "features", {DimensionRange{1, 1}, DimensionRange{0, {}}, DimensionRange{kFeatureDim, kFeatureDim}},
                  options.dataType)
            : scriptedOther(),
    });
    return description;
}

ScriptedSenseVoicePreprocessor::ScriptedSenseVoicePreprocessor(ScriptedPreprocessorOptions options)
    : record_(std::make_shared<Record>()) {
    // The lambda captures this shared pointer and not the object itself, so a model that outlives
    // its wrapper still has a valid record to write to.
    auto record = record_;
    model_ = std::make_shared<testsupport::SyntheticModel>(
        description(options), [record, options](const FeatureProvider& input, ModelState*, PredictionContext& output) {
            const std::vector<float> waveform = inputArray(input, "waveform").floatValues();
            {
                std::lock_guard lock(record->mutex);
                record->waveforms.push_back(waveform);
            }
            if (!options.declaresFeatures) {
                output.makeOutput("other", {1}, MultiArrayDataType::float32);
                return;
            }
            const auto samples = static_cast<std::int64_t>(waveform.size());
            // Integer division drops an incomplete last frame: 1000 samples at 160 per frame give
            // 6 frames. The fallback is computed even when a fixed count is set, so
            // samplesPerFrame must not be zero in either case.
            const std::int64_t frames = options.frames.value_or(samples / options.samplesPerFrame);
            const std::int64_t row = kFeatureDim + options.padding;
            MultiArray storage({1, frames, row}, options.dataType);
            // The view shares the storage but exposes only the first 560 values of each row. With
            // a padding of 16 a row is 576 long, so value d of frame t lies at t * 576 + d.
            MultiArray features = storage.view(0, {1, frames, kFeatureDim}, {frames * row, row, 1});
            for (std::int64_t t = 0; t < frames; ++t) {
                // The filler goes in first because the marker values below overwrite three of its
                // slots.
                for (std::int64_t d = 0; d < kFeatureDim; ++d) features.setValue({0, t, d}, 0.25);
                const std::int64_t first = t * options.samplesPerFrame;
                features.setValue({0, t, 0}, static_cast<double>(t));
                // A fixed frame count can run past the waveform. With 800 samples, 160 per frame
                // and 10 frames, frames 5 to 9 start beyond the end and carry 0 here.
                features.setValue({0, t, 1}, first < samples ? waveform[static_cast<std::size_t>(first)] : 0.0);
                features.setValue({0, t, kFeatureDim - 1}, 1.0);
                // A value no frame has, so that a reader ignoring the strides shows.
                for (std::int64_t p = 0; p < options.padding; ++p) storage.setValue({0, t, kFeatureDim + p}, -7.0);
            }
            output.setOutput("features", features);
        });
}

std::vector<std::vector<float>> ScriptedSenseVoicePreprocessor::waveforms() const {
    std::lock_guard lock(record_->mutex);
    return record_->waveforms;
}

std::vector<std::vector<float>> rowsForIds(const std::vector<std::int64_t>& ids, std::int64_t vocabularySize) {
    std::vector<std::vector<float>> rows;
    for (std::int64_t id : ids) {
        std::vector<float> row(static_cast<std::size_t>(vocabularySize), -1.0f);
        // The checked access throws std::out_of_range for an id outside the vocabulary; a negative
        // id becomes a huge index and throws too. Id 2 of 5 gives -1, -1, 4, -1, -1.
        row.at(static_cast<std::size_t>(id)) = 4.0f;
        rows.push_back(std::move(row));
    }
    return rows;
}

MultiArray makePaddedLogits(const std::vector<std::vector<float>>& rows, MultiArrayDataType dataType,
                            std::int64_t padding) {
    const auto frames = static_cast<std::int64_t>(rows.size());
    const std::int64_t tokens = rows.empty() ? 0 : static_cast<std::int64_t>(rows.front().size());
    // A script may return no rows. Leaving here keeps the extent below from being computed with a
    // negative row count.
    if (frames == 0 || tokens == 0) return MultiArray({1, frames, tokens}, dataType);
    const std::int64_t row = tokens + padding;
    // The last row has no padding after it. Three rows of 5 tokens with padding 3 take 2 * 8 + 5 =
    // 21 elements, not 24, so a reader that copies whole padded rows runs past the end.
    const std::int64_t extent = (frames - 1) * row + tokens;
    const std::size_t bytes = static_cast<std::size_t>(extent) * platform::ml::elementSize(dataType);
    void* data = std::malloc(bytes);
    if (!data) throw std::bad_alloc();
    // The array carries the function that frees the block, so the throw for an uneven row further
    // down needs no cleanup of its own.
    MultiArray logits = MultiArray::wrapping(data, bytes, {1, frames, tokens}, dataType, {frames * row, row, 1},
                                             [](void* p) { std::free(p); });
    // Padding first: every slot between rows scores above the real values.
    for (std::int64_t i = 0; i < extent; ++i) {
        const double high = 100.0;
        // Raw writes are needed because setValue addresses elements through the strides and cannot
        // reach the gaps. This fills the real slots as well, so the loop that stores the scores
        // has to come second.
        switch (dataType) {
            case MultiArrayDataType::float16:
                static_cast<platform::ml::Float16*>(data)[i] = platform::ml::float32ToFloat16(static_cast<float>(high));
                break;
            case MultiArrayDataType::float32: static_cast<float*>(data)[i] = static_cast<float>(high); break;
            case MultiArrayDataType::float64: static_cast<double*>(data)[i] = high; break;
            case MultiArrayDataType::int32: static_cast<std::int32_t*>(data)[i] = 100; break;
        }
    }
    for (std::int64_t t = 0; t < frames; ++t) {
        // The width was taken from the first row; a shorter row would be read past its end and a
        // longer one cut off silently.
        if (static_cast<std::int64_t>(rows[static_cast<std::size_t>(t)].size()) != tokens) {
            throw std::invalid_argument("every logits row needs the same width");
        }
        for (std::int64_t v = 0; v < tokens; ++v) {
            logits.setValue({0, t, v}, rows[static_cast<std::size_t>(t)][static_cast<std::size_t>(v)]);
        }
    }
    return logits;
}

ModelDescription ScriptedSenseVoiceEncoder::description(const ScriptedEncoderOptions& options) {
    FeatureDescription speech;
    speech.name = "speech";
    platform::ml::MultiArrayConstraint constraint;
    constraint.shape = {1, kBuckets[0], kFeatureDim};
    constraint.dataType = MultiArrayDataType::float32;
    constraint.shapeConstraint.type = platform::ml::ShapeConstraintType::enumerated;
    for (std::int64_t bucket : kBuckets) constraint.shapeConstraint.enumeratedShapes.push_back({1, bucket, kFeatureDim});
    speech.multiArrayConstraint = constraint;

    ModelDescription description;
    description.inputDescriptionsByName = platform::ml::describe({
        speech,
        platform::ml::multiArrayFeature("speech_lengths", {1}, MultiArrayDataType::int32),
        platform::ml::multiArrayFeature("language", {1}, MultiArrayDataType::int32),
        platform::ml::multiArrayFeature("textnorm", {1}, MultiArrayDataType::int32),
    });
    description.outputDescriptionsByName = platform::ml::describe({
        options.declaresLogits ? platform::ml::flexibleMultiArrayFeature(
                                     "ctc_logits", std::vector<DimensionRange>(3, DimensionRange{0, {}}), options.dataType)
                               : scriptedOther(),
    });
    return description;
}

ScriptedSenseVoiceEncoder::ScriptedSenseVoiceEncoder(ScriptedEncoderOptions options)
    : record_(std::make_shared<Record>()) {
    auto record = record_;
    model_ = std::make_shared<testsupport::SyntheticModel>(
        description(options), [record, options](const FeatureProvider& input, ModelState*, PredictionContext& output) {
            const MultiArray speech = inputArray(input, "speech");
            EncoderCall call;
            call.bucket = speech.shape()[1];
            call.speechLength = scriptedScalar(input, "speech_lengths");
            call.language = scriptedScalar(input, "language");
            call.textNorm = scriptedScalar(input, "textnorm");
            call.speech = speech.floatValues();
            {
                // The lock ends with this block, before the hook and the script run, so either of
                // them may call calls() without deadlock and will find the current call already
                // recorded.
                std::lock_guard lock(record->mutex);
                record->calls.push_back(call);
            }
            if (options.duringCall) options.duringCall();
            if (!options.declaresLogits) {
                output.makeOutput("other", {1}, MultiArrayDataType::float32);
                return;
            }
            // The script must be set whenever logits are declared, since calling an empty
            // std::function throws std::bad_function_call.
            output.setOutput("ctc_logits", makePaddedLogits(options.script(call), options.dataType, options.padding));
        });
}

std::vector<EncoderCall> ScriptedSenseVoiceEncoder::calls() const {
    std::lock_guard lock(record_->mutex);
    return record_->calls;
}

}  // namespace coravox::sensevoicetest
