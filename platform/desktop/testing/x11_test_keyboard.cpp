/*
 * Sends fake key presses to an X server and lets a test wait for their effects. A failed set-up is
 * kept in `problem_`, which the send paths test first through ready(), so they return false
 * instead of using a null display.
 */
#include "platform/desktop/testing/x11_test_keyboard.h"

#include <thread>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace platform {

X11TestKeyboard::X11TestKeyboard(const std::string& displayName) {
    display_ = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!display_) {
        problem_ = "cannot open the X display";
        return;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) problem_ = "the X server has no XTest";
}

X11TestKeyboard::~X11TestKeyboard() {
    if (display_) XCloseDisplay(display_);
}

bool X11TestKeyboard::press(std::uint32_t keysym) { return send(keysym, true); }
bool X11TestKeyboard::release(std::uint32_t keysym) { return send(keysym, false); }

bool X11TestKeyboard::send(std::uint32_t keysym, bool press) {
    if (!ready()) return false;
    const KeyCode key = XKeysymToKeycode(display_, keysym);
    return key != 0 && sendKeyCode(key, press);
}

bool X11TestKeyboard::sendKeyCode(unsigned keyCode, bool press) {
    if (!ready()) return false;
    XTestFakeKeyEvent(display_, keyCode, press ? True : False, CurrentTime);
    // Xlib buffers requests; XSync flushes this one and waits until the server has processed it.
    XSync(display_, False);
    return true;
}

bool drainUntil(ManualMainQueue& queue, const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        queue.drain();
        // Tested after a drain and before the deadline, so even a zero limit gives one full try.
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace platform
