// The streaming front end of SortformerDiarizer: incoming samples become log-mel frames as soon
// as each frame's window is complete, and the frame buffer is cut into model chunks. The frames
// equal those of one centre-padded pass over the whole recording, so streaming and whole-recording
// processing see the same features.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "engine/diarization-streaming/sortformer_diarizer.h"
#include "engine/foundation/audio/audio_converter.h"
#include "engine/foundation/audio/finite_samples.h"

namespace coravox {

void SortformerDiarizer::resetFeatureStream() {
    featureBuffer_.clear();
    startFeat_ = 0;
    lastAudioSample_ = 0.0f;
    melFramesEmitted_ = 0;
    melInputExhausted_ = false;
    warnedDroppedAudio_ = false;
    realSamplesReceived_ = 0;
    audioBuffer_.clear();
    // Half an FFT frame of zeros stands for the left padding of the one-pass computation.
    audioBuffer_.resize(static_cast<std::size_t>(melSpectrogram_.nFFT() / 2), 0.0f);
}

bool SortformerDiarizer::needsResampling(std::optional<double> sourceSampleRate) const {
    return sourceSampleRate && *sourceSampleRate != static_cast<double>(config_.sampleRate);
}

std::vector<float> SortformerDiarizer::resampleIfNeeded(std::span<const float> samples,
                                                        std::optional<double> sourceSampleRate) const {
    if (!needsResampling(sourceSampleRate)) {
        std::vector<float> copy(samples.begin(), samples.end());
        zeroNonFiniteSamples(copy);
        return copy;
    }
    return AudioConverter(static_cast<double>(config_.sampleRate), false).resample(samples, *sourceSampleRate);
}

bool SortformerDiarizer::appendAtModelRate(std::span<const float> samples, std::optional<double> sourceSampleRate) {
    if (dropsAudioAfterFinalize()) return false;
    if (needsResampling(sourceSampleRate)) {
        appendSamples(resampleIfNeeded(samples, sourceSampleRate));
    } else {
        appendSamples(samples);
    }
    return true;
}

bool SortformerDiarizer::dropsAudioAfterFinalize() {
    if (!melInputExhausted_) return false;
    if (!warnedDroppedAudio_) {
        warnedDroppedAudio_ = true;
        logger_.warning("Audio added after finalizeSession is ignored; call reset() to start a new session");
    }
    return true;
}

void SortformerDiarizer::appendSamples(std::span<const float> samples) {
    if (dropsAudioAfterFinalize()) return;
    // A non-finite sample is silence, not a NaN in every mel frame whose window holds it.
    appendFiniteSamples(audioBuffer_, samples);
    realSamplesReceived_ += static_cast<std::int64_t>(samples.size());
    emitAvailableMelFrames();
}

void SortformerDiarizer::emitAvailableMelFrames() {
    if (melInputExhausted_) return;
    // Frame i is centred on real sample i × stride; its window reaches half a window past it.
    const std::int64_t halfWindow = config_.melWindow / 2;
    const std::int64_t received = realSamplesReceived_;
    if (received < halfWindow) return;
    const std::int64_t available = (received - halfWindow) / config_.melStride + 1;
    const std::int64_t count = available - melFramesEmitted_;
    if (count > 0) emitMelFrames(count);
}

void SortformerDiarizer::emitMelFrames(std::int64_t count) {
    const auto frames = melSpectrogram_.computeFlatTransposed(audioBuffer_, lastAudioSample_,
                                                              AudioMelSpectrogram::PaddingMode::prePadded, count);
    featureBuffer_.insert(featureBuffer_.end(), frames.mel.begin(),
                          frames.mel.begin() + static_cast<std::ptrdiff_t>(count * config_.melFeatures));
    const auto consumed = static_cast<std::size_t>(count * config_.melStride);
    lastAudioSample_ = audioBuffer_[consumed - 1];
    audioBuffer_.erase(audioBuffer_.begin(), audioBuffer_.begin() + static_cast<std::ptrdiff_t>(consumed));
    melFramesEmitted_ += count;
}

void SortformerDiarizer::flushAudioInput() {
    if (melInputExhausted_) return;
    melInputExhausted_ = true;
    const std::int64_t received = realSamplesReceived_;
    if (received <= 0) return;
    const std::int64_t total =
        (received + melSpectrogram_.nFFT() - config_.melWindow) / config_.melStride + 1;
    const std::int64_t count = total - melFramesEmitted_;
    if (count <= 0) return;

    // A tail that pre-emphasis turns into exact zeros, as the one-pass computation pads the
    // pre-emphasised signal with zeros.
    const auto tailLength = static_cast<std::size_t>(melSpectrogram_.nFFT() / 2);
    const float preemph = melSpectrogram_.preemph();
    std::vector<float> tail(tailLength, 0.0f);
    if (preemph != 0.0f && !audioBuffer_.empty()) {
        float value = audioBuffer_.back();
        for (float& sample : tail) {
            value *= preemph;
            sample = value;
        }
    }
    audioBuffer_.insert(audioBuffer_.end(), tail.begin(), tail.end());
    emitMelFrames(count);
}

std::optional<SortformerDiarizer::StreamingChunk> SortformerDiarizer::nextStreamingChunk() {
    const std::int64_t bands = config_.melFeatures;
    const std::int64_t available = static_cast<std::int64_t>(featureBuffer_.size()) / bands;
    const std::int64_t factor = config_.subsamplingFactor;
    const std::int64_t core = config_.chunkLen * factor;
    const std::int64_t lc = config_.chunkLeftContext * factor;
    const std::int64_t rc = config_.chunkRightContext * factor;

    const std::int64_t end = std::min(startFeat_ + core, available);
    if (startFeat_ >= end || available < end + rc) return std::nullopt;
    const std::int64_t leftOffset = std::min(startFeat_, lc);
    const std::int64_t from = startFeat_ - leftOffset;

    StreamingChunk chunk;
    chunk.features.assign(featureBuffer_.begin() + static_cast<std::ptrdiff_t>(from * bands),
                          featureBuffer_.begin() + static_cast<std::ptrdiff_t>((end + rc) * bands));
    chunk.length = end + rc - from;
    chunk.leftOffset = leftOffset;

    startFeat_ = end;
    // Only the next chunk's left context stays in front of its core.
    const std::int64_t drop = end - lc;
    if (drop > 0) {
        featureBuffer_.erase(featureBuffer_.begin(), featureBuffer_.begin() + static_cast<std::ptrdiff_t>(drop * bands));
        startFeat_ -= drop;
    }
    return chunk;
}

void SortformerDiarizer::addAudio(const std::vector<float>& samples) {
    const CallLock guard = lockForCall();
    appendSamples(samples);
}

void SortformerDiarizer::addAudio(const std::vector<float>& samples, std::optional<double> sourceSampleRate) {
    // Resampling runs before the lock is taken.
    if (needsResampling(sourceSampleRate)) {
        const std::vector<float> resampled = resampleIfNeeded(samples, sourceSampleRate);
        const CallLock guard = lockForCall();
        appendSamples(resampled);
        return;
    }
    const CallLock guard = lockForCall();
    appendSamples(samples);
}

void SortformerDiarizer::addAudio(std::span<const float> samples, std::optional<double> sourceSampleRate) {
    const CallLock guard = lockForCall();
    appendAtModelRate(samples, sourceSampleRate);
}

}  // namespace coravox
