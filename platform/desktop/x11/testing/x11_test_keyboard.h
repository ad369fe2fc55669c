#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/concurrency/main_queue.h"
#include "platform/desktop/x11/testing/x11_test_connection.h"

namespace platform {

// Types on the X server through XTest, on a connection of its own, as a real keyboard would.
class X11TestKeyboard : public X11TestConnection {
public:
    using X11TestConnection::X11TestConnection;

    // Presses or releases the key that types `keysym`; false when the keymap has no such key.
    bool press(std::uint32_t keysym);
    bool release(std::uint32_t keysym);
    // The same for an X key code, whatever it types.
    bool sendKeyCode(unsigned keyCode, bool press);

private:
    bool send(std::uint32_t keysym, bool press);
};

// Runs the queue's work as it arrives until `done` holds or `limit` has passed; whether it holds.
bool drainUntil(ManualMainQueue& queue, const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace platform
