#pragma once

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

namespace velmar::overlay {

// The markers view's rules for QML ("MarkersRules"), forwarding to the pure functions.
// Placements come as their raw values.
class MarkersRulesObject : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // {label, side (0 below, 1 above, 2 right, 3 left), spacing, box (size), centre (point)}
    Q_INVOKABLE QVariantMap layout(const QString& placement, const QRectF& frame, const QSizeF& areaSize) const;
    // {size, box, label (points from the stack's top-left)}
    Q_INVOKABLE QVariantMap stack(int side, double spacing, const QSizeF& box, const QSizeF& label) const;
    // {outline, lineWidth, dashed, fill, labelFill, labelText}
    Q_INVOKABLE QVariantMap look(bool highlighted) const;
    // {paddingX, paddingY, fontSize}
    Q_INVOKABLE QVariantMap label() const;
};

// A marker's box for QML ("MarkerBox"): a rounded rectangle filled, and stroked inside its edge
// with butt caps and miter joins, solid or dashed (4 on, 3 off).
class MarkerBoxItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QColor fillColor READ fillColor WRITE setFillColor NOTIFY changed)
    Q_PROPERTY(QColor outlineColor READ outlineColor WRITE setOutlineColor NOTIFY changed)
    Q_PROPERTY(double lineWidth READ lineWidth WRITE setLineWidth NOTIFY changed)
    Q_PROPERTY(bool dashed READ dashed WRITE setDashed NOTIFY changed)

    // The corners' radius; the painting keeps it within half the shorter side.
    Q_PROPERTY(double radius READ radius CONSTANT)

public:
    explicit MarkerBoxItem(QQuickItem* parent = nullptr);

    QColor fillColor() const { return fill_; }
    void setFillColor(const QColor& color);
    QColor outlineColor() const { return outline_; }
    void setOutlineColor(const QColor& color);
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width);
    bool dashed() const { return dashed_; }
    void setDashed(bool dashed);
    double radius() const;

    void paint(QPainter* painter) override;

signals:
    void changed();

private:
    template <class T>
    void assign(T& field, const T& value);

    QColor fill_{Qt::transparent};
    QColor outline_{Qt::white};
    double lineWidth_ = 1;
    bool dashed_ = false;
};

}  // namespace velmar::overlay
