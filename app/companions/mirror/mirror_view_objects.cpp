/*
 * Bridges the mirror card's plain C++ rules to QML and supplies the items the card needs in code.
 * The rules object turns each decision into a map with string keys, which QML reads by name, so a
 * key renamed here must be renamed there too. The level capsule feeds level and activity into a
 * meter, by animation frames or, with reduced motion, by each change, and paints the shapes
 * derived from it. The drag helper moves the window, and the settings link opens the camera's
 * privacy pane and then closes the mirror.
 */
#include "app/companions/mirror/mirror_view_objects.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include <QColor>
#include <QCursor>
#include <QLinearGradient>
#include <QMetaObject>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

#include "app/companions/mirror/mirror_view_rules.h"
#include "app/companions/timing_maps.h"
#include "platform/desktop/system_settings.h"

namespace velmar::companions {

namespace {

// The microphones as the mirror publishes them: maps (or objects) with a uid and a name.
std::vector<MicDevice> micDevices(const QVariantList& mics) {
    std::vector<MicDevice> devices;
    for (const QVariant& mic : mics) {
        // The conversion gives null for anything that is not a QObject pointer, which sends maps
        // to the other branch. A missing uid or name becomes an empty string in both.
        if (QObject* object = mic.value<QObject*>()) {
            devices.push_back({object->property("uid").toString(), object->property("name").toString()});
        } else {
            const QVariantMap map = mic.toMap();
            devices.push_back({map.value("uid").toString(), map.value("name").toString()});
        }
    }
    return devices;
}

QString contentName(StageContent::Kind kind) {
    // Without a default case the compiler can warn when a new kind lacks a name.
    switch (kind) {
        case StageContent::Kind::nothing: return QStringLiteral("nothing");
        case StageContent::Kind::spinner: return QStringLiteral("spinner");
        case StageContent::Kind::preview: return QStringLiteral("preview");
        case StageContent::Kind::message: return QStringLiteral("message");
    }
    return {};
}

QPainterPath pill(const QRectF& rect, double radius) {
    QPainterPath path;
    // A radius over half the shorter side is cut to it, so a bar 4 wide and 6 high gets 2 even
    // when 3 is asked for. The rect must not have a negative side, as clamp needs its bounds in
    // order.
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    path.addRoundedRect(rect, r, r);
    return path;
}

// Calls `frame` with the seconds since the previous frame on every frame of Qt's animation clock.
class FrameTicker final : public QAbstractAnimation {
public:
    explicit FrameTicker(std::function<void(double)> frame) : frame_(std::move(frame)) {}
    // Qt takes -1 as an undefined duration, so the animation runs until it is stopped.
    int duration() const override { return -1; }

protected:
    void updateCurrentTime(int milliseconds) override {
        // The clock gives the total time since the start, so the step is the difference: 16 and
        // then 33 ms make 0.017 s. A call without progress is dropped.
        const int last = std::exchange(last_, milliseconds);
        if (milliseconds > last) frame_((milliseconds - last) / 1000.0);
    }
    void updateState(State newState, State) override {
        // A new start counts from zero again; with the old value kept, frames would be dropped
        // until the time had passed it.
        if (newState == Running) last_ = 0;
    }

private:
    std::function<void(double)> frame_;
    int last_ = 0;
};

}  // namespace

// MARK: rules

QVariantMap MirrorViewRules::card() const {
    using namespace mirror_card;
    return {{"width", kWidth},
            {"height", kHeight},
            {"radius", kCornerRadius},
            {"padding", kPadding},
            {"spacing", kSpacing},
            {"stageRadius", kStageCornerRadius},
            {"micRowHeight", kMicRowHeight},
            {"micRowLeading", kMicRowLeading},
            {"micRowTrailing", kMicRowTrailing},
            {"micRowSpacing", kMicRowSpacing},
            {"capsuleWidth", kCapsuleWidth},
            {"minimumSpacer", kMinimumSpacer}};
}

QVariantMap MirrorViewRules::stage(const QString& phase) const {
    const StageContent content = stageContent(phase);
    return {{"content", contentName(content.kind)},
            {"icon", content.icon},
            {"text", content.text},
            {"button", content.buttonTitle}};
}

QVariantMap MirrorViewRules::phaseTiming(bool reduceMotion) const {
    if (reduceMotion) return noTiming();
    return easedTiming(0, mirror_card::kPhaseFade, QEasingCurve::OutQuad);
}

QVariantMap MirrorViewRules::appearance(bool shown, bool reduceMotion) const {
    const MirrorCardAppearance a = mirrorCardAppearance(shown, reduceMotion);
    return {{"scale", a.scale}, {"opacity", a.opacity}};
}

QVariantMap MirrorViewRules::reveal(bool shown) const {
    const MirrorRevealSpring spring = mirrorRevealSpring(shown);
    return springTiming(0, spring.response, spring.dampingFraction);
}

QString MirrorViewRules::shortMicName(const QString& name) const { return companions::shortMicName(name); }

QVariantMap MirrorViewRules::chooser(const QString& micName, const QVariantList& mics) const {
    // Only the number of microphones matters for the chooser. The help and accessible name carry
    // the full name, the label the shortened one.
    const MicChooser chooser = micChooser(micName, int(mics.size()));
    return {{"enabled", chooser.enabled},
            {"help", chooser.help},
            {"accessibleName", chooser.accessibleName},
            {"label", companions::shortMicName(micName)}};
}

QVariantMap MirrorViewRules::menu(const QVariantList& mics, const QString& micUID) const {
    const MicMenu menu = micMenu(micDevices(mics), micUID);
    QVariantList entries;
    for (const MicMenuEntry& entry : menu.entries) {
        entries.push_back(QVariantMap{{"uid", entry.uid}, {"title", entry.title}, {"checked", entry.checked}});
    }
    return {{"entries", entries}, {"positioned", menu.positioned}};
}

// MARK: level capsule

LevelCapsuleItem::LevelCapsuleItem(QQuickItem* parent)
    : QQuickPaintedItem(parent), frames_(std::make_unique<FrameTicker>([this](double seconds) { advance(seconds); })) {
    setAntialiasing(true);
    // The clock must run before the first stepNow(), which may come before any frame.
    sinceLast_.start();
}

// The ticker's callback holds a bare pointer to this item, so it is stopped before any member
// goes.
LevelCapsuleItem::~LevelCapsuleItem() { frames_->stop(); }

// The animation's own state is the only record of running, so the property cannot drift from it.
bool LevelCapsuleItem::running() const { return frames_->state() == QAbstractAnimation::Running; }

void LevelCapsuleItem::setRunning(bool running) {
    if (running == this->running()) return;
    if (running) {
        frames_->start();
    } else {
        frames_->stop();
    }
    emit runningChanged();
}

void LevelCapsuleItem::setLevel(double level) {
    if (level == level_) return;
    level_ = level;
    emit levelChanged();
    // Without reduced motion the new level just waits for the next frame to pick it up.
    if (reduceMotion_) stepNow();
}

void LevelCapsuleItem::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    emit activeChanged();
    if (reduceMotion_) stepNow();
}

void LevelCapsuleItem::setReduceMotion(bool reduceMotion) {
    if (reduceMotion == reduceMotion_) return;
    reduceMotion_ = reduceMotion;
    emit reduceMotionChanged();
    if (reduceMotion_) stepNow();
}

void LevelCapsuleItem::stepNow() { advance(double(sinceLast_.nsecsElapsed()) / 1e9); }

void LevelCapsuleItem::advance(double seconds) {
    // Restarted on every step, whether from a frame or a change, so stepNow() measures from the
    // last step of either kind.
    sinceLast_.restart();
    // The meter moves before the signal, so that readers of smoothed and peak get the new values.
    meter_.step(seconds, level_, active_, reduceMotion_);
    emit stepped();
    update();
}

void LevelCapsuleItem::paint(QPainter* painter) {
    // Painted from back to front: track, glow, bar, highlight, marker.
    const QSizeF canvas = size();
    const LevelCapsuleShapes shapes = levelCapsuleShapes(meter_, canvas, active_);
    const double radius = LevelCapsuleShapes::kTrackHeight / 2;
    painter->setRenderHint(QPainter::Antialiasing);

    const QPainterPath track = pill(shapes.track, radius);
    painter->fillPath(track, QColor::fromRgbF(1, 1, 1, 0.1));
    // Qt strokes on the edge; half the 0.5 line lies inside, as a stroke of the shape does.
    painter->strokePath(track, QPen(QColor::fromRgbF(0, 0, 0, 0.25), 0.5));

    // The glow: the bar's shadow of white at 40 %, radius 5, without offset, built from rings
    // that thin out away from the edge (no blur filter in the painter).
    const QPainterPath bar = pill(shapes.bar, radius);
    constexpr int kRings = 5;
    // A pen of width 2 * ring centred on the edge reaches `ring` outwards. The outermost ring has
    // fade 0.2 and alpha 0.4 * 0.04 / 5 * 2 = 0.0064, the innermost fade 1 and alpha 0.16, and
    // they add up towards the edge.
    for (int ring = kRings; ring >= 1; --ring) {
        const double fade = 1.0 - double(ring - 1) / kRings;
        painter->strokePath(bar, QPen(QColor::fromRgbF(1, 1, 1, 0.4 * fade * fade / kRings * 2), 2.0 * ring));
    }
    // The gradient spans the canvas, not the bar, so the warm end shows only when the bar gets
    // past 70 % of the width, 117.6 of 168.
    QLinearGradient fill(QPointF(0, 0), QPointF(canvas.width(), 0));
    fill.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.85));
    fill.setColorAt(0.7, QColor::fromRgbF(1, 1, 1, 1));
    fill.setColorAt(1, QColor::fromRgbF(0.97, 0.78, 0.32, 1));
    painter->fillPath(bar, fill);

    if (shapes.highlight.width() > 0)
        painter->fillPath(pill(shapes.highlight, 1.5), QColor::fromRgbF(1, 1, 1, 0.5));
    if (shapes.marker) painter->fillPath(pill(*shapes.marker, 1), QColor::fromRgbF(1, 1, 1, 0.75));
}

// MARK: panel drag

void PanelDrag::press(QQuickItem* item, QPointF point) {
    // Stays empty when the window system takes over the move below, so that move() does not pull
    // at the same window.
    pressed_.reset();
    if (!item || !item->window()) return;
    QQuickWindow* window = item->window();
    // The window manager moves it when it can, as the user expects of a window.
    if (window->startSystemMove()) return;
    // Global, because the item travels with its window and its own coordinates would shift during
    // the drag.
    pressed_ = item->mapToGlobal(point);
    start_ = window->position();
}

void PanelDrag::move(QQuickItem* item, QPointF point) {
    if (!pressed_ || !item || !item->window()) return;
    const QPointF moved = item->mapToGlobal(point) - *pressed_;
    // Always the full offset from the press, so rounding does not add up: a pointer gone from
    // (500, 300) to (530, 290) puts a window from (448, 464) at (478, 454).
    item->window()->setPosition(start_ + moved.toPoint());
}

void PanelDrag::release() { pressed_.reset(); }

// MARK: settings

void CameraSettingsLink::open(QObject* mirror) {
    if (settings_) settings_->open(std::string(platform::privacyPaneURLPrefix) + "Camera");
    // Called by name, so this code needs no knowledge of the mirror's type; its "close" must be
    // invokable through the meta-object.
    if (mirror) QMetaObject::invokeMethod(mirror, "close");
}

}  // namespace velmar::companions
