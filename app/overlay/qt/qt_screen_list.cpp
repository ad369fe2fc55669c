/*
 * Describes Qt's screens in the overlay's y-up coordinates and reports changes through tokens.
 * Screen changes come from Qt's signals by way of a ScreenWatcher; workspace changes come from X
 * property events that a SpaceWatcher filters out of Qt's event stream. Each watcher lives until
 * its token's callback releases it, so a caller has to keep the token for as long as it wants
 * calls.
 */
#include "app/overlay/qt/qt_screen_list.h"

#include <memory>

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QGuiApplication>
#include <QScreen>

#include <X11/Xlib.h>
#include <xcb/xproto.h>

#include "app/overlay/qt/qt_screen_coordinates.h"
#include "platform/desktop/x11/x11_window_properties.h"

namespace velmar {

namespace overlay {

std::uint32_t displayNumber(const QString& screenName) {
    std::uint32_t hash = 2166136261u;
    for (const char byte : screenName.toUtf8()) {
        // Where char is signed, a byte of a non-ASCII name such as 0xC3 would widen to 0xFFFFFFC3
        // and alter the upper bits; the cast keeps it at 0xC3. The multiplication wraps modulo
        // 2^32, which unsigned arithmetic defines.
        hash ^= static_cast<unsigned char>(byte);
        hash *= 16777619u;
    }
    return hash;
}

}  // namespace overlay

namespace {

OverlayScreen describe(const QScreen& screen) {
    OverlayScreen described;
    described.frame = overlay::toGlobalUp(QRectF(screen.geometry()));
    described.visibleFrame = overlay::toGlobalUp(QRectF(screen.availableGeometry()));
    // A screen without a name gets no displayID, rather than the hash that all nameless screens
    // would share.
    if (!screen.name().isEmpty()) described.displayID = overlay::displayNumber(screen.name());
    return described;
}

// Calls back on every change of the screens' set or of one screen's geometry.
class ScreenWatcher : public QObject {
public:
    // Screens present now are watched at once, later ones as they are added. Using this as the
    // context of every connection means that deleting the watcher ends them all. One physical
    // change can raise several signals, so onChange may run more than once for it.
    explicit ScreenWatcher(std::function<void()> onChange) : onChange_(std::move(onChange)) {
        for (QScreen* screen : QGuiApplication::screens()) watch(screen);
        connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
            watch(screen);
            onChange_();
        });
        connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this] { onChange_(); });
        connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, [this] { onChange_(); });
    }

private:
    void watch(QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, [this] { onChange_(); });
        connect(screen, &QScreen::availableGeometryChanged, this, [this] { onChange_(); });
    }

    std::function<void()> onChange_;
};

// Property changes of _NET_CURRENT_DESKTOP on the root window, read from Qt's own X events.
class SpaceWatcher : public QAbstractNativeEventFilter {
public:
    SpaceWatcher(Display* display, std::function<void()> onChange)
        : root_(DefaultRootWindow(display)),
          currentDesktop_(platform::x11::atom(display, "_NET_CURRENT_DESKTOP")),
          onChange_(std::move(onChange)) {
        // Adds to the events Qt selected on the root rather than replacing them.
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, root_, &attributes))
            XSelectInput(display, root_, attributes.your_event_mask | PropertyChangeMask);
        // Nothing here waits for a reply, so the request could otherwise sit in Xlib's output
        // buffer and early changes would be missed.
        XFlush(display);
        qGuiApp->installNativeEventFilter(this);
    }
    ~SpaceWatcher() override {
        // The token may be ended after the application object is gone, and then there is no filter
        // list to leave.
        if (qGuiApp) qGuiApp->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks events sent by another client with SendEvent; masking it off lets
        // those match as well, 156 becoming 28.
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
        const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
        if (property->window == root_ && property->atom == currentDesktop_) onChange_();
        // False passes the event on, so Qt still handles it, even when it was the one reported.
        return false;
    }

private:
    Window root_;
    Atom currentDesktop_;
    std::function<void()> onChange_;
};

}  // namespace

std::vector<OverlayScreen> QtScreenList::screens() {
    std::vector<OverlayScreen> all;
    for (const QScreen* screen : QGuiApplication::screens()) all.push_back(describe(*screen));
    return all;
}

std::optional<OverlayScreen> QtScreenList::mainScreen() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary || QGuiApplication::screens().isEmpty()) return std::nullopt;
    return describe(*primary);
}

platform::ObservationToken QtScreenList::observeChanges(std::function<void()> onChange) {
    auto* watcher = new ScreenWatcher(std::move(onChange));
    // Becomes null if the watcher is destroyed by other means, which makes the delete in the token
    // harmless.
    QPointer<ScreenWatcher> guard(watcher);
    return platform::ObservationToken([guard] { delete guard.data(); });
}

platform::ObservationToken QtScreenList::observeSpaceChanges(std::function<void()> onChange) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // Without X11 there are no workspaces to follow.
    if (!x11 || !x11->display()) return {};
    auto watcher = std::make_shared<SpaceWatcher>(x11->display(), std::move(onChange));
    // The shared pointer keeps the lambda copyable; reset drops its hold when the token ends, not
    // when the lambda is destroyed.
    return platform::ObservationToken([watcher]() mutable { watcher.reset(); });
}

}  // namespace velmar
