#pragma once

#include <vector>

#include <QQuickItem>

namespace velmar::overlay {

// A wrapping row for QML: lays its visible child items out at their implicit sizes, left to right
// and top to bottom (see FlowLayoutRow), and reports the size that takes as its implicit size,
// for its own width when one is set, else for the unspecified width.
class FlowLayoutRowItem : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)
    // The width it takes when none is set, for a parent that sizes itself to it.
    Q_PROPERTY(qreal unspecifiedWidth READ unspecifiedWidth CONSTANT)

public:
    explicit FlowLayoutRowItem(QQuickItem* parent = nullptr);

    qreal spacing() const { return spacing_; }
    void setSpacing(qreal spacing);
    static qreal unspecifiedWidth();

signals:
    void spacingChanged();

protected:
    void componentComplete() override;
    void updatePolish() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    // The children it lays out, in order: the visible ones, without a Repeater's own item.
    std::vector<QQuickItem*> arrangedItems() const;

    qreal spacing_ = 0;
};

}  // namespace velmar::overlay
