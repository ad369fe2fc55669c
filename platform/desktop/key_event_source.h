#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

// Keyboard events as a listen-only event tap of a Quartz-style system delivers them: the event
// type values, the integer fields and the modifier flags (aggregate masks plus the side-specific
// device bits) keep that system's numbers, so the code above reads them as it would there.
enum class KeyEventType : std::uint32_t {
    keyDown = 10,
    keyUp = 11,
    flagsChanged = 12,
    // The tap stopped delivering; the listener has to be enabled again.
    tapDisabledByTimeout = 0xFFFFFFFE,
    tapDisabledByUserInput = 0xFFFFFFFF,
};

// The integer fields of a keyboard event.
enum class KeyEventField : int {
    keyboardEventAutorepeat = 8,
    keyboardEventKeycode = 9,
};

// Modifier flag masks of an event's flags word.
namespace KeyEventFlags {
inline constexpr std::uint64_t maskAlphaShift = 0x10000;
inline constexpr std::uint64_t maskShift = 0x20000;
inline constexpr std::uint64_t maskControl = 0x40000;
inline constexpr std::uint64_t maskAlternate = 0x80000;
inline constexpr std::uint64_t maskCommand = 0x100000;
inline constexpr std::uint64_t maskSecondaryFn = 0x800000;

inline constexpr std::uint64_t deviceLeftControl = 0x01;
inline constexpr std::uint64_t deviceLeftShift = 0x02;
inline constexpr std::uint64_t deviceRightShift = 0x04;
inline constexpr std::uint64_t deviceLeftCommand = 0x08;
inline constexpr std::uint64_t deviceRightCommand = 0x10;
inline constexpr std::uint64_t deviceLeftAlternate = 0x20;
inline constexpr std::uint64_t deviceRightAlternate = 0x40;
inline constexpr std::uint64_t deviceRightControl = 0x2000;
}  // namespace KeyEventFlags

// Virtual key codes of the keys the application cares about by name.
namespace KeyCodes {
inline constexpr std::int64_t v = 9;
inline constexpr std::int64_t space = 49;
inline constexpr std::int64_t escape = 53;
inline constexpr std::int64_t rightCommand = 54;
inline constexpr std::int64_t leftCommand = 55;
inline constexpr std::int64_t leftShift = 56;
inline constexpr std::int64_t capsLock = 57;
inline constexpr std::int64_t leftOption = 58;
inline constexpr std::int64_t leftControl = 59;
inline constexpr std::int64_t rightShift = 60;
inline constexpr std::int64_t rightOption = 61;
inline constexpr std::int64_t rightControl = 62;
// A key that has no virtual key code (media keys, symbols outside the table): still a key.
inline constexpr std::int64_t unmapped = 0xFFFF;
}  // namespace KeyCodes

struct KeyEvent {
    KeyEventType type = KeyEventType::keyDown;
    std::int64_t keyCode = 0;
    // Non-zero for a key-down that repeats a key already held.
    std::int64_t autorepeat = 0;
    std::uint64_t flags = 0;

    std::int64_t integerValueField(KeyEventField field) const {
        return field == KeyEventField::keyboardEventKeycode ? keyCode : autorepeat;
    }

    bool operator==(const KeyEvent&) const = default;
};

// The bit of an event mask that selects events of `type` (key down, key up, flags changed).
constexpr std::uint64_t eventMaskBit(KeyEventType type) {
    return std::uint64_t{1} << static_cast<std::uint32_t>(type);
}

// What became of a request to take a key combination from the other applications.
enum class KeyGrabResult {
    // No other application gets the combination any more; the tap still reports it.
    taken,
    // Another application holds it already; it reaches that one, and the tap still reports it.
    heldElsewhere,
    // The keyboard has no such key or modifier, or the listener has lost its connection.
    unavailable,
};

// An installed listener. It watches: events are never changed or delayed, and none is swallowed
// for other applications except the one combination grabKey() takes. Confined to the main thread.
class KeyEventTap {
public:
    virtual ~KeyEventTap() = default;

    // Takes the key `keyCode` pressed with exactly the modifiers in `flags` (the Shift, Control,
    // Option and Command masks; Caps Lock and Num Lock may be on as well) from every other
    // application while the tap lives, following changes of the keyboard map. One combination
    // per tap: a second call replaces the first.
    virtual KeyGrabResult grabKey(std::int64_t keyCode, std::uint64_t flags) = 0;

    // Starts delivering again after a tap-disabled event; does nothing while enabled.
    virtual void enable() = 0;

    // Stops for good: the handler is never called again, not even for events already on their
    // way to the main thread. Destroying the tap removes it too.
    virtual void remove() = 0;
};

// Creates listeners on the whole session's keyboard.
class KeyEventSource {
public:
    // Runs on the main thread, one event at a time, in the order the keys were pressed.
    using Handler = std::function<void(const KeyEvent&)>;

    virtual ~KeyEventSource() = default;

    // A tap delivering the event types in `eventMask` (eventMaskBit of each) and, always, the
    // tap-disabled events. Returns null when the system refuses to watch the keyboard.
    virtual std::unique_ptr<KeyEventTap> createTap(std::uint64_t eventMask, Handler handler) = 0;
};

}  // namespace platform
