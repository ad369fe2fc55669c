#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace velmar::overlay {

// The capsule's and the nudge's rules for QML ("CapsuleRules"): each forwards to the pure
// function of the same purpose. States come as their raw text, nudge actions as their index.
class CapsuleRulesObject : public QObject {
    Q_OBJECT

public:
    enum Indicator { LiveBars, SuccessMark, ErrorMark, Processing };
    Q_ENUM(Indicator)

    using QObject::QObject;

    // {indicator, bars (size), amplitude, spacing, count, barWidth, barSpacing}
    Q_INVOKABLE QVariantMap status(const QString& state, double width, double height) const;
    // {logoFrame, logoOffset, statusBox, statusFrame (sizes and a point), angle, spacing}
    Q_INVOKABLE QVariantMap items(bool vertical, bool flipVertical) const;
    // {size, leadingPadding, trailingPadding}
    Q_INVOKABLE QVariantMap frame(bool silentWarning, bool vertical) const;
    // {framed, frame (size), angle, maximumLength}
    Q_INVOKABLE QVariantMap silentLabel(bool vertical, bool flipVertical) const;
    // The hint text, or undefined when the nudge has none.
    Q_INVOKABLE QVariant nudgeHint(int action) const;
    Q_INVOKABLE QString nudgeAccessibleName(const QString& text, const QVariant& hint) const;
    // {width, horizontalPadding, verticalPadding, spacing, closeSize, textMaximumWidth, enterScale,
    //  transitionMilliseconds}
    Q_INVOKABLE QVariantMap nudgeHost(bool narrow) const;
    // [{x, y, opacity}] of the logo's soft shadow.
    Q_INVOKABLE QVariantList logoShadow() const;
};

}  // namespace velmar::overlay
