#include "engine/streaming/vad/fsmn_vad_segments.h"

#include <algorithm>

namespace coravox::FsmnVadDetection {
namespace {

enum class FsmnVoteMode { idle, speaking, pause };

// The last `voteWindow` speech decisions and how many of them are speech.
class FsmnVoteRing {
public:
    int push(int decision) {
        sum_ += decision - ring_[next_];
        ring_[next_] = decision;
        next_ = (next_ + 1) % voteWindow;
        return sum_;
    }

private:
    std::array<int, voteWindow> ring_{};
    int next_ = 0;
    int sum_ = 0;
};

FsmnVadSegment fsmnSegmentOf(std::int64_t beginFrame, std::int64_t endFrame) {
    return {beginFrame * frameMs, endFrame * frameMs};
}

}  // namespace

std::int64_t bucketFor(std::int64_t frames) {
    for (const std::int64_t bucket : frameBuckets) {
        if (bucket >= frames) return bucket;
    }
    return largestBucket;
}

std::vector<float> frameScores(std::int64_t sampleCount, const WindowScorer& scoreWindow) {
    std::vector<float> scores;
    if (sampleCount < 1) return scores;
    std::int64_t begin = 0;
    for (bool first = true;; first = false) {
        const std::int64_t end = std::min(sampleCount, begin + windowSamples);
        const std::vector<float> window = scoreWindow(begin, end);
        const std::size_t skip = first ? 0 : static_cast<std::size_t>(windowOverlapFrames);
        if (window.size() <= skip) break;
        scores.insert(scores.end(), window.begin() + static_cast<std::ptrdiff_t>(skip), window.end());
        if (begin + windowSamples >= sampleCount) break;
        const std::int64_t next = (static_cast<std::int64_t>(scores.size()) - windowOverlapFrames) * frameStep;
        // A first window of one or two frames would send the next one back to (or before) its own
        // start: scoring the same audio again, or samples before the first.
        if (next <= begin || next >= sampleCount) break;
        begin = next;
    }
    return scores;
}

std::vector<FsmnVadSegment> segments(std::span<const float> scores) {
    std::vector<FsmnVadSegment> found;
    const auto frameCount = static_cast<std::int64_t>(scores.size());
    FsmnVoteRing ring;
    FsmnVoteMode mode = FsmnVoteMode::idle;
    std::int64_t begin = 0;
    std::int64_t pause = 0;
    // Where the last segment ended: a lead-in never reaches back into it, which after a cut
    // would hand the same audio to two segments.
    std::int64_t lastEnd = 0;
    for (std::int64_t f = 0; f < frameCount; ++f) {
        // NaN compares false: a silence frame.
        const int speech = scores[static_cast<std::size_t>(f)] <= silenceScoreLimit ? 1 : 0;
        const int votes = ring.push(speech);
        switch (mode) {
            case FsmnVoteMode::idle:
                if (votes < startVotes) continue;
                begin = std::max(lastEnd, f - startLeadFrames);
                pause = 0;
                mode = FsmnVoteMode::speaking;
                break;
            case FsmnVoteMode::speaking:
                if (votes < stayVotes) {
                    ++pause;
                    mode = FsmnVoteMode::pause;
                } else {
                    pause = 0;
                }
                break;
            case FsmnVoteMode::pause:
                if (votes >= startVotes) {
                    pause = 0;
                    mode = FsmnVoteMode::speaking;
                    break;
                }
                if (++pause >= endPauseFrames) {
                    found.push_back(fsmnSegmentOf(begin, f - endLagFrames));
                    lastEnd = f - endLagFrames;
                    mode = FsmnVoteMode::idle;
                    continue;
                }
                break;
        }
        if (f - begin >= longestSegmentFrames) {
            found.push_back(fsmnSegmentOf(begin, f));
            lastEnd = f;
            mode = FsmnVoteMode::idle;
        } else if (f == frameCount - 1) {
            found.push_back(fsmnSegmentOf(begin, frameCount));
        }
    }
    return found;
}

}  // namespace coravox::FsmnVadDetection
