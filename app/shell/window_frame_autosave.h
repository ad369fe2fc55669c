#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QList>
#include <QRect>
#include <QSize>

#include "app/stores/user_defaults.h"

namespace velmar {

// A window's frame remembered under an autosave name, as AppKit keeps it: in the user defaults
// under "NSWindow Frame <name>", here as {"x", "y", "width", "height"} in whole pixels.
std::string frameAutosaveKey(std::string_view name);
// None when nothing is kept or the value is not such a frame with a positive size.
std::optional<QRect> savedWindowFrame(const UserDefaults& defaults, std::string_view name);
void saveWindowFrame(UserDefaults& defaults, std::string_view name, const QRect& frame);

// A kept frame put back on the screens there are now: its size at least `minimum` and at most the
// screen's area (the minimum wins on a smaller screen), moved so that it lies on the screen it
// overlaps most, the first one when it overlaps none. A screen may have gone since it was kept.
QRect restoredWindowFrame(const QRect& saved, const QList<QRect>& screens, QSize minimum);

// The first frame of a window that has none kept, on a screen whose available area is `area`:
// `wanted` centred there, size and position held inside it with `titleBar` pixels kept free above
// for the window manager's title bar, which lies outside the frame. The minimum size comes down to
// what the area holds, so a small screen shows the whole window.
struct FirstWindowFrame {
    QRect frame;
    QSize minimum;
    bool operator==(const FirstWindowFrame&) const = default;
};
FirstWindowFrame firstWindowFrame(QSize wanted, QSize minimum, const QRect& area, int titleBar);

}  // namespace velmar
