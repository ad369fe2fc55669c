#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/overlay/model/overlay_types.h"
#include "core/policies/dictation_state_machine.h"

namespace velmar {

class OverlayController;

// What a dictation shows on the recording overlay. Main thread.
class RecordingOverlay {
public:
    virtual ~RecordingOverlay() = default;
    // `styleName`: the active style's name; none for the direct style.
    virtual void showRecording(DictationState state, float level, bool handsFree,
                               const std::optional<std::string>& styleName) = 0;
    virtual void returnToIdle() = 0;
    virtual void showResult(const std::string& text) = 0;
    virtual void dismissResult() = 0;
    virtual bool isPresentingResult() const = 0;
    virtual void showNudge(const std::string& text, bool narrow, NudgeAction action) = 0;
    virtual void showSilentMicNudge() = 0;
    virtual void hideNudge() = 0;
    virtual void showToast(const OverlayToast& toast, std::function<void()> primary = {},
                           std::function<void()> secondary = {}) = 0;
    virtual void setCanInsertLast(bool value) = 0;
    // The overlay itself when it is the application's panel controller; none otherwise.
    virtual OverlayController* overlayController() { return nullptr; }
};

}  // namespace velmar
