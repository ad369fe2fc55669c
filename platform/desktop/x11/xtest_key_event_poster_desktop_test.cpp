/*
 * Runs XTestKeyEventPoster against a live display and reads back the key events that really
 * arrive. Most tests give a window of this process or of a child the focus, post keys for a pid,
 * and check both the returned flag and the window's event queue. The waits differ by purpose: long
 * ones allow for delivery, short ones show that nothing came. Other tests hold keys down with
 * X11TestKeyboard, or open a display that does not exist.
 */
#include "platform/desktop/x11/xtest_key_event_poster.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include <X11/keysym.h>

#include "platform/desktop/x11/testing/x11_test_keyboard.h"
#include "platform/desktop/x11/testing/x11_test_window.h"

namespace platform {
namespace {

class XTestKeyEventPosterDesktopTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs with-desktop-session"; }

    // Takes a copy because XLookupKeysym wants a non-const event. Index 0 is the unshifted symbol,
    // so the result does not depend on the modifiers held.
    static KeySym symOf(XKeyEvent event) { return XLookupKeysym(&event, 0); }
};

struct ShortcutCase {
    PasteShortcut shortcut;
    KeySym modifier;
    KeySym key;
    // The bit that the modifier must set in the state of the key's press.
    unsigned mask;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from the fixture.
class PasteShortcutTest : public XTestKeyEventPosterDesktopTest, public ::testing::WithParamInterface<ShortcutCase> {};

TEST_P(PasteShortcutTest, TheFocusedWindowOfTheProcessGetsTheShortcut) {
    const ShortcutCase& expected = GetParam();
    X11TestWindow window;
    ASSERT_TRUE(window.ready()) << window.problem();
    ASSERT_TRUE(window.focus());
    XTestKeyEventPoster poster;
    const auto keystroke = poster.makePasteEvents(expected.shortcut);
    ASSERT_NE(keystroke, nullptr);
    ASSERT_TRUE(poster.postToPid(*keystroke, getpid()));

    // The modifier goes down first, so the key's press carries it.
    std::vector<std::pair<int, KeySym>> events;
    std::optional<XKeyEvent> keyPress;
    // The two seconds apply to each event. The loop stops at four, or earlier on a timeout, which
    // the size check then reports.
    while (auto event = window.nextKeyEvent(std::chrono::seconds(2))) {
        events.emplace_back(event->type, symOf(*event));
        if (event->type == KeyPress && symOf(*event) == expected.key) keyPress = event;
        if (events.size() == 4) break;
    }
    ASSERT_EQ(events.size(), 4u);
    ASSERT_TRUE(keyPress.has_value());
    // The state of a key event holds the modifiers as they were just before it, so the bit is set
    // only if the modifier went down earlier.
    EXPECT_TRUE(keyPress->state & expected.mask);
    EXPECT_EQ(events[0], (std::pair<int, KeySym>{KeyPress, expected.modifier}));
    EXPECT_EQ(events[1], (std::pair<int, KeySym>{KeyPress, expected.key}));
    EXPECT_EQ(events[2], (std::pair<int, KeySym>{KeyRelease, expected.key}));
    EXPECT_EQ(events[3], (std::pair<int, KeySym>{KeyRelease, expected.modifier}));
    // A fifth event would mean an extra or repeated key.
    EXPECT_FALSE(window.nextKeyEvent(std::chrono::milliseconds(100)).has_value());
}

INSTANTIATE_TEST_SUITE_P(Shortcuts, PasteShortcutTest,
                         ::testing::Values(ShortcutCase{PasteShortcut::controlV, XK_Control_L, XK_v, ControlMask},
                                           ShortcutCase{PasteShortcut::shiftInsert, XK_Shift_L, XK_Insert, ShiftMask}),
                         [](const auto& info) {
                             // Gives the cases readable names in place of 0 and 1.
                             return info.param.shortcut == PasteShortcut::controlV ? "ControlV" : "ShiftInsert";
                         });

TEST_F(XTestKeyEventPosterDesktopTest, AFocusedChildOfTheProcesssWindowCounts) {
    X11TestWindow window;
    ASSERT_TRUE(window.map());
    // Toolkits put the focus on a child window that carries no properties of its own.
    Display* display = window.display();
    const Window inner = XCreateSimpleWindow(display, window.window(), 0, 0, 50, 50, 0, 0, 0);
    // Selected on the inner window itself, so the server reports the keys with that window and the
    // last check can tell the two apart.
    XSelectInput(display, inner, KeyPressMask | KeyReleaseMask);
    XMapWindow(display, inner);
    XSync(display, False);
    // X gives the focus only to a viewable window, so the mapping comes first.
    XSetInputFocus(display, inner, RevertToParent, CurrentTime);
    XSync(display, False);
    XTestKeyEventPoster poster;
    const auto keystroke = poster.makePasteEvents(PasteShortcut::shiftInsert);
    ASSERT_NE(keystroke, nullptr);
    ASSERT_TRUE(poster.postToPid(*keystroke, getpid()));
    const auto event = window.nextKeyEvent();
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->window, inner);
}

TEST_F(XTestKeyEventPosterDesktopTest, KeysForAProcessWithoutTheFocusAreNotSent) {
    X11TestWindow window;
    ASSERT_TRUE(window.focus());
    XTestKeyEventPoster poster;
    const auto keystroke = poster.makePasteEvents(PasteShortcut::shiftInsert);
    ASSERT_NE(keystroke, nullptr);
    // Our window holds the focus, so keys for another process would land in it.
    EXPECT_FALSE(poster.postToPid(*keystroke, getppid()));
    // A false result alone would not prove that no key went out, so the window is watched as well.
    EXPECT_FALSE(window.nextKeyEvent(std::chrono::milliseconds(300)).has_value());

    X11ChildWindow child;
    ASSERT_TRUE(child.ready());
    // The same keystroke and our own pid are refused now that the child's window has the focus:
    // the check is made at each post and is not stored in the keystroke.
    EXPECT_FALSE(poster.postToPid(*keystroke, getpid()));
    EXPECT_FALSE(window.nextKeyEvent(std::chrono::milliseconds(300)).has_value());
    EXPECT_TRUE(poster.postToPid(*keystroke, child.pid()));
}

TEST_F(XTestKeyEventPosterDesktopTest, AKeystrokeNeedsTheDisplay) {
    // A failed connection does not throw from the constructor; it shows as a null keystroke.
    XTestKeyEventPoster poster(":9876");
    EXPECT_EQ(poster.makePasteEvents(PasteShortcut::shiftInsert), nullptr);
}

// A held modifier would join a paste's keys; Caps Lock and Num Lock switched on change no shortcut.
TEST_F(XTestKeyEventPosterDesktopTest, HeldModifiersAreThoseKeysHoldDown) {
    X11TestKeyboard keyboard;
    ASSERT_TRUE(keyboard.ready()) << keyboard.problem();
    XTestKeyEventPoster poster;
    EXPECT_FALSE(poster.modifiersHeld());
    // One key each for Super, Shift, Control and Alt, from both sides of the keyboard. The check
    // after the release shows that nothing stays counted as held.
    for (const KeySym key : {XK_Super_L, XK_Shift_L, XK_Control_R, XK_Alt_L}) {
        ASSERT_TRUE(keyboard.press(key));
        EXPECT_TRUE(poster.modifiersHeld()) << XKeysymToString(key);
        ASSERT_TRUE(keyboard.release(key));
        EXPECT_FALSE(poster.modifiersHeld()) << XKeysymToString(key);
    }
    ASSERT_TRUE(keyboard.press(XK_v));
    EXPECT_FALSE(poster.modifiersHeld()) << "a letter is no modifier";
    ASSERT_TRUE(keyboard.release(XK_v));
    for (const KeySym lock : {XK_Caps_Lock, XK_Num_Lock}) {
        // One of the two rounds leaves the lock switched on with its key up, the case that must
        // not count. The second tap restores the state found at the start.
        for (int round = 0; round < 2; ++round) {  // on, then off again
            ASSERT_TRUE(keyboard.press(lock));
            ASSERT_TRUE(keyboard.release(lock));
            EXPECT_FALSE(poster.modifiersHeld()) << XKeysymToString(lock);
        }
    }
}

TEST_F(XTestKeyEventPosterDesktopTest, TheMaskingKeyReachesTheFocusedWindowAsAKeyWithoutASymbol) {
    X11TestWindow window;
    ASSERT_TRUE(window.focus());
    XTestKeyEventPoster poster;
    // Asked before posting. postMaskingKey searches again and arrives at the same code as long as
    // the map is unchanged.
    const auto code = poster.maskingKeyCode();
    ASSERT_TRUE(code.has_value());
    ASSERT_TRUE(poster.postMaskingKey());
    const auto press = window.nextKeyEvent(std::chrono::seconds(2));
    const auto release = window.nextKeyEvent(std::chrono::seconds(2));
    ASSERT_TRUE(press && release);
    EXPECT_EQ(press->type, KeyPress);
    EXPECT_EQ(release->type, KeyRelease);
    EXPECT_EQ(press->keycode, *code);
    EXPECT_EQ(release->keycode, *code);
    // Nothing in the map: no level of the key types anything, and no modifier sits on it.
    XKeyEvent pressed = *press;
    for (int level = 0; level < 4; ++level) EXPECT_EQ(XLookupKeysym(&pressed, level), NoSymbol) << level;
    XModifierKeymap* modifiers = XGetModifierMapping(window.display());
    // The map has max_keypermod slots for each of the eight modifiers.
    for (int i = 0; i < 8 * modifiers->max_keypermod; ++i) EXPECT_NE(modifiers->modifiermap[i], *code);
    XFreeModifiermap(modifiers);
}

TEST_F(XTestKeyEventPosterDesktopTest, EscapeGoesOnlyToTheProcessWithTheFocus) {
    X11TestWindow window;
    ASSERT_TRUE(window.focus());
    XTestKeyEventPoster poster;
    // The refused call comes first: had it sent anything, the wait below would catch it before the
    // accepted Escape is posted.
    EXPECT_FALSE(poster.postEscape(getppid()));
    EXPECT_FALSE(window.nextKeyEvent(std::chrono::milliseconds(200)).has_value());
    ASSERT_TRUE(poster.postEscape(getpid()));
    const auto press = window.nextKeyEvent(std::chrono::seconds(2));
    const auto release = window.nextKeyEvent(std::chrono::seconds(2));
    ASSERT_TRUE(press && release);
    EXPECT_EQ(symOf(*press), XK_Escape);
    EXPECT_EQ(press->type, KeyPress);
    EXPECT_EQ(release->type, KeyRelease);
}

}  // namespace
}  // namespace platform
