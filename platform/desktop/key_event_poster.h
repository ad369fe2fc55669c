#pragma once

#include <cstdint>
#include <memory>

namespace platform {

// A prepared paste keystroke (key down and key up of the paste shortcut).
class PasteKeystroke {
public:
    virtual ~PasteKeystroke() = default;
};

// The paste shortcut to send. Text fields of the desktop's toolkits take Control+V; terminals
// take Shift+Insert (Control+V is a character there) and paste the primary selection with it.
enum class PasteShortcut { controlV, shiftInsert };

// Sends synthetic key events to applications.
class KeyEventPoster {
public:
    virtual ~KeyEventPoster() = default;

    // The shortcut's key down and key up; empty when they cannot be made.
    virtual std::unique_ptr<PasteKeystroke> makePasteEvents(PasteShortcut shortcut) = 0;
    // Delivers the keystroke, key down then key up, to the process. False when it cannot reach
    // that process (nothing is sent then).
    virtual bool postToPid(const PasteKeystroke& keystroke, std::int32_t pid) = 0;
    // A modifier other than Caps Lock and Num Lock is held on the keyboard now. Synthetic keys
    // join the keys held, so a paste sent now would arrive with it (Control+Shift+Super+V is no
    // paste in most programs, and Control+Shift+V is another command in some).
    virtual bool modifiersHeld() = 0;

    // A press and release of a key that no keyboard map binds, wherever the keyboard focus is:
    // a modifier held now then counts as part of a combination, so that its release alone opens
    // no menu. The application's own keyboard listener never sees it. False when it cannot be
    // sent.
    virtual bool postMaskingKey() = 0;
    // Escape, pressed and released, only while the keyboard focus is in a window of the process
    // (it closes a menu that took the focus); the application's own keyboard listener never sees
    // it. False, sending nothing, otherwise.
    virtual bool postEscape(std::int32_t pid) = 0;
};

}  // namespace platform
