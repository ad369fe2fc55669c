#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/streaming/vad/vad_config.h"

// Speech segments from the Silero detector's per-chunk probabilities: the offline segmentation of
// a whole recording and the decision of the streaming start/end detector. Both are pure functions
// of the probabilities, so they are usable and testable without a model; VadManager runs the
// model and hands its probabilities here.
namespace coravox {

// Settings of the segmentation. Every value is checked when the configuration is made, so a
// configuration in hand is always one the segmentation can use.
class VadSegmentationConfig {
public:
    // The defaults: 0.15 s, 0.75 s, 14 s, 0.1 s, 0.3, none, 0.15, 0.098 s, true.
    VadSegmentationConfig() = default;
    // Throws std::invalid_argument naming the first setting outside its range: a duration below 0
    // (the longest speech must be above 0; it alone may be infinite), a threshold outside [0, 1],
    // an offset below 0, a not-a-number anywhere, or a duration whose count of 16 kHz samples
    // does not fit a signed 64-bit integer.
    VadSegmentationConfig(double minSpeechDuration, double minSilenceDuration, double maxSpeechDuration,
                          double speechPadding, float silenceThresholdForSplit, std::optional<float> negativeThreshold,
                          float negativeThresholdOffset, double minSilenceAtMaxSpeech,
                          bool useMaxPossibleSilenceAtMaxSpeech);

    static VadSegmentationConfig defaults() { return {}; }

    // Seconds: the shortest segment kept, the silence that ends a segment, the longest segment
    // before a forced split (infinity: no limit), the margin around segments.
    double minSpeechDuration() const { return minSpeechDuration_; }
    double minSilenceDuration() const { return minSilenceDuration_; }
    double maxSpeechDuration() const { return maxSpeechDuration_; }
    double speechPadding() const { return speechPadding_; }
    // A silence whose lowest probability is at or below this is a preferred split point.
    float silenceThresholdForSplit() const { return silenceThresholdForSplit_; }
    // An explicit silence threshold; none derives it from the speech threshold.
    std::optional<float> negativeThreshold() const { return negativeThreshold_; }
    float negativeThresholdOffset() const { return negativeThresholdOffset_; }
    // Seconds: the shortest silence recorded as a split candidate.
    double minSilenceAtMaxSpeech() const { return minSilenceAtMaxSpeech_; }
    // With no qualifying candidate, split at the longest one (true) or the most recent (false).
    bool useMaxPossibleSilenceAtMaxSpeech() const { return useMaxPossibleSilenceAtMaxSpeech_; }

    // negativeThreshold when set, else max(0.01, baseThreshold − offset).
    float effectiveNegativeThreshold(float baseThreshold) const;

    friend bool operator==(const VadSegmentationConfig&, const VadSegmentationConfig&) = default;

private:
    double minSpeechDuration_ = 0.15;
    double minSilenceDuration_ = 0.75;
    double maxSpeechDuration_ = 14.0;
    double speechPadding_ = 0.1;
    float silenceThresholdForSplit_ = 0.3f;
    std::optional<float> negativeThreshold_;
    float negativeThresholdOffset_ = 0.15f;
    double minSilenceAtMaxSpeech_ = 0.098;
    bool useMaxPossibleSilenceAtMaxSpeech_ = true;
};

// The probability at or above which speech starts, and below which silence counts.
struct VadThresholds {
    float speech = 0;
    float silence = 0;
};

// Without an explicit silence threshold: the detector's threshold and max(0.01, it − offset).
// With one: min(1, it + offset) and it.
VadThresholds vadThresholds(const VadSegmentationConfig& config, float defaultThreshold);

// Seconds as a count of 16 kHz samples, truncated toward zero. The configuration's durations
// always fit; an infinite duration gives none.
std::optional<std::int64_t> vadSampleCount(double seconds);

// A stretch of speech, in seconds.
struct VadSegment {
    double startTime = 0;
    double endTime = 0;

    double duration() const { return endTime - startTime; }
    // The time as a sample index at the rate, truncated toward zero. A time that lies within
    // rounding error of a whole sample gives that sample: a segment made from sample k at
    // 16 kHz holds k / 16000, which times 16000 may come out a hair below k.
    std::int64_t startSample(double sampleRate) const;
    std::int64_t endSample(double sampleRate) const;
    std::int64_t sampleCount(double sampleRate) const { return endSample(sampleRate) - startSample(sampleRate); }

    friend bool operator==(const VadSegment&, const VadSegment&) = default;
};

// The time as a sample index, as VadSegment::startSample describes.
std::int64_t vadSampleIndex(double seconds, double sampleRate);

// A segment as sample indices [start, end).
struct VadSampleRange {
    std::int64_t start = 0;
    std::int64_t end = 0;

    friend bool operator==(const VadSampleRange&, const VadSampleRange&) = default;
};

// Raw segments, in order, with `padding` samples of margin added around each (half the gap
// between two segments closer than twice the margin), clamped to [0, totalSamples]; segments
// left empty are dropped.
std::vector<VadSampleRange> applyVadMargins(std::vector<VadSampleRange> segments, std::int64_t totalSamples,
                                            std::int64_t padding);

// The offline segmentation of a recording of `totalSamples` samples whose chunk i (starting at
// sample i × 4096) has probabilities[i]; with its margins applied, in order. No probabilities
// or a total of 0 or less give none.
std::vector<VadSampleRange> speechSampleRanges(std::span<const float> probabilities, std::int64_t totalSamples,
                                               const VadSegmentationConfig& config, float defaultThreshold);
std::vector<VadSampleRange> speechSampleRanges(std::span<const VadResult> results, std::int64_t totalSamples,
                                               const VadSegmentationConfig& config, float defaultThreshold);
// The same ranges in seconds.
std::vector<VadSegment> speechSegments(std::span<const VadResult> results, std::int64_t totalSamples,
                                       const VadSegmentationConfig& config, float defaultThreshold);
std::vector<VadSegment> speechSegments(std::span<const float> probabilities, std::int64_t totalSamples,
                                       const VadSegmentationConfig& config, float defaultThreshold);

// The state of one stream of the streaming detector; the caller owns it and feeds every
// returned state into the next chunk.
struct VadStreamState {
    VadState modelState;
    bool triggered = false;                    // inside speech
    std::optional<std::int64_t> tempEndSample;  // where the current silence began
    std::int64_t processedSamples = 0;         // consumed so far

    // The model's initial state, not triggered, no silence, nothing consumed.
    static VadStreamState initial() { return {VadState::initial(), false, std::nullopt, 0}; }

    friend bool operator==(const VadStreamState&, const VadStreamState&) = default;
};

struct VadStreamEvent {
    enum class Kind { speechStart, speechEnd };

    Kind kind = Kind::speechStart;
    std::int64_t sampleIndex = 0;
    std::optional<double> time;  // seconds, when asked for

    bool isStart() const { return kind == Kind::speechStart; }
    bool isEnd() const { return kind == Kind::speechEnd; }

    friend bool operator==(const VadStreamEvent&, const VadStreamEvent&) = default;
};

struct VadStreamResult {
    VadStreamState state;
    std::optional<VadStreamEvent> event;
    float probability = 0;
};

// One step of the streaming detector: the chunk of `chunkSamples` samples (its own count, before
// the detector pads or cuts it) scored `probability`, with the model state that scoring left.
VadStreamResult advanceVadStream(const VadStreamState& state, VadState modelState, float probability,
                                 std::int64_t chunkSamples, const VadSegmentationConfig& config,
                                 float defaultThreshold, bool returnSeconds, int timeResolution);

// sampleIndex / 16000 seconds rounded to `timeResolution` decimals, halves away from zero.
double vadEventTime(std::int64_t sampleIndex, int timeResolution);

}  // namespace coravox
