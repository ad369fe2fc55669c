/*
 * Draws an image fitted into a Qt Quick item, in its own colours or as a tinted silhouette. The
 * setters ignore an unchanged value; otherwise they store it, signal it and request a repaint, and
 * paint() works from the stored state. The natural size is read when the source changes, while the
 * pixels are fetched at each paint, for the size and screen scale of that moment.
 */
#include "app/workspace/design/tinted_image.h"

#include <cmath>

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

#include "app/workspace/design/shared_images.h"

namespace velmar {

TintedImage::TintedImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void TintedImage::setSource(const QString& source) {
    if (source == source_) return;
    source_ = source;
    // Must precede sourceChanged, which also announces ready, and ready is derived from this size.
    natural_ = naturalImageSize(source_);
    setImplicitSize(natural_.width(), natural_.height());
    emit sourceChanged();
    update();
}

void TintedImage::setTint(const QColor& tint) {
    if (tint == tint_) return;
    tint_ = tint;
    emit tintChanged();
    update();
}

void TintedImage::setStrokeScale(double scale) {
    if (scale == strokeScale_) return;
    strokeScale_ = scale;
    emit strokeScaleChanged();
    update();
}

void TintedImage::setTinted(bool tinted) {
    if (tinted == tinted_) return;
    tinted_ = tinted;
    emit tintedChanged();
    update();
}

void TintedImage::setCornerRadius(double radius) {
    if (radius == cornerRadius_) return;
    cornerRadius_ = radius;
    emit cornerRadiusChanged();
    update();
}

void TintedImage::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // A mere move leaves the painted content valid, so it needs no repaint.
    if (newGeometry.size() != oldGeometry.size()) update();
}

void TintedImage::paint(QPainter* painter) {
    const QSizeF box = size();
    if (natural_.isEmpty() || box.isEmpty()) return;
    // A 10 by 20 image in a 30 by 30 box becomes 15 by 30 and starts at x = 7.5.
    const QSizeF fitted = QSizeF(natural_).scaled(box, Qt::KeepAspectRatio);
    const QRectF target((box.width() - fitted.width()) / 2, (box.height() - fitted.height()) / 2, fitted.width(),
                        fitted.height());
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Device pixels, rounded up so that no fraction is lost: 10.4 wide at ratio 1.5 gives 15.6, so
    // 16. At least 1 keeps a very thin image drawable.
    const QSize pixels(std::max(1, int(std::ceil(fitted.width() * ratio))),
                       std::max(1, int(std::ceil(fitted.height() * ratio))));
    QImage image = imageAt(source_, pixels, strokeScale_);
    if (image.isNull()) return;
    // A raster image shrinks by averaging, so a large mark stays smooth at a small size.
    if (image.size() != pixels) image = image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // The corners are those of the item's box, not of the fitted image, so an image with empty
    // margins around it may not touch them.
    if (cornerRadius_ > 0) {
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(QPointF(0, 0), box), cornerRadius_, cornerRadius_);
        painter->setClipPath(rounded);
    }
    if (!tinted_) {
        painter->drawImage(target, image);
        return;
    }
    // Tinting happens on a separate image because SourceIn would otherwise also act on what the
    // painter's own surface holds. A new QImage is uninitialised, hence the transparent fill.
    QImage mask(pixels, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    QPainter masking(&mask);
    masking.drawImage(0, 0, image);
    // Only the image's alpha stays, filled with the tint.
    masking.setCompositionMode(QPainter::CompositionMode_SourceIn);
    masking.fillRect(mask.rect(), tint_);
    masking.end();
    painter->drawImage(target, mask);
}

}  // namespace velmar
