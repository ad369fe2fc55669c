/*
 * Holds the buffers that streaming diarization carries between chunks and cuts a recording's mel
 * spectrogram into overlapping chunks. The loader checks its sizes and computes the whole
 * spectrogram up front; next() then slides a window over it, copying left context, core and
 * look-ahead, and moves startFeat to the end of the core. Neighbouring chunks can therefore share
 * frames while their cores adjoin. Overflowing sizes are treated by purpose: a reservation is
 * skipped, a context throws.
 */
#include "engine/diarization-streaming/sortformer_streaming_state.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "engine/diarization-streaming/sortformer_error.h"
#include "engine/foundation/audio/audio_mel_spectrogram.h"
#include "engine/diarization-streaming/sortformer_config.h"

namespace coravox {

namespace {

// Room for frames × width floats, when that is a size at all; a hint only, so a size the
// machine cannot hold is simply not reserved.
void reserveFrames(std::vector<float>& buffer, std::int64_t frames, std::int64_t width) {
    // Checked before the cast to size_t, so a negative or wrapped count cannot reach reserve(). A
    // frame count saturated by saturatingAdd is turned away here or by max_size().
    std::int64_t count = 0;
    if (frames <= 0 || width <= 0 || __builtin_mul_overflow(frames, width, &count)) return;
    if (static_cast<std::uint64_t>(count) > buffer.max_size()) return;
    try {
        buffer.reserve(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    // A sum overflows only when both operands have the same sign, so the sign of b tells which
    // limit to return.
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

std::int64_t contextMelFrames(std::int64_t frames, std::int64_t subsampling, const char* which) {
    std::int64_t mel = 0;
    // The last test catches a negative subsampling factor whose product still fits, as 1 x -8 =
    // -8.
    if (frames < 0 || __builtin_mul_overflow(frames, subsampling, &mel) || mel < 0) {
        throw SortformerError::configurationError(std::string("the feature loader needs a ") + which +
                                                  " context of zero or more mel frames within 64 bits, not " +
                                                  std::to_string(frames) + " x " + std::to_string(subsampling));
    }
    return mel;
}

}  // namespace

SortformerStreamingState::SortformerStreamingState(const SortformerConfig& config) {
    // A negative width would become a huge size in the cast for the mean below, so it counts as
    // zero.
    const std::int64_t dims = std::max<std::int64_t>(config.preEncoderDims, 0);
    reserveFrames(spkcache, saturatingAdd(config.spkcacheLen, config.spkcacheUpdatePeriod), dims);
    reserveFrames(fifo, saturatingAdd(config.fifoLen, config.chunkLen), dims);
    meanSilenceEmbedding.assign(static_cast<std::size_t>(dims), 0.0f);
}

void SortformerStreamingState::cleanup() {
    // Swapping with an empty temporary hands the storage over to be freed; clear() would keep the
    // capacity.
    std::vector<float>().swap(fifo);
    std::vector<float>().swap(spkcache);
    std::vector<float>().swap(meanSilenceEmbedding);
    fifoPreds.reset();
    spkcachePreds.reset();
    fifoLength = 0;
    spkcacheLength = 0;
    silenceFrameCount = 0;
}

SortformerFeatureLoader::SortformerFeatureLoader(const SortformerConfig& config, std::span<const float> audio)
    : lc(contextMelFrames(config.chunkLeftContext, config.subsamplingFactor, "left")),
      rc(contextMelFrames(config.chunkRightContext, config.subsamplingFactor, "right")),
      chunkLen(config.coreFrames()) {
    // chunkLen is the divisor of numChunks and the step of next(), so zero has to stop here.
    if (chunkLen < 1) {
        throw SortformerError::configurationError("the feature loader needs a core of at least one mel frame, not " +
                                                  std::to_string(chunkLen));
    }
    auto mel = defaults::makeMelSpectrogram();
    melFeatures = mel.nMels();
    auto result = mel.computeFlatTransposed(audio, 0.0f, AudioMelSpectrogram::PaddingMode::center, std::nullopt);
    featSeq = std::move(result.mel);
    featLength = result.melLength;
    featSeqLength = result.numFrames;
    // Of 200 frames, 56 of look-ahead leave 144, which hold 3 cores of 48. A recording shorter
    // than the look-ahead gives a negative difference, hence the floor at zero.
    numChunks = std::max<std::int64_t>(0, (featLength - rc) / chunkLen);
}

std::optional<SortformerFeatureChunk> SortformerFeatureLoader::next() {
    endFeat = std::min(saturatingAdd(startFeat, chunkLen), featLength);
    if (startFeat >= endFeat) return std::nullopt;
    const std::int64_t end = saturatingAdd(endFeat, rc);
    // startFeat has not moved yet, so a later call computes the same end and stops here again.
    if (end > featLength) return std::nullopt;

    const std::int64_t leftOffset = std::min(lc, startFeat);
    const std::int64_t begin = startFeat - leftOffset;
    SortformerFeatureChunk chunk;
    // Frames past what the spectrogram holds are not read.
    const std::int64_t held = melFeatures > 0 ? static_cast<std::int64_t>(featSeq.size()) / melFeatures : 0;
    const std::int64_t copyBegin = std::clamp<std::int64_t>(begin, 0, held);
    const std::int64_t copyEnd = std::clamp<std::int64_t>(end, copyBegin, held);
    chunk.chunkFeatures.assign(featSeq.begin() + copyBegin * melFeatures, featSeq.begin() + copyEnd * melFeatures);
    // Counted from begin: a core starting at 48 with 8 frames before it and end at 152 gives 152 -
    // 48 + 8 = 112.
    chunk.chunkLength =
        std::max<std::int64_t>(0, std::min(featSeqLength - startFeat + leftOffset, end - startFeat + leftOffset));
    chunk.leftOffset = leftOffset;
    chunk.rightOffset = rc;
    startFeat = endFeat;
    return chunk;
}

StreamingUpdateResult::StreamingUpdateResult(std::vector<float> confirmed, std::vector<float> tentative,
                                             std::int64_t numSpeakers)
    : confirmed_(std::move(confirmed)), tentative_(std::move(tentative)), numSpeakers_(numSpeakers) {}

std::int64_t StreamingUpdateResult::confirmedFrameCount() const {
    return numSpeakers_ > 0 ? static_cast<std::int64_t>(confirmed_.size()) / numSpeakers_ : 0;
}

std::int64_t StreamingUpdateResult::tentativeFrameCount() const {
    return numSpeakers_ > 0 ? static_cast<std::int64_t>(tentative_.size()) / numSpeakers_ : 0;
}

}  // namespace coravox
