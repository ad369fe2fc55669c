/*
 * Computes the toast's geometry, looks and texts as pure functions: results depend on the
 * arguments alone, and even the current time is passed in. toastRowLayout is the way into the
 * card's layout and hands over to pillsUnderTexts when the pills get a row of their own. Both take
 * the tile size from toastSizes and the right margin from toastTrailingPadding, so a change there
 * moves both layouts.
 */
#include "app/overlay/view/toast_rules.h"

#include <algorithm>

#include <QStringList>

namespace velmar {

ToastSizes toastSizes(bool compact) {
    if (compact) return {.tileSide = 24, .emojiSize = 13, .tileRadius = 7, .titleSize = 12, .titleLineLimit = 1};
    return {.tileSide = 36, .emojiSize = 19, .tileRadius = 11, .titleSize = 13, .titleLineLimit = 2};
}

double toastTrailingPadding(bool hasPrimary) { return hasPrimary ? 8 : 14; }

std::optional<double> toastHostWidth(bool compact) {
    if (compact) return std::nullopt;
    return 340;
}

// x grows to the right and y downwards, so (6, -6) lies outside the top-right corner and (-2, 2)
// inside it.
QPointF toastCloseShift(bool insideBody) { return insideBody ? QPointF(-2, 2) : QPointF(6, -6); }

namespace {

// Reached only for a normal toast with at least one pill, which is why the normal sizes are taken
// and the pill row and its gap are added without a check.
ToastRowLayout pillsUnderTexts(const ToastRowParts& parts) {
    constexpr double spacing = 10;
    constexpr double leading = 8;
    constexpr double vertical = 8;
    constexpr double gap = 8;
    const ToastSizes sizes = toastSizes(false);
    const double trailing = toastTrailingPadding(parts.primary.has_value());
    const double columnX = leading + sizes.tileSide + spacing;
    // The pills take nothing from the column here: a width of 340 with a primary pill leaves 340 -
    // 54 - 8 = 278. A card narrower than its margins gets 0 rather than a negative width.
    const double columnWidth = std::max(0.0, parts.width - columnX - trailing);
    const double top = std::max(sizes.tileSide, parts.column.height());
    const double pillsHeight = std::max(parts.secondary ? parts.secondary->height() : 0.0,
                                        parts.primary ? parts.primary->height() : 0.0);
    const double pillsTop = vertical + top + gap;
    const auto centred = [&](double height) { return pillsTop + (pillsHeight - height) / 2; };

    // The point of a pill the toast lacks stays at (0, 0).
    ToastRowLayout layout;
    layout.tile = {leading, vertical + (top - sizes.tileSide) / 2};
    layout.column = {columnX, vertical + (top - parts.column.height()) / 2, columnWidth, parts.column.height()};
    // Pills are placed from the right edge inwards, so a lone secondary pill ends at the padding,
    // and beside a primary one it ends 10 to the left of it.
    double right = parts.width - trailing;
    if (parts.primary) {
        layout.primary = {right - parts.primary->width(), centred(parts.primary->height())};
        right = layout.primary.x() - spacing;
    }
    if (parts.secondary) layout.secondary = {right - parts.secondary->width(), centred(parts.secondary->height())};
    const double pillsWidth = (parts.secondary ? parts.secondary->width() : 0) +
                              (parts.primary ? parts.primary->width() : 0) +
                              (parts.secondary && parts.primary ? spacing : 0);
    // Built from the texts' own width, not from columnWidth, so the result does not depend on the
    // given width.
    layout.natural = {columnX + std::max(parts.column.width(), pillsWidth) + trailing,
                      pillsTop + pillsHeight + vertical};
    return layout;
}

}  // namespace

ToastRowLayout toastRowLayout(const ToastRowParts& parts, bool pillsBelow) {
    // A compact toast, or one without pills, ignores the request and keeps the single row.
    if (pillsBelow && !parts.compact && (parts.secondary || parts.primary)) return pillsUnderTexts(parts);
    constexpr double spacing = 10;
    constexpr double leading = 8;
    constexpr double vertical = 8;
    const ToastSizes sizes = toastSizes(parts.compact);
    const double trailing = toastTrailingPadding(parts.primary.has_value());
    // Each pill brings the spacing before it, so a missing one leaves no gap: widths of 60 and 70
    // make 150.
    const double pills = (parts.secondary ? spacing + parts.secondary->width() : 0) +
                         (parts.primary ? spacing + parts.primary->width() : 0);
    const double columnX = leading + sizes.tileSide + spacing;
    // With those pills a 340-wide card leaves 340 - 54 - 150 - 8 = 128. At a width of 100 with one
    // 70-wide pill the remainder is -42, which is raised to 0.
    const double columnWidth =
        parts.compact ? parts.column.width() : std::max(0.0, parts.width - columnX - pills - trailing);
    const double rowHeight = std::max({sizes.tileSide, parts.column.height(),
                                       parts.secondary ? parts.secondary->height() : 0.0,
                                       parts.primary ? parts.primary->height() : 0.0});
    const auto centred = [&](double height) { return vertical + (rowHeight - height) / 2; };

    ToastRowLayout layout;
    layout.tile = {leading, centred(sizes.tileSide)};
    layout.column = {columnX, centred(parts.column.height()), columnWidth, parts.column.height()};
    double x = columnX + columnWidth + spacing;
    if (parts.secondary) {
        layout.secondary = {x, centred(parts.secondary->height())};
        x += parts.secondary->width() + spacing;
    }
    if (parts.primary) layout.primary = {x, centred(parts.primary->height())};
    // This may exceed the given width: texts 400 wide with a 70-wide primary pill need 54 + 400 +
    // 80 + 8 = 542.
    layout.natural = {columnX + parts.column.width() + pills + trailing, rowHeight + 2 * vertical};
    return layout;
}

// Hovering dims the filled pill but strengthens the faint one.
ToastPillLook toastPillLook(bool filled, bool hovered) {
    return {.leading = 11,
            .trailing = filled ? 9.0 : 11.0,
            .vertical = 6,
            .spacing = hovered ? 6.0 : 3.0,
            .fillOpacity = filled ? (hovered ? 0.82 : 1.0) : (hovered ? 0.2 : 0.12),
            .chevron = filled,
            .darkText = filled};
}

double toastButtonWash(bool hovered) { return hovered ? 0.05 : 0; }

// Pressing wins over hovering: the card drops back to its resting place while toastButtonScale
// shrinks it.
double toastButtonLift(bool hovered, bool pressed) { return hovered && !pressed ? -1.5 : 0; }

double toastButtonScale(bool pressed) { return pressed ? 0.985 : 1; }

double toastCountdownFraction(std::optional<std::chrono::system_clock::time_point> end,
                              std::chrono::system_clock::time_point now, double frozen, double life) {
    // Decided before life is looked at, so a frozen share is shown even with a life of zero.
    if (!end) return std::clamp(frozen, 0.0, 1.0);
    // Callers always pass a positive life; anything else has no time to show, so the bar is empty.
    if (!(life > 0)) return 0;
    // Negative once the end has passed, which the limits below turn into 0; 9 s left of a life of
    // 6 gives 1.
    const double left = std::chrono::duration<double>(*end - now).count();
    return std::max(std::min(left / life, 1.0), 0.0);
}

QString roundedRectSvgPath(const QRectF& rect, double radius) {
    // The rectangle must not have a negative side, since std::clamp needs its upper bound to be no
    // less than the lower. A 24 by 10 rectangle turns a radius of 7 into 5.
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    // QString::number ignores the user's locale, so the decimal sign is the point that SVG
    // expects; the 'g' format writes 11.0 as 11.
    const auto n = [](double value) { return QString::number(value, 'g', 10); };
    // All four corners turn clockwise with the same radii, so they share this text and differ only
    // in the end point appended to it.
    const QString arc = QStringLiteral("A %1 %1 0 0 1 ").arg(n(r));
    return QStringLiteral("M %1 %2 H %3 ").arg(n(rect.left() + r), n(rect.top()), n(rect.right() - r))
           + arc + QStringLiteral("%1 %2 V %3 ").arg(n(rect.right()), n(rect.top() + r), n(rect.bottom() - r))
           + arc + QStringLiteral("%1 %2 H %3 ").arg(n(rect.right() - r), n(rect.bottom()), n(rect.left() + r))
           + arc + QStringLiteral("%1 %2 V %3 ").arg(n(rect.left()), n(rect.bottom() - r), n(rect.top() + r))
           + arc + QStringLiteral("%1 %2 Z").arg(n(rect.left() + r), n(rect.top()));
}

QString toastAccessibleName(const OverlayToast& toast) {
    QStringList parts;
    // Emoji and title are wrapped in optionals because the elements of a braced list must share
    // one type. Secondary precedes primary, as in the row.
    for (const auto& text : {std::optional(toast.emoji), std::optional(toast.title), toast.subtitle,
                             toast.secondary, toast.primary})
        if (text && !text->empty()) parts << QString::fromStdString(*text);
    return parts.join(QStringLiteral(", "));
}

}  // namespace velmar
