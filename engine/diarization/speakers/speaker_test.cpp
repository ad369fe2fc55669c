/*
 * Checks a single speaker record away from the database: how embeddings are normalised, how the
 * history of raw embeddings shapes the current one, how two records merge, and how a record
 * becomes a sendable form or JSON. Most tests use vectors of two or three values, so the expected
 * means can be worked out by hand. Updates, additions and removals feed the history, and the
 * current embedding is recomputed from it. The persistence tests start from a stored fixture or
 * from a record written and read back.
 */
#include "engine/diarization/speakers/speaker.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/json/json_date.h"

namespace coravox {
namespace {

using ::testing::ElementsAre;
using ::testing::FloatNear;
using ::testing::Pointwise;

// Lets the tests use small fixed times, which makes order and equality easy to check.
SpeakerDate at(double secondsSince2001) { return platform::dateFromSecondsSinceReferenceDate(secondsSince2001); }

// The build must define the directory macro. If the file cannot be opened, the parse throws on
// empty input, so the test fails instead of running on no data.
nlohmann::json readFixture(const char* name) {
    std::ifstream in(std::string(VELMAR_SPEAKERS_TESTDATA) + "/" + name);
    return nlohmann::json::parse(in);
}

// Entry i has a distinct direction and the time 1000 + i.
RawEmbedding entry(int i, double baseTime = 1000) {
    // The constructor scales the vector to unit length, and each entry gets its own random segment
    // id, even for the same i.
    return RawEmbedding(platform::Uuid::random(), {static_cast<float>(i + 1), 1.0f}, at(baseTime + i));
}

TEST(L2NormalizeEmbedding, ScalesToUnitLengthAndLeavesDegenerateInput) {
    EXPECT_TRUE(l2NormalizeEmbedding({}).empty());
    // A zero vector has no length to divide by and comes back as it is.
    EXPECT_THAT(l2NormalizeEmbedding({0, 0, 0}), ElementsAre(0.0f, 0.0f, 0.0f));
    const std::vector<float> input{3, 4};
    // The length of (3, 4) is 5, which gives 3 / 5 and 4 / 5.
    EXPECT_THAT(l2NormalizeEmbedding(input), Pointwise(FloatNear(1e-6), std::vector<float>{0.6f, 0.8f}));
    EXPECT_THAT(input, ElementsAre(3.0f, 4.0f));
    // One NaN makes the length NaN, and dividing by it spreads NaN to the healthy value too.
    // Callers therefore have to refuse such input themselves.
    const auto withNan = l2NormalizeEmbedding({1, NAN});
    EXPECT_TRUE(std::isnan(withNan[0]) && std::isnan(withNan[1]));
}

TEST(SpeakerRecord, CreationFillsIdNameAndNormalisedEmbedding) {
    // Without an id the record gets a random UUID, and without a name it uses the id.
    Speaker anonymous(std::nullopt, std::nullopt, {3, 4}, 2.5f);
    EXPECT_TRUE(platform::Uuid::fromString(anonymous.id).has_value());
    EXPECT_EQ(anonymous.name, anonymous.id);
    EXPECT_THAT(anonymous.currentEmbedding, Pointwise(FloatNear(1e-6), std::vector<float>{0.6f, 0.8f}));
    EXPECT_EQ(anonymous.updateCount, 1);
    // The first embedding sets the current one but does not enter the history.
    EXPECT_TRUE(anonymous.rawEmbeddings.empty());
    // With neither time given, both fields must hold the same instant, not two separate readings
    // of the clock.
    EXPECT_EQ(anonymous.createdAt, anonymous.updatedAt);
    EXPECT_FLOAT_EQ(anonymous.duration, 2.5f);

    // Only the creation time is given, so the update time falls back to now, which is later than
    // ten seconds after the reference date.
    Speaker named(std::string("7"), std::nullopt, {1, 0}, 0, at(10), std::nullopt, true);
    EXPECT_EQ(named.name, "7");
    EXPECT_EQ(named.createdAt, at(10));
    EXPECT_GT(named.updatedAt, at(10));
    EXPECT_TRUE(named.isPermanent);
}

TEST(SpeakerRecord, IdentityIsTheIdAlone) {
    Speaker a(std::string("1"), std::string("Ann"), {1, 0}, 1);
    // Name, embedding and duration all differ and the records still compare equal. The hash must
    // then agree too, or hash containers would hold the same speaker twice.
    Speaker b(std::string("1"), std::string("Bob"), {0, 1}, 9);
    Speaker c(std::string("2"), std::string("Ann"), {1, 0}, 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<Speaker>{}(a), std::hash<Speaker>{}(b));
    EXPECT_FALSE(a == c);
}

TEST(SpeakerRecord, UpdateMainEmbeddingBlendsWithTheHistoryMean) {
    Speaker s(std::string("1"), std::nullopt, {1, 0}, 1);
    // The last argument is the weight of the history mean, and the rest of the weight goes to the
    // new embedding. The input is normalised before it is stored, so [0, 3] enters as [0, 1].
    s.updateMainEmbedding(2, {0, 3}, platform::Uuid::random(), 1.0f);
    // With alpha 1 the result is the history mean, which now holds only [0, 1].
    EXPECT_THAT(s.currentEmbedding, Pointwise(FloatNear(1e-6), std::vector<float>{0, 1}));
    EXPECT_FLOAT_EQ(s.duration, 3);
    EXPECT_EQ(s.updateCount, 2);
    ASSERT_EQ(s.rawEmbeddings.size(), 1u);

    // Weight 0 takes the new embedding alone. The mean of [0, 1] and [1, 0] would point along the
    // diagonal, so the result shows that it was not used.
    s.updateMainEmbedding(1, {5, 0}, platform::Uuid::random(), 0.0f);
    EXPECT_THAT(s.currentEmbedding, Pointwise(FloatNear(1e-6), std::vector<float>{1, 0}));
    EXPECT_EQ(s.rawEmbeddings.size(), 2u);
    EXPECT_EQ(s.updateCount, 3);

    s.updateMainEmbedding(1, {0.5f, 0.5f}, platform::Uuid::random(), 1.0f);
    // The history now holds [0, 1], [1, 0] and [√0.5, √0.5], so each component sums to 1 + √0.5.
    // Dividing by three is unnecessary, because normalising cancels any common factor.
    const auto mean = l2NormalizeEmbedding({1.0f + std::sqrt(0.5f), 1.0f + std::sqrt(0.5f)});
    EXPECT_THAT(s.currentEmbedding, Pointwise(FloatNear(1e-6), mean));
}

TEST(SpeakerRecord, LowEnergyInputChangesNothing) {
    // Both times are fixed, so even an unwanted change of the update time alone would show.
    Speaker s(std::string("1"), std::nullopt, {1, 0}, 1, at(5), at(5));
    // The first vector has length √(2 * 0.0049), about 0.099, just under the 0.1 limit. The other
    // two have no length and no valid length.
    for (const std::vector<float>& weak : {std::vector<float>{0.07f, 0.07f}, std::vector<float>{0, 0}, std::vector<float>{NAN, 1}}) {
        s.updateMainEmbedding(3, weak, platform::Uuid::random(), 0.5f);
        // fromStored skips normalising. The ordinary constructor would turn the weak vector into
        // one of unit length, and the check would never see it.
        s.addRawEmbedding(RawEmbedding::fromStored(platform::Uuid::random(), weak, at(6)));
    }
    EXPECT_FLOAT_EQ(s.duration, 1);
    EXPECT_EQ(s.updateCount, 1);
    EXPECT_TRUE(s.rawEmbeddings.empty());
    EXPECT_EQ(s.updatedAt, at(5));
    EXPECT_THAT(s.currentEmbedding, ElementsAre(1.0f, 0.0f));
}

TEST(SpeakerRecord, ShorterEmbeddingStillCountsButLeavesOutOfTheMean) {
    Speaker s(std::string("1"), std::nullopt, {1, 0, 0}, 1);
    // Enters the history as [0, 0, 1] and sets the current embedding to that.
    s.addRawEmbedding(RawEmbedding(platform::Uuid::random(), {0, 0, 2}, at(1)));
    // Two values against three cannot be averaged. The input has length √2, though, so it passes
    // the strength check and counts as speech.
    s.updateMainEmbedding(2, {1, 1}, platform::Uuid::random(), 0.5f);
    EXPECT_EQ(s.rawEmbeddings.size(), 2u);
    EXPECT_FLOAT_EQ(s.duration, 3);
    // Only updateMainEmbedding raises the count. The entry added before it did not.
    EXPECT_EQ(s.updateCount, 2);
    // The short vector takes part neither in the mean nor in the blend, so the direction set by
    // the first entry stays, even at weight 0.5.
    EXPECT_THAT(s.currentEmbedding, Pointwise(FloatNear(1e-6), std::vector<float>{0, 0, 1}));
}

TEST(SpeakerRecord, HistoryKeepsFiftyAndDropsTheFirst) {
    Speaker s(std::string("1"), std::nullopt, {1, 0}, 1);
    std::vector<platform::Uuid> ids;
    // One more than the capacity of 50, so exactly one entry has to go, and it must be the one
    // added first.
    for (int i = 0; i < 51; ++i) {
        RawEmbedding e = entry(i);
        ids.push_back(e.segmentId());
        s.addRawEmbedding(e);
    }
    ASSERT_EQ(s.rawEmbeddings.size(), 50u);
    EXPECT_EQ(s.rawEmbeddings.front().segmentId(), ids[1]);
    EXPECT_EQ(s.rawEmbeddings.back().segmentId(), ids[50]);
}

TEST(SpeakerRecord, RemoveRawEmbedding) {
    Speaker s(std::string("1"), std::nullopt, {1, 0}, 1);
    RawEmbedding a = entry(0), b = entry(1);
    s.addRawEmbedding(a);
    s.addRawEmbedding(b);
    // An unknown segment id returns nothing and leaves the history as it was.
    EXPECT_FALSE(s.removeRawEmbedding(platform::Uuid::random()).has_value());
    EXPECT_EQ(s.rawEmbeddings.size(), 2u);

    auto removed = s.removeRawEmbedding(a.segmentId());
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(removed->segmentId(), a.segmentId());
    // The current embedding is recomputed from what remains, which is b alone.
    EXPECT_THAT(s.currentEmbedding, Pointwise(FloatNear(1e-6), b.embedding()));

    // An empty history has no mean, so removing the last entry keeps the previous voice and update
    // time instead of leaving the speaker without an embedding.
    const auto before = s.currentEmbedding;
    const auto updatedBefore = s.updatedAt;
    ASSERT_TRUE(s.removeRawEmbedding(b.segmentId()).has_value());
    EXPECT_TRUE(s.rawEmbeddings.empty());
    EXPECT_EQ(s.currentEmbedding, before);
    EXPECT_EQ(s.updatedAt, updatedBefore);
}

TEST(SpeakerRecord, MergeKeepsTheNewestFiftyNewestFirst) {
    Speaker a(std::string("1"), std::string("Ann"), {1, 0}, 10, at(1), at(1), true);
    Speaker b(std::string("2"), std::string("Bob"), {0, 1}, 5);
    // Interleaved times: a holds the even ones, b the odd ones.
    for (int i = 0; i < 30; ++i) a.addRawEmbedding(entry(2 * i));
    // Together the two histories hold 60 entries, ten more than the capacity.
    for (int i = 0; i < 30; ++i) b.addRawEmbedding(entry(2 * i + 1));
    // Set by hand because adding raw entries does not count as an update. The merge has to give 4
    // + 6 = 10.
    a.updateCount = 4;
    b.updateCount = 6;
    a.mergeWith(b);
    ASSERT_EQ(a.rawEmbeddings.size(), 50u);
    // The times run from 1000 to 1059. Index 0 must hold 1059 and index 49 must hold 1010, so the
    // ten oldest, from both speakers, are gone.
    for (std::size_t i = 0; i < 50; ++i) EXPECT_EQ(a.rawEmbeddings[i].timestamp(), at(1000 + 59 - static_cast<double>(i)));
    EXPECT_FLOAT_EQ(a.duration, 15);
    EXPECT_EQ(a.updateCount, 10);
    EXPECT_EQ(a.name, "Ann");
    EXPECT_EQ(a.id, "1");
    EXPECT_EQ(a.createdAt, at(1));
    EXPECT_TRUE(a.isPermanent);

    // Only the 50 entries kept after the merge may shape the embedding. Normalising their sum
    // gives the same result as normalising their mean.
    std::vector<float> sum(2, 0);
    for (const auto& r : a.rawEmbeddings) {
        sum[0] += r.embedding()[0];
        sum[1] += r.embedding()[1];
    }
    EXPECT_THAT(a.currentEmbedding, Pointwise(FloatNear(1e-5), l2NormalizeEmbedding(sum)));

    // Neither side has a history here, so the merge must cope with nothing to average. A name
    // passed to the merge replaces the existing one.
    Speaker c(std::string("3"), std::string("Cy"), {1, 0}, 1);
    c.mergeWith(Speaker(std::string("4"), std::string("Di"), {0, 1}, 1), std::string("Both"));
    EXPECT_EQ(c.name, "Both");
    EXPECT_TRUE(c.rawEmbeddings.empty());
}

TEST(SpeakerRecord, MergeWithinCapacityKeepsCombinedOrder) {
    Speaker a(std::string("1"), std::nullopt, {1, 0}, 1);
    Speaker b(std::string("2"), std::nullopt, {0, 1}, 1);
    // Six entries fit, so nothing is sorted or dropped, and a's entries simply come before b's.
    // Newest-first order would start with time 2002 and end with 1000, but the checks expect the
    // entries at 2000 and 1002.
    for (int i = 0; i < 3; ++i) a.addRawEmbedding(entry(i, 2000));
    for (int i = 0; i < 3; ++i) b.addRawEmbedding(entry(i, 1000));
    const auto expectedFirst = a.rawEmbeddings.front().segmentId();
    const auto expectedLast = b.rawEmbeddings.back().segmentId();
    a.mergeWith(b);
    ASSERT_EQ(a.rawEmbeddings.size(), 6u);
    EXPECT_EQ(a.rawEmbeddings.front().segmentId(), expectedFirst);
    EXPECT_EQ(a.rawEmbeddings.back().segmentId(), expectedLast);
}

TEST(SendableSpeakerRecord, NumericIdsAndLabels) {
    struct Case {
        const char* id;
        std::int64_t expected;
    };
    // Signs and leading zeros are accepted, and both ends of the signed 64-bit range are read
    // exactly.
    for (const Case& c : {Case{"7", 7}, Case{"+7", 7}, Case{"-3", -3}, Case{"0012", 12},
                          Case{"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
                          Case{"-9223372036854775808", std::numeric_limits<std::int64_t>::min()}}) {
        EXPECT_EQ(Speaker(std::string(c.id), std::nullopt, {1, 0}, 1).toSendable().id(), c.expected) << c.id;
    }
    // Not decimal integers: a non-negative number from a hash.
    for (const char* id : {"speaker_1", "+-3", "", "+", "9223372036854775808", " 7", "7 ", "\xd9\xa7"}) {
        // 9223372036854775808 is one above the largest signed value, so it is hashed like text
        // instead of wrapping to a negative number.
        const SendableSpeaker sendable(Speaker(std::string(id), std::nullopt, {1, 0}, 1));
        EXPECT_GE(sendable.id(), 0) << id;
        EXPECT_EQ(sendable.id(), sendableSpeakerId(id)) << id;
    }
    // A speaker created without an id has a UUID, so this is the normal path for such records.
    const std::string uuid = platform::Uuid::random().uuidString();
    EXPECT_GE(sendableSpeakerId(uuid), 0);

    // An empty name stays empty in the record, and the label is then built from the numeric id.
    Speaker s(std::string("7"), std::string(""), {3, 4}, 2.5f, at(1), at(2));
    const SendableSpeaker sendable = s.toSendable();
    EXPECT_EQ(sendable.label(), "Speaker #7");
    EXPECT_EQ(sendable.mainEmbedding(), s.currentEmbedding);
    EXPECT_FLOAT_EQ(sendable.duration(), 2.5f);
    EXPECT_EQ(sendable.createdAt(), at(1));
    EXPECT_EQ(sendable.updatedAt(), at(2));
    EXPECT_EQ(SendableSpeaker(7, "Ann", 0, {}, at(0), at(0)).label(), "Ann");

    // Duration, embedding and times differ from the first object and it still compares equal. The
    // next check shows that the label does count, unlike for Speaker, where the id alone decides.
    const SendableSpeaker same(7, "", 9, {1}, at(3), at(3));
    EXPECT_EQ(sendable, same);
    EXPECT_EQ(std::hash<SendableSpeaker>{}(sendable), std::hash<SendableSpeaker>{}(same));
    EXPECT_FALSE(sendable == SendableSpeaker(7, "Ann", 0, {}, at(0), at(0)));
}

TEST(PersistedSpeaker, ReadsTheFixtureAsItStands) {
    const Speaker s = speakerFromJson(readFixture("speaker.json"));
    EXPECT_EQ(s.id, "12");
    EXPECT_EQ(s.name, "Speaker 12");
    // Compared without a tolerance, since reading must not recompute the stored values.
    EXPECT_THAT(s.currentEmbedding, ElementsAre(0.6f, 0.8f, 0.0f));
    EXPECT_FLOAT_EQ(s.duration, 7.5f);
    // The fractions in the fixture are quarters and halves, which a double holds exactly.
    EXPECT_DOUBLE_EQ(platform::secondsSinceReferenceDate(s.createdAt), 788918400.25);
    EXPECT_DOUBLE_EQ(platform::secondsSinceReferenceDate(s.updatedAt), 788918460.5);
    EXPECT_EQ(s.updateCount, 3);
    EXPECT_TRUE(s.isPermanent);
    ASSERT_EQ(s.rawEmbeddings.size(), 2u);
    EXPECT_EQ(s.rawEmbeddings[0].segmentId().uuidString(), "6F1C2A4E-8B3D-4E7A-9C01-2D5B7E9F0A13");
    // Stored values are not normalised on reading.
    EXPECT_THAT(s.rawEmbeddings[0].embedding(), ElementsAre(3.0f, 4.0f, 0.0f));
    EXPECT_DOUBLE_EQ(platform::secondsSinceReferenceDate(s.rawEmbeddings[1].timestamp()), 788918455.75);
}

TEST(PersistedSpeaker, WritesEveryKeyAndReadsBackWhatItWrote) {
    Speaker s(std::string("speaker_1"), std::string(""), {3, 4}, 1.25f, at(100.5), at(200.25));
    s.addRawEmbedding(RawEmbedding(platform::Uuid::random(), {1, 2}, at(150.75)));
    s.updateCount = 9;
    // Set again after the entry is added, so the time compared below is a known value.
    s.updatedAt = at(200.25);
    const nlohmann::json j = s;
    for (const char* key : {"id", "name", "currentEmbedding", "duration", "createdAt", "updatedAt", "updateCount",
                            "rawEmbeddings", "isPermanent"}) {
        EXPECT_TRUE(j.contains(key)) << key;
    }
    // The loop finds missing keys, and the exact size finds any that were added.
    EXPECT_EQ(j.size(), 9u);
    EXPECT_TRUE(j["createdAt"].is_number_float());
    EXPECT_EQ(j["isPermanent"], false);
    ASSERT_EQ(j["rawEmbeddings"].size(), 1u);
    EXPECT_EQ(j["rawEmbeddings"][0].size(), 3u);

    // Goes through text as a file would, so the exact comparisons below also cover how numbers are
    // printed and parsed.
    const Speaker back = speakerFromJson(nlohmann::json::parse(j.dump()));
    EXPECT_EQ(back.id, s.id);
    // An empty name must not turn into the id on the way back.
    EXPECT_EQ(back.name, "");
    EXPECT_EQ(back.currentEmbedding, s.currentEmbedding);
    EXPECT_EQ(back.duration, s.duration);
    EXPECT_EQ(back.createdAt, s.createdAt);
    EXPECT_EQ(back.updatedAt, s.updatedAt);
    EXPECT_EQ(back.updateCount, 9);
    EXPECT_FALSE(back.isPermanent);
    ASSERT_EQ(back.rawEmbeddings.size(), 1u);
    EXPECT_EQ(back.rawEmbeddings[0].segmentId(), s.rawEmbeddings[0].segmentId());
    EXPECT_EQ(back.rawEmbeddings[0].embedding(), s.rawEmbeddings[0].embedding());
    EXPECT_EQ(back.rawEmbeddings[0].timestamp(), at(150.75));
}

TEST(PersistedSpeaker, UpdateCountsReadWithinTheSigned64BitRange) {
    const nlohmann::json good = readFixture("speaker.json");
    struct Row {
        const char* count;  // the literal JSON number
        std::optional<std::int64_t> read;  // none: refused
    };
    // The JSON library keeps large positive integers as unsigned, so the values from
    // 9223372036854775808 up parse without complaint and would wrap to negative in a plain signed
    // conversion. They are refused, as are negative counts, while zero is valid.
    const Row rows[] = {{"0", 0},
                        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
                        {"9223372036854775808", std::nullopt},
                        {"18446744073709551615", std::nullopt},
                        {"-1", std::nullopt},
                        {"-9223372036854775808", std::nullopt}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.count);
        nlohmann::json record = good;
        // Parsed from text so that the value has the same JSON number type as in a stored file.
        record["updateCount"] = nlohmann::json::parse(row.count);
        if (row.read) {
            EXPECT_EQ(speakerFromJson(record).updateCount, *row.read);
        } else {
            EXPECT_THROW(speakerFromJson(record), nlohmann::json::exception);
        }
    }
}

TEST(SpeakerRecord, UpdateCountsStopAtTheTopOfTheRange) {
    constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
    Speaker a(std::string("1"), std::string("A"), {1, 0}, 1);
    Speaker b(std::string("2"), std::string("B"), {0, 1}, 1);
    // One more than this would overflow a signed integer, which C++ leaves undefined. Both the sum
    // in a merge and the step in an update have to stop at the top.
    a.updateCount = top;
    b.updateCount = 1;
    a.mergeWith(b);
    EXPECT_EQ(a.updateCount, top);
    b.updateCount = top;
    b.updateMainEmbedding(1.0f, {0, 1}, platform::Uuid::random(), 0.5f);
    EXPECT_EQ(b.updateCount, top);
}

TEST(PersistedSpeaker, AMissingOrMistypedValueFails) {
    const nlohmann::json good = readFixture("speaker.json");
    // Each key is removed from a fresh copy, so no field may silently fall back to a default.
    for (const char* key : {"id", "name", "currentEmbedding", "duration", "createdAt", "updatedAt", "updateCount",
                            "rawEmbeddings", "isPermanent"}) {
        nlohmann::json broken = good;
        broken.erase(key);
        EXPECT_THROW(speakerFromJson(broken), nlohmann::json::exception) << key;
    }
    struct Case {
        const char* pointer;
        nlohmann::json value;
    };
    // Several of these would pass the library's own loose conversions: 1.5 would be cut to 1, and
    // true would become the number 1. The reader has to check the type of each value itself, also
    // inside the arrays.
    for (const Case& c : {Case{"/isPermanent", 1}, Case{"/updateCount", 1.5}, Case{"/id", 12},
                          Case{"/currentEmbedding/0", true}, Case{"/duration", "7"},
                          Case{"/rawEmbeddings/1/segmentId", "not-a-uuid"}, Case{"/createdAt", "2026"}}) {
        nlohmann::json broken = good;
        broken[nlohmann::json::json_pointer(c.pointer)] = c.value;
        EXPECT_THROW(speakerFromJson(broken), nlohmann::json::exception) << c.pointer;
    }
    // The second history entry is the damaged one, so the check must cover entries after the
    // first.
    nlohmann::json entryWithoutTime = good;
    entryWithoutTime["rawEmbeddings"][1].erase("timestamp");
    EXPECT_THROW(speakerFromJson(entryWithoutTime), nlohmann::json::exception);

    // Unknown keys are ignored, so a record with additional fields still loads.
    nlohmann::json extra = good;
    extra["colour"] = "blue";
    EXPECT_EQ(speakerFromJson(extra).id, "12");
}

}  // namespace
}  // namespace coravox
