/*
 * Runs speaker diarization over a whole recording in one call and rebuilds the timeline from the
 * result. The span, array and file entry points converge on the array overload, which brings the
 * audio to the model's rate before taking the lock and then enters processCompleteLocked. That
 * method resets the session and runs the model chunk by chunk on the current streaming state,
 * which the state updater advances for the next chunk. Confirmed and tentative predictions gather
 * in local vectors, so the timeline receives them only after the last chunk.
 */
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/diarization-streaming/sortformer_diarizer.h"
#include "engine/foundation/audio/audio_converter.h"
#include "engine/foundation/audio/finite_samples.h"

namespace coravox {

std::shared_ptr<DiarizerTimeline> SortformerDiarizer::processComplete(std::span<const float> samples,
                                                                      std::optional<double> sourceSampleRate,
                                                                      std::optional<bool> keepingEnrolledSpeakers,
                                                                      bool finalizeOnCompletion,
                                                                      ProgressCallback progressCallback) {
    // The array overload needs a vector, so a span is copied once even when it is already at the
    // model's rate.
    return processComplete(std::vector<float>(samples.begin(), samples.end()), sourceSampleRate,
                           keepingEnrolledSpeakers, finalizeOnCompletion, std::move(progressCallback));
}

std::shared_ptr<DiarizerTimeline> SortformerDiarizer::processComplete(const std::vector<float>& samples,
                                                                      std::optional<double> sourceSampleRate,
                                                                      std::optional<bool> keepingEnrolledSpeakers,
                                                                      bool finalizeOnCompletion,
                                                                      ProgressCallback progressCallback) {
    // A recording already at the model's rate is read where it lies rather than copied, unless a
    // sample in it is no finite number: that one is silence.
    if (!sourceSampleRate || *sourceSampleRate == static_cast<double>(config_.sampleRate)) {
        if (!allSamplesFinite(samples)) {
            const std::vector<float> finite = resampleIfNeeded(samples, std::nullopt);
            const auto guard = lockForCall();
            return processCompleteLocked(finite, keepingEnrolledSpeakers, finalizeOnCompletion, progressCallback);
        }
        const auto guard = lockForCall();
        return processCompleteLocked(samples, keepingEnrolledSpeakers, finalizeOnCompletion, progressCallback);
    }
    // Resampling runs before the lock is taken, and an exception from it leaves before the session
    // has been reset.
    const std::vector<float> resampled = resampleIfNeeded(samples, sourceSampleRate);
    const auto guard = lockForCall();
    return processCompleteLocked(resampled, keepingEnrolledSpeakers, finalizeOnCompletion, progressCallback);
}

std::shared_ptr<DiarizerTimeline> SortformerDiarizer::processComplete(const std::filesystem::path& audioFileURL,
                                                                      std::optional<bool> keepingEnrolledSpeakers,
                                                                      bool finalizeOnCompletion,
                                                                      ProgressCallback progressCallback) {
    // The whole file is read before the lock is taken. The samples come back at the model's rate,
    // so the call below passes no source rate; passing the file's own would resample them a second
    // time.
    const AudioConverter converter(static_cast<double>(config_.sampleRate), false);
    const std::vector<float> samples = converter.resampleAudioFile(audioFileURL);
    return processComplete(samples, std::nullopt, keepingEnrolledSpeakers, finalizeOnCompletion,
                           std::move(progressCallback));
}

// Expects the caller to hold the guard from lockForCall, which stays held during the progress
// callbacks. An exception from inside the loop comes after the reset and drops the predictions
// gathered so far.
std::shared_ptr<DiarizerTimeline> SortformerDiarizer::processCompleteLocked(
    const std::vector<float>& samples, std::optional<bool> keepingEnrolledSpeakers, bool finalizeOnCompletion,
    const ProgressCallback& progressCallback) {
    if (!models_) throw SortformerError::notInitialized();

    // Left open, the enrolled voices stay only while nothing has run since the last reset or
    // enrollment.
    const bool keep = keepingEnrolledSpeakers.value_or(realSamplesReceived_ == 0 && diarizerChunkIndex_ == 0);
    // The state carries the speaker cache and FIFO that an enrollment filled, so it is replaced
    // only when the enrolled voices are to go.
    if (!keep) state_ = SortformerStreamingState(config_);
    resetSession(keep);

    SortformerFeatureLoader loader(config_, samples);
    // Counted after resampling, so progress is in samples at the model's rate: three seconds from
    // an 8 kHz file report a total near 48000, not 24000.
    const std::int64_t totalSamples = static_cast<std::int64_t>(samples.size());
    const std::int64_t samplesPerCore = config_.coreFrames() * config_.melStride;
    const std::int64_t subsampling = config_.subsamplingFactor;
    const std::int64_t embeddingWidth = config_.preEncoderDims;
    std::vector<float> finalized;
    std::vector<float> tentative;
    std::int64_t chunksProcessed = 0;

    while (std::optional<SortformerFeatureChunk> chunk = loader.next()) {
        // Cancellation is noticed between model runs, not during one.
        throwIfCancelled();
        SortformerModels::MainModelOutput output =
            models_->runMainModel(chunk->chunkFeatures, chunk->chunkLength, state_.spkcache, state_.spkcacheLength,
                                  state_.fifo, state_.fifoLength, config_);
        // A negative length would become a huge size_t, hence the floor of zero before the cast;
        // the buffer's own size is the other bound. A length of 14 at width 512 gives 7168 floats.
        const std::size_t validEmbeddings =
            std::min(output.chunkEmbeddings.size(),
                     static_cast<std::size_t>(std::max<std::int64_t>(0, output.chunkLength) * embeddingWidth));
        // Mel offsets become encoder frames, the left one rounded to nearest and the right one
        // rounded up: with a subsampling of 8, a left offset of 8 gives (8 + 4) / 8 = 1 and a
        // right offset of 5 gives (5 + 7) / 8 = 1.
        const std::int64_t leftContext = (chunk->leftOffset + subsampling / 2) / subsampling;
        const std::int64_t rightContext = (chunk->rightOffset + subsampling - 1) / subsampling;
        const StreamingUpdateResult result = stateUpdater_.streamingUpdate(
            state_, std::span<const float>(output.chunkEmbeddings.data(), validEmbeddings), output.predictions,
            leftContext, rightContext);
        finalized.insert(finalized.end(), result.confirmed().begin(), result.confirmed().end());
        // Tentative frames are replaced rather than appended, so only those of the last chunk
        // outlive the loop.
        tentative = result.tentative();
        ++chunksProcessed;
        ++diarizerChunkIndex_;
        if (progressCallback) {
            progressCallback(std::min(diarizerChunkIndex_ * samplesPerCore, totalSamples), totalSamples,
                             chunksProcessed);
        }
    }

    // The sizes are taken before the vectors are moved into the timeline. A frame has one
    // probability per speaker, so 484 values for four speakers are 121 frames.
    const std::int64_t totalProbs = static_cast<std::int64_t>(finalized.size() + tentative.size());
    numFramesProcessed_ = totalProbs / config_.numSpeakers;
    if (config_.debugMode) {
        const std::string line = "[DEBUG] Phase 2 complete: diarizerChunks=" + std::to_string(diarizerChunkIndex_) +
                                 ", totalProbs=" + std::to_string(totalProbs) +
                                 ", totalFrames=" + std::to_string(numFramesProcessed_) + "\n";
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
    }
    timeline_->rebuild(std::move(finalized), std::move(tentative), keep, finalizeOnCompletion);
    return timeline_;
}

}  // namespace coravox
