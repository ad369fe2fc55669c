/*
 * Builds the settings that turn speaker probabilities into segments, converts between seconds and
 * frame counts, and reads single values out of a chunk's flat arrays. Frame counts are what is
 * stored; the seconds setters and fromSeconds go through one conversion to reach them, and the
 * seconds getters multiply back. Settings and chunk counts are accepted unchecked, so the
 * conversion and the lookups themselves handle NaN, overflow and out-of-range input. The frame
 * duration has to be in place before a seconds setter runs, because the setter divides by it.
 */
#include "engine/diarization/timeline/diarizer_timeline_config.h"
#include "engine/diarization/timeline/diarizer_timeline_arithmetic.h"

#include <cmath>
#include <limits>

namespace coravox {

namespace {

// The two bounds keep p / (1 - p) positive and finite: p = 0 would lead to ln 0, and p = 1 to a
// division by zero. Results therefore stay within about -13.8 and 13.8.
constexpr float kTimelineLogitLower = 1e-6f;
constexpr float kTimelineLogitUpper = 0.999999f;

// Passes the value through unclamped, so -2 stays -2; it exists so that both activity types can be
// served through the same function pointer type.
float timelineSigmoidActivity(float value) { return value; }

float timelineLogitActivity(float value) {
    // NaN has to leave here. It would fail the comparison below, and fmin would then drop it in
    // favour of the upper bound, turning NaN into a strong 13.8.
    if (std::isnan(value)) return value;
    const float p = value <= kTimelineLogitLower ? kTimelineLogitLower : std::fmin(value, kTimelineLogitUpper);
    return std::log(p / (1.0f - p));
}

// A float holds whole numbers exactly only up to 2^24, so beyond 16777216 frames the result is an
// approximation.
float timelineFramesToSeconds(std::int64_t frames, float frameDurationSeconds) {
    return static_cast<float>(frames) * frameDurationSeconds;
}

}  // namespace

std::int64_t diarizerFramesFromSeconds(float seconds, float frameDurationSeconds) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    if (std::isnan(seconds) || std::isnan(frameDurationSeconds)) return 0;
    float quotient;
    if (frameDurationSeconds == 0.0f) {
        // x / 0 without the division: 0 / 0 has no count, anything else is unbounded.
        if (seconds == 0.0f) return 0;
        // signbit tells -0 from +0, which a comparison with 0 cannot. So 1 / -0 goes to minus
        // infinity, as IEEE division would have it, and ends as INT64_MIN below.
        quotient = (std::signbit(seconds) != std::signbit(frameDurationSeconds))
                       ? -std::numeric_limits<float>::infinity()
                       : std::numeric_limits<float>::infinity();
    } else {
        quotient = seconds / frameDurationSeconds;
    }
    // NaN inputs are gone by now; this catches infinity divided by infinity.
    if (std::isnan(quotient)) return 0;
    // std::round moves halves away from zero whatever the rounding mode: 0.2 s at 0.08 s per frame
    // is 2.5 and becomes 3, and -2.5 becomes -3.
    const float rounded = std::round(quotient);
    // 2^63 is exactly representable; anything at or past it does not fit.
    constexpr float kLimit = 9223372036854775808.0f;
    if (rounded >= kLimit) return kMax;
    // Strictly less, unlike the upper check: -2^63 is itself a valid 64-bit value and may reach
    // the cast. Casting a float outside the range would be undefined, so both checks must come
    // first.
    if (rounded < -kLimit) return kMin;
    return static_cast<std::int64_t>(rounded);
}

DiarizerActivityFunction evaluationFunction(DiarizerActivityType type) {
    switch (type) {
        case DiarizerActivityType::logits:
            return &timelineLogitActivity;
        case DiarizerActivityType::sigmoids:
            break;
    }
    // Reached by sigmoids and also by any value outside the enum, so the caller gets a callable
    // pointer in every case.
    return &timelineSigmoidActivity;
}

DiarizerTimelineConfig DiarizerTimelineConfig::fromFrames(
    std::optional<std::int64_t> numSpeakers, std::optional<float> frameDurationSeconds, float onsetThreshold,
    float offsetThreshold, std::int64_t onsetPadFrames, std::int64_t offsetPadFrames, std::int64_t minFramesOn,
    std::int64_t minFramesOff, DiarizerActivityType activityType, std::optional<std::int64_t> maxStoredFrames,
    bool storeSegments) {
    DiarizerTimelineConfig config;
    // Only an absent value is replaced; an explicit 0 or a negative count is kept.
    config.numSpeakers = numSpeakers.value_or(1);
    config.frameDurationSeconds = frameDurationSeconds.value_or(0.08f);
    config.onsetThreshold = onsetThreshold;
    config.offsetThreshold = offsetThreshold;
    config.onsetPadFrames = onsetPadFrames;
    config.offsetPadFrames = offsetPadFrames;
    config.minFramesOn = minFramesOn;
    config.minFramesOff = minFramesOff;
    config.maxStoredFrames = maxStoredFrames;
    config.activityType = activityType;
    config.storeSegments = storeSegments;
    return config;
}

DiarizerTimelineConfig DiarizerTimelineConfig::fromSeconds(
    std::optional<std::int64_t> numSpeakers, std::optional<float> frameDurationSeconds, float onsetThreshold,
    float offsetThreshold, float onsetPadSeconds, float offsetPadSeconds, float minDurationOn, float minDurationOff,
    DiarizerActivityType activityType, std::optional<std::int64_t> maxStoredFrames, bool storeSegments) {
    // The four zeros are placeholders. fromFrames first settles the frame duration, 0.08 if
    // absent, and the setters below then divide by that settled value.
    DiarizerTimelineConfig config = fromFrames(numSpeakers, frameDurationSeconds, onsetThreshold, offsetThreshold, 0, 0,
                                               0, 0, activityType, maxStoredFrames, storeSegments);
    config.setOnsetPadSeconds(onsetPadSeconds);
    config.setOffsetPadSeconds(offsetPadSeconds);
    config.setMinDurationOn(minDurationOn);
    config.setMinDurationOff(minDurationOff);
    return config;
}

DiarizerTimelineConfig DiarizerTimelineConfig::defaults(std::int64_t numSpeakers, float frameDurationSeconds) {
    return fromFrames(numSpeakers, frameDurationSeconds, 0.5f, 0.5f, 0, 0, 0, 0, DiarizerActivityType::sigmoids,
                      std::nullopt, true);
}

DiarizerTimelineConfig DiarizerTimelineConfig::sortformerDefault() {
    // A function-local static is initialised once, even with several threads calling. Returning by
    // value keeps callers from changing the shared preset.
    static const DiarizerTimelineConfig preset = defaults(4, 0.08f);
    return preset;
}

float DiarizerTimelineConfig::onsetPadSeconds() const {
    return timelineFramesToSeconds(onsetPadFrames, frameDurationSeconds);
}
// Only the frame count is kept. 0.12 s at 0.08 s per frame is 1.5, stored as 2 and read back as
// 0.16 s. Changing frameDurationSeconds later does not rescale the count.
void DiarizerTimelineConfig::setOnsetPadSeconds(float seconds) {
    onsetPadFrames = diarizerFramesFromSeconds(seconds, frameDurationSeconds);
}
float DiarizerTimelineConfig::offsetPadSeconds() const {
    return timelineFramesToSeconds(offsetPadFrames, frameDurationSeconds);
}
void DiarizerTimelineConfig::setOffsetPadSeconds(float seconds) {
    offsetPadFrames = diarizerFramesFromSeconds(seconds, frameDurationSeconds);
}
float DiarizerTimelineConfig::minDurationOn() const {
    return timelineFramesToSeconds(minFramesOn, frameDurationSeconds);
}
void DiarizerTimelineConfig::setMinDurationOn(float seconds) {
    minFramesOn = diarizerFramesFromSeconds(seconds, frameDurationSeconds);
}
float DiarizerTimelineConfig::minDurationOff() const {
    return timelineFramesToSeconds(minFramesOff, frameDurationSeconds);
}
void DiarizerTimelineConfig::setMinDurationOff(float seconds) {
    minFramesOff = diarizerFramesFromSeconds(seconds, frameDurationSeconds);
}

// The arrays are taken by value and moved in, so a caller that hands over temporaries pays for no
// copy.
DiarizerChunkResult::DiarizerChunkResult(std::int64_t startFrame, std::vector<float> finalizedPredictions,
                                         std::int64_t finalizedFrameCount, std::vector<float> tentativePredictions,
                                         std::int64_t tentativeFrameCount)
    : finalizedPredictions_(std::move(finalizedPredictions)),
      finalizedFrameCount_(finalizedFrameCount),
      startFrame_(startFrame),
      tentativePredictions_(std::move(tentativePredictions)),
      tentativeFrameCount_(tentativeFrameCount) {}

std::int64_t DiarizerChunkResult::tentativeStartFrame() const {
    // The sum is formed in 128 bits because startFrame_ may be INT64_MAX already; adding 1 then
    // gives INT64_MAX instead of overflowing.
    return timeline_detail::saturate(timeline_detail::Wide(startFrame_) + finalizedFrameCount_);
}

namespace {

// Shared by both lookups. The element is frame * numSpeakers + speaker, so slot 1 of frame 2 with
// 2 speakers is element 5. Frames count from the start of the given array, not from the start of
// the timeline.
float chunkResultLookup(const std::vector<float>& values, std::int64_t frameCount, std::int64_t speaker,
                        std::int64_t frame, std::int64_t numSpeakers) {
    // The slot needs its own check, since slot 2 of 2 would otherwise land on slot 0 of the next
    // frame. Past this line numSpeakers is at least 1 and the offset cannot be negative, which the
    // unsigned cast below relies on.
    if (speaker < 0 || frame < 0 || speaker >= numSpeakers || frame >= frameCount) return 0.0f;
    std::int64_t offset = 0;
    // frameCount is whatever the caller gave, so a huge frame can pass the check above; a product
    // or sum that does not fit is then answered with 0.
    if (__builtin_mul_overflow(frame, numSpeakers, &offset) || __builtin_add_overflow(offset, speaker, &offset)) {
        return 0.0f;
    }
    // Counts stored without checks may promise more than the array holds.
    if (static_cast<std::uint64_t>(offset) >= values.size()) return 0.0f;
    return values[static_cast<std::size_t>(offset)];
}

}  // namespace

float DiarizerChunkResult::probability(std::int64_t speaker, std::int64_t frame, std::int64_t numSpeakers) const {
    return chunkResultLookup(finalizedPredictions_, finalizedFrameCount_, speaker, frame, numSpeakers);
}

float DiarizerChunkResult::tentativeProbability(std::int64_t speaker, std::int64_t frame,
                                                std::int64_t numSpeakers) const {
    return chunkResultLookup(tentativePredictions_, tentativeFrameCount_, speaker, frame, numSpeakers);
}

}  // namespace coravox
