// Readers of the timeline and of its speakers while a writer feeds it; meant to run under
// ThreadSanitizer as well (-DVELMAR_TSAN=ON).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/diarization/timeline/diarizer_timeline.h"

namespace coravox {
namespace {

// Both the writer's frame layout and the readers' divisibility checks rest on this count: a frame
// is 4 consecutive values, one per slot.
constexpr std::int64_t kConcurrencySlots = 4;

// Speech turns: each slot flips between silence and speech now and then; values near 0.85 while
// speaking, near 0.1 otherwise, with some noise.
class TurnTaking {
public:
    explicit TurnTaking(unsigned seed) : rng_(seed), speaking_(kConcurrencySlots, false) {}

    // Returns count frames, frame-major with slot 0 first. The speaking flags outlive the call, so
    // a turn can run across chunk borders. With a 0.04 chance of a flip per slot and frame, a turn
    // lasts 25 frames on average.
    std::vector<float> frames(std::int64_t count) {
        std::vector<float> out;
        out.reserve(static_cast<std::size_t>(count * kConcurrencySlots));
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (std::int64_t f = 0; f < count; ++f) {
            for (std::int64_t s = 0; s < kConcurrencySlots; ++s) {
                if (unit(rng_) < 0.04f) speaking_[static_cast<std::size_t>(s)] = !speaking_[static_cast<std::size_t>(s)];
                const float noise = (unit(rng_) - 0.5f) * 0.3f;
                // The noise lies between -0.15 and 0.15, so speech stays at about 0.70 to 1.0 and
                // silence at about -0.05 to 0.25. Neither range touches the thresholds 0.4 and 0.5
                // set below, so noise alone cannot start or end a turn.
                out.push_back((speaking_[static_cast<std::size_t>(s)] ? 0.85f : 0.1f) + noise);
            }
        }
        return out;
    }

private:
    std::mt19937 rng_;
    std::vector<bool> speaking_;
};

DiarizerTimelineConfig concurrencyConfig() {
    auto config = DiarizerTimelineConfig::defaults(kConcurrencySlots, 0.08f);
    config.onsetThreshold = 0.5f;
    config.offsetThreshold = 0.4f;
    config.onsetPadFrames = 1;
    config.offsetPadFrames = 1;
    config.minFramesOn = 2;
    config.minFramesOff = 3;
    // 100 frames of 4 slots make 400 values, the limit the readers check. It is far below the
    // frames fed, so trimming happens while they read.
    config.maxStoredFrames = 100;
    return config;
}

TEST(DiarizerTimelineConcurrency, ReadersSeeConsistentSpeakersWhileTheTimelineUpdates) {
    auto timeline = std::make_shared<DiarizerTimeline>(concurrencyConfig());
    constexpr int kChunks = 1500;
    std::atomic<bool> done{false};
    std::atomic<int> violations{0};
    std::atomic<long> reads{0};

    // These three plain locals belong to the writer thread until it is joined; the main thread
    // reads them only afterwards, which is why they need no lock.
    std::map<std::int64_t, std::vector<DiarizerSegment>> reportedFinal;
    std::vector<DiarizerSegment> lastTentative;
    std::int64_t fedFrames = 0;
    std::thread writer([&] {
        TurnTaking turns(2024);
        for (int chunk = 0; chunk < kChunks; ++chunk) {
            const std::int64_t finalizedFrames = chunk % 2 == 0 ? 12 : 13;
            // Both frames() calls draw from one generator, and C++ leaves their order open. The
            // checks at the end hold either way, because they compare against what the updates
            // reported and not against fixed segments.
            auto update = timeline->addPredictions(turns.frames(finalizedFrames), turns.frames(6));
            for (const auto& segment : update.finalizedSegments) reportedFinal[segment.speakerIndex].push_back(segment);
            lastTentative = update.tentativeSegments;
            fedFrames += finalizedFrames;
        }
        done = true;
    });

    auto reader = [&] {
        std::int64_t lastFinalized = 0;
        while (!done) {
            // The finalized count must be read before the total. In the other order an update
            // could fall between the reads: a total of 12 + 6 = 18 followed by 12 + 13 = 25
            // finalized frames would look like a violation.
            const std::int64_t finalized = timeline->numFinalizedFrames();
            const std::int64_t frames = timeline->numFrames();
            if (finalized < lastFinalized || frames < finalized) ++violations;
            lastFinalized = finalized;
            if (timeline->duration() < 0.0f || timeline->finalizedDuration() < 0.0f) ++violations;
            (void)timeline->hasSegments();
            (void)timeline->probability(1, finalized - 1);
            (void)timeline->tentativeProbability(2, finalized);
            const auto stored = timeline->finalizedPredictions();
            if (stored.size() > 400 || stored.size() % kConcurrencySlots != 0) ++violations;
            if (timeline->tentativePredictions().size() % kConcurrencySlots != 0) ++violations;

            for (const auto& [slot, speaker] : timeline->speakers()) {
                const auto segments = speaker->finalizedSegments();
                // Neighbouring segments must leave a gap: a start equal to the previous end
                // already counts as a violation.
                for (std::size_t i = 1; i < segments.size(); ++i)
                    if (segments[i].startFrame <= segments[i - 1].endFrame) ++violations;
                for (const auto& segment : segments)
                    if (segment.speakerIndex != slot || segment.endFrame <= segment.startFrame) ++violations;
                // An update may land between any two of these calls, so each value is checked
                // alone and not against another.
                if (speaker->speechDuration() < 0.0f || speaker->numSpeechFrames() < 0) ++violations;
                if (speaker->segmentCount() < 0 || speaker->tentativeSegments().size() > 4) ++violations;
                (void)speaker->lastSegment();
                (void)speaker->description();
            }
            const auto snapshot = timeline->takeSnapshot();
            if (snapshot.scratches.size() != kConcurrencySlots) ++violations;
            ++reads;
        }
    };
    // Renames take the timeline's lock and then a speaker's, as the updates do.
    std::thread renamer([&] {
        int round = 0;
        while (!done) {
            timeline->upsertSpeaker("Speaker " + std::to_string(round % 7), round % kConcurrencySlots);
            ++round;
        }
    });
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) readers.emplace_back(reader);
    // Only the writer sets done, so the other loops end after its last chunk. All threads must be
    // joined before the plain locals are read, and before the locals they capture by reference go
    // away.
    writer.join();
    renamer.join();
    for (auto& thread : readers) thread.join();

    EXPECT_EQ(violations.load(), 0);
    // Guards against an empty pass, where no reader finished a single round.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(timeline->numFinalizedFrames(), fedFrames);
    // 750 pairs of chunks with 12 + 13 frames give 18750.
    EXPECT_EQ(fedFrames, 1500 / 2 * 25);
    const auto speakers = timeline->speakers();
    ASSERT_EQ(speakers.size(), static_cast<std::size_t>(kConcurrencySlots));
    std::size_t tentativeCount = 0;
    for (const auto& [slot, speaker] : speakers) {
        const auto finalized = speaker->finalizedSegments();
        ASSERT_FALSE(finalized.empty()) << slot;
        // A slot that was never reported gets an empty list here, so the size check below fails
        // for it instead of reading past the end.
        const auto& expected = reportedFinal[slot];
        ASSERT_EQ(finalized.size(), expected.size()) << slot;
        for (std::size_t i = 0; i < finalized.size(); ++i) {
            EXPECT_EQ(finalized[i].id(), expected[i].id());
            EXPECT_EQ(finalized[i], expected[i]);
        }
        tentativeCount += static_cast<std::size_t>(speaker->tentativeSegmentCount());
    }
    // Only the last update counts here: tentative segments of earlier chunks must have been
    // replaced, not accumulated.
    EXPECT_EQ(tentativeCount, lastTentative.size());
}

}  // namespace
}  // namespace coravox
