/*
 * Checks the speaker database by calling it as a diarizer would: assigning voices, creating
 * numbered speakers, loading known ones, changing permanence, searching, and writing its records
 * as JSON. Test voices are angles in one plane, so the distance between two of them depends only
 * on the angle between them. Each test builds its own database, and no state passes from one to
 * the next. Log text is checked as part of the behaviour, so a log tap is opened before the
 * database whose messages it has to catch.
 */
#include "engine/diarization/speakers/speaker_manager.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/diarization/online/diarization_result.h"
#include "engine/diarization/speakers/speaker_utilities.h"

namespace coravox {
namespace {

using Level = AppLogger::Level;

// A unit vector of 256 values whose first two components are (cos a, sin a).
std::vector<float> angled(float a) {
    // The other 254 values stay zero, and cos² + sin² = 1 gives unit length for any angle. The
    // cosine distance between two such vectors is 1 - cos of the angle between them: about 0.12
    // for 0.5 radians and 0.46 for 1.0.
    std::vector<float> v(SpeakerManager::embeddingSize, 0.0f);
    v[0] = std::cos(a);
    v[1] = std::sin(a);
    return v;
}

// No name is given, so the record takes its id as its name. The duration is fixed at 5 seconds.
Speaker speakerAt(const std::string& id, float angle, bool permanent = false) {
    return Speaker(id, std::nullopt, angled(angle), 5.0f, std::nullopt, std::nullopt, permanent);
}

// Matches a whole message, not a part of one. It serves the checks where other messages of the
// same level may also have been logged.
bool contains(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

TEST(SpeakerManagerTest, EmptyDatabaseCreatesSpeakerOneOrLogsTooShort) {
    {
        // The braces end this tap and database before the next part starts, so each message list
        // below belongs to one part alone.
        ScopedAppLogTap tap{"SpeakerManager"};
        SpeakerManager db(0.65f, 0.45f, 1.0f, 2.0f);
        const auto s = db.assignSpeaker(angled(0.3f), 2.0f);
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(s->id, "1");
        EXPECT_EQ(s->name, "Speaker 1");
        // The embedding that founds a speaker is also its first history entry. A Speaker built
        // directly starts with an empty history instead.
        EXPECT_EQ(s->rawEmbeddings.size(), 1u);
        // With no stored speaker to compare against, the closest distance stays infinite and is
        // logged as inf.
        EXPECT_EQ(tap.messages(Level::info), std::vector<std::string>{"Created new speaker 1 (distance to closest: inf)"});
        EXPECT_EQ(db.nextSpeakerId(), 2);
        EXPECT_EQ(db.highestSpeakerId(), 1);
    }
    {
        ScopedAppLogTap tap{"SpeakerManager"};
        SpeakerManager db(0.65f, 0.45f, 1.0f, 2.0f);
        // Half a second is below the minimum of 1.0 given to the constructor, so the result is
        // empty and the database stays empty.
        EXPECT_FALSE(db.assignSpeaker(angled(0.3f), 0.5f).has_value());
        EXPECT_EQ(db.speakerCount(), 0);
        EXPECT_EQ(tap.messages(Level::debug),
                  std::vector<std::string>{"Audio segment too short (0.5s) to create new speaker"});
        EXPECT_TRUE(db.assignSpeaker(angled(0.3f), 1.0f).has_value());  // exactly the minimum founds one
    }
    // One value fewer and one more than the required 256, so a check in only one direction would
    // be caught.
    for (std::size_t n : {255u, 257u}) {
        ScopedAppLogTap tap{"SpeakerManager"};
        SpeakerManager db;
        // Three seconds is long enough to found a speaker, which leaves the size as the only
        // reason to refuse.
        EXPECT_FALSE(db.assignSpeaker(std::vector<float>(n, 1.0f), 3.0f).has_value());
        EXPECT_EQ(tap.messages(Level::error), std::vector<std::string>{"Invalid embedding size: " + std::to_string(n)});
        EXPECT_EQ(db.speakerCount(), 0);
    }
}

TEST(SpeakerManagerTest, AnUnusableEmbeddingFoundsNoSpeakerAndIsNeverWrittenAsNull) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Spoils a single component of an otherwise valid voice, so a check has to look at every value
    // to find it.
    const auto with = [](std::size_t at, float value) {
        std::vector<float> v = angled(0.3f);
        v[at] = value;
        return v;
    };
    // The finite column tells whether JSON can hold the vector, not whether it is usable. In the
    // last row 256 equal values of 0.05 / 16 have magnitude 16 * 0.05 / 16 = 0.05, which is below
    // the 0.1 limit although every value is an ordinary number.
    const struct {
        const char* name;
        std::vector<float> embedding;
        bool finite;
    } cases[] = {
        {"one NaN", with(7, nan), false},
        {"one infinity", with(0, -inf), false},
        {"all zeros", std::vector<float>(SpeakerManager::embeddingSize, 0.0f), true},
        {"magnitude 0.05", std::vector<float>(SpeakerManager::embeddingSize, 0.05f / 16.0f), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedAppLogTap tap{"SpeakerManager"};
        SpeakerManager db(0.65f, 0.45f, 1.0f, 2.0f);
        // A good speaker goes in first, so the bad embeddings also meet a database that has
        // something to compare them with.
        ASSERT_TRUE(db.assignSpeaker(angled(0.3f), 5.0f).has_value());
        // Each silent or broken segment used to found one more phantom speaker.
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(db.assignSpeaker(c.embedding, 5.0f).has_value());
        // Direct creation applies the same check as assignment. Three assignments and this call
        // make the four errors expected below.
        EXPECT_EQ(db.createNewSpeaker(c.embedding, 5.0f, 1.0f), std::nullopt);
        EXPECT_EQ(db.speakerIds(), std::vector<std::string>{"1"});
        // A refused embedding must not use up a number either.
        EXPECT_EQ(db.nextSpeakerId(), 2);
        EXPECT_EQ(tap.messages(Level::error),
                  std::vector<std::string>(4, "Invalid embedding: not finite or magnitude at most 0.1"));

        // What the database keeps must read back; a record holding NaN or infinity is refused when written.
        const auto reread = [](const auto& record) { return nlohmann::json::parse(nlohmann::json(record).dump()); };
        const Speaker kept = *db.getSpeaker("1");
        EXPECT_EQ(speakerFromJson(reread(kept)).currentEmbedding, kept.currentEmbedding);
        Speaker broken = kept;
        broken.currentEmbedding = c.embedding;
        // fromStored keeps the vector as given, while the ordinary constructor would scale a weak
        // one to unit length.
        const RawEmbedding raw = RawEmbedding::fromStored(platform::Uuid::random(), c.embedding, kept.createdAt);
        ChunkEmbedding chunk{"1", 0, 0, 0.0, 10.0, c.embedding, std::vector<double>(128, 0.5)};
        // Weak vectors are refused as voices but still make the round trip as data. Only values
        // that JSON cannot express stop the writing.
        if (c.finite) {
            EXPECT_NO_THROW(speakerFromJson(reread(broken)));
            EXPECT_NO_THROW(rawEmbeddingFromJson(reread(raw)));
            EXPECT_EQ(reread(chunk).get<ChunkEmbedding>(), chunk);
        } else {
            // The JSON library dumps NaN and infinity as null, so the refusal has to come in the
            // conversion, before any text is made.
            EXPECT_THROW((void)nlohmann::json(broken), nlohmann::json::out_of_range);
            EXPECT_THROW((void)nlohmann::json(raw), nlohmann::json::out_of_range);
            EXPECT_THROW((void)nlohmann::json(chunk), nlohmann::json::out_of_range);
        }
    }
    // The other writers' values are checked as well.
    Speaker lasting = speakerAt("1", 0.3f);
    lasting.duration = std::numeric_limits<float>::infinity();
    EXPECT_THROW((void)nlohmann::json(lasting), nlohmann::json::out_of_range);
    ChunkEmbedding chunk{"1", 0, 0, 0.0, 10.0, angled(0.3f), std::vector<double>(128, 0.5)};
    // The last index shows that the check runs to the end of the array, and the message must name
    // that position.
    chunk.rho128[127] = std::nan("");
    // A plain throw check would not see the message, so the exception is caught by hand and
    // reaching the next line counts as a failure.
    try {
        (void)nlohmann::json(chunk);
        ADD_FAILURE() << "a NaN rho value was written";
    } catch (const nlohmann::json::out_of_range& error) {
        EXPECT_NE(std::string(error.what()).find("cannot write the non-finite value nan at rho128[127] in JSON"),
                  std::string::npos);
    }
    // Made valid again, so the infinite end time is the only thing left to refuse.
    chunk.rho128[127] = 0.5;
    chunk.endTimeSeconds = std::numeric_limits<double>::infinity();
    EXPECT_THROW((void)nlohmann::json(chunk), nlohmann::json::out_of_range);
}

TEST(SpeakerManagerTest, ThresholdIsExclusiveForAssignmentAndInclusiveForLookup) {
    SpeakerManager db(0.65f, 0.1f, 1.0f, 2.0f);
    db.assignSpeaker(angled(0.0f), 2.0f);
    const std::vector<float> probe = l2NormalizeEmbedding(angled(1.0f));
    // The limit is computed from the stored embedding with the real distance function, so the
    // calls below are tested exactly at the boundary and not merely near it.
    const float d = SpeakerUtilities::cosineDistance(db.getSpeaker("1")->currentEmbedding, probe);
    const auto found = db.findSpeaker(probe, d);
    ASSERT_TRUE(found.id.has_value());
    EXPECT_EQ(*found.id, "1");
    // nextafter gives the largest float below d, the smallest possible step that must lose the
    // match.
    EXPECT_FALSE(db.findSpeaker(probe, std::nextafter(d, 0.0f)).id.has_value());
    // The last argument replaces the speaker threshold for this call. A distance equal to it is
    // not close enough to join, so a second speaker is founded, whereas findSpeaker accepted the
    // same value.
    const auto assigned = db.assignSpeaker(probe, 2.0f, 1.0f, d);
    ASSERT_TRUE(assigned.has_value());
    EXPECT_EQ(assigned->id, "2");
    // Between the two thresholds: the duration grows, nothing else.
    const auto joined = db.assignSpeaker(angled(0.02f + 0.5f), 3.0f, 1.0f, 2.0f);
    // Angle 0.52 lies 0.48 from speaker 2 and 0.52 from speaker 1, distances of about 0.11 and
    // 0.13. Both are above the refining limit of 0.1 and below the 2.0 passed for joining.
    ASSERT_TRUE(joined.has_value());
    const Speaker before = *db.getSpeaker(joined->id);
    EXPECT_EQ(db.speakerCount(), 2);
    EXPECT_EQ(before.updateCount, 1);
    EXPECT_EQ(before.rawEmbeddings.size(), 1u);
    // Both speakers held 2 seconds, so 2 + 3 = 5 holds whichever one was joined.
    EXPECT_FLOAT_EQ(before.duration, 5.0f);
    // Close enough to refine: one more history entry and update.
    db.assignSpeaker(angled(0.01f), 1.0f);
    // Angle 0.01 is about 0.00005 away from speaker 1, far below 0.1, so the embedding is taken
    // into the history this time.
    EXPECT_EQ(db.getSpeaker("1")->updateCount, 2);
    EXPECT_EQ(db.getSpeaker("1")->rawEmbeddings.size(), 2u);
}

TEST(SpeakerManagerTest, CountersFollowResetUpsertAndInitialize) {
    {
        SpeakerManager db;
        db.upsertSpeaker(speakerAt("3", 0.0f, true));
        db.upsertSpeaker(speakerAt("guest", 1.0f, true));
        db.upsertSpeaker(speakerAt("9", 2.0f));
        // Keeping permanent speakers drops 9, and the counter is worked out again from those that
        // remain. The highest number left is 3, so the next id is 4 and not 10.
        db.reset(true);
        EXPECT_EQ(db.speakerIds(), (std::vector<std::string>{"3", "guest"}));
        EXPECT_EQ(db.createNewSpeaker(angled(0.5f), 2.0f, 1.0f), "4");
        // This form removes permanent speakers as well, and numbering starts again at 1.
        db.reset(false);
        EXPECT_EQ(db.createNewSpeaker(angled(0.5f), 2.0f, 1.0f), "1");
    }
    {
        SpeakerManager db;
        db.upsertSpeaker(speakerAt("7", 0.0f));
        EXPECT_EQ(db.highestSpeakerId(), 7);
        EXPECT_EQ(db.nextSpeakerId(), 8);
        db.upsertSpeaker(speakerAt("guest", 0.0f));
        // An id that is not a number leaves the counter where it was.
        EXPECT_EQ(db.nextSpeakerId(), 8);
        EXPECT_EQ(db.getSpeaker("guest")->name, "guest");
        db.makeSpeakerPermanent("7");
        // Replacing a permanent speaker with a record that is not permanent keeps the flag. Only
        // an explicit revoke or reset clears it.
        db.upsertSpeaker(speakerAt("7", 0.0f, false));
        EXPECT_TRUE(db.getSpeaker("7")->isPermanent);
    }
    {
        ScopedAppLogTap tap{"SpeakerManager"};
        SpeakerManager db;
        // The higher number comes first in the list, so a counter that followed the last entry
        // would give 3 instead of 6.
        db.initializeKnownSpeakers({speakerAt("5", 0.0f), speakerAt("2", 1.0f)}, SpeakerInitializationMode::reset, false);
        EXPECT_EQ(db.speakerCount(), 2);
        EXPECT_TRUE(contains(tap.messages(Level::info), "Initialized with 2 known speakers, next ID will be: 6"));
        EXPECT_EQ(db.createNewSpeaker(angled(2.0f), 2.0f, 1.0f), "6");
    }
}

// Speakers kept from before a load may hold numbers above the loaded list's; creation must not reuse them.
TEST(SpeakerManagerTest, CreationAfterKeepingLoadNeverReusesAnId) {
    // These modes leave speaker 9 in the database, unlike a reset, so the counter has to take
    // account of it as well as of the loaded 2.
    for (auto mode : {SpeakerInitializationMode::merge, SpeakerInitializationMode::overwrite,
                      SpeakerInitializationMode::skip}) {
        SpeakerManager db;
        db.upsertSpeaker(speakerAt("9", 0.0f));
        db.initializeKnownSpeakers({speakerAt("2", 1.0f)}, mode, true);
        EXPECT_GT(db.nextSpeakerId(), 9);
        // If creation reused 9, the stored voice would be replaced and the count would stay at 2.
        // The copy taken here and the count of 3 reveal both.
        const Speaker nine = *db.getSpeaker("9");
        const std::optional<std::string> k = db.createNewSpeaker(angled(2.0f), 2.0f, 1.0f);
        EXPECT_EQ(k, "10");
        EXPECT_EQ(db.speakerCount(), 3);
        EXPECT_EQ(db.getSpeaker("9")->currentEmbedding, nine.currentEmbedding);
    }
    // A reset keeping permanent speakers, then a load below them.
    SpeakerManager db;
    db.upsertSpeaker(speakerAt("4", 0.0f, true));
    // The last argument lets permanent speaker 4 survive the reset. The next number follows the
    // higher of the kept 4 and the loaded 1.
    db.initializeKnownSpeakers({speakerAt("1", 1.0f)}, SpeakerInitializationMode::reset, true);
    EXPECT_EQ(db.createNewSpeaker(angled(2.0f), 2.0f, 1.0f), "5");
    EXPECT_EQ(db.speakerCount(), 3);
}

// At the top of the 64-bit range the counter stops; a speaker holding that number leaves no id.
TEST(SpeakerManagerTest, CreationNeverTakesAnIdInUseAndRefusesWhenNoneIsLeft) {
    constexpr std::int64_t topNumber = std::numeric_limits<std::int64_t>::max();
    const std::string top = std::to_string(topNumber);
    const std::string belowTop = std::to_string(topNumber - 1);
    struct Row {
        const char* name;
        std::function<void(SpeakerManager&)> fill;
        std::vector<std::optional<std::string>> created;  // ids of two creations in turn
        std::int64_t next;
    };
    // Loading 2^63 - 1 leaves the counter on that taken number, so both creations fail. Loading
    // one less leaves exactly one free id, and the second creation fails. Inserting the top number
    // does not move the counter from 1, so ids 1 and 2 are still given out.
    const Row rows[] = {
        {"loaded at the top",
         [&](SpeakerManager& db) { db.initializeKnownSpeakers({speakerAt(top, 0.0f)}, SpeakerInitializationMode::reset); },
         {std::nullopt, std::nullopt}, topNumber},
        {"loaded one below the top",
         [&](SpeakerManager& db) {
             db.initializeKnownSpeakers({speakerAt(belowTop, 0.0f)}, SpeakerInitializationMode::merge);
         },
         {top, std::nullopt}, topNumber},
        // Inserting leaves a counter that cannot pass the number where it is.
        {"inserted at the top", [&](SpeakerManager& db) { db.upsertSpeaker(speakerAt(top, 0.0f)); }, {"1", "2"}, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedAppLogTap tap{"SpeakerManager"};
        SpeakerManager db;
        row.fill(db);
        const std::vector<std::string> before = db.speakerIds();
        std::vector<std::optional<std::string>> created;
        // Each angle is 2 radians from the stored voice, a distance of about 1.42, and the two are
        // 4 radians apart, about 1.65. The second therefore cannot join the speaker founded by the
        // first.
        for (float angle : {2.0f, -2.0f}) {
            // Far from every stored voice, so assignSpeaker founds a new one.
            const std::optional<Speaker> assigned = db.assignSpeaker(angled(angle), 3.0f);
            created.push_back(assigned ? std::optional<std::string>(assigned->id) : std::nullopt);
        }
        EXPECT_EQ(created, row.created);
        const auto made = std::count_if(created.begin(), created.end(), [](const auto& id) { return id.has_value(); });
        EXPECT_EQ(db.speakerCount(), static_cast<std::int64_t>(before.size()) + made);
        // The stored speakers keep their own voice.
        for (const std::string& id : before) EXPECT_EQ(db.getSpeaker(id)->currentEmbedding, angled(0.0f));
        EXPECT_EQ(db.nextSpeakerId(), row.next);
        // One error is expected for each creation that failed: two, one and none for the three
        // rows.
        const std::vector<std::string> refusals(2 - static_cast<std::size_t>(made),
                                                "No free speaker ID left after " + top);
        EXPECT_EQ(tap.messages(Level::error), refusals);
    }
    SpeakerManager db;
    db.initializeKnownSpeakers({speakerAt(top, 0.0f)}, SpeakerInitializationMode::reset);
    // The refusal also holds when creation is called directly, without going through assignment.
    EXPECT_EQ(db.createNewSpeaker(angled(2.0f), 2.0f, 1.0f), std::nullopt);
    EXPECT_EQ(db.speakerCount(), 1);
}

TEST(SpeakerManagerTest, InitializeHonoursModesAndPermanence) {
    struct Case {
        SpeakerInitializationMode mode;
        bool permanent;
        std::string warning;
        float expectedAngle;
    };
    // The expected angle tells whose voice survives: 0.0 is the speaker already stored and 1.0 the
    // loaded one. A permanent speaker wins against both overwrite and merge.
    const Case cases[] = {
        {SpeakerInitializationMode::skip, false, "Speaker 1 is already initialized. Skipping new speaker.", 0.0f},
        {SpeakerInitializationMode::overwrite, false, "Speaker 1 is already initialized. Overwriting old speaker.", 1.0f},
        {SpeakerInitializationMode::overwrite, true, "Failed to overwrite Speaker 1 because it is permanent. Skipping", 0.0f},
        {SpeakerInitializationMode::merge, true,
         "Failed to merge Speaker 1 into Speaker 1 because the existing speaker is permanent. Skipping", 0.0f},
    };
    for (const Case& c : cases) {
        ScopedAppLogTap tap{"SpeakerManager"};
        SpeakerManager db;
        db.upsertSpeaker(speakerAt("1", 0.0f, c.permanent));
        // The second entry has one value instead of 256. It is skipped with a warning on its own,
        // and the rest of the list is still handled.
        db.initializeKnownSpeakers({speakerAt("1", 1.0f), Speaker("x", std::nullopt, {1.0f}, 1.0f)}, c.mode, true);
        const auto warnings = tap.messages(Level::warning);
        EXPECT_TRUE(contains(warnings, c.warning)) << c.warning;
        EXPECT_TRUE(contains(warnings, "Skipping speaker x - invalid embedding size: 1"));
        EXPECT_NEAR(db.getSpeaker("1")->currentEmbedding[0], std::cos(c.expectedAngle), 1e-5f);
        EXPECT_FALSE(db.hasSpeaker("x"));
    }
}

TEST(SpeakerManagerTest, ListsAreSortedAsText) {
    SpeakerManager db;
    for (const char* id : {"guest", "2", "10"}) db.upsertSpeaker(speakerAt(id, 0.0f));
    db.makeSpeakerPermanent("guest");
    db.makeSpeakerPermanent("10");
    // Ids compare character by character, so 10 comes before 2.
    const std::vector<std::string> sorted{"10", "2", "guest"};
    EXPECT_EQ(db.speakerIds(), sorted);
    EXPECT_EQ(db.getCurrentSpeakerNames(), sorted);
    EXPECT_EQ(db.permanentSpeakerIds(), (std::vector<std::string>{"10", "guest"}));
    auto found = db.findSpeakers([](const Speaker& s) { return s.isPermanent; });
    // Sorted here so that the check does not rely on the order in which findSpeakers returns its
    // matches.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"10", "guest"}));
    db.resetPermanentFlags();
    EXPECT_TRUE(db.permanentSpeakerIds().empty());
}

TEST(SpeakerManagerTest, MatchingSpeakersComeByDistance) {
    SpeakerManager db;
    // Neither the order of insertion nor the alphabetical order of the ids equals the order by
    // distance, so only a real sort by distance passes.
    db.upsertSpeaker(speakerAt("far", 1.0f));
    db.upsertSpeaker(speakerAt("near", 0.1f));
    db.upsertSpeaker(speakerAt("mid", 0.5f));
    const auto matches = db.findMatchingSpeakers(angled(0.0f), 1.0f);
    ASSERT_EQ(matches.size(), 3u);
    EXPECT_EQ(matches[0].id, "near");
    EXPECT_EQ(matches[1].id, "mid");
    EXPECT_EQ(matches[2].id, "far");
    // The nearest voice is about 0.005 away, more than this limit, so the result is empty.
    EXPECT_TRUE(db.findMatchingSpeakers(angled(0.0f), 1e-4f).empty());
}

TEST(SpeakerManagerTest, PermanenceChangesLogAndMissingIdsChangeNothing) {
    ScopedAppLogTap tap{"SpeakerManager"};
    SpeakerManager db;
    db.upsertSpeaker(speakerAt("1", 0.0f));
    db.makeSpeakerPermanent("1");
    db.makeSpeakerPermanent("nobody");
    db.revokePermanence("nobody");
    EXPECT_TRUE(db.getSpeaker("1")->isPermanent);
    db.revokePermanence("1");
    EXPECT_FALSE(db.getSpeaker("1")->isPermanent);
    // The whole list is compared, so the two successful changes must not log a warning, and an
    // unknown id must log exactly one.
    EXPECT_EQ(tap.messages(Level::warning),
              (std::vector<std::string>{"Failed to mark speaker nobody as permanent (speaker not found).",
                                        "Failed to revoke permanence from speaker nobody (speaker not found)."}));
    EXPECT_TRUE(contains(tap.messages(Level::info), "Marking speaker 1 as permanent."));
    EXPECT_TRUE(contains(tap.messages(Level::info), "Revoking permanence from speaker 1."));
}

TEST(NumericSpeakerIdTest, ReadsOnlyDecimalIntegers) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    };
    // The whole text has to be a number: a sign needs digits after it, and spaces or trailing
    // letters are refused. Twenty nines exceed the 64-bit range and give no value instead of a
    // clamped one. Leading zeros are accepted, so 007 and 7 mean the same number.
    const Case cases[] = {{"7", 7},         {"+7", 7},  {"-3", -3},         {"007", 7},
                          {"", std::nullopt}, {"+", std::nullopt}, {"7a", std::nullopt}, {" 7", std::nullopt},
                          {"99999999999999999999", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(numericSpeakerId(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace coravox
