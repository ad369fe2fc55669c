/*
 * Types real keys on an X server and checks which callbacks HotkeyManager makes of them, and
 * whether the focused window still gets the V of Super+Shift+V. The test keyboard's events come
 * back through an X11KeyEventSource and a manual queue, so callbacks are counted after the tests
 * drain that queue. In two of the tests a second X connection plays another program that holds the
 * key. The retry timer in the last test runs on a manual clock that the test advances itself.
 */
#include "app/hotkey/hotkey_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>

#include "platform/concurrency/manual_clock.h"
#include "platform/concurrency/manual_scheduler.h"
#include "platform/desktop/x11/testing/x11_test_keyboard.h"
#include "platform/desktop/x11/testing/x11_test_window.h"
#include "platform/desktop/x11/x11_key_event_source.h"
#include "platform/log/capture_log_sink.h"

namespace velmar {
namespace {

// Keysyms to type: positive presses, negative releases.
struct TypedCase {
    const char* name;
    HotkeyChoice choice;
    std::vector<long> keys;
    // Leaves out the keystroke of the closing F12, which the loop adds itself.
    std::vector<std::string> expected;
};

// The manager is installed again for each row with no uninstall between, so the table also covers
// changing the choice on a manager that is already running.
TEST(HotkeyManagerDesktopTest, KeysTypedOnTheServerGiveTheHotkeyCallbacks) {
    platform::X11TestKeyboard keyboard;
    ASSERT_TRUE(keyboard.ready()) << keyboard.problem();
    platform::ManualMainQueue queue;
    platform::X11KeyEventSource source(queue);
    platform::SystemClock clock;
    HotkeyManager manager(source, queue, clock);
    std::vector<std::string> calls;
    std::vector<double> times;
    manager.onPress = [&](double t) { calls.push_back("press"); times.push_back(t); };
    manager.onRelease = [&](double t) { calls.push_back("release"); times.push_back(t); };
    manager.onInsertLast = [&] { calls.push_back("insertLast"); };
    manager.onCancel = [&] { calls.push_back("cancel"); };
    manager.onKeystroke = [&] { calls.push_back("keystroke"); };

    // In "control option space" the space going down is first a keystroke and then the press.
    // Letting go of Alt ends the hold, so the later release of the space adds nothing. In the last
    // row the three presses of A give one keystroke.
    const std::vector<TypedCase> cases = {
        {"right option", HotkeyChoice::rightOption, {XK_Alt_L, -XK_Alt_L, XK_Alt_R, -XK_Alt_R}, {"press", "release"}},
        {"control option space",
         HotkeyChoice::controlOptionSpace,
         {XK_Control_L, XK_Alt_L, XK_space, -XK_Alt_L, -XK_space, -XK_Control_L},
         {"keystroke", "press", "release"}},
        {"escape", HotkeyChoice::rightShift, {XK_Shift_R, XK_Escape, -XK_Escape, -XK_Shift_R},
         {"press", "cancel", "release"}},
        {"super shift v", HotkeyChoice::leftControl,
         {XK_Super_L, XK_Shift_L, XK_v, -XK_v, -XK_Shift_L, -XK_Super_L}, {"keystroke", "insertLast"}},
        {"control shift v pastes", HotkeyChoice::rightOption,
         {XK_Control_R, XK_Shift_L, XK_v, -XK_v, -XK_Shift_L, -XK_Control_R}, {"keystroke"}},
        {"a held key repeats nothing", HotkeyChoice::rightCommand,
         {XK_Super_R, XK_a, XK_a, XK_a, -XK_a, -XK_Super_R}, {"press", "keystroke", "release"}},
    };
    for (const TypedCase& c : cases) {
        calls.clear();
        manager.install(c.choice);
        for (long key : c.keys) ASSERT_TRUE(key > 0 ? keyboard.press(key) : keyboard.release(-key)) << c.name << key;
        // A last keystroke marks the end: everything typed before it has been handled.
        ASSERT_TRUE(keyboard.press(XK_F12) && keyboard.release(XK_F12));
        // A copy, as the row is const; with F12 a row expecting press and release waits for three
        // calls.
        auto expected = c.expected;
        expected.push_back("keystroke");
        EXPECT_TRUE(platform::drainUntil(queue, [&] { return calls.size() >= expected.size(); })) << c.name;
        EXPECT_EQ(calls, expected) << c.name;
    }
    manager.uninstall();
    // Must stay an ASSERT: front() and back() are undefined on an empty vector.
    ASSERT_GE(times.size(), 2u);
    EXPECT_LE(times.front(), times.back());
    // The stamps must come from the same clock that the manager was given, so none may lie ahead
    // of its present reading.
    EXPECT_LE(times.back(), clock.uptime());
}

// Whether the window received a press of V within a short while.
bool windowGotV(platform::X11TestWindow& window) {
    bool pressed = false;
    // Goes on after a V was found, until no event comes within the wait, so a call also empties
    // what the window had pending. The tests use that by calling it once, result ignored, before
    // they type.
    while (const auto event = window.nextKeyEvent(std::chrono::milliseconds(200))) {
        // XLookupKeysym wants a non-const event, hence the copy. Index 0 is the unshifted keysym,
        // so a V typed with Shift held still compares equal to XK_v.
        XKeyEvent copy = *event;
        pressed = pressed || (event->type == KeyPress && XLookupKeysym(&copy, 0) == XK_v);
    }
    return pressed;
}

// Three phases share one window and one count: installed (inserts goes to 1), uninstalled, and
// held by another client. In the last two inserts must stay at 1.
TEST(HotkeyManagerDesktopTest, InsertLastTakesItsKeyFromTheFocusedWindowOnlyWhileInstalled) {
    platform::X11TestKeyboard keyboard;
    ASSERT_TRUE(keyboard.ready()) << keyboard.problem();
    platform::X11TestWindow window;
    ASSERT_TRUE(window.focus());
    platform::ManualMainQueue queue;
    platform::X11KeyEventSource source(queue);
    platform::SystemClock clock;
    HotkeyManager manager(source, queue, clock);
    int inserts = 0;
    int keystrokes = 0;
    manager.onInsertLast = [&] { ++inserts; };
    manager.onKeystroke = [&] { ++keystrokes; };
    // Waits for the keystroke and not for an insert, since not every phase gives one. An ASSERT in
    // a lambda leaves just the lambda, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the
    // test as well.
    const auto superShiftV = [&] {
        const int before = keystrokes;
        for (long key : {XK_Super_L, XK_Shift_L, XK_v}) ASSERT_TRUE(keyboard.press(key));
        for (long key : {XK_v, XK_Shift_L, XK_Super_L}) ASSERT_TRUE(keyboard.release(key));
        ASSERT_TRUE(platform::drainUntil(queue, [&] { return keystrokes > before; })) << "the listener saw no V";
        // The condition is never true, so this drains for the full 50 ms and lets a late
        // insert-last show up before the caller counts.
        platform::drainUntil(queue, [] { return false; }, std::chrono::milliseconds(50));
    };

    manager.install(HotkeyChoice::rightOption);
    EXPECT_FALSE(manager.insertLastKeyHeldElsewhere());
    // Drops pending events, so the check after typing sees just the new ones.
    windowGotV(window);
    ASSERT_NO_FATAL_FAILURE(superShiftV());
    EXPECT_EQ(inserts, 1);
    EXPECT_FALSE(windowGotV(window)) << "the focused window got the V of the insert key";

    // Unbound, the key is the window's again.
    manager.uninstall();
    // With the manager uninstalled nobody would count keystrokes and superShiftV would fail
    // waiting; this plain tap counts them in its place.
    platform::X11KeyEventSource idle(queue);
    auto watch = idle.createTap(platform::eventMaskBit(platform::KeyEventType::keyDown),
                                [&](const platform::KeyEvent&) { ++keystrokes; });
    ASSERT_NE(watch, nullptr);
    ASSERT_NO_FATAL_FAILURE(superShiftV());
    EXPECT_TRUE(windowGotV(window));
    EXPECT_EQ(inserts, 1);
    // Ended before the next install, so that the manager alone counts keystrokes again.
    watch.reset();

    // Held by another program: said, and left to that program.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    // X lets one client grab a given key and modifier combination on a window, so the manager's
    // own try is refused while this grab stands.
    XGrabKey(other, XKeysymToKeycode(other, XK_v), ShiftMask | Mod4Mask, DefaultRootWindow(other), False,
             GrabModeAsync, GrabModeAsync);
    // Xlib buffers requests. Without the sync the manager could ask first and get the key.
    XSync(other, False);
    platform::ScopedLogCapture capture;
    manager.install(HotkeyChoice::rightOption);
    EXPECT_TRUE(manager.insertLastKeyHeldElsewhere());
    const auto messages = capture.messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(),
                         "Super+Shift+V is held by another program: insert-last is left to it"),
              1);
    ASSERT_NO_FATAL_FAILURE(superShiftV());
    EXPECT_EQ(inserts, 1);
    manager.uninstall();
    XCloseDisplay(other);
}

// A second X client holds Super+Shift+V at the start and lets it go later: the key is taken back,
// by the next try of the timer or by the next press of it, and from then on types no V.
TEST(HotkeyManagerDesktopTest, AnInsertKeyAnotherProgramLetGoIsTakenBack) {
    platform::X11TestKeyboard keyboard;
    ASSERT_TRUE(keyboard.ready()) << keyboard.problem();
    platform::X11TestWindow window;
    ASSERT_TRUE(window.focus());
    platform::ManualMainQueue queue;
    platform::X11KeyEventSource source(queue);
    platform::SystemClock clock;
    // Separate from the system clock, so retries happen when the test advances it and not with
    // real time.
    platform::ManualClock timerClock;
    platform::ManualScheduler scheduler(timerClock);
    HotkeyManager manager(source, queue, clock, nullptr, &scheduler);
    int inserts = 0;
    int keystrokes = 0;
    int markChanges = 0;
    manager.onInsertLast = [&] { ++inserts; };
    manager.onKeystroke = [&] { ++keystrokes; };
    manager.onInsertLastKeyChanged = [&] { ++markChanges; };
    const auto superShiftV = [&] {
        const int before = keystrokes;
        for (long key : {XK_Super_L, XK_Shift_L, XK_v}) ASSERT_TRUE(keyboard.press(key));
        for (long key : {XK_v, XK_Shift_L, XK_Super_L}) ASSERT_TRUE(keyboard.release(key));
        ASSERT_TRUE(platform::drainUntil(queue, [&] { return keystrokes > before; })) << "the listener saw no V";
        platform::drainUntil(queue, [] { return false; }, std::chrono::milliseconds(50));
    };
    struct Case {
        const char* name;
        bool byTimer;  // else by a press of the key
    };
    for (const Case c : {Case{"the timer's next try", true}, Case{"a press of the key", false}}) {
        SCOPED_TRACE(c.name);
        Display* other = XOpenDisplay(nullptr);
        ASSERT_NE(other, nullptr);
        // Kept for both calls: the ungrab must name the same keycode and modifiers as the grab.
        const int v = XKeysymToKeycode(other, XK_v);
        XGrabKey(other, v, ShiftMask | Mod4Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
        XSync(other, False);
        // keystrokes is not reset, because superShiftV compares it with its own earlier value.
        inserts = markChanges = 0;
        manager.install(HotkeyChoice::rightOption);
        platform::drainUntil(queue, [] { return false; }, std::chrono::milliseconds(20));
        ASSERT_TRUE(manager.insertLastKeyHeldElsewhere());
        // One change for becoming held; the second, checked below, is for the key coming back.
        EXPECT_EQ(markChanges, 1);
        // Still held: the tries change nothing.
        scheduler.advance(HotkeyManager::insertLastRetryInterval * 2);
        EXPECT_TRUE(manager.insertLastKeyHeldElsewhere());

        XUngrabKey(other, v, ShiftMask | Mod4Mask, DefaultRootWindow(other));
        XSync(other, False);
        windowGotV(window);
        if (c.byTimer) {
            scheduler.advance(HotkeyManager::insertLastRetryInterval);
        } else {
            // The press right after the release still reaches the window; it retakes the key.
            ASSERT_NO_FATAL_FAILURE(superShiftV());
            EXPECT_TRUE(windowGotV(window));
        }
        platform::drainUntil(queue, [] { return false; }, std::chrono::milliseconds(20));
        EXPECT_FALSE(manager.insertLastKeyHeldElsewhere());
        EXPECT_EQ(markChanges, 2);
        // Read after the key is back, so the check does not depend on whether the retaking press
        // inserted.
        const int before = inserts;
        ASSERT_NO_FATAL_FAILURE(superShiftV());
        EXPECT_EQ(inserts, before + 1);
        EXPECT_FALSE(windowGotV(window)) << "the focused window got the V of the insert key";
        manager.uninstall();
        XCloseDisplay(other);
    }
}

}  // namespace
}  // namespace velmar
