#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "engine/diarization-streaming/diarizer.h"
#include "engine/diarization-streaming/sortformer_config.h"
#include "engine/diarization-streaming/sortformer_error.h"
#include "engine/diarization-streaming/sortformer_models.h"
#include "engine/diarization-streaming/sortformer_state_updater.h"
#include "engine/diarization-streaming/sortformer_streaming_state.h"
#include "engine/diarization/timeline/diarizer_speaker.h"
#include "engine/diarization/timeline/diarizer_timeline.h"
#include "engine/diarization/timeline/diarizer_timeline_config.h"
#include "engine/foundation/audio/audio_mel_spectrogram.h"
#include "engine/foundation/system/app_logger.h"
#include "platform/ml/model_configuration.h"

namespace coravox {

// The streaming Sortformer diarizer: 16 kHz audio in pieces of any size becomes log-mel frames,
// every complete chunk (core plus look-ahead) runs through the model on top of the speaker cache
// and FIFO, and the chunk's probabilities for the four speaker slots land on the timeline.
// Safe to call from any thread: one mutex guards every mutable field, and each public operation
// (the constant properties aside) holds it for its whole critical section, model runs included.
// A call made again from the thread that holds it (a progress callback calling back) throws
// SortformerError::invalidState instead of deadlocking.
class SortformerDiarizer final : public Diarizer {
public:
    // Not available until initialized; audio can already be buffered. The timeline takes its slot
    // count and frame length from `config`, the rest from `timelineConfig`.
    SortformerDiarizer(SortformerConfig config, DiarizerTimelineConfig timelineConfig);

    SortformerDiarizer(const SortformerDiarizer&) = delete;
    SortformerDiarizer& operator=(const SortformerDiarizer&) = delete;

    // Loads (and compiles) the model outside the lock; a load error is passed on and nothing
    // changes. Absent compute units: the models' recommendation for the configuration. Installing
    // starts a fresh session (empty state, timeline without speakers).
    void initialize(const std::filesystem::path& mainModelPath,
                    std::optional<platform::ml::ComputeUnits> computeUnits);
    // Models loaded elsewhere. Never fails.
    void initialize(SortformerModels models);

    // A fresh session with the models kept: empty state, speakers and timeline cleared.
    void reset() override;
    // Drops the models; not available until initialized again.
    void cleanup() override;

    // Read under the lock.
    std::shared_ptr<DiarizerTimeline> timeline() const override;
    bool isAvailable() const override;
    SortformerStreamingState state() const;
    std::int64_t numFramesProcessed() const override;

    // Constant; read without the lock.
    const SortformerConfig& config() const { return config_; }
    std::optional<std::int64_t> targetSampleRate() const override { return config_.sampleRate; }
    // 1 / the single-precision frame duration: 12.50000027939678 for every preset.
    std::optional<double> modelFrameHz() const override {
        return 1.0 / static_cast<double>(config_.frameDurationSeconds());
    }
    std::optional<std::int64_t> numSpeakers() const override { return config_.numSpeakers; }

    // Chunk loops (streaming, finalization, enrollment, whole recordings) end with
    // platform::CancellationError once a stop is requested on this token; the default token never
    // stops. The engine has no ambient task cancellation, so the caller hands its token in here.
    void setStopToken(std::stop_token stop);

    // 16 kHz mono samples, appended under the lock.
    void addAudio(const std::vector<float>& samples);
    // Resampled outside the lock when the source rate differs (an error appends nothing).
    void addAudio(const std::vector<float>& samples, std::optional<double> sourceSampleRate);
    // The whole call under the lock, resampling included.
    void addAudio(std::span<const float> samples, std::optional<double> sourceSampleRate) override;

    // Every complete chunk through the model; nothing when no chunk was ready. Fails with
    // notInitialized without models, even when nothing is ready.
    std::optional<DiarizerTimelineUpdate> process() override;
    // Appends as the collection form of addAudio does, then processes, all under the lock; after
    // finalizeSession the samples are refused and the answer is nothing.
    std::optional<DiarizerTimelineUpdate> process(std::span<const float> samples,
                                                  std::optional<double> sourceSampleRate) override;
    // Flushes the audio tail, runs the last chunks and commits their look-ahead as final, then
    // finalizes the timeline. A second call answers nothing and changes nothing.
    std::optional<DiarizerTimelineUpdate> finalizeSession() override;

    // Names the slot the model gives most of the sample's speech; nullptr when no slot could be
    // assigned. Resampling runs outside the lock.
    std::shared_ptr<DiarizerSpeaker> enrollSpeaker(const std::vector<float>& audio,
                                                   std::optional<double> sourceSampleRate,
                                                   std::optional<std::string> named,
                                                   bool overwritingAssignedSpeakerName);
    std::shared_ptr<DiarizerSpeaker> enrollSpeaker(std::span<const float> audio,
                                                   std::optional<double> sourceSampleRate,
                                                   std::optional<std::string> named,
                                                   bool overwritingAssignedSpeakerName) override;

    // A whole recording in one pass; answers this diarizer's own timeline, rebuilt. The callback
    // gets (processed samples, total samples, chunks processed) after each chunk, on the calling
    // thread with the lock held: calling back into this diarizer from it throws invalidState.
    std::shared_ptr<DiarizerTimeline> processComplete(const std::vector<float>& samples,
                                                      std::optional<double> sourceSampleRate,
                                                      std::optional<bool> keepingEnrolledSpeakers,
                                                      bool finalizeOnCompletion,
                                                      ProgressCallback progressCallback);
    std::shared_ptr<DiarizerTimeline> processComplete(std::span<const float> samples,
                                                      std::optional<double> sourceSampleRate,
                                                      std::optional<bool> keepingEnrolledSpeakers,
                                                      bool finalizeOnCompletion,
                                                      ProgressCallback progressCallback) override;
    std::shared_ptr<DiarizerTimeline> processComplete(const std::filesystem::path& audioFileURL,
                                                      std::optional<bool> keepingEnrolledSpeakers,
                                                      bool finalizeOnCompletion,
                                                      ProgressCallback progressCallback) override;

private:
    // Holds the mutex for one public call and records the holding thread; a second acquisition
    // from that thread throws SortformerError::invalidState and leaves the lock with its holder.
    class CallLock {
    public:
        explicit CallLock(const SortformerDiarizer& owner);
        ~CallLock();
        CallLock(const CallLock&) = delete;
        CallLock& operator=(const CallLock&) = delete;

    private:
        const SortformerDiarizer& owner_;
    };
    // The one way in for every public operation that touches mutable state.
    [[nodiscard]] CallLock lockForCall() const { return CallLock(*this); }

    // One chunk cut from the feature buffer: frame-major features, the valid mel frames and the
    // mel frames of left context in front of the core.
    struct StreamingChunk {
        std::vector<float> features;
        std::int64_t length = 0;
        std::int64_t leftOffset = 0;
    };

    // Models and sessions (under the lock unless said otherwise).
    // Logs the one mismatch line when the model's embedded geometry differs; without the lock.
    void validateAgainstModel(const SortformerModels& models) const;
    void installModels(SortformerModels models);
    void resetSession(bool keepingSpeakers);
    std::optional<DiarizerChunkResult> runPendingChunks();
    std::optional<DiarizerTimelineUpdate> processPendingChunks(bool addToTimeline);
    void throwIfCancelled() const;

    // The audio front end (under the lock unless said otherwise).
    void resetFeatureStream();
    // Without the lock: the samples at config().sampleRate.
    std::vector<float> resampleIfNeeded(std::span<const float> samples, std::optional<double> sourceSampleRate) const;
    void appendSamples(std::span<const float> samples);
    // Under the lock: unless the session is finalized, appends the samples at the model's rate
    // (resampled when another source rate is given). False when the audio was dropped.
    bool appendAtModelRate(std::span<const float> samples, std::optional<double> sourceSampleRate);
    bool needsResampling(std::optional<double> sourceSampleRate) const;
    bool dropsAudioAfterFinalize();
    void emitAvailableMelFrames();
    void emitMelFrames(std::int64_t count);
    void flushAudioInput();
    std::optional<StreamingChunk> nextStreamingChunk();

    mutable std::mutex lock_;
    mutable std::atomic<std::thread::id> lockOwner_{};
    const std::shared_ptr<DiarizerTimeline> timeline_;
    SortformerStreamingState state_;
    std::int64_t numFramesProcessed_ = 0;
    std::int64_t realSamplesReceived_ = 0;
    bool finalized_ = false;
    const SortformerConfig config_;
    AppLogger logger_;
    SortformerStateUpdater stateUpdater_;
    std::optional<SortformerModels> models_;
    AudioMelSpectrogram melSpectrogram_;
    std::vector<float> audioBuffer_;
    float lastAudioSample_ = 0.0f;
    std::int64_t melFramesEmitted_ = 0;
    bool melInputExhausted_ = false;
    bool warnedDroppedAudio_ = false;
    std::vector<float> featureBuffer_;
    std::int64_t startFeat_ = 0;
    std::int64_t diarizerChunkIndex_ = 0;
    std::stop_token stopToken_;

    // Tests read the front end's buffers through it.
    friend struct SortformerDiarizerProbe;

    // Enrollment and whole recordings.
    // Everything of processComplete after the resampling, under the lock.
    std::shared_ptr<DiarizerTimeline> processCompleteLocked(const std::vector<float>& samples,
                                                            std::optional<bool> keepingEnrolledSpeakers,
                                                            bool finalizeOnCompletion,
                                                            const ProgressCallback& progressCallback);
};

}  // namespace coravox
