#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include "app/companions/timer/minute_ruler_rules.h"

namespace velmar::companions {

// The line timer card's and the minute ruler's rules for QML ("TimerViewRules"). Timings are
// maps as the overlay's TimedChange takes them: {kind ("none", "ease", "spring"), delay and
// duration in milliseconds, easing (a QML easing type), spring and damping (SpringAnimation's)}.
class TimerViewRules : public QObject {
    Q_OBJECT
    Q_PROPERTY(double rulerHeight READ rulerHeight CONSTANT)
    Q_PROPERTY(double rulerStep READ rulerStep CONSTANT)
    Q_PROPERTY(double rulerWidth READ rulerWidth CONSTANT)
    Q_PROPERTY(QVariantMap runningSlide READ runningSlide CONSTANT)
    Q_PROPERTY(QVariantMap settleSpring READ settleSpring CONSTANT)
    Q_PROPERTY(QVariantMap clockSpring READ clockSpring CONSTANT)

public:
    using QObject::QObject;

    double rulerHeight() const { return ruler::kHeight; }
    double rulerStep() const;
    double rulerWidth() const;
    QVariantMap runningSlide() const;
    QVariantMap settleSpring() const;
    QVariantMap clockSpring() const;

    // The ruler. `dragPosition` counts only while `dragging`.
    Q_INVOKABLE double displayMinutes(bool dragging, double dragPosition, bool running, double remaining,
                                      int minutes) const;
    Q_INVOKABLE double markX(int minute, double width, double value, double step) const;
    Q_INVOKABLE bool markBuilt(double x, double width, double step) const;
    Q_INVOKABLE double markOpacity(int minute, double value) const;
    Q_INVOKABLE bool markLabelled(int minute) const { return companions::markLabelled(minute); }
    Q_INVOKABLE double fade(double at) const { return rulerFade(at); }
    // {scale, timing}
    Q_INVOKABLE QVariantMap tickEntrance(int minute, int minutes, bool shown, bool reduceMotion) const;

    // The card.
    // {title, accentLabel, fillOpacity}
    Q_INVOKABLE QVariantMap button(bool running) const;
    Q_INVOKABLE QString clockText(bool running, double remaining, int minutes) const;
    Q_INVOKABLE double clockKey(bool running, double remaining, int minutes) const;
    // {scale, opacity}
    Q_INVOKABLE QVariantMap appearance(bool shown, bool reduceMotion) const;
    Q_INVOKABLE QVariantMap titleMotion(bool shown, bool reduceMotion) const;
    Q_INVOKABLE QVariantMap clockMotion(bool shown, bool reduceMotion) const;
    // The panel's spring for a change of `shown` to that value.
    Q_INVOKABLE QVariantMap reveal(bool shown) const;
};

// The ruler's drag over a line timer: reads its `isRunning` and `minutes`, writes `minutes`.
// The press is the drag's first change (no minimum distance). There is no haptic feedback
// service on Linux, so a crossed minute only writes the model.
class MinuteRulerDrag : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* timer READ timer WRITE setTimer NOTIFY timerChanged)
    Q_PROPERTY(double step MEMBER step_ NOTIFY stepChanged)
    Q_PROPERTY(bool dragging READ dragging NOTIFY changed)
    Q_PROPERTY(double position READ position NOTIFY changed)

public:
    using QObject::QObject;

    QObject* timer() const { return timer_; }
    void setTimer(QObject* timer);
    bool dragging() const { return drag_.position().has_value(); }
    double position() const { return drag_.position().value_or(0); }

    // `translation`: points sideways since the press.
    Q_INVOKABLE void change(double translation);
    Q_INVOKABLE void end();
    // The accessibility adjustment, one minute up or down.
    Q_INVOKABLE void adjust(bool increment);

signals:
    void timerChanged();
    void stepChanged();
    void changed();

private:
    bool running() const;
    int minutes() const;

    QPointer<QObject> timer_;
    double step_ = 12;
    RulerDrag drag_;
};

}  // namespace velmar::companions
