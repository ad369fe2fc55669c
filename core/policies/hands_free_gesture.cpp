/*
 * Follows one hotkey through its presses and releases and answers each with the event the caller
 * should act on. The state holds a phase and one time, whose meaning changes with the phase: the
 * press time while holding, the release time after a tap. No timer runs here, so a pending tap
 * expires only when the next press is judged.
 */
#include "core/policies/hands_free_gesture.h"

namespace velmar {

HandsFreeGesture::HandsFreeGesture(double tapThreshold, double doubleTapWindow,
                                   bool doubleTapEnabled)
    : tapThreshold(tapThreshold),
      doubleTapWindow(doubleTapWindow),
      doubleTapEnabled(doubleTapEnabled) {}

HandsFreeGesture::Event HandsFreeGesture::press(double at) {
    switch (state_.phase) {
        case Phase::holding:
        case Phase::stopping:
            return Event::ignored;
        case Phase::tapped:
            // Measured from the tap's release, with the end of the window included.
            if (at - state_.time <= doubleTapWindow) {
                state_ = {Phase::locked, 0};
                return Event::lockEngaged;
            }
            // Too late for a double tap, so the press starts an ordinary hold.
            state_ = {Phase::holding, at};
            return Event::began;
        case Phase::locked:
            // The key is still down, so stopping waits for its release and swallows it; going
            // straight to idle would let a repeated press begin a new dictation.
            state_ = {Phase::stopping, 0};
            return Event::stopRequested;
        case Phase::idle:
            state_ = {Phase::holding, at};
            return Event::began;
    }
    return Event::ignored;
}

HandsFreeGesture::Event HandsFreeGesture::release(double at) {
    switch (state_.phase) {
        case Phase::holding:
            // A hold of exactly the threshold is no tap.
            if (doubleTapEnabled && at - state_.time < tapThreshold) {
                state_ = {Phase::tapped, at};
                return Event::tapPending;
            }
            state_ = {Phase::idle, 0};
            return Event::released;
        case Phase::stopping:
            state_ = {Phase::idle, 0};
            return Event::ignored;
        case Phase::tapped:
        case Phase::idle:
        case Phase::locked:
            // A hands-free recording stays locked when the key goes up.
            return Event::ignored;
    }
    return Event::ignored;
}

// Works from any phase, even with the key down: the release that follows is ignored and the lock
// stays.
void HandsFreeGesture::lock() { state_ = {Phase::locked, 0}; }

void HandsFreeGesture::reset() { state_ = {Phase::idle, 0}; }

bool HandsFreeGesture::isLocked() const { return state_.phase == Phase::locked; }

}  // namespace velmar
