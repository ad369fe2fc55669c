/*
 * Computes the look and geometry of the idle line's hover buttons, its keep-awake dot and the
 * menu's position as pure functions of their arguments. buttons turns a snapshot of the model into
 * three button descriptions, and buttonFrame gives the place for each by the same index. Geometry
 * is worked out along and across the edge first and mapped to x and y last, so one calculation
 * serves both orientations.
 */
#include "app/overlay/view/idle_line_rules.h"

#include <algorithm>

namespace velmar::idleline {

namespace {

constexpr double kFloatingFace = 28;
constexpr double kNotchFace = 20;
constexpr double kDotSide = 5;
constexpr double kDotShift = 9;

// Swaps both position and size when vertical, so callers never branch on the axis for the final
// rectangle.
QRectF oriented(double along, double across, double length, double thickness, bool vertical) {
    return vertical ? QRectF(across, along, thickness, length) : QRectF(along, across, length, thickness);
}

// Along one axis: starting at the pointer, else ending at it, then kept inside the area (its
// near edge wins when the menu is longer than the area).
double placed(double pointer, double length, double low, double high) {
    // With a length of 140 and high at 1440, a pointer at 1300 just fits and stays; one at 1400
    // would reach 1540, so the menu starts at 1260.
    const double start = pointer + length <= high ? pointer : pointer - length;
    // The order matters: max runs last, so when length exceeds the area the result is low and the
    // start of the menu stays visible.
    return std::max(low, std::min(start, high - length));
}

}  // namespace

double faceSide(bool notch) { return notch ? kNotchFace : kFloatingFace; }

double glyphPointSize(bool notch) { return notch ? 9.5 : 12; }

double highlightOpacity(bool active, bool hovered, bool notch) {
    if (active) return 0.32;
    if (hovered) return 0.18;
    return notch ? 0.10 : 0;
}

bool backdropShown(bool backdrop, bool notch) { return backdrop && !notch; }

// The floor comes first, so 0 and negative progress both give 0.02 × 360 = 7.2 degrees; 1.4 is cut
// to a full 360.
double ringDegrees(double progress) { return std::clamp(std::max(progress, 0.02), 0.0, 1.0) * 360; }

std::array<Button, 3> buttons(const ButtonInputs& in) {
    Button timer;
    timer.symbol = QStringLiteral("timer");
    // Left empty while stopped, so a leftover fraction draws no ring; a running timer at 0 still
    // has a value.
    if (in.timerRunning) timer.progress = in.timerProgress;
    timer.backdrop = true;
    timer.active = in.timerOpen || in.timerRinging;
    // hoverDictate lights the timer and hoverInsert the mirror, despite their names.
    timer.hovered = in.hoverDictate;
    timer.action = ButtonAction::timerClick;
    timer.hoverIndex = 0;
    timer.hoverTimer = true;
    timer.accessibleName = in.timerRunning ? QStringLiteral("Časovač běží") : QStringLiteral("Časovač");

    Button mirror;
    mirror.symbol = in.mirrorOpen ? QStringLiteral("video.fill") : QStringLiteral("video");
    mirror.active = in.mirrorOpen;
    mirror.hovered = in.hoverInsert;
    mirror.action = ButtonAction::mirrorClick;
    mirror.hoverIndex = 1;
    mirror.accessibleName = in.mirrorOpen ? QStringLiteral("Zavřít zrcátko") : QStringLiteral("Zrcátko, náhled kamery");

    Button awake;
    awake.symbol = in.awakeActive ? QStringLiteral("cup.and.saucer.fill") : QStringLiteral("cup.and.saucer");
    awake.active = in.awakeActive;
    awake.hovered = in.hoverAwake;
    awake.action = ButtonAction::awakeClick;
    awake.hoverIndex = 2;
    awake.hoverAwake = true;
    awake.accessibleName = in.awakeActive ? QStringLiteral("Nespi je zapnuté, kliknutím ho vypnete")
                                          : QStringLiteral("Nespi, počítač nepůjde spát");
    awake.hasMenu = true;
    // Array position, hoverIndex and the index buttonFrame takes must stay in step when buttons
    // are reordered.
    return {timer, mirror, awake};
}

bool buttonsShown(bool idleHovered, bool companionActive) { return idleHovered || companionActive; }

QRectF buttonFrame(int index, bool vertical) {
    const double face = kFloatingFace;
    // The timer, the gap, then the pair side by side.
    double along = kButtonsPadding;
    // The steps add up: index 0 starts at 6, index 1 at 6 + 28 + 4 = 38, index 2 at 38 + 28 = 66.
    if (index >= 1) along += face + kTimerSpacing;
    if (index >= 2) along += face;
    return oriented(along, kButtonsPadding, face, face, vertical);
}

QRectF pairFrame(bool vertical) {
    const QRectF first = buttonFrame(1, vertical);
    // The pair has no gap between its faces, so the union is exactly two faces long: 38 to 94.
    return first.united(buttonFrame(2, vertical));
}

QRectF awakeDotFrame(bool vertical) {
    // The dot's outer edge on the line's end, then moved 9 outward.
    const QSizeF line = vertical ? QSizeF(6, 56) : QSizeF(56, 6);
    const double lineLength = vertical ? line.height() : line.width();
    const double lineThickness = vertical ? line.width() : line.height();
    // 56 − 5 + 9 = 60, which leaves 4 between the line's end and the dot; across, (6 − 5) / 2 =
    // 0.5.
    const double along = lineLength - kDotSide + kDotShift;
    const double across = (lineThickness - kDotSide) / 2;
    return oriented(along, across, kDotSide, kDotSide, vertical);
}

// Each axis is settled separately, so a menu in a corner can flip on both.
QPointF menuOrigin(QPointF pointer, QSizeF size, const QRectF& area) {
    return {placed(pointer.x(), size.width(), area.left(), area.right()),
            placed(pointer.y(), size.height(), area.top(), area.bottom())};
}

}  // namespace velmar::idleline
