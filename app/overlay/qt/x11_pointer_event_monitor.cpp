#include "app/overlay/qt/x11_pointer_event_monitor.h"

#include <atomic>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include "platform/log/logger.h"

namespace velmar {

namespace {

const platform::Logger& log() {
    static const platform::Logger logger("cz.tavrin.dictation.poc", "overlay");
    return logger;
}

// The buttons a press is reported for: left and right.
constexpr int kLeftButton = 1;
constexpr int kRightButton = 3;

// What an observation and the work it queued share; touched on the main thread only.
struct Delivery {
    std::function<void()> handler;
    bool removed = false;
};

// One X connection watching raw pointer events on a thread of its own.
class RawPointerConnection {
public:
    static std::unique_ptr<RawPointerConnection> open(const std::string& displayName, bool presses) {
        XInitThreads();
        Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
        if (!display) {
            log().error("cannot open the X display for the pointer monitor");
            return nullptr;
        }
        std::unique_ptr<RawPointerConnection> connection(new RawPointerConnection(display));
        if (!connection->select(presses)) return nullptr;
        return connection;
    }

    ~RawPointerConnection() {
        if (thread_.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
            thread_.join();
        }
        if (wake_ >= 0) ::close(wake_);
        // Xlib cannot close a connection after an I/O error; only a vanished server leaves one.
        if (!lost_) XCloseDisplay(display_);
    }

    RawPointerConnection(const RawPointerConnection&) = delete;
    RawPointerConnection& operator=(const RawPointerConnection&) = delete;

    // `notify` runs on the reading thread for each press or move.
    void start(std::function<void()> notify) {
        thread_ = std::thread([this, notify = std::move(notify)] { read(notify); });
    }

private:
    explicit RawPointerConnection(Display* display) : display_(display), wake_(::eventfd(0, EFD_CLOEXEC)) {
        XSetIOErrorExitHandler(
            display_, [](Display*, void* self) { static_cast<RawPointerConnection*>(self)->lost_ = true; }, this);
    }

    bool select(bool presses) {
        int event = 0, error = 0;
        if (wake_ < 0 || !XQueryExtension(display_, "XInputExtension", &xiOpcode_, &event, &error)) {
            log().error("the X server has no XInput extension");
            XCloseDisplay(display_);
            lost_ = true;
            return false;
        }
        int major = 2, minor = 2;
        if (XIQueryVersion(display_, &major, &minor) != Success || major < 2) {
            log().error("the X server has no XInput 2.0");
            XCloseDisplay(display_);
            lost_ = true;
            return false;
        }
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, presses ? XI_RawButtonPress : XI_RawMotion);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
        XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
        XSync(display_, False);
        return !lost_;
    }

    void read(const std::function<void()>& notify) {
        const int fd = ConnectionNumber(display_);
        while (!lost_) {
            while (!lost_ && XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.xcookie.type != GenericEvent || event.xcookie.extension != xiOpcode_) continue;
                if (!XGetEventData(display_, &event.xcookie)) continue;
                const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
                const bool counts = event.xcookie.evtype == XI_RawMotion ||
                                    (event.xcookie.evtype == XI_RawButtonPress &&
                                     (raw->detail == kLeftButton || raw->detail == kRightButton));
                XFreeEventData(display_, &event.xcookie);
                if (counts) notify();
            }
            pollfd fds[2] = {{fd, POLLIN, 0}, {wake_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents & POLLIN) return;
            if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) lost_ = true;
        }
    }

    Display* display_;
    int wake_;
    int xiOpcode_ = 0;
    std::atomic<bool> lost_ = false;
    std::thread thread_;
};

}  // namespace

X11PointerEventMonitor::X11PointerEventMonitor(platform::MainQueue& mainQueue, std::string displayName)
    : mainQueue_(mainQueue), displayName_(std::move(displayName)) {}

std::optional<platform::ObservationToken> X11PointerEventMonitor::observeMouseDown(std::function<void()> handler) {
    return observe(Kind::down, std::move(handler));
}

std::optional<platform::ObservationToken> X11PointerEventMonitor::observeMouseMoved(std::function<void()> handler) {
    return observe(Kind::moved, std::move(handler));
}

std::optional<platform::ObservationToken> X11PointerEventMonitor::observe(Kind kind, std::function<void()> handler) {
    std::shared_ptr<RawPointerConnection> connection = RawPointerConnection::open(displayName_, kind == Kind::down);
    if (!connection) return std::nullopt;
    auto delivery = std::make_shared<Delivery>(Delivery{std::move(handler)});
    // Moves come far faster than the main thread needs them: one pending delivery at a time.
    auto pending = std::make_shared<std::atomic<bool>>(false);
    platform::MainQueue& queue = mainQueue_;
    const bool coalesce = kind == Kind::moved;
    connection->start([&queue, delivery, pending, coalesce] {
        if (coalesce && pending->exchange(true)) return;
        queue.post([delivery, pending] {
            pending->store(false);
            if (!delivery->removed && delivery->handler) delivery->handler();
        });
    });
    return platform::ObservationToken([connection, delivery]() mutable {
        delivery->removed = true;
        connection.reset();
    });
}

}  // namespace velmar
