/*
 * Exercises merging, removal, segment reassignment and statistics on managers filled by upsert, so
 * that no test depends on how assignSpeaker decides. Speakers are placed by angle on a circle,
 * which makes their distances easy to choose. The map has no fixed order, so expectations are
 * built from the order read back or from sorted ids. Log text is checked too, including the cases
 * that must stay silent.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/diarization/speakers/speaker_manager.h"
#include "engine/diarization/speakers/speaker_utilities.h"

namespace coravox {
namespace {

using Level = AppLogger::Level;

// Only the first two components are used, and cos² + sin² = 1 keeps the vector at unit length. The
// cosine similarity of two such vectors is the cosine of the angle between them, so 0 and 0.05 are
// almost identical while 0 and 1.0 are about 0.46 apart.
std::vector<float> unitAt(float a) {
    std::vector<float> v(SpeakerManager::embeddingSize, 0.0f);
    v[0] = std::cos(a);
    v[1] = std::sin(a);
    return v;
}

// Each speaker gets 4 seconds of speech, which the merge test relies on when it expects a sum of
// 8.
void put(SpeakerManager& db, const std::string& id, float angle, bool permanent = false) {
    db.upsertSpeaker(Speaker(id, std::nullopt, unitAt(angle), 4.0f, std::nullopt, std::nullopt, permanent));
}

// The map's own order, read back so that no expectation depends on it.
std::vector<std::string> mapOrder(const SpeakerManager& db) {
    std::vector<std::string> ids;
    for (const Speaker& s : db.getSpeakerList()) ids.push_back(s.id);
    return ids;
}

TEST(SpeakerManagerMaintenanceTest, MergeablePairsFollowTheMapOrder) {
    SpeakerManager db;
    put(db, "a", 0.0f);
    put(db, "b", 0.05f);
    put(db, "c", 0.1f);
    const auto o = mapOrder(db);
    using P = SpeakerManager::MergeablePair;
    // Nobody is permanent, so in each pair the later speaker folds into the earlier one. The pairs
    // appear in the order (0,1), (0,2), (1,2) of the nested loops.
    EXPECT_EQ(db.findMergeablePairs(0.5f, true), (std::vector<P>{{o[1], o[0]}, {o[2], o[0]}, {o[2], o[1]}}));
    // Exactly at the threshold is not proposed.
    SpeakerManager two;
    put(two, "x", 0.0f);
    put(two, "y", 1.0f);
    const float exact = SpeakerUtilities::cosineDistance(unitAt(0.0f), unitAt(1.0f));
    EXPECT_TRUE(two.findMergeablePairs(exact, true).empty());
    // One representable float above the exact distance is enough for the pair to appear, which
    // pins the comparison to a strict less-than.
    EXPECT_EQ(two.findMergeablePairs(std::nextafter(exact, 2.0f), true).size(), 1u);
}

TEST(SpeakerManagerMaintenanceTest, BothPermanentAreSkippedOrFoldEarlierIntoLater) {
    ScopedAppLogTap tap{"SpeakerManager"};
    SpeakerManager db;
    put(db, "p", 0.0f, true);
    put(db, "q", 0.05f, true);
    const auto o = mapOrder(db);
    EXPECT_TRUE(db.findMergeablePairs(0.5f, true).empty());
    EXPECT_EQ(tap.messages(Level::info).back(),
              "findMergeablePairs: Skipping " + o[0] + " and " + o[1] + " as both are permanent");
    using P = SpeakerManager::MergeablePair;
    // With the exclusion off, the later speaker being permanent decides the direction, so it is
    // the destination here, the reverse of the non-permanent case.
    EXPECT_EQ(db.findMergeablePairs(0.5f, false), (std::vector<P>{{o[0], o[1]}}));
}

TEST(SpeakerManagerMaintenanceTest, MergeFoldsSourceUnlessStoppedOrInvalid) {
    ScopedAppLogTap tap{"SpeakerManager"};
    SpeakerManager db;
    put(db, "1", 0.0f, true);
    put(db, "2", 0.1f);
    // Drops the lines logged by the two inserts, so the emptiness checks below concern
    // mergeSpeaker alone.
    tap.clear();
    // Three refusals in a row: a speaker merged with itself, an unknown destination, and a
    // permanent source with stopIfPermanent set. None may change the map or log anything.
    db.mergeSpeaker("1", "1");
    db.mergeSpeaker("1", "nobody");
    db.mergeSpeaker("1", "2", std::nullopt, true);
    EXPECT_EQ(db.speakerCount(), 2);
    EXPECT_TRUE(tap.lines().empty());
    db.mergeSpeaker("1", "2", "Joined", false);
    EXPECT_FALSE(db.hasSpeaker("1"));
    const Speaker joined = *db.getSpeaker("2");
    EXPECT_EQ(joined.name, "Joined");
    EXPECT_FLOAT_EQ(joined.duration, 8.0f);
    // Speaker 1 was permanent, but folding it in does not hand its permanence to the destination.
    EXPECT_FALSE(joined.isPermanent);
    EXPECT_TRUE(tap.lines().empty());
}

TEST(SpeakerManagerMaintenanceTest, RemovalsHonourPermanence) {
    {
        ScopedAppLogTap tap{"SpeakerManager"};
        SpeakerManager db;
        put(db, "1", 0.0f, true);
        db.removeSpeaker("1", true);
        db.removeSpeaker("nobody", true);
        EXPECT_TRUE(db.hasSpeaker("1"));
        EXPECT_EQ(tap.messages(Level::warning),
                  (std::vector<std::string>{"Failed to remove speaker: 1 (Speaker is permanent)",
                                            "Failed to remove speaker: nobody (Speaker not found)"}));
        db.removeSpeaker("1", false);
        EXPECT_FALSE(db.hasSpeaker("1"));
        EXPECT_EQ(tap.messages(Level::info).back(), "Removing speaker: 1");
    }
    {
        SpeakerManager db;
        put(db, "1", 0.0f, true);
        put(db, "2", 1.0f);
        // A span of zero puts the cut-off at the present moment, so speakers updated before the
        // call count as inactive and only permanence can keep one.
        db.removeSpeakersInactive(0.0, true);
        EXPECT_EQ(db.speakerIds(), std::vector<std::string>{"1"});
        db.removeSpeakersInactive(0.0, false);
        EXPECT_EQ(db.speakerCount(), 0);
    }
    {
        ScopedAppLogTap tap{"SpeakerManager"};
        SpeakerManager db;
        put(db, "1", 0.0f, true);
        put(db, "2", 1.0f);
        std::vector<std::string> asked;
        // The overload without a flag keeps permanent speakers. The predicate accepts everybody
        // and records whom it was asked about, showing that speaker 1 is offered to it and still
        // survives.
        db.removeSpeakers([&](const Speaker& s) {
            asked.push_back(s.id);
            return true;
        });
        std::sort(asked.begin(), asked.end());
        EXPECT_EQ(asked, (std::vector<std::string>{"1", "2"}));
        EXPECT_EQ(db.speakerIds(), std::vector<std::string>{"1"});
        EXPECT_EQ(tap.messages(Level::info).back(), "Removing speaker 2 based on predicate");
    }
}

TEST(SpeakerManagerMaintenanceTest, InactivitySpansBeyondTheClockSaturate) {
    const double inf = std::numeric_limits<double>::infinity();
    const auto now = std::chrono::system_clock::now();
    // Speaker 1 is permanent and stays in each case. At 3600 seconds only speaker 2, two hours
    // old, is removed. Negative infinity moves the cut-off to the clock's latest date, which takes
    // even speaker 4, dated in the future.
    const struct {
        double seconds;
        std::vector<std::string> left;
        bool warned;
    } cases[] = {
        {std::nan(""), {"1", "2", "3", "4"}, true},
        {inf, {"1", "2", "3", "4"}, false},
        {1e300, {"1", "2", "3", "4"}, false},
        {3600.0, {"1", "3", "4"}, false},
        {-inf, {"1"}, false},
        {-1e300, {"1"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        ScopedAppLogTap tap{"SpeakerManager"};
        SpeakerManager db;
        const auto at = [&](const std::string& id, std::chrono::hours age, bool permanent) {
            db.upsertSpeaker(Speaker(id, std::nullopt, unitAt(0.5f), 4.0f, now - age, now - age, permanent));
        };
        at("1", std::chrono::hours(100000), true);
        at("2", std::chrono::hours(2), false);
        at("3", std::chrono::hours(0), false);
        // With nanosecond ticks, 200 years are about 6.3e18, which added to the present still fits
        // below the 64-bit maximum of about 9.2e18.
        at("4", -std::chrono::hours(24 * 365 * 200), false);  // two centuries ahead
        db.removeSpeakersInactive(c.seconds);
        EXPECT_EQ(db.speakerIds(), c.left);
        EXPECT_EQ(tap.messages(Level::warning),
                  c.warned ? std::vector<std::string>{"Not removing inactive speakers: the span is not a number"}
                           : std::vector<std::string>{});
    }
}

TEST(SpeakerManagerMaintenanceTest, ReassignMovesFirstOccurrenceOnly) {
    ScopedAppLogTap tap{"SpeakerManager"};
    SpeakerManager db;
    const auto g = *platform::Uuid::fromString("0A1B2C3D-0000-4000-8000-00000000ABCD");
    const auto other = platform::Uuid::random();
    const auto now = std::chrono::system_clock::now();
    // The same segment id stands first and third with different embeddings, so the test can tell
    // which of the two was moved.
    const std::vector<RawEmbedding> history{RawEmbedding(g, unitAt(0.0f), now), RawEmbedding(other, unitAt(0.1f), now),
                                            RawEmbedding(g, unitAt(0.2f), now)};
    db.upsertSpeaker("a", std::nullopt, unitAt(0.0f), 3.0f, history, 3, now, now, false);
    put(db, "b", 1.0f);
    // Taken before the move, to show that reassigning a segment does not recompute either
    // speaker's main embedding.
    const auto aMain = db.getSpeaker("a")->currentEmbedding;
    const auto bMain = db.getSpeaker("b")->currentEmbedding;
    EXPECT_TRUE(db.reassignSegment(g, "a", "b"));
    const Speaker a = *db.getSpeaker("a");
    const Speaker b = *db.getSpeaker("b");
    ASSERT_EQ(a.rawEmbeddings.size(), 2u);
    EXPECT_EQ(a.rawEmbeddings[0].segmentId(), other);
    EXPECT_EQ(a.rawEmbeddings[1].segmentId(), g);
    ASSERT_FALSE(b.rawEmbeddings.empty());
    EXPECT_EQ(b.rawEmbeddings.back().segmentId(), g);
    // Angle 0.0 belongs to the first occurrence; the one left behind has 0.2.
    EXPECT_EQ(b.rawEmbeddings.back().embedding(), unitAt(0.0f));
    EXPECT_EQ(a.currentEmbedding, aMain);
    EXPECT_EQ(b.currentEmbedding, bMain);
    EXPECT_EQ(tap.messages(Level::info).back(), "Reassigned segment 0A1B2C3D-0000-4000-8000-00000000ABCD from a to b");
    EXPECT_FALSE(db.reassignSegment(g, "a", "nobody"));
    EXPECT_FALSE(db.reassignSegment(platform::Uuid::fromString("0A1B2C3D-0000-4000-8000-00000000FFFF").value(), "a", "b"));
    EXPECT_EQ(tap.messages(Level::warning),
              (std::vector<std::string>{"One or both speakers not found: from=a, to=nobody",
                                        "Segment 0A1B2C3D-0000-4000-8000-00000000FFFF not found in speaker a"}));
}

TEST(SpeakerManagerMaintenanceTest, GlobalStatsSumAndClamp) {
    {
        ScopedAppLogTap tap{"SpeakerManager"};
        SpeakerManager empty;
        const auto s = empty.getGlobalSpeakerStats();
        EXPECT_EQ(s.totalSpeakers, 0);
        EXPECT_EQ(s.totalDuration, 0.0f);
        EXPECT_EQ(s.averageConfidence, 0.0f);
        EXPECT_EQ(s.speakersWithHistory, 0);
        EXPECT_TRUE(tap.lines().empty());
    }
    ScopedAppLogTap tap{"SpeakerManager"};
    SpeakerManager db;
    const auto now = std::chrono::system_clock::now();
    db.upsertSpeaker("1", std::nullopt, unitAt(0.0f), 10.0f, {RawEmbedding(platform::Uuid::random(), unitAt(0.0f), now)},
                     5, now, now, false);
    // Together with the 5 updates of speaker 1 this gives 40 / 2 / 10 = 2.0, above the cap. The
    // empty history keeps speaker 2 out of the history count.
    db.upsertSpeaker("2", std::nullopt, unitAt(1.0f), 2.5f, {}, 35, now, now, false);
    const auto s = db.getGlobalSpeakerStats();
    EXPECT_EQ(s.totalSpeakers, 2);
    EXPECT_EQ(s.totalDuration, 12.5f);
    EXPECT_EQ(s.averageConfidence, 1.0f);
    EXPECT_EQ(s.speakersWithHistory, 1);
    EXPECT_EQ(tap.messages(Level::info).back(),
              "Global stats - Speakers: 2, Duration: 12.5s, Avg confidence: 2.00, With history: 1");

    // Counts at the top of the range add up to the top, not round to a negative sum.
    SpeakerManager full;
    full.upsertSpeaker("1", std::nullopt, unitAt(0.0f), 1.0f, {}, std::numeric_limits<std::int64_t>::max(), now, now,
                       false);
    // One more than the maximum would overflow a plain 64-bit sum. With saturation the average
    // stays hugely positive and is capped at 1.
    full.upsertSpeaker("2", std::nullopt, unitAt(1.0f), 1.0f, {}, 1, now, now, false);
    EXPECT_EQ(full.getGlobalSpeakerStats().averageConfidence, 1.0f);
}

}  // namespace
}  // namespace coravox
