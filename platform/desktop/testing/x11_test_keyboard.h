#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/concurrency/main_queue.h"

struct _XDisplay;

namespace platform {

// Types on the X server through XTest, on a connection of its own, as a real keyboard would.
class X11TestKeyboard {
public:
    // An empty `displayName` means $DISPLAY.
    explicit X11TestKeyboard(const std::string& displayName = {});
    ~X11TestKeyboard();
    X11TestKeyboard(const X11TestKeyboard&) = delete;
    X11TestKeyboard& operator=(const X11TestKeyboard&) = delete;

    // Whether the display opened and offers XTest; the reason otherwise.
    bool ready() const { return problem_.empty(); }
    const std::string& problem() const { return problem_; }

    // Presses or releases the key that types `keysym`; false when the keymap has no such key.
    bool press(std::uint32_t keysym);
    bool release(std::uint32_t keysym);
    // The same for an X key code, whatever it types.
    bool sendKeyCode(unsigned keyCode, bool press);

private:
    bool send(std::uint32_t keysym, bool press);

    struct _XDisplay* display_ = nullptr;
    std::string problem_;
};

// Runs the queue's work as it arrives until `done` holds or `limit` has passed; whether it holds.
bool drainUntil(ManualMainQueue& queue, const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace platform
