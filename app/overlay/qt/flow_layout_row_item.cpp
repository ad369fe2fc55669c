/*
 * Arranges QML children in wrapping lines, leaving the line breaking to FlowLayoutRow. Changes to
 * spacing, width or children only call polish(), and Qt later runs updatePolish() once for the
 * lot, before the frame is drawn. That pass measures first, then places.
 */
#include "app/overlay/qt/flow_layout_row_item.h"

#include <optional>

#include "app/overlay/view/flow_layout.h"

namespace velmar::overlay {

FlowLayoutRowItem::FlowLayoutRowItem(QQuickItem* parent) : QQuickItem(parent) {}

void FlowLayoutRowItem::setSpacing(qreal spacing) {
    if (spacing == spacing_) return;
    spacing_ = spacing;
    emit spacingChanged();
    polish();
}

qreal FlowLayoutRowItem::unspecifiedWidth() { return FlowLayoutRow::kUnspecifiedWidth; }

void FlowLayoutRowItem::componentComplete() {
    QQuickItem::componentComplete();
    polish();
}

// isVisible() is also false under a hidden ancestor, so the list is then empty.
std::vector<QQuickItem*> FlowLayoutRowItem::arrangedItems() const {
    std::vector<QQuickItem*> items;
    for (QQuickItem* child : childItems()) {
        // A Repeater is an item of its own that only makes the others.
        if (child->inherits("QQuickRepeater") || !child->isVisible()) continue;
        items.push_back(child);
    }
    return items;
}

void FlowLayoutRowItem::updatePolish() {
    const std::vector<QQuickItem*> items = arrangedItems();
    std::vector<QSizeF> sizes;
    sizes.reserve(items.size());
    for (QQuickItem* item : items) sizes.emplace_back(item->implicitWidth(), item->implicitHeight());

    const FlowLayoutRow flow{spacing_};
    const QSizeF size = flow.measure(widthValid() ? std::optional<double>(width()) : std::nullopt, sizes);
    // Must come before place(): with no width set, width() follows the implicit width just given
    // here.
    setImplicitSize(size.width(), size.height());

    const std::vector<QPointF> positions = flow.place(QRectF(0, 0, width(), size.height()), sizes);
    // `positions` and `sizes` are matched to `items` by index, so all three keep the same order.
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i]->setPosition(positions[i]);
        items[i]->setSize(sizes[i]);
    }
}

void FlowLayoutRowItem::itemChange(ItemChange change, const ItemChangeData& value) {
    if (change == ItemChildAddedChange) {
        QQuickItem* child = value.item;
        // Only implicit sizes and visibility are watched, so the positions and sizes set in
        // updatePolish() do not schedule another pass through these connections.
        connect(child, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish);
        connect(child, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
        connect(child, &QQuickItem::visibleChanged, this, &QQuickItem::polish);
        polish();
    } else if (change == ItemChildRemovedChange) {
        // Drops every connection from the child to this row, so an item moved to another parent no
        // longer triggers layout here.
        disconnect(value.item, nullptr, this, nullptr);
        polish();
    }
    QQuickItem::itemChange(change, value);
}

void FlowLayoutRowItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Only the width moves the lines.
    if (newGeometry.width() != oldGeometry.width()) polish();
}

}  // namespace velmar::overlay
