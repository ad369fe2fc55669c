/*
 * Brings the nook's rules to QML and paints its images and its gradient. The rule methods turn
 * QML's names into enum values where needed, call the nook namespace and pack the answers into
 * maps. An image item follows one named property of a source object: setSource connects the
 * property's notify signal and the source's destruction, and both lead to reload, which fetches
 * the image and asks for a repaint. registerNookTypes has to run before QML that uses these types
 * is loaded.
 */
#include "app/overlay/qt/nook_qml_types.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include <QLinearGradient>
#include <QMetaProperty>
#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>

#include "app/overlay/qt/overlay_qml_types.h"
#include "app/overlay/view/nook_rules.h"
#include "core/policies/keep_awake_policy.h"

namespace velmar::overlay {

namespace {

// The match is exact and case-sensitive. Any other name gives nullopt, which icon() hands to QML
// as an empty map, so a lookup there yields undefined.
std::optional<nook::NookIconKind> iconKind(const QString& name) {
    using K = nook::NookIconKind;
    if (name == QLatin1String("screenshot")) return K::screenshot;
    if (name == QLatin1String("timer")) return K::timer;
    if (name == QLatin1String("mirror")) return K::mirror;
    if (name == QLatin1String("awake")) return K::awake;
    if (name == QLatin1String("settings")) return K::settings;
    return std::nullopt;
}

std::optional<nook::Transport> transportKind(const QString& name) {
    if (name == QLatin1String("previous")) return nook::Transport::previous;
    if (name == QLatin1String("playPause")) return nook::Transport::playPause;
    if (name == QLatin1String("next")) return nook::Transport::next;
    return std::nullopt;
}

QString contentName(nook::MirrorContent content) {
    switch (content) {
        case nook::MirrorContent::none: return QStringLiteral("none");
        case nook::MirrorContent::spinner: return QStringLiteral("spinner");
        case nook::MirrorContent::preview: return QStringLiteral("preview");
        case nook::MirrorContent::notice: return QStringLiteral("notice");
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new enumerator is left out.
    return QStringLiteral("none");
}

// A string_view need not end in a null character, so its length is passed along.
QString fromView(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Limits the radius to half the shorter side: a 40 x 20 box asked for 30 gets 10. The size must
// not be negative, since std::clamp needs its upper bound to be at least the lower one.
QPainterPath roundedRect(QSizeF size, double radius) {
    QPainterPath path;
    const double r = std::clamp(radius, 0.0, std::min(size.width(), size.height()) / 2);
    path.addRoundedRect(QRectF(QPointF(0, 0), size), r, r);
    return path;
}

}  // namespace

// The first four entries depend on the arguments; the others are constants, included so that QML
// finds all its measures in one map.
QVariantMap NookRulesObject::geometry(double notchWidth, double topHeight) const {
    const nook::NookGeometry g = nook::nookGeometry(notchWidth, topHeight);
    return {{"width", g.width},
            {"outerMargin", g.outerMargin},
            {"iconRowHeight", g.iconRowHeight},
            {"spacerMinimum", g.spacerMinimum},
            {"contentRowHeight", nook::kContentRowHeight},
            {"contentMargin", nook::kContentMargin},
            {"paneWidth", nook::kPaneWidth},
            {"rightPaneWidth", nook::kRightPaneWidth},
            {"dividerSideMargin", nook::kDividerSideMargin},
            {"dividerVerticalMargin", nook::kDividerVerticalMargin}};
}

QVariantMap NookRulesObject::icon(const QString& kind, bool nookTimer, bool mirrorOpen, bool awakeActive) const {
    const auto k = iconKind(kind);
    if (!k) return {};
    // The three flags fill the state by position. They are all bools, so a swapped pair would
    // still compile and light the wrong icon.
    const nook::NookIconFace face = nook::nookIcon(*k, {nookTimer, mirrorOpen, awakeActive});
    return {{"symbol", face.symbol}, {"lit", face.lit}, {"help", face.help}};
}

QString NookRulesObject::playerName(const QString& app) const { return nook::playerName(app); }

QVariantMap NookRulesObject::transport(const QString& button, bool playing) const {
    const auto b = transportKind(button);
    if (!b) return {};
    const nook::TransportButton t = nook::transportButton(*b, playing);
    return {{"symbol", t.symbol}, {"help", t.help}, {"command", t.command}};
}

double NookRulesObject::coverNoteSize(double coverSize) const { return nook::coverNoteSize(coverSize); }

QVariantMap NookRulesObject::mirrorTile(const QString& phase) const {
    const nook::MirrorTileFace face = nook::mirrorTileFace(phase);
    return {{"content", contentName(face.content)}, {"notice", face.notice}};
}

// The list keeps the order of allCases, so reordering the policy's cases reorders what QML
// receives.
QVariantList NookRulesObject::awakeDurations() const {
    QVariantList durations;
    for (const KeepAwakePolicy::Duration d : KeepAwakePolicy::allCases)
        durations.append(
            QVariantMap{{"id", fromView(KeepAwakePolicy::id(d))}, {"title", fromView(KeepAwakePolicy::title(d))}});
    return durations;
}

FilledImageItem::FilledImageItem(const char* imageProperty, QQuickItem* parent)
    : QQuickPaintedItem(parent), imageProperty_(imageProperty) {
    setAntialiasing(true);
}

void FilledImageItem::setRadius(double radius) {
    if (radius == radius_) return;
    radius_ = radius;
    emit radiusChanged();
    update();
}

// Returns whether the source really changed, so a caller can tell if there is anything to
// announce.
bool FilledImageItem::setSource(QObject* source) {
    if (source == source_) return false;
    // The old source's connections go first; otherwise its later changes would still trigger
    // reloads here.
    disconnect(notify_);
    disconnect(destroyed_);
    source_ = source;
    if (source) {
        const QMetaObject* meta = source->metaObject();
        // The property is looked up by name at run time. If the source has none by that name, the
        // result is an invalid property without a notify signal, and reload() reads a null image.
        const QMetaProperty property = meta->property(meta->indexOfProperty(imageProperty_));
        // The signal is known only at run time, so the connection is made between meta-methods.
        // reload() must stay declared as a slot with no arguments to be found here.
        const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("reload()"));
        if (property.hasNotifySignal()) notify_ = connect(source, property.notifySignal(), this, slot);
        // A source that goes away leaves nothing to show (the pointer is clear by the time it says so).
        destroyed_ = connect(source, &QObject::destroyed, this, &FilledImageItem::reload);
    }
    // Shows the new source's current image at once instead of waiting for its next signal; a null
    // source clears the old image.
    reload();
    return true;
}

void FilledImageItem::reload() {
    const QImage image = source_ ? source_->property(imageProperty_).value<QImage>() : QImage();
    // Read before the image is replaced, so that losing an image is signalled as well as gaining
    // one. Going from no image to no image stays silent.
    const bool had = hasImage();
    image_ = image;
    if (had || hasImage()) emit imageChanged();
    update();
}

void FilledImageItem::paint(QPainter* painter) {
    const QSizeF box = size();
    // The crop is a region of the image, and drawImage scales it to the whole box. Proportions are
    // kept only if that region has the box's shape.
    const QRectF crop = nook::fillCrop(image_.size(), box);
    if (crop.isEmpty()) return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(roundedRect(box, radius_));
    painter->drawImage(QRectF(QPointF(0, 0), box), image_, crop);
}

DiagonalGradientItem::DiagonalGradientItem(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void DiagonalGradientItem::setRadius(double value) {
    if (value == radius_) return;
    radius_ = value;
    emit changed();
    update();
}

void DiagonalGradientItem::setStartColor(const QColor& value) {
    if (value == startColor_) return;
    startColor_ = value;
    emit changed();
    update();
}

void DiagonalGradientItem::setEndColor(const QColor& value) {
    if (value == endColor_) return;
    endColor_ = value;
    emit changed();
    update();
}

void DiagonalGradientItem::paint(QPainter* painter) {
    const QSizeF box = size();
    // This also keeps a negative size away from roundedRect().
    if (box.isEmpty()) return;
    // In the box's own unit square, so the gradient stretches with it: the other two corners sit
    // halfway whatever the box's shape.
    QLinearGradient gradient(QPointF(0, 0), QPointF(1, 1));
    // In this mode coordinates run from 0 to 1 across the filled shape. The top right corner of a
    // 200 x 50 box is (1, 0), which falls at 0.5 along the diagonal.
    gradient.setCoordinateMode(QGradient::ObjectMode);
    gradient.setColorAt(0, startColor_);
    gradient.setColorAt(1, endColor_);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(roundedRect(box, radius_), gradient);
}

// The types share one URI and version, so a single import makes them all available.
void registerNookTypes() {
    qmlRegisterSingletonType<NookRulesObject>(kNativeUri, 1, 0, "NookRules",
                                              [](QQmlEngine*, QJSEngine*) -> QObject* { return new NookRulesObject; });
    qmlRegisterType<CameraPreviewItem>(kNativeUri, 1, 0, "CameraPreview");
    qmlRegisterType<CoverArtItem>(kNativeUri, 1, 0, "CoverArt");
    qmlRegisterType<DiagonalGradientItem>(kNativeUri, 1, 0, "DiagonalGradient");
}

}  // namespace velmar::overlay
