#pragma once

#include <optional>
#include <vector>

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include "app/overlay/model/overlay_placement.h"
#include "app/overlay/overlay_platform.h"

namespace velmar::companion_panel {

inline constexpr double gap = 4;
inline constexpr double screenMargin = 6;

// Unit points of a panel (x right, y down) from which its content grows.
inline constexpr QPointF bottom{0.5, 1};
inline constexpr QPointF top{0.5, 0};
inline constexpr QPointF leading{0, 0.5};
inline constexpr QPointF trailing{1, 0.5};

struct Placement {
    QRectF frame;
    QPointF growsFrom;
    bool operator==(const Placement&) const = default;
};

// A companion's panel of `size` beside `anchor` on the side `placement` gives, `gap` away, kept
// `screenMargin` inside the visible frame of the first screen that `anchor` intersects (else the
// main screen's; a zero frame without screens). Frames are global, y up.
Placement place(QSizeF size, QRectF anchor, OverlayPlacement placement, const std::vector<OverlayScreen>& screens,
                const std::optional<OverlayScreen>& mainScreen);

}  // namespace velmar::companion_panel
