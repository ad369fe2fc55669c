/*
 * The bar formulas are checked at times chosen so that the sine has a known value, such as a
 * crest, a trough or a whole turn. Expected heights can then be worked out by hand instead of
 * being copied from a run. Two parameterized suites cover the live and busy bars; the plain tests
 * cover relations between bars, the music meter and the clock conversion.
 */
#include "app/overlay/view/overlay_bars.h"

#include <cmath>
#include <numbers>

#include <QTimeZone>

#include <gtest/gtest.h>

namespace velmar {
namespace {

constexpr double kPi = std::numbers::pi;

struct LiveCase {
    const char* name;
    int i;
    double t;
    double level;
    double height;
    double bar;
    double expected;
};

class LiveBarHeight : public ::testing::TestWithParam<LiveCase> {};

TEST_P(LiveBarHeight, FollowsTheLevelAndTheRipple) {
    const LiveCase& c = GetParam();
    // A tolerance is needed because the crest times are rounded, so the sine may miss 1 by a hair.
    EXPECT_NEAR(liveBarHeight(c.i, c.t, c.level, c.height, c.bar), c.expected, 1e-9);
}

// At 4.5 × t = π/2 bar 0 is at the crest of its wave.
constexpr double kCrest = kPi / 2 / 4.5;

INSTANTIATE_TEST_SUITE_P(
    Cases, LiveBarHeight,
    ::testing::Values(LiveCase{"silenceIsADot", 3, 123.4, 0, 12, 2.2, 2.2},
                      LiveCase{"crestIsTheHeight", 0, kCrest, 1, 12, 2.2, 12},
                      LiveCase{"levelTwoIsCapped", 0, kCrest, 2, 12, 2.2, 12},
                      LiveCase{"levelTwoOffCrest", 2, 0.1, 2, 16, 2.5, 16},
                      LiveCase{"troughIsADot", 0, 0, 1, 12, 2.2, 2.2},
                      LiveCase{"halfLevelAtCrest", 0, kCrest, 0.5, 12, 2, 7},
                      LiveCase{"negativeLevelIsSilence", 1, 0.3, -0.7, 12, 2.2, 2.2},
                      // 0.9 rad ahead of its left neighbour: |sin(0.9)| of the span at t = 0.
                      LiveCase{"neighbourLeads", 1, 0, 1, 12, 2, 2 + 10 * std::sin(0.9)}),
    [](const auto& info) { return std::string(info.param.name); });

// Seven bars add 7 × 0.9 = 6.3 rad, only about 0.017 more than a full turn. Over a span of 9.8 the
// heights can differ by at most about 0.165, just under the 0.175 allowed.
TEST(OverlayBarsTest, LiveBarsSevenApartAreNearlyInPhase) {
    for (double t : {0.0, 0.13, 1.7, 2.9, 400.05}) {
        EXPECT_NEAR(liveBarHeight(0, t, 1, 12, 2.2), liveBarHeight(7, t, 1, 12, 2.2), 10 * 0.0175) << t;
        EXPECT_LE(liveBarHeight(3, t, 5, 12, 2.2), 12) << t;
    }
}

struct ProcessingCase {
    const char* name;
    int i;
    double t;
    double height;
    double bar;
    double amplitude;
    double expected;
};

class ProcessingBarHeight : public ::testing::TestWithParam<ProcessingCase> {};

TEST_P(ProcessingBarHeight, RunsTheWaveOverTheSpan) {
    const ProcessingCase& c = GetParam();
    EXPECT_NEAR(processingBarHeight(c.i, c.t, c.height, c.bar, c.amplitude), c.expected, 1e-9);
}

// 3.2 × t a multiple of 2π.
constexpr double kWhole = 2 * kPi * 3 / 3.2;
// 3.2 × t − 0.55 × 2 = π/2: bar 2 at its crest.
constexpr double kBarTwoCrest = (kPi / 2 + 1.1) / 3.2;

// At a whole turn bar 0 has sine 0, so the wave is at half and its share is 0.35 + 0.65 / 2 =
// 0.675. In the trough only the 0.35 floor remains, and half amplitude halves that again: 2.5 +
// 13.5 × 0.5 × 0.35 = 4.8625.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessingBarHeight,
    ::testing::Values(ProcessingCase{"amplitudeZeroIsADot", 4, 17.3, 12, 2.2, 0, 2.2},
                      ProcessingCase{"crestAtFullAmplitudeIsTheHeight", 2, kBarTwoCrest, 12, 2.2, 1, 12},
                      ProcessingCase{"wholeTurnBarZero", 0, kWhole, 12, 2, 1, 2 + 10 * 0.675},
                      ProcessingCase{"wholeTurnBarOneLower", 1, kWhole, 12, 2, 1,
                                     2 + 10 * (0.35 + 0.65 * (std::sin(-0.55) + 1) / 2)},
                      ProcessingCase{"halfAmplitudeTrough", 0, -kPi / 2 / 3.2, 16, 2.5, 0.5, 2.5 + 13.5 * 0.5 * 0.35}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OverlayBarsTest, ProcessingBarZeroLeadsBarOneAtAWholeTurn) {
    // Bar 1 lags by 0.55 rad and is still on its way up, at about 7.05 against 8.75.
    EXPECT_GT(processingBarHeight(0, kWhole, 12, 2, 1), processingBarHeight(1, kWhole, 12, 2, 1));
}

TEST(OverlayBarsTest, MusicBarRunsFromADotToTheFullHeight) {
    EXPECT_DOUBLE_EQ(musicBarHeight(0), 2.4);
    EXPECT_DOUBLE_EQ(musicBarHeight(0.5), 7.2);
    EXPECT_DOUBLE_EQ(musicBarHeight(1), 12);
}

TEST(OverlayBarsTest, ReferenceSecondsCountFromTheStartOf2001Utc) {
    EXPECT_DOUBLE_EQ(referenceSeconds(QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc())), 0);
    EXPECT_DOUBLE_EQ(referenceSeconds(QDateTime(QDate(2001, 1, 1), QTime(0, 0, 1, 500), QTimeZone::utc())), 1.5);
    // The same instant in another zone: 2001-01-01 01:00 at +01:00.
    EXPECT_DOUBLE_EQ(referenceSeconds(QDateTime(QDate(2001, 1, 1), QTime(1, 0), QTimeZone(3600))), 0);
    // Dates before the reference count backwards: 11323 days × 86400 seconds.
    EXPECT_DOUBLE_EQ(referenceSeconds(QDateTime(QDate(1970, 1, 1), QTime(0, 0), QTimeZone::utc())), -978307200);
    // Read before the call under test, so the result cannot be earlier unless the system clock is
    // set back. The 5 seconds leave room for a slow machine.
    const double before = referenceSeconds(QDateTime::currentDateTimeUtc());
    const double now = referenceSecondsNow();
    EXPECT_GE(now, before);
    EXPECT_LT(now - before, 5);
}

}  // namespace
}  // namespace velmar
