#include "platform/desktop/logind/linux_workspace_events.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/desktop/dbus/dbus_bus_client.h"
#include "platform/desktop/x11/x11_window_properties.h"
#include "platform/desktop/x11/x11_workspace.h"
#include "platform/log/logger.h"

namespace platform {
namespace {

const Logger& logger() {
    static const Logger logger("com.velmar.platform", "workspace");
    return logger;
}

constexpr const char* logindName = "org.freedesktop.login1";
constexpr const char* managerPath = "/org/freedesktop/login1";
constexpr const char* managerInterface = "org.freedesktop.login1.Manager";
constexpr const char* sessionInterface = "org.freedesktop.login1.Session";
constexpr std::chrono::milliseconds callTimeout{10'000};

}  // namespace

struct LinuxWorkspaceEvents::Sources {
    // Hands reports to the main queue; copied into each source's thread.
    struct Reporter {
        MainQueue* queue;
        std::weak_ptr<bool> alive;
        LinuxWorkspaceEvents* owner;

        void launched(std::optional<std::string> identifier) const {
            queue->post([alive = alive, owner = owner, identifier = std::move(identifier)]() mutable {
                if (!alive.expired() && owner->onApplicationLaunched) owner->onApplicationLaunched(std::move(identifier));
            });
        }
        void willSleep() const {
            queue->post([alive = alive, owner = owner] {
                if (!alive.expired() && owner->onWillSleep) owner->onWillSleep();
            });
        }
        void sessionResigned() const {
            queue->post([alive = alive, owner = owner] {
                if (!alive.expired() && owner->onSessionResignActive) owner->onSessionResignActive();
            });
        }
    };

    Sources() : wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), context(g_main_context_new()) {}

    ~Sources() {
        stopping = true;
        if (wake >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(wake, &one, sizeof one);
        }
        g_main_context_wakeup(context);
        if (windows.joinable()) windows.join();
        if (logind.joinable()) logind.join();
        if (wake >= 0) ::close(wake);
        g_main_context_unref(context);
    }

    void sourceReady() {
        std::lock_guard lock(mutex);
        --pending;
        listening.notify_all();
    }

    void watchWindows(const std::string& displayName, const Reporter& report);
    void watchLogind(const std::string& busAddress, const Reporter& report);

    std::mutex mutex;
    std::condition_variable listening;
    int pending = 2;
    std::atomic<bool> stopping{false};
    int wake;
    GMainContext* context;
    std::thread windows;
    std::thread logind;
};

void LinuxWorkspaceEvents::Sources::watchWindows(const std::string& displayName, const Reporter& report) {
    XInitThreads();
    Display* display = wake >= 0 ? XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str()) : nullptr;
    if (!display) {
        logger().error("cannot open the X display, application launches are not seen");
        sourceReady();
        return;
    }
    // Without it Xlib ends the process when the server goes away.
    std::atomic<bool> lost{false};
    XSetIOErrorExitHandler(
        display, [](Display*, void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }, &lost);
    const Window root = DefaultRootWindow(display);
    const Atom clientList = x11::atom(display, "_NET_CLIENT_LIST");
    XSelectInput(display, root, PropertyChangeMask);
    const auto self = static_cast<std::int32_t>(::getpid());

    // The windows on the list and their processes; a process is known while it has one there.
    std::map<Window, std::int32_t> owners;
    const auto readList = [&](bool reportLaunches) {
        std::map<Window, std::int32_t> now;
        std::set<std::int32_t> before;
        for (const auto& [window, pid] : owners) before.insert(pid);
        std::set<std::int32_t> reported;
        for (const auto window : x11::longs(display, root, "_NET_CLIENT_LIST", XA_WINDOW)) {
            const auto known = owners.find(window);
            const std::int32_t pid =
                known != owners.end() ? known->second : x11::windowPid(display, window).value_or(0);
            if (pid < 1) continue;
            now.emplace(window, pid);
            if (!reportLaunches || pid == self || before.contains(pid) || !reported.insert(pid).second) continue;
            report.launched(x11ApplicationIdentifier(display, pid, window));
        }
        owners = std::move(now);
    };
    readList(false);
    XSync(display, False);
    sourceReady();

    const int fd = ConnectionNumber(display);
    while (!stopping && !lost) {
        bool changed = false;
        while (!lost && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == PropertyNotify && event.xproperty.window == root && event.xproperty.atom == clientList)
                changed = true;
        }
        if (lost) break;
        if (changed) {
            // Reading the list waits for replies, and Xlib queues the events that come with them
            // where poll cannot see them: look at the queue again before waiting on the socket.
            readList(true);
            continue;
        }
        pollfd ready[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        if (::poll(ready, 2, -1) < 0) continue;
        if (ready[1].revents & POLLIN) break;
        if ((ready[0].revents & (POLLHUP | POLLERR | POLLNVAL)) && !(ready[0].revents & POLLIN)) lost = true;
    }
    if (lost) {
        logger().error("the X display went away, application launches are no longer seen");
        // Xlib cannot close a connection after an I/O error; its memory is left behind.
        return;
    }
    XCloseDisplay(display);
}

namespace {

// The object path of this user's session: that of $XDG_SESSION_ID, else the one of this process.
std::string findSession(DBusBusClient& bus) {
    if (const char* id = std::getenv("XDG_SESSION_ID"); id && *id) {
        try {
            const VariantPtr reply = bus.call(logindName, managerPath, managerInterface, "GetSession",
                                              g_variant_new("(s)", id), G_VARIANT_TYPE("(o)"));
            const gchar* path = nullptr;
            g_variant_get(reply.get(), "(&o)", &path);
            return path;
        } catch (const DBusCallError& error) {
            logger().notice("logind does not know the session %{public}s (%{public}s), asking for this process's",
                            id, error.what());
        }
    }
    const VariantPtr reply =
        bus.call(logindName, managerPath, managerInterface, "GetSessionByPID",
                 g_variant_new("(u)", static_cast<guint32>(::getpid())), G_VARIANT_TYPE("(o)"));
    const gchar* path = nullptr;
    g_variant_get(reply.get(), "(&o)", &path);
    return path;
}

std::optional<bool> sessionActive(DBusBusClient& bus, const std::string& path) {
    try {
        const VariantPtr value = bus.property(logindName, path.c_str(), sessionInterface, "Active", G_VARIANT_TYPE_BOOLEAN);
        if (value) return g_variant_get_boolean(value.get()) != FALSE;
    } catch (const DBusCallError&) {
    }
    return std::nullopt;
}

}  // namespace

void LinuxWorkspaceEvents::Sources::watchLogind(const std::string& busAddress, const Reporter& report) {
    g_main_context_push_thread_default(context);
    {
        DBusBusClient bus(busAddress.empty() ? std::nullopt : std::optional<std::string>(busAddress), callTimeout);
        // Declared before the subscriptions whose handlers use them.
        std::string sessionPath;
        bool active = true;
        DBusSignalSubscription sleep, session;
        try {
            sleep = bus.subscribe(logindName, managerInterface, "PrepareForSleep", managerPath, nullptr,
                                  [report](GVariant* parameters) {
                                      if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
                                      gboolean starting = FALSE;
                                      g_variant_get(parameters, "(b)", &starting);
                                      if (starting) report.willSleep();
                                  });
        } catch (const DBusCallError& error) {
            logger().error("cannot reach the system bus, sleep and session changes are not seen: %{public}s", error.what());
        }
        if (sleep) {
            try {
                // Also a round trip after the subscription, so that it is in force once this returns.
                sessionPath = findSession(bus);
            } catch (const DBusCallError& error) {
                logger().error("logind names no session of this process, session changes are not seen: %{public}s",
                               error.what());
            }
        }
        if (!sessionPath.empty()) {
            try {
                session = bus.subscribe(
                    logindName, "org.freedesktop.DBus.Properties", "PropertiesChanged", sessionPath.c_str(),
                    sessionInterface, [&bus, &active, &sessionPath, report](GVariant* parameters) {
                        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
                        VariantPtr changed(g_variant_get_child_value(parameters, 1));
                        VariantPtr invalidated(g_variant_get_child_value(parameters, 2));
                        std::optional<bool> now;
                        gboolean value = FALSE;
                        if (g_variant_lookup(changed.get(), "Active", "b", &value)) {
                            now = value != FALSE;
                        } else {
                            const gchar** names = g_variant_get_strv(invalidated.get(), nullptr);
                            const bool named = names && g_strv_contains(names, "Active");
                            g_free(names);
                            if (named) now = sessionActive(bus, sessionPath);
                        }
                        if (!now) return;
                        if (active && !*now) report.sessionResigned();
                        active = *now;
                    });
                active = sessionActive(bus, sessionPath).value_or(true);
            } catch (const DBusCallError& error) {
                logger().error("cannot follow the session %{public}s: %{public}s", sessionPath.c_str(), error.what());
            }
        }
        sourceReady();
        if (sleep) {
            while (!stopping) g_main_context_iteration(context, TRUE);
        }
        // Unsubscribed here, before the state their handlers use goes.
    }
    while (g_main_context_pending(context)) g_main_context_iteration(context, FALSE);
    g_main_context_pop_thread_default(context);
}

LinuxWorkspaceEvents::LinuxWorkspaceEvents(MainQueue& queue, std::string displayName, std::string systemBusAddress)
    : queue_(queue), displayName_(std::move(displayName)), systemBusAddress_(std::move(systemBusAddress)) {}

LinuxWorkspaceEvents::~LinuxWorkspaceEvents() {
    // Reports already posted find the token gone.
    alive_.reset();
    sources_.reset();
}

void LinuxWorkspaceEvents::start() {
    if (sources_) return;
    sources_ = std::make_unique<Sources>();
    const Sources::Reporter report{&queue_, alive_, this};
    Sources& sources = *sources_;
    sources.windows = std::thread([&sources, report, name = displayName_] { sources.watchWindows(name, report); });
    sources.logind = std::thread([&sources, report, address = systemBusAddress_] { sources.watchLogind(address, report); });
}

bool LinuxWorkspaceEvents::waitUntilListening(std::chrono::milliseconds limit) {
    if (!sources_) return false;
    std::unique_lock lock(sources_->mutex);
    return sources_->listening.wait_for(lock, limit, [this] { return sources_->pending == 0; });
}

}  // namespace platform
