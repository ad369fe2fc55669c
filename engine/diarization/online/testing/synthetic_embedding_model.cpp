/*
 * Builds a predictable embedding model: it turns the masked audio level of each batch row into a
 * voice number and that number into a fixed block of the output row. The prediction callback
 * copies both inputs, records them under a mutex, then computes the rows and writes them to a
 * plain or a padded output. Options, call list and counter live in one shared Recording, held by
 * this object and by the callback. The static helpers are the same ones the callback uses, so
 * tests can compute expected values with them.
 */
#include "engine/diarization/online/testing/synthetic_embedding_model.h"

#include <algorithm>
#include <cmath>

#include "platform/ml/ml_error.h"
#include "platform/ml/model_description.h"

namespace coravox::diarizationtest {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// A view into this Call's own vector, valid only as long as the Call lives. The row must be 0 ...
// 2, as subspan does not check it; row 1 starts at sample 160000.
std::span<const float> SyntheticEmbeddingModel::Call::waveformRow(std::size_t row) const {
    return std::span<const float>(waveform).subspan(row * embeddingSamples, embeddingSamples);
}

std::span<const float> SyntheticEmbeddingModel::Call::maskRow(std::size_t row) const {
    // The frame count comes from the data, not the options: 1767 mask values over 3 rows give 589
    // frames.
    const std::size_t frames = mask.size() / embeddingRows;
    return std::span<const float>(mask).subspan(row * frames, frames);
}

std::optional<int> SyntheticEmbeddingModel::voiceOf(std::span<const float> waveformRow,
                                                    std::span<const float> maskRow) {
    const std::size_t frames = maskRow.size();
    double weight = 0;
    double weighted = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        if (maskRow[f] == 0) continue;
        // Both ends are held to the row, so a mask with more frames than the audio covers reads
        // nothing outside it. Frame 592 averages only samples 159840 ... 159999; frame 593 is
        // empty, counts as level 0 and still adds its weight.
        const std::size_t begin = std::min(f * embeddingFrameSamples, waveformRow.size());
        const std::size_t end = std::min(begin + embeddingFrameSamples, waveformRow.size());
        double sum = 0;
        for (std::size_t i = begin; i < end; ++i) sum += waveformRow[i];
        const double mean = end > begin ? sum / static_cast<double>(end - begin) : 0.0;
        weight += maskRow[f];
        weighted += maskRow[f] * mean;
    }
    // Also keeps the division below from being 0 / 0.
    if (weight == 0) return std::nullopt;
    const double level = std::abs(weighted / weight);
    // Clamped while still a double, so a very loud row cannot overflow the int: level 1.5 gives
    // 150, then 63.
    return static_cast<int>(std::clamp(std::round(level * 100.0), 0.0, static_cast<double>(embeddingVoices - 1)));
}

std::vector<float> SyntheticEmbeddingModel::voiceEmbedding(int voice, float norm) {
    std::vector<float> row(embeddingValues, 0.0f);
    // Four values of norm / 2 have the Euclidean norm sqrt(4 * norm² / 4) = norm. The voice must
    // be 0 ... 63: voice 63 fills 252 ... 255, the end of the row, and fill_n checks no bounds.
    std::fill_n(row.begin() + 4 * voice, 4, norm / 2.0f);
    return row;
}

SyntheticEmbeddingModel::SyntheticEmbeddingModel(SyntheticEmbeddingOptions options)
    : recording_(std::make_shared<Recording>()) {
    recording_->options = std::move(options);
    // Read from the recording from here on, since the parameter has been moved from.
    const SyntheticEmbeddingOptions& settings = recording_->options;
    platform::ml::ModelDescription description;
    description.inputDescriptionsByName = platform::ml::describe({
        platform::ml::multiArrayFeature("waveform", {embeddingRows, embeddingSamples}, MultiArrayDataType::float32),
        platform::ml::multiArrayFeature("mask", {embeddingRows, settings.frames}, MultiArrayDataType::float32),
    });
    description.outputDescriptionsByName = platform::ml::describe({
        platform::ml::multiArrayFeature(settings.outputName, settings.outputShape, MultiArrayDataType::float32),
    });
    model_ = std::make_shared<testsupport::SyntheticModel>(
        std::move(description),
        [recording = recording_](const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
                                 platform::ml::PredictionContext& output) {
            Call call{testsupport::inputArray(input, "waveform").floatValues(),
                      testsupport::inputArray(input, "mask").floatValues()};
            const SyntheticEmbeddingOptions& settings = recording->options;
            std::size_t index = 0;
            {
                // Counting and recording share one lock, so simultaneous predictions get distinct
                // indices. The options are read without it because nothing changes them after
                // construction.
                std::lock_guard lock(recording->mutex);
                index = recording->predictions++;
                if (settings.recordInputs) recording->calls.push_back(call);
            }
            // Checked after recording, so a failing prediction still counts and its inputs can be
            // examined.
            if (settings.failingCall && *settings.failingCall == index) {
                throw platform::ml::MLError(platform::ml::MLError::Kind::predictionFailed,
                                            "the synthetic embedding model failed on purpose");
            }
            std::vector<float> rows;
            rows.reserve(embeddingRows * embeddingValues);
            for (std::size_t r = 0; r < static_cast<std::size_t>(embeddingRows); ++r) {
                const auto voice = voiceOf(call.waveformRow(r), call.maskRow(r));
                const auto row = voice ? voiceEmbedding(*voice, settings.norm) : std::vector<float>(embeddingValues, 0.0f);
                rows.insert(rows.end(), row.begin(), row.end());
            }
            const auto fill = [&](MultiArray& result) {
                // A smaller output shape gets the leading values only: {3, 128} takes the first
                // 384 of 768, so its rows no longer line up with the batch rows.
                const std::size_t count = std::min(result.count(), rows.size());
                for (std::size_t i = 0; i < count; ++i) result.setValue(i, rows[i]);
            };
            if (!settings.paddedOutput) {
                MultiArray result =
                    output.makeOutput(settings.outputName, settings.outputShape, MultiArrayDataType::float32);
                fill(result);
                return;
            }
            MultiArray::Shape padded = settings.outputShape;
            // {3, 256} becomes {3, 272}: row 1 of the view starts at element 272, and elements 256
            // ... 271 are gap.
            padded.back() += 16;
            MultiArray storage(padded, MultiArrayDataType::float32);
            std::fill_n(storage.dataAs<float>(), storage.count(), 1000.0f);
            MultiArray result = storage.view(0, settings.outputShape, MultiArray::contiguousStrides(padded));
            fill(result);
            output.setOutput(settings.outputName, platform::ml::FeatureValue(result));
        });
}

std::vector<SyntheticEmbeddingModel::Call> SyntheticEmbeddingModel::calls() const {
    // Returns a copy made under the lock, so later predictions do not change what the caller
    // holds.
    std::lock_guard lock(recording_->mutex);
    return recording_->calls;
}

// Includes predictions that failed on purpose and those whose inputs were not kept.
std::size_t SyntheticEmbeddingModel::predictionCount() const {
    std::lock_guard lock(recording_->mutex);
    return recording_->predictions;
}

}  // namespace coravox::diarizationtest
