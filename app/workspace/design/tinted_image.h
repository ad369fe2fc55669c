#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QSize>
#include <QString>

namespace velmar {

// An image drawn to fit the item (aspect kept, centred). Tinted, it is a template: only its
// alpha shows, filled with the tint. Vector images are rendered at the size shown.
class TintedImage : public QQuickPaintedItem {
    Q_OBJECT
    // A file path, ":/…" or a "qrc:"/"file:" address.
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QColor tint READ tint WRITE setTint NOTIFY tintChanged)
    // How much wider a vector image's strokes are drawn (a heavier symbol).
    Q_PROPERTY(double strokeScale READ strokeScale WRITE setStrokeScale NOTIFY strokeScaleChanged)
    // False draws the image in its own colours.
    Q_PROPERTY(bool tinted READ tinted WRITE setTinted NOTIFY tintedChanged)
    // Clips the drawing to the item's box with rounded corners of this radius (0: no clip).
    Q_PROPERTY(double cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY cornerRadiusChanged)
    // The source holds an image that can be drawn.
    Q_PROPERTY(bool ready READ ready NOTIFY sourceChanged)

public:
    explicit TintedImage(QQuickItem* parent = nullptr);

    QString source() const { return source_; }
    void setSource(const QString& source);
    QColor tint() const { return tint_; }
    void setTint(const QColor& tint);
    double strokeScale() const { return strokeScale_; }
    void setStrokeScale(double scale);
    bool tinted() const { return tinted_; }
    void setTinted(bool tinted);
    bool ready() const { return !natural_.isEmpty(); }
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);

    void paint(QPainter* painter) override;

signals:
    void sourceChanged();
    void tintChanged();
    void strokeScaleChanged();
    void tintedChanged();
    void cornerRadiusChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    QString source_;
    QSize natural_;
    QColor tint_{Qt::white};
    double strokeScale_ = 1;
    bool tinted_ = true;
    double cornerRadius_ = 0;
};

}  // namespace velmar
