#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// The arithmetic of the FSMN voice-activity detector that needs no model: which stretches of a
// recording are scored in one pass, how the per-window frame scores join into one list, and the
// vote machine that turns per-frame silence scores into speech segments.
namespace coravox {

// One stretch of speech, in milliseconds from the start of the audio.
struct FsmnVadSegment {
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;

    friend bool operator==(const FsmnVadSegment&, const FsmnVadSegment&) = default;
};

namespace FsmnVadDetection {

inline constexpr std::int64_t windowSamples = 488'320;  // 30.52 s in one scorer pass
inline constexpr std::int64_t frameStep = 160;          // 10 ms a frame
inline constexpr std::int64_t frameMs = 10;
inline constexpr std::int64_t windowOverlapFrames = 2;
inline constexpr std::array<std::int64_t, 4> frameBuckets{512, 1024, 2048, 3072};
inline constexpr std::int64_t largestBucket = 3072;
inline constexpr std::int64_t featureDim = 400;
inline constexpr float waveformScale = 32768.0f;  // full scale becomes the 16-bit range
// Compared in single precision: a score of exactly 0.2 as the model writes it is speech.
inline constexpr float silenceScoreLimit = 0.2f;
inline constexpr int voteWindow = 20;
inline constexpr int startVotes = 15;
inline constexpr int stayVotes = 16;
inline constexpr std::int64_t startLeadFrames = 35;
inline constexpr std::int64_t endPauseFrames = 80;
inline constexpr std::int64_t endLagFrames = 70;
inline constexpr std::int64_t longestSegmentFrames = 6000;

// The first bucket holding `frames`, else the largest one.
std::int64_t bucketFor(std::int64_t frames);

// Scores the samples [begin, end) of the recording; one silence score per feature frame.
using WindowScorer = std::function<std::vector<float>(std::int64_t begin, std::int64_t end)>;

// The frame scores of a recording of `sampleCount` samples, scored window by window: each later
// window starts two frames before the end of the frames scored so far, and its first two scores
// are dropped, so every frame appears once. Scoring stops at the end of the audio, when a later
// window gives no more than the two overlap scores, or when a window gives so few scores that
// the next one could not start after it. Errors of `scoreWindow` pass on.
std::vector<float> frameScores(std::int64_t sampleCount, const WindowScorer& scoreWindow);

// The speech segments of frame scores s[0] … s[F − 1] (silence score ≤ 0.2 is a speech frame,
// NaN a silence frame), in time order. A segment starts 35 frames before the frame where 15 of
// the last 20 decisions were speech (not before 0), ends 70 frames before the 80th frame of a
// pause, is cut after 6000 frames, and speech reaching the last frame ends at F × 10 ms. A segment
// that follows a cut starts at the cut: its lead-in never reaches into the segment before it.
std::vector<FsmnVadSegment> segments(std::span<const float> scores);

}  // namespace FsmnVadDetection

}  // namespace coravox
