#pragma once

#include <QRectF>
#include <QQuickWindow>

#include "app/overlay/overlay_controller.h"
#include "app/overlay/qt/overlay_panel.h"
#include "app/overlay/qt/qml_content_measurer.h"
#include "app/overlay/qt/qt_cursor_stack.h"
#include "app/overlay/qt/qt_pointer_source.h"
#include "app/overlay/qt/qt_screen_list.h"
#include "app/overlay/qt/qt_tooltip_window.h"
#include "app/overlay/qt/x11_pointer_event_monitor.h"
#include "app/support/qt_main_queue.h"
#include "app/support/qt_pasteboard.h"
#include "platform/concurrency/clock.h"
#include "platform/desktop/atspi/atspi_accessibility.h"
#include "platform/desktop/x11/x11_workspace.h"

// Last: Xlib's macros clash with names of the headers above.
#include <X11/Xlib.h>

namespace velmar::testing {

// The overlay controller's services as the application has them in the desktop session; a test
// adds what its feature needs to `services()` before making the controller.
struct DesktopOverlayServices {
    OverlayController::Services services() {
        return OverlayController::Services{.windowFactory = overlayPanelFactory(),
                                           .tooltipFactory = qtTooltipWindowFactory(),
                                           .screens = screens,
                                           .pointer = pointerSource,
                                           .pointerEvents = pointerEvents,
                                           .measurer = measurer,
                                           .pasteboard = pasteboard,
                                           .accessibility = accessibility,
                                           .workspace = workspace,
                                           .scheduler = scheduler,
                                           .clock = clock,
                                           .mainQueue = mainQueue,
                                           .cursors = &cursors};
    }

    QtMainQueue mainQueue;
    QtScheduler scheduler;
    platform::SystemClock clock;
    QtScreenList screens;
    QtPointerSource pointerSource;
    X11PointerEventMonitor pointerEvents{mainQueue};
    QmlContentMeasurer measurer;
    QtPasteboard pasteboard;
    platform::AtspiAccessibilityApi accessibility;
    platform::X11Workspace workspace;
    QtCursorStack cursors;
};

// Where the X server has a window, in global coordinates (y up) on a screen that high.
inline QRectF serverFrame(Display* display, WId id, int screenHeight) {
    XSync(display, False);
    Window root = 0, child = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(display, id, &root, &x, &y, &width, &height, &border, &depth)) return {};
    XTranslateCoordinates(display, id, root, 0, 0, &x, &y, &child);
    return QRectF(x, screenHeight - y - int(height), width, height);
}

// The overlay's panel as the X server has it.
inline QRectF panelServerFrame(Display* display, OverlayController& controller, int screenHeight) {
    return serverFrame(display, static_cast<OverlayPanel&>(controller.panel()).window()->winId(), screenHeight);
}

}  // namespace velmar::testing
