#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>

namespace velmar::nook {

// The nook's frame and its icon row, from the screen's camera housing (notchWidth 0 without one)
// and the menu-bar height beside it.
struct NookGeometry {
    double width = 0;          // the nook itself, without the outer margins
    double outerMargin = 0;    // left and right, outside the width
    double iconRowHeight = 0;  // the icon row with its margins
    double spacerMinimum = 0;  // kept free between the left and right icon groups

    bool operator==(const NookGeometry&) const = default;
};
NookGeometry nookGeometry(double notchWidth, double topHeight);

// The content row: the now-playing pane, the divider with its margins and the right pane.
inline constexpr double kContentRowHeight = 92;
inline constexpr double kContentMargin = 12;  // sides and bottom
inline constexpr double kPaneWidth = 232;
inline constexpr double kRightPaneWidth = 228;
inline constexpr double kDividerSideMargin = 16.5;
inline constexpr double kDividerVerticalMargin = 14;

// The icons of the nook's top row.
enum class NookIconKind { screenshot, timer, mirror, awake, settings };

// What the icons depend on.
struct NookIconState {
    bool nookTimer = false;
    bool mirrorOpen = false;
    bool awakeActive = false;
};

// One icon as it shows: its symbol, whether it is lit, and its tooltip (also its accessible name).
struct NookIconFace {
    QString symbol;
    bool lit = false;
    QString help;

    bool operator==(const NookIconFace&) const = default;
};
NookIconFace nookIcon(NookIconKind kind, const NookIconState& state);

// The player line of the now-playing pane: the system player's Czech name, any other verbatim.
QString playerName(const QString& app);

// The transport buttons of the now-playing pane, with the command word each sends.
enum class Transport { previous, playPause, next };
struct TransportButton {
    QString symbol;
    QString help;
    QString command;

    bool operator==(const TransportButton&) const = default;
};
TransportButton transportButton(Transport button, bool playing);

// The part of an image of `image` size that fills a `box` when scaled to cover it: the whole of
// its shorter side, centred along the longer one. Empty when either size is empty.
QRectF fillCrop(QSizeF image, QSizeF box);

// The music note of a cover without artwork, sized to the cover's edge.
double coverNoteSize(double coverSize);

// What the mirror tile shows over its glass, by the camera mirror's phase.
enum class MirrorContent { none, spinner, preview, notice };
struct MirrorTileFace {
    MirrorContent content = MirrorContent::none;
    QString notice;  // for MirrorContent::notice

    bool operator==(const MirrorTileFace&) const = default;
};
// An unknown phase shows nothing, as a closed mirror does.
MirrorTileFace mirrorTileFace(const QString& phase);

}  // namespace velmar::nook
