/*
 * Forwards each call of the recording interface to the overlay controller, which holds all the
 * state and makes every decision, such as refusing a recording update while a card is shown.
 * Nothing is cached, checked or reordered here, so the controller's rules apply unchanged.
 */
#include "app/overlay/overlay_recording_surface.h"

#include "app/overlay/overlay_controller.h"

namespace velmar {

// The overlay draws no style name of its own; the name stays with the controller.
void OverlayRecordingSurface::showRecording(DictationState state, float level, bool handsFree,
                                            const std::optional<std::string>&) {
    overlay_.showRecording(state, level, handsFree);
}
void OverlayRecordingSurface::returnToIdle() { overlay_.returnToIdle(); }
void OverlayRecordingSurface::showResult(const std::string& text) { overlay_.showResult(text); }
void OverlayRecordingSurface::dismissResult() { overlay_.dismissResult(); }
// Asks the controller each time, so the answer also follows a card that its own timer has closed.
bool OverlayRecordingSurface::isPresentingResult() const { return overlay_.isPresentingResult(); }
void OverlayRecordingSurface::showNudge(const std::string& text, bool narrow, NudgeAction action) {
    overlay_.showNudge(text, narrow, action);
}
void OverlayRecordingSurface::showSilentMicNudge() { overlay_.showSilentMicNudge(); }
void OverlayRecordingSurface::hideNudge() { overlay_.hideNudge(); }
void OverlayRecordingSurface::showToast(const OverlayToast& toast, std::function<void()> primary,
                                        std::function<void()> secondary) {
    // The actions are taken by value and moved on, which hands them over without a second copy.
    overlay_.showToast(toast, std::move(primary), std::move(secondary));
}
void OverlayRecordingSurface::setCanInsertLast(bool value) { overlay_.setCanInsertLast(value); }

}  // namespace velmar
