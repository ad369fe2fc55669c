#include "app/overlay/qt/panel_shape_items.h"

#include <algorithm>

#include <QQuickItem>
#include <QQuickWindow>

#include "app/overlay/qt/overlay_qml_types.h"

namespace velmar::overlay {

namespace {

// Every mark alive, so a panel finds its own without walking its whole item tree each frame.
std::vector<PanelShapeAttached*>& marks() {
    // Never destroyed: a mark may go after the statics do, with a view left to the end.
    static auto* all = new std::vector<PanelShapeAttached*>;
    return *all;
}

}  // namespace

PanelShapeAttached::PanelShapeAttached(QObject* object) : QObject(object) {
    marks().push_back(this);
    // A mark on an item that draws nothing (a zone that takes the pointer) changes no pixels when
    // it moves, comes or goes: the panel needs a frame to look at it again.
    QQuickItem* marked = item();
    if (!marked) return;
    const auto redraw = [this] { requestFrame(); };
    for (const auto signal : {&QQuickItem::xChanged, &QQuickItem::yChanged, &QQuickItem::widthChanged,
                              &QQuickItem::heightChanged, &QQuickItem::visibleChanged, &QQuickItem::opacityChanged})
        connect(marked, signal, this, redraw);
    connect(marked, &QQuickItem::windowChanged, this, redraw);
}

void PanelShapeAttached::requestFrame() const {
    if (QQuickItem* marked = item(); marked && marked->window()) marked->window()->update();
}

PanelShapeAttached::~PanelShapeAttached() { std::erase(marks(), this); }

QQuickItem* PanelShapeAttached::item() const { return qobject_cast<QQuickItem*>(parent()); }

template <class T>
void PanelShapeAttached::assign(T& field, T value) {
    if (field == value) return;
    field = value;
    emit changed();
    requestFrame();
}

void PanelShapeAttached::setEnabled(bool enabled) { assign(enabled_, enabled); }
void PanelShapeAttached::setRadius(double radius) { assign(radius_, radius); }
void PanelShapeAttached::setEar(double ear) { assign(ear_, ear); }
void PanelShapeAttached::setContinuous(bool continuous) { assign(continuous_, continuous); }

PanelShapeAttached* PanelShape::qmlAttachedProperties(QObject* object) { return new PanelShapeAttached(object); }

std::vector<PanelShapeOutline> drawnShapes(const QQuickWindow& window) {
    std::vector<PanelShapeOutline> shapes;
    for (const PanelShapeAttached* mark : marks()) {
        QQuickItem* item = mark->item();
        // isVisible() is the effective visibility: hidden ancestors hide the item too.
        if (!mark->enabled() || !item || item->window() != &window || !item->isVisible()) continue;
        if (!(item->width() > 0) || !(item->height() > 0)) continue;
        double opacity = 1;
        std::optional<QRectF> clip;
        for (const QQuickItem* level = item; level; level = level->parentItem()) {
            opacity *= level->opacity();
            if (level == item || !level->clip()) continue;
            const QRectF frame = level->mapRectToScene(level->clipRect());
            clip = clip ? clip->intersected(frame) : frame;
        }
        if (opacity < kShapeMinimumOpacity) continue;
        bool invertible = false;
        const QTransform toWindow = item->itemTransform(nullptr, &invertible);
        if (!invertible) continue;
        shapes.push_back({.size = item->size(),
                          .radius = mark->radius(),
                          .ear = mark->ear(),
                          .continuous = mark->continuous(),
                          .toWindow = toWindow,
                          .clip = clip});
    }
    return shapes;
}

void registerPanelShapeType() {
    qmlRegisterUncreatableType<PanelShape>(kNativeUri, 1, 0, "PanelShape",
                                           QStringLiteral("PanelShape marks an item; it is not made on its own"));
}

}  // namespace velmar::overlay
