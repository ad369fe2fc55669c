/*
 * Answers which applications run and which is in front, by joining X11 window properties with what
 * /proc tells about a process. A window leads to a process id, and describe then adds identifiers
 * and a name from both sources. Lookup by pid goes the other way: /proc decides whether the
 * process exists, and a window is searched for only to enrich the answer. The private helpers that
 * query the root window need an open connection, which their callers check first.
 */
#include "platform/desktop/x11/x11_workspace.h"

#include <algorithm>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string_view>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/desktop/x11/x11_window_properties.h"

namespace platform {
namespace {

std::string procPath(std::int32_t pid, const char* leaf) { return "/proc/" + std::to_string(pid) + "/" + leaf; }

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // Reads to the end of the stream, since files under /proc report a size of zero.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// "/usr/share/applications/org.gnome.gedit.desktop" -> "org.gnome.gedit"
std::optional<std::string> desktopFileId(std::string_view path) {
    if (const auto slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
    constexpr std::string_view suffix = ".desktop";
    // The strict comparison leaves a bare ".desktop" unchanged instead of cutting it to nothing.
    if (path.size() > suffix.size() && path.substr(path.size() - suffix.size()) == suffix) path.remove_suffix(suffix.size());
    if (path.empty()) return std::nullopt;
    return std::string(path);
}

}  // namespace

// Walks the NUL-separated entries of the process's environment. A usable GIO entry returns at
// once; the first usable BAMF hint is kept and returned only when the whole block holds no GIO
// one.
std::optional<std::string> desktopFileIdOfProcess(std::int32_t pid) {
    if (pid < 1) return std::nullopt;
    const auto environ = readFile(procPath(pid, "environ"));
    if (!environ) return std::nullopt;
    std::optional<std::string> bamf;
    std::string_view rest = *environ;
    while (!rest.empty()) {
        const auto end = rest.find('\0');
        const std::string_view entry = rest.substr(0, end);
        // The last entry may lack its NUL; an empty rest then ends the loop.
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        // The '=' is part of each prefix, so a longer variable name with the same beginning does
        // not match.
        constexpr std::string_view gio = "GIO_LAUNCHED_DESKTOP_FILE=", hint = "BAMF_DESKTOP_FILE_HINT=";
        if (entry.starts_with(gio)) {
            if (auto id = desktopFileId(entry.substr(gio.size()))) return id;
        } else if (entry.starts_with(hint) && !bamf) {
            bamf = desktopFileId(entry.substr(hint.size()));
        }
    }
    return bamf;
}

// A failed open leaves display_ null and is not tried again. Lookup by pid still works from /proc,
// while the other window queries give empty answers.
X11Workspace::X11Workspace(const std::string& displayName)
    : display_(XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str())) {}

X11Workspace::~X11Workspace() {
    if (display_) XCloseDisplay(display_);
}

unsigned long X11Workspace::activeWindow() {
    const Window root = DefaultRootWindow(display_);
    // None in the property means that no window is active, and is treated like a missing property.
    if (auto active = x11::firstLong(display_, root, "_NET_ACTIVE_WINDOW", XA_WINDOW); active && *active != None) {
        // A window that is gone (or names no process) is no answer; the focus may still be one.
        const Window client = x11::clientOf(display_, *active);
        if (x11::windowPid(display_, client)) return client;
    }
    return x11::focusedClient(display_);
}

std::vector<std::string> x11ApplicationIdentifiers(Display* display, std::int32_t pid, unsigned long window) {
    std::vector<std::string> ids;
    // Keeps the first occurrence and the order of the calls. Ids "org.gnome.gedit" from both
    // environment and GTK, class "Gedit" and instance "gedit" give three entries, as the
    // comparison is case-sensitive.
    const auto add = [&](std::optional<std::string> id) {
        if (id && !id->empty() && std::find(ids.begin(), ids.end(), *id) == ids.end()) ids.push_back(std::move(*id));
    };
    add(desktopFileIdOfProcess(pid));
    // Without a window the environment is the only source, so the display may be null here.
    if (window == None || !display) return ids;
    add(x11::text(display, window, "_GTK_APPLICATION_ID"));
    if (auto windowClass = x11::windowClass(display, window)) {
        add(windowClass->className);
        add(windowClass->instance);
    }
    return ids;
}

std::optional<std::string> x11ApplicationIdentifier(Display* display, std::int32_t pid, unsigned long window) {
    auto ids = x11ApplicationIdentifiers(display, pid, window);
    if (ids.empty()) return std::nullopt;
    return std::move(ids.front());
}

void X11Workspace::describe(RunningApplication& application, unsigned long window) {
    // The None check also keeps a null display_ from being used, because runningApplication passes
    // None when there is no connection.
    const auto windowClass = window == None ? std::nullopt : x11::windowClass(display_, window);
    auto ids = x11ApplicationIdentifiers(display_, application.processIdentifier, window);
    if (!ids.empty()) {
        application.bundleIdentifier = std::move(ids.front());
        // Starts at the second element, since the first has just been moved out.
        application.otherIdentifiers.assign(std::make_move_iterator(ids.begin() + 1), std::make_move_iterator(ids.end()));
    }
    if (windowClass) {
        // The class names the application, while a title tends to name a document, so the title is
        // used only when there is no class. With no window the name stays unset for the caller to
        // fill.
        application.localizedName = windowClass->className;
    } else if (window != None) {
        application.localizedName = x11::text(display_, window, "_NET_WM_NAME");
    }
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() {
    if (!display_) return std::nullopt;
    const Window window = activeWindow();
    if (window == None) return std::nullopt;
    // Without a process id the application cannot be addressed at all.
    const auto pid = x11::windowPid(display_, window);
    // activeWindow may return a window recognised by its class alone, so the pid can still be
    // absent.
    if (!pid) return std::nullopt;
    RunningApplication application;
    application.processIdentifier = *pid;
    describe(application, window);
    return application;
}

unsigned long X11Workspace::windowOfPid(std::int32_t pid) {
    const Window root = DefaultRootWindow(display_);
    auto clients = x11::longs(display_, root, "_NET_CLIENT_LIST", XA_WINDOW);
    // With no client list published, the clients are searched for inside the root's children.
    if (clients.empty()) {
        x11::ErrorTrap trap(display_);
        Window rootReturn = None, parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display_, root, &rootReturn, &parent, &children, &count) && children) {
            for (unsigned i = 0; i < count; ++i) clients.push_back(x11::clientOf(display_, children[i]));
        }
        if (children) XFree(children);
    }
    for (const auto window : clients) {
        // An absent pid never equals a number, so windows without one are passed over.
        if (x11::windowPid(display_, window) == pid) return window;
    }
    return None;
}

std::optional<RunningApplication> X11Workspace::runningApplication(std::int32_t pid) {
    if (pid < 1) return std::nullopt;
    // "pid (comm) S ...": the state follows the last ')', since the name may hold one.
    const auto stat = readFile(procPath(pid, "stat"));
    if (!stat) return std::nullopt;
    // For "4321 (my (app)) S 1" the last ')' is the one before " S", and the state is two
    // characters further on. The bounds check rejects a line cut off before it.
    const auto close = stat->rfind(')');
    if (close == std::string::npos || close + 2 >= stat->size()) return std::nullopt;
    const char state = (*stat)[close + 2];
    RunningApplication application;
    application.processIdentifier = pid;
    application.terminated = state == 'Z' || state == 'X' || state == 'x';
    // A zombie or dead process is reported with just its id and the flag; no window or environment
    // is looked up.
    if (application.terminated) return application;
    describe(application, display_ ? windowOfPid(pid) : None);
    if (!application.localizedName) {
        const auto open = stat->find('(');
        // First '(' to last ')' gives "my (app)" in the example above; an empty "()" leaves the
        // name absent.
        if (open != std::string::npos && close > open + 1) application.localizedName = stat->substr(open + 1, close - open - 1);
    }
    return application;
}

std::vector<RunningApplication> X11Workspace::runningApplications() {
    std::vector<RunningApplication> applications;
    if (!display_) return applications;
    const Window root = DefaultRootWindow(display_);
    std::vector<std::int32_t> seen;
    for (const auto window : x11::longs(display_, root, "_NET_CLIENT_LIST", XA_WINDOW)) {
        const std::int32_t pid = x11::windowPid(display_, window).value_or(0);
        if (pid < 1 || std::find(seen.begin(), seen.end(), pid) != seen.end()) continue;
        // Recorded before the lookup, so a pid whose lookup fails is not tried again for its next
        // window.
        seen.push_back(pid);
        // The process may have ended since its window was listed; it is then left out.
        if (auto application = runningApplication(pid); application && !application->terminated) {
            applications.push_back(std::move(*application));
        }
    }
    return applications;
}

std::int32_t X11Workspace::currentProcessIdentifier() { return static_cast<std::int32_t>(getpid()); }

}  // namespace platform
