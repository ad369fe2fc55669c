/*
 * Checks the speaker helpers against small hand-computed vectors, boundary values and a JSON file
 * of 256-dimension reference results. Log output is part of what is tested: a ScopedAppLogTap on
 * "SpeakerUtilities" collects the lines written after it is created, so where it stands in a test
 * decides which calls it sees. Histories come from makeHistory with random segment ids and
 * controlled timestamps, which lets the tests follow single entries through trimming, removal and
 * merging. Vectors that went through scaling are mostly compared with a tolerance, and exactly
 * where the arithmetic leaves no rounding.
 */
#include "engine/diarization/speakers/speaker_utilities.h"

#include <cmath>
#include <fstream>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/foundation/system/app_logger.h"
#include "platform/json/json_date.h"

namespace coravox {
namespace {

using ::testing::ElementsAre;
using ::testing::FloatNear;
using ::testing::Pointwise;
namespace su = SpeakerUtilities;

constexpr float kInfiniteDistance = std::numeric_limits<float>::infinity();
// Each component of the unit vector halfway between {1, 0} and {0, 1}.
const float kHalfRootTwo = std::sqrt(0.5f);

SpeakerDate dateAt(double secondsSince2001) { return platform::dateFromSecondsSinceReferenceDate(secondsSince2001); }

// Entry i holds {i + 1, 2} at baseTime + i * step, so directions differ between entries and a step
// of 0 gives them all the same time.
std::vector<RawEmbedding> makeHistory(int count, double baseTime, double step = 1) {
    std::vector<RawEmbedding> out;
    for (int i = 0; i < count; ++i) {
        out.emplace_back(platform::Uuid::random(), std::vector<float>{static_cast<float>(i + 1), 2.0f},
                         dateAt(baseTime + i * step));
    }
    return out;
}

std::vector<float> jsonFloats(const nlohmann::json& j) { return j.get<std::vector<float>>(); }

TEST(CosineDistance, SmallCases) {
    struct Case {
        std::vector<float> a, b;
        float expected;
    };
    // The first three pairs are unit length and skip the norms; the last two go through the
    // division. For {3, 4} and {4, 3} the dot product is 24 and both lengths are 5.
    for (const Case& c : {Case{{1, 0}, {1, 0}, 0}, Case{{1, 0}, {0, 1}, 1}, Case{{1, 0}, {-1, 0}, 2},
                          Case{{2, 0}, {4, 0}, 0}, Case{{3, 4}, {4, 3}, 1 - 24.0f / 25}}) {
        EXPECT_NEAR(su::cosineDistance(c.a, c.b), c.expected, 1e-6);
    }
}

TEST(CosineDistance, UnusableInputIsInfiniteWithALogLine) {
    ScopedAppLogTap tap{"SpeakerUtilities"};
    EXPECT_EQ(su::cosineDistance({1, 0}, {1, 0, 0}), kInfiniteDistance);
    // Two empty vectors have equal sizes, so this reaches the separate check for emptiness.
    EXPECT_EQ(su::cosineDistance({}, {}), kInfiniteDistance);
    EXPECT_THAT(tap.messages(AppLogger::Level::error),
                ElementsAre("Invalid embeddings: a.count=2, b.count=3", "Invalid embeddings: a.count=0, b.count=0"));
    EXPECT_EQ(su::cosineDistance({0, 0}, {1, 0}), kInfiniteDistance);
    // The NaN makes one squared length NaN, which is handled as zero magnitude and logs the same
    // warning.
    EXPECT_EQ(su::cosineDistance({1, 0}, {NAN, 0}), kInfiniteDistance);
    EXPECT_THAT(tap.messages(AppLogger::Level::warning),
                ElementsAre("Zero magnitude embedding detected", "Zero magnitude embedding detected"));
}

TEST(CosineDistance, MatchesIndependentReferenceIn256Dimensions) {
    // The build has to define VELMAR_SPEAKERS_TESTDATA as the directory holding the file.
    std::ifstream in(std::string(VELMAR_SPEAKERS_TESTDATA) + "/reference.json");
    const auto reference = nlohmann::json::parse(in);
    // Without the size check, an empty list would let the loop pass without comparing anything.
    ASSERT_EQ(reference["cosine"].size(), 4u);
    for (const auto& pair : reference["cosine"]) {
        const auto a = jsonFloats(pair["a"]), b = jsonFloats(pair["b"]);
        // 256 is a multiple of eight, so these pairs run through the block loop alone, whereas the
        // two-element cases elsewhere use just the tail loop.
        ASSERT_EQ(a.size(), 256u);
        const float expected = pair["distance"].get<float>();
        EXPECT_NEAR(su::cosineDistance(a, b), expected, 1e-5);
        // Unit-length inputs take the shortcut and must agree.
        EXPECT_NEAR(su::cosineDistance(l2NormalizeEmbedding(a), l2NormalizeEmbedding(b)), expected, 1e-5);
    }
    ASSERT_EQ(reference["means"].size(), 2u);
    for (const auto& mean : reference["means"]) {
        std::vector<std::vector<float>> vectors;
        std::vector<RawEmbedding> stored;
        for (const auto& v : mean["vectors"]) {
            vectors.push_back(jsonFloats(v));
            // The same vectors are kept as raw entries, so that averageEmbeddings and Speaker can
            // be held to one expected mean.
            stored.push_back(RawEmbedding::fromStored(platform::Uuid::random(), jsonFloats(v), dateAt(0)));
        }
        const auto expected = jsonFloats(mean["normalisedMean"]);
        const auto average = su::averageEmbeddings(vectors);
        ASSERT_TRUE(average.has_value());
        EXPECT_THAT(*average, Pointwise(FloatNear(1e-5), expected));

        Speaker s(std::string("1"), std::nullopt, {1}, 0);
        s.rawEmbeddings = stored;
        // The entries were assigned directly, so the starting embedding {1} is replaced only by
        // this call.
        s.recalculateMainEmbedding();
        EXPECT_THAT(s.currentEmbedding, Pointwise(FloatNear(1e-5), expected));
    }
}

TEST(ValidateEmbedding, RefusesEmptyWeakAndNonFinite) {
    ScopedAppLogTap tap{"SpeakerUtilities"};
    EXPECT_TRUE(su::validateEmbedding({0.6f, 0.8f}, 0.1f));
    EXPECT_FALSE(su::validateEmbedding({}, 0.1f));
    // The infinite element gives an infinite magnitude, which passes the minimum and is then
    // refused by the finiteness scan, hence an error and not a warning.
    EXPECT_FALSE(su::validateEmbedding({1, INFINITY}, 0.1f));
    EXPECT_THAT(tap.messages(AppLogger::Level::error), ElementsAre("Empty embedding", "Embedding contains NaN or Inf"));
    // The length is sqrt(0.0025 + 0.0025), about 0.0707, below the minimum of 0.1.
    EXPECT_FALSE(su::validateEmbedding({0.05f, 0.05f}, 0.1f));
    // A NaN magnitude is never greater than the minimum, so this is logged as low magnitude.
    EXPECT_FALSE(su::validateEmbedding({1, NAN}, 0.1f));
    // Exactly at the minimum is still refused, because the comparison is strict.
    EXPECT_FALSE(su::validateEmbedding({0.1f, 0}, 0.1f));
    const auto warnings = tap.messages(AppLogger::Level::warning);
    // Stops the test before the indexing below if a warning is absent.
    ASSERT_EQ(warnings.size(), 3u);
    // rfind from position 0 works as a starts-with test; the later digits depend on float rounding
    // and are left open.
    EXPECT_EQ(warnings[0].rfind("Low magnitude embedding: 0.0707", 0), 0u) << warnings[0];
    EXPECT_EQ(warnings[1].rfind("Low magnitude embedding: ", 0), 0u);
    // Searches for "nan" anywhere, since the text around it can differ between standard libraries.
    EXPECT_NE(warnings[1].find("nan"), std::string::npos) << warnings[1];
}

TEST(ShouldAssignSpeaker, DecisionsUnderTheDesktopAndPhoneSets) {
    struct Case {
        float distance, duration;
        // A reference is enough here because the preset sets are static and outlive the table.
        const su::AssignmentConfig& config;
        bool assign, update;
        const char* reason;
    };
    const auto& mac = su::AssignmentConfig::macOS;
    const auto& ios = su::AssignmentConfig::iOS;
    for (const Case& c : {
             // The rows cover each branch and its edges: 0.45 still updates, 0.65 is already too
             // far, and 4 seconds is already long enough. The same 0.6 and 2 seconds is accepted
             // on the desktop set and refused on the phone set. A NaN distance fails every
             // comparison and ends with the duration text.
             Case{0.1f, 0.5f, mac, true, false, "Very high confidence match"},
             Case{0.1f, 4.0f, mac, true, true, "Very high confidence match"},
             Case{0.5f, 5.0f, mac, true, false, "Sufficient confidence and duration"},
             Case{0.4f, 5.0f, mac, true, true, "Sufficient confidence and duration"},
             Case{0.45f, 4.0f, mac, true, true, "Sufficient confidence and duration"},
             Case{0.4f, 2.0f, mac, true, false, "Sufficient confidence and duration"},
             Case{0.6f, 2.0f, mac, true, false, "Sufficient confidence and duration"},
             Case{0.6f, 2.0f, ios, false, false, "Distance too far"},
             Case{0.5f, 0.5f, mac, false, false, "Duration too short"},
             Case{0.65f, 5.0f, mac, false, false, "Distance too far"},
             Case{NAN, 5.0f, mac, false, false, "Duration too short"},
         }) {
        const auto d = su::shouldAssignSpeaker(c.distance, c.duration, c.config);
        EXPECT_EQ(d.shouldAssign, c.assign) << c.distance << " " << c.duration;
        EXPECT_EQ(d.shouldUpdate, c.update) << c.distance << " " << c.duration;
        EXPECT_EQ(d.reason, c.reason) << c.distance << " " << c.duration;
    }
    EXPECT_FLOAT_EQ(su::shouldAssignSpeaker(0.1f, 0.5f, mac).confidence, 0.9f);
    // The current set is written out separately in the source, so these four checks keep it in
    // step with the desktop set.
    const auto& cur = su::AssignmentConfig::current;
    EXPECT_EQ(cur.maxDistanceForAssignment, mac.maxDistanceForAssignment);
    EXPECT_EQ(cur.maxDistanceForUpdate, mac.maxDistanceForUpdate);
    EXPECT_EQ(cur.minSpeakerDuration, mac.minSpeakerDuration);
    EXPECT_EQ(cur.minSegmentDuration, mac.minSegmentDuration);
}

TEST(FindClosestSpeaker, EarlierWinsTiesAndUnusableNeverWins) {
    // The first candidate has three elements and cannot be compared with a two-element query; "a"
    // and "b" point the same way.
    const std::vector<Speaker> candidates{
        Speaker(std::string("wrong-size"), std::nullopt, {1, 0, 0}, 1),
        Speaker(std::string("a"), std::nullopt, {1, 1}, 1),
        Speaker(std::string("b"), std::nullopt, {2, 2}, 1),
        Speaker(std::string("c"), std::nullopt, {0, 1}, 1),
    };
    // The query lies about 0.0014 from "a" and "b" but about 0.33 from "c", so only the order
    // decides between the first two.
    const auto found = su::findClosestSpeaker({1, 0.9f}, candidates);
    ASSERT_TRUE(found.speaker.has_value());
    EXPECT_EQ(found.speaker->id, "a");
    EXPECT_NEAR(found.distance, su::cosineDistance({1, 0.9f}, {1, 1}), 1e-7);

    const auto none = su::findClosestSpeaker({1, 0}, {});
    EXPECT_FALSE(none.speaker.has_value());
    EXPECT_EQ(none.distance, kInfiniteDistance);
    // With just the mismatched candidate left, no distance is below infinity and nobody is
    // returned.
    EXPECT_FALSE(su::findClosestSpeaker({1, 0}, {candidates[0]}).speaker.has_value());
}

TEST(SpeakerCreation, ValidatesDurationThenEmbedding) {
    const auto& mac = su::AssignmentConfig::macOS;
    // The embedding is valid here, so the refusal can only come from the duration. The text shows
    // the limit as "4.0", with the decimal point added for whole numbers.
    auto tooShort = su::validateSpeakerCreation("3", std::nullopt, 3.9f, {1, 0}, mac);
    ASSERT_TRUE(std::holds_alternative<su::SpeakerCreationFailure>(tooShort));
    EXPECT_EQ(std::get<su::SpeakerCreationFailure>(tooShort).reason, "Duration 3.9 < minimum 4.0");
    // NaN is not below 4.0 either; the check is written so that it fails as well.
    auto nanDuration = su::validateSpeakerCreation("3", std::nullopt, NAN, {1, 0}, mac);
    ASSERT_TRUE(std::holds_alternative<su::SpeakerCreationFailure>(nanDuration));

    // 4.0 seconds meets the minimum exactly, which lets the check go on to the weak embedding.
    auto weak = su::validateSpeakerCreation("3", std::nullopt, 4.0f, {0.01f, 0}, mac);
    ASSERT_TRUE(std::holds_alternative<su::SpeakerCreationFailure>(weak));
    EXPECT_EQ(std::get<su::SpeakerCreationFailure>(weak).reason, "Invalid embedding: failed quality checks");

    auto ok = su::validateSpeakerCreation("3", std::nullopt, 4.0f, {3, 4}, mac);
    ASSERT_TRUE(std::holds_alternative<su::SpeakerCreationParams>(ok));
    const auto& params = std::get<su::SpeakerCreationParams>(ok);
    EXPECT_EQ(params.id, "3");
    EXPECT_EQ(params.name, "Speaker 3");
    // {3, 4} has length 5, so the stored form is {0.6, 0.8}.
    EXPECT_THAT(params.embedding, Pointwise(FloatNear(1e-6), std::vector<float>{0.6f, 0.8f}));
    // The two times come from separate clock readings that may be equal.
    EXPECT_LE(params.createdAt, params.updatedAt);
    auto named = su::validateSpeakerCreation("3", std::string("Ann"), 12.0f, {3, 4}, mac);
    EXPECT_EQ(std::get<su::SpeakerCreationParams>(named).name, "Ann");
}

TEST(SpeakerCreation, CreateSpeakerLogsRefusals) {
    ScopedAppLogTap tap{"SpeakerUtilities"};
    EXPECT_FALSE(su::createSpeaker("3", std::nullopt, 1.5f, {1, 0}, su::AssignmentConfig::macOS).has_value());
    // createSpeaker puts its own prefix before the reason and logs one error in all.
    EXPECT_THAT(tap.messages(AppLogger::Level::error), ElementsAre("Failed to create speaker: Duration 1.5 < minimum 4.0"));

    const auto s = su::createSpeaker("3", std::nullopt, 5.0f, {0, 2}, su::AssignmentConfig::macOS);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->id, "3");
    EXPECT_EQ(s->name, "Speaker 3");
    // Compared exactly, since dividing {0, 2} by its length 2 involves no rounding.
    EXPECT_THAT(s->currentEmbedding, ElementsAre(0.0f, 1.0f));
    EXPECT_FLOAT_EQ(s->duration, 5.0f);
    // A new speaker counts its creation as the first update, yet starts with an empty raw history.
    EXPECT_EQ(s->updateCount, 1);
    EXPECT_TRUE(s->rawEmbeddings.empty());
    EXPECT_FALSE(s->isPermanent);
}

TEST(UpdateEmbedding, BlendsNormalisedVectors) {
    ScopedAppLogTap tap{"SpeakerUtilities"};
    // Equal weights give {0.5, 0.5}, which is then scaled back to unit length.
    EXPECT_THAT(*su::updateEmbedding({1, 0}, {0, 1}, 0.5f), Pointwise(FloatNear(1e-5), std::vector<float>{kHalfRootTwo, kHalfRootTwo}));
    // With alpha at 1 only the current direction remains, and its length of 4 has no effect.
    EXPECT_THAT(*su::updateEmbedding({4, 0}, {0, 1}, 1.0f), Pointwise(FloatNear(1e-6), std::vector<float>{1, 0}));
    EXPECT_THAT(*su::updateEmbedding({4, 0}, {0, 3}, 0.0f), Pointwise(FloatNear(1e-6), std::vector<float>{0, 1}));
    EXPECT_TRUE(tap.messages(AppLogger::Level::error).empty());
    // Both refusals are decided by length alone, so each adds one error line and none from
    // validateEmbedding.
    EXPECT_FALSE(su::updateEmbedding({}, {0, 1}, 0.5f).has_value());
    EXPECT_FALSE(su::updateEmbedding({1, 0, 0}, {0, 1}, 0.5f).has_value());
    EXPECT_THAT(tap.messages(AppLogger::Level::error),
                ElementsAre("Invalid embeddings for update", "Invalid embeddings for update"));
}

TEST(RawHistory, AddTrimsOneEntryAtCapacity) {
    // Exactly at the capacity passed below, so adding one entry must push one out.
    const auto full = makeHistory(50, 0);
    const auto segment = platform::Uuid::random();
    auto added = su::addRawEmbedding(full, segment, {3, 4}, dateAt(99), 50);
    ASSERT_TRUE(added.has_value());
    ASSERT_EQ(added->updated.size(), 50u);
    // The second entry has moved to the front, which shows that the first was the one dropped.
    EXPECT_EQ(added->updated.front().segmentId(), full[1].segmentId());
    EXPECT_EQ(added->updated.back().segmentId(), segment);
    EXPECT_THAT(added->updated.back().embedding(), Pointwise(FloatNear(1e-6), std::vector<float>{0.6f, 0.8f}));
    EXPECT_TRUE(added->shouldRecalculate);

    // One entry only goes, whatever the excess.
    EXPECT_EQ(su::addRawEmbedding(makeHistory(5, 0), segment, {1, 0}, dateAt(9), 2)->updated.size(), 5u);

    struct Case {
        int before;
        bool recalc;
    };
    // The flag looks at the size after the addition: two entries become three, the first count
    // that sets it.
    for (const Case& c : {Case{0, false}, Case{1, false}, Case{2, true}}) {
        auto r = su::addRawEmbedding(makeHistory(c.before, 0), segment, {1, 0}, dateAt(9), 50);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->updated.size(), static_cast<std::size_t>(c.before + 1));
        EXPECT_EQ(r->shouldRecalculate, c.recalc) << c.before;
    }
}

TEST(RawHistory, AddRefusesAnInvalidEmbeddingWithItsSegment) {
    ScopedAppLogTap tap{"SpeakerUtilities"};
    // A fixed id makes the whole log line predictable; fromString returns an optional, hence the
    // dereference.
    const auto segment = *platform::Uuid::fromString("6F1C2A4E-8B3D-4E7A-9C01-2D5B7E9F0A13");
    EXPECT_FALSE(su::addRawEmbedding(makeHistory(2, 0), segment, {0, 0}, dateAt(0), 50).has_value());
    const auto warnings = tap.messages(AppLogger::Level::warning);
    // validateEmbedding warns about the magnitude first, then addRawEmbedding warns with the
    // segment id, so the line of interest is at index 1.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[1], "Invalid embedding for segment 6F1C2A4E-8B3D-4E7A-9C01-2D5B7E9F0A13");
}

TEST(RawHistory, RemoveFindsTheFirstMatch) {
    const auto h = makeHistory(3, 0);
    // Taking out the middle entry shows that the ones on both sides keep their order.
    const auto r = su::removeRawEmbedding(h, h[1].segmentId());
    ASSERT_TRUE(r.removed.has_value());
    EXPECT_EQ(r.removed->segmentId(), h[1].segmentId());
    ASSERT_EQ(r.updated.size(), 2u);
    EXPECT_EQ(r.updated[0].segmentId(), h[0].segmentId());
    EXPECT_EQ(r.updated[1].segmentId(), h[2].segmentId());
    EXPECT_TRUE(r.shouldRecalculate);

    // A fresh random id matches no entry, so the history comes back whole.
    const auto missing = su::removeRawEmbedding(h, platform::Uuid::random());
    EXPECT_FALSE(missing.removed.has_value());
    EXPECT_EQ(missing.updated.size(), 3u);
    EXPECT_FALSE(missing.shouldRecalculate);

    const auto only = makeHistory(1, 0);
    const auto last = su::removeRawEmbedding(only, only[0].segmentId());
    EXPECT_TRUE(last.updated.empty());
    EXPECT_TRUE(last.removed.has_value());
    // With the last entry gone there is nothing left to average, so no recalculation is asked for.
    EXPECT_FALSE(last.shouldRecalculate);
}

TEST(UpdateSpeakerWithSegment, AddsBlendsAndSums) {
    const auto h = makeHistory(2, 0);
    const auto segment = platform::Uuid::random();
    // {0, 5} is scaled to {0, 1} and blended half and half with {1, 0}; the durations add up to
    // 12, and the third entry sets the recalculation flag.
    const auto r = su::updateSpeakerWithSegment({1, 0}, h, 10, 2, {0, 5}, segment, 0.5f, 1.0f);
    ASSERT_TRUE(r.has_value());
    ASSERT_TRUE(r->updatedMainEmbedding.has_value());
    EXPECT_THAT(*r->updatedMainEmbedding, Pointwise(FloatNear(1e-5), std::vector<float>{kHalfRootTwo, kHalfRootTwo}));
    ASSERT_EQ(r->updatedRawEmbeddings.size(), 3u);
    EXPECT_EQ(r->updatedRawEmbeddings.back().segmentId(), segment);
    EXPECT_THAT(r->updatedRawEmbeddings.back().embedding(), ElementsAre(0.0f, 1.0f));
    EXPECT_FLOAT_EQ(r->updatedDuration, 12);
    EXPECT_TRUE(r->shouldRecalculate);

    // A main embedding of another length leaves the blend out but still records the segment.
    const auto other = su::updateSpeakerWithSegment({1, 0, 0}, {}, 0, 2, {0, 5}, segment, 0.5f, 1.0f);
    ASSERT_TRUE(other.has_value());
    // updateEmbedding refuses three elements against two, which leaves only this field empty.
    EXPECT_FALSE(other->updatedMainEmbedding.has_value());
    EXPECT_EQ(other->updatedRawEmbeddings.size(), 1u);
    EXPECT_FALSE(other->shouldRecalculate);

    // Created after the mismatched blend above, so that the error logged there is not counted.
    ScopedAppLogTap tap{"SpeakerUtilities"};
    EXPECT_FALSE(su::updateSpeakerWithSegment({1, 0}, h, 10, 0.5f, {0, 5}, segment, 0.5f, 1.0f).has_value());
    EXPECT_FALSE(su::updateSpeakerWithSegment({1, 0}, h, 10, NAN, {0, 5}, segment, 0.5f, 1.0f).has_value());
    // Durations below the minimum, NaN included, are turned away without logging.
    EXPECT_TRUE(tap.lines().empty());
    EXPECT_FALSE(su::updateSpeakerWithSegment({1, 0}, h, 10, 2, {0.01f, 0}, segment, 0.5f, 1.0f).has_value());
    // A single warning shows that the weak embedding was stopped before addRawEmbedding, which
    // would have added a second line.
    EXPECT_EQ(tap.messages(AppLogger::Level::warning).size(), 1u);
}

TEST(MergeSpeakers, TrimsToTheNewestAndAverages) {
    // Interleaved times so the newest 50 come from both lists.
    const auto a = makeHistory(30, 0, 2);
    // The first list has the even times 0 to 58 and this one the odd times 1 to 59, so no two
    // entries tie.
    const auto b = makeHistory(30, 1, 2);
    const auto m = su::mergeSpeakers(a, 3, b, 4, 50);
    ASSERT_EQ(m.mergedRaw.size(), 50u);
    // Of the times 0 to 59 the newest 50 remain, running from 59 down to 10.
    for (std::size_t i = 0; i < 50; ++i) EXPECT_EQ(m.mergedRaw[i].timestamp(), dateAt(59 - static_cast<double>(i)));
    EXPECT_FLOAT_EQ(m.mergedDuration, 7);
    std::vector<std::vector<float>> kept;
    for (const auto& r : m.mergedRaw) kept.push_back(r.embedding());
    ASSERT_TRUE(m.newMainEmbedding.has_value());
    // The main embedding must be the average of the kept entries, not of all 60.
    EXPECT_THAT(*m.newMainEmbedding, Pointwise(FloatNear(1e-6), *su::averageEmbeddings(kept)));

    // Twenty entries fit within 50, so no sorting takes place. Times rise within each list, so a
    // newest-first sort would break the order checked below.
    const auto small1 = makeHistory(10, 100), small2 = makeHistory(10, 0);
    const auto s = su::mergeSpeakers(small1, 1, small2, 1, 50);
    ASSERT_EQ(s.mergedRaw.size(), 20u);
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(s.mergedRaw[i].segmentId(), small1[i].segmentId());
        EXPECT_EQ(s.mergedRaw[10 + i].segmentId(), small2[i].segmentId());
    }

    // Equal times keep their combined order.
    const auto same1 = makeHistory(2, 5, 0), same2 = makeHistory(2, 5, 0);
    // Four entries share one time and three may stay. Stable sorting keeps both of the first list
    // and then the first of the second.
    const auto t = su::mergeSpeakers(same1, 0, same2, 0, 3);
    ASSERT_EQ(t.mergedRaw.size(), 3u);
    EXPECT_EQ(t.mergedRaw[2].segmentId(), same2[0].segmentId());

    // The durations are still added, but without entries there is nothing to average.
    EXPECT_FALSE(su::mergeSpeakers({}, 1, {}, 2, 50).newMainEmbedding.has_value());
}

TEST(AverageEmbeddings, SkipsOtherLengths) {
    // The three-element vector is skipped, leaving a sum of {1, 1} over two vectors, a mean of
    // {0.5, 0.5} and a unit form of about {0.707, 0.707}.
    EXPECT_THAT(*su::averageEmbeddings({{1, 0}, {0, 1, 0}, {0, 1}}),
                Pointwise(FloatNear(1e-6), std::vector<float>{kHalfRootTwo, kHalfRootTwo}));
    EXPECT_FALSE(su::averageEmbeddings({}).has_value());
    // An empty first vector ends the call at once, even though a usable one follows.
    EXPECT_FALSE(su::averageEmbeddings({{}, {1, 0}}).has_value());
}

}  // namespace
}  // namespace coravox
