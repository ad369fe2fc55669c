#include "platform/desktop/x11/testing/x11_test_keyboard.h"

#include <thread>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace platform {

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
    XSync(display_, False);
    return true;
}

bool drainUntil(ManualMainQueue& queue, const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        queue.drain();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace platform
