/*
 * Checks enrollment from outside: which slot gets the name, what is logged, and what is left on
 * the timeline and in the speaker state. The toy model puts voice n on slot n, so the expected
 * index can be read off the sample. A tap on the diarizer's log category collects the messages,
 * and it is often opened after the preparing calls to keep their lines out. Tests of completed or
 * cancelled enrollments also look for the traces that must not remain, such as segments, extra
 * slots or processed frames.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/diarization-streaming/sortformer_diarizer.h"
#include "engine/diarization-streaming/testing/sortformer_toy_voices.h"
#include "engine/diarization-streaming/testing/toy_sortformer_model.h"
#include "engine/diarization-streaming/testing/sortformer_diarizer_fixtures.h"
#include "engine/foundation/system/app_logger.h"
#include "platform/concurrency/cancellation_error.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using sortformertest::speakerNames;
using sortformertest::toyDiarizer;
using sortformertest::voicesInState;

constexpr std::int64_t kEnrolRate = 16000;
constexpr const char* kEnrolCategory = "SortformerDiarizerPipeline";

// Takes the first part by value and appends to that copy, so the caller's vector stays unchanged.
std::vector<float> enrolConcat(std::vector<float> a, const std::vector<float>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(SortformerEnrollmentTest, AliceAndBobAreNamedInTheSlotsOfTheirVoicesAndBothStayInTheCache) {
    auto diarizer = toyDiarizer();
    ScopedAppLogTap tap(kEnrolCategory);

    const auto alice = diarizer->enrollSpeaker(sortformertest::voice(0, 2 * kEnrolRate), std::nullopt, "Alice", false);
    const auto bob = diarizer->enrollSpeaker(sortformertest::voice(1, 2 * kEnrolRate), std::nullopt, "Bob", false);

    ASSERT_NE(alice, nullptr);
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(alice->index(), 0);
    EXPECT_EQ(bob->index(), 1);
    const auto timeline = diarizer->timeline();
    EXPECT_EQ(speakerNames(*timeline), (std::map<std::int64_t, std::optional<std::string>>{{0, "Alice"}, {1, "Bob"}}));
    // Compares pointers: the speaker handed back is the very object on the timeline, not a copy
    // with the same name.
    EXPECT_EQ(timeline->speakers().at(0), alice);
    EXPECT_FALSE(timeline->hasSegments());
    EXPECT_EQ(timeline->numFrames(), 0);
    EXPECT_EQ(diarizer->numFramesProcessed(), 0);

    const SortformerStreamingState state = diarizer->state();
    // The timeline was emptied, but the voices must stay in the cache or FIFO, or the model could
    // not recognize them when streaming starts.
    EXPECT_EQ(voicesInState(state, diarizer->config().preEncoderDims), (std::set<std::int64_t>{0, 1}));

    // Three chunks of each 2 s sample (18 frames) went to the FIFO.
    const std::vector<std::string> infos = tap.messages(AppLogger::Level::info);
    const std::vector<std::string> expected{
        "Enrolled speaker named 'Alice' with 32000 samples (2.0s), spkcache=0, fifo=18",
        "Enrolled speaker named 'Bob' with 32000 samples (2.0s), spkcache=0, fifo=36"};
    for (const std::string& line : expected)
        EXPECT_NE(std::find(infos.begin(), infos.end(), line), infos.end()) << line;
    EXPECT_EQ(state.spkcacheLength + state.fifoLength, 36);
}

// Both cases send the same voice twice, so the second sample lands on the slot that already bears
// a name, and the flag alone decides.
TEST(SortformerEnrollmentTest, ASecondSampleOfANamedVoiceRenamesItOnlyWhenAllowedTo) {
    struct Case {
        bool overwriting;
        std::optional<std::string> nameAfter;
        std::string warning;
    };
    const Case cases[] = {
        {false, "Alice",
         "Failed to enroll speaker named 'Carol': diarizer matched existing speaker 'Alice' at index 0 and "
         "overwritingAssignedSpeakerName=false"},
        {true, "Carol", "Newly-enrolled speaker named 'Carol' will overwrite the old one named Alice at index 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.overwriting);
        auto diarizer = toyDiarizer();
        ASSERT_NE(diarizer->enrollSpeaker(sortformertest::voice(0, 2 * kEnrolRate), std::nullopt, "Alice", false),
                  nullptr);
        // Opened after Alice's enrollment, so the single warning expected below comes from the
        // second sample.
        ScopedAppLogTap tap(kEnrolCategory);

        const auto answer =
            diarizer->enrollSpeaker(sortformertest::voice(0, 2 * kEnrolRate), std::nullopt, "Carol", c.overwriting);

        EXPECT_EQ(answer != nullptr, c.overwriting);
        if (answer) {
            EXPECT_EQ(answer->name(), std::optional<std::string>("Carol"));
        }
        EXPECT_EQ(speakerNames(*diarizer->timeline()),
                  (std::map<std::int64_t, std::optional<std::string>>{{0, c.nameAfter}}));
        // Overwriting warns as well, although it succeeds; a caller cannot take a warning as a
        // sign of failure, only the null answer.
        EXPECT_EQ(tap.messages(AppLogger::Level::warning), std::vector<std::string>{c.warning});
        EXPECT_FALSE(diarizer->timeline()->hasSegments());
        EXPECT_EQ(diarizer->numFramesProcessed(), 0);
    }
}

// Three different ways to fail: an empty sample is turned away at once, a short one never fills a
// chunk, and silence runs through the model without yielding a segment.
TEST(SortformerEnrollmentTest, SamplesThatNameNobodyWarnAndAnswerNothing) {
    struct Case {
        const char* what;
        SortformerConfig config;
        std::vector<float> sample;
        std::optional<std::string> name;
        std::string warning;
    };
    // This preset needs a longer first chunk: 2.56 s are 32 frames of 0.08 s, so the same 2 s that
    // suffice for the default preset are too short here.
    const SortformerConfig efficient = SortformerConfig::efficientV2_1();
    const Case cases[] = {
        {"empty, no name", SortformerConfig::default_(), {}, std::nullopt,
         "Failed to enroll speaker (no name) because no speech detected"},
        {"empty, named", SortformerConfig::default_(), {}, "Alice",
         "Failed to enroll speaker named 'Alice' because no speech detected"},
        {"half a second", SortformerConfig::default_(), sortformertest::voice(0, kEnrolRate / 2), "Alice",
         "Failed to enroll speaker named 'Alice': not enough audio was provided. Please provide at least 1.04 "
         "seconds of speech."},
        {"short for the efficient preset", efficient, sortformertest::voice(0, 2 * kEnrolRate), std::nullopt,
         "Failed to enroll speaker (no name): not enough audio was provided. Please provide at least 2.56 "
         "seconds of speech."},
        {"silence", SortformerConfig::default_(), sortformertest::silence(2 * kEnrolRate), "Alice",
         "Failed to enroll speaker named 'Alice' because no speech detected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto diarizer = toyDiarizer(c.config);
        ScopedAppLogTap tap(kEnrolCategory);

        EXPECT_EQ(diarizer->enrollSpeaker(c.sample, std::nullopt, c.name, false), nullptr);

        EXPECT_EQ(tap.messages(AppLogger::Level::warning), std::vector<std::string>{c.warning});
        // Silence did run through the chunks, so this also shows that a sample without a winner
        // leaves no slot behind.
        EXPECT_TRUE(diarizer->timeline()->speakers().empty());
        EXPECT_FALSE(diarizer->timeline()->hasSegments());
        EXPECT_EQ(diarizer->numFramesProcessed(), 0);
    }
}

TEST(SortformerEnrollmentTest, AnEmptySampleNeedsNoModelButAnyOtherDoes) {
    const SortformerConfig config = SortformerConfig::default_();
    // Never initialized, so the order of the checks becomes visible: emptiness first, then the
    // missing model.
    SortformerDiarizer diarizer(config, DiarizerTimelineConfig::defaults(4, config.frameDurationSeconds()));
    ScopedAppLogTap tap(kEnrolCategory);

    EXPECT_EQ(diarizer.enrollSpeaker(std::vector<float>{}, std::nullopt, std::nullopt, false), nullptr);
    EXPECT_EQ(tap.messages(AppLogger::Level::warning),
              std::vector<std::string>{"Failed to enroll speaker (no name) because no speech detected"});

    const auto error = testsupport::thrownBy<SortformerError>(
        [&] { diarizer.enrollSpeaker(sortformertest::voice(0, 2 * kEnrolRate), std::nullopt, "Alice", false); });
    EXPECT_EQ(error.kind(), SortformerError::Kind::notInitialized);
}

TEST(SortformerEnrollmentTest, EnrollingAfterStreamingWarnsAndLeavesNoSegments) {
    auto diarizer = toyDiarizer();
    const std::vector<float> streamed = sortformertest::voice(2, 3 * kEnrolRate);
    ASSERT_TRUE(diarizer->process(streamed, std::nullopt).has_value());
    // Without segments on the timeline the warning under test would not be logged, so this must
    // hold before the enrollment.
    ASSERT_TRUE(diarizer->timeline()->hasSegments());
    ASSERT_GT(diarizer->numFramesProcessed(), 0);
    ScopedAppLogTap tap(kEnrolCategory);

    const auto alice = diarizer->enrollSpeaker(sortformertest::voice(0, 2 * kEnrolRate), std::nullopt, "Alice", false);

    ASSERT_NE(alice, nullptr);
    EXPECT_EQ(alice->index(), 0);
    const std::vector<std::string> warnings = tap.messages(AppLogger::Level::warning);
    // The whole list is compared: the reset is announced once and the enrollment itself adds no
    // further warning.
    EXPECT_EQ(warnings,
              std::vector<std::string>{"Trying to enroll a speaker while timeline has segments; timeline will be reset"});
    EXPECT_FALSE(diarizer->timeline()->hasSegments());
    EXPECT_EQ(diarizer->timeline()->numFrames(), 0);
    EXPECT_EQ(diarizer->numFramesProcessed(), 0);
    // The streamed speaker was on the timeline before the enrollment, so it stays, unnamed.
    EXPECT_EQ(speakerNames(*diarizer->timeline()),
              (std::map<std::int64_t, std::optional<std::string>>{{0, "Alice"}, {2, std::nullopt}}));

    // The next streamed chunk starts the time line again at frame 0.
    const auto update = diarizer->process(sortformertest::voice(0, 2 * kEnrolRate), std::nullopt);
    ASSERT_TRUE(update.has_value());
    // Frame 0 shows that neither the streamed frames nor those of the sample count towards the new
    // session.
    EXPECT_EQ(update->chunkResult.startFrame(), 0);
}

// The two blocks differ only in whether slot 1 was known before the split sample: when the sample
// itself opened it, it is pruned, and when Bob already held it, it stays.
TEST(SortformerEnrollmentTest, ASampleSplitOverTwoSlotsNamesTheLargerAndKeepsOnlyEarlierSpeakers) {
    // 1.5 s of one voice, then 0.7 s of another: the first holds most of the sample's frames.
    const std::vector<float> split =
        enrolConcat(sortformertest::voice(0, kEnrolRate * 3 / 2), sortformertest::voice(1, kEnrolRate * 7 / 10));
    {
        auto diarizer = toyDiarizer();
        const auto alice = diarizer->enrollSpeaker(split, std::nullopt, "Alice", false);
        ASSERT_NE(alice, nullptr);
        EXPECT_EQ(alice->index(), 0);
        EXPECT_EQ(speakerNames(*diarizer->timeline()),
                  (std::map<std::int64_t, std::optional<std::string>>{{0, "Alice"}}));
    }
    {
        auto diarizer = toyDiarizer();
        ASSERT_NE(diarizer->enrollSpeaker(sortformertest::voice(1, 2 * kEnrolRate), std::nullopt, "Bob", false),
                  nullptr);
        const auto alice = diarizer->enrollSpeaker(split, std::nullopt, "Alice", false);
        ASSERT_NE(alice, nullptr);
        EXPECT_EQ(alice->index(), 0);
        // Bob's slot also received frames from the split sample, yet it keeps its name, because
        // only the winning slot is renamed.
        EXPECT_EQ(speakerNames(*diarizer->timeline()),
                  (std::map<std::int64_t, std::optional<std::string>>{{0, "Alice"}, {1, "Bob"}}));
    }
}

TEST(SortformerEnrollmentTest, AnUnnamedEnrollmentTakesTheSlotWithoutAName) {
    auto diarizer = toyDiarizer();
    ScopedAppLogTap tap(kEnrolCategory);

    const auto speaker = diarizer->enrollSpeaker(sortformertest::voice(3, 2 * kEnrolRate), std::nullopt, std::nullopt,
                                                 false);

    ASSERT_NE(speaker, nullptr);
    EXPECT_EQ(speaker->index(), 3);
    // The answer is a real speaker without a name, so callers must test the pointer and not the
    // name to learn whether the enrollment worked.
    EXPECT_EQ(speaker->name(), std::nullopt);
    EXPECT_EQ(speakerNames(*diarizer->timeline()),
              (std::map<std::int64_t, std::optional<std::string>>{{3, std::nullopt}}));
    const std::vector<std::string> infos = tap.messages(AppLogger::Level::info);
    EXPECT_NE(std::find(infos.begin(), infos.end(),
                        "Enrolled speaker (no name) with 32000 samples (2.0s), spkcache=0, fifo=18"),
              infos.end());
}

TEST(SortformerEnrollmentTest, ASampleAtAnotherRateIsResampledFirst) {
    auto diarizer = toyDiarizer();
    // Two seconds at 16 kHz, read as if recorded at 32 kHz: one second of audio, too short.
    ScopedAppLogTap tap(kEnrolCategory);
    // 32000 samples at 32 kHz become 16000 at the model's rate. That is 1.0 s, just under the 1.04
    // s needed, so without resampling this sample would have been accepted.
    EXPECT_EQ(diarizer->enrollSpeaker(sortformertest::voice(0, 2 * kEnrolRate), 32000.0, "Alice", false), nullptr);
    EXPECT_EQ(tap.messages(AppLogger::Level::warning),
              std::vector<std::string>{"Failed to enroll speaker named 'Alice': not enough audio was provided. Please "
                                       "provide at least 1.04 seconds of speech."});
}

// The cancellation leaves enrollSpeaker() as an exception, past the prune step, so only the
// cleanup guard acts.
TEST(SortformerEnrollmentTest, ACancelledEnrollmentCleansUpAndLeavesTheTimelineUnpruned) {
    auto diarizer = toyDiarizer();
    ASSERT_NE(diarizer->enrollSpeaker(sortformertest::voice(1, 2 * kEnrolRate), std::nullopt, "Bob", false), nullptr);
    std::stop_source stop;
    diarizer->setStopToken(stop.get_token());
    // The stop is requested after Bob's enrollment and before Alice's, so it strikes at the first
    // chunk of her sample.
    stop.request_stop();

    EXPECT_THROW(diarizer->enrollSpeaker(sortformertest::voice(0, 2 * kEnrolRate), std::nullopt, "Alice", false),
                 platform::CancellationError);

    EXPECT_EQ(diarizer->numFramesProcessed(), 0);
    // The stop comes before the model runs, so the sample never opened a slot; Bob, who was there
    // before, is untouched.
    EXPECT_EQ(speakerNames(*diarizer->timeline()), (std::map<std::int64_t, std::optional<std::string>>{{1, "Bob"}}));
    // The front end was cleared: once the stop is lifted the diarizer enrolls again.
    diarizer->setStopToken({});
    const auto alice = diarizer->enrollSpeaker(sortformertest::voice(0, 2 * kEnrolRate), std::nullopt, "Alice", false);
    ASSERT_NE(alice, nullptr);
    EXPECT_EQ(alice->index(), 0);
}

}  // namespace
}  // namespace coravox
