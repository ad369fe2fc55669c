#include "engine/diarization-offline/testing/synthetic_offline_models.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/crypto/base64.h"
#include "platform/ml/ml_error.h"
#include "platform/ml/model_description.h"

namespace coravox::offlinetest {

namespace {

using platform::ml::DimensionRange;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// Each voice owns four neighbouring values of the embedding, so 256 values make room for 64 voices
// that share no non-zero position.
constexpr int kOfflineVoices = static_cast<int>(embeddingValues / 4);

platform::ml::ModelDescription offlineDescription(std::vector<platform::ml::FeatureDescription> inputs,
                                                  platform::ml::FeatureDescription output) {
    platform::ml::ModelDescription description;
    description.inputDescriptionsByName = platform::ml::describe(std::move(inputs));
    description.outputDescriptionsByName = platform::ml::describe({std::move(output)});
    return description;
}

// The recorder outlives nothing: a model kept past its stand-in just stops recording.
void recordOfflinePrediction(const std::weak_ptr<SyntheticOfflineModel>& owner, std::int64_t rows) {
    if (const auto standIn = owner.lock()) standIn->record(rows);
}

// The mean of `length` samples of a 160000-sample window from `begin`, cut at the window's end.
float windowSpanMean(const float* window, std::int64_t begin, std::int64_t length) {
    // Cutting both ends keeps the loop inside the window, and a span starting at or past the end
    // becomes empty and gives 0 instead of a division by zero. With the present constants nothing
    // is cut: the last segmentation frame ends at 588 * 270 + 270 = 159030, the last feature frame
    // at 997 * 160 + 400 = 159920.
    begin = std::min(begin, windowSamples);
    const std::int64_t end = std::min(begin + length, windowSamples);
    double sum = 0;
    for (std::int64_t i = begin; i < end; ++i) sum += window[i];
    return end > begin ? static_cast<float>(sum / static_cast<double>(end - begin)) : 0.0f;
}

}  // namespace

// Returns a copy made under the lock, so a test may read it while predictions are still running on
// other threads.
std::vector<std::int64_t> SyntheticOfflineModel::batchSizes() const {
    std::lock_guard lock(mutex_);
    return batchSizes_;
}

// Counts predictions that failed on purpose too, since record() stores the call before it throws.
std::size_t SyntheticOfflineModel::predictionCount() const {
    std::lock_guard lock(mutex_);
    return batchSizes_.size();
}

void SyntheticOfflineModel::record(std::int64_t rows) {
    std::size_t index = 0;
    {
        // Reading the length and appending under one lock gives concurrent calls distinct indices,
        // so exactly one of them can match failingCall.
        std::lock_guard lock(mutex_);
        index = batchSizes_.size();
        batchSizes_.push_back(rows);
    }
    // Checked after the append: with failingCall = 1 and two calls of 2 rows, the second throws
    // and batchSizes() still gives 2, 2.
    if (options_.failingCall && *options_.failingCall == index) {
        throw platform::ml::MLError(platform::ml::MLError::Kind::predictionFailed,
                                    "the synthetic offline model failed on purpose");
    }
}

// The sign is dropped, so -0.1 and 0.1 give the same class. A level of 0.2 rounds to 2, becomes
// speaker 1 and so class 2; a level of 0.9 would be speaker 8 and is clamped to speaker 2, class
// 3. Overlap classes 4 to 6 never come from here, a test needs its own script for them.
int SyntheticOfflineModel::defaultClassOf(float frameMean) {
    const float level = std::abs(frameMean);
    if (level < 0.05f) return 0;
    const int speaker = std::clamp(static_cast<int>(std::lround(level * 10.0f)) - 1, 0, 2);
    return 1 + speaker;
}

// Each pair is added as floats and only then widened, as the model does when it fills rho, so
// tests can compare the two for exact equality. An embedding shorter than 256 values leaves the
// remaining sums at 0.
std::vector<double> SyntheticOfflineModel::expectedRho(std::span<const float> embedding) {
    std::vector<double> rho(rhoValues, 0.0);
    for (std::size_t j = 0; j < rho.size() && 2 * j + 1 < embedding.size(); ++j) {
        rho[j] = static_cast<double>(embedding[2 * j] + embedding[2 * j + 1]);
    }
    return rho;
}

std::vector<float> SyntheticOfflineModel::voiceEmbedding(int voice) {
    std::vector<float> row(embeddingValues, 0.0f);
    // Clamping the voice keeps the four written values inside the row: voice 20 fills 80 to 83,
    // and anything above 63 fills 252 to 255.
    std::fill_n(row.begin() + 4 * std::clamp(voice, 0, kOfflineVoices - 1), 4, 5.0f);
    return row;
}

std::shared_ptr<SyntheticOfflineModel> SyntheticOfflineModel::segmentation(ClassScript script,
                                                                           SyntheticOfflineOptions options) {
    // The constructor is private, which rules out make_shared here; the object is created directly
    // and handed to the shared pointer at once.
    std::shared_ptr<SyntheticOfflineModel> standIn(new SyntheticOfflineModel());
    standIn->options_ = options;
    const std::string outputName = options.outputName.value_or("segments");
    const std::int64_t classes = options.segmentationClassCount;
    auto description = offlineDescription(
        {platform::ml::flexibleMultiArrayFeature("audio", {{1, maxBatchRows}, {1, 1}, {windowSamples, windowSamples}},
                                                 MultiArrayDataType::float32)},
        platform::ml::flexibleMultiArrayFeature(
            outputName, {{1, maxBatchRows}, {segmentationFrames, segmentationFrames}, {classes, classes}},
            MultiArrayDataType::float32));
    const std::weak_ptr<SyntheticOfflineModel> owner = standIn;
    standIn->model_ = std::make_shared<testsupport::SyntheticModel>(
        std::move(description),
        [owner, script, outputName, classes](const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
                                    platform::ml::PredictionContext& output) {
            const MultiArray audio = testsupport::inputArray(input, "audio");
            const std::int64_t windows = audio.shape().front();
            // Recorded before the output is made, so a call that fails on purpose leaves no
            // "segments" behind.
            recordOfflinePrediction(owner, windows);
            const std::vector<float> samples = audio.floatValues();
            MultiArray scores = output.makeOutput(outputName, {windows, segmentationFrames, classes},
                                                  MultiArrayDataType::float32);
            float* out = scores.dataAs<float>();
            for (std::int64_t w = 0; w < windows; ++w) {
                const float* window = samples.data() + w * windowSamples;
                for (std::int64_t f = 0; f < segmentationFrames; ++f) {
                    const float mean = windowSpanMean(window, f * segmentationFrameSamples, segmentationFrameSamples);
                    // A script may return any number; it is clamped to the declared classes, so 9
                    // counts as class 6 when there are 7. Without this no class of the row would
                    // win.
                    const int best = std::clamp(script(mean), 0, static_cast<int>(classes) - 1);
                    // Scores lie window by window, then frame by frame: with 7 classes, frame 0 of
                    // window 1 starts at 589 * 7 = 4123.
                    float* row = out + (w * segmentationFrames + f) * classes;
                    for (std::int64_t c = 0; c < classes; ++c) row[c] = c == best ? 0.0f : -10.0f;
                }
            }
        });
    return standIn;
}

std::shared_ptr<SyntheticOfflineModel> SyntheticOfflineModel::fbank(SyntheticOfflineOptions options) {
    std::shared_ptr<SyntheticOfflineModel> standIn(new SyntheticOfflineModel());
    standIn->options_ = options;
    const std::string outputName = options.outputName.value_or("fbank_features");
    auto description = offlineDescription(
        {platform::ml::multiArrayFeature("audio", {1, 1, windowSamples}, MultiArrayDataType::float32)},
        platform::ml::multiArrayFeature(outputName, {1, 1, fbankBins, fbankFrames}, MultiArrayDataType::float32));
    const std::weak_ptr<SyntheticOfflineModel> owner = standIn;
    standIn->model_ = std::make_shared<testsupport::SyntheticModel>(
        std::move(description), [owner, outputName](const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
                                                    platform::ml::PredictionContext& output) {
            const MultiArray audio = testsupport::inputArray(input, "audio");
            recordOfflinePrediction(owner, audio.shape().front());
            const std::vector<float> samples = audio.floatValues();
            MultiArray features = output.makeOutput(outputName, {1, 1, fbankBins, fbankFrames}, MultiArrayDataType::float32);
            float* out = features.dataAs<float>();
            for (std::int64_t t = 0; t < fbankFrames; ++t) {
                // Neighbouring spans overlap, 400 samples long but only 160 apart, so a change of
                // level is smeared over a few feature frames.
                const float mean = windowSpanMean(samples.data(), t * fbankHop, fbankWindow);
                // The array is laid out bin by bin, each bin a run of 998 frames. The embedding
                // model relies on this when it reads bin 0 as the first 998 values.
                for (std::int64_t b = 0; b < fbankBins; ++b) out[b * fbankFrames + t] = mean;
            }
        });
    return standIn;
}

std::shared_ptr<SyntheticOfflineModel> SyntheticOfflineModel::embedding(SyntheticOfflineOptions options) {
    std::shared_ptr<SyntheticOfflineModel> standIn(new SyntheticOfflineModel());
    standIn->options_ = options;
    const std::string outputName = options.outputName.value_or("embedding");
    auto description = offlineDescription(
        {platform::ml::multiArrayFeature("fbank_features", {1, 1, fbankBins, fbankFrames}, MultiArrayDataType::float32),
         platform::ml::multiArrayFeature("weights", {1, segmentationFrames}, MultiArrayDataType::float32)},
        platform::ml::multiArrayFeature(outputName, {1, embeddingValues}, MultiArrayDataType::float32));
    const std::weak_ptr<SyntheticOfflineModel> owner = standIn;
    standIn->model_ = std::make_shared<testsupport::SyntheticModel>(
        std::move(description), [owner, outputName](const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
                                                    platform::ml::PredictionContext& output) {
            recordOfflinePrediction(owner, 1);
            const std::vector<float> features = testsupport::inputArray(input, "fbank_features").floatValues();
            const std::vector<float> weights = testsupport::inputArray(input, "weights").floatValues();
            double weight = 0;
            double weighted = 0;
            for (std::int64_t t = 0; t < fbankFrames; ++t) {
                // Maps the middle sample of feature frame t to the segmentation frame containing
                // it. Frames 993 to 997 would land past the last one, for example (993 * 160 +
                // 200) / 270 = 589, and take the weight of frame 588.
                const std::int64_t f = std::min((t * fbankHop + fbankWindow / 2) / segmentationFrameSamples,
                                                segmentationFrames - 1);
                const float w = weights[static_cast<std::size_t>(f)];
                weight += w;
                weighted += w * features[static_cast<std::size_t>(t)];
            }
            MultiArray result = output.makeOutput(outputName, {1, embeddingValues}, MultiArrayDataType::float32);
            // The output already exists at this point, so a call without weight still hands one
            // out; returning here also keeps the division below from dividing by zero.
            if (weight == 0) return;
            const double level = std::abs(weighted / weight);
            // Clamped while still a double, so a very large level cannot overflow the conversion
            // to int. A level of 0.2 gives voice 20.
            const int voice = static_cast<int>(std::clamp(std::round(level * 100.0), 0.0, kOfflineVoices - 1.0));
            const std::vector<float> row = voiceEmbedding(voice);
            std::copy(row.begin(), row.end(), result.dataAs<float>());
        });
    return standIn;
}

std::shared_ptr<SyntheticOfflineModel> SyntheticOfflineModel::pldaRho(SyntheticOfflineOptions options) {
    std::shared_ptr<SyntheticOfflineModel> standIn(new SyntheticOfflineModel());
    standIn->options_ = options;
    const std::string outputName = options.outputName.value_or("rho");
    const std::int64_t width = options.rhoWidth;
    auto description = offlineDescription(
        {platform::ml::flexibleMultiArrayFeature("embeddings", {{1, maxBatchRows}, {embeddingValues, embeddingValues}},
                                                 MultiArrayDataType::float32)},
        platform::ml::flexibleMultiArrayFeature(outputName, {{1, maxBatchRows}, {width, width}},
                                                MultiArrayDataType::float32));
    const std::weak_ptr<SyntheticOfflineModel> owner = standIn;
    standIn->model_ = std::make_shared<testsupport::SyntheticModel>(
        std::move(description), [owner, outputName, width, padded = options.paddedOutput](
                                    const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
                                    platform::ml::PredictionContext& output) {
            const MultiArray embeddings = testsupport::inputArray(input, "embeddings");
            const std::int64_t rows = embeddings.shape().front();
            recordOfflinePrediction(owner, rows);
            const std::vector<float> values = embeddings.floatValues();
            const auto fill = [&](MultiArray& rho) {
                for (std::int64_t r = 0; r < rows; ++r) {
                    const float* row = values.data() + r * embeddingValues;
                    for (std::int64_t j = 0; j < width; ++j) {
                        const std::int64_t index[] = {r, j};
                        // Pairs beyond the 256 embedding values give 0, which happens when
                        // rhoWidth exceeds 128. Writing by index rather than through a raw pointer
                        // lets the same code fill both the compact and the padded layout.
                        rho.setValue(index, 2 * j + 1 < embeddingValues ? row[2 * j] + row[2 * j + 1] : 0.0f);
                    }
                }
            };
            if (!padded) {
                MultiArray rho = output.makeOutput(outputName, {rows, width}, MultiArrayDataType::float32);
                fill(rho);
                return;
            }
            const MultiArray::Shape storageShape{rows, width + 16};
            MultiArray storage(storageShape, MultiArrayDataType::float32);
            std::fill_n(storage.dataAs<float>(), storage.count(), 1000.0f);
            // The view takes the strides of the wider storage: at width 128, row 1 begins at
            // element 144, and elements 128 to 143 keep their 1000 because fill() never reaches
            // them.
            MultiArray rho = storage.view(0, {rows, width}, MultiArray::contiguousStrides(storageShape));
            fill(rho);
            output.setOutput(outputName, platform::ml::FeatureValue(rho));
        });
    return standIn;
}

std::string pldaPsiBase64(const std::vector<float>& psi) {
    std::string bytes;
    for (const float value : psi) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        // Shifting the bits out lowest byte first gives little-endian order on any host. The value
        // 1.0 has the bits 0x3F800000 and becomes the bytes 00 00 80 3F, in Base64 AACAPw==.
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((bits >> shift) & 0xFF));
    }
    return platform::base64Encoded(std::string_view(bytes));
}

}  // namespace coravox::offlinetest
