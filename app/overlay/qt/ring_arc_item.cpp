/*
 * Paints the countdown ring as an item for QML. The four setters share one pattern: an equal value
 * is ignored, a new one is stored, announced and followed by a repaint request, and paint() then
 * reads all four.
 */
#include "app/overlay/qt/ring_arc_item.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

namespace velmar::overlay {

RingArcItem::RingArcItem(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void RingArcItem::setDegrees(double degrees) {
    if (degrees == degrees_) return;
    degrees_ = degrees;
    emit degreesChanged();
    update();
}

void RingArcItem::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    emit colorChanged();
    update();
}

void RingArcItem::setLineWidth(double width) {
    if (width == lineWidth_) return;
    lineWidth_ = width;
    emit lineWidthChanged();
    update();
}

void RingArcItem::setRoundCaps(bool round) {
    if (round == roundCaps_) return;
    roundCaps_ = round;
    emit roundCapsChanged();
    update();
}

void RingArcItem::paint(QPainter* painter) {
    const double sweep = std::min(degrees_, 360.0);
    // Nothing to draw, not a dot of round caps.
    if (!(sweep > 0) || lineWidth_ <= 0) return;
    // The pen straddles its path, so half the line has to fit inside: at 22 across and a width of
    // 1.5 the path is 20.5 across.
    const double inset = lineWidth_ / 2;
    const QRectF circle = QRectF(0, 0, width(), height()).adjusted(inset, inset, -inset, -inset);
    QPen pen(color_, lineWidth_);
    pen.setCapStyle(roundCaps_ ? Qt::RoundCap : Qt::FlatCap);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // A closed ellipse has no ends to meet. Anything less goes on as an arc: 90 degrees become a
    // span of -1440.
    if (sweep >= 360) {
        painter->drawEllipse(circle);
        return;
    }
    // QPainter counts sixteenths of a degree, counter-clockwise from 3 o'clock.
    painter->drawArc(circle, 90 * 16, -static_cast<int>(std::lround(sweep * 16)));
}

}  // namespace velmar::overlay
