/*
 * Turns audio into text or timestamped words by running four models in turn. recognise() takes the
 * waveform through the preprocessor, the encoder and the alpha model, lets integrateAndFire()
 * condense the frames into one embedding per token, and gives both to the decoder. The logits then
 * go to decodeText(), or to buildTimestampedSegments(), which places the tokens with the alphas
 * and adjusts them to the energy of the same samples. Both public paths hold transcriptionMutex_
 * for the whole recognition, so calls on one manager run one after another.
 */
#include "engine/asr-extra/paraformer/paraformer_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "engine/asr-extra/paraformer/paraformer_config.h"
#include "engine/asr-extra/sensevoice/sensevoice_manager.h"
#include "engine/foundation/audio/audio_converter.h"
#include "engine/foundation/audio/finite_samples.h"
#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/system/app_logger.h"
#include "platform/ml/feature_provider.h"
#include "platform/ml/float16.h"

namespace coravox {
namespace paraformer_manager_detail {

using platform::ml::FeatureValue;
using platform::ml::Float16;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// The mark takes several bytes in UTF-8, so the code below skips or erases kWordMark.size() bytes
// and not one character.
constexpr std::string_view kWordMark = "\u2581";
constexpr std::int64_t kFeatureDim = ParaformerConfig::featureDim;
constexpr std::int64_t kEncoderDim = ParaformerConfig::encoderDim;
constexpr std::int64_t kMaxFrames = ParaformerConfig::decoderEncFrames;
constexpr std::int64_t kMaxTokens = ParaformerConfig::decoderMaxTokens;

// Timestamp constants.
constexpr int kUpsampling = 3;
// Slightly below 1, because a running float sum that ought to reach 1 can end just under it and
// would otherwise miss its peak.
constexpr float kFireThreshold = 0.9999f;
// The time of one repeated alpha. Each frame gives kUpsampling = 3 of them, so a frame spans 3 ×
// 0.02 = 0.06 s.
constexpr double kStepSeconds = 0.02;
// Keeps the rescaling in fireTimes() from dividing by zero.
constexpr float kRescaleFloor = 0.000001f;
constexpr double kEnergyFrameSeconds = 0.01;
constexpr std::int64_t kSmoothingWindow = 3;
constexpr float kNoiseQuantile = 0.1f;
constexpr float kThresholdFactor = 2.5f;
constexpr float kThresholdFloor = 0.0001f;
constexpr float kSingleTokenLength = 0.6f;
constexpr double kLastTokenLength = 0.4;
constexpr std::int64_t kMinVoicedRun = 3;
constexpr double kFallbackLength = 0.1;

const AppLogger& paraformerManagerLogger() {
    static const AppLogger logger("ParaformerManager");
    return logger;
}

// The models take their lengths as int32 arrays of one element, so plain counts are wrapped here.
MultiArray paraformerScalar(std::int64_t value) {
    MultiArray array({1}, MultiArrayDataType::int32);
    *array.dataAs<std::int32_t>() = static_cast<std::int32_t>(value);
    return array;
}

bool startsWithMark(std::string_view text) { return text.substr(0, kWordMark.size()) == kWordMark; }

std::string trimSpacesAndTabs(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    // Text made only of blanks has no first character to keep, so it becomes empty before the
    // substr arithmetic is reached.
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The best ids of the first K positions; a short or misshapen logits array is the decoder's fault.
std::vector<std::int64_t> paraformerArgmax(const MultiArray& logits, std::int64_t tokens) {
    try {
        return argmaxPerFrame(logits, tokens);
    } catch (const std::invalid_argument&) {
        throw ASRError::processingFailed("Paraformer decoder produced `logits` of shape " +
                                         platform::ml::describeShape(logits.shape()) + " for " +
                                         std::to_string(tokens) + " tokens");
    }
}

}  // namespace paraformer_manager_detail

using namespace paraformer_manager_detail;

ParaformerManager::ParaformerManager(ParaformerModels models) : models_(std::move(models)) {}

std::shared_ptr<ParaformerManager> ParaformerManager::load(ParaformerPrecision precision,
                                                           const ProgressHandler& progressHandler,
                                                           const ModelHub::TransferContext& context) {
    return std::make_shared<ParaformerManager>(ParaformerModels::downloadAndLoad(precision, progressHandler, context));
}

std::string ParaformerManager::transcribe(const std::filesystem::path& audioURL) {
    const AudioConverter converter(static_cast<double>(ParaformerConfig::sampleRate), false);
    // The file is read and resampled before the overload takes the lock, so this slow part does
    // not block another transcription.
    return transcribe(converter.resampleAudioFile(audioURL));
}

std::vector<TimestampedSegment> ParaformerManager::transcribeWithTimestamps(const std::filesystem::path& audioURL) {
    const AudioConverter converter(static_cast<double>(ParaformerConfig::sampleRate), false);
    return transcribeWithTimestamps(converter.resampleAudioFile(audioURL));
}

std::string ParaformerManager::transcribe(std::span<const float> samples) {
    std::lock_guard lock(transcriptionMutex_);
    // The cleaned samples stay in a local because the view is used until the call ends.
    const FiniteSamples finite(samples);  // a non-finite sample is silence
    const std::optional<Decoded> decoded = recognise(finite.view());
    return decoded ? decodeText(decoded->logits, decoded->tokens) : std::string();
}

std::vector<TimestampedSegment> ParaformerManager::transcribeWithTimestamps(std::span<const float> samples) {
    std::lock_guard lock(transcriptionMutex_);
    const FiniteSamples finite(samples);  // a non-finite sample is silence
    // The energy search must use the same cleaned samples as the recognition, since one NaN would
    // spread through the RMS values and upset the threshold.
    const std::span<const float> audio = finite.view();
    const std::optional<Decoded> decoded = recognise(audio);
    if (!decoded) return {};
    return buildTimestampedSegments(decoded->logits, decoded->tokens, decoded->alphas, audio);
}

// Runs the models up to the logits. An empty result means that no token fired, which callers turn
// into empty text or an empty list and not into an error.
std::optional<ParaformerManager::Decoded> ParaformerManager::recognise(std::span<const float> audio) {
    const MultiArray features = runPreprocessor(audio);
    std::int64_t frames = features.shape()[1];
    // The decoder's frame input has a fixed length of 512, so later frames are dropped here,
    // before the encoder. After this cap the bucket is at most 512: 100 frames use 128, 300 use
    // 512.
    if (frames > kMaxFrames) {
        paraformerManagerLogger().warning("audio too long (" + std::to_string(frames) + " frames); truncating to " +
                                          std::to_string(kMaxFrames));
        frames = kMaxFrames;
    }
    const std::int64_t bucket = ParaformerConfig::pickEncoderBucket(frames);
    const MultiArray encoderOutput = runEncoder(features, frames, bucket);
    // The alpha model gets the encoder's output at full bucket length; the padding is cut off
    // afterwards by reading only the first frames values.
    std::vector<float> alphas = runCifAlphas(encoderOutput, frames);
    const std::vector<std::vector<float>> encoded = encoderFrames(encoderOutput, frames, kEncoderDim);
    CifOutput fired = integrateAndFire(encoded, alphas);
    // With no embedding there is nothing to decode. This also covers zero frames, where the tail
    // value of 0.45 alone does not reach the threshold of 1.
    if (fired.embeddings.empty()) return std::nullopt;
    // The decoder takes at most 128 tokens; any embeddings beyond that are dropped, and tokens and
    // embeddings must keep the same count.
    const auto tokens = std::min<std::int64_t>(static_cast<std::int64_t>(fired.embeddings.size()), kMaxTokens);
    fired.embeddings.resize(static_cast<std::size_t>(tokens));
    return Decoded{runDecoder(encoded, fired.embeddings, tokens), tokens, std::move(alphas)};
}

MultiArray ParaformerManager::runPreprocessor(std::span<const float> audio) const {
    MultiArray waveform({1, static_cast<std::int64_t>(audio.size())}, MultiArrayDataType::float32);
    float* scaled = waveform.dataAs<float>();
    // Samples between -1 and 1 are brought to the 16-bit scale, so 0.5 becomes 16384.
    for (std::size_t i = 0; i < audio.size(); ++i) scaled[i] = audio[i] * ParaformerConfig::waveformScale;
    const auto output = models_.preprocessor->prediction(platform::ml::DictionaryFeatureProvider({{"waveform", waveform}}));
    std::optional<MultiArray> features = output->multiArrayValue("features");
    if (!features) throw ASRError::processingFailed("Paraformer preprocessor produced no `features`");
    const MultiArray::Shape& shape = features->shape();
    // The feature width is fixed by the encoder input. An empty batch passes only when there are
    // no frames either, since frame data is read from batch 0.
    if (shape.size() != 3 || shape[2] != kFeatureDim || (shape[0] < 1 && shape[1] > 0)) {
        throw ASRError::processingFailed("Paraformer preprocessor produced `features` of shape " +
                                         platform::ml::describeShape(shape) + ", expected [1, frames, 560]");
    }
    return std::move(*features);
}

// Copies the wanted frames into a bucket-sized input and passes their true number beside it. With
// 100 frames in a bucket of 128, the last 28 rows stay zero and speech_lengths says 100. The
// caller must ensure that frames exceeds neither the bucket nor the rows in features.
MultiArray ParaformerManager::runEncoder(const MultiArray& features, std::int64_t frames, std::int64_t bucket) const {
    MultiArray speech({1, bucket, kFeatureDim}, MultiArrayDataType::float32);  // zero-filled
    float* into = speech.dataAs<float>();
    if (frames > 0) {
        // A single block copy is right only for float32 values without gaps; other types and
        // layouts are read value by value.
        if (features.dataType() == MultiArrayDataType::float32 && features.isContiguous()) {
            std::memcpy(into, features.dataAs<float>(), static_cast<std::size_t>(frames * kFeatureDim) * sizeof(float));
        } else {
            // Through the strides, so that padded rows never leak into the frames.
            for (std::int64_t t = 0; t < frames; ++t) {
                for (std::int64_t d = 0; d < kFeatureDim; ++d) {
                    into[t * kFeatureDim + d] = static_cast<float>(features.value({0, t, d}));
                }
            }
        }
    }
    const auto output = models_.encoder->prediction(platform::ml::DictionaryFeatureProvider({
        {"speech", speech},
        {"speech_lengths", paraformerScalar(frames)},
    }));
    std::optional<MultiArray> encoded = output->multiArrayValue("enc_out");
    if (!encoded) throw ASRError::processingFailed("Paraformer encoder produced no `enc_out`");
    return std::move(*encoded);
}

std::vector<float> ParaformerManager::runCifAlphas(const MultiArray& encoderOutput, std::int64_t frames) const {
    const auto output = models_.cifAlphas->prediction(platform::ml::DictionaryFeatureProvider({{"enc_out", encoderOutput}}));
    const std::optional<MultiArray> alphas = output->multiArrayValue("alphas");
    if (!alphas) throw ASRError::processingFailed("Paraformer CifAlphas produced no `alphas`");
    // Fewer alphas than frames would make the reads below run past the data, so that is an error;
    // extra ones belong to the padding and are ignored.
    if (alphas->shape().size() != 2 || alphas->shape()[0] < 1 || alphas->shape()[1] < frames) {
        throw ASRError::processingFailed("Paraformer CifAlphas produced `alphas` of shape " +
                                         platform::ml::describeShape(alphas->shape()) + " for " +
                                         std::to_string(frames) + " frames");
    }
    std::vector<float> values(static_cast<std::size_t>(frames), 0.0f);
    if (alphas->dataType() == MultiArrayDataType::float32 && alphas->isContiguous()) {
        std::copy_n(alphas->dataAs<float>(), frames, values.begin());
    } else {
        for (std::int64_t i = 0; i < frames; ++i) values[static_cast<std::size_t>(i)] = static_cast<float>(alphas->value({0, i}));
    }
    // A sigmoid's values: an alpha above 1 would leave the next token a negative weight, and a
    // NaN would poison every sum after it.
    for (float& alpha : values) alpha = std::isnan(alpha) ? 0.0f : std::clamp(alpha, 0.0f, 1.0f);
    return values;
}

std::vector<std::vector<float>> ParaformerManager::encoderFrames(const MultiArray& encoderOutput, std::int64_t frames,
                                                                 std::int64_t dimension) {
    const MultiArray::Shape& shape = encoderOutput.shape();
    // More frames or wider rows than asked for are accepted and cut; anything smaller is refused
    // before raw pointers are used.
    if (shape.size() != 3 || shape[0] < 1 || shape[1] < frames || shape[2] < dimension) {
        throw ASRError::processingFailed("Paraformer encoder produced `enc_out` of shape " +
                                         platform::ml::describeShape(shape) + " for " + std::to_string(frames) +
                                         " frames of " + std::to_string(dimension));
    }
    // Strides count elements, not bytes, so they can be added to typed pointers. A valueStep other
    // than 1 means that neighbouring values are not adjacent in memory.
    const std::int64_t frameStep = encoderOutput.strides()[1];
    const std::int64_t valueStep = encoderOutput.strides()[2];
    std::vector<std::vector<float>> rows(static_cast<std::size_t>(frames), std::vector<float>(dimension));
    for (std::int64_t f = 0; f < frames; ++f) {
        float* row = rows[static_cast<std::size_t>(f)].data();
        switch (encoderOutput.dataType()) {
            case MultiArrayDataType::float32: {
                const float* from = encoderOutput.dataAs<float>() + f * frameStep;
                if (valueStep == 1) std::copy_n(from, dimension, row);
                else for (std::int64_t d = 0; d < dimension; ++d) row[d] = from[d * valueStep];
                break;
            }
            case MultiArrayDataType::float16: {
                const Float16* from = encoderOutput.dataAs<Float16>() + f * frameStep;
                if (valueStep == 1) platform::ml::convertFloat16ToFloat32(from, row, static_cast<std::size_t>(dimension));
                else for (std::int64_t d = 0; d < dimension; ++d) row[d] = platform::ml::float16ToFloat32(from[d * valueStep]);
                break;
            }
            // Other element types take the slower access by index, which needs no knowledge of
            // their layout.
            default:
                for (std::int64_t d = 0; d < dimension; ++d) row[d] = static_cast<float>(encoderOutput.value({0, f, d}));
        }
    }
    return rows;
}

// Sums alpha-weighted frames until the weights reach 1, then emits the sum as one token. With
// alphas 0.6 and 0.7, frame 0 counts 0.6; at frame 1 the integral is 1.3, so 0.4 of that frame
// completes the token at position 1 and the remaining 0.3 starts the next. There must be an alpha
// for every frame, each between 0 and 1, which runCifAlphas() ensures.
CifOutput ParaformerManager::integrateAndFire(const std::vector<std::vector<float>>& frames,
                                              std::span<const float> alphas) {
    const std::size_t count = frames.size();
    const std::size_t dimension = frames.empty() ? static_cast<std::size_t>(kEncoderDim) : frames.front().size();
    const std::vector<float> silence(dimension, 0.0f);
    std::vector<float> accumulator(dimension, 0.0f);
    float integral = 0.0f;
    CifOutput output;
    // One extra step after the last frame adds the tail value with a silent frame. A rest of 0.6
    // then reaches 1.05 and fires at position count, one past the last frame; a rest of 0.3
    // reaches 0.75 and is dropped.
    for (std::size_t t = 0; t <= count; ++t) {
        const bool tail = t == count;
        const float alpha = tail ? ParaformerConfig::cifTailThreshold : alphas[t];
        const std::vector<float>& frame = tail ? silence : frames[t];
        integral += alpha;
        if (integral < ParaformerConfig::cifThreshold) {
            for (std::size_t d = 0; d < dimension; ++d) accumulator[d] += frame[d] * alpha;
            continue;
        }
        // The integral was below 1 and an alpha is at most 1, so one subtraction brings it below 1
        // again and a frame completes at most one token.
        integral -= 1.0f;
        const float remainder = integral;
        // alpha - remainder is the share of this frame that was still missing, so the weights of a
        // finished token add up to 1.
        for (std::size_t d = 0; d < dimension; ++d) accumulator[d] += frame[d] * (alpha - remainder);
        output.embeddings.push_back(std::move(accumulator));
        output.positions.push_back(static_cast<std::int64_t>(t));
        // The accumulator was moved away, so it needs its size back before it is written again.
        accumulator.assign(dimension, 0.0f);
        for (std::size_t d = 0; d < dimension; ++d) accumulator[d] = frame[d] * remainder;
    }
    return output;
}

MultiArray ParaformerManager::runDecoder(const std::vector<std::vector<float>>& frames,
                                         const std::vector<std::vector<float>>& embeddings, std::int64_t tokens) const {
    // Both inputs have the decoder's fixed size, and the rows beyond the real frames and tokens
    // are not filled here; elen and tn tell the decoder how many count.
    MultiArray enc({1, kMaxFrames, kEncoderDim}, MultiArrayDataType::float32);
    MultiArray ac({1, kMaxTokens, kEncoderDim}, MultiArrayDataType::float32);
    float* encData = enc.dataAs<float>();
    float* acData = ac.dataAs<float>();
    for (std::size_t f = 0; f < frames.size() && static_cast<std::int64_t>(f) < kMaxFrames; ++f) {
        std::copy_n(frames[f].begin(), std::min<std::size_t>(frames[f].size(), kEncoderDim), encData + f * kEncoderDim);
    }
    // This loop has no cap of its own. tokens must not exceed the number of embeddings or 128,
    // which recognise() has ensured.
    for (std::int64_t k = 0; k < tokens; ++k) {
        const std::vector<float>& embedding = embeddings[static_cast<std::size_t>(k)];
        std::copy_n(embedding.begin(), std::min<std::size_t>(embedding.size(), kEncoderDim), acData + k * kEncoderDim);
    }
    const auto output = models_.decoder->prediction(platform::ml::DictionaryFeatureProvider({
        {"enc", enc},
        {"elen", paraformerScalar(static_cast<std::int64_t>(frames.size()))},
        {"ac", ac},
        {"tn", paraformerScalar(tokens)},
    }));
    std::optional<MultiArray> logits = output->multiArrayValue("logits");
    if (!logits) throw ASRError::processingFailed("Paraformer decoder produced no `logits`");
    return std::move(*logits);
}

std::string ParaformerManager::decodeText(const MultiArray& logits, std::int64_t tokens) const {
    std::string joined;
    for (const std::int64_t id : paraformerArgmax(logits, tokens)) {
        // Ids 0 to 2 are the blank, start and end marks and carry no text. An id absent from the
        // vocabulary is likewise left out and is not an error.
        if (id <= ParaformerConfig::eosId) continue;
        if (const auto entry = models_.vocabulary.find(id); entry != models_.vocabulary.end()) joined += entry->second;
    }
    std::string spaced;
    // Pieces are joined first and word marks replaced afterwards, so "▁hi" and "▁there" give " hi
    // there", trimmed to "hi there". Other characters are copied byte by byte, which leaves
    // multi-byte ones intact.
    for (std::size_t at = 0; at < joined.size();) {
        if (std::string_view(joined).substr(at, kWordMark.size()) == kWordMark) {
            spaced += ' ';
            at += kWordMark.size();
        } else {
            spaced += joined[at++];
        }
    }
    return trimSpacesAndTabs(spaced);
}

// Stretches the alphas to the finer time grid by plain repetition and adds one tail value, so n
// alphas give 3n + 1 values.
std::vector<float> ParaformerManager::repeatedAlphas(std::span<const float> alphas) {
    std::vector<float> repeated;
    repeated.reserve(alphas.size() * kUpsampling + 1);
    for (const float alpha : alphas) repeated.insert(repeated.end(), kUpsampling, alpha);
    repeated.push_back(ParaformerConfig::cifTailThreshold);
    return repeated;
}

// Finds token boundaries in seconds, aiming at tokens + 1 of them so that each token has a start
// and an end. For alphas 0.6 and 0.7 and one token, the repeated values sum to 4.35 and fire 4
// times, not 2. Scaled by 2 / 4.35 they fire at positions 3 and 6, which gives 0.06 s and 0.12 s.
std::vector<double> ParaformerManager::fireTimes(std::span<const float> alphas, std::size_t tokens) {
    std::vector<float> repeated = repeatedAlphas(alphas);
    std::vector<std::int64_t> peaks = firePositions(repeated, kFireThreshold);
    if (peaks.size() != tokens + 1) {
        float sum = 0.0f;
        for (const float value : repeated) sum += value;
        // After scaling, the values sum to about tokens + 1, which is one unit for each wanted
        // boundary. Rounding may still shift the count, so callers must not rely on it.
        const float scale = static_cast<float>(tokens + 1) / std::max(sum, kRescaleFloor);
        for (float& value : repeated) value *= scale;
        peaks = firePositions(repeated, kFireThreshold);
    }
    std::vector<double> times;
    times.reserve(peaks.size());
    for (const std::int64_t peak : peaks) times.push_back(static_cast<double>(peak) * kStepSeconds);
    return times;
}

std::vector<TimestampedSegment> ParaformerManager::buildTimestampedSegments(const MultiArray& logits,
                                                                            std::int64_t tokenCount,
                                                                            std::span<const float> alphas,
                                                                            std::span<const float> samples) const {
    std::vector<std::string> tokens;
    // Only ids that yield text are kept, and their number, not tokenCount, is what the boundaries
    // are fitted to.
    for (const std::int64_t id : paraformerArgmax(logits, tokenCount)) {
        if (id <= ParaformerConfig::eosId) continue;
        const auto entry = models_.vocabulary.find(id);
        if (entry != models_.vocabulary.end() && !entry->second.empty()) tokens.push_back(entry->second);
    }
    if (tokens.empty()) return {};
    const std::vector<double> times = fireTimes(alphas, tokens.size());
    // One token needs two boundaries, so fewer leave nothing to place.
    if (times.size() < 2) return {};

    // At 16 kHz a 0.01 s frame holds 160 samples. Averaging three frames keeps a brief dip or
    // click from splitting or faking a voiced run.
    const std::vector<float> envelope = movingAverage(
        frameRms(samples, static_cast<double>(ParaformerConfig::sampleRate), kEnergyFrameSeconds), kSmoothingWindow);
    // The quiet end of the recording sets the bar: a 10th percentile of 0.002 gives 0.005. In
    // digital silence the percentile is 0, and the floor keeps the bar above it.
    const float threshold = envelope.empty() ? kThresholdFloor
                                             : std::max(percentile(envelope, kNoiseQuantile) * kThresholdFactor,
                                                        kThresholdFloor);
    // The boundary count can differ from the target, so only tokens that have a following boundary
    // are placed; any others are left out.
    const std::size_t m = std::min(tokens.size(), times.size() - 1);
    std::vector<float> gaps;
    for (std::size_t k = 0; k + 1 < m; ++k) gaps.push_back(static_cast<float>(times[k + 1] - times[k]));
    // Twice the median gap serves as the length of the last token. A single token has no gap, so
    // it gets a fixed 0.6 s.
    const float estimated = gaps.empty() ? kSingleTokenLength : 2.0f * percentile(gaps, 0.5f);
    const double duration = static_cast<double>(samples.size()) / static_cast<double>(ParaformerConfig::sampleRate);

    std::vector<TimestampedSegment> raw;
    double previousEnd = 0.0;
    for (std::size_t k = 0; k < m; ++k) {
        const double s0 = times[k];
        // Inner tokens last until the next boundary. The last takes the estimate, at least 0.4 s,
        // but only as far as the audio goes: gaps of 0.12 s estimate 0.24 and are raised to 0.4.
        const double length = k + 1 < m ? times[k + 1] - s0
                                        : std::min(std::max(static_cast<double>(estimated), kLastTokenLength),
                                                   duration - s0);
        // The window extends past the expected end, because speech may lag behind the boundary. A
        // start of 1.0 s with a length of 0.2 s is searched up to 1.45 s.
        const double windowEnd = std::min(s0 + 1.5 * length + 0.15, duration);
        // The search starts where the previous segment ended and not at s0, so a token does not
        // claim speech given to an earlier one; s0 only decides which run is nearest.
        const auto run = nearestSpeechRun(envelope, kMinVoicedRun, previousEnd, windowEnd, s0, kEnergyFrameSeconds,
                                          threshold);
        TimestampedSegment segment{previousEnd, 0.0, tokens[k]};
        if (run) {
            segment.startTime = run->first;
            segment.endTime = run->second;
        } else {
            // Without a voiced run the token follows the previous one directly, lasting its
            // nominal length or at least 0.1 s, but not beyond the end of the audio.
            segment.endTime = std::min(previousEnd + (length <= kFallbackLength ? kFallbackLength : length), duration);
        }
        previousEnd = segment.endTime;
        raw.push_back(std::move(segment));
    }
    return joinPieces(raw);
}

// Merges tokens ending in "@@" with their successor and strips word marks. "hel@@" at 0.0 to 0.2 s
// and "lo" at 0.2 to 0.5 s become "hello" from 0.0 to 0.5 s.
std::vector<TimestampedSegment> ParaformerManager::joinPieces(const std::vector<TimestampedSegment>& raw) {
    constexpr std::string_view continuation = "@@";
    std::vector<TimestampedSegment> joined;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        std::string text = raw[i].text;
        const double start = raw[i].startTime;
        double end = raw[i].endTime;
        // This is a loop because the piece just added may itself end in "@@", so a word can span
        // many tokens.
        while (text.ends_with(continuation)) {
            text.resize(text.size() - continuation.size());
            if (i + 1 < raw.size()) {
                std::string_view next = raw[i + 1].text;
                // A mark on the follower would otherwise end up in the middle of the joined word.
                if (startsWithMark(next)) next.remove_prefix(kWordMark.size());
                text += next;
                end = raw[i + 1].endTime;
            }
            // Skips the token just absorbed. After the last token this moves past the end, and the
            // outer loop stops with the text merely stripped.
            ++i;
        }
        if (startsWithMark(text)) text.erase(0, kWordMark.size());
        // A token that was nothing but a mark or "@@" leaves no text and gives no segment.
        if (!text.empty()) joined.push_back({std::max(start, 0.0), end, std::move(text)});
    }
    return joined;
}

// Returns the indices at which the running sum reaches the threshold, at most one for each index
// however large the value.
std::vector<std::int64_t> ParaformerManager::firePositions(std::span<const float> values, float threshold) {
    std::vector<std::int64_t> positions;
    float sum = 0.0f;
    for (std::size_t i = 0; i < values.size(); ++i) {
        sum += values[i];
        if (sum >= threshold) {
            positions.push_back(static_cast<std::int64_t>(i));
            // Subtracts a full unit and not the threshold, so the excess carries over and the
            // peaks do not drift over a long recording.
            sum -= 1.0f;
        }
    }
    return positions;
}

std::vector<float> ParaformerManager::frameRms(std::span<const float> samples, double sampleRate, double frameSeconds) {
    // At least one sample, because a length of 0 would keep the loop below from advancing.
    const auto length = std::max<std::size_t>(static_cast<std::size_t>(sampleRate * frameSeconds), 1);
    // Audio no longer than one frame gives no envelope; the caller then uses the threshold floor
    // and finds no voiced runs.
    if (length >= samples.size()) return {};
    std::vector<float> values;
    values.reserve(samples.size() / length);
    // Only whole frames count: 400 samples with a length of 160 give two values, and the last 80
    // samples are left out.
    for (std::size_t start = 0; start + length <= samples.size(); start += length) {
        float sum = 0.0f;
        for (std::size_t i = start; i < start + length; ++i) sum += samples[i] * samples[i];
        values.push_back(std::sqrt(sum / static_cast<float>(length)));
    }
    return values;
}

std::vector<float> ParaformerManager::movingAverage(std::span<const float> values, std::int64_t window) {
    const auto count = static_cast<std::int64_t>(values.size());
    // A window too small to smooth, or as long as the data, returns the values unchanged.
    if (window < 2 || window >= count) return {values.begin(), values.end()};
    const std::int64_t half = window / 2;
    std::vector<float> smoothed(values.size());
    for (std::int64_t i = 0; i < count; ++i) {
        // The window is cut at both ends and the sum divided by what remains. With a window of 3,
        // the first value is the mean of two values and the second of three, so the edges do not
        // sag towards zero.
        const std::int64_t from = std::max<std::int64_t>(i - half, 0);
        const std::int64_t to = std::min(i + half, count - 1);
        float sum = 0.0f;
        for (std::int64_t j = from; j <= to; ++j) sum += values[static_cast<std::size_t>(j)];
        smoothed[static_cast<std::size_t>(i)] = sum / static_cast<float>(to - from + 1);
    }
    return smoothed;
}

float ParaformerManager::percentile(std::span<const float> values, float quantile) {
    if (values.empty()) return 0.0f;
    std::vector<float> sorted(values.begin(), values.end());
    std::sort(sorted.begin(), sorted.end());
    const auto last = static_cast<std::int64_t>(sorted.size()) - 1;
    // The index is rounded down without interpolation. The 0.1 quantile of 26 values is at 0.1 ×
    // 25 = 2.5, so index 2; the median of 4 values is index 1, the lower middle one.
    const auto index = std::clamp(static_cast<std::int64_t>(quantile * static_cast<float>(last)), std::int64_t{0}, last);
    return sorted[static_cast<std::size_t>(index)];
}

// Returns the start and end in seconds of the voiced run nearest to centre within lo to hi, or
// nothing when no run is long enough. Times become frame indices by rounding down.
std::optional<std::pair<double, double>> ParaformerManager::nearestSpeechRun(std::span<const float> envelope,
                                                                             std::int64_t minRun, double lo, double hi,
                                                                             double centre, double step,
                                                                             float threshold) {
    // Written as negated comparisons so that a NaN bound or step is refused as well.
    if (minRun <= 0 || !(lo < hi) || !(step > 0) || envelope.empty()) return std::nullopt;
    const auto length = static_cast<std::int64_t>(envelope.size());
    const auto a = static_cast<std::int64_t>(lo / step);
    if (a >= length) return std::nullopt;
    const std::int64_t first = std::max<std::int64_t>(a, 0);
    // The window keeps at least one frame and stays inside the envelope, so the indexing below
    // needs no further check.
    const std::int64_t last = std::min(std::max(static_cast<std::int64_t>(hi / step), first), length - 1);
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;
    for (std::int64_t i = first; i <= last;) {
        if (envelope[static_cast<std::size_t>(i)] <= threshold) {
            ++i;
            continue;
        }
        std::int64_t n = 0;
        while (i + n <= last && envelope[static_cast<std::size_t>(i + n)] > threshold) ++n;
        // Runs shorter than minRun are skipped as clicks. A run is also cut at the window's end,
        // so speech that barely enters the window may be too short to count.
        if (n >= minRun) runs.emplace_back(i, i + n - 1);
        // The frame at i was above the threshold, so n is at least 1 and the scan moves on.
        i += n;
    }
    if (runs.empty()) return std::nullopt;
    const auto c = static_cast<std::int64_t>(centre / step);
    const auto* best = &runs.front();
    for (const auto& run : runs) {
        // Compares twice the distance from the middle of the run, which avoids halves. For centre
        // frame 12, run 5 to 9 scores |14 - 24| = 10 and run 13 to 16 scores |29 - 24| = 5, so the
        // second wins. On a tie the earlier run stays.
        if (std::llabs(run.first + run.second - 2 * c) < std::llabs(best->first + best->second - 2 * c)) best = &run;
    }
    // The end is the start time of the last voiced frame, so frames 13 to 16 with a step of 0.01
    // give 0.13 to 0.16 s.
    return std::pair{static_cast<double>(best->first) * step, static_cast<double>(best->second) * step};
}

}  // namespace coravox
