/*
 * Sends synthetic keys through XTest: paste shortcuts, Escape and a masking key. A paste takes two
 * steps: makePasteEvents resolves the key codes in the current map, and postToPid sends them if
 * the focused window belongs to the given process. Keys are noted in the shared OwnKeyEvents
 * before they are sent. The methods share one connection and the hasXTest_ flag, both set in the
 * constructor, and return an empty or false result when what they need is missing.
 */
#include "platform/desktop/x11/xtest_key_event_poster.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <vector>

#include "platform/desktop/x11/x11_own_key_events.h"
#include "platform/desktop/x11/x11_window_properties.h"

namespace platform {
namespace {

// A modifier and a key, as key codes of the keyboard map the keystroke was made from.
class ShortcutKeystroke final : public PasteKeystroke {
public:
    ShortcutKeystroke(KeyCode modifier, KeyCode key) : modifier(modifier), key(key) {}
    const KeyCode modifier;
    const KeyCode key;
};

}  // namespace

XTestKeyEventPoster::XTestKeyEventPoster(const std::string& displayName)
    : display_(XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str())) {
    int event = 0, error = 0, major = 0, minor = 0;
    // The null test comes first, so hasXTest_ being true also means that display_ is open; the
    // sending methods rely on that.
    hasXTest_ = display_ && XTestQueryExtension(display_, &event, &error, &major, &minor);
}

XTestKeyEventPoster::~XTestKeyEventPoster() {
    if (display_) XCloseDisplay(display_);
}

std::unique_ptr<PasteKeystroke> XTestKeyEventPoster::makePasteEvents(PasteShortcut shortcut) {
    if (!hasXTest_) return nullptr;
    // The map may have changed since the last keystroke (a layout switch).
    refreshKeyboardMapping();
    const bool control = shortcut == PasteShortcut::controlV;
    const KeyCode key = XKeysymToKeycode(display_, control ? XK_v : XK_Insert);
    KeyCode modifier = XKeysymToKeycode(display_, control ? XK_Control_L : XK_Shift_L);
    // XKeysymToKeycode gives 0 for a symbol that no key has. The right-hand modifier then stands
    // in for the left one.
    if (modifier == 0) modifier = XKeysymToKeycode(display_, control ? XK_Control_R : XK_Shift_R);
    if (key == 0 || modifier == 0) return nullptr;
    return std::make_unique<ShortcutKeystroke>(modifier, key);
}

bool XTestKeyEventPoster::postToPid(const PasteKeystroke& keystroke, std::int32_t pid) {
    // The cast gives null for a keystroke of another PasteKeystroke type, which is refused.
    const auto* keys = dynamic_cast<const ShortcutKeystroke*>(&keystroke);
    if (!keys || !hasXTest_ || pid < 1) return false;
    // Checked right before sending: the keys land wherever the focus is.
    const Window focused = x11::focusedClient(display_);
    if (focused == None || x11::windowPid(display_, focused) != pid) return false;
    // Our own keyboard listener must not read them as the user's typing or a shortcut.
    x11::OwnKeyEvents::shared().note(keys->modifier);
    // Both are noted before the first is sent, since the listener may see an event as soon as the
    // server has it.
    x11::OwnKeyEvents::shared().note(keys->key);
    // The key's press and release lie inside the modifier's hold. The last argument is a delay,
    // and CurrentTime is 0.
    XTestFakeKeyEvent(display_, keys->modifier, True, CurrentTime);
    XTestFakeKeyEvent(display_, keys->key, True, CurrentTime);
    XTestFakeKeyEvent(display_, keys->key, False, CurrentTime);
    XTestFakeKeyEvent(display_, keys->modifier, False, CurrentTime);
    // Without this the requests could stay in Xlib's output buffer after the method returns.
    XSync(display_, False);
    return true;
}

bool XTestKeyEventPoster::modifiersHeld() {
    if (!display_) return false;
    XkbStateRec state{};
    if (XkbGetState(display_, XkbUseCoreKbd, &state) != Success) return false;
    // Caps Lock and Num Lock change no shortcut; a lock key held for a moment counts neither.
    const unsigned ignored = LockMask | XkbKeysymToModifiers(display_, XK_Num_Lock);
    // base_mods has the bits of keys physically down. Shift held together with Caps Lock gives 1 |
    // 2; masking out 2 leaves 1, so the result is true.
    return (state.base_mods & ~ignored) != 0;
}

void XTestKeyEventPoster::refreshKeyboardMapping() {
    // XPending does not block, so the loop ends with the queue. Events other than MappingNotify
    // are dropped.
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
    }
}

void XTestKeyEventPoster::tapOwnKey(unsigned char keyCode) {
    x11::OwnKeyEvents::shared().note(keyCode);
    XTestFakeKeyEvent(display_, keyCode, True, CurrentTime);
    XTestFakeKeyEvent(display_, keyCode, False, CurrentTime);
    XSync(display_, False);
}

std::optional<unsigned> XTestKeyEventPoster::maskingKeyCode() {
    if (!display_) return std::nullopt;
    refreshKeyboardMapping();
    int minimum = 0, maximum = 0;
    XDisplayKeycodes(display_, &minimum, &maximum);
    int perKey = 0;
    KeySym* symbols = XGetKeyboardMapping(display_, static_cast<KeyCode>(minimum), maximum - minimum + 1, &perKey);
    if (!symbols) return std::nullopt;
    // Indexed by key code, which is one byte. Unused slots of the modifier map hold 0, below the
    // valid codes.
    std::vector<bool> modifier(256, false);
    if (XModifierKeymap* modifiers = XGetModifierMapping(display_)) {
        for (int i = 0; i < 8 * modifiers->max_keypermod; ++i) modifier[modifiers->modifiermap[i]] = true;
        XFreeModifiermap(modifiers);
    }
    // From the top: the low codes are the main block's, the first a layout fills.
    std::optional<unsigned> chosen;
    for (int key = maximum; key > minimum && !chosen; --key) {
        if (modifier[key]) continue;
        // The table has perKey symbols for each code from minimum up: with minimum 8 and perKey 7,
        // key 255 starts at 247 * 7 = 1729.
        const KeySym* row = symbols + static_cast<std::size_t>(key - minimum) * perKey;
        if (std::all_of(row, row + perKey, [](KeySym symbol) { return symbol == NoSymbol; })) chosen = key;
    }
    XFree(symbols);
    return chosen;
}

bool XTestKeyEventPoster::postMaskingKey() {
    if (!hasXTest_) return false;
    const auto key = maskingKeyCode();
    if (!key) return false;
    tapOwnKey(static_cast<unsigned char>(*key));
    return true;
}

bool XTestKeyEventPoster::postEscape(std::int32_t pid) {
    if (!hasXTest_ || pid < 1) return false;
    refreshKeyboardMapping();
    const KeyCode escape = XKeysymToKeycode(display_, XK_Escape);
    if (escape == 0) return false;
    const Window focused = x11::focusedClient(display_);
    // The same focus test as in postToPid, made just before the tap.
    if (focused == None || x11::windowPid(display_, focused) != pid) return false;
    tapOwnKey(escape);
    return true;
}

}  // namespace platform
