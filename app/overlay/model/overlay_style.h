#pragma once

#include <QMetaType>
#include <QObject>

#include "app/overlay/model/overlay_placement.h"

namespace velmar {

// The overlay's look. The application runs with the defaults below; only `notch` follows the placement.
struct OverlayStyle {
    Q_GADGET
    Q_PROPERTY(double opacity MEMBER opacity)
    Q_PROPERTY(double blur MEMBER blur)
    Q_PROPERTY(double tint MEMBER tint)
    Q_PROPERTY(bool idleLine MEMBER idleLine)
    Q_PROPERTY(bool notch MEMBER notch)

public:
    double opacity = 0.11;  // black tint over the glass, 0 to 1
    double blur = 0.97;     // opacity of the frosted-glass backdrop, 0 to 1
    double tint = 0.0;      // carried and compared, read by nothing
    bool idleLine = true;   // the idle indicator shows while no dictation runs
    bool notch = true;      // drawn as an extension of the screen's notch

    bool operator==(const OverlayStyle&) const = default;
};

// The notch layout belongs to the top of the screen; any other placement draws the floating layout
// at that edge, so the placement the user picks is the one the overlay takes.
inline OverlayStyle overlayStyleFor(OverlayPlacement placement) {
    OverlayStyle style;
    style.notch = placement == OverlayPlacement::topCenter;
    return style;
}

}  // namespace velmar

Q_DECLARE_METATYPE(velmar::OverlayStyle)
