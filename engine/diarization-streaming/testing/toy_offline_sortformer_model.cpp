/*
 * Builds a model whose predictions can be computed by hand from one window of mel values. A run
 * reads the mel array and its length, stores them in the optional record, and gets its base rows
 * from toyOfflinePredictions, which tests can call for the same answer. The options then reverse
 * or scale those rows depending on the run's number, so results depend on how many predictions the
 * model has already made. The run counter is atomic and the record is guarded by a mutex.
 */
#include "engine/diarization-streaming/testing/toy_offline_sortformer_model.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <utility>

#include "engine/diarization-streaming/testing/sortformer_toy_voices.h"

namespace coravox::offlinesortformertest {

namespace {

using platform::ml::FeatureProvider;
using platform::ml::ModelState;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::PredictionContext;

constexpr std::int64_t kToyOfflineSlots = 4;
constexpr std::int64_t kToyOfflineSubsampling = 8;

}  // namespace

// Returns a copy made under the lock, so the caller can go through it while further runs are being
// added.
std::vector<ToyOfflineSortformerRecord::Run> ToyOfflineSortformerRecord::runs() const {
    std::lock_guard guard(mutex_);
    return runs_;
}

void ToyOfflineSortformerRecord::add(Run run) {
    std::lock_guard guard(mutex_);
    runs_.push_back(std::move(run));
}

std::vector<float> toyOfflinePredictions(const std::vector<float>& featureMajorMel, std::int64_t melLength,
                                         std::int64_t frames) {
    // The length is clamped to the window before it is rounded up: 9 mel frames give (9 + 7) / 8 =
    // 2 rows, 3072 give 384, and a negative length gives 0.
    const std::int64_t validRows = (std::clamp<std::int64_t>(melLength, 0, kToyOfflineWindowMelFrames) +
                                    kToyOfflineSubsampling - 1) /
                                   kToyOfflineSubsampling;
    std::vector<float> preds(static_cast<std::size_t>(frames * kToyOfflineSlots), 0.0f);
    std::array<float, kToyOfflineMelBands> frame{};
    // A smaller `frames` cuts the valid rows short, while a larger one leaves zero rows at the
    // end.
    for (std::int64_t i = 0; i < std::min(frames, validRows); ++i) {
        const std::int64_t t = i * kToyOfflineSubsampling;
        for (std::int64_t f = 0; f < kToyOfflineMelBands; ++f) {
            // The bands of one mel frame lie 3072 values apart, so they are gathered one by one:
            // band 2 of row 1 (t = 8) is at 2 × 3072 + 8 = 6152. The array must hold the full 128
            // × 3072 values whatever melLength says.
            frame[static_cast<std::size_t>(f)] =
                featureMajorMel[static_cast<std::size_t>(f * kToyOfflineWindowMelFrames + t)];
        }
        const std::array<float, 4> slots = sortformertest::slotProbabilities(frame);
        std::copy(slots.begin(), slots.end(), preds.begin() + i * kToyOfflineSlots);
    }
    return preds;
}

std::shared_ptr<testsupport::SyntheticModel> makeToyOfflineSortformerModel(
    const ToyOfflineSortformerOptions& options, std::shared_ptr<ToyOfflineSortformerRecord> record) {
    using platform::ml::multiArrayFeature;
    platform::ml::ModelDescription description = testsupport::describedModel(
        {multiArrayFeature("mel", {1, kToyOfflineMelBands, kToyOfflineWindowMelFrames}, MultiArrayDataType::float32),
         multiArrayFeature("mel_length", {1}, MultiArrayDataType::int32)},
        {multiArrayFeature(options.predsName, {1, options.predsFrames, kToyOfflineSlots}, options.predsType)});
    // The counter is held through a shared pointer so that copies of the closure count together.
    // It starts at 0 for each model made, so a test that needs the first run's behaviour again
    // needs a new model.
    auto runs = std::make_shared<std::atomic<std::int64_t>>(0);
    return std::make_shared<testsupport::SyntheticModel>(
        std::move(description),
        [options, record, runs](const FeatureProvider& input, ModelState*, PredictionContext& output) {
            const std::int64_t run = runs->fetch_add(1);
            const std::vector<float> mel = testsupport::inputArray(input, "mel").floatValues();
            const auto melLength =
                static_cast<std::int32_t>(testsupport::inputArray(input, "mel_length").value(std::size_t{0}));
            if (record) record->add({melLength, mel});

            std::vector<float> preds = toyOfflinePredictions(mel, melLength, options.predsFrames);
            // Runs count from 0, so runs 1, 3, 5 … are reversed.
            const bool swapped = options.swapEverySecondRun && run % 2 == 1;
            // Run 0 keeps its values, run 1 halves them and run 2 multiplies them by 0.25.
            const float scale = options.halveEachRun ? std::ldexp(1.0f, -static_cast<int>(run)) : 1.0f;
            MultiArray out =
                output.makeOutput(options.predsName, {1, options.predsFrames, kToyOfflineSlots}, options.predsType);
            for (std::int64_t i = 0; i < options.predsFrames; ++i) {
                for (std::int64_t k = 0; k < kToyOfflineSlots; ++k) {
                    // In a reversed run slot 0 takes the value of slot 3 and slot 1 that of slot
                    // 2. Both changes leave the zero rows at zero.
                    const std::int64_t from = swapped ? kToyOfflineSlots - 1 - k : k;
                    out.setValue(static_cast<std::size_t>(i * kToyOfflineSlots + k),
                                 preds[static_cast<std::size_t>(i * kToyOfflineSlots + from)] * scale);
                }
            }
        });
}

}  // namespace coravox::offlinesortformertest
