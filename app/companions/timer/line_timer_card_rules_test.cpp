/*
 * Pins down the card's rules as tables of input and expected result, compared through the structs'
 * own equality. The numbers are written out instead of taken from the header's constants, so a
 * changed constant fails here.
 */
#include "app/companions/timer/line_timer_card_rules.h"

#include <limits>

#include <gtest/gtest.h>

namespace velmar::companions {
namespace {

// The constants are whole numbers that a double holds exactly, so plain equality is enough.
TEST(LineTimerCardRulesTest, TheRulerTakesWhatTheClockAndMarginsLeave) { EXPECT_EQ(cardRulerWidth(), 296); }

TEST(LineTimerCardRulesTest, TheButtonSaysStartWhileIdleAndZastavitWhileRunning) {
    EXPECT_EQ(cardButton(false), (CardButtonLook{"Start", true, 0.20}));
    EXPECT_EQ(cardButton(true), (CardButtonLook{"Zastavit", false, 0.10}));
}

TEST(LineTimerCardRulesTest, TheClockShowsTheLengthWhileIdleAndTheRestRoundedUpWhileRunning) {
    struct Case {
        bool running;
        double remaining;
        int minutes;
        const char* text;
        long long key;
    };
    // While running, the text rounds up and the key cuts: 754.3 shows 755 seconds as 12:35 with
    // key 754, and 0.4 still shows 00:01 with key 0. An hour stays "60:00" and does not turn into
    // hours.
    const Case cases[] = {
        {false, 0, 15, "15:00", 15},
        {false, 312, 15, "15:00", 15},  // idle after the end: the length, not what is left
        {false, 0, 60, "60:00", 60},
        {false, 0, 1, "01:00", 1},
        {true, 754.3, 15, "12:35", 754},
        {true, 0.4, 15, "00:01", 0},
        {true, 0, 15, "00:00", 0},
        {true, 900, 15, "15:00", 900},
        {true, 59.2, 15, "01:00", 59},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clockText(c.running, c.remaining, c.minutes), c.text) << c.remaining;
        EXPECT_EQ(clockKey(c.running, c.remaining, c.minutes), c.key) << c.remaining;
    }
    // NaN has to be caught before the conversion to an integer, which is undefined for it.
    EXPECT_EQ(clockKey(true, std::numeric_limits<double>::quiet_NaN(), 15), 0);
    // 25 × 60; the 5 remaining seconds do not count while idle.
    EXPECT_DOUBLE_EQ(clockSeconds(false, 5, 25), 1500);
}

TEST(LineTimerCardRulesTest, HiddenTheCardIsSmallAndClearButWithReduceMotionItOnlyFades) {
    struct Case {
        bool shown, reduceMotion;
        CardAppearance expected;
    };
    // The expected pair is scale, then opacity. Reduce motion changes just the hidden row, which
    // keeps its full scale.
    const Case cases[] = {
        {true, false, {1, 1}},
        {false, false, {0.35, 0}},
        {false, true, {1, 0}},
        {true, true, {1, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cardAppearance(c.shown, c.reduceMotion), c.expected) << c.shown << c.reduceMotion;
}

TEST(LineTimerCardRulesTest, TheRowsComeInLateAndLeaveAtOnce) {
    struct Case {
        bool shown, reduceMotion;
        EaseOut title, clock;
    };
    // Each motion reads animated, duration, delay. On appearing the title ends after 0.12 + 0.3 =
    // 0.42 seconds and the clock after 0.25 + 0.35 = 0.6, so the clock settles last. Empty braces
    // mean no animation.
    const Case cases[] = {
        {true, false, {true, 0.3, 0.12}, {true, 0.35, 0.25}},
        {false, false, {true, 0.3, 0}, {true, 0.35, 0}},
        {true, true, {}, {}},
        {false, true, {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(titleRowMotion(c.shown, c.reduceMotion), c.title) << c.shown << c.reduceMotion;
        EXPECT_EQ(clockMotion(c.shown, c.reduceMotion), c.clock) << c.shown << c.reduceMotion;
    }
}

// Lower damping lets the opening overshoot more, and the shorter response makes closing quicker.
TEST(LineTimerCardRulesTest, TheRevealOpensSpringierThanItCloses) {
    EXPECT_EQ(revealSpring(true), (RevealSpring{0.5, 0.74}));
    EXPECT_EQ(revealSpring(false), (RevealSpring{0.3, 0.9}));
}

}  // namespace
}  // namespace velmar::companions
