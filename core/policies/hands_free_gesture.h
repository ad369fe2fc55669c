#pragma once

namespace velmar {

// Turns hotkey presses and releases into dictation events: hold to talk, a
// quick tap that may become a double tap, and a double tap that locks
// hands-free recording until the next press. Times are seconds on one clock
// of the caller's choice.
class HandsFreeGesture {
public:
    enum class Event {
        began,          // start a dictation
        released,       // end the held dictation
        tapPending,     // a quick tap: keep recording, a second press may follow
        lockEngaged,    // second press of a double tap: hands-free recording
        stopRequested,  // a press during hands-free recording
        ignored,
    };

    HandsFreeGesture(double tapThreshold, double doubleTapWindow, bool doubleTapEnabled);

    Event press(double at);
    Event release(double at);

    void lock();
    void reset();
    bool isLocked() const;

    // A press released sooner than this is a tap.
    double tapThreshold;
    // Longest pause between a tap's release and the next press of a double tap.
    double doubleTapWindow;
    // Whether taps and double taps are recognised at all.
    bool doubleTapEnabled;

private:
    enum class Phase { holding, tapped, idle, locked, stopping };
    struct State {
        Phase phase = Phase::idle;
        double time = 0;  // press time while holding, release time once tapped
    };
    State state_;
};

}  // namespace velmar
