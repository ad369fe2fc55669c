#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "engine/diarization/timeline/diarizer_speaker.h"
#include "engine/diarization/timeline/diarizer_timeline.h"
#include "engine/diarization/timeline/diarizer_timeline_config.h"

namespace coravox {

// The caller's timeline settings with the slot count and frame length the diarizer's model
// produces: a timeline of another shape would misread every chunk. Thresholds and pads stay.
inline DiarizerTimelineConfig timelineConfigShapedBy(DiarizerTimelineConfig config, std::int64_t numSpeakers,
                                                     float frameDurationSeconds) {
    config.numSpeakers = numSpeakers;
    config.frameDurationSeconds = frameDurationSeconds;
    return config;
}

// The common face of the engine's streaming diarizers. Audio goes in chunk by chunk (or whole),
// frame probabilities come out through a shared DiarizerTimeline. A conformer serves one caller at
// a time: the operations are not safe to call concurrently on one instance.
class Diarizer {
public:
    // (samples processed so far, total samples expected, chunks processed so far).
    using ProgressCallback = std::function<void(std::int64_t, std::int64_t, std::int64_t)>;

    virtual ~Diarizer() = default;

    virtual bool isAvailable() const = 0;
    virtual std::int64_t numFramesProcessed() const = 0;
    virtual std::optional<std::int64_t> targetSampleRate() const = 0;
    virtual std::optional<double> modelFrameHz() const = 0;
    virtual std::optional<std::int64_t> numSpeakers() const = 0;
    virtual std::shared_ptr<DiarizerTimeline> timeline() const = 0;

    // An absent source rate means the samples already are at the model's rate.
    virtual void addAudio(std::span<const float> samples, std::optional<double> sourceSampleRate) = 0;
    virtual std::optional<DiarizerTimelineUpdate> process() = 0;
    virtual std::optional<DiarizerTimelineUpdate> process(std::span<const float> samples,
                                                          std::optional<double> sourceSampleRate) = 0;
    virtual std::shared_ptr<DiarizerTimeline> processComplete(std::span<const float> samples,
                                                              std::optional<double> sourceSampleRate,
                                                              std::optional<bool> keepingEnrolledSpeakers,
                                                              bool finalizeOnCompletion,
                                                              ProgressCallback progressCallback) = 0;
    virtual std::shared_ptr<DiarizerTimeline> processComplete(const std::filesystem::path& audioFileURL,
                                                              std::optional<bool> keepingEnrolledSpeakers,
                                                              bool finalizeOnCompletion,
                                                              ProgressCallback progressCallback) = 0;
    virtual void reset() = 0;
    virtual void cleanup() = 0;
    // The enrolled speaker, or nullptr when nothing was enrolled.
    virtual std::shared_ptr<DiarizerSpeaker> enrollSpeaker(std::span<const float> audio,
                                                           std::optional<double> sourceSampleRate,
                                                           std::optional<std::string> named,
                                                           bool overwritingAssignedSpeakerName) = 0;
    virtual std::optional<DiarizerTimelineUpdate> finalizeSession() = 0;
};

}  // namespace coravox
