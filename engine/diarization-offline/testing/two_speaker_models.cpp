/*
 * Makes a recording of two alternating constant levels and the networks that tell its speakers
 * apart by level alone. The feature model writes each frame's level with alternating sign, and the
 * embedding model recovers it from the differences between neighbouring frames, then picks one of
 * two fixed voices. These two must be used together, since the embedding reads the level only from
 * that alternation. Energy segmentation merely separates speech from silence, and bundle() gathers
 * a set of models for the diarizer.
 */
#include "engine/diarization-offline/testing/two_speaker_models.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "platform/ml/model_description.h"

namespace coravox::offlinetest {

namespace {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

platform::ml::ModelDescription twoSpeakerDescription(std::vector<platform::ml::FeatureDescription> inputs,
                                                     platform::ml::FeatureDescription output) {
    return testsupport::describedModel(std::move(inputs), {std::move(output)});
}

}  // namespace

std::vector<float> twoSpeakerRecording() {
    std::vector<float> samples;
    samples.reserve(static_cast<std::size_t>(twoSpeakerTurnSamples * twoSpeakerTurns));
    // Turns alternate without a pause, the even ones at the first level and the odd ones at the
    // second.
    for (int turn = 0; turn < twoSpeakerTurns; ++turn) {
        samples.insert(samples.end(), static_cast<std::size_t>(twoSpeakerTurnSamples),
                       turn % 2 == 0 ? firstSpeakerLevel : secondSpeakerLevel);
    }
    return samples;
}

std::shared_ptr<testsupport::SyntheticModel> levelFbankModel() {
    return std::make_shared<testsupport::SyntheticModel>(
        twoSpeakerDescription(
            {platform::ml::multiArrayFeature("audio", {1, 1, windowSamples}, MultiArrayDataType::float32)},
            platform::ml::multiArrayFeature("fbank_features", {1, 1, fbankBins, fbankFrames},
                                            MultiArrayDataType::float32)),
        [](const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
           platform::ml::PredictionContext& output) {
            const std::vector<float> samples = testsupport::inputArray(input, "audio").floatValues();
            MultiArray features =
                output.makeOutput("fbank_features", {1, 1, fbankBins, fbankFrames}, MultiArrayDataType::float32);
            float* out = features.dataAs<float>();
            // Only bin 0 carries the level; the other 79 bins stay at zero, so the whole array is
            // cleared first.
            std::fill_n(out, fbankBins * fbankFrames, 0.0f);
            for (std::int64_t t = 0; t < fbankFrames; ++t) {
                const std::int64_t centre = std::min(t * fbankHop + fbankWindow / 2, windowSamples - 1);
                // The alternating sign lets the level survive a subtraction of the mean. At level
                // 0.2 the frames hold 0.2 and -0.2; shifted down by 0.05 they hold 0.15 and -0.25,
                // still 0.4 apart. One sample per frame is enough because the level is constant
                // within a turn.
                out[t] = (t % 2 == 0 ? 1.0f : -1.0f) * samples[static_cast<std::size_t>(centre)];
            }
        });
}

std::shared_ptr<testsupport::SyntheticModel> twoVoiceEmbeddingModel() {
    return std::make_shared<testsupport::SyntheticModel>(
        twoSpeakerDescription(
            {platform::ml::multiArrayFeature("fbank_features", {1, 1, fbankBins, fbankFrames},
                                             MultiArrayDataType::float32),
             platform::ml::multiArrayFeature("weights", {1, segmentationFrames}, MultiArrayDataType::float32)},
            platform::ml::multiArrayFeature("embedding", {1, embeddingValues}, MultiArrayDataType::float32)),
        [](const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
           platform::ml::PredictionContext& output) {
            const std::vector<float> features = testsupport::inputArray(input, "fbank_features").floatValues();
            const std::vector<float> weights = testsupport::inputArray(input, "weights").floatValues();
            // Takes the weight of the segmentation frame that contains the middle sample of
            // feature frame t, held to the last one for the final feature frames.
            const auto weightOf = [&](std::int64_t t) {
                const std::int64_t frame =
                    std::min((t * fbankHop + fbankWindow / 2) / segmentationFrameSamples, segmentationFrames - 1);
                return weights[static_cast<std::size_t>(frame)];
            };
            double weight = 0;
            double weighted = 0;
            for (std::int64_t t = 0; t + 1 < fbankFrames; ++t) {
                // A pair counts only as far as both of its frames do: weights 1 and 0 give 0, so a
                // frame outside the selected speech cannot distort the level.
                const double w = std::min(weightOf(t), weightOf(t + 1));
                weight += w;
                // Half the difference of two neighbours is the level itself, 0.4 / 2 = 0.2 in the
                // case of 0.15 and -0.25. A pair straddling a change of turn gives the mean of the
                // two levels.
                weighted += w * std::abs(features[static_cast<std::size_t>(t + 1)] - features[static_cast<std::size_t>(t)]) / 2;
            }
            MultiArray result = output.makeOutput("embedding", {1, embeddingValues}, MultiArrayDataType::float32);
            // Cleared before the check on the weight, so the early return leaves a zero row.
            std::fill_n(result.dataAs<float>(), embeddingValues, 0.0f);
            if (weight <= 0) return;
            // The midpoint between the two levels decides: anything below it is voice 1, the rest
            // voice 2, so small errors in the level do not matter.
            const float threshold = (firstSpeakerLevel + secondSpeakerLevel) / 2;
            const std::vector<float> row = SyntheticOfflineModel::voiceEmbedding(weighted / weight < threshold ? 1 : 2);
            std::copy(row.begin(), row.end(), result.dataAs<float>());
        });
}

std::shared_ptr<testsupport::SyntheticModel> energySegmentationModel() {
    return std::make_shared<testsupport::SyntheticModel>(
        twoSpeakerDescription(
            {platform::ml::flexibleMultiArrayFeature(
                "audio", {{1, maxBatchRows}, {1, 1}, {windowSamples, windowSamples}}, MultiArrayDataType::float32)},
            platform::ml::flexibleMultiArrayFeature(
                "segments", {{1, maxBatchRows}, {segmentationFrames, segmentationFrames}, {segmentationClasses, segmentationClasses}},
                MultiArrayDataType::float32)),
        [](const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
           platform::ml::PredictionContext& output) {
            const MultiArray audio = testsupport::inputArray(input, "audio");
            const std::int64_t windows = audio.shape().front();
            const std::vector<float> samples = audio.floatValues();
            MultiArray scores = output.makeOutput("segments", {windows, segmentationFrames, segmentationClasses},
                                                  MultiArrayDataType::float32);
            float* out = scores.dataAs<float>();
            for (std::int64_t w = 0; w < windows; ++w) {
                for (std::int64_t f = 0; f < segmentationFrames; ++f) {
                    double energy = 0;
                    const std::int64_t begin = f * segmentationFrameSamples;
                    const std::int64_t end = std::min(begin + segmentationFrameSamples, windowSamples);
                    for (std::int64_t i = begin; i < end; ++i) {
                        const double x = samples[static_cast<std::size_t>(w * windowSamples + i)];
                        energy += x * x;
                    }
                    // Uses the root mean square, not the mean, so samples swinging between 0.2 and
                    // -0.2 count as speech although they average to 0. Testing for an empty span
                    // first avoids a division by zero.
                    const bool speech = end > begin && std::sqrt(energy / static_cast<double>(end - begin)) > 0.05;
                    float* row = out + (w * segmentationFrames + f) * segmentationClasses;
                    for (std::int64_t c = 0; c < segmentationClasses; ++c) {
                        // Speech is class 1, speaker 0 alone, whoever is talking; telling the
                        // voices apart is left to the embeddings.
                        row[c] = c == (speech ? 1 : 0) ? 0.0f : -10.0f;
                    }
                }
            }
        });
}

OfflineDiarizerModels TwoSpeakerModels::bundle() const {
    OfflineDiarizerModels models;
    models.segmentationModel = segmentation->model();
    models.fbankModel = fbank;
    models.embeddingModel = embedding;
    models.pldaRhoModel = rho->model();
    // One psi value per rho value, all equal, so no dimension is favoured over another. The length
    // has to follow rhoValues.
    models.pldaPsi = std::vector<double>(static_cast<std::size_t>(rhoValues), 1.0);
    return models;
}


}  // namespace coravox::offlinetest
