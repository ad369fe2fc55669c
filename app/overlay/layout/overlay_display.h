#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QPointF>
#include <QRectF>

#include "app/overlay/overlay_platform.h"
#include "app/overlay/model/overlay_types.h"
#include "platform/desktop/accessibility.h"
#include "platform/desktop/workspace.h"

// Which display the overlay uses, and the small geometry tests around it. Global coordinates, y up.
namespace velmar::overlay {

// The messaging time-out of the focused-element reads, in seconds.
inline constexpr float focusReadTimeout = 0.025f;

// The first screen whose frame contains `mouse`; else the main screen; else the first screen;
// none when there are no screens.
std::optional<OverlayScreen> mouseScreen(const std::vector<OverlayScreen>& screens,
                                         const std::optional<OverlayScreen>& mainScreen, const QPointF& mouse);

struct LayoutScreenChoice {
    std::optional<OverlayScreen> screen;
    // The preferred display number after the choice (chosen from the mouse's screen when absent).
    std::optional<std::uint32_t> preferredDisplayID;
};

// The screen the layout uses: the mouse's while dragged; else the one with the preferred display
// number (picked from the mouse's screen when there is none yet), where a screen without a number
// matches only an absent preference; else the main screen, else the first, else none.
LayoutScreenChoice layoutScreen(const std::vector<OverlayScreen>& screens,
                                const std::optional<OverlayScreen>& mainScreen, const QPointF& mouse,
                                bool dragging, std::optional<std::uint32_t> preferredDisplayID);

// The focused element of the frontmost other application as position and size in accessibility
// coordinates (origin top left of the first screen, y down). None without trust, when this
// application is frontmost, or when the element has no usable position and size.
std::optional<QRectF> focusedElementBounds(platform::AccessibilityApi& ax, platform::Workspace& workspace);

// The screen that contains the centre of an element's accessibility bounds; none when no screen does.
std::optional<OverlayScreen> screenForElementBounds(const std::vector<OverlayScreen>& screens, const QRectF& bounds);

// focusedElementBounds, then screenForElementBounds.
std::optional<OverlayScreen> focusedElementScreen(platform::AccessibilityApi& ax, platform::Workspace& workspace,
                                                  const std::vector<OverlayScreen>& screens);

// The layout screen's visible frame; without a screen (0, 0, 1200, 800).
QRectF layoutArea(const std::optional<OverlayScreen>& screen);

// The panel moved away from the frame it was given: more than 1 point off in min x, min y, width
// or height.
bool frameDrifted(const QRectF& current, const QRectF& requested);

// The notch geometry of a screen: the housing's width from its safe-area inset and the areas
// beside it, and the height of the strip at its top.
NotchScreen measureNotchScreen(const OverlayScreen& screen);

}  // namespace velmar::overlay
