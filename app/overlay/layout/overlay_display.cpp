/*
 * Picks the screen for the overlay and measures it. Two routes lead to a screen: layoutScreen()
 * works from the mouse and a preferred display number, and focusedElementScreen() from the centre
 * of the element that has keyboard focus. The functions keep no state, so the caller carries the
 * preferred number from one call to the next. Screen frames have y growing upward, while
 * accessibility bounds grow downward and are flipped before the two are compared.
 */
#include "app/overlay/layout/overlay_display.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "app/overlay/model/overlay_geometry.h"

namespace velmar::overlay {

std::optional<OverlayScreen> mouseScreen(const std::vector<OverlayScreen>& screens,
                                         const std::optional<OverlayScreen>& mainScreen, const QPointF& mouse) {
    for (const auto& screen : screens) {
        if (contains(screen.frame, mouse)) return screen;
    }
    if (mainScreen) return mainScreen;
    if (!screens.empty()) return screens.front();
    return std::nullopt;
}

LayoutScreenChoice layoutScreen(const std::vector<OverlayScreen>& screens,
                                const std::optional<OverlayScreen>& mainScreen, const QPointF& mouse,
                                bool dragging, std::optional<std::uint32_t> preferredDisplayID) {
    // A drag follows the mouse but hands the preference back unchanged, even when the mouse is
    // over another display.
    if (dragging) return {mouseScreen(screens, mainScreen, mouse), preferredDisplayID};
    if (!preferredDisplayID) {
        if (auto underMouse = mouseScreen(screens, mainScreen, mouse)) preferredDisplayID = underMouse->displayID;
    }
    for (const auto& screen : screens) {
        // Both sides can be empty, and two empty optionals compare equal: if the mouse's screen
        // has no number, the first screen without one is taken. A preferred number that no screen
        // has falls through to the main screen and is still returned.
        if (screen.displayID == preferredDisplayID) return {screen, preferredDisplayID};
    }
    if (mainScreen) return {mainScreen, preferredDisplayID};
    if (!screens.empty()) return {screens.front(), preferredDisplayID};
    return {std::nullopt, preferredDisplayID};
}

std::optional<QRectF> focusedElementBounds(platform::AccessibilityApi& ax, platform::Workspace& workspace) {
    if (!ax.isProcessTrusted()) return std::nullopt;
    auto front = workspace.frontmostApplication();
    if (!front || front->processIdentifier == workspace.currentProcessIdentifier()) return std::nullopt;
    platform::AXElement app = ax.createApplication(front->processIdentifier);
    if (!app) return std::nullopt;
    ax.setMessagingTimeout(app, focusReadTimeout);

    auto focused = ax.copyAttributeValue(app, "AXFocusedUIElement");
    if (focused.error != platform::AXError::success || !focused.value) return std::nullopt;
    const auto* element = std::get_if<platform::AXElement>(&*focused.value);
    if (!element || !*element) return std::nullopt;
    // The focused element is a separate object from the application, so it gets the short time-out
    // too before its position and size are read.
    ax.setMessagingTimeout(*element, focusReadTimeout);

    auto position = ax.copyAttributeValue(*element, "AXPosition");
    if (position.error != platform::AXError::success || !position.value) return std::nullopt;
    const auto* point = std::get_if<platform::AXPoint>(&*position.value);
    if (!point) return std::nullopt;
    auto size = ax.copyAttributeValue(*element, "AXSize");
    if (size.error != platform::AXError::success || !size.value) return std::nullopt;
    const auto* extent = std::get_if<platform::AXSize>(&*size.value);
    // Written as negated comparisons so that NaN is refused along with zero and negative sizes.
    if (!extent || !(extent->width > 0) || !(extent->height > 0)) return std::nullopt;
    return QRectF(point->x, point->y, extent->width, extent->height);
}

std::optional<OverlayScreen> screenForElementBounds(const std::vector<OverlayScreen>& screens, const QRectF& bounds) {
    if (screens.empty()) return std::nullopt;
    // Accessibility coordinates start at the top left of the first screen and grow downward.
    const QPointF centre(midX(bounds), maxY(screens.front().frame) - midY(bounds));
    // With a first screen whose top edge is at 900, an element at y 100 and 40 high has its middle
    // at 120, which becomes 780 here.
    for (const auto& screen : screens) {
        if (contains(screen.frame, centre)) return screen;
    }
    return std::nullopt;
}

std::optional<OverlayScreen> focusedElementScreen(platform::AccessibilityApi& ax, platform::Workspace& workspace,
                                                  const std::vector<OverlayScreen>& screens) {
    auto bounds = focusedElementBounds(ax, workspace);
    if (!bounds) return std::nullopt;
    return screenForElementBounds(screens, *bounds);
}

QRectF layoutArea(const std::optional<OverlayScreen>& screen) {
    return screen ? screen->visibleFrame : QRectF(0, 0, 1200, 800);
}

bool frameDrifted(const QRectF& current, const QRectF& requested) {
    // A difference of exactly 1 still counts as in place.
    return std::abs(minX(current) - minX(requested)) > 1 || std::abs(minY(current) - minY(requested)) > 1 ||
           std::abs(current.width() - requested.width()) > 1 || std::abs(current.height() - requested.height()) > 1;
}

NotchScreen measureNotchScreen(const OverlayScreen& screen) {
    NotchScreen measured;
    measured.frame = screen.frame;
    if (screen.safeAreaTopInset > 0 && screen.auxiliaryTopLeftArea && screen.auxiliaryTopRightArea) {
        // The notch is what the two side areas leave over: 1500 wide with 650 on each side gives
        // 200. Side areas wider than the frame together give 0.
        measured.notchWidth = std::max(0.0, screen.frame.width() - screen.auxiliaryTopLeftArea->width() -
                                                screen.auxiliaryTopRightArea->width());
        measured.topHeight = screen.safeAreaTopInset;
    } else {
        measured.notchWidth = 0;
        // The strip is the gap between the tops of the full and visible frames, held between 22
        // and 40: a gap of 0 gives 22, 25 stays 25, and 60 gives 40.
        const double strip = maxY(screen.frame) - maxY(screen.visibleFrame);
        measured.topHeight = std::max(22.0, std::min(40.0, strip));
    }
    return measured;
}

}  // namespace velmar::overlay
