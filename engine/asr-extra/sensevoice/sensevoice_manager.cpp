/*
 * Turns samples into text with two models run in sequence under one lock. The scaled waveform goes
 * to the preprocessor, its feature frames are copied into a zero-padded bucket, the encoder scores
 * that bucket, and the best token of each valid frame is collapsed and looked up in the
 * vocabulary. Both transcribe overloads end in transcribeDetailed, the one place that takes the
 * mutex. Output shapes are tested there before the helpers run, because those index raw pointers
 * through strides and test no bounds themselves.
 */
#include "engine/asr-extra/sensevoice/sensevoice_manager.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>

#include "engine/asr-extra/sensevoice/sensevoice_config.h"
#include "engine/foundation/audio/audio_converter.h"
#include "engine/foundation/audio/finite_samples.h"
#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/vocabulary/decoding/ctc_greedy_decoding.h"
#include "platform/ml/feature_provider.h"
#include "platform/ml/float16.h"

namespace coravox {
namespace {

using platform::ml::FeatureValue;
using platform::ml::Float16;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

const AppLogger& senseVoiceManagerLogger() {
    static const AppLogger logger("SenseVoiceManager");
    return logger;
}

// The encoder's scalar inputs are arrays of rank 1 with a single int32, not arrays of rank 0.
MultiArray senseVoiceScalar(std::int32_t value) {
    MultiArray array({1}, MultiArrayDataType::int32);
    *array.dataAs<std::int32_t>() = value;
    return array;
}

// The index of the largest of `count` values `step` apart; the first of equal maxima.
std::int64_t senseVoiceRowArgmax(const float* row, std::int64_t count, std::int64_t step) {
    std::int64_t best = 0;
    // Read before the loop, so `count` must be at least 1; argmaxPerFrame returns early when there
    // are no tokens.
    float maximum = row[0];
    for (std::int64_t v = 1; v < count; ++v) {
        const float score = row[v * step];
        // Strictly greater, so an equal score later in the row does not replace the first: 0, 1,
        // 3, 3 gives 2.
        if (score > maximum) {
            maximum = score;
            best = v;
        }
    }
    return best;
}

// Frame t, value d of batch 0 goes to speech[t × featureDim + d]. A contiguous float32 array is
// one block copy; any other layout or type is read through its strides, so padded rows never
// leak into the frames.
void copySenseVoiceFeatures(const MultiArray& features, std::int64_t frames, float* speech) {
    constexpr std::int64_t dim = SenseVoiceConfig::featureDim;
    // The caller lets [0, 0, 560] through, an array with no batch to read from.
    if (frames == 0) return;
    // Frames are the outer axis, so when the caller has cut 1801 frames to 1800 the block is
    // simply a shorter prefix.
    if (features.dataType() == MultiArrayDataType::float32 && features.isContiguous()) {
        std::memcpy(speech, features.dataAs<float>(), static_cast<std::size_t>(frames * dim) * sizeof(float));
        return;
    }
    // Strides count elements, not bytes, since they index typed pointers. With rows 565 apart and
    // values 1 apart, value 3 of frame 2 is element 2 × 565 + 3 = 1133.
    const std::int64_t frameStep = features.strides()[1];
    const std::int64_t valueStep = features.strides()[2];
    const auto copyAs = [&](const auto* base, auto widen) {
        for (std::int64_t t = 0; t < frames; ++t) {
            for (std::int64_t d = 0; d < dim; ++d) speech[t * dim + d] = widen(base[t * frameStep + d * valueStep]);
        }
    };
    switch (features.dataType()) {
        case MultiArrayDataType::float32: copyAs(features.dataAs<float>(), [](float x) { return x; }); return;
        case MultiArrayDataType::float16: copyAs(features.dataAs<Float16>(), platform::ml::float16ToFloat32); return;
        default:
            // Any other element type has no typed pointer here, so each value is fetched by its
            // index and cast.
            for (std::int64_t t = 0; t < frames; ++t) {
                for (std::int64_t d = 0; d < dim; ++d) speech[t * dim + d] = static_cast<float>(features.value({0, t, d}));
            }
    }
}

}  // namespace

std::vector<std::int64_t> argmaxPerFrame(const MultiArray& logits, std::int64_t frames) {
    if (logits.shape().size() != 3 || frames < 0 || frames > logits.shape()[1]) {
        throw std::invalid_argument("argmaxPerFrame takes [1, T, V] logits and at most T frames, not " +
                                    std::to_string(frames) + " of " + platform::ml::describeShape(logits.shape()));
    }
    const std::int64_t tokens = logits.shape()[2];
    std::vector<std::int64_t> ids(static_cast<std::size_t>(frames), 0);
    // The ids are already 0, so an array without tokens or batch yields a blank for each requested
    // frame. Returning here also keeps `frames - 1` and `tokens - 1` below from going negative.
    if (frames == 0 || tokens == 0 || logits.shape()[0] == 0) return ids;
    const std::int64_t rowStep = logits.strides()[1];
    const std::int64_t columnStep = logits.strides()[2];
    // Points into `logits` or into `widened`; `widened` is declared out here so that it outlives
    // the branch that fills it.
    const float* scores = nullptr;
    std::vector<float> widened;
    if (logits.dataType() == MultiArrayDataType::float32) {
        scores = logits.dataAs<float>();
    } else {
        // Only the elements the rows reach: a padded last row may end where the storage does.
        const auto reached = static_cast<std::size_t>((frames - 1) * rowStep + (tokens - 1) * columnStep + 1);
        // Four rows of four tokens, 7 elements apart, reach 3 × 7 + 3 + 1 = 25 elements, while
        // four full rows would be 28.
        widened.resize(reached);
        if (logits.dataType() == MultiArrayDataType::float16) {
            // Padding between rows is converted along with the scores; the strided argmax steps
            // over it.
            platform::ml::convertFloat16ToFloat32(logits.dataAs<Float16>(), widened.data(), reached);
        } else {
            // Values keep the positions they have under the source's strides, so the loop at the
            // end serves all types alike. The gaps stay 0 and are not read.
            for (std::int64_t t = 0; t < frames; ++t) {
                for (std::int64_t v = 0; v < tokens; ++v) {
                    widened[static_cast<std::size_t>(t * rowStep + v * columnStep)] =
                        static_cast<float>(logits.value({0, t, v}));
                }
            }
        }
        scores = widened.data();
    }
    for (std::int64_t t = 0; t < frames; ++t) {
        ids[static_cast<std::size_t>(t)] = senseVoiceRowArgmax(scores + t * rowStep, tokens, columnStep);
    }
    return ids;
}

SenseVoiceManager::SenseVoiceManager(SenseVoiceModels models, std::int32_t language, std::int32_t textNorm)
    : models_(std::move(models)), language_(language), textNorm_(textNorm) {}

std::shared_ptr<SenseVoiceManager> SenseVoiceManager::load(SenseVoiceEncoderPrecision precision,
                                                           const ProgressHandler& progressHandler,
                                                           const ModelHub::TransferContext& context) {
    return std::make_shared<SenseVoiceManager>(SenseVoiceModels::downloadAndLoad(precision, progressHandler, context),
                                               SenseVoiceConfig::defaultLanguage, SenseVoiceConfig::defaultTextNorm);
}

std::string SenseVoiceManager::transcribe(const std::filesystem::path& audioURL) {
    const AudioConverter converter(static_cast<double>(SenseVoiceConfig::sampleRate), false);
    // Reading and resampling finish before transcribeDetailed takes the lock, so a long file does
    // not hold up another transcription meanwhile.
    const std::vector<float> samples = converter.resampleAudioFile(audioURL);
    return transcribeDetailed(samples).text;
}

std::string SenseVoiceManager::transcribe(std::span<const float> audio) { return transcribeDetailed(audio).text; }

SenseVoiceTranscription SenseVoiceManager::transcribeDetailed(std::span<const float> samples) {
    constexpr std::int64_t dim = SenseVoiceConfig::featureDim;
    // Held to the end, across both predictions and the decoding. std::mutex is not recursive: code
    // called from here must not call a transcribe method of the same manager.
    std::lock_guard lock(transcriptionMutex_);
    const FiniteSamples finite(samples);  // a non-finite sample is silence
    // `finite` has to live as long as this view, which may point into it.
    const std::span<const float> audio = finite.view();

    MultiArray waveform({1, static_cast<std::int64_t>(audio.size())}, MultiArrayDataType::float32);
    float* scaled = waveform.dataAs<float>();
    // Scaling writes to the new array and leaves the caller's samples alone: 0.25 becomes 8192.
    // Empty audio gives a [1, 0] waveform, which is still passed on.
    for (std::size_t i = 0; i < audio.size(); ++i) scaled[i] = audio[i] * SenseVoiceConfig::waveformScale;
    const auto preprocessed =
        models_.preprocessor->prediction(platform::ml::DictionaryFeatureProvider({{"waveform", waveform}}));
    const std::optional<MultiArray> features = preprocessed->multiArrayValue("features");
    if (!features) throw ASRError::processingFailed("SenseVoice preprocessor produced no `features`");
    // The copy below reads frames × 560 values of batch 0: anything else would read past them.
    const MultiArray::Shape& featureShape = features->shape();
    // A batch of 0 is accepted only together with 0 frames, where nothing is copied.
    if (featureShape.size() != 3 || featureShape[2] != dim || (featureShape[0] < 1 && featureShape[1] > 0)) {
        throw ASRError::processingFailed("SenseVoice preprocessor produced `features` of shape " +
                                         platform::ml::describeShape(featureShape) + ", expected [1, frames, 560]");
    }

    std::int64_t frames = featureShape[1];
    // The cut must come before the bucket is picked: pickBucket answers 1800 for 1801 too, and the
    // copy would then write one frame past `speech`.
    if (frames > SenseVoiceConfig::maxFrames) {
        senseVoiceManagerLogger().warning("Audio exceeds max length; truncating " + std::to_string(frames) +
                                          " \u2192 " + std::to_string(SenseVoiceConfig::maxFrames) + " frames");
        frames = SenseVoiceConfig::maxFrames;
    }
    const std::int64_t bucket = SenseVoiceConfig::pickBucket(frames);

    MultiArray speech({1, bucket, dim}, MultiArrayDataType::float32);  // zero-filled
    copySenseVoiceFeatures(*features, frames, speech.dataAs<float>());

    // `speech_lengths` carries the real frame count, not the bucket, as the zero rows alone do not
    // tell the encoder where speech ends: 100 frames travel in a 128-row array with length 100.
    const auto encoded = models_.encoder->prediction(platform::ml::DictionaryFeatureProvider({
        {"speech", speech},
        {"speech_lengths", senseVoiceScalar(static_cast<std::int32_t>(frames))},
        {"language", senseVoiceScalar(language_)},
        {"textnorm", senseVoiceScalar(textNorm_)},
    }));
    const std::optional<MultiArray> logits = encoded->multiArrayValue("ctc_logits");
    if (!logits) throw ASRError::processingFailed("SenseVoice encoder produced no `ctc_logits`");
    if (logits->shape().size() != 3) {
        throw ASRError::processingFailed("SenseVoice encoder produced `ctc_logits` of shape " +
                                         platform::ml::describeShape(logits->shape()) + ", expected [1, T, V]");
    }

    // The encoder puts its query frames before the speech frames; the frames after those are padding.
    const std::int64_t count =
        std::max<std::int64_t>(0, std::min(frames + SenseVoiceConfig::numQueryTokens, logits->shape()[1]));
    // For 100 speech frames `count` is 104, although bucket 128 may give 132 rows; if the encoder
    // gives only 6 rows it is 6, since argmaxPerFrame throws on more frames than there are.
    // Repeats merge before blanks go, so 5 5 0 5 becomes 5 5.
    const std::vector<std::int64_t> kept =
        collapseCtcTokenIds(argmaxPerFrame(*logits, count), SenseVoiceConfig::blankId);
    return SenseVoiceTranscription::fromRawText(decodeCtcTokenIds(kept, models_.vocabulary));
}

}  // namespace coravox
