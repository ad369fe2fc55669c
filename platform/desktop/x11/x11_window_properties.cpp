/*
 * Reads window properties and walks the window tree on behalf of the window list and the
 * workspace. Requests run under an ErrorTrap, whose handler marks the innermost trap of the
 * failing connection, so a vanished window ends as an absent value. Two readers check type and
 * format and copy the data out: one for 32-bit items, one for text. Process id and class are built
 * on them, and the tree walks use those two to recognise an application's window.
 */
#include "platform/desktop/x11/x11_window_properties.h"

#include <cstring>
#include <deque>
#include <mutex>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace platform::x11 {
namespace {

// Innermost live trap of this thread; outer_ links the rest. Traps must end in reverse order of
// creation, which local variables do by themselves.
thread_local ErrorTrap* tCurrentTrap = nullptr;
// Receives errors that no trap claims. It is set once, when the first trap of the process installs
// the handler.
XErrorHandler gPreviousHandler = nullptr;

// Frees Xlib's buffer on each return path of the readers below.
struct PropertyData {
    unsigned char* bytes = nullptr;
    ~PropertyData() {
        if (bytes) XFree(bytes);
    }
};

}  // namespace

// Errors reach the handler on the thread that reads the reply, so the trap is per thread.
int onTrappedError(Display* display, XErrorEvent* error) {
    // Searches from the innermost trap outwards, passing over traps of other connections. Only the
    // first match is marked, so an error inside a nested longs call does not make the caller's
    // trap report failure.
    for (ErrorTrap* trap = tCurrentTrap; trap; trap = trap->outer_) {
        if (trap->display_ == display) {
            trap->failed_ = true;
            return 0;
        }
    }
    return gPreviousHandler ? gPreviousHandler(display, error) : 0;
}

ErrorTrap::ErrorTrap(Display* display) : display_(display), outer_(tCurrentTrap) {
    static std::once_flag installed;
    // The handler is global to the process and stays installed; with no matching trap it just
    // forwards to the previous one.
    std::call_once(installed, [] { gPreviousHandler = XSetErrorHandler(onTrappedError); });
    // Answers still owed from before belong to nobody's trap.
    XSync(display_, False);
    tCurrentTrap = this;
}

ErrorTrap::~ErrorTrap() {
    // Must come before unlinking: errors of requests still under way would otherwise reach the
    // outer trap or the previous handler.
    XSync(display_, False);
    tCurrentTrap = outer_;
}

bool ErrorTrap::failed() {
    XSync(display_, False);
    return failed_;
}

// False lets the server create an unknown name, so a property nobody has set yet still has an atom
// to ask for.
Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

std::vector<unsigned long> longs(Display* display, Window window, const char* property, Atom type) {
    ErrorTrap trap(display);
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    PropertyData data;
    // The length counts 32-bit units, so at most 4096 items are returned and a longer list is cut
    // there. On a type mismatch the server reports the real type without data, hence the check of
    // actualType.
    const int status = XGetWindowProperty(display, window, atom(display, property), 0, 4096, False, type,
                                          &actualType, &format, &count, &after, &data.bytes);
    if (trap.failed() || status != Success || actualType != type || format != 32 || !data.bytes) return {};
    // Xlib hands 32-bit items back as longs, sign-extended on 64-bit hosts.
    const auto* items = reinterpret_cast<const unsigned long*>(data.bytes);
    std::vector<unsigned long> result(items, items + count);
    // 0xFFFFFFFF can arrive as 0xFFFFFFFFFFFFFFFF; the mask restores it, so callers can compare
    // with 32-bit constants.
    for (auto& item : result) item &= 0xFFFFFFFFul;
    return result;
}

std::optional<unsigned long> firstLong(Display* display, Window window, const char* property, Atom type) {
    auto items = longs(display, window, property, type);
    if (items.empty()) return std::nullopt;
    return items.front();
}

namespace {

std::optional<std::string> rawText(Display* display, Window window, Atom property, Atom type, bool latin1) {
    ErrorTrap trap(display);
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    PropertyData data;
    // 65536 units of four bytes: text beyond 262144 bytes is cut.
    const int status = XGetWindowProperty(display, window, property, 0, 65536, False, type, &actualType,
                                          &format, &count, &after, &data.bytes);
    if (trap.failed() || status != Success || actualType != type || format != 8 || !data.bytes) return std::nullopt;
    const auto* bytes = reinterpret_cast<const char*>(data.bytes);
    std::string result;
    if (!latin1) {
        // Copies by count, not up to a NUL, so embedded NULs survive.
        result.assign(bytes, count);
    } else {
        for (unsigned long i = 0; i < count; ++i) {
            const auto c = static_cast<unsigned char>(bytes[i]);
            if (c < 0x80) {
                result += char(c);
            } else {
                // Latin-1 values from 0x80 up become two UTF-8 bytes: 0xE9 gives 0xC0 | 3 = 0xC3,
                // then 0x80 | 0x29 = 0xA9.
                result += char(0xC0 | (c >> 6));
                result += char(0x80 | (c & 0x3F));
            }
        }
    }
    return result;
}

}  // namespace

std::optional<std::string> text(Display* display, Window window, const char* property) {
    const Atom name = atom(display, property);
    auto value = rawText(display, window, name, atom(display, "UTF8_STRING"), false);
    // The older type is tried only when the UTF-8 read gives nothing; a UTF-8 value that is
    // present but empty ends as absent.
    if (!value) value = rawText(display, window, name, XA_STRING, true);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

std::optional<WindowClass> windowClass(Display* display, Window window) {
    // WM_CLASS is two NUL-terminated strings: instance, then class.
    auto raw = rawText(display, window, XA_WM_CLASS, XA_STRING, true);
    if (!raw || raw->empty()) return std::nullopt;
    WindowClass result;
    const auto nul = raw->find('\0');
    // "gedit\0Gedit\0" gives instance "gedit" and class "Gedit". Without a NUL, substr takes the
    // whole value as the instance.
    result.instance = raw->substr(0, nul);
    if (nul != std::string::npos) {
        result.className = raw->substr(nul + 1);
        if (const auto end = result.className.find('\0'); end != std::string::npos) result.className.resize(end);
    }
    // A lone instance serves as the class too, so a returned className is never empty, though the
    // instance may be.
    if (result.className.empty()) result.className = result.instance;
    if (result.className.empty()) return std::nullopt;
    return result;
}

std::optional<std::int32_t> windowPid(Display* display, Window window) {
    auto pid = firstLong(display, window, "_NET_WM_PID", XA_CARDINAL);
    // Zero and values above 2147483647 count as no pid, so the cast below cannot overflow.
    if (!pid || *pid == 0 || *pid > 0x7FFFFFFFul) return std::nullopt;
    return static_cast<std::int32_t>(*pid);
}

Window topLevelOf(Display* display, Window window) {
    ErrorTrap trap(display);
    const Window root = DefaultRootWindow(display);
    Window current = window;
    // A deep tree is a broken one; stop rather than loop.
    for (int depth = 0; depth < 64 && current != None && current != root; ++depth) {
        // Climbs one parent per round. For a client inside a frame, the second round finds the
        // root as parent and returns the frame.
        Window rootReturn = None, parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        const Status ok = XQueryTree(display, current, &rootReturn, &parent, &children, &count);
        // Only the parent is wanted, but Xlib allocates the child list anyway, and it must be
        // freed before any return.
        if (children) XFree(children);
        if (!ok || trap.failed()) return None;
        if (parent == root) return current;
        current = parent;
    }
    return None;
}

Window clientOf(Display* display, Window topLevel) {
    ErrorTrap trap(display);
    // Breadth first, so a window nearer the top is preferred to a deeper one.
    std::deque<std::pair<Window, int>> queue{{topLevel, 0}};
    // Frames hold their client a level or two down; a small budget keeps a huge tree cheap.
    for (int visited = 0; !queue.empty() && visited < 256; ++visited) {
        // The pair is copied, as pop_front destroys the element.
        const auto [window, depth] = queue.front();
        queue.pop_front();
        if (windowPid(display, window) || windowClass(display, window)) return window;
        // Windows three levels down are still examined, but their children are not queued.
        if (depth >= 3) continue;
        Window rootReturn = None, parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, window, &rootReturn, &parent, &children, &count) && children) {
            for (unsigned i = 0; i < count; ++i) queue.emplace_back(children[i], depth + 1);
        }
        if (children) XFree(children);
    }
    return topLevel;
}

Window focusedClient(Display* display) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // PointerRoot means that focus follows the pointer; it is a special value, not a window to
    // query.
    if (focus == None || focus == PointerRoot) return None;
    const Window topLevel = topLevelOf(display, focus);
    if (topLevel == None) return None;
    ErrorTrap trap(display);
    // Toolkits focus a child of their window; a window manager's frame sits above the client.
    for (Window current = focus; current != topLevel;) {
        // The top-level window itself is not tested in this loop; clientOf below looks at it first
        // and then searches downwards.
        if (windowPid(display, current) || windowClass(display, current)) return current;
        Window rootReturn = None, parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        const Status ok = XQueryTree(display, current, &rootReturn, &parent, &children, &count);
        if (children) XFree(children);
        if (!ok || trap.failed()) return None;
        current = parent;
    }
    return clientOf(display, topLevel);
}

}  // namespace platform::x11
