#pragma once

#include "app/overlay/overlay_platform.h"

namespace velmar {

// The screens from QScreen, in global coordinates (y up): the available geometry stands for the
// frame without the menu bar and the Dock; the display number is a stable hash of the screen's
// name (the RandR output, e.g. "HDMI-1"). Workspace changes come from _NET_CURRENT_DESKTOP on
// the X root window. Needs a QGuiApplication; main thread only.
class QtScreenList final : public ScreenList {
public:
    std::vector<OverlayScreen> screens() override;
    std::optional<OverlayScreen> mainScreen() override;
    platform::ObservationToken observeChanges(std::function<void()> onChange) override;
    platform::ObservationToken observeSpaceChanges(std::function<void()> onChange) override;
};

namespace overlay {
// FNV-1a over the screen's name: the same number in every run.
std::uint32_t displayNumber(const QString& screenName);
}  // namespace overlay

}  // namespace velmar
