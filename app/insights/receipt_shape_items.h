#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>

// The receipt's drawings for QML, painted from the rules of receipt_shapes.h. Painted rather than
// Shapes: they are drawn synchronously, at the item's own size, whether or not in a window.
namespace velmar::insights {

// "Barcode": the bars of `seed` across the item, as tall as it, in `color` (white 0.13).
class ReceiptBarcodeItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString seed READ seed WRITE setSeed NOTIFY seedChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit ReceiptBarcodeItem(QQuickItem* parent = nullptr);
    QString seed() const { return seed_; }
    void setSeed(const QString& seed);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    void paint(QPainter* painter) override;

signals:
    void seedChanged();
    void colorChanged();

private:
    QString seed_;
    QColor color_;
};

// "SerratedEdge": the paper's outline with its toothed foot, filled with `color`.
class SerratedEdgeItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit SerratedEdgeItem(QQuickItem* parent = nullptr);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    void paint(QPainter* painter) override;

signals:
    void colorChanged();

private:
    QColor color_{Qt::white};
};

// "ReceiptLine": the rule across the item's middle, stroked `lineWidth` wide in `color` with
// `dashOn` on and `dashOff` off (butt caps, miter joins, limit 10, phase 0); no dash when
// `dashOn` is 0.
class ReceiptLineItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY lookChanged)
    Q_PROPERTY(double lineWidth READ lineWidth WRITE setLineWidth NOTIFY lookChanged)
    Q_PROPERTY(double dashOn READ dashOn WRITE setDashOn NOTIFY lookChanged)
    Q_PROPERTY(double dashOff READ dashOff WRITE setDashOff NOTIFY lookChanged)

public:
    explicit ReceiptLineItem(QQuickItem* parent = nullptr);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width);
    double dashOn() const { return dashOn_; }
    void setDashOn(double length);
    double dashOff() const { return dashOff_; }
    void setDashOff(double length);
    void paint(QPainter* painter) override;

signals:
    void lookChanged();

private:
    QColor color_{Qt::black};
    double lineWidth_ = 1;
    double dashOn_ = 0;
    double dashOff_ = 0;
};

// "StampFrame": a rounded rectangle of `cornerRadius` stroked inside its edge, `lineWidth` wide
// in `color`, with `dashOn` on and `dashOff` off.
class StampFrameItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QColor color MEMBER color_ WRITE setColor NOTIFY lookChanged)
    Q_PROPERTY(double lineWidth MEMBER lineWidth_ WRITE setLineWidth NOTIFY lookChanged)
    Q_PROPERTY(double cornerRadius MEMBER cornerRadius_ WRITE setCornerRadius NOTIFY lookChanged)
    Q_PROPERTY(double dashOn MEMBER dashOn_ WRITE setDashOn NOTIFY lookChanged)
    Q_PROPERTY(double dashOff MEMBER dashOff_ WRITE setDashOff NOTIFY lookChanged)

public:
    explicit StampFrameItem(QQuickItem* parent = nullptr);
    void setColor(const QColor& color);
    void setLineWidth(double width);
    void setCornerRadius(double radius);
    void setDashOn(double length);
    void setDashOff(double length);
    void paint(QPainter* painter) override;

signals:
    void lookChanged();

private:
    void changed();
    QColor color_{Qt::black};
    double lineWidth_ = 1;
    double cornerRadius_ = 0;
    double dashOn_ = 0;
    double dashOff_ = 0;
};

}  // namespace velmar::insights
