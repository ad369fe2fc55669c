/*
 * Checks the minute ruler's arithmetic as plain calls, with no window or event loop. The free
 * functions turn a value in minutes into mark positions, opacity, fade and tick timing, while
 * RulerDrag keeps the state between the moves of one drag: where it started and the exact position
 * under the pointer. The drag helper plays the caller's part by storing each returned minute
 * before the next move. A drag has to be closed with end() before the next one can start from the
 * newly stored length.
 */
#include "app/companions/timer/minute_ruler_rules.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace velmar::companions {
namespace {

// The order of precedence is a drag position, then the running remainder in seconds divided by 60,
// then the stored minutes. The value comes back unclamped, so 80 stays 80 here.
TEST(MinuteRulerRulesTest, TheValueUnderThePointer) {
    struct Case {
        std::optional<double> drag;
        bool running;
        double remaining;
        int minutes;
        double expected;
    };
    const Case cases[] = {
        {std::nullopt, false, 0, 15, 15},
        {std::nullopt, false, 400, 15, 15},    // an idle timer ignores a stale remainder
        {std::nullopt, true, 754, 15, 754.0 / 60},
        {12.5, false, 0, 15, 12.5},            // the drag wins
        {12.5, true, 754, 15, 12.5},
        {std::nullopt, false, 0, 80, 80},      // out of range as the model holds it
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(displayMinutes(c.drag, c.running, c.remaining, c.minutes), c.expected) << c.minutes;
}

TEST(MinuteRulerRulesTest, IdleAt15In296PointsBuildsMarks2To28) {
    // The pointer sits at 296 / 2 = 148, and one minute takes 12 points. Minute 2 lands at 148 -
    // 13 * 12 = -8 and is kept; minute 1 would be at -20 and minute 29 at 316, both more than a
    // step outside, which leaves 27 marks.
    const std::vector<RulerMark> marks = rulerMarks(296, 15, 12);
    ASSERT_EQ(marks.size(), 27u);
    EXPECT_EQ(marks.front(), (RulerMark{2, -8, 1, false}));
    EXPECT_EQ(marks.back(), (RulerMark{28, 304, 0.28, false}));
    for (const RulerMark& mark : marks) {
        EXPECT_DOUBLE_EQ(mark.x, 148 + (mark.minute - 15) * 12.0);
        EXPECT_EQ(mark.opacity, mark.minute <= 15 ? 1 : 0.28) << mark.minute;
    }
    std::vector<int> labelled;
    for (const RulerMark& mark : marks)
        if (mark.labelled) labelled.push_back(mark.minute);
    EXPECT_EQ(labelled, (std::vector<int>{5, 10, 15, 20, 25}));
    EXPECT_DOUBLE_EQ(markX(15, 296, 15, 12), 148);
}

TEST(MinuteRulerRulesTest, MarksExactlyOneStepOutsideAreNotBuilt) {
    struct Case {
        double x;
        bool built;
    };
    // Both limits are exclusive: a mark is built while -step < x < width + step, here -12 < x <
    // 308.
    const Case cases[] = {{-12, false}, {-11.99, true}, {0, true}, {296, true}, {307.99, true}, {308, false}};
    for (const Case& c : cases) EXPECT_EQ(markBuilt(c.x, 296, 12), c.built) << c.x;
}

TEST(MinuteRulerRulesTest, RunningWith754SecondsLeftPutsThePointerBetween12And13) {
    // 754 / 60 is about 12.567, so minute 12 lies left of the pointer and bright, minute 13 right
    // of it and dim.
    const double v = displayMinutes(std::nullopt, true, 754, 15);
    EXPECT_NEAR(v, 12.567, 5e-4);
    EXPECT_EQ(markOpacity(12, v), 1);
    EXPECT_EQ(markOpacity(13, v), 0.28);
    EXPECT_GT(markX(13, 296, v, 12), 148);
    EXPECT_LT(markX(12, 296, v, 12), 148);
    // The tolerance keeps the minute under the pointer bright after float drift.
    EXPECT_EQ(markOpacity(13, 12.9995), 1);
    // Together with the line above, this brackets the tolerance: being 0.0005 short of a minute
    // still counts as reached, 0.002 short does not.
    EXPECT_EQ(markOpacity(13, 12.998), 0.28);
}

TEST(MinuteRulerRulesTest, LabelsOnOneAndEveryFifthMinute) {
    std::vector<int> labelled;
    // Minute 1 is labelled although it is no multiple of five, so the ruler's first mark carries a
    // number.
    for (int m = 1; m <= 60; ++m)
        if (markLabelled(m)) labelled.push_back(m);
    EXPECT_EQ(labelled, (std::vector<int>{1, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60}));
    // A stored length beyond the ruler leaves no mark under the pointer.
    for (const RulerMark& mark : rulerMarks(296, 80, 12)) ADD_FAILURE() << mark.minute;
    // With a value of 0 the marks still begin at minute 1, since no mark exists for minute 0 even
    // though its place would be under the pointer.
    EXPECT_EQ(rulerMarks(296, 0, 12).front().minute, 1);
}

TEST(MinuteRulerRulesTest, TheStripFadesOverTheOuter14Percent) {
    // Positions are fractions of the width. The fade rises linearly over the first 0.14, so 0.07
    // gives 0.07 / 0.14 = 0.5, and mirrors that at the far end. Outside 0 to 1 it stays at 0 and
    // does not go negative.
    const std::pair<double, double> cases[] = {{0, 0},   {0.07, 0.5}, {0.14, 1}, {0.5, 1},
                                               {0.86, 1}, {0.93, 0.5}, {1, 0},    {-0.2, 0}, {1.3, 0}};
    for (const auto& [at, fade] : cases) EXPECT_NEAR(rulerFade(at), fade, 1e-9) << at;
}

TEST(MinuteRulerRulesTest, TicksGrowInAWaveFromTheChosenMinute) {
    struct Case {
        int minute, minutes;
        bool shown, reduceMotion;
        TickEntrance expected;
    };
    // The delay is 0.08 s plus 0.018 s for each minute of distance from the chosen one, on either
    // side: minute 25 with 15 chosen waits 0.08 + 10 * 0.018 = 0.26 s.
    const Case cases[] = {
        {15, 15, true, false, {1, true, 0.08}},
        {10, 15, true, false, {1, true, 0.08 + 0.018 * 5}},
        {25, 15, true, false, {1, true, 0.08 + 0.018 * 10}},
        {25, 15, false, false, {0.05, true, 0}},  // all drop at once
        {25, 15, false, true, {1, false, 0}},     // reduce motion: full height, never animated
        {25, 15, true, true, {1, false, 0}},
    };
    for (const Case& c : cases) {
        const TickEntrance got = tickEntrance(c.minute, c.minutes, c.shown, c.reduceMotion);
        EXPECT_EQ(got.scale, c.expected.scale) << c.minute << " " << c.shown;
        EXPECT_EQ(got.animated, c.expected.animated) << c.minute << " " << c.shown;
        EXPECT_NEAR(got.delay, c.expected.delay, 1e-12) << c.minute << " " << c.shown;
    }
}

// Feeds a drag's translations in turn; returns every minute value written on the way.
std::vector<int> drag(RulerDrag& ruler, int& minutes, std::initializer_list<double> translations, double step = 12,
                      bool running = false) {
    std::vector<int> written;
    for (double t : translations) {
        // An empty result means there is nothing to store. Writing the minute back matters,
        // because the next change compares against it and would otherwise report the same value
        // again.
        if (const auto m = ruler.change(t, running, minutes, step)) {
            minutes = *m;
            written.push_back(*m);
        }
    }
    return written;
}

TEST(MinuteRulerRulesTest, DraggingRightLowersAMinutePerTwelvePointsAtTheHalves) {
    RulerDrag ruler;
    // With 12 points a minute the moves give 15, 14.58, 14.5, 14.17, 13.5, 13 and 12.5. Halves
    // round up, so 14.5 still reads 15 and 13.5 still reads 14; just two writes remain, 14 and 13.
    int minutes = 15;
    // Minimum distance 0: the press itself is the first change.
    EXPECT_EQ(drag(ruler, minutes, {0, 5, 6, 10, 18, 24, 30}), (std::vector<int>{14, 13}));
    EXPECT_EQ(minutes, 13);
    EXPECT_EQ(ruler.start(), 15);
    EXPECT_EQ(ruler.position(), 12.5);
    // Released: the next drag starts from 13.
    ruler.end();
    EXPECT_EQ(ruler.start(), std::nullopt);
    EXPECT_EQ(ruler.position(), std::nullopt);
    EXPECT_EQ(drag(ruler, minutes, {0, -30}), (std::vector<int>{16}));
    EXPECT_EQ(ruler.start(), 13);
    // 30 points left of a start at 13 is 13 + 30 / 12 = 15.5. The position keeps the fraction
    // while the written minute is rounded to 16.
    EXPECT_EQ(ruler.position(), 15.5);
}

TEST(MinuteRulerRulesTest, DraggingLeftRaisesAndHalvesRoundAwayFromZero) {
    RulerDrag ruler;
    int minutes = 15;
    EXPECT_EQ(drag(ruler, minutes, {-30}), (std::vector<int>{18}));
    EXPECT_EQ(ruler.position(), 17.5);
    // Just short of a half does not round up.
    RulerDrag other;
    // Both calls belong to one drag, as end() is not called between them. Translations count from
    // the press and do not add up: -5.99 gives 15.499, which stays 15, and -6 gives 15.5, which
    // becomes 16.
    int more = 15;
    EXPECT_TRUE(drag(other, more, {-5.99}).empty());
    EXPECT_EQ(drag(other, more, {-6}), (std::vector<int>{16}));
}

TEST(MinuteRulerRulesTest, FarBeyondEitherEndStaysAtTheBoundAndWritesNoMore) {
    RulerDrag ruler;
    int minutes = 15;
    // 100 points give 15 - 8.33 = 6.67, written as 7. The later moves are all held at 1, which is
    // written once.
    const std::vector<int> low = drag(ruler, minutes, {100, 500, 1000, 5000});
    EXPECT_EQ(low, (std::vector<int>{7, 1}));
    EXPECT_EQ(ruler.position(), 1);
    ruler.end();
    const std::vector<int> high = drag(ruler, minutes, {-2000, -9000});
    EXPECT_EQ(high, (std::vector<int>{60}));
    EXPECT_EQ(ruler.position(), 60);
}

TEST(MinuteRulerRulesTest, AStoredLengthOutOfRangeComesInAtThePress) {
    struct Case {
        int stored;
        int written;
    };
    // A press without movement already writes the bounded value; the second 0 finds it stored and
    // writes nothing.
    for (const Case c : {Case{80, 60}, Case{0, 1}, Case{-4, 1}}) {
        RulerDrag ruler;
        int minutes = c.stored;
        EXPECT_EQ(drag(ruler, minutes, {0, 0}), (std::vector<int>{c.written})) << c.stored;
    }
}

TEST(MinuteRulerRulesTest, NoStepLeavesThePositionAtItsStart) {
    // A step of zero or less cannot be divided by sensibly, so the drag still begins but ignores
    // its translation.
    for (double step : {0.0, -12.0}) {
        RulerDrag ruler;
        int minutes = 15;
        EXPECT_TRUE(drag(ruler, minutes, {0, 40, -300}, step).empty());
        EXPECT_EQ(ruler.position(), 15);
    }
}

TEST(MinuteRulerRulesTest, WhileRunningADragChangesNothing) {
    RulerDrag ruler;
    int minutes = 15;
    EXPECT_TRUE(drag(ruler, minutes, {0, 60, 200}, 12, true).empty());
    EXPECT_EQ(ruler.start(), std::nullopt);
    EXPECT_EQ(ruler.position(), std::nullopt);
    ruler.end();  // the end of an ignored drag still runs
    EXPECT_EQ(ruler.start(), std::nullopt);
}

TEST(MinuteRulerRulesTest, TheAccessibilityAdjustmentStepsWithinOneTo60) {
    struct Case {
        int minutes;
        bool running, increment;
        std::optional<int> expected;
    };
    // An empty result stands for a running timer, not for a bound: 60 raised gives 60 again. The
    // last row is the largest 32-bit int, where a plain minutes + 1 would overflow.
    const Case cases[] = {
        {15, false, true, 16}, {15, false, false, 14}, {60, false, true, 60}, {1, false, false, 1},
        {15, true, true, std::nullopt}, {80, false, true, 60}, {0, false, false, 1},
        {2147483647, false, true, 60},
    };
    for (const Case& c : cases)
        EXPECT_EQ(adjustedMinutes(c.minutes, c.running, c.increment), c.expected) << c.minutes << c.increment;
}

}  // namespace
}  // namespace velmar::companions
