#pragma once

#include <QPointF>
#include <QQuickWindow>

#include "app/overlay/qt/panel_shaper.h"

namespace velmar::overlay {

// A menu's own window for QML ("PopupMenuWindow"): the overlay's panels are only as large as
// their content, so a menu opened from one needs a window of its own. Frameless, above every
// other window, transparent where nothing is drawn; while open it holds the pointer and the
// keyboard, and a press outside it or Escape closes it.
class PopupMenuWindow : public QQuickWindow {
    Q_OBJECT

public:
    explicit PopupMenuWindow(QWindow* parent = nullptr);

    // Opens at its current size beside the global point (Qt's coordinates, y down), on the screen
    // under that point.
    Q_INVOKABLE void popupAt(QPointF global);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Cut to the menu's rounded frame.
    PanelShaper shaper_{*this, true};
};

}  // namespace velmar::overlay
