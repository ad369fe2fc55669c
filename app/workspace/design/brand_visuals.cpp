/*
 * Paints soft decorative layers: drifting glows, a feature backdrop with two ribbons, and a card
 * shadow. Free functions turn an item's size into layer frames, and the items' paint() methods
 * draw each blurred layer on a transparent canvas of its own, blur it with blurImage() and lay it
 * onto the item. Later layers cover earlier ones, so the drawing order matters. Setters store a
 * value and ask for a repaint; nothing blurred is kept between paints.
 */
#include "app/workspace/design/brand_visuals.h"

#include <algorithm>
#include <cmath>

#include <QLinearGradient>
#include <QPainter>

#include "app/workspace/design/palette.h"

namespace velmar {
namespace {

// Clamped because the opacity is scaled by a caller's intensity: 0.9 at intensity 1.2 would be
// 1.08 and becomes 1.
QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return color;
}

// One horizontal and one vertical box pass of radius r over premultiplied pixels.
void boxPass(QImage& image, int r, bool horizontal) {
    // `horizontal` picks the direction of this call: the lines are rows when it is true and
    // columns when it is false.
    const int w = image.width(), h = image.height();
    const int lines = horizontal ? h : w, length = horizontal ? w : h;
    std::vector<QRgb> line(length);
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> QRgb& {
            return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(l))[i]
                              : reinterpret_cast<QRgb*>(image.scanLine(i))[l];
        };
        // The line is copied first, since the pixels are overwritten while the sliding window
        // still needs their old values.
        for (int i = 0; i < length; ++i) line[i] = at(i);
        long sum[4] = {0, 0, 0, 0};
        auto add = [&](int i, int sign) {
            // Pixels beyond the ends count as transparent but stay in the divisor, so the glow
            // fades towards the canvas edge.
            if (i < 0 || i >= length) return;
            const QRgb p = line[i];
            sum[0] += sign * qAlpha(p); sum[1] += sign * qRed(p); sum[2] += sign * qGreen(p); sum[3] += sign * qBlue(p);
        };
        // Fills the window around pixel 0; after that each step drops one pixel and adds one, so
        // the cost per pixel does not grow with r.
        for (int i = -r; i <= r; ++i) add(i, 1);
        const int window = 2 * r + 1;
        for (int i = 0; i < length; ++i) {
            // Rounded, so repeated passes do not darken and thin the glow.
            auto mean = [&](long v) { return int((v + window / 2) / window); };
            // With r = 1 the window is 3, and a sum of 5 gives (5 + 1) / 3 = 2 where plain
            // division gives 1. The same rounding for all four channels keeps colour at or below
            // alpha, as premultiplied pixels require.
            at(i) = qRgba(mean(sum[1]), mean(sum[2]), mean(sum[3]), mean(sum[0]));
            add(i - r, -1);
            add(i + r + 1, 1);
        }
    }
}

}  // namespace

std::vector<GlowEllipse> brandWavesLayers(QSizeF size, double i) {
    const double W = size.width(), H = size.height();
    // The layers share the centre of the largest one, which sits at the space's top-leading corner.
    const QPointF centre(0.375 * W, 0.45 * H);
    // Sizes and offsets are fractions of the item. In a 100x100 item the first layer lands at (42,
    // 45) and measures 75x90, so it runs past the right and bottom edges.
    auto frame = [&](double w, double h, double dx, double dy) {
        return QRectF(centre.x() + dx * W - w * W / 2, centre.y() + dy * H - h * H / 2, w * W, h * H);
    };
    // The last number of each layer is its blur, which stays the same whatever the item's size.
    return {
        {frame(0.75, 0.9, 0.42, 0.45), GlowEllipse::Gradient::diagonal, withOpacity(Palette::mint(), 0.9 * i),
         withOpacity(Palette::accent(), 0.55 * i), 28},
        {frame(0.6, 0.55, 0.55, 0.1), GlowEllipse::Gradient::horizontal, withOpacity(Palette::accent(), 0.35 * i),
         withOpacity(Palette::mint(), 0), 22},
        {frame(0.5, 0.4, 0.25, 0.62), GlowEllipse::Gradient::flat, withOpacity(Palette::mint(), 0.5 * i),
         withOpacity(Palette::mint(), 0.5 * i), 26},
    };
}

QPainterPath brandFeatureRibbon(const QRectF& rect) {
    const double w = rect.width(), h = rect.height();
    QPainterPath path;
    // The control points below are measured from the origin, so `rect` has to start at (0, 0), as
    // drawBlurred() passes it. For 100x100 the edge runs from (0, 82) up to (100, 0), and the area
    // beneath it is filled.
    path.moveTo(rect.left(), 0.82 * rect.bottom());
    path.cubicTo(QPointF(0.24 * w, 0.5 * h), QPointF(0.72 * w, 0.08 * h), QPointF(rect.right(), rect.top()));
    path.lineTo(rect.right(), rect.bottom());
    path.lineTo(rect.left(), rect.bottom());
    path.closeSubpath();
    return path;
}

BackdropLayout featureBackdropLayout(QSizeF size, double active) {
    const double W = size.width(), H = size.height();
    // The highlight makes the stack W × 1.45 H; every layer is centred on the stack's centre.
    const QPointF centre(0.5 * W, 0.725 * H);
    auto frame = [&](double w, double h, double dx, double dy) {
        return QRectF(centre.x() + dx * W - w * W / 2, centre.y() + dy * H - h * H / 2, w * W, h * H);
    };
    // Moves in a straight line from the idle to the raised offset: 0.34 to 0.31 at active 0.5
    // gives 0.325. `active` is not clamped, so a value above 1 goes past the raised place.
    auto glide = [&](double idle, double raised) { return idle + (raised - idle) * active; };
    return {frame(1, 1, 0, 0), frame(0.72, 1.45, -0.24, -0.10),
            frame(0.76, 1.25, glide(0.34, 0.31), glide(0.28, 0.22)),
            frame(0.61, 1.12, glide(0.27, 0.23), glide(-0.17, -0.21))};
}

void blurImage(QImage& image, double radius) {
    if (radius <= 0 || image.isNull()) return;
    // boxPass() reads pixels as 32-bit values and averages them; without premultiplied colour,
    // transparent pixels would tint the edges.
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Three box passes approximate a Gaussian whose deviation is about half the radius.
    const int r = std::max(1, int(std::lround(radius / 2)));
    // Radius 28 gives r = 14, and each pass spreads by r, so the blur reaches 42 pixels in each
    // direction. A tiny radius still blurs with r = 1.
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(image, r, true);
        boxPass(image, r, false);
    }
}

BrandWavesItem::BrandWavesItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    // The glow is decoration, so clicks and hovering are left to the items around it.
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
}

void BrandWavesItem::setIntensity(double intensity) {
    // An equal value causes neither a costly repaint nor a signal.
    if (intensity == intensity_) return;
    intensity_ = intensity;
    update();
    emit intensityChanged();
}

void BrandWavesItem::setClipRadius(double radius) {
    if (radius == clipRadius_) return;
    clipRadius_ = radius;
    update();
    emit clipRadiusChanged();
}

void BrandWavesItem::paint(QPainter* painter) {
    const QSize pixels(int(std::ceil(width())), int(std::ceil(height())));
    if (pixels.isEmpty()) return;
    if (clipRadius_ > 0) {
        QPainterPath outline;
        outline.addRoundedRect(QRectF(0, 0, width(), height()), clipRadius_, clipRadius_);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setClipPath(outline);
    }
    for (const GlowEllipse& layer : brandWavesLayers(QSizeF(width(), height()), intensity_)) {
        // Each ellipse blurs on its own canvas, with room for the blur to spread.
        const int margin = int(std::ceil(layer.blur * 1.5));
        // The margin is 1.5 times the blur, as far as the three passes spread for these layers: 42
        // for a blur of 28. A smaller one would cut the glow off in a straight edge.
        const QRect area = layer.frame.toAlignedRect().adjusted(-margin, -margin, margin, margin);
        QImage canvas(area.size(), QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        {
            // The inner block ends this painter before blurImage() changes the canvas pixels.
            QPainter p(&canvas);
            p.setRenderHint(QPainter::Antialiasing);
            const QRectF e = layer.frame.translated(-area.topLeft());
            // A flat layer also takes the diagonal gradient; its two colours are equal, so the
            // direction does not show.
            QLinearGradient gradient = layer.gradient == GlowEllipse::Gradient::horizontal
                                           ? QLinearGradient(e.left(), e.center().y(), e.right(), e.center().y())
                                           : QLinearGradient(e.topLeft(), e.bottomRight());
            gradient.setColorAt(0, layer.from);
            gradient.setColorAt(1, layer.to);
            p.setPen(Qt::NoPen);
            p.setBrush(gradient);
            p.drawEllipse(e);
        }
        blurImage(canvas, layer.blur);
        painter->drawImage(area.topLeft(), canvas);
    }
}

}  // namespace velmar

namespace velmar {
namespace {

// Draws `draw` into a canvas around `frame`, blurs it and lays it onto the painter.
template <typename Draw>
void drawBlurred(QPainter* painter, const QRectF& frame, double angle, double blur, Draw draw) {
    // Half the diagonal plus the blur's room, so the square canvas holds the frame at any angle. A
    // 30x40 frame with blur 18 gives 25 + 27 = 52, a canvas about 104 wide.
    const double reach = std::hypot(frame.width(), frame.height()) / 2 + blur * 1.5;
    const QRect area = QRectF(frame.center().x() - reach, frame.center().y() - reach, 2 * reach, 2 * reach).toAlignedRect();
    QImage canvas(area.size(), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter p(&canvas);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF local = frame.translated(-area.topLeft());
        // Moves to the centre, turns, then steps back by half the size, so `draw` works in an
        // upright rectangle at (0, 0) that appears turned about its middle.
        p.translate(local.center());
        p.rotate(angle);
        p.translate(-local.width() / 2, -local.height() / 2);
        draw(p, QRectF(0, 0, local.width(), local.height()));
    }
    blurImage(canvas, blur);
    painter->drawImage(area.topLeft(), canvas);
}

// Does not clamp, so callers must pass an opacity from 0 to 1, as the constants below are.
QColor alpha(QColor color, double opacity) {
    color.setAlphaF(float(opacity));
    return color;
}

}  // namespace

BrandFeatureBackdropItem::BrandFeatureBackdropItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAcceptedMouseButtons(Qt::NoButton);
}

void BrandFeatureBackdropItem::setActive(double active) {
    if (active == active_) return;
    active_ = active;
    update();
    emit activeChanged();
}

void BrandFeatureBackdropItem::paint(QPainter* painter) {
    if (width() <= 0 || height() <= 0) return;
    const BackdropLayout layout = featureBackdropLayout({width(), height()}, active_);
    painter->setRenderHint(QPainter::Antialiasing);
    // Set before the first fill so that all the layers, which reach beyond the item, are cut to
    // the rounded outline.
    if (cornerRadiusClip_ > 0) {
        QPainterPath outline;
        outline.addRoundedRect(QRectF(0, 0, width(), height()), cornerRadiusClip_, cornerRadiusClip_);
        painter->setClipPath(outline);
    }
    QLinearGradient wash(layout.wash.topLeft(), layout.wash.bottomRight());
    wash.setColorAt(0, QColor::fromRgbF(0.82f, 0.93f, 0.82f));
    wash.setColorAt(0.5, QColor::fromRgbF(0.96f, 0.98f, 0.95f));
    wash.setColorAt(1, QColor::fromRgbF(0.70f, 0.87f, 0.67f));
    painter->fillRect(layout.wash, wash);

    drawBlurred(painter, layout.highlight, 0, 18, [](QPainter& p, QRectF r) {
        p.setPen(Qt::NoPen);
        p.setBrush(alpha(Qt::white, 0.62));
        p.drawEllipse(r);
    });
    // Builds a drawing function for drawBlurred(). The colours are captured by value because the
    // inner function outlives this call.
    auto ribbon = [](QColor a, QColor b, QColor c) {
        return [a, b, c](QPainter& p, QRectF r) {
            QLinearGradient fill(r.topLeft(), r.bottomRight());
            fill.setColorAt(0, a);
            fill.setColorAt(0.5, b);
            fill.setColorAt(1, c);
            p.fillPath(brandFeatureRibbon(r), fill);
        };
    };
    // A negative angle turns the ribbon anticlockwise; the second one turns clockwise and lies
    // over this one.
    drawBlurred(painter, layout.lowRibbon, -5, 2.5,
                ribbon(alpha(Palette::mint(), 0.24), alpha(Palette::accent(), 0.72), alpha(Palette::ink(), 0.86)));
    drawBlurred(painter, layout.highRibbon, 17, 5,
                ribbon(alpha(Qt::white, 0.58), alpha(Palette::mint(), 0.36), alpha(Palette::accent(), 0.42)));

    // Drawn last, so the light at the top and bottom also lies over the ribbons.
    QLinearGradient sheen(layout.wash.topLeft(), layout.wash.bottomLeft());
    sheen.setColorAt(0, alpha(Qt::white, 0.12));
    sheen.setColorAt(0.5, Qt::transparent);
    sheen.setColorAt(1, alpha(Qt::white, 0.19));
    painter->fillRect(layout.wash, sheen);
}

SoftShadowItem::SoftShadowItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAcceptedMouseButtons(Qt::NoButton);
}

// These four setters share one signal and do not compare first, so setting an equal value repaints
// and signals too.
void SoftShadowItem::setColor(const QColor& color) { color_ = color; update(); emit changed(); }
void SoftShadowItem::setRadius(double radius) { radius_ = radius; update(); emit changed(); }
void SoftShadowItem::setOffsetY(double offset) { offsetY_ = offset; update(); emit changed(); }
void SoftShadowItem::setCornerRadius(double radius) { cornerRadius_ = radius; update(); emit changed(); }

void SoftShadowItem::paint(QPainter* painter) {
    // The item is laid out larger than the card by `margin` on each side, so the blur has room.
    const double margin = 40;
    // A 280x180 item leaves a 200x100 card. Only the shadow moves by the offset, which takes from
    // the room on that side; without an offset, a blur of 26 reaches 39 and still fits.
    const QRectF card(margin, margin + offsetY_, width() - 2 * margin, height() - 2 * margin);
    if (card.width() <= 0 || card.height() <= 0) return;
    const QColor color = color_;
    const double corner = cornerRadius_;
    // With a radius of 0 blurImage() returns at once and the shadow keeps a sharp edge.
    drawBlurred(painter, card, 0, radius_, [color, corner](QPainter& p, QRectF r) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(r, corner, corner);
    });
}

}  // namespace velmar
