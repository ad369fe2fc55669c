#pragma once

#include <QObject>
#include <QRectF>
#include <QString>
#include <QVariantList>

namespace velmar {

// The placement picker for the bound placement (an OverlayPlacement raw value): the tracks of
// the miniature screen, where the marker lies, and the words beside it.
class PlacementPickerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString placement READ placement WRITE setPlacement NOTIFY placementChanged)
    // Each track: placement, x, y, width, height (within the miniature screen), accessibleName.
    Q_PROPERTY(QVariantList tracks READ tracks CONSTANT)
    // The marker's rectangle within the screen; empty when the placement names no case.
    Q_PROPERTY(bool hasMarker READ hasMarker NOTIFY placementChanged)
    Q_PROPERTY(QRectF marker READ marker NOTIFY placementChanged)
    Q_PROPERTY(QString headline READ headline NOTIFY placementChanged)
    Q_PROPERTY(QString caption READ caption CONSTANT)
    Q_PROPERTY(qreal screenWidth READ screenWidth CONSTANT)
    Q_PROPERTY(qreal screenHeight READ screenHeight CONSTANT)
    Q_PROPERTY(qreal screenRadius READ screenRadius CONSTANT)
    Q_PROPERTY(qreal hitMargin READ hitMargin CONSTANT)
    // The marker's SpringAnimation.
    Q_PROPERTY(qreal spring READ spring CONSTANT)
    Q_PROPERTY(qreal springDamping READ springDamping CONSTANT)

public:
    using QObject::QObject;

    QString placement() const { return placement_; }
    void setPlacement(const QString& placement);
    QVariantList tracks() const;
    bool hasMarker() const;
    QRectF marker() const;
    QString headline() const;
    QString caption() const;
    qreal screenWidth() const;
    qreal screenHeight() const;
    qreal screenRadius() const;
    qreal hitMargin() const;
    qreal spring() const;
    qreal springDamping() const;

signals:
    void placementChanged();

private:
    QString placement_;
};

}  // namespace velmar
