/*
 * Plays timed presses and releases against the gesture and checks the returned event and the lock
 * after each one. Most cases are rows of a table run by a single loop; separate tests cover the
 * exact end of the window, forced lock and reset, and settings changed in mid-gesture. Times are
 * passed in as plain numbers, so nothing waits and the results do not depend on a clock.
 */
#include "core/policies/hands_free_gesture.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmar {
namespace {

using Event = HandsFreeGesture::Event;

// One key movement, with the event it must return and the lock state it must leave behind.
struct Step {
    bool press;  // false: release
    double at;
    Event expected;
    bool lockedAfter;
};

struct Sequence {
    const char* name;
    bool doubleTapEnabled;
    std::vector<Step> steps;
};

// Short names that keep the step tables readable as press and release.
constexpr bool P = true;
constexpr bool R = false;

TEST(HandsFreeGestureTest, Sequences) {
    // The steps are judged with a threshold of 0.18 and a window of 0.4. In the first sequence the
    // pause is 0.45 - 0.10 = 0.35, so the second press locks; in the second it is 0.60 - 0.10 =
    // 0.50, so the press begins a new hold.
    const std::vector<Sequence> sequences = {
        {"double tap locks, next press stops",
         true,
         {{P, 0.00, Event::began, false},
          {R, 0.10, Event::tapPending, false},
          {P, 0.45, Event::lockEngaged, true},
          {R, 0.50, Event::ignored, true},
          {P, 5.00, Event::stopRequested, false},
          {R, 5.10, Event::ignored, false},
          // Back in idle: a new press begins a fresh hold.
          {P, 6.00, Event::began, false}}},
        {"second press after the window begins a new hold",
         true,
         {{P, 0.00, Event::began, false},
          {R, 0.10, Event::tapPending, false},
          {P, 0.60, Event::began, false},
          {R, 2.00, Event::released, false}}},
        {"a press of exactly the threshold is not a tap",
         true,
         {{P, 0.00, Event::began, false}, {R, 0.18, Event::released, false}}},
        {"a press just under the threshold is a tap",
         true,
         {{P, 0.00, Event::began, false}, {R, 0.17, Event::tapPending, false}}},
        {"double taps off: every release ends the hold",
         false,
         {{P, 0.00, Event::began, false},
          {R, 0.01, Event::released, false},
          {P, 0.10, Event::began, false},
          {R, 0.11, Event::released, false}}},
        {"second press while holding and release while idle are ignored",
         true,
         {{R, 0.00, Event::ignored, false},
          {P, 1.00, Event::began, false},
          {P, 1.05, Event::ignored, false},
          // The hold still counts from the first press.
          {R, 1.10, Event::tapPending, false},
          {R, 1.20, Event::ignored, false}}},
        {"release after a pending tap is ignored and keeps the tap",
         true,
         {{P, 0.00, Event::began, false},
          {R, 0.10, Event::tapPending, false},
          {R, 0.20, Event::ignored, false},
          {P, 0.30, Event::lockEngaged, true}}},
        {"a tap then a long hold ends with a release",
         true,
         {{P, 0.00, Event::began, false},
          {R, 0.10, Event::tapPending, false},
          {P, 1.00, Event::began, false},
          {R, 3.00, Event::released, false}}},
    };
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        // Each sequence gets its own gesture, so no phase carries over from the one before.
        HandsFreeGesture gesture(0.18, 0.4, sequence.doubleTapEnabled);
        for (std::size_t i = 0; i < sequence.steps.size(); ++i) {
            const Step& step = sequence.steps[i];
            SCOPED_TRACE(testing::Message() << "step " << i << (step.press ? " press " : " release ")
                                            << step.at);
            const Event event = step.press ? gesture.press(step.at) : gesture.release(step.at);
            EXPECT_EQ(event, step.expected);
            // Checked after ignored steps too, because a release during hands-free recording must
            // not undo the lock.
            EXPECT_EQ(gesture.isLocked(), step.lockedAfter);
        }
    }
}

TEST(HandsFreeGestureTest, PressExactlyAtTheWindowsEndStillLocks) {
    // Binary-exact times, so the pause equals the window exactly.
    HandsFreeGesture gesture(0.25, 0.5, true);
    EXPECT_EQ(gesture.press(0.0), Event::began);
    EXPECT_EQ(gesture.release(0.125), Event::tapPending);
    // The pause is 0.625 - 0.125 = 0.5, equal to the window, and still counts as a double tap.
    EXPECT_EQ(gesture.press(0.625), Event::lockEngaged);

    HandsFreeGesture late(0.25, 0.5, true);
    late.press(0.0);
    late.release(0.125);
    // Here the pause is 0.5001, just past the window, so the same press begins a new hold.
    EXPECT_EQ(late.press(0.6251), Event::began);
}

TEST(HandsFreeGestureTest, LockAndResetOverrideTheState) {
    HandsFreeGesture gesture(0.18, 0.4, true);
    EXPECT_EQ(gesture.press(0), Event::began);
    // Locks while the key is still held down from the press at 0.
    gesture.lock();
    EXPECT_TRUE(gesture.isLocked());
    // A release after 0.05 would be a tap if the phase were still holding; the lock replaced that
    // phase.
    EXPECT_EQ(gesture.release(0.05), Event::ignored);
    EXPECT_TRUE(gesture.isLocked());
    EXPECT_EQ(gesture.press(1), Event::stopRequested);

    // The gesture is in its stopping phase here, and reset must drop that as well.
    gesture.reset();
    EXPECT_FALSE(gesture.isLocked());
    EXPECT_EQ(gesture.release(1.1), Event::ignored);  // no stop pending any more
    EXPECT_EQ(gesture.press(2), Event::began);
}

TEST(HandsFreeGestureTest, SettingsChangeBetweenPresses) {
    // Starts with double taps off and changes the public settings while a gesture is under way.
    HandsFreeGesture gesture(0.18, 0.4, false);
    EXPECT_EQ(gesture.press(0), Event::began);
    gesture.doubleTapEnabled = true;
    // The setting is read at the release, so a hold begun with double taps off can still end as a
    // tap: 0.1 is below 0.18.
    EXPECT_EQ(gesture.release(0.1), Event::tapPending);
    gesture.doubleTapWindow = 0.1;
    // The pause of 0.2 would fit the old window of 0.4 but exceeds the new one of 0.1, so the
    // press is judged by the current value.
    EXPECT_EQ(gesture.press(0.3), Event::began);
}

}  // namespace
}  // namespace velmar
