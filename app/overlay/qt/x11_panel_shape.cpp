#include "app/overlay/qt/x11_panel_shape.h"

#include <cstdint>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QPointer>

#include "app/overlay/qt/x11_panel_properties.h"

// Last: Xlib's macros clash with names of the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>

#include "platform/desktop/x11/x11_window_properties.h"

namespace velmar::overlay {

namespace {

// The input shape came with version 1.1 of the extension.
bool shapeSupported(Display* display, WindowShapeKind kind) {
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XShapeQueryExtension(display, &eventBase, &errorBase)) return false;
    if (kind == WindowShapeKind::bounding) return true;
    return XShapeQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 1));
}

// An XFixes selection event as it comes off the wire (the 32 bytes of an X event).
struct SelectionNotifyWire {
    std::uint8_t type;
    std::uint8_t subtype;
    std::uint16_t sequence;
    std::uint32_t window;
    std::uint32_t owner;
    std::uint32_t selection;
};

}  // namespace

bool setWindowShape(unsigned long window, WindowShapeKind kind, const std::optional<QRegion>& region) {
    Display* display = qtDisplay();
    if (!display || !window || !shapeSupported(display, kind)) return false;
    const int shapeKind = kind == WindowShapeKind::bounding ? ShapeBounding : ShapeInput;
    platform::x11::ErrorTrap trap(display);
    if (!region) {
        XShapeCombineMask(display, window, shapeKind, 0, 0, None, ShapeSet);
    } else {
        std::vector<XRectangle> rects;
        rects.reserve(std::size_t(region->rectCount()));
        for (const QRect& r : *region)
            rects.push_back({short(r.x()), short(r.y()), static_cast<unsigned short>(r.width()),
                             static_cast<unsigned short>(r.height())});
        XShapeCombineRectangles(display, window, shapeKind, 0, 0, rects.data(), int(rects.size()), ShapeSet,
                                Unsorted);
    }
    XFlush(display);
    return !trap.failed();
}

CompositingWatch* CompositingWatch::instance() {
    // One per application: tests make a new one after the last has gone with its connection.
    static QPointer<CompositingWatch> watch;
    if (!watch && qGuiApp) {
        if (Display* display = qtDisplay()) {
            watch = new CompositingWatch(display);
            qGuiApp->installNativeEventFilter(watch);
        }
    }
    return watch;
}

CompositingWatch::CompositingWatch(Display* display) : QObject(qGuiApp), display_(display) {
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
    selection_ = platform::x11::atom(display, name.c_str());
    int eventBase = 0, errorBase = 0;
    if (XFixesQueryExtension(display, &eventBase, &errorBase)) {
        // The owner may change between the question and the subscription: subscribe first.
        XFixesSelectSelectionInput(display, DefaultRootWindow(display), selection_,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
        selectionEvent_ = eventBase + XFixesSelectionNotify;
    }
    active_ = ownerPresent();
}

CompositingWatch::~CompositingWatch() = default;

bool CompositingWatch::ownerPresent() const { return XGetSelectionOwner(display_, selection_) != None; }

bool CompositingWatch::active() const { return selectionEvent_ ? active_ : ownerPresent(); }

bool CompositingWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (!selectionEvent_ || eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const SelectionNotifyWire*>(message);
    // The top bit marks an event another client sent.
    if ((event->type & 0x7f) != *selectionEvent_ || event->selection != selection_) return false;
    // A destroyed owner window or a closed owner leaves the selection without an owner.
    const bool active = event->subtype == XFixesSetSelectionOwnerNotify && event->owner != None;
    if (active != active_) {
        active_ = active;
        emit activeChanged(active);
    }
    // Qt and others may follow the same selection.
    return false;
}

}  // namespace velmar::overlay
