/*
 * Turns a recording into speech segments: non-finite samples are silenced, the audio is scored
 * window by window, and the joined silence scores go through the segment rules. A file is first
 * converted to 16 kHz and then handed to the overload for samples, which holds the detection lock
 * for the whole run. FsmnVadDetection chooses the windows and calls back into scoreWindow, which
 * runs the preprocessor, pads its features to a bucket size, runs the scorer and returns one value
 * per real frame. A malformed model output throws and ends the detection.
 */
#include "engine/streaming/vad/fsmn_vad_manager.h"

#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "engine/foundation/audio/audio_converter.h"
#include "engine/foundation/audio/finite_samples.h"
#include "engine/foundation/core/asr_error.h"
#include "platform/ml/feature_provider.h"
#include "platform/ml/float16.h"

namespace coravox {
namespace {

using platform::ml::FeatureValue;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

constexpr double kFsmnSampleRate = 16000.0;

// The reason completes the sentence after the comma, as in "of shape [400], expected [1, T, 400]".
[[noreturn]] void refuseFsmnFeatures(const MultiArray& features, const std::string& why) {
    throw ASRError::processingFailed("FSMN-VAD preprocessor produced `features` of shape " +
                                     platform::ml::describeShape(features.shape()) + ", " + why);
}

// The first `count` values of the features in linear order into `feats`: one block copy for a
// contiguous float32 array, a vectorised widening for contiguous float16, else value by value
// through the linear index, so padded rows never leak into the frames.
void copyFsmnFeatures(const MultiArray& features, std::size_t count, float* feats) {
    if (features.isContiguous() && features.dataType() == MultiArrayDataType::float32) {
        std::memcpy(feats, features.dataAs<float>(), count * sizeof(float));
    } else if (features.isContiguous() && features.dataType() == MultiArrayDataType::float16) {
        platform::ml::convertFloat16ToFloat32(features.dataAs<platform::ml::Float16>(), feats, count);
    } else {
        for (std::size_t i = 0; i < count; ++i) feats[i] = static_cast<float>(features.value(i));
    }
}

}  // namespace

FsmnVadManager::FsmnVadManager(FsmnVadModels models) : models_(std::move(models)) {}

std::shared_ptr<FsmnVadManager> FsmnVadManager::load(const ProgressHandler& progressHandler,
                                                     const ModelHub::TransferContext& context) {
    return std::make_shared<FsmnVadManager>(FsmnVadModels::downloadAndLoad(progressHandler, context));
}

// Takes no lock itself: the overload it ends in locks detectionMutex_, and a std::mutex must not
// be locked twice by one thread. That call is virtual, so an override of the sample overload sees
// file audio too.
std::vector<FsmnVadSegment> FsmnVadManager::detect(const std::filesystem::path& audioURL) {
    std::vector<float> samples;
    {
        const AudioConverter converter(kFsmnSampleRate, false);
        samples = converter.resampleAudioFile(audioURL);
    }
    return detect(std::span<const float>(samples));
}

std::vector<FsmnVadSegment> FsmnVadManager::detect(std::span<const float> samples) {
    std::lock_guard lock(detectionMutex_);
    const FiniteSamples finite(samples);  // a non-finite sample is silence
    const std::span<const float> audio = finite.view();
    // The ranges are half-open and can overlap: 488,321 samples are scored as [0, 488,320) and
    // [488,000, 488,321).
    const std::vector<float> scores = FsmnVadDetection::frameScores(
        static_cast<std::int64_t>(audio.size()), [&](std::int64_t begin, std::int64_t end) {
            return scoreWindow(audio.subspan(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
        });
    return FsmnVadDetection::segments(scores);
}

std::vector<float> FsmnVadManager::scoreWindow(std::span<const float> samples) const {
    constexpr std::int64_t dim = FsmnVadDetection::featureDim;
    MultiArray waveform({1, static_cast<std::int64_t>(samples.size())}, MultiArrayDataType::float32);
    float* scaled = waveform.dataAs<float>();
    for (std::size_t i = 0; i < samples.size(); ++i) scaled[i] = samples[i] * FsmnVadDetection::waveformScale;
    const auto preprocessed =
        models_.preprocessor->prediction(platform::ml::DictionaryFeatureProvider({{"waveform", waveform}}));
    const std::optional<MultiArray> features = preprocessed->multiArrayValue("features");
    if (!features) throw ASRError::processingFailed("FSMN-VAD preprocessor produced no `features`");
    // Checked before shape()[1] is read, as a one-dimensional output has no second entry.
    if (features->shape().size() < 2) refuseFsmnFeatures(*features, "expected [1, T, 400]");

    const std::int64_t frames = features->shape()[1];
    // Too few samples for one frame is no error: the scorer is skipped and the window adds no
    // scores.
    if (frames == 0) return {};
    // A window of 488,320 samples makes about 3052 frames; more would not fit the scorer.
    if (frames > FsmnVadDetection::largestBucket) {
        refuseFsmnFeatures(*features,
                           "more than " + std::to_string(FsmnVadDetection::largestBucket) + " frames in one window");
    }
    // 6 frames need 2400 values; an array of [1, 6, 200] holds 1200, and the copy below would read
    // past them.
    const auto values = static_cast<std::size_t>(frames * dim);
    if (features->count() < values) refuseFsmnFeatures(*features, "fewer than 400 values a frame");

    // 6 frames take the bucket of 512, so rows 6 to 511 stay zero.
    MultiArray feats({1, FsmnVadDetection::bucketFor(frames), dim}, MultiArrayDataType::float32);  // zero-filled
    copyFsmnFeatures(*features, values, feats.dataAs<float>());
    const auto scored = models_.scorer->prediction(platform::ml::DictionaryFeatureProvider({{"feats", feats}}));
    const std::optional<MultiArray> scores = scored->multiArrayValue("scores");
    if (!scores) throw ASRError::processingFailed("FSMN-VAD scorer produced no `scores`");
    const MultiArray::Shape& shape = scores->shape();
    // More frames than asked for are normal, since the scorer is fed the whole padded bucket;
    // fewer would send the loops below past the end.
    if (shape.size() < 3 || shape[0] < 1 || shape[2] < 1 || shape[1] < frames) {
        throw ASRError::processingFailed("FSMN-VAD scorer produced `scores` of shape " +
                                         platform::ml::describeShape(shape) + " for " + std::to_string(frames) +
                                         " feature frames, expected [1, frames, classes]");
    }

    // Class 0 of each frame, through the array's frame stride.
    std::vector<float> silence(static_cast<std::size_t>(frames));
    // The stride covers padding as well as classes: with 3 classes and 2 padding values a row,
    // frame t starts at value 5t. Batch 0 and class 0 add no offset.
    if (scores->dataType() == MultiArrayDataType::float32) {
        const float* data = scores->dataAs<float>();
        const std::int64_t step = scores->strides()[1];
        for (std::int64_t t = 0; t < frames; ++t) silence[static_cast<std::size_t>(t)] = data[t * step];
    } else {
        // Every index but the frame stays 0, and `at` is a view of this vector, so writing
        // index[1] moves it.
        std::vector<std::int64_t> index(shape.size(), 0);
        const std::span<const std::int64_t> at(index);
        for (std::int64_t t = 0; t < frames; ++t) {
            index[1] = t;
            silence[static_cast<std::size_t>(t)] = static_cast<float>(scores->value(at));
        }
    }
    return silence;
}

}  // namespace coravox
