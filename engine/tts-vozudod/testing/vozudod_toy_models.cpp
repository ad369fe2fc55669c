/*
 * Builds a synthetic encoder and one synthetic decoder per frame bucket, whose outputs follow
 * simple formulas so that a test can work out each expected number by hand. The constructor wraps
 * both kinds in run callbacks that hold copies of the options and a shared record; each run notes
 * its inputs there and then, or just before, computes its outputs. registerAt hands the finished
 * models to the registry at the bundle paths, so a load by path reaches the same objects that
 * encoder() and decoder() return. Callbacks and accessors meet only in the record, whose lists are
 * touched under its mutex.
 */
#include "engine/tts-vozudod/testing/vozudod_toy_models.h"

#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/tts-vozudod/testing/vozudod_toy_repo.h"
#include "engine/tts-vozudod/vozudod_constants.h"
#include "platform/ml/model_description.h"

namespace coravox::vozudodtest {

namespace {

using platform::ml::MultiArray;

// `count` values from `valueAt` in linear order, in an array of `shape` (spaced when asked).
template <class ValueAt>
MultiArray vozudodToyArray(const MultiArray::Shape& shape, MultiArrayDataType type, bool strided, ValueAt valueAt) {
    // Elements are set by their linear index, not by memory offset, so a spaced array and a
    // contiguous one carry the same values and differ only in strides.
    MultiArray array = strided ? testsupport::spacedArray(shape, type) : MultiArray(shape, type);
    for (std::size_t i = 0; i < array.count(); ++i) array.setValue(i, static_cast<double>(valueAt(static_cast<std::int64_t>(i))));
    return array;
}

std::vector<float> vozudodToyFloats(const MultiArray& array) { return array.floatValues(); }

}  // namespace

float vozudodToyMean(std::int64_t channel, std::int64_t token) {
    // Channel 2, token 5 gives (2 + 15) mod 16 = 1, so 0.125 − 1 = −0.875. Results run from −1 to
    // 0.875. A step in channel adds 1 and a step in token adds 3 before the wrap, so swapping the
    // two indices usually shows up in the values. Both arguments must be non-negative, since %
    // keeps the sign.
    return 0.125f * static_cast<float>((channel + 3 * token) % 16) - 1.0f;
}

// Owned jointly by the models object and the run callbacks, so it lives as long as any of them.
// Entry k of `tokens` and entry k of `masks` belong to the same encoder run.
struct VozudodToyModels::Record {
    mutable std::mutex mutex;
    std::vector<std::vector<std::int32_t>> tokens;
    std::vector<std::vector<float>> masks;
    std::vector<VozudodDecoderRun> runs;
};

VozudodToyModels::VozudodToyModels(VozudodToyEncoderOptions encoder, VozudodToyDecoderOptions decoder)
    : record_(std::make_shared<Record>()) {
    constexpr std::int64_t width = VozudodConstants::encoderTokens;
    // The shapes are left empty here; the run callback picks the real ones from priorValues and
    // logwValues.
    std::vector<platform::ml::FeatureDescription> outputs = {
        platform::ml::multiArrayFeature("m_p", {}, encoder.outputType),
        platform::ml::multiArrayFeature("logs_p", {}, encoder.outputType)};
    // Must agree with the early return in the run callback: with produceLogw false, "logw" is
    // missing from the description and from the outputs alike.
    if (encoder.produceLogw) outputs.push_back(platform::ml::multiArrayFeature("logw", {}, encoder.outputType));
    // The callbacks capture this copy of the pointer instead of `this`, so a model that outlives
    // the VozudodToyModels object still has a record to write to.
    auto record = record_;
    encoder_ = std::make_shared<testsupport::SyntheticModel>(
        testsupport::describedModel(
            {platform::ml::multiArrayFeature("tokens", {1, width}, MultiArrayDataType::int32),
             platform::ml::multiArrayFeature("x_mask", {1, 1, width}, MultiArrayDataType::float32)},
            std::move(outputs)),
        [record, encoder](const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
                          platform::ml::PredictionContext& output) {
            const MultiArray tokens = testsupport::inputArray(input, "tokens");
            std::vector<std::int32_t> fed(tokens.count());
            for (std::size_t i = 0; i < fed.size(); ++i) fed[i] = static_cast<std::int32_t>(tokens.value(i));
            {
                // One lock spans both appends. With a lock for each, two overlapping runs could
                // interleave and pair the tokens of one with the mask of the other.
                std::lock_guard lock(record->mutex);
                record->tokens.push_back(std::move(fed));
                record->masks.push_back(vozudodToyFloats(testsupport::inputArray(input, "x_mask")));
            }
            // A negative priorValues gives the full [1, C, 512], which is 98304 values for 192
            // channels. Any other count gives a flat [1, n] array, filled by the same index rule:
            // with 1000 values, the last one (i = 999) is still channel 1, token 487.
            const MultiArray::Shape priorShape = encoder.priorValues < 0
                                                     ? MultiArray::Shape{1, encoder.channels, width}
                                                     : MultiArray::Shape{1, encoder.priorValues};
            // The array is row-major with the token running fastest, hence channel i / width and
            // token i % width. Capturing by reference is fine because the array is filled before
            // this call returns.
            output.setOutput("m_p", vozudodToyArray(priorShape, encoder.outputType, encoder.strided, [&](std::int64_t i) {
                                 return encoder.mean ? encoder.mean(i / width, i % width)
                                                     : vozudodToyMean(i / width, i % width);
                             }));
            output.setOutput("logs_p",
                             vozudodToyArray(priorShape, encoder.outputType, encoder.strided, [&](std::int64_t i) {
                                 return encoder.logStd ? encoder.logStd(i / width, i % width) : 0.0f;
                             }));
            if (!encoder.produceLogw) return;
            // The three-axis shape is kept only for the full width; a different count, say 100,
            // comes back as [1, 100].
            const MultiArray::Shape logwShape = encoder.logwValues == width ? MultiArray::Shape{1, 1, width}
                                                                            : MultiArray::Shape{1, encoder.logwValues};
            output.setOutput("logw", vozudodToyArray(logwShape, encoder.outputType, encoder.strided,
                                                     [&](std::int64_t i) { return encoder.logw ? encoder.logw(i) : 0.0f; }));
        });

    // Decoders are appended in the order of frameBuckets, and decoder() relies on that to use one
    // index for both lists.
    for (const std::int64_t bucket : VozudodConstants::frameBuckets) {
        decoders_.push_back(std::make_shared<testsupport::SyntheticModel>(
            testsupport::describedModel(
                {platform::ml::multiArrayFeature("z_p", {1, decoder.channels, bucket}, MultiArrayDataType::float32),
                 platform::ml::multiArrayFeature("y_mask", {1, 1, bucket}, MultiArrayDataType::float32)},
                {platform::ml::multiArrayFeature("audio", {}, decoder.audioType)}),
            [record, decoder, bucket](const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
                                      platform::ml::PredictionContext& output) {
                VozudodDecoderRun run;
                run.bucket = bucket;
                run.z = vozudodToyFloats(testsupport::inputArray(input, "z_p"));
                run.yMask = vozudodToyFloats(testsupport::inputArray(input, "y_mask"));
                // By default the length matches the bucket exactly: bucket 256 gives 256 × 256 =
                // 65536 samples.
                const std::int64_t samples =
                    decoder.audioSamples < 0 ? bucket * VozudodConstants::hopLength : decoder.audioSamples;
                // `z` is channel-major, so its first `bucket` entries are channel 0 and can be
                // indexed by frame alone. With level 0.5, gain 2 and z[3] = 0.25, samples 768 to
                // 1023 all hold 1.0. With the default gain of 0 the audio is a constant 0.5. A
                // frame past the end of `z` counts as 0.
                output.setOutput("audio", vozudodToyArray({1, samples}, decoder.audioType, false, [&](std::int64_t i) {
                                     const auto frame = static_cast<std::size_t>(i / VozudodConstants::hopLength);
                                     const float channel0 = frame < run.z.size() ? run.z[frame] : 0.0f;
                                     return decoder.level + decoder.gain * channel0;
                                 }));
                // Recorded last because the audio above reads run.z, which the move empties.
                // Overlapping runs are therefore listed in the order they finish, not the order
                // they start.
                std::lock_guard lock(record->mutex);
                record->runs.push_back(std::move(run));
            }));
    }
}

std::shared_ptr<testsupport::SyntheticModel> VozudodToyModels::decoder(std::int64_t bucket) const {
    // Only an exact bucket size matches; nothing is rounded up, so 300 throws even though a bucket
    // of 384 could hold it.
    for (std::size_t i = 0; i < VozudodConstants::frameBuckets.size(); ++i) {
        if (VozudodConstants::frameBuckets[i] == bucket) return decoders_[i];
    }
    throw std::invalid_argument("no toy Vozudod decoder for bucket " + std::to_string(bucket));
}

void VozudodToyModels::registerAt(testsupport::SyntheticModelRegistry& registry,
                                  const std::filesystem::path& modelFolder) const {
    // The factory keeps its own pointer to the model, so the registration stays usable after this
    // object is gone. Each load gets the same model, so runs after a reload are added to the same
    // record.
    auto encoder = encoder_;
    registerVozudodEncoder(registry, modelFolder, [encoder](const platform::ml::ModelConfiguration&) { return encoder; });
    // Capturing `this` is enough here: the outer function is called only during registration,
    // while the factory it returns holds the model itself. A size without a decoder would throw at
    // this point rather than at load time.
    registerVozudodDecoders(registry, modelFolder, [this](std::int64_t bucket) {
        auto model = decoder(bucket);
        return testsupport::SyntheticModelRegistry::Factory(
            [model](const platform::ml::ModelConfiguration&) { return model; });
    });
}

// Returns a copy made under the lock, so later runs don't change what the caller holds.
std::vector<std::vector<std::int32_t>> VozudodToyModels::encoderTokens() const {
    std::lock_guard lock(record_->mutex);
    return record_->tokens;
}

// Lines up index by index with encoderTokens() as long as no encoder run happens between the two
// calls.
std::vector<std::vector<float>> VozudodToyModels::encoderMasks() const {
    std::lock_guard lock(record_->mutex);
    return record_->masks;
}

std::vector<VozudodDecoderRun> VozudodToyModels::decoderRuns() const {
    std::lock_guard lock(record_->mutex);
    return record_->runs;
}

}  // namespace coravox::vozudodtest
