#pragma once

#include <QColor>
#include <QQuickPaintedItem>

namespace velmar::overlay {

// A stroked circle, or the part of one, for QML ("RingArc"): the circle inscribed in the item
// with its line inside the edge, drawn `degrees` clockwise from 12 o'clock (360 or more: whole).
// Painted rather than a Shape: a Shape cannot be polished outside a window, which the measuring
// instance of the overlay is.
class RingArcItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(double degrees READ degrees WRITE setDegrees NOTIFY degreesChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(double lineWidth READ lineWidth WRITE setLineWidth NOTIFY lineWidthChanged)
    Q_PROPERTY(bool roundCaps READ roundCaps WRITE setRoundCaps NOTIFY roundCapsChanged)

public:
    explicit RingArcItem(QQuickItem* parent = nullptr);

    double degrees() const { return degrees_; }
    void setDegrees(double degrees);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width);
    bool roundCaps() const { return roundCaps_; }
    void setRoundCaps(bool round);

    void paint(QPainter* painter) override;

signals:
    void degreesChanged();
    void colorChanged();
    void lineWidthChanged();
    void roundCapsChanged();

private:
    double degrees_ = 360;
    QColor color_{Qt::white};
    double lineWidth_ = 1;
    bool roundCaps_ = false;
};

}  // namespace velmar::overlay
