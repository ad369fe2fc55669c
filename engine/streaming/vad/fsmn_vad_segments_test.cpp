#include "engine/streaming/vad/fsmn_vad_segments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace coravox {
namespace {


constexpr float kFsmnVoteSpeech = 0.1f;
constexpr float kFsmnVoteSilence = 0.9f;

// Runs of equal frame scores, one after another.
std::vector<float> fsmnRuns(const std::vector<std::pair<float, std::int64_t>>& runs) {
    std::vector<float> scores;
    for (const auto& [score, frames] : runs) scores.insert(scores.end(), static_cast<std::size_t>(frames), score);
    return scores;
}

// `periods` × 20 frames: 14 speech frames, then `fifteenth`, then 5 silence frames, so that
// every 20 consecutive frames hold 14 speech frames plus whatever `fifteenth` counts as.
std::vector<float> fsmnFifteenOfTwenty(float fifteenth, int periods) {
    std::vector<float> scores;
    for (int p = 0; p < periods; ++p) {
        scores.insert(scores.end(), 14, kFsmnVoteSpeech);
        scores.push_back(fifteenth);
        scores.insert(scores.end(), 5, kFsmnVoteSilence);
    }
    return scores;
}

TEST(FsmnVadSegmentsTest, TheVotesStartAndEndSegments) {
    struct Case {
        std::string name;
        std::vector<float> scores;
        std::vector<FsmnVadSegment> segments;
    };
    const std::vector<Case> cases{
        {"no frames", {}, {}},
        {"silence only", fsmnRuns({{kFsmnVoteSilence, 500}}), {}},
        {"14 speech frames never start", fsmnRuns({{kFsmnVoteSpeech, 14}, {kFsmnVoteSilence, 100}}), {}},
        // 15 votes at frame 20; 20 − 35 is below 0. The 5th silent frame (304) begins the pause,
        // whose 80th frame (383) ends the segment 70 frames earlier.
        {"a segment starting at frame 20 starts at 0 ms", fsmnRuns({{kFsmnVoteSilence, 6}, {kFsmnVoteSpeech, 294}, {kFsmnVoteSilence, 200}}),
         {{0, 3130}}},
        // Started at frame 100 by the 15th speech frame: 35 frames of lead.
        {"lead of 35 frames", fsmnRuns({{kFsmnVoteSilence, 86}, {kFsmnVoteSpeech, 314}, {kFsmnVoteSilence, 200}}), {{650, 4130}}},
        {"speech to the end", fsmnRuns({{kFsmnVoteSpeech, 300}}), {{0, 3000}}},
        // In a pause of 46 frames at the last frame: it ends at F × 10 ms.
        {"speech to the end inside a short pause", fsmnRuns({{kFsmnVoteSilence, 86}, {kFsmnVoteSpeech, 314}, {kFsmnVoteSilence, 50}}),
         {{650, 4500}}},
        // The pause is counted in votes: from the 5th silent frame until 15 of the last 20 are
        // speech again, so 69 silent frames make a pause of 79 frames and 70 one of 80.
        {"a pause of 79 frames", fsmnRuns({{kFsmnVoteSpeech, 100}, {kFsmnVoteSilence, 69}, {kFsmnVoteSpeech, 100}, {kFsmnVoteSilence, 200}}),
         {{0, 2820}}},
        {"a pause of 80 frames", fsmnRuns({{kFsmnVoteSpeech, 100}, {kFsmnVoteSilence, 70}, {kFsmnVoteSpeech, 100}, {kFsmnVoteSilence, 200}}),
         {{0, 1130}, {1490, 2830}}},
        {"two segments", fsmnRuns({{kFsmnVoteSpeech, 100}, {kFsmnVoteSilence, 200}, {kFsmnVoteSpeech, 100}, {kFsmnVoteSilence, 200}}),
         {{0, 1130}, {2790, 4130}}},
        // Exactly 15 of every 20: speaking and pause alternate frame by frame (odd frames pause),
        // so no pause reaches 80 frames however long it goes on.
        {"15 of every 20 never pauses long enough", fsmnFifteenOfTwenty(kFsmnVoteSpeech, 200), {{0, 40000}}},
        // After it, the pause that the odd last frame began reaches its 80th frame at 4078.
        {"15 of every 20, then silence", [] {
             std::vector<float> scores = fsmnFifteenOfTwenty(kFsmnVoteSpeech, 200);
             scores.insert(scores.end(), 100, kFsmnVoteSilence);
             return scores;
         }(),
         {{0, 40080}}},
    };
    for (const Case& c : cases) EXPECT_EQ(FsmnVadDetection::segments(c.scores), c.segments) << c.name;
}

TEST(FsmnVadSegmentsTest, ASilenceScoreOfExactlyTheLimitIsSpeechAndNaNIsSilence) {
    // The fifteenth vote of every 20 frames decides whether speech ever starts.
    struct Case {
        float fifteenth;
        bool speech;
    };
    const std::vector<Case> cases{
        {0.2f, true},
        {0.0f, true},
        {-1.0f, true},
        {std::nextafter(0.2f, 1.0f), false},
        {std::numeric_limits<float>::quiet_NaN(), false},
        {std::numeric_limits<float>::infinity(), false},
    };
    for (const Case& c : cases) {
        const std::vector<FsmnVadSegment> expected =
            c.speech ? std::vector<FsmnVadSegment>{{0, 2000}} : std::vector<FsmnVadSegment>{};
        EXPECT_EQ(FsmnVadDetection::segments(fsmnFifteenOfTwenty(c.fifteenth, 10)), expected) << c.fifteenth;
    }
    EXPECT_EQ(FsmnVadDetection::segments(fsmnRuns({{0.2f, 100}})), (std::vector<FsmnVadSegment>{{0, 1000}}));
    EXPECT_EQ(FsmnVadDetection::segments(fsmnRuns({{std::numeric_limits<float>::quiet_NaN(), 100}})),
              std::vector<FsmnVadSegment>{});
}

TEST(FsmnVadSegmentsTest, SegmentsLongerThanSixtySecondsAreCut) {
    // 70 s of speech: cut at frame 6000; frame 6001 starts again, its lead-in held at the cut.
    EXPECT_EQ(FsmnVadDetection::segments(fsmnRuns({{kFsmnVoteSpeech, 7000}})),
              (std::vector<FsmnVadSegment>{{0, 60000}, {60000, 70000}}));
    // The cut counts from the segment's lead-in start: started at frame 300 from 265.
    EXPECT_EQ(FsmnVadDetection::segments(fsmnRuns({{kFsmnVoteSilence, 286}, {kFsmnVoteSpeech, 6500}, {kFsmnVoteSilence, 100}})),
              (std::vector<FsmnVadSegment>{{2650, 62650}, {62650, 67990}}));
}

TEST(FsmnVadSegmentsTest, BucketsAreTheFirstThatHoldTheFrames) {
    const std::vector<std::pair<std::int64_t, std::int64_t>> cases{
        {0, 512},     {1, 512},     {512, 512},   {513, 1024},  {1024, 1024},
        {2048, 2048}, {2049, 3072}, {3072, 3072}, {3073, 3072},
    };
    for (const auto& [frames, bucket] : cases) EXPECT_EQ(FsmnVadDetection::bucketFor(frames), bucket) << frames;
}

// Scores of a window as a model with one frame per 160 samples gives them (rounded down or up):
// each score is the absolute frame index, so the joined list shows duplicates and gaps.
struct FsmnWindowLog {
    std::vector<std::pair<std::int64_t, std::int64_t>> windows;
    bool roundUp = false;
    std::optional<std::size_t> firstWindowFrames;  // a first window that gives only this many

    FsmnVadDetection::WindowScorer scorer() {
        return [this](std::int64_t begin, std::int64_t end) {
            windows.emplace_back(begin, end);
            std::int64_t frames = roundUp ? (end - begin + 159) / 160 : (end - begin) / 160;
            if (windows.size() == 1 && firstWindowFrames) frames = static_cast<std::int64_t>(*firstWindowFrames);
            std::vector<float> scores(static_cast<std::size_t>(frames));
            std::iota(scores.begin(), scores.end(), static_cast<float>(begin / 160));
            return scores;
        };
    }
};

TEST(FsmnVadSegmentsTest, LongRecordingsAreScoredInOverlappingWindows) {
    using Windows = std::vector<std::pair<std::int64_t, std::int64_t>>;
    struct Case {
        std::int64_t samples;
        bool roundUp;
        std::optional<std::size_t> firstWindowFrames;
        Windows windows;
        std::int64_t frames;  // scores 0 … frames − 1, each once
    };
    const std::vector<Case> cases{
        {0, false, {}, {}, 0},
        {159, false, {}, {{0, 159}}, 0},
        {1000, false, {}, {{0, 1000}}, 6},
        {488'320, false, {}, {{0, 488'320}}, 3052},
        // The second window starts 2 frames before the 3052 scored frames end; its 2 frames are
        // both overlap, so nothing is added.
        {488'321, false, {}, {{0, 488'320}, {488'000, 488'321}}, 3052},
        // Rounded up it gives 3 frames: the first 2 are dropped, frame 3052 is added.
        {488'321, true, {}, {{0, 488'320}, {488'000, 488'321}}, 3053},
        {1'000'000, false, {}, {{0, 488'320}, {488'000, 976'320}, {976'000, 1'000'000}}, 6250},
        // A first window of 2 or 1 frames cannot move the next start past its own: scoring stops.
        {1'000'000, false, 2, {{0, 488'320}}, 2},
        {1'000'000, false, 1, {{0, 488'320}}, 1},
        {1'000'000, false, 0, {{0, 488'320}}, 0},
        {1'000'000, false, 3, {{0, 488'320}, {160, 488'480}, {488'160, 976'480}, {976'160, 1'000'000}}, 6250},
    };
    for (const Case& c : cases) {
        FsmnWindowLog log;
        log.roundUp = c.roundUp;
        log.firstWindowFrames = c.firstWindowFrames;
        const std::vector<float> scores = FsmnVadDetection::frameScores(c.samples, log.scorer());
        std::vector<float> expected(static_cast<std::size_t>(c.frames));
        std::iota(expected.begin(), expected.end(), 0.0f);
        EXPECT_EQ(log.windows, c.windows) << c.samples;
        EXPECT_EQ(scores, expected) << c.samples;
    }
}

TEST(FsmnVadSegmentsTest, AWindowErrorEndsTheScoring) {
    int calls = 0;
    EXPECT_THROW(FsmnVadDetection::frameScores(1'000'000,
                                        [&](std::int64_t begin, std::int64_t end) -> std::vector<float> {
                                            if (++calls == 2) throw std::runtime_error("window failed");
                                            return std::vector<float>(static_cast<std::size_t>((end - begin) / 160));
                                        }),
                 std::runtime_error);
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace coravox
