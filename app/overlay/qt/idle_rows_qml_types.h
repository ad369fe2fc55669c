#pragma once

#include <QObject>
#include <QSizeF>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace velmar::overlay {

// The idle notch rows' rules for QML ("IdleNotchRules"): each forwards to the pure function of the
// same purpose. Rows are named by their text ("approval", "mirror", "nook", "timer",
// "nowPlaying", "keepAwake", "plain").
class IdleNotchRulesObject : public QObject {
    Q_OBJECT
    Q_PROPERTY(double earPadding READ earPadding CONSTANT)
    Q_PROPERTY(double badgeSpacing READ badgeSpacing CONSTANT)
    Q_PROPERTY(QSizeF mirrorTileSize READ mirrorTileSize CONSTANT)
    Q_PROPERTY(double mirrorTileRadius READ mirrorTileRadius CONSTANT)
    Q_PROPERTY(double coverSize READ coverSize CONSTANT)
    Q_PROPERTY(double coverRadius READ coverRadius CONSTANT)

public:
    using QObject::QObject;

    double earPadding() const;
    double badgeSpacing() const;
    QSizeF mirrorTileSize() const;
    double mirrorTileRadius() const;
    double coverSize() const;
    double coverRadius() const;

    Q_INVOKABLE QString row(bool approvalOpen, bool mirrorOpen, bool nookOpen, bool timerRunning, bool timerRinging,
                            bool musicPlaying, bool awakeActive) const;
    Q_INVOKABLE double earWidth(const QString& row) const;
    Q_INVOKABLE double approvalPanelWidth(double notchWidth, double topHeight) const;
    Q_INVOKABLE double mirrorSpacerHeight(double notchWidth, double topHeight) const;
    // The row's natural size, or undefined for a row that sizes itself from its content.
    Q_INVOKABLE QVariant rowSize(const QString& row, double notchWidth, double topHeight) const;

    Q_INVOKABLE QString clockText(double remaining, bool ringing) const;
    Q_INVOKABLE double arcDegrees(double progress) const;

    // {effect ("none", "fade", "fadeScale", "reveal"), fromScale, accompanying, insertion, removal};
    // each timing is {kind ("none", "ease", "spring"), delay and duration in milliseconds, easing
    // (a QML easing type), spring and damping (as SpringAnimation takes them)}.
    Q_INVOKABLE QVariantMap transition(const QString& row) const;
    // The timing of the animation that accompanies a change; `animation` is the model's.
    Q_INVOKABLE QVariantMap accompanying(bool notchKeyChanged, const QVariant& animation, double notchResponse,
                                         double notchDamping) const;
};

}  // namespace velmar::overlay
