#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include "platform/desktop/application_activation.h"

namespace velmar {

class OverlayModel;

// One screen as the overlay sees it, in global coordinates (y up, origin at the bottom left of
// the first screen).
struct OverlayScreen {
    QRectF frame;
    // Without the desktop's panels (the top panel stands for the menu bar, a bottom one for the Dock).
    QRectF visibleFrame;
    // The display's number; absent when the system gives none.
    std::optional<std::uint32_t> displayID;
    // A camera housing's safe-area inset and the two areas beside it; no Linux screen has them.
    double safeAreaTopInset = 0;
    std::optional<QRectF> auxiliaryTopLeftArea;
    std::optional<QRectF> auxiliaryTopRightArea;

    bool operator==(const OverlayScreen&) const = default;
};

// The screens in the system's order, the main one, and the desktop's changes of them.
class ScreenList {
public:
    virtual ~ScreenList() = default;
    virtual std::vector<OverlayScreen> screens() = 0;
    // None when there is no screen at all.
    virtual std::optional<OverlayScreen> mainScreen() = 0;
    // `onChange` runs on the main thread after the screens' parameters changed.
    [[nodiscard]] virtual platform::ObservationToken observeChanges(std::function<void()> onChange) = 0;
    // `onChange` runs on the main thread after the active workspace (space) changed.
    [[nodiscard]] virtual platform::ObservationToken observeSpaceChanges(std::function<void()> onChange) = 0;
};

// Where the pointer is now, in global coordinates.
class PointerSource {
public:
    virtual ~PointerSource() = default;
    virtual QPointF mouseLocation() = 0;
};

// Mouse events anywhere on the desktop, this application's windows included. Handlers run on the
// main thread. None when the system refuses the monitor.
class PointerEventMonitor {
public:
    virtual ~PointerEventMonitor() = default;
    // Left and right button presses.
    virtual std::optional<platform::ObservationToken> observeMouseDown(std::function<void()> handler) = 0;
    // Moves, and moves with the left button held.
    virtual std::optional<platform::ObservationToken> observeMouseMoved(std::function<void()> handler) = 0;
};

// A borderless, non-activating panel of the overlay: it never takes the focus from the
// application the user dictates into, may cover the top panel or lie partly off-screen (its frame
// is never constrained), and shows on every workspace. Frames are global, y up.
class OverlayWindow {
public:
    enum class Phase { down, dragged, up };
    // Window levels: floating, and above the desktop's panels.
    static constexpr int floatingLevel = 3;
    static constexpr int statusLevel = 25;

    virtual ~OverlayWindow() = default;

    virtual QRectF frame() const = 0;
    // Redisplays at once, without window animation.
    virtual void setFrame(const QRectF& frame) = 0;
    // The hosted content's frame inside the panel.
    virtual void setContentFrame(const QRectF& frame) = 0;

    virtual bool isVisible() const = 0;
    // Shows the panel in front, whichever application is active.
    virtual void orderFrontRegardless() = 0;
    virtual void orderOut() = 0;

    virtual double alpha() const = 0;
    virtual void setAlpha(double alpha) = 0;
    // Fades to `alpha` over `seconds`; `completion` runs on the main thread when the fade ends.
    virtual void animateAlpha(double alpha, double seconds, std::function<void()> completion) = 0;

    virtual bool ignoresMouseEvents() const = 0;
    virtual void setIgnoresMouseEvents(bool ignores) = 0;
    virtual void setAcceptsMouseMovedEvents(bool accepts) = 0;
    virtual void setLevel(int level) = 0;
    virtual int level() const = 0;
    // Moves to the active workspace (notch mode) or joins all of them.
    virtual void setMovesToActiveSpace(bool moves) = 0;
    virtual void setHasShadow(bool shadow) = 0;

    // Whether the panel may take the keyboard (the result card's editor); it never becomes the
    // main window.
    virtual bool allowsKey() const = 0;
    virtual void setAllowsKey(bool allows) = 0;
    virtual bool isKeyWindow() const = 0;
    virtual void resignKeyWindow() = 0;

    // Sees every press, drag and release inside the panel first, with the pointer's global
    // position; returning true consumes the event. Absent: the content handles everything.
    virtual void setIdleMouse(std::function<bool(Phase, QPointF)> idleMouse) = 0;
};

// Makes the overlay panel hosting the overlay's root view over `model`.
using OverlayWindowFactory = std::function<std::unique_ptr<OverlayWindow>(OverlayModel& model)>;

// A small panel that ignores the mouse and shows one line of text, sized to fit it.
class TooltipWindow {
public:
    virtual ~TooltipWindow() = default;
    // Lays the text out and returns its panel's fitting size.
    virtual QSizeF setText(const std::string& text) = 0;
    virtual void setFrame(const QRectF& frame) = 0;
    virtual void orderFrontRegardless() = 0;
    virtual void orderOut() = 0;
    virtual bool isVisible() const = 0;
};

using TooltipWindowFactory = std::function<std::unique_ptr<TooltipWindow>()>;

// Asks a fresh instance of the overlay's root view over `model` for the size that fits
// `proposedWidth` (and a height of 10000); `measuring` as the notch layout builds it.
class OverlayContentMeasurer {
public:
    virtual ~OverlayContentMeasurer() = default;
    virtual QSizeF fittingSize(OverlayModel& model, double proposedWidth, bool measuring) = 0;
};

}  // namespace velmar
