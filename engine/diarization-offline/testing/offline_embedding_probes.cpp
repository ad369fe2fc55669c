#include "engine/diarization-offline/testing/offline_embedding_probes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/diarization-offline/testing/synthetic_offline_models.h"
#include "platform/ml/ml_error.h"

namespace coravox::offlinetest {

namespace {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

platform::ml::ModelDescription probeDescription(std::vector<platform::ml::FeatureDescription> inputs,
                                                platform::ml::FeatureDescription output) {
    return testsupport::describedModel(std::move(inputs), {std::move(output)});
}

}  // namespace

std::shared_ptr<testsupport::SyntheticModel> fbankProbe(FbankProbeOptions options) {
    platform::ml::FeatureDescription audio = options.audioInput.value_or(
        platform::ml::multiArrayFeature("audio", {1, 1, windowSamples}, MultiArrayDataType::float32));
    auto description = probeDescription(
        {std::move(audio)},
        platform::ml::multiArrayFeature("fbank_features", {1, 1, fbankBins, fbankFrames}, MultiArrayDataType::float32));
    return std::make_shared<testsupport::SyntheticModel>(
        std::move(description), [padded = options.paddedOutput](const platform::ml::FeatureProvider& input,
                                                                platform::ml::ModelState*,
                                                                platform::ml::PredictionContext& output) {
            const std::vector<float> samples = testsupport::inputArray(input, "audio").floatValues();
            const auto n = static_cast<std::int64_t>(samples.size());
            MultiArray features = [&] {
                if (!padded) {
                    return output.makeOutput("fbank_features", {1, 1, fbankBins, fbankFrames},
                                             MultiArrayDataType::float32);
                }
                // The strides come from the wider storage, so bin b of frame t lies at b *
                // (fbankFrames + 10) + t. A reader that assumes packed rows meets the filler right
                // after the last frame of bin 0.
                const MultiArray::Shape storageShape{1, 1, fbankBins, fbankFrames + 10};
                MultiArray storage(storageShape, MultiArrayDataType::float32);
                std::fill_n(storage.dataAs<float>(), storage.count(), 1000.0f);
                return storage.view(0, {1, 1, fbankBins, fbankFrames}, MultiArray::contiguousStrides(storageShape));
            }();
            for (std::int64_t t = 0; t < fbankFrames; ++t) {
                // Both ends are clamped to n, so short audio is allowed. With a hop of 160, a
                // window of 400 and 500 samples, frame 1 averages samples 160 to 499, frame 3 the
                // last 20, and frame 4 onwards is empty and gives 0.
                const std::int64_t begin = std::min(t * fbankHop, n);
                const std::int64_t end = std::min(begin + fbankWindow, n);
                double sum = 0;
                for (std::int64_t i = begin; i < end; ++i) sum += samples[static_cast<std::size_t>(i)];
                const double mean = end > begin ? sum / static_cast<double>(end - begin) : 0.0;
                for (std::int64_t b = 0; b < fbankBins; ++b) features.setValue({0, 0, b, t}, mean);
            }
            // The packed array was already created inside the output by makeOutput; the view was
            // not, so it has to be handed over here.
            if (padded) output.setOutput("fbank_features", platform::ml::FeatureValue(features));
        });
}

std::shared_ptr<EmbeddingProbe> EmbeddingProbe::make(EmbeddingProbeOptions options) {
    // The constructor is private, which rules out make_shared here.
    std::shared_ptr<EmbeddingProbe> probe(new EmbeddingProbe());
    probe->options_ = options;
    platform::ml::FeatureDescription weights = options.weightsInput.value_or(
        platform::ml::multiArrayFeature("weights", {1, segmentationFrames}, MultiArrayDataType::float32));
    platform::ml::FeatureDescription out =
        options.scalarOutput
            ? platform::ml::scalarFeature("embedding", platform::ml::FeatureType::float64)
            : platform::ml::multiArrayFeature("embedding", {1, embeddingValues}, MultiArrayDataType::float32);
    auto description = probeDescription(
        {platform::ml::multiArrayFeature("fbank_features", {1, 1, fbankBins, fbankFrames}, MultiArrayDataType::float32),
         std::move(weights)},
        std::move(out));
    // The probe owns the model and the model owns this closure, so a shared pointer here would
    // form a cycle and neither would be freed.
    const std::weak_ptr<EmbeddingProbe> owner = probe;
    probe->model_ = std::make_shared<testsupport::SyntheticModel>(
        std::move(description), [owner, options](const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
                                                 platform::ml::PredictionContext& output) {
            const auto self = owner.lock();
            // Recording comes before every output form, so scalar and NaN calls are counted too.
            // Once the probe is gone nothing is recorded, failingCall has no effect and each call
            // answers as call 0.
            const std::size_t call = self ? self->record(testsupport::inputArray(input, "weights").floatValues()) : 0;
            if (options.scalarOutput) {
                output.setOutput("embedding", platform::ml::FeatureValue::fromDouble(1.0));
                return;
            }
            std::vector<float> row = rowOfCall(call);
            row.back() += static_cast<float>(testsupport::inputArray(input, "fbank_features").value({0, 0, 0, 0}));
            // This has to follow the feature addition and overwrites it, so the whole row is NaN,
            // value 255 included.
            if (options.nanOutput) std::fill(row.begin(), row.end(), std::numeric_limits<float>::quiet_NaN());
            MultiArray result = [&] {
                if (!options.paddedOutput) {
                    return output.makeOutput("embedding", {1, embeddingValues}, MultiArrayDataType::float32);
                }
                MultiArray storage({1, 2 * embeddingValues}, MultiArrayDataType::float32);
                // Value i of the view sits at storage element 2 * i, so the odd elements keep the
                // filler.
                std::fill_n(storage.dataAs<float>(), storage.count(), 1000.0f);
                // Every other value: a packed reader would take the gaps.
                return storage.view(0, {1, embeddingValues}, {2 * embeddingValues, 2});
            }();
            for (std::size_t i = 0; i < row.size(); ++i) result.setValue(i, row[i]);
            if (options.paddedOutput) output.setOutput("embedding", platform::ml::FeatureValue(result));
        });
    return probe;
}

// The index is the count before the push, taken under the same lock, so concurrent calls get
// distinct numbers. The weights are stored before the failure is thrown: a failing call still
// counts, and a retry gets the next index and goes through. options_ is read without the lock
// because make sets it before the model exists.
std::size_t EmbeddingProbe::record(std::vector<float> weights) {
    std::size_t call = 0;
    {
        std::lock_guard lock(mutex_);
        call = weights_.size();
        weights_.push_back(std::move(weights));
    }
    if (options_.failingCall && *options_.failingCall == call) {
        throw platform::ml::MLError(platform::ml::MLError::Kind::predictionFailed, "the embedding probe failed on purpose");
    }
    return call;
}

std::size_t EmbeddingProbe::callCount() const {
    std::lock_guard lock(mutex_);
    return weights_.size();
}

std::vector<std::vector<float>> EmbeddingProbe::weights() const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so later calls do not change what the caller holds.
    return weights_;
}

std::vector<float> EmbeddingProbe::rowOfCall(std::size_t call) {
    // Rows repeat after 64 calls: call 65 answers with the same row as call 1.
    return SyntheticOfflineModel::voiceEmbedding(static_cast<int>(call % 64));
}

}  // namespace coravox::offlinetest
