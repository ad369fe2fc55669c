#pragma once

#include <QDateTime>
#include <QObject>
#include <QSizeF>
#include <QVariant>
#include <QVariantMap>

namespace velmar::overlay {

// The toast views' rules for QML (the singleton ToastRules); each forwards to the pure functions.
class ToastRulesObject : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // tileSide, emojiSize, tileRadius, titleSize, titleLineLimit.
    Q_INVOKABLE QVariantMap sizes(bool compact) const;
    Q_INVOKABLE double trailingPadding(bool hasPrimary) const;
    // The card's row (tileX, tileY, columnX, columnY, columnWidth, secondaryX, secondaryY, primaryX,
    // primaryY, naturalWidth, naturalHeight) for the parts' sizes; an absent pill has no size.
    Q_INVOKABLE QVariantMap rowLayout(double width, bool compact, QSizeF column, const QVariant& secondary,
                                      const QVariant& primary, bool pillsBelow = false) const;
    // 340, or the natural width for a compact toast.
    Q_INVOKABLE double hostWidth(bool compact, double naturalWidth) const;
    Q_INVOKABLE QPointF closeShift(bool insideBody) const;
    // leading, trailing, vertical, spacing, fillOpacity, chevron, darkText, textSize, chevronSize.
    Q_INVOKABLE QVariantMap pillLook(bool filled, bool hovered) const;
    Q_INVOKABLE double buttonWash(bool hovered) const;
    Q_INVOKABLE double buttonLift(bool hovered, bool pressed) const;
    Q_INVOKABLE double buttonScale(bool pressed) const;
    // `end` is a date, or null or an invalid date while the countdown stands still.
    Q_INVOKABLE bool counting(const QVariant& end) const;
    Q_INVOKABLE double countdownFraction(const QVariant& end, const QDateTime& now, double frozen, double life) const;
    Q_INVOKABLE QString roundedRectPath(double x, double y, double width, double height, double radius) const;
    Q_INVOKABLE QString accessibleName(const QVariant& toast) const;
};

}  // namespace velmar::overlay
