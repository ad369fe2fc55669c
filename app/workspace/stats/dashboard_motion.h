#pragma once

#include <optional>

#include <QObject>
#include <QVariantMap>
#include <QVariantAnimation>

namespace velmar::workspace {

// The gauge's reveal: on first coming on screen the arc draws half of its target and, 60 ms
// later, sweeps to it; later changes of `progress` sweep. The run is bound to `onScreen`:
// leaving the screen cancels a waiting run.
class GaugeReveal : public QObject {
    Q_OBJECT
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(bool onScreen READ onScreen WRITE setOnScreen NOTIFY onScreenChanged)
    // What the value arc draws, 0…1; `animated` says whether its last change sweeps.
    Q_PROPERTY(double drawn READ drawn NOTIFY drawnChanged)
    Q_PROPERTY(bool animated READ animated NOTIFY animatedChanged)

public:
    explicit GaugeReveal(QObject* parent = nullptr);

    double progress() const { return progress_; }
    void setProgress(double progress);
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool on);
    bool onScreen() const { return onScreen_; }
    void setOnScreen(bool on);
    double drawn() const;
    bool animated() const { return animated_; }
    std::optional<double> shown() const { return shown_; }

    // The arc of `progress` in a width × height frame: centre x/y, radius, start and sweep in
    // degrees.
    Q_INVOKABLE QVariantMap arc(double width, double height, double progress) const;

signals:
    void progressChanged();
    void reduceMotionChanged();
    void onScreenChanged();
    // Told before `drawnChanged`, so a view's transition knows whether to sweep.
    void animatedChanged();
    void drawnChanged();

private:
    void run();
    void setShown(double shown, bool animated);

    double progress_ = 0;
    bool reduceMotion_ = false;
    bool onScreen_ = false;
    std::optional<double> shown_;
    bool animated_ = false;
    // A running animation rather than a pause, so the animation clock (and a test's) times it.
    QVariantAnimation wait_;
};

// The count-up's run: on first coming on screen the number shows a lower start, blurred, and
// 60 ms later rolls to `value` in one change; later values roll. With reduce motion from the
// start the value shows directly, then and later.
class CountUpRun : public QObject {
    Q_OBJECT
    Q_PROPERTY(qlonglong value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(bool fromZero READ fromZero WRITE setFromZero NOTIFY fromZeroChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(bool onScreen READ onScreen WRITE setOnScreen NOTIFY onScreenChanged)
    // The integer the text shows, whether it is counting (blurred), and whether its last change
    // rolls with the numeric transition.
    Q_PROPERTY(qlonglong number READ number NOTIFY numberChanged)
    Q_PROPERTY(bool counting READ counting NOTIFY numberChanged)
    Q_PROPERTY(bool rolling READ rolling NOTIFY numberChanged)

public:
    explicit CountUpRun(QObject* parent = nullptr);

    qlonglong value() const { return value_; }
    void setValue(qlonglong value);
    bool fromZero() const { return fromZero_; }
    void setFromZero(bool on);
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool on);
    bool onScreen() const { return onScreen_; }
    void setOnScreen(bool on);
    qlonglong number() const;
    bool counting() const;
    bool rolling() const { return rolling_; }
    std::optional<double> shown() const { return shown_; }

signals:
    void valueChanged();
    void fromZeroChanged();
    void reduceMotionChanged();
    void onScreenChanged();
    void numberChanged();

private:
    void run();
    void setShown(std::optional<double> shown, bool rolling);

    qlonglong value_ = 0;
    bool fromZero_ = false;
    bool reduceMotion_ = false;
    bool onScreen_ = false;
    std::optional<double> shown_;
    bool rolling_ = false;
    QVariantAnimation wait_;
};

}  // namespace velmar::workspace
