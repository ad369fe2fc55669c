#pragma once

#include <memory>
#include <optional>

#include <QAbstractAnimation>
#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "app/companions/mirror/level_meter.h"

namespace platform {
class SystemSettings;
}

namespace velmar::companions {

// The camera mirror card's rules for QML ("MirrorViewRules"). Timings are maps as the overlay's
// TimedChange takes them (app/companions/timing_maps.h).
class MirrorViewRules : public QObject {
    Q_OBJECT
    // {width, height, radius, padding, spacing, stageRadius, micRowHeight, micRowLeading,
    //  micRowTrailing, micRowSpacing, capsuleWidth, minimumSpacer}
    Q_PROPERTY(QVariantMap card READ card CONSTANT)

public:
    using QObject::QObject;

    QVariantMap card() const;

    // {content ("nothing", "spinner", "preview", "message"), icon, text, button (empty: none)}
    Q_INVOKABLE QVariantMap stage(const QString& phase) const;
    // The stage's change of content; none with reduced motion.
    Q_INVOKABLE QVariantMap phaseTiming(bool reduceMotion) const;
    // {scale, opacity}
    Q_INVOKABLE QVariantMap appearance(bool shown, bool reduceMotion) const;
    // The spring for a change of `shown` to that value.
    Q_INVOKABLE QVariantMap reveal(bool shown) const;

    Q_INVOKABLE QString shortMicName(const QString& name) const;
    // {enabled, help, accessibleName, label}; `mics` as the mirror publishes them.
    Q_INVOKABLE QVariantMap chooser(const QString& micName, const QVariantList& mics) const;
    // {entries: [{uid, title, checked}], positioned: index of the entry under the pointer or -1}
    Q_INVOKABLE QVariantMap menu(const QVariantList& mics, const QString& micUID) const;
};

// The microphone level capsule's canvas ("LevelCapsuleCanvas"): the meter drawn as a track, a
// glowing gradient bar and a peak marker. While `running` it takes one meter step per frame of
// Qt's animation clock; otherwise (reduced motion) each change of the level or of `active` takes
// one.
class LevelCapsuleItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(double level READ level WRITE setLevel NOTIFY levelChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    // For checks: the meter as last drawn.
    Q_PROPERTY(double smoothed READ smoothed NOTIFY stepped)
    Q_PROPERTY(double peak READ peak NOTIFY stepped)

public:
    explicit LevelCapsuleItem(QQuickItem* parent = nullptr);
    ~LevelCapsuleItem() override;

    bool running() const;
    void setRunning(bool running);

    double level() const { return level_; }
    void setLevel(double level);
    bool active() const { return active_; }
    void setActive(bool active);
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool reduceMotion);
    double smoothed() const { return meter_.smoothed; }
    double peak() const { return meter_.peak; }
    const LevelMeter& meter() const { return meter_; }

    // One frame, `seconds` after the previous one.
    Q_INVOKABLE void advance(double seconds);

    void paint(QPainter* painter) override;

signals:
    void runningChanged();
    void levelChanged();
    void activeChanged();
    void reduceMotionChanged();
    void stepped();

private:
    // A step outside the frames, timed by the wall clock since the last one.
    void stepNow();

    double level_ = 0;
    bool active_ = false;
    bool reduceMotion_ = false;
    LevelMeter meter_;
    QElapsedTimer sinceLast_;
    std::unique_ptr<QAbstractAnimation> frames_;
};

// Moves the window of `item` by a press and drag on it ("PanelDrag"): through the window system
// when it can move windows, else by following the pointer.
class PanelDrag : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // `point`: the press in `item`'s coordinates.
    Q_INVOKABLE void press(QQuickItem* item, QPointF point);
    Q_INVOKABLE void move(QQuickItem* item, QPointF point);
    Q_INVOKABLE void release();

private:
    std::optional<QPointF> pressed_;  // global
    QPoint start_;
};

// Opens the camera's privacy pane of the desktop's settings and closes the mirror
// ("settingsLink" of the mirror's card).
class CameraSettingsLink : public QObject {
    Q_OBJECT

public:
    explicit CameraSettingsLink(platform::SystemSettings* settings, QObject* parent = nullptr)
        : QObject(parent), settings_(settings) {}

    Q_INVOKABLE void open(QObject* mirror);

private:
    platform::SystemSettings* settings_;
};

}  // namespace velmar::companions
