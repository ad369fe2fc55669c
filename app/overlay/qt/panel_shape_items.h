#pragma once

#include <vector>

#include <QObject>
#include <QtQml/qqml.h>

#include "app/overlay/view/panel_shape_region.h"

class QQuickItem;
class QQuickWindow;

namespace velmar::overlay {

// Marks an item as a shape its panel draws ("PanelShape.radius: 9"): the item's frame with
// rounded corners. A panel's window is cut to its marked shapes where translucency cannot show,
// and takes clicks only inside them. Main thread only.
class PanelShapeAttached : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY changed)
    Q_PROPERTY(double ear READ ear WRITE setEar NOTIFY changed)
    Q_PROPERTY(bool continuous READ continuous WRITE setContinuous NOTIFY changed)

public:
    explicit PanelShapeAttached(QObject* object);
    ~PanelShapeAttached() override;

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    double radius() const { return radius_; }
    void setRadius(double radius);
    double ear() const { return ear_; }
    void setEar(double ear);
    bool continuous() const { return continuous_; }
    void setContinuous(bool continuous);

    // The marked item; null when the mark sits on something else.
    QQuickItem* item() const;

signals:
    void changed();

private:
    template <class T>
    void assign(T& field, T value);
    // The panel looks at its shapes when it draws a frame.
    void requestFrame() const;

    bool enabled_ = true;
    double radius_ = 0;
    double ear_ = 0;
    bool continuous_ = false;
};

class PanelShape : public QObject {
    Q_OBJECT
    QML_ATTACHED(PanelShapeAttached)

public:
    static PanelShapeAttached* qmlAttachedProperties(QObject* object);
};

// Items fainter than this (their own opacity times their ancestors') count as not drawn.
inline constexpr double kShapeMinimumOpacity = 0.5;

// The marked shapes that `window` draws now, in its coordinates: enabled, visible, of some
// size and opaque enough.
std::vector<PanelShapeOutline> drawnShapes(const QQuickWindow& window);

// Registers "PanelShape" with the overlay's native types.
void registerPanelShapeType();

}  // namespace velmar::overlay
