/*
 * Declares the adapter through which code written against the recording interface drives the
 * overlay controller without naming it.
 */
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/controller/recording_overlay.h"

namespace velmar {

// The seam over the application's overlay controller.
class OverlayRecordingSurface final : public RecordingOverlay {
public:
    // Keeps a reference without owning it, so the controller must outlive this object.
    explicit OverlayRecordingSurface(OverlayController& overlay) : overlay_(overlay) {}
    void showRecording(DictationState state, float level, bool handsFree,
                       const std::optional<std::string>& styleName) override;
    void returnToIdle() override;
    void showResult(const std::string& text) override;
    void dismissResult() override;
    bool isPresentingResult() const override;
    void showNudge(const std::string& text, bool narrow, NudgeAction action) override;
    void showSilentMicNudge() override;
    void hideNudge() override;
    // Default arguments follow the static type of the call, so these apply only to calls made on
    // this class itself.
    void showToast(const OverlayToast& toast, std::function<void()> primary = {},
                   std::function<void()> secondary = {}) override;
    void setCanInsertLast(bool value) override;
    // Never null, as it points at the referenced controller.
    OverlayController* overlayController() override { return &overlay_; }

private:
    OverlayController& overlay_;
};

}  // namespace velmar
