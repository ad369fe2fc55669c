#pragma once

#include <cstdint>
#include <memory>

namespace platform {

// A prepared paste keystroke (key down and key up of the paste shortcut).
class PasteKeystroke {
public:
    virtual ~PasteKeystroke() = default;
};

// Sends synthetic key events to applications.
class KeyEventPoster {
public:
    virtual ~KeyEventPoster() = default;

    // The paste shortcut's key down and key up; empty when they cannot be made.
    virtual std::unique_ptr<PasteKeystroke> makePasteEvents() = 0;
    // Delivers the keystroke, key down then key up, to the process. False when it cannot reach
    // that process (nothing is sent then).
    virtual bool postToPid(const PasteKeystroke& keystroke, std::int32_t pid) = 0;
};

}  // namespace platform
