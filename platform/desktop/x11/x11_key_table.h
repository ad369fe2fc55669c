#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/desktop/key_event_source.h"

namespace platform {

// The virtual key code of an X keysym: letters, digits, punctuation of the main block, the
// modifiers by side, the function, editing, arrow and keypad keys. None for anything else.
std::optional<std::int64_t> keyCodeForKeysym(std::uint32_t keysym);

// Whether a virtual key code is one of the eight side-specific modifiers.
bool isModifierKeyCode(std::int64_t keyCode);

// Turns raw X key presses and releases into key events: which keys are down (so that a press of
// a key already down is an auto-repeat), and the flags word with the aggregate masks and the
// device bits of the modifiers held. Raw events carry no modifier state, so it is built here.
class X11KeyTranslator {
public:
    // `keysym` and `shiftedKeysym` are the key's symbols on the first two levels of the current
    // layout (0 where there is none); the first that has a code names the key.
    std::optional<KeyEvent> translate(unsigned xKeyCode, std::uint32_t keysym, std::uint32_t shiftedKeysym,
                                      bool press);

    std::uint64_t flags() const;

    // Forgets every key held, as after a lost connection.
    void reset();

private:
    static constexpr std::int64_t kUp = -1;
    // The virtual key code each X key had when it went down; kUp while up.
    std::array<std::int64_t, 256> down_ = makeUp();

    static constexpr std::array<std::int64_t, 256> makeUp() {
        std::array<std::int64_t, 256> keys{};
        keys.fill(kUp);
        return keys;
    }
};

}  // namespace platform
