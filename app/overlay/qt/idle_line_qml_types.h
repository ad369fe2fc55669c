#pragma once

#include <QObject>
#include <QRectF>
#include <QVariantList>
#include <QVariantMap>

namespace velmar::overlay {

// The idle line's rules for QML ("IdleLineRules"): each forwards to the pure function of the
// same purpose.
class IdleLineRulesObject : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // {side, glyphSize, ringInset, ringLineWidth}
    Q_INVOKABLE QVariantMap face(bool notch) const;
    Q_INVOKABLE double highlightOpacity(bool active, bool hovered, bool notch) const;
    Q_INVOKABLE bool backdropShown(bool backdrop, bool notch) const;
    Q_INVOKABLE double ringDegrees(double progress) const;

    // Timer, mirror and keep-awake: [{symbol, progress (undefined when none), backdrop, active,
    // hovered, action (the model's method to call), hoverIndex, hoverTimer, hoverAwake,
    // accessibleName, hasMenu}].
    Q_INVOKABLE QVariantList buttons(bool timerRunning, double timerProgress, bool timerOpen, bool timerRinging,
                                     bool mirrorOpen, bool awakeActive, bool hoverDictate, bool hoverInsert,
                                     bool hoverAwake) const;
    Q_INVOKABLE bool buttonsShown(bool idleHovered, bool companionActive) const;
    Q_INVOKABLE QRectF buttonFrame(int index, bool vertical) const;
    Q_INVOKABLE QRectF pairFrame(bool vertical) const;
    Q_INVOKABLE double hiddenScale() const;
    Q_INVOKABLE QRectF awakeDotFrame(bool vertical) const;

    // The keep-awake durations in their order: [{id, title}].
    Q_INVOKABLE QVariantList awakeDurations() const;
};

}  // namespace velmar::overlay
