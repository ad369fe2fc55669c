#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace coravox {

// Seconds to frames: seconds / frameDurationSeconds in 32-bit floats, rounded
// to the nearest integer with halves away from zero. Inputs that have no
// sensible frame count get a fixed answer instead of undefined behaviour: a
// quotient that is not a number (a NaN input, 0 / 0, inf / inf) gives 0, and
// one beyond the 64-bit range (an infinite input, a zero frame duration with
// non-zero seconds, an overflow) saturates to INT64_MAX or INT64_MIN.
std::int64_t diarizerFramesFromSeconds(float seconds, float frameDurationSeconds);

// How a frame's value feeds a segment's activity figure.
enum class DiarizerActivityType { sigmoids, logits };

using DiarizerActivityFunction = float (*)(float);

// sigmoids: the value itself. logits: ln(p / (1 - p)) with p clamped to
// [1e-6, 0.999999] in 32-bit floats; NaN stays NaN.
DiarizerActivityFunction evaluationFunction(DiarizerActivityType type);

// Every parameter that turns per-frame speaker probabilities into segments.
// A plain record: the fields are written without checks, and the member
// initialisers equal defaults(1, 0.08).
struct DiarizerTimelineConfig {
    std::int64_t numSpeakers = 1;
    float frameDurationSeconds = 0.08f;
    float onsetThreshold = 0.5f;
    float offsetThreshold = 0.5f;
    std::int64_t onsetPadFrames = 0;
    std::int64_t offsetPadFrames = 0;
    std::int64_t minFramesOn = 0;
    std::int64_t minFramesOff = 0;
    // Absent: keep every finalized frame; 0: keep none.
    std::optional<std::int64_t> maxStoredFrames;
    DiarizerActivityType activityType = DiarizerActivityType::sigmoids;
    bool storeSegments = true;

    // Frame counts as given; an absent speaker count is 1, an absent frame
    // duration 0.08 s. Note activityType before maxStoredFrames here.
    static DiarizerTimelineConfig fromFrames(std::optional<std::int64_t> numSpeakers,
                                             std::optional<float> frameDurationSeconds, float onsetThreshold,
                                             float offsetThreshold, std::int64_t onsetPadFrames,
                                             std::int64_t offsetPadFrames, std::int64_t minFramesOn,
                                             std::int64_t minFramesOff, DiarizerActivityType activityType,
                                             std::optional<std::int64_t> maxStoredFrames, bool storeSegments);

    // The same with the four durations in seconds, converted with the frame
    // duration chosen above (diarizerFramesFromSeconds).
    static DiarizerTimelineConfig fromSeconds(std::optional<std::int64_t> numSpeakers,
                                              std::optional<float> frameDurationSeconds, float onsetThreshold,
                                              float offsetThreshold, float onsetPadSeconds, float offsetPadSeconds,
                                              float minDurationOn, float minDurationOff,
                                              DiarizerActivityType activityType,
                                              std::optional<std::int64_t> maxStoredFrames, bool storeSegments);

    // Thresholds 0.5, all frame counts 0, no storage bound, sigmoids, segments stored.
    static DiarizerTimelineConfig defaults(std::int64_t numSpeakers, float frameDurationSeconds);
    // defaults(4, 0.08), made once; every caller gets a copy.
    static DiarizerTimelineConfig sortformerDefault();

    // Views in seconds of the four frame counts; not stored. A setter keeps
    // the nearest whole number of frames, so the view reads that back.
    float onsetPadSeconds() const;
    void setOnsetPadSeconds(float seconds);
    float offsetPadSeconds() const;
    void setOffsetPadSeconds(float seconds);
    float minDurationOn() const;
    void setMinDurationOn(float seconds);
    float minDurationOff() const;
    void setMinDurationOff(float seconds);

    friend bool operator==(const DiarizerTimelineConfig&, const DiarizerTimelineConfig&) = default;
};

// One model step as the timeline takes and returns it: finalized frames from
// startFrame, then the tentative frames after them, both frame-major. The
// counts are stored as given, not derived from the arrays.
class DiarizerChunkResult {
public:
    DiarizerChunkResult() = default;
    DiarizerChunkResult(std::int64_t startFrame, std::vector<float> finalizedPredictions,
                        std::int64_t finalizedFrameCount, std::vector<float> tentativePredictions,
                        std::int64_t tentativeFrameCount);

    const std::vector<float>& finalizedPredictions() const { return finalizedPredictions_; }
    std::int64_t finalizedFrameCount() const { return finalizedFrameCount_; }
    std::int64_t startFrame() const { return startFrame_; }
    const std::vector<float>& tentativePredictions() const { return tentativePredictions_; }
    std::int64_t tentativeFrameCount() const { return tentativeFrameCount_; }

    // startFrame + finalizedFrameCount, saturated at the 64-bit bounds.
    std::int64_t tentativeStartFrame() const;

    // The slot's value in finalized frame `frame` (0 at startFrame). 0 for a
    // negative slot or frame, a slot not below numSpeakers, a frame not below
    // the count, and for an element the array does not hold.
    float probability(std::int64_t speaker, std::int64_t frame, std::int64_t numSpeakers) const;
    // The same over the tentative frames, 0 at tentativeStartFrame.
    float tentativeProbability(std::int64_t speaker, std::int64_t frame, std::int64_t numSpeakers) const;

private:
    std::vector<float> finalizedPredictions_;
    std::int64_t finalizedFrameCount_ = 0;
    std::int64_t startFrame_ = 0;
    std::vector<float> tentativePredictions_;
    std::int64_t tentativeFrameCount_ = 0;
};

}  // namespace coravox
