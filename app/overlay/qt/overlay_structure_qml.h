/*
 * Offers the overlay's view rules to QML as invokable methods of one stateless object. It has no
 * properties or change signals of its own, so a QML binding that calls a rule is evaluated again
 * only when a value read for its arguments changes. Whatever a rule depends on therefore has to be
 * passed in by the caller.
 */
#pragma once

#include <QObject>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

namespace velmar::overlay {

// The root view's rules for QML ("OverlayViewRules"): each forwards to the pure function of the
// same name. Modes are the model's enumeration values, states their raw names.
class OverlayViewRulesObject : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // hasNotch, gapWidth, rowHeight, sidePadding, shapeEar, spacerHeight.
    Q_INVOKABLE QVariantMap geometry(double notchWidth, double topHeight) const;
    Q_INVOKABLE double earWidth(bool handsFree, bool silentWarning) const;
    // Grows with the ears and the gap: the view test expects 110 x 28 without a notch and 142 x 28
    // hands-free, and 318 x 32 or 350 x 32 under a notch 200 wide and 32 high.
    Q_INVOKABLE QSizeF recordingRowSize(double notchWidth, double topHeight, bool handsFree) const;
    Q_INVOKABLE QSizeF silentRowSize(double notchWidth, double topHeight) const;
    Q_INVOKABLE QSizeF plainNotchSize(double notchWidth, double topHeight) const;

    Q_INVOKABLE QString notchBranch(int mode, bool nudgeVisible, bool hasToast, bool silentWarning) const;
    Q_INVOKABLE QString floatingBranch(int mode, bool nudgeVisible, bool hasToast, bool moving) const;
    Q_INVOKABLE bool expanded(int mode, bool nudgeVisible, bool nookOpen) const;
    Q_INVOKABLE double cornerRadius(int mode, bool mirrorOpen, bool nudgeVisible, bool nookOpen, bool hasNotch) const;
    // A state name that is not known counts as idle, here and in stateMark and finishButtonShown.
    Q_INVOKABLE QString changeKey(int mode, bool nookOpen, bool musicPlaying, bool timerActive, bool silentWarning,
                                  bool handsFree, bool nudgeVisible, const QString& state) const;
    Q_INVOKABLE double springResponse(int mode, bool nookOpen) const;
    Q_INVOKABLE double springDamping(int mode, bool nookOpen) const;
    Q_INVOKABLE QString stateMark(const QString& state) const;
    Q_INVOKABLE bool finishButtonShown(bool handsFree, const QString& state) const;
    Q_INVOKABLE bool outlineShown(bool hasNotch, int mode, bool mirrorOpen) const;

    Q_INVOKABLE QSizeF dragPlaceholderSize(bool vertical) const;
    Q_INVOKABLE QSizeF dragLineSize(bool vertical) const;
    Q_INVOKABLE QSizeF idleIndicatorSize(bool vertical) const;
    Q_INVOKABLE QSizeF idleLineSize(bool vertical) const;
};

}  // namespace velmar::overlay
