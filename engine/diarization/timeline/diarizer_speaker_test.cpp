/*
 * Checks a speaker that keeps its segments in two lists, finalized and tentative, and the calls
 * that append to them, pop from them, merge them, and save or restore them. The single-threaded
 * cases follow segments by id, or by value where only the frames matter. The last case shares one
 * speaker between threads and balances what was appended against what was popped and what is left.
 */
#include "engine/diarization/timeline/diarizer_speaker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace coravox {
namespace {

DiarizerSegment speakerSegment(std::int64_t start, std::int64_t end, bool finalized = false, std::int64_t slot = 0) {
    return DiarizerSegment(slot, start, end, finalized, 0.08f);
}

std::shared_ptr<DiarizerSpeaker> speakerHolding(std::vector<DiarizerSegment> finalized,
                                                std::vector<DiarizerSegment> tentative) {
    // Index 2 is fixed here, and later checks of index() count on it, for example after a reset or
    // a rollback.
    auto speaker = std::make_shared<DiarizerSpeaker>(platform::Uuid::random(), 2);
    speaker->setFinalizedSegments(std::move(finalized));
    speaker->setTentativeSegments(std::move(tentative));
    return speaker;
}

TEST(DiarizerSpeakerTest, CreationAndDescription) {
    const auto id = platform::Uuid::random();
    DiarizerSpeaker speaker(id, 2);
    EXPECT_EQ(speaker.id(), id);
    EXPECT_EQ(speaker.index(), 2);
    EXPECT_FALSE(speaker.name().has_value());
    EXPECT_FALSE(speaker.hasSegments());
    EXPECT_EQ(speaker.segmentCount(), 0);
    EXPECT_FALSE(speaker.lastSegment().has_value());
    EXPECT_EQ(speaker.description(), "Speaker 2");

    speaker.rename("Alice");
    EXPECT_EQ(speaker.name(), "Alice");
    EXPECT_EQ(speaker.description(), "Alice");
    speaker.rename(std::nullopt);
    EXPECT_EQ(speaker.description(), "Speaker 2");

    speaker.setName("Bob");
    speaker.reassign(5);
    EXPECT_EQ(speaker.description(), "Bob");
    EXPECT_EQ(speaker.index(), 5);
    speaker.setIndex(1);
    EXPECT_EQ(speaker.index(), 1);

    EXPECT_EQ(DiarizerSpeaker(id, 0, "Carol").name(), "Carol");
}

TEST(DiarizerSpeakerTest, ListsAreCopiesAndSettersReplace) {
    const auto speaker = speakerHolding({speakerSegment(0, 4, true)}, {speakerSegment(5, 6)});
    // The getter returns a copy, so the push and the edit below change only the local vector until
    // it is handed to the setter.
    auto finalized = speaker->finalizedSegments();
    finalized.push_back(speakerSegment(7, 8, true));
    finalized[0].endFrame = 99;
    // The expected segment is built with the finalized flag false while the stored one has it
    // true, so this comparison holds only if == leaves the flag out.
    EXPECT_EQ(speaker->finalizedSegments(), std::vector<DiarizerSegment>{speakerSegment(0, 4)});
    speaker->setFinalizedSegments(finalized);
    EXPECT_EQ(speaker->finalizedSegments(),
              (std::vector<DiarizerSegment>{speakerSegment(0, 99), speakerSegment(7, 8)}));
    speaker->setTentativeSegments({});
    EXPECT_EQ(speaker->tentativeSegmentCount(), 0);
    EXPECT_EQ(speaker->segmentCount(), 2);
}

// Only append reads the flag to choose a list. appendTentative takes a segment flagged finalized
// and appendFinalized one flagged tentative, each into the list it names. The four calls end with
// two segments on each side.
TEST(DiarizerSpeakerTest, AppendFilesByFlagOnlyInAppend) {
    DiarizerSpeaker speaker(platform::Uuid::random(), 0);
    const auto finalized = speakerSegment(0, 3, true, 7);  // the slot need not match
    speaker.append(finalized);
    EXPECT_EQ(speaker.finalizedSegmentCount(), 1);
    EXPECT_EQ(speaker.tentativeSegmentCount(), 0);
    speaker.appendTentative(finalized);
    EXPECT_EQ(speaker.tentativeSegmentCount(), 1);
    speaker.append(speakerSegment(4, 5, false));
    EXPECT_EQ(speaker.tentativeSegmentCount(), 2);
    speaker.appendFinalized(speakerSegment(6, 7, false));
    EXPECT_EQ(speaker.finalizedSegmentCount(), 2);
    EXPECT_EQ(speaker.segmentCount(), 4);
    EXPECT_TRUE(speaker.hasSegments());
    EXPECT_EQ(speaker.finalizedSegments()[0].speakerIndex, 7);
}

// The finalized list is reached only once the tentative one is empty, so the pops here give b,
// then a, then nothing.
TEST(DiarizerSpeakerTest, LastSegmentAndPopLastPreferTheTentativeList) {
    const auto a = speakerSegment(0, 4, true);
    const auto b = speakerSegment(5, 8);
    const auto speaker = speakerHolding({a}, {b});
    EXPECT_EQ(speaker->lastSegment()->id(), b.id());
    EXPECT_EQ(speaker->popLast()->id(), b.id());
    EXPECT_EQ(speaker->lastSegment()->id(), a.id());
    EXPECT_EQ(speaker->popLast()->id(), a.id());
    EXPECT_FALSE(speaker->popLast().has_value());
    EXPECT_FALSE(speaker->lastSegment().has_value());
}

TEST(DiarizerSpeakerTest, PopFromOneList) {
    struct Row {
        const char* what;
        int call;  // 0 tentative, 1 finalized, 2 popLast(true), 3 popLast(false)
        bool fromFinalized;
    };
    const std::vector<Row> rows{
        {"popLastTentative", 0, false},
        {"popLastFinalized", 1, true},
        {"popLast(fromFinalized: true)", 2, true},
        {"popLast(fromFinalized: false)", 3, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto f1 = speakerSegment(0, 1, true), f2 = speakerSegment(1, 2, true), t1 = speakerSegment(2, 3),
                   t2 = speakerSegment(3, 4);
        const auto speaker = speakerHolding({f1, f2}, {t1, t2});
        // The return type is deduced, so every branch has to return the same type of optional.
        auto pop = [&] {
            switch (row.call) {
                case 0:
                    return speaker->popLastTentative();
                case 1:
                    return speaker->popLastFinalized();
                case 2:
                    return speaker->popLast(true);
                default:
                    return speaker->popLast(false);
            }
        };
        const auto& expectedFirst = row.fromFinalized ? f2 : t2;
        const auto& expectedSecond = row.fromFinalized ? f1 : t1;
        EXPECT_EQ(pop()->id(), expectedFirst.id());
        EXPECT_EQ(pop()->id(), expectedSecond.id());
        // Two pops empty the chosen list, and the third must return nothing rather than fall back
        // on the other list, which still holds two segments.
        EXPECT_FALSE(pop().has_value());
        // The other list is untouched.
        EXPECT_EQ(row.fromFinalized ? speaker->tentativeSegmentCount() : speaker->finalizedSegmentCount(), 2);
    }
}

// The predicate sees one candidate per call: the last tentative segment or, without one, the last
// finalized one. If it says no, nothing is removed and no earlier segment is tried.
TEST(DiarizerSpeakerTest, PopLastIfRemovesOnlyWhatThePredicateAccepts) {
    const auto a = speakerSegment(0, 4, true);
    const auto b = speakerSegment(10, 12);
    const auto speaker = speakerHolding({a}, {b});

    std::vector<platform::Uuid> seen;
    // Builds a predicate for a threshold frame that also records each id it is asked about, so the
    // test can check which segments were offered and how often.
    auto startsAtOrAfter = [&seen](std::int64_t frame) {
        return [&seen, frame](const DiarizerSegment& candidate) {
            seen.push_back(candidate.id());
            return candidate.startFrame >= frame;
        };
    };
    // b starts at frame 10, which is below 11, so it is refused, and the search does not go on to
    // a.
    EXPECT_FALSE(speaker->popLast(startsAtOrAfter(11)).has_value());
    EXPECT_EQ(speaker->finalizedSegmentCount(), 1);
    EXPECT_EQ(speaker->tentativeSegmentCount(), 1);
    EXPECT_EQ(speaker->popLast(startsAtOrAfter(10))->id(), b.id());
    EXPECT_EQ(speaker->tentativeSegmentCount(), 0);
    // With no tentative segment the candidate is the last finalized one.
    EXPECT_EQ(speaker->popLast(startsAtOrAfter(0))->id(), a.id());
    EXPECT_EQ(seen, (std::vector<platform::Uuid>{b.id(), b.id(), a.id()}));
    // No candidate: the predicate is not asked.
    EXPECT_FALSE(speaker->popLast(startsAtOrAfter(0)).has_value());
    EXPECT_EQ(seen.size(), 3u);
}

TEST(DiarizerSpeakerTest, PopLastIfPassesAThrowOnWithNothingChangedAndTheLockFree) {
    const auto speaker = speakerHolding({speakerSegment(0, 4, true)}, {speakerSegment(5, 8)});
    // The explicit bool return type is needed because the body only throws, and the deduced type
    // would be void.
    EXPECT_THROW(speaker->popLast([](const DiarizerSegment&) -> bool { throw std::runtime_error("no"); }),
                 std::runtime_error);
    // A lock kept after the throw would block these calls forever.
    EXPECT_EQ(speaker->finalizedSegmentCount(), 1);
    EXPECT_EQ(speaker->tentativeSegmentCount(), 1);
    EXPECT_EQ(speaker->tentativeSegments()[0], speakerSegment(5, 8));
    EXPECT_EQ(speaker->popLast([](const DiarizerSegment&) { return true; }), speakerSegment(5, 8));
}

// finalize appends the tentative list behind the finalized one, so a, b, c keep their order. It
// moves segments without setting their flag: b ends up in the finalized list with isFinalized
// still false, so the flag alone does not tell which list a segment is in.
TEST(DiarizerSpeakerTest, FinalizeMovesTentativeSegmentsInOrderKeepingTheirFlags) {
    const auto a = speakerSegment(0, 2, true), b = speakerSegment(3, 4, false), c = speakerSegment(5, 9, false);
    const auto speaker = speakerHolding({a}, {b, c});
    speaker->finalize();
    const auto finalized = speaker->finalizedSegments();
    ASSERT_EQ(finalized.size(), 3u);
    EXPECT_EQ(finalized[0].id(), a.id());
    EXPECT_EQ(finalized[1].id(), b.id());
    EXPECT_EQ(finalized[2].id(), c.id());
    EXPECT_FALSE(finalized[1].isFinalized);
    EXPECT_EQ(speaker->tentativeSegmentCount(), 0);
}

TEST(DiarizerSpeakerTest, ResetAndClearTentative) {
    const auto speaker =
        speakerHolding({speakerSegment(0, 2, true)}, std::vector<DiarizerSegment>(16, speakerSegment(3, 4)));
    speaker->rename("Dana");
    const auto id = speaker->id();

    speaker->clearTentative(true);
    EXPECT_EQ(speaker->tentativeSegmentCount(), 0);
    EXPECT_EQ(speaker->finalizedSegmentCount(), 1);

    speaker->appendTentative(speakerSegment(5, 6));
    speaker->clearTentative(false);
    EXPECT_EQ(speaker->tentativeSegmentCount(), 0);

    speaker->appendTentative(speakerSegment(5, 6));
    // reset empties both lists but keeps what identifies the speaker: id, name and index.
    speaker->reset();
    EXPECT_FALSE(speaker->hasSegments());
    EXPECT_EQ(speaker->id(), id);
    EXPECT_EQ(speaker->name(), "Dana");
    EXPECT_EQ(speaker->index(), 2);
}

TEST(DiarizerSpeakerTest, RollbackRestoresSlotListsAndOptionallyTheName) {
    struct Row {
        bool keepingName;
        // The name expected after the rollback: the current "New" when it is kept, the snapshot's
        // "Old" when it is not.
        std::optional<std::string> name;
    };
    const std::vector<Row> rows{{true, "New"}, {false, "Old"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.keepingName);
        const auto speaker = speakerHolding({speakerSegment(0, 2, true)}, {speakerSegment(3, 4)});
        speaker->rename("Old");
        const auto id = speaker->id();
        const auto snapshot = speaker->takeSnapshot();
        EXPECT_EQ(snapshot.name(), "Old");
        EXPECT_EQ(snapshot.index(), 2);

        // Changes everything the snapshot covers: the name, the index from 2 to 6, and the lists,
        // which go from one segment each to three finalized and none tentative. The rollback has
        // to undo all of it, apart from the name in the first row.
        speaker->rename("New");
        speaker->reassign(6);
        speaker->finalize();
        speaker->appendFinalized(speakerSegment(8, 9, true));
        speaker->rollback(snapshot, row.keepingName);

        EXPECT_EQ(speaker->name(), row.name);
        EXPECT_EQ(speaker->index(), 2);
        EXPECT_EQ(speaker->finalizedSegments(), std::vector<DiarizerSegment>{speakerSegment(0, 2)});
        EXPECT_EQ(speaker->tentativeSegments(), std::vector<DiarizerSegment>{speakerSegment(3, 4)});
        EXPECT_EQ(speaker->id(), id);
    }
}

TEST(DiarizerSpeakerTest, SnapshotIsACopyAndRestoresUnderANewId) {
    const auto original = speakerHolding({speakerSegment(0, 2, true)}, {speakerSegment(3, 4)});
    original->rename("Eve");
    const auto snapshot = original->takeSnapshot();
    original->appendTentative(speakerSegment(7, 9));  // later changes stay out of the snapshot
    EXPECT_EQ(snapshot.tentativeSegments().size(), 1u);

    const DiarizerSpeaker restored(snapshot);
    // A speaker built from a snapshot is a new speaker with its own id, so it can exist beside the
    // original. The segments inside keep their ids, which the last check confirms.
    EXPECT_NE(restored.id(), original->id());
    EXPECT_EQ(restored.name(), "Eve");
    EXPECT_EQ(restored.index(), 2);
    EXPECT_EQ(restored.finalizedSegments(), snapshot.finalizedSegments());
    EXPECT_EQ(restored.tentativeSegments(), snapshot.tentativeSegments());
    EXPECT_EQ(restored.finalizedSegments()[0].id(), snapshot.finalizedSegments()[0].id());
}

TEST(DiarizerSpeakerTest, DurationsAndFrameCountsSumOverTheLists) {
    const auto speaker = speakerHolding({speakerSegment(0, 10, true)}, {speakerSegment(20, 25)});
    EXPECT_FLOAT_EQ(speaker->finalizedSpeechDuration(), 0.8f);
    EXPECT_FLOAT_EQ(speaker->tentativeSpeechDuration(), 0.4f);
    // An exact comparison: each list is turned into seconds by itself and the two results are
    // added. Computing 15 * 0.08f in one step could round differently.
    EXPECT_EQ(speaker->speechDuration(), 10.0f * 0.08f + 5.0f * 0.08f);
    EXPECT_FLOAT_EQ(speaker->speechDuration(), 1.2f);
    EXPECT_EQ(speaker->numFinalizedSpeechFrames(), 10);
    EXPECT_EQ(speaker->numTentativeSpeechFrames(), 5);
    EXPECT_EQ(speaker->numSpeechFrames(), 15);

    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    // Two segments of kMax frames would overflow a plain 64-bit sum, so the count has to stop at
    // kMax. The extra tentative frame must not push the total over it either.
    const auto huge =
        speakerHolding({speakerSegment(0, kMax, true), speakerSegment(0, kMax, true)}, {speakerSegment(0, 1)});
    EXPECT_EQ(huge->numFinalizedSpeechFrames(), kMax);
    EXPECT_EQ(huge->numSpeechFrames(), kMax);
}

TEST(DiarizerSpeakerTest, ConcurrentAppendsReadsAndPopsAddUp) {
    const auto speaker = std::make_shared<DiarizerSpeaker>(platform::Uuid::random(), 0);
    constexpr int kWriters = 4;
    constexpr int kPoppers = 3;
    constexpr int kPerThread = 2000;
    std::atomic<bool> writersDone{false};
    std::atomic<std::int64_t> popped{0};
    std::atomic<int> badReads{0};

    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < kPerThread; ++i) {
                // Every segment is one frame long, so frames count segments.
                speaker->append(DiarizerSegment(w, i, i + 1, i % 2 == 0, 0.08f));
            }
        });
    }
    std::vector<std::thread> others;
    for (int p = 0; p < kPoppers; ++p) {
        others.emplace_back([&, p] {
            bool last = false;
            while (!last) {
                // The flag is read before the pop, so each popper makes one more attempt after it
                // has seen that the writers are done.
                last = writersDone.load();
                std::optional<DiarizerSegment> got;
                switch (p) {
                    case 0:
                        got = speaker->popLast();
                        break;
                    case 1:
                        // Refuses the segments of writer 0, so this thread also runs the path
                        // where the candidate stays in the list.
                        got = speaker->popLast([](const DiarizerSegment& s) { return s.speakerIndex != 0; });
                        break;
                    default:
                        got = speaker->popLastFinalized();
                        break;
                }
                if (got) popped.fetch_add(1);
            }
        });
    }
    others.emplace_back([&] {
        while (!writersDone.load()) {
            // A snapshot must be consistent while others write: with one-frame segments the summed
            // lengths equal the number of segments, and a half-written segment could show as a
            // difference.
            const auto snapshot = speaker->takeSnapshot();
            const auto frames =
                static_cast<std::int64_t>(snapshot.finalizedSegments().size() + snapshot.tentativeSegments().size());
            std::int64_t summed = 0;
            for (const auto& s : snapshot.finalizedSegments()) summed += s.length();
            for (const auto& s : snapshot.tentativeSegments()) summed += s.length();
            if (summed != frames) badReads.fetch_add(1);
            (void)speaker->speechDuration();
            (void)speaker->lastSegment();
        }
    });

    // The order matters: the writers end by themselves, but the other threads loop until the flag
    // is set, so joining them before the store would wait forever.
    for (auto& t : writers) t.join();
    writersDone.store(true);
    for (auto& t : others) t.join();

    const std::int64_t appended = std::int64_t{kWriters} * kPerThread;
    EXPECT_EQ(badReads.load(), 0);
    // 4 writers with 2000 segments each append 8000, and each one is either still in a list or was
    // popped once. A lost or doubled segment breaks the sum.
    EXPECT_EQ(speaker->segmentCount() + popped.load(), appended);
    EXPECT_EQ(speaker->numSpeechFrames(), speaker->segmentCount());
}

}  // namespace
}  // namespace coravox
