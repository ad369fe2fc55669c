#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QRectF>

namespace velmar {

// The floating surfaces' border: a rounded rectangle stroked inside its edge with a vertical
// gradient. Painted, because the software renderer has no gradient strokes of its own.
class ChromeBorder : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY changed)
    Q_PROPERTY(double lineWidth READ lineWidth WRITE setLineWidth NOTIFY changed)
    Q_PROPERTY(QColor topColor READ topColor WRITE setTopColor NOTIFY changed)
    Q_PROPERTY(QColor bottomColor READ bottomColor WRITE setBottomColor NOTIFY changed)

public:
    explicit ChromeBorder(QQuickItem* parent = nullptr);

    double radius() const { return radius_; }
    void setRadius(double value);
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double value);
    QColor topColor() const { return topColor_; }
    void setTopColor(const QColor& value);
    QColor bottomColor() const { return bottomColor_; }
    void setBottomColor(const QColor& value);

    void paint(QPainter* painter) override;

signals:
    void changed();

private:
    double radius_ = 0;
    double lineWidth_ = 1;
    QColor topColor_{255, 255, 255, 107};
    QColor bottomColor_{255, 255, 255, 41};
};

// The soft shadow of a rounded surface: a copy of its shape moved down by `offsetY` and blurred
// like a Gaussian of radius `blur`, drawn only outside the surface itself (inside it would tint
// the surface's glass). The item is the surface grown by blur + |offsetY| on every side. No
// shader effects, so it draws in the software renderer too.
class SoftShadow : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY changed)
    Q_PROPERTY(double blur READ blur WRITE setBlur NOTIFY changed)
    Q_PROPERTY(double offsetY READ offsetY WRITE setOffsetY NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)

public:
    explicit SoftShadow(QQuickItem* parent = nullptr);

    double radius() const { return radius_; }
    void setRadius(double value);
    double blur() const { return blur_; }
    void setBlur(double value);
    double offsetY() const { return offsetY_; }
    void setOffsetY(double value);
    QColor color() const { return color_; }
    void setColor(const QColor& value);

    void paint(QPainter* painter) override;

    // The shadow's opacity, 0 to 1 of its colour's, at `point` of an item of `size`.
    static double coverage(QSizeF size, double radius, double blur, double offsetY, QPointF point);

signals:
    void changed();

private:
    double radius_ = 0;
    double blur_ = 9;
    double offsetY_ = 0;
    QColor color_{0, 0, 0, 46};
    QImage cache_;
    QSize cacheSize_;
};

}  // namespace velmar
