/*
 * Gives QML the markers' layout and look rules as string-keyed maps, and paints a marker's box.
 * The rule methods keep no state: they convert their arguments, ask the markers namespace and copy
 * the answer's fields into a QVariantMap. The box item holds its colours, line width and dash
 * flag; a real change to one of them signals QML and schedules a repaint. registerMarkersTypes has
 * to run before QML that uses these types is loaded.
 */
#include "app/overlay/qt/markers_qml_types.h"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QQmlEngine>

#include "app/overlay/model/overlay_placement.h"
#include "app/overlay/qt/overlay_qml_types.h"
#include "app/overlay/view/marker_rules.h"

namespace velmar::overlay {

QVariantMap MarkersRulesObject::layout(const QString& placement, const QRectF& frame, const QSizeF& areaSize) const {
    // A placement QML does not know is drawn where the bottom one would be.
    const OverlayPlacement value =
        fromRaw<OverlayPlacement>(placement.toStdString()).value_or(OverlayPlacement::bottomCenter);
    const markers::MarkerLayout layout = markers::markerLayout(value, frame, areaSize);
    // The side crosses to QML as a plain int, the form stack() takes back.
    return {{"label", layout.label},
            {"side", int(layout.side)},
            {"spacing", layout.spacing},
            {"box", layout.box},
            {"centre", layout.centre}};
}

QVariantMap MarkersRulesObject::stack(int side, double spacing, const QSizeF& box, const QSizeF& label) const {
    // Any int can arrive from QML, so it is brought into the enum's range before the cast: -1
    // becomes 0 (below) and 7 becomes 3 (left).
    const auto labelSide = markers::LabelSide(std::clamp(side, 0, int(markers::LabelSide::left)));
    const markers::MarkerStack stack = markers::markerStack(labelSide, spacing, box, label);
    return {{"size", stack.size}, {"box", stack.box}, {"label", stack.label}};
}

QVariantMap MarkersRulesObject::look(bool highlighted) const {
    const markers::MarkerLook look = markers::markerLook(highlighted);
    return {{"outline", look.outline}, {"lineWidth", look.lineWidth}, {"dashed", look.dashed},
            {"fill", look.fill},       {"labelFill", look.labelFill}, {"labelText", look.labelText}};
}

QVariantMap MarkersRulesObject::label() const {
    return {{"paddingX", markers::kLabelPaddingX},
            {"paddingY", markers::kLabelPaddingY},
            {"fontSize", markers::kLabelFontSize}};
}

MarkerBoxItem::MarkerBoxItem(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

// Writing an equal value returns early, with no signal and no repaint. The properties share one
// notify signal, so a change to one re-evaluates the bindings on the others too.
template <class T>
void MarkerBoxItem::assign(T& field, const T& value) {
    if (field == value) return;
    field = value;
    emit changed();
    update();
}

void MarkerBoxItem::setFillColor(const QColor& color) { assign(fill_, color); }
void MarkerBoxItem::setOutlineColor(const QColor& color) { assign(outline_, color); }
void MarkerBoxItem::setLineWidth(double width) { assign(lineWidth_, width); }
void MarkerBoxItem::setDashed(bool dashed) { assign(dashed_, dashed); }
double MarkerBoxItem::radius() const { return markers::kMarkerRadius; }

void MarkerBoxItem::paint(QPainter* painter) {
    const QRectF bounds(0, 0, width(), height());
    if (bounds.isEmpty()) return;
    const double radius = std::min({markers::kMarkerRadius, bounds.width() / 2, bounds.height() / 2});
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(bounds, radius, radius);
    painter->fillPath(box, fill_);
    // Besides skipping the outline, this keeps the dash lengths below from being divided by zero.
    if (lineWidth_ <= 0) return;
    // Stroked inside the edge: the line's centre runs half its width in.
    const double inset = lineWidth_ / 2;
    const QRectF line = bounds.adjusted(inset, inset, -inset, -inset);
    // The corner shrinks by the same inset, so the line's arc stays concentric with the fill's. A
    // line wider than twice the radius gets square corners.
    const double lineRadius = std::max(0.0, radius - inset);
    // Flat caps keep a dash at its set length; square ones would run into the gaps.
    QPen pen(outline_, lineWidth_, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    // Qt counts dashes in line widths.
    if (dashed_) pen.setDashPattern({markers::kMarkerDash / lineWidth_, markers::kMarkerGap / lineWidth_});
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(line, lineRadius, lineRadius);
}

void registerMarkersTypes() {
    // The QML engine takes ownership of the object the factory returns.
    qmlRegisterSingletonType<MarkersRulesObject>(kNativeUri, 1, 0, "MarkersRules",
                                                 [](QQmlEngine*, QJSEngine*) -> QObject* { return new MarkersRulesObject; });
    qmlRegisterType<MarkerBoxItem>(kNativeUri, 1, 0, "MarkerBox");
}

}  // namespace velmar::overlay
