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

}  // namespace velmar
