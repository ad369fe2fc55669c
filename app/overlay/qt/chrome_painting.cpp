/*
 * Paints a gradient border and a soft shadow on the CPU through QPainter. In both items a setter
 * that really changes a value emits `changed`, and a handler connected in the constructor asks for
 * a repaint. The shadow computes its opacity pixel by pixel from a signed distance, so it keeps
 * the result in an image and redraws from that until a property or the rounded-up size changes.
 */
#include "app/overlay/qt/chrome_painting.h"

#include <algorithm>
#include <cmath>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace velmar {

namespace {

// Returns true only when the value differs, so setting a property to what it already holds emits
// no signal and causes no repaint.
template <typename T>
bool assign(T& field, const T& value) {
    if (field == value) return false;
    field = value;
    return true;
}

// Signed distance from `p` to a rounded rectangle centred at the origin (negative inside).
double roundedBoxDistance(QPointF p, QSizeF half, double radius) {
    // `qx` and `qy` are measured from the box that the corner arcs' centres span. With half 50 x
    // 20, radius 10 and point (0, 24), they are -40 and 14, giving 14 + 0 - 10 = 4 outside.
    const double qx = std::abs(p.x()) - (half.width() - radius);
    const double qy = std::abs(p.y()) - (half.height() - radius);
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

}  // namespace

ChromeBorder::ChromeBorder(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &ChromeBorder::changed, this, [this] { update(); });
}

void ChromeBorder::setRadius(double value) {
    if (assign(radius_, value)) emit changed();
}
void ChromeBorder::setLineWidth(double value) {
    if (assign(lineWidth_, value)) emit changed();
}
void ChromeBorder::setTopColor(const QColor& value) {
    if (assign(topColor_, value)) emit changed();
}
void ChromeBorder::setBottomColor(const QColor& value) {
    if (assign(bottomColor_, value)) emit changed();
}

void ChromeBorder::paint(QPainter* painter) {
    if (width() <= 0 || height() <= 0 || lineWidth_ <= 0) return;
    painter->setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, topColor_);
    gradient.setColorAt(1, bottomColor_);
    QPen pen(QBrush(gradient), lineWidth_);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // Inside the edge: the pen's centre line runs half a line in.
    const double inset = lineWidth_ / 2;
    const QRectF rect = QRectF(0, 0, width(), height()).adjusted(inset, inset, -inset, -inset);
    // `radius_` describes the outer edge, so the centre line's arc is smaller by the inset: radius
    // 12 with a 2 wide line gives 11.
    const double r = std::clamp(radius_ - inset, 0.0, std::min(rect.width(), rect.height()) / 2);
    painter->drawRoundedRect(rect, r, r);
}

SoftShadow::SoftShadow(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &SoftShadow::changed, this, [this] {
        // A default QSize never equals the non-empty size in paint(), which forces the image to be
        // rendered again.
        cacheSize_ = {};
        update();
    });
}

void SoftShadow::setRadius(double value) {
    if (assign(radius_, value)) emit changed();
}
void SoftShadow::setBlur(double value) {
    if (assign(blur_, value)) emit changed();
}
void SoftShadow::setOffsetY(double value) {
    if (assign(offsetY_, value)) emit changed();
}
void SoftShadow::setColor(const QColor& value) {
    if (assign(color_, value)) emit changed();
}

double SoftShadow::coverage(QSizeF size, double radius, double blur, double offsetY, QPointF point) {
    const double margin = blur + std::abs(offsetY);
    // Undoes the growth of the item: 124 x 64 with blur 9 and offset 3 leaves a half size of 50 x
    // 20.
    const QSizeF half(size.width() / 2 - margin, size.height() / 2 - margin);
    if (half.width() <= 0 || half.height() <= 0) return 0;
    const double r = std::clamp(radius, 0.0, std::min(half.width(), half.height()));
    const QPointF centre(size.width() / 2, size.height() / 2);
    // Tested against the surface where it stands, while the distance below is taken from the copy
    // moved by `offsetY`.
    if (roundedBoxDistance(point - centre, half, r) <= 0) return 0;
    const double distance = roundedBoxDistance(point - centre - QPointF(0, offsetY), half, r);
    // The blur radius spans about two standard deviations of the Gaussian.
    const double sigma = std::max(blur / 2, 0.5);
    // Gaussian falloff across the edge: 0.5 at distance 0, about 0.16 one sigma outside.
    return 0.5 * std::erfc(distance / (sigma * std::sqrt(2.0)));
}

void SoftShadow::paint(QPainter* painter) {
    const QSize size(int(std::ceil(width())), int(std::ceil(height())));
    if (size.isEmpty()) return;
    if (size != cacheSize_) {
        cache_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < size.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(cache_.scanLine(y));
            for (int x = 0; x < size.width(); ++x) {
                // Sampled at pixel centres, hence the 0.5.
                const double a = color_.alphaF() * coverage({width(), height()}, radius_, blur_, offsetY_, {x + 0.5, y + 0.5});
                line[x] = qPremultiply(qRgba(color_.red(), color_.green(), color_.blue(), int(std::lround(a * 255))));
            }
        }
        cacheSize_ = size;
    }
    painter->drawImage(QPointF(0, 0), cache_);
}

}  // namespace velmar
