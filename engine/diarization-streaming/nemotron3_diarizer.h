#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/diarization-streaming/nemotron3_config.h"
#include "engine/diarization-streaming/nemotron3_models.h"
#include "engine/diarization-streaming/nemotron3_state_updater.h"
#include "engine/diarization-streaming/nemotron3_streaming_frontend.h"
#include "engine/foundation/system/app_logger.h"

namespace coravox {

// The Nemotron 3 streaming diarizer: one activity probability per speaker slot for every 10 ms
// output frame, frame-major. Streaming: append audio, process the complete chunks, finish the
// stream. Offline: a whole recording (with an optional per-mel-frame speech mask) in one call.
// One caller at a time; no locks.
class Nemotron3Diarizer final {
public:
    // Wall-clock seconds of the last successful processComplete, and its chunk counts.
    struct PipelineProfile {
        double melSeconds = 0;
        double chunkSliceSeconds = 0;
        double inferenceSeconds = 0;
        double inputPrepSeconds = 0;
        double predictSeconds = 0;
        double readbackSeconds = 0;
        double stateUpdateSeconds = 0;
        double outputAppendSeconds = 0;
        double totalSeconds = 0;
        std::int64_t chunkCount = 0;
        std::int64_t skippedChunks = 0;

        bool operator==(const PipelineProfile&) const = default;
    };

    struct CompleteResult {
        std::vector<float> probabilities;  // frameCount × numSpeakers
        std::int64_t frameCount = 0;
    };

    Nemotron3Diarizer(Nemotron3Config config, Nemotron3Models models);

    const Nemotron3Config& config() const { return config_; }
    std::int64_t streamedFrameCount() const { return streamedFrameCount_; }
    const PipelineProfile& lastProfile() const { return lastProfile_; }
    const Nemotron3StreamingState& state() const { return state_; }

    // A new empty state and front end; the stream is open again. The profile stays.
    void reset();

    // 16 kHz mono samples for the stream. A finished stream takes no more audio until reset:
    // Nemotron3Error::invalidState, nothing appended.
    void appendAudio(std::span<const float> samples);
    // Every chunk whose core and look-ahead have arrived, in order.
    std::vector<Nemotron3ChunkResult> processBufferedAudio();
    // The first call runs the rest of the stream with zero padding; later calls (until reset)
    // return nothing.
    std::vector<Nemotron3ChunkResult> finishStream();

    // One chunk through the model and the state updater; on a model error nothing changes.
    Nemotron3ChunkResult step(std::span<const float> chunkFeatures, std::int64_t chunkMelLength,
                              std::int64_t leftOffsetMel, std::int64_t rightOffsetMel);

    // The whole recording; chunks without speech in `speechMask` (one entry per mel frame) are
    // not run and yield zeros.
    CompleteResult processComplete(std::span<const float> audio,
                                   const std::optional<std::vector<bool>>& speechMask = std::nullopt);

    // Runs above `threshold` at least `minDurationSeconds` long, sorted by start (stably). Missing
    // probabilities count as inactive; negative counts give no segments.
    static std::vector<Nemotron3Segment> segments(std::span<const float> probabilities, std::int64_t frameCount,
                                                  std::int64_t numSpeakers, float threshold, float frameSeconds,
                                                  float minDurationSeconds);

private:
    std::vector<Nemotron3ChunkResult> processChunks(bool final);
    Nemotron3Models::Output runModel(std::span<const float> features, std::int64_t length);
    Nemotron3ChunkResult updateState(const Nemotron3Models::Output& out, std::int64_t leftOffsetMel,
                                     std::int64_t rightOffsetMel);

    Nemotron3Config config_;
    Nemotron3Models models_;
    Nemotron3StateUpdater updater_;
    Nemotron3StreamingState state_;
    AppLogger logger_;
    Nemotron3StreamingFrontend frontend_;
    bool streamFinished_ = false;
    std::int64_t streamedFrameCount_ = 0;
    PipelineProfile lastProfile_;
};

}  // namespace coravox
