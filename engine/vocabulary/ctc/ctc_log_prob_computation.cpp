// The audio path of the keyword spotter: 16 kHz mono samples through the CTC mel and encoder
// models to log-probability frames, in overlapping chunks for audio longer than the mel model's
// fixed input.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "engine/foundation/audio/finite_samples.h"
#include "engine/foundation/core/asr_error.h"
#include "engine/vocabulary/ctc/ctc_keyword_spotter.h"
#include "engine/vocabulary/ctc/ctc_spotter_diagnostics.h"
#include "platform/ml/feature_provider.h"
#include "platform/ml/ml_error.h"
#include "platform/ml/model.h"
#include "platform/ml/multi_array.h"

namespace coravox {

namespace {

using platform::ml::DictionaryFeatureProvider;
using platform::ml::FeatureProvider;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// Packs a length into the one-element int32 array that the models take. The value passes through
// double, which holds every int32 exactly, and sample counts stop at maxModelSamples (240000),
// well inside the int32 range.
MultiArray int32Scalar(std::int64_t value) {
    MultiArray array({1}, MultiArrayDataType::int32);
    array.setValue(0, static_cast<double>(value));
    return array;
}

// The log of the mean of two probabilities given as logs.
float meanOfLogProbabilities(float a, float b) {
    // The larger log is factored out, so one of the two exponentials is exp(0) = 1 and their sum
    // cannot underflow to zero, however small both probabilities are. For log 0.2 and log 0.6 the
    // sum is 0.333 + 1 = 1.333, and 0.6 * 1.333 / 2 = 0.4. The constant subtracted at the end is
    // ln 2, the division by two.
    const float maximum = a <= b ? b : a;
    // Two impossible tokens stay impossible. Going on would compute -inf - (-inf), which is NaN.
    if (maximum == -std::numeric_limits<float>::infinity()) return maximum;
    return maximum + std::log(std::exp(a - maximum) + std::exp(b - maximum)) - 0.6931472f;
}

// Averages two rows token by token as probabilities, writing into merged. Rows of different length
// are cut to the shorter one; if either is empty, merged stays as it is.
void mergeFrameInto(std::vector<float>& merged, const std::vector<float>& incoming) {
    if (merged.empty() || incoming.empty()) return;
    const std::size_t count = std::min(merged.size(), incoming.size());
    merged.resize(count);
    for (std::size_t i = 0; i < count; ++i) merged[i] = meanOfLogProbabilities(merged[i], incoming[i]);
}

}  // namespace

// Lays out the fixed-length input as the first valid samples of chunk followed by zeros up to
// maxModelSamples, which relies on a new MultiArray being zero-filled. The caller must keep valid
// within both chunk.size() and maxModelSamples, because the copy checks neither.
MultiArray CtcKeywordSpotter::makeAudioInput(std::span<const float> chunk, std::int64_t valid) const {
    // Shape and element type as the mel model declares its "audio"; 1-D float32 otherwise.
    bool twoDimensional = false;
    MultiArrayDataType type = MultiArrayDataType::float32;
    const auto& inputs = models_.melSpectrogram->modelDescription().inputDescriptionsByName;
    if (const auto found = inputs.find("audio"); found != inputs.end() && found->second.multiArrayConstraint) {
        twoDimensional = found->second.multiArrayConstraint->shape.size() == 2;
        // Just float16 changes the element type. Another declared type still gets float32 here,
        // and the mismatch is left to the prediction call.
        if (found->second.multiArrayConstraint->dataType == MultiArrayDataType::float16) type = MultiArrayDataType::float16;
    }
    MultiArray audio(twoDimensional ? MultiArray::Shape{1, maxModelSamples} : MultiArray::Shape{maxModelSamples}, type);
    const auto count = static_cast<std::size_t>(valid);
    if (type == MultiArrayDataType::float16) {
        platform::ml::convertFloat32ToFloat16(chunk.data(), audio.dataAs<platform::ml::Float16>(), count);
    } else {
        std::copy_n(chunk.data(), count, audio.dataAs<float>());
    }
    return audio;
}

// Copies the encoder output into one row per frame, then normalizes each row with logSoftmaxRow.
// The rank decides which axis is time, and elements are addressed through the array's own strides,
// so a buffer with padding between rows still reads correctly.
LogProbFrames CtcKeywordSpotter::logProbsFromCtcOutput(const MultiArray& output) const {
    const MultiArray::Shape& shape = output.shape();
    // [1, T, V] or [1, V, 1, T].
    std::int64_t frames = 0, vocabulary = 0, frameStride = 0, tokenStride = 0;
    if (shape.size() == 3) {
        frames = shape[1], vocabulary = shape[2];
        frameStride = output.strides()[1], tokenStride = output.strides()[2];
    } else if (shape.size() == 4) {
        // Here the tokens come before the frames: [1, 3, 1, 188] is 3 tokens by 188 frames. The
        // first and third axes are read at index 0.
        vocabulary = shape[1], frames = shape[3];
        tokenStride = output.strides()[1], frameStride = output.strides()[3];
    } else {
        throw ASRError::processingFailed("Unexpected CTC output rank: " + platform::ml::describeShape(shape));
    }
    if (frames == 0 || vocabulary == 0) return {};

    LogProbFrames logProbs(static_cast<std::size_t>(frames), std::vector<float>(static_cast<std::size_t>(vocabulary)));
    // The loop owns the offset formula and takes the element reader as a parameter, so the data
    // type is chosen once, outside the loops.
    const auto readAll = [&](auto element) {
        for (std::int64_t t = 0; t < frames; ++t) {
            std::vector<float>& row = logProbs[static_cast<std::size_t>(t)];
            for (std::int64_t v = 0; v < vocabulary; ++v) row[static_cast<std::size_t>(v)] = element(t * frameStride + v * tokenStride);
        }
    };
    switch (output.dataType()) {
    case MultiArrayDataType::float32: {
        const float* data = output.dataAs<float>();
        readAll([data](std::int64_t offset) { return data[offset]; });
        break;
    }
    case MultiArrayDataType::float16: {
        const platform::ml::Float16* data = output.dataAs<platform::ml::Float16>();
        readAll([data](std::int64_t offset) { return platform::ml::float16ToFloat32(data[offset]); });
        break;
    }
    // Other element types go through value(), which takes indices instead of a flat offset, so the
    // index order has to follow the rank again.
    default: {
        const bool rank3 = shape.size() == 3;
        for (std::int64_t t = 0; t < frames; ++t) {
            for (std::int64_t v = 0; v < vocabulary; ++v) {
                logProbs[static_cast<std::size_t>(t)][static_cast<std::size_t>(v)] = static_cast<float>(
                    rank3 ? output.value({0, t, v}) : output.value({0, v, 0, t}));
            }
        }
    }
    }
    // Runs on whichever output was read, raw or head. With a temperature of 1 and no blank bias, a
    // row that already holds log-probabilities summing to 1 comes out unchanged apart from
    // rounding.
    for (std::vector<float>& row : logProbs) logSoftmaxRow(row, blankId_, temperature, blankBias);
    return logProbs;
}

// Rounds up, so a frame that is just partly covered by audio is kept. With 188 frames, one spans
// 240000 / 188 = 1276.6 samples; 16000 samples then cover 12.53 frames and 13 are kept.
LogProbFrames CtcKeywordSpotter::trimToValidFrames(LogProbFrames frames, std::int64_t validSamples) const {
    const auto total = static_cast<std::int64_t>(frames.size());
    if (total == 0 || validSamples >= maxModelSamples) return frames;
    // The input is always full length; the frames past the valid samples cover zeros.
    const double samplesPerFrame = static_cast<double>(maxModelSamples) / static_cast<double>(total);
    const auto validFrames = static_cast<std::int64_t>(std::ceil(static_cast<double>(validSamples) / samplesPerFrame));
    // At least one frame survives even with no valid samples. The upper bound matters as well,
    // since a resize beyond total would append empty rows.
    const std::int64_t keep = validFrames > 0 ? std::min(validFrames, total) : 1;
    if (debugMode_) {
        debugLines(CtcSpotterDiagnostics::trimming(total, validSamples, maxModelSamples, samplesPerFrame, validFrames, keep));
    }
    frames.resize(static_cast<std::size_t>(keep));
    return frames;
}

// Takes one chunk through the mel model, the encoder and the trimming. Samples beyond
// maxModelSamples are ignored, so longer audio has to come through computeLogProbsChunked.
CtcKeywordSpotter::CtcLogProbResult CtcKeywordSpotter::computeLogProbs(std::span<const float> chunk) const {
    if (!models_.melSpectrogram || !models_.encoder) throw ASRError::processingFailed("CTC models are not loaded");
    const std::int64_t valid = std::min(static_cast<std::int64_t>(chunk.size()), maxModelSamples);
    MultiArray audio = makeAudioInput(chunk, valid);
    if (debugMode_) {
        debugLines(CtcSpotterDiagnostics::audioInput(chunk.first(static_cast<std::size_t>(valid)), maxModelSamples));
    }

    const DictionaryFeatureProvider melInput({{"audio", audio}, {"audio_length", int32Scalar(valid)}});
    const std::shared_ptr<FeatureProvider> melOutput = models_.melSpectrogram->prediction(melInput, {});
    const std::optional<MultiArray> features = melOutput->multiArrayValue("melspectrogram_features");
    if (!features) throw ASRError::processingFailed("Missing melspectrogram_features from CTC MelSpectrogram model");

    // The length the model reports comes first, and the last feature dimension stands in when
    // there is none.
    std::optional<std::int64_t> melLength;
    if (const std::optional<MultiArray> length = melOutput->multiArrayValue("mel_length"); length && length->count() > 0) {
        melLength = static_cast<std::int64_t>(length->value(0));
    } else if (!features->shape().empty()) {
        melLength = features->shape().back();
    }
    // Rank 4 features carry time in dimension 2, and that size replaces even a reported
    // mel_length. For [1, 1, 1501, 1] the last dimension would have given 1.
    if (features->shape().size() == 4) melLength = features->shape()[2];
    if (debugMode_) logger_.debug(CtcSpotterDiagnostics::melFeatures(features->shape(), melLength));

    if (!melLength || *melLength <= 0) throw ASRError::processingFailed("Invalid mel_length for CTC encoder input");
    platform::ml::FeatureMap encoderFeatures{{"melspectrogram_features", *features},
                                             {"mel_length", int32Scalar(*melLength)}};
    // Only this input is optional: an encoder that does without it still runs.
    try {
        // The emplace comes last, so an MLError raised while the flag is being built leaves the
        // map without input_1 and not with a half-made value.
        MultiArray flag({1, 1, 1, 1}, MultiArrayDataType::float16);
        flag.setValue(0, 1.0);
        encoderFeatures.emplace("input_1", flag);
    } catch (const platform::ml::MLError&) {
    }
    const DictionaryFeatureProvider encoderInput(std::move(encoderFeatures));
    const std::shared_ptr<FeatureProvider> encoderOutput = models_.encoder->prediction(encoderInput, {});

    const std::optional<MultiArray> raw = encoderOutput->multiArrayValue("ctc_head_raw_output");
    const std::optional<MultiArray> head = encoderOutput->multiArrayValue("ctc_head_output");
    if (debugMode_) logger_.debug(CtcSpotterDiagnostics::ctcOutputsAvailable(raw.has_value(), head.has_value()));
    if (!raw && !head) {
        throw ASRError::processingFailed(
            "Missing CTC head output from encoder model (expected ctc_head_raw_output or ctc_head_output)");
    }
    // The raw output wins when both are present. The reference points into the local optionals,
    // which live until the method returns.
    const MultiArray& ctcOutput = raw ? *raw : *head;
    if (debugMode_) {
        logger_.debug(CtcSpotterDiagnostics::ctcOutputShape(ctcOutput.shape()));
        logger_.debug(CtcSpotterDiagnostics::usingOutput(raw.has_value()));
    }

    LogProbFrames frames = logProbsFromCtcOutput(ctcOutput);
    const auto totalFrames = static_cast<std::int64_t>(frames.size());
    frames = trimToValidFrames(std::move(frames), valid);
    const auto kept = static_cast<std::int64_t>(frames.size());
    if (debugMode_) {
        logger_.debug(CtcSpotterDiagnostics::logProbs(kept, totalFrames, frames.empty() ? 0 : frames.front().size()));
    }
    // Based on the samples and frames really kept: 16000 samples over 13 frames give 0.0769 s,
    // against 15 s / 188 = 0.0798 s for a full chunk. Zero frames give 0.0 and avoid the division.
    const double frameDuration =
        kept > 0 ? static_cast<double>(valid) / static_cast<double>(kept) / static_cast<double>(sampleRate) : 0.0;
    return {std::move(frames), frameDuration, kept, valid};
}

// Produces half-open ranges whose starts lie 208000 samples apart (240000 less the 32000 overlap).
// For 448000 samples the second range, 208000 to 448000, reaches the end and the loop stops; one
// more sample adds a third from 416000. A total of zero still yields one empty range.
std::vector<CtcKeywordSpotter::SampleRange> CtcKeywordSpotter::chunkRanges(std::int64_t totalSamples) {
    constexpr std::int64_t stride = maxModelSamples - chunkOverlapSamples;
    std::vector<SampleRange> ranges;
    std::int64_t start = 0;
    while (true) {
        ranges.push_back({start, std::min(totalSamples, start + maxModelSamples)});
        if (start + maxModelSamples >= totalSamples) break;
        start += stride;
        if (start >= totalSamples) break;
    }
    return ranges;
}

// No range is longer than maxModelSamples, so computeLogProbs drops nothing. Results are collected
// in time order, which mergeChunks depends on.
CtcKeywordSpotter::CtcLogProbResult CtcKeywordSpotter::computeLogProbsChunked(std::span<const float> audioSamples) const {
    const auto total = static_cast<std::int64_t>(audioSamples.size());
    const std::vector<SampleRange> ranges = chunkRanges(total);
    const auto count = ranges.size();
    if (debugMode_) {
        debugLines(CtcSpotterDiagnostics::chunkedHeader(total, sampleRate, maxModelSamples, chunkOverlapSamples, count));
    }
    std::vector<CtcLogProbResult> results;
    results.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const SampleRange& range = ranges[i];
        if (debugMode_) logger_.debug(CtcSpotterDiagnostics::chunk(i + 1, count, range.start, range.end, sampleRate));
        results.push_back(computeLogProbs(audioSamples.subspan(static_cast<std::size_t>(range.start),
                                                               static_cast<std::size_t>(range.end - range.start))));
        if (debugMode_) {
            logger_.debug(CtcSpotterDiagnostics::chunkResult(results.back().logProbs.size(), results.back().frameDuration));
        }
    }
    return mergeChunks(results, total);
}

CtcKeywordSpotter::CtcLogProbResult CtcKeywordSpotter::mergeChunks(const std::vector<CtcLogProbResult>& chunks,
                                                                   std::int64_t totalSamples) const {
    // The negated comparison also turns away NaN, and it guards the division below.
    if (chunks.empty() || !(chunks.front().frameDuration > 0)) return {};
    const double frameDuration = chunks.front().frameDuration;
    // With full first chunks of 188 frames this is 2 s / 0.0798 s = 25.07, truncated to 25.
    const auto overlapFrames = static_cast<std::int64_t>(static_cast<double>(chunkOverlapSamples) /
                                                         static_cast<double>(sampleRate) / frameDuration);
    LogProbFrames merged;
    bool first = true;
    for (const CtcLogProbResult& chunk : chunks) {
        const auto frames = static_cast<std::int64_t>(chunk.logProbs.size());
        if (frames == 0) continue;
        if (first) {
            merged = chunk.logProbs;
            first = false;
            continue;
        }
        // The chunk's first frames cover the same audio as the last ones kept so far.
        const std::int64_t overlap = std::min(static_cast<std::int64_t>(merged.size()), overlapFrames);
        // A chunk can hold fewer frames than the overlap spans, so the averaging is bounded by
        // both.
        const std::int64_t shared = std::min(overlap, frames);
        if (overlap >= 1) {
            const auto base = static_cast<std::int64_t>(merged.size()) - shared;
            for (std::int64_t j = 0; j < shared; ++j) {
                mergeFrameInto(merged[static_cast<std::size_t>(base + j)], chunk.logProbs[static_cast<std::size_t>(j)]);
            }
        }
        // When this holds, shared equals overlap and the frames after it are new audio. With an
        // overlap of zero the whole chunk is appended.
        if (overlap < frames) merged.insert(merged.end(), chunk.logProbs.begin() + shared, chunk.logProbs.end());
    }
    if (debugMode_) debugLines(CtcSpotterDiagnostics::merged(merged.size(), overlapFrames));
    // Read before the move below empties merged.
    const auto mergedCount = static_cast<std::int64_t>(merged.size());
    return {std::move(merged), frameDuration, mergedCount, totalSamples};
}

CtcKeywordSpotter::SpotKeywordsResult CtcKeywordSpotter::spotKeywordsWithLogProbs(
    std::span<const float> samples, const CustomVocabularyContext& customVocabulary,
    std::optional<float> minScore) const {
    // The span below views data held through this object, so it has to stay alive until the
    // log-probabilities are computed.
    const FiniteSamples finite(samples);  // a non-finite sample is silence
    const std::span<const float> audioSamples = finite.view();
    // Empty audio must leave here: computeLogProbs would go on to run the mel model on nothing but
    // padding.
    if (audioSamples.empty()) return spotKeywordsFromLogProbs({}, 0.0, customVocabulary, minScore);
    CtcLogProbResult computed = static_cast<std::int64_t>(audioSamples.size()) <= maxModelSamples
                                    ? computeLogProbs(audioSamples)
                                    : computeLogProbsChunked(audioSamples);
    return spotKeywordsFromLogProbs(std::move(computed.logProbs), computed.frameDuration, customVocabulary, minScore);
}

}  // namespace coravox
