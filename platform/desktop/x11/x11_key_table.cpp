/*
 * Maps X keysyms to virtual key codes through a table sorted at compile time, and turns raw
 * presses and releases into key events. The translator's state is the code stored for each X key
 * that is down: it decides between first press and repeat, names the key on release, and yields
 * the modifier flags, which are computed afresh for each event. Because that state carries over
 * from call to call, presses and releases must be passed in the order they happened.
 */
#include "platform/desktop/x11/x11_key_table.h"

#include <algorithm>
#include <utility>

#include <X11/keysym.h>

namespace platform {

namespace {

namespace Flags = KeyEventFlags;

// Several keysyms may share a code, as XK_Insert and XK_Help share 114, so the mapping cannot be
// inverted.
struct KeysymCode {
    std::uint32_t keysym;
    std::int64_t code;
};

// Sorted by keysym for the binary search below.
constexpr auto kTable = [] {
    // Entries may be added in any order, but a keysym must appear once: with duplicates, the
    // unstable sort would decide which code a lookup returns.
    std::array table{
        KeysymCode{XK_space, 49}, KeysymCode{XK_apostrophe, 39}, KeysymCode{XK_comma, 43},
        KeysymCode{XK_minus, 27}, KeysymCode{XK_period, 47}, KeysymCode{XK_slash, 44},
        KeysymCode{XK_0, 29}, KeysymCode{XK_1, 18}, KeysymCode{XK_2, 19}, KeysymCode{XK_3, 20},
        KeysymCode{XK_4, 21}, KeysymCode{XK_5, 23}, KeysymCode{XK_6, 22}, KeysymCode{XK_7, 26},
        KeysymCode{XK_8, 28}, KeysymCode{XK_9, 25}, KeysymCode{XK_semicolon, 41}, KeysymCode{XK_less, 10},
        KeysymCode{XK_equal, 24}, KeysymCode{XK_bracketleft, 33}, KeysymCode{XK_backslash, 42},
        KeysymCode{XK_bracketright, 30}, KeysymCode{XK_grave, 50},
        KeysymCode{XK_a, 0}, KeysymCode{XK_b, 11}, KeysymCode{XK_c, 8}, KeysymCode{XK_d, 2},
        KeysymCode{XK_e, 14}, KeysymCode{XK_f, 3}, KeysymCode{XK_g, 5}, KeysymCode{XK_h, 4},
        KeysymCode{XK_i, 34}, KeysymCode{XK_j, 38}, KeysymCode{XK_k, 40}, KeysymCode{XK_l, 37},
        KeysymCode{XK_m, 46}, KeysymCode{XK_n, 45}, KeysymCode{XK_o, 31}, KeysymCode{XK_p, 35},
        KeysymCode{XK_q, 12}, KeysymCode{XK_r, 15}, KeysymCode{XK_s, 1}, KeysymCode{XK_t, 17},
        KeysymCode{XK_u, 32}, KeysymCode{XK_v, 9}, KeysymCode{XK_w, 13}, KeysymCode{XK_x, 7},
        KeysymCode{XK_y, 16}, KeysymCode{XK_z, 6}, KeysymCode{XK_section, 10},
        // AltGr: the right-hand Option of layouts that type with it.
        KeysymCode{XK_ISO_Level3_Shift, 61},
        KeysymCode{XK_BackSpace, 51}, KeysymCode{XK_Tab, 48}, KeysymCode{XK_ISO_Left_Tab, 48},
        KeysymCode{XK_Return, 36}, KeysymCode{XK_Escape, 53},
        KeysymCode{XK_Home, 115}, KeysymCode{XK_Left, 123}, KeysymCode{XK_Up, 126}, KeysymCode{XK_Right, 124},
        KeysymCode{XK_Down, 125}, KeysymCode{XK_Prior, 116}, KeysymCode{XK_Next, 121}, KeysymCode{XK_End, 119},
        KeysymCode{XK_Insert, 114}, KeysymCode{XK_Help, 114},
        KeysymCode{XK_Num_Lock, 71}, KeysymCode{XK_KP_Enter, 76},
        KeysymCode{XK_KP_Multiply, 67}, KeysymCode{XK_KP_Add, 69}, KeysymCode{XK_KP_Subtract, 78},
        KeysymCode{XK_KP_Decimal, 65}, KeysymCode{XK_KP_Divide, 75},
        KeysymCode{XK_KP_0, 82}, KeysymCode{XK_KP_1, 83}, KeysymCode{XK_KP_2, 84}, KeysymCode{XK_KP_3, 85},
        KeysymCode{XK_KP_4, 86}, KeysymCode{XK_KP_5, 87}, KeysymCode{XK_KP_6, 88}, KeysymCode{XK_KP_7, 89},
        KeysymCode{XK_KP_8, 91}, KeysymCode{XK_KP_9, 92}, KeysymCode{XK_KP_Equal, 81},
        KeysymCode{XK_F1, 122}, KeysymCode{XK_F2, 120}, KeysymCode{XK_F3, 99}, KeysymCode{XK_F4, 118},
        KeysymCode{XK_F5, 96}, KeysymCode{XK_F6, 97}, KeysymCode{XK_F7, 98}, KeysymCode{XK_F8, 100},
        KeysymCode{XK_F9, 101}, KeysymCode{XK_F10, 109}, KeysymCode{XK_F11, 103}, KeysymCode{XK_F12, 111},
        KeysymCode{XK_F13, 105}, KeysymCode{XK_F14, 107}, KeysymCode{XK_F15, 113}, KeysymCode{XK_F16, 106},
        KeysymCode{XK_F17, 64}, KeysymCode{XK_F18, 79}, KeysymCode{XK_F19, 80}, KeysymCode{XK_F20, 90},
        KeysymCode{XK_Shift_L, 56}, KeysymCode{XK_Shift_R, 60}, KeysymCode{XK_Control_L, 59},
        KeysymCode{XK_Control_R, 62}, KeysymCode{XK_Caps_Lock, 57},
        // Meta is what some layouts put on the Alt keys.
        KeysymCode{XK_Meta_L, 58}, KeysymCode{XK_Meta_R, 61}, KeysymCode{XK_Alt_L, 58}, KeysymCode{XK_Alt_R, 61},
        KeysymCode{XK_Super_L, 55}, KeysymCode{XK_Super_R, 54},
        KeysymCode{XK_Delete, 117},
    };
    // The list above is grouped by kind of key, not by value: XK_ISO_Left_Tab (0xFE20) follows
    // XK_Tab (0xFF09). Without this sort the binary search would miss entries.
    std::ranges::sort(table, {}, &KeysymCode::keysym);
    return table;
}();

// The device bit of each side-specific modifier.
std::uint64_t deviceBit(std::int64_t keyCode) {
    // This switch also defines what counts as a modifier. Caps Lock (57) has no case, so it gets 0
    // and is reported as an ordinary key that goes down, repeats and goes up.
    switch (keyCode) {
        case KeyCodes::leftControl: return Flags::deviceLeftControl;
        case KeyCodes::leftShift: return Flags::deviceLeftShift;
        case KeyCodes::rightShift: return Flags::deviceRightShift;
        case KeyCodes::leftCommand: return Flags::deviceLeftCommand;
        case KeyCodes::rightCommand: return Flags::deviceRightCommand;
        case KeyCodes::leftOption: return Flags::deviceLeftAlternate;
        case KeyCodes::rightOption: return Flags::deviceRightAlternate;
        case KeyCodes::rightControl: return Flags::deviceRightControl;
        default: return 0;
    }
}

}  // namespace

std::optional<std::int64_t> keyCodeForKeysym(std::uint32_t keysym) {
    // The search stops at the first entry not below the keysym, which may be a larger neighbour or
    // the end, hence both checks. XK_A (0x41) lands on XK_bracketleft (0x5B) and is rejected; 0
    // lands on XK_space and is rejected too.
    const auto found = std::ranges::lower_bound(kTable, keysym, {}, &KeysymCode::keysym);
    if (found == kTable.end() || found->keysym != keysym) return std::nullopt;
    return found->code;
}

bool isModifierKeyCode(std::int64_t keyCode) { return deviceBit(keyCode) != 0; }

std::optional<KeyEvent> X11KeyTranslator::translate(unsigned xKeyCode, std::uint32_t keysym,
                                                    std::uint32_t shiftedKeysym, bool press) {
    // The X key code indexes an array of 256, so 256 and above must be turned away before the
    // access.
    if (xKeyCode >= down_.size()) return std::nullopt;
    // A reference, so the assignments below change the stored state. The marker for an up key is
    // -1 because 0 is a real code, that of XK_a.
    std::int64_t& held = down_[xKeyCode];
    const bool wasDown = held != kUp;
    // A key keeps the code it went down with, even if the layout changes while it is held.
    std::int64_t code = held;
    if (!wasDown) {
        // The unshifted symbol is tried first. For a key with XK_ecaron and XK_2 the first lookup
        // fails and the second gives 19; if both fail the key is still reported, as unmapped.
        auto found = keyCodeForKeysym(keysym);
        if (!found) found = keyCodeForKeysym(shiftedKeysym);
        code = found.value_or(KeyCodes::unmapped);
    }
    const bool modifier = isModifierKeyCode(code);
    if (press) {
        if (wasDown) {
            // Modifiers do not repeat.
            if (modifier) return std::nullopt;
            return KeyEvent{KeyEventType::keyDown, code, 1, flags()};
        }
        // Stored before flags() runs, so that a modifier's own press is already in its event:
        // pressing left Shift alone reports the left Shift bit and the Shift mask.
        held = code;
        return KeyEvent{modifier ? KeyEventType::flagsChanged : KeyEventType::keyDown, code, 0, flags()};
    }
    // Cleared before flags() runs, so that a released modifier is gone from its own event. A
    // release without a known press also passes here, with the code looked up from the keysyms
    // given.
    held = kUp;
    return KeyEvent{modifier ? KeyEventType::flagsChanged : KeyEventType::keyUp, code, 0, flags()};
}

std::uint64_t X11KeyTranslator::flags() const {
    std::uint64_t devices = 0;
    // Bits are gathered from all held keys, so if two X keys share a modifier code, its bit stays
    // until both are up.
    for (std::int64_t code : down_) {
        if (code != kUp) devices |= deviceBit(code);
    }
    std::uint64_t result = devices;
    // An aggregate mask holds while either side is down: with both Shifts held, releasing the left
    // one drops its device bit but keeps maskShift.
    if (devices & (Flags::deviceLeftShift | Flags::deviceRightShift)) result |= Flags::maskShift;
    if (devices & (Flags::deviceLeftControl | Flags::deviceRightControl)) result |= Flags::maskControl;
    if (devices & (Flags::deviceLeftAlternate | Flags::deviceRightAlternate)) result |= Flags::maskAlternate;
    if (devices & (Flags::deviceLeftCommand | Flags::deviceRightCommand)) result |= Flags::maskCommand;
    return result;
}

// No release events are produced for the keys forgotten, and the next press of such a key counts
// as a first press.
void X11KeyTranslator::reset() { down_ = makeUp(); }

}  // namespace platform
