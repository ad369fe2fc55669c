#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <X11/Xlib.h>

namespace platform {

// What a test window looks like to other X clients.
struct X11TestWindowOptions {
    std::string instance = "velmar-test";
    std::string className = "VelmarTest";
    // The `_NET_WM_PID` it carries; this process's own when unset.
    std::optional<std::int32_t> pid;
    bool overrideRedirect = false;
    // An atom name such as "_NET_WM_WINDOW_TYPE_DOCK".
    std::optional<std::string> windowType;
    std::optional<unsigned long> desktop;
    bool hidden = false;  // `_NET_WM_STATE_HIDDEN`, as a minimised window has
    // Its `_NET_WM_NAME`.
    std::optional<std::string> title;
    // Where it lies on the root, in pixels.
    int x = 10;
    int y = 10;
    int width = 200;
    int height = 100;
    // A pixel value it is filled with, so that a picture of the screen shows where it is.
    std::optional<unsigned long> background;
};

// The default options changed by `change`, for tables of cases.
inline X11TestWindowOptions windowOptions(void (*change)(X11TestWindowOptions&)) {
    X11TestWindowOptions options;
    change(options);
    return options;
}

// A top-level window on a display connection of its own, for the desktop tests.
class X11TestWindow {
public:
    explicit X11TestWindow(const X11TestWindowOptions& options = {});
    ~X11TestWindow();
    X11TestWindow(const X11TestWindow&) = delete;
    X11TestWindow& operator=(const X11TestWindow&) = delete;

    // Whether the display opened and the window exists; the reason otherwise.
    bool ready() const { return problem_.empty(); }
    const std::string& problem() const { return problem_; }
    Window window() const { return window_; }
    Display* display() const { return display_; }

    // Maps the window and waits until it is viewable; false when it did not become so in time.
    bool map();
    void unmap();
    // Maps it and gives it the input focus.
    bool focus();
    // Sets the root's `_NET_ACTIVE_WINDOW` to this window, as a window manager does.
    void markActive();
    // Puts the window into a frame of no properties, as a reparenting window manager does, and
    // maps both; false when it did not become viewable.
    bool frame();

    // The next key press or release the window receives within `limit`.
    std::optional<XKeyEvent> nextKeyEvent(std::chrono::milliseconds limit = std::chrono::seconds(3));

private:
    Display* display_ = nullptr;
    Window window_ = None;
    Window frame_ = None;
    std::string problem_;
};

// A window owned by a child process (its own X client and its own pid), focused once it is up.
// The child ends when this object does.
class X11ChildWindow {
public:
    explicit X11ChildWindow(X11TestWindowOptions options = {});
    ~X11ChildWindow();
    X11ChildWindow(const X11ChildWindow&) = delete;
    X11ChildWindow& operator=(const X11ChildWindow&) = delete;

    bool ready() const { return window_ != None; }
    pid_t pid() const { return pid_; }
    Window window() const { return window_; }

private:
    pid_t pid_ = -1;
    Window window_ = None;
    int stopPipe_ = -1;
};

}  // namespace platform
