#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <X11/Xlib.h>

namespace platform::x11 {

// Catches the X errors of one connection on this thread while it lives (a window may vanish
// between two requests of ours), instead of letting Xlib end the process.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Waits for the server's answers so far; whether any request failed since the trap was set.
    bool failed();

private:
    friend int onTrappedError(Display*, XErrorEvent*);
    Display* display_;
    ErrorTrap* outer_;
    bool failed_ = false;
};

Atom atom(Display* display, const char* name);

// The 32-bit items of a property of the given type (XA_CARDINAL, XA_WINDOW, XA_ATOM, ...); empty
// when the window lacks it or holds another type.
std::vector<unsigned long> longs(Display* display, Window window, const char* property, Atom type);
std::optional<unsigned long> firstLong(Display* display, Window window, const char* property, Atom type);
// A text property as UTF-8 (UTF8_STRING or Latin-1 STRING); absent when missing or empty.
std::optional<std::string> text(Display* display, Window window, const char* property);

struct WindowClass {
    std::string instance;
    std::string className;
};
std::optional<WindowClass> windowClass(Display* display, Window window);

std::optional<std::int32_t> windowPid(Display* display, Window window);

// The child of the root that holds `window` (the window itself when it is one); None when it is
// the root, gone or not on this screen's tree.
Window topLevelOf(Display* display, Window window);
// The application window at or below a top-level one: the first window carrying a process id or
// a class (a window manager's frame holds the client window inside); `topLevel` when none does.
Window clientOf(Display* display, Window topLevel);

// The application window holding the keyboard focus: the focus window or its nearest ancestor
// that carries a process id or a class, else the client inside its top-level window; None when
// nothing (or the root) has the focus.
Window focusedClient(Display* display);

}  // namespace platform::x11
