/*
 * Four painted items turn their properties into strokes and fills. A setter ignores an unchanged
 * value; otherwise it stores the new one, emits the notify signal and calls update(), which only
 * schedules a repaint. The later paint() reads the stored fields and the item's current size and
 * works out its geometry afresh, so no shape is kept between paints and a resize needs no
 * bookkeeping here.
 */
#include "app/insights/receipt_shape_items.h"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>

#include "app/insights/receipt_shapes.h"

namespace velmar::insights {

ReceiptBarcodeItem::ReceiptBarcodeItem(QQuickItem* parent)
    : QQuickPaintedItem(parent), color_(QColor::fromRgbF(0.13f, 0.13f, 0.13f)) {}

void ReceiptBarcodeItem::setSeed(const QString& seed) {
    if (seed == seed_) return;
    seed_ = seed;
    emit seedChanged();
    update();
}

void ReceiptBarcodeItem::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    emit colorChanged();
    update();
}

void ReceiptBarcodeItem::paint(QPainter* painter) {
    // The string_view borrows this array, so it must live until barcodeBars has hashed it. The
    // hash runs over UTF-8 bytes, not QString's UTF-16 units.
    const QByteArray bytes = seed_.toUtf8();
    for (const BarcodeBar& bar : barcodeBars(std::string_view(bytes.constData(), bytes.size()), width()))
        painter->fillRect(QRectF(bar.x, 0, bar.width, height()), color_);
}

SerratedEdgeItem::SerratedEdgeItem(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void SerratedEdgeItem::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    emit colorChanged();
    update();
}

void SerratedEdgeItem::paint(QPainter* painter) {
    const std::vector<QPointF> corners = serratedEdgeOutline(QRectF(0, 0, width(), height()));
    QPainterPath path;
    // addPolygon leaves the subpath open after the last notch; closing it adds the left edge back
    // up to the top left corner.
    path.addPolygon(QPolygonF(QList<QPointF>(corners.begin(), corners.end())));
    path.closeSubpath();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(path, color_);
}

ReceiptLineItem::ReceiptLineItem(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void ReceiptLineItem::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    emit lookChanged();
    update();
}

void ReceiptLineItem::setLineWidth(double width) {
    if (width == lineWidth_) return;
    lineWidth_ = width;
    emit lookChanged();
    update();
}

void ReceiptLineItem::setDashOn(double length) {
    if (length == dashOn_) return;
    dashOn_ = length;
    emit lookChanged();
    update();
}

void ReceiptLineItem::setDashOff(double length) {
    if (length == dashOff_) return;
    dashOff_ = length;
    emit lookChanged();
    update();
}

void ReceiptLineItem::paint(QPainter* painter) {
    // The width divides the dash lengths below, and a QPen of width 0 would still draw a one-pixel
    // cosmetic line.
    if (lineWidth_ <= 0) return;
    const std::vector<QPointF> ends = receiptLine(QRectF(0, 0, width(), height()));
    QPen pen(color_, lineWidth_, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    // With lineWidth 2, dashOn 4 and dashOff 3 the pattern is {2, 1.5}. Setting a pattern also
    // switches the pen from solid to custom dashes, so a dashOn of 0 leaves it solid.
    if (dashOn_ > 0) {
        // Qt counts dashes in line widths.
        pen.setDashPattern({dashOn_ / lineWidth_, dashOff_ / lineWidth_});
        pen.setDashOffset(0);
    }
    painter->setPen(pen);
    // receiptLine returns exactly two points, so front and back are the two ends.
    painter->drawLine(ends.front(), ends.back());
}

StampFrameItem::StampFrameItem(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

// Shared tail of the setters. They assign the field first, because a listener to lookChanged reads
// the property straight away.
void StampFrameItem::changed() {
    emit lookChanged();
    update();
}

void StampFrameItem::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    changed();
}

void StampFrameItem::setLineWidth(double width) {
    if (width == lineWidth_) return;
    lineWidth_ = width;
    changed();
}

void StampFrameItem::setCornerRadius(double radius) {
    if (radius == cornerRadius_) return;
    cornerRadius_ = radius;
    changed();
}

void StampFrameItem::setDashOn(double length) {
    if (length == dashOn_) return;
    dashOn_ = length;
    changed();
}

void StampFrameItem::setDashOff(double length) {
    if (length == dashOff_) return;
    dashOff_ = length;
    changed();
}

void StampFrameItem::paint(QPainter* painter) {
    if (lineWidth_ <= 0) return;
    // Inside the edge: the pen's middle runs half a line in.
    const double inset = lineWidth_ / 2;
    // On a 100 by 40 item with lineWidth 2 the path runs from (1, 1) to (99, 39), and the stroke's
    // outer side touches the item's edge.
    const QRectF frame = QRectF(0, 0, width(), height()).adjusted(inset, inset, -inset, -inset);
    QPen pen(color_, lineWidth_, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    if (dashOn_ > 0) pen.setDashPattern({dashOn_ / lineWidth_, dashOff_ / lineWidth_});
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // The path's radius shrinks by the same inset so that the stroke's outer side has
    // cornerRadius: 8 with lineWidth 2 gives 7. A radius below half the line would turn negative,
    // hence the floor at 0.
    const double corner = std::max(0.0, cornerRadius_ - inset);
    painter->drawRoundedRect(frame, corner, corner);
}

}  // namespace velmar::insights
