#include "platform/desktop/x11/testing/x11_test_window.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace platform {
namespace {

void setAtomProperty(Display* display, Window window, const char* property, const char* value) {
    const Atom item = XInternAtom(display, value, False);
    XChangeProperty(display, window, XInternAtom(display, property, False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&item), 1);
}

void setCardinal(Display* display, Window window, const char* property, unsigned long value) {
    XChangeProperty(display, window, XInternAtom(display, property, False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
}

}  // namespace

X11TestWindow::X11TestWindow(const X11TestWindowOptions& options) {
    display_ = XOpenDisplay(nullptr);
    if (!display_) {
        problem_ = "cannot open the X display";
        return;
    }
    XSetWindowAttributes attributes{};
    attributes.override_redirect = options.overrideRedirect ? True : False;
    attributes.event_mask = KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask;
    unsigned long mask = CWOverrideRedirect | CWEventMask;
    if (options.background) {
        attributes.background_pixel = *options.background;
        mask |= CWBackPixel;
    }
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), options.x, options.y, options.width, options.height,
                            0, CopyFromParent, InputOutput, CopyFromParent, mask, &attributes);

    XClassHint hint{const_cast<char*>(options.instance.c_str()), const_cast<char*>(options.className.c_str())};
    XSetClassHint(display_, window_, &hint);
    setCardinal(display_, window_, "_NET_WM_PID", static_cast<unsigned long>(options.pid.value_or(getpid())));
    if (options.windowType) setAtomProperty(display_, window_, "_NET_WM_WINDOW_TYPE", options.windowType->c_str());
    if (options.desktop) setCardinal(display_, window_, "_NET_WM_DESKTOP", *options.desktop);
    if (options.hidden) setAtomProperty(display_, window_, "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN");
    if (options.title) {
        XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_NAME", False),
                        XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(options.title->data()), static_cast<int>(options.title->size()));
    }
    XSync(display_, False);
}

X11TestWindow::~X11TestWindow() {
    if (!display_) return;
    if (window_ != None) XDestroyWindow(display_, window_);
    if (frame_ != None) XDestroyWindow(display_, frame_);
    XCloseDisplay(display_);
}

bool X11TestWindow::map() {
    if (!ready()) return false;
    XMapRaised(display_, window_);
    XSync(display_, False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, window_, &attributes) && attributes.map_state == IsViewable) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void X11TestWindow::unmap() {
    if (!ready()) return;
    XUnmapWindow(display_, window_);
    XSync(display_, False);
}

bool X11TestWindow::focus() {
    if (!map()) return false;
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
    return true;
}

void X11TestWindow::markActive() {
    if (!ready()) return;
    XChangeProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_ACTIVE_WINDOW", False),
                    XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&window_), 1);
    XSync(display_, False);
}

bool X11TestWindow::frame() {
    if (!ready()) return false;
    frame_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 10, 10, 220, 120, 0, 0, 0);
    XReparentWindow(display_, window_, frame_, 10, 10);
    XMapWindow(display_, frame_);
    return map();
}

std::optional<XKeyEvent> X11TestWindow::nextKeyEvent(std::chrono::milliseconds limit) {
    if (!ready()) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == KeyPress || event.type == KeyRelease) return event.xkey;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

X11ChildWindow::X11ChildWindow(X11TestWindowOptions options) {
    int ready[2], stop[2];
    if (pipe(ready) != 0) return;
    if (pipe(stop) != 0) {
        close(ready[0]);
        close(ready[1]);
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        // The child: its own connection and window, told apart by its own pid.
        close(ready[0]);
        close(stop[1]);
        options.pid = getpid();
        X11TestWindow window(options);
        unsigned long id = window.ready() && window.focus() ? window.window() : None;
        if (write(ready[1], &id, sizeof id) != sizeof id) _exit(1);
        char byte;
        while (read(stop[0], &byte, 1) > 0) {
        }
        _exit(0);
    }
    close(ready[1]);
    close(stop[0]);
    stopPipe_ = stop[1];
    if (pid_ > 0) {
        pollfd fd{ready[0], POLLIN, 0};
        unsigned long id = None;
        if (poll(&fd, 1, 5000) == 1 && read(ready[0], &id, sizeof id) == sizeof id) window_ = id;
    }
    close(ready[0]);
}

X11ChildWindow::~X11ChildWindow() {
    if (stopPipe_ >= 0) close(stopPipe_);
    if (pid_ > 0) {
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

}  // namespace platform
