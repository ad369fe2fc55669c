#pragma once

#include <vector>

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QSizeF>

namespace velmar {

// One blurred ellipse of the brand glow, in the coordinates of the space it fills.
struct GlowEllipse {
    enum class Gradient { diagonal, horizontal, flat };
    QRectF frame;
    Gradient gradient = Gradient::flat;
    QColor from, to;
    double blur = 0;
};

// The three ellipses of the brand glow for a space of `size`; `intensity` scales every opacity.
std::vector<GlowEllipse> brandWavesLayers(QSizeF size, double intensity);

// The feature card's ribbon: a rising wedge, from 82 % of the height on the left up to the
// top-right corner, filled down to the bottom edge.
QPainterPath brandFeatureRibbon(const QRectF& rect);

// Where a layer of the feature card's backdrop lies for a space of W × H: its frame before
// rotation, in the space's coordinates. `active` from 0 (idle) to 1 (raised) moves the ribbons.
struct BackdropLayout {
    QRectF wash;      // the two gradient washes (layers 1 and 5)
    QRectF highlight; // the white ellipse
    QRectF lowRibbon; // rotated −5°
    QRectF highRibbon; // rotated +17°
};
BackdropLayout featureBackdropLayout(QSizeF size, double active);

// A Gaussian-like blur (three box passes) of a premultiplied ARGB image, in place.
void blurImage(QImage& image, double radius);

// The brand glow, drawn over the whole item; static, and hidden from input and accessibility.
class BrandWavesItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(double intensity READ intensity WRITE setIntensity NOTIFY intensityChanged)
    // The rounded outline of the card it lies in, which cuts what runs outside; 0: no cut.
    Q_PROPERTY(double clipRadius READ clipRadius WRITE setClipRadius NOTIFY clipRadiusChanged)

public:
    explicit BrandWavesItem(QQuickItem* parent = nullptr);
    double intensity() const { return intensity_; }
    void setIntensity(double intensity);
    double clipRadius() const { return clipRadius_; }
    void setClipRadius(double radius);
    void paint(QPainter* painter) override;

signals:
    void intensityChanged();
    void clipRadiusChanged();

private:
    double intensity_ = 1;
    double clipRadius_ = 0;
};

// The feature card's backdrop: washes, a highlight and two ribbons that glide with `active`.
class BrandFeatureBackdropItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(double active READ active WRITE setActive NOTIFY activeChanged)
    // The card's rounded outline, which cuts what runs outside.
    Q_PROPERTY(double cornerRadiusClip MEMBER cornerRadiusClip_ NOTIFY activeChanged)

public:
    explicit BrandFeatureBackdropItem(QQuickItem* parent = nullptr);
    double active() const { return active_; }
    void setActive(double active);
    void paint(QPainter* painter) override;

signals:
    void activeChanged();

private:
    double active_ = 0;
    double cornerRadiusClip_ = 0;
};

// A soft shadow of a rounded rectangle the size of the item, in `color`, blurred by `radius`
// and moved down by `offsetY`; drawn past the item's edges.
class SoftShadowItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QColor color MEMBER color_ WRITE setColor NOTIFY changed)
    Q_PROPERTY(double radius MEMBER radius_ WRITE setRadius NOTIFY changed)
    Q_PROPERTY(double offsetY MEMBER offsetY_ WRITE setOffsetY NOTIFY changed)
    Q_PROPERTY(double cornerRadius MEMBER cornerRadius_ WRITE setCornerRadius NOTIFY changed)

public:
    explicit SoftShadowItem(QQuickItem* parent = nullptr);
    void setColor(const QColor& color);
    void setRadius(double radius);
    void setOffsetY(double offset);
    void setCornerRadius(double radius);
    void paint(QPainter* painter) override;

signals:
    void changed();

private:
    QColor color_ = Qt::transparent;
    double radius_ = 0, offsetY_ = 0, cornerRadius_ = 0;
};

}  // namespace velmar
