#include "platform/desktop/x11/x11_key_event_source.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>

#include "platform/desktop/testing/key_event_printer.h"
#include "platform/desktop/x11/testing/x11_test_keyboard.h"
#include "platform/desktop/x11/testing/x11_test_window.h"
#include "platform/desktop/x11/xtest_key_event_poster.h"

namespace platform {
namespace {

namespace F = KeyEventFlags;
using T = KeyEventType;

constexpr std::uint64_t kAllKeys =
    eventMaskBit(T::keyDown) | eventMaskBit(T::keyUp) | eventMaskBit(T::flagsChanged);

// An X server of the test's own, so that it can go away under a listener and come back.
class PrivateXServer {
public:
    ~PrivateXServer() { stop(); }

    // On a free display of its own, or again on `number`; true once it answers. The numbers are
    // drawn far above those that the sessions' servers take (the lowest free ones), so that a
    // restart on the same number does not race them.
    bool start(std::optional<int> number = std::nullopt) {
        if (number) return launch(*number);
        std::random_device random;
        for (int attempt = 0; attempt < 20; ++attempt) {
            const int candidate = 1000 + static_cast<int>(random() % 30000);
            if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(candidate)) ||
                std::filesystem::exists("/tmp/.X" + std::to_string(candidate) + "-lock"))
                continue;
            if (launch(candidate)) return true;
        }
        return false;
    }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    int number() const { return number_; }
    std::string name() const { return ":" + std::to_string(number_); }

private:
    bool launch(int number) {
        pid_ = ::fork();
        if (pid_ == 0) {
            const std::string where = ":" + std::to_string(number);
            ::execlp("Xvfb", "Xvfb", where.c_str(), "-nolisten", "tcp", "-noreset", nullptr);
            ::_exit(127);
        }
        if (pid_ < 0) return false;
        number_ = number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            // A server that gave up (the number was taken after all) is not waited for.
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            if (Display* probe = XOpenDisplay(name().c_str())) {
                XCloseDisplay(probe);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        stop();
        return false;
    }

    pid_t pid_ = -1;
    int number_ = -1;
};

class X11KeyEventSourceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(keyboard.ready()) << keyboard.problem(); }

    std::unique_ptr<KeyEventTap> listen(std::uint64_t mask = kAllKeys) {
        auto tap = source.createTap(mask, [this](const KeyEvent& event) { events.push_back(event); });
        return tap;
    }

    // Types keysyms: positive presses, negative releases.
    void type(std::initializer_list<long> keys) {
        for (long key : keys) {
            ASSERT_TRUE(key > 0 ? keyboard.press(key) : keyboard.release(-key)) << key;
        }
    }

    bool waitFor(std::size_t count) {
        return drainUntil(queue, [&] { return events.size() >= count; });
    }

    ManualMainQueue queue;
    X11KeyEventSource source{queue};
    X11TestKeyboard keyboard;
    std::vector<KeyEvent> events;
};

TEST_F(X11KeyEventSourceTest, RawKeysArriveAsKeyEventsWithTheirFlags) {
    auto tap = listen();
    ASSERT_NE(tap, nullptr);
    type({XK_Alt_R, -XK_Alt_R, XK_Control_L, XK_Shift_L, XK_v, -XK_v, -XK_Shift_L, -XK_Control_L, XK_Escape,
          -XK_Escape});
    ASSERT_TRUE(waitFor(10)) << events.size();
    constexpr std::uint64_t controlShift = F::maskControl | F::maskShift | F::deviceLeftControl | F::deviceLeftShift;
    const std::vector<KeyEvent> expected = {
        {T::flagsChanged, 61, 0, F::maskAlternate | F::deviceRightAlternate},
        {T::flagsChanged, 61, 0, 0},
        {T::flagsChanged, 59, 0, F::maskControl | F::deviceLeftControl},
        {T::flagsChanged, 56, 0, controlShift},
        {T::keyDown, 9, 0, controlShift},
        {T::keyUp, 9, 0, controlShift},
        {T::flagsChanged, 56, 0, F::maskControl | F::deviceLeftControl},
        {T::flagsChanged, 59, 0, 0},
        {T::keyDown, 53, 0, 0},
        {T::keyUp, 53, 0, 0},
    };
    EXPECT_EQ(events, expected);
}

TEST_F(X11KeyEventSourceTest, APressOfAHeldKeyIsARepeat) {
    auto tap = listen();
    ASSERT_NE(tap, nullptr);
    type({XK_space, XK_space, XK_space, -XK_space});
    ASSERT_TRUE(waitFor(4)) << events.size();
    const std::vector<KeyEvent> expected = {
        {T::keyDown, 49, 0, 0}, {T::keyDown, 49, 1, 0}, {T::keyDown, 49, 1, 0}, {T::keyUp, 49, 0, 0}};
    EXPECT_EQ(events, expected);
}

TEST_F(X11KeyEventSourceTest, OnlyTheMaskedTypesAreDeliveredAndNothingAfterRemoval) {
    auto tap = listen(eventMaskBit(T::keyDown));
    ASSERT_NE(tap, nullptr);
    type({XK_Shift_R, XK_a, -XK_a, -XK_Shift_R, XK_b, -XK_b});
    ASSERT_TRUE(waitFor(2));
    EXPECT_EQ(events, (std::vector<KeyEvent>{{T::keyDown, 0, 0, F::maskShift | F::deviceRightShift},
                                             {T::keyDown, 11, 0, 0}}));
    // Typed, and perhaps already queued, before the removal.
    type({XK_c, -XK_c});
    tap->remove();
    queue.drain();
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(X11KeyEventSourceTest, KeysAreNamedByTheCurrentKeymap) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const KeyCode key = XKeysymToKeycode(display, XK_F12);
    ASSERT_NE(key, 0);
    int perKey = 0;
    KeySym* old = XGetKeyboardMapping(display, key, 1, &perKey);
    const std::vector<KeySym> saved(old, old + perKey);
    XFree(old);

    auto tap = listen();
    ASSERT_NE(tap, nullptr);
    ASSERT_TRUE(keyboard.sendKeyCode(key, true) && keyboard.sendKeyCode(key, false));
    // The server dispatches faked keys after their request: wait for them before the map changes.
    const bool before = waitFor(2);
    KeySym v = XK_v;
    XChangeKeyboardMapping(display, key, 1, &v, 1);
    XSync(display, False);
    ASSERT_TRUE(keyboard.sendKeyCode(key, true) && keyboard.sendKeyCode(key, false));
    const bool arrived = waitFor(4);

    XChangeKeyboardMapping(display, key, perKey, const_cast<KeySym*>(saved.data()), 1);
    XCloseDisplay(display);
    ASSERT_TRUE(before && arrived) << events.size();
    EXPECT_EQ(events, (std::vector<KeyEvent>{
                          {T::keyDown, 111, 0, 0}, {T::keyUp, 111, 0, 0}, {T::keyDown, 9, 0, 0}, {T::keyUp, 9, 0, 0}}));
}

TEST_F(X11KeyEventSourceTest, KeysAreNamedByTheActiveLayout) {
    // The Czech layout types y where the US one types z.
    ASSERT_EQ(std::system("setxkbmap -layout us,cz"), 0) << "setxkbmap (x11-xkb-utils) is needed";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const KeyCode key = XKeysymToKeycode(display, XK_z);
    ASSERT_NE(key, 0);
    auto tap = listen();
    ASSERT_NE(tap, nullptr);
    ASSERT_TRUE(keyboard.sendKeyCode(key, true) && keyboard.sendKeyCode(key, false));
    const bool before = waitFor(2);
    XkbLockGroup(display, XkbUseCoreKbd, 1);
    XSync(display, False);
    ASSERT_TRUE(keyboard.sendKeyCode(key, true) && keyboard.sendKeyCode(key, false));
    const bool arrived = waitFor(4);

    XkbLockGroup(display, XkbUseCoreKbd, 0);
    XCloseDisplay(display);
    EXPECT_EQ(std::system("setxkbmap -layout us"), 0);
    ASSERT_TRUE(before && arrived) << events.size();
    EXPECT_EQ(events, (std::vector<KeyEvent>{
                          {T::keyDown, 6, 0, 0}, {T::keyUp, 6, 0, 0}, {T::keyDown, 16, 0, 0}, {T::keyUp, 16, 0, 0}}));
}

TEST_F(X11KeyEventSourceTest, NoDisplayRefusesTheTap) {
    X11KeyEventSource nowhere(queue, ":4711");
    EXPECT_EQ(nowhere.createTap(kAllKeys, [](const KeyEvent&) {}), nullptr);
}

TEST_F(X11KeyEventSourceTest, AnotherClientStillGetsEveryKey) {
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const Window window = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 100, 100, 0, 0, 0);
    XSelectInput(other, window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XMapRaised(other, window);
    XEvent event;
    do XNextEvent(other, &event);
    while (event.type != MapNotify);
    XSetInputFocus(other, window, RevertToParent, CurrentTime);
    XSync(other, False);

    auto tap = listen();
    ASSERT_NE(tap, nullptr);
    type({XK_Alt_R, XK_a, -XK_a, -XK_Alt_R});
    ASSERT_TRUE(waitFor(4));

    std::vector<std::pair<int, KeySym>> seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (seen.size() < 4 && std::chrono::steady_clock::now() < deadline) {
        while (XPending(other) > 0) {
            XNextEvent(other, &event);
            if (event.type == KeyPress || event.type == KeyRelease) {
                seen.emplace_back(event.type, XLookupKeysym(&event.xkey, 0));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(seen, (std::vector<std::pair<int, KeySym>>{
                        {KeyPress, XK_Alt_R}, {KeyPress, XK_a}, {KeyRelease, XK_a}, {KeyRelease, XK_Alt_R}}));
    XDestroyWindow(other, window);
    XCloseDisplay(other);
}

// What the focused window received: each key event as "+v" for a press and "-v" for a release.
std::vector<std::string> keysReceived(X11TestWindow& window, std::chrono::milliseconds quiet) {
    std::vector<std::string> keys;
    while (const auto event = window.nextKeyEvent(quiet)) {
        XKeyEvent copy = *event;
        const KeySym sym = XLookupKeysym(&copy, 0);
        const char* name = XKeysymToString(sym);
        keys.push_back((event->type == KeyPress ? "+" : "-") + std::string(name ? name : "?"));
    }
    return keys;
}

// Toggles a lock key (Caps Lock, Num Lock) on or off.
void toggle(X11TestKeyboard& keyboard, std::uint32_t lock) {
    ASSERT_TRUE(keyboard.press(lock) && keyboard.release(lock));
}

constexpr std::uint64_t kSuperShift = F::maskShift | F::maskCommand;

TEST_F(X11KeyEventSourceTest, AGrabbedCombinationReachesTheTapAndNoOtherWindowUntilTheTapGoes) {
    X11TestWindow window;
    ASSERT_TRUE(window.focus());
    auto tap = listen();
    ASSERT_NE(tap, nullptr);
    ASSERT_EQ(tap->grabKey(KeyCodes::v, kSuperShift), KeyGrabResult::taken);
    keysReceived(window, std::chrono::milliseconds(100));

    struct Case {
        const char* name;
        std::vector<long> keys;
        std::vector<std::string> windowSees;  // the focused window, presses and releases
        bool insertKey;                       // the tap saw V go down with exactly Super and Shift
    };
    const Case cases[] = {
        {"super shift v", {XK_Super_L, XK_Shift_L, XK_v, -XK_v, -XK_Shift_L, -XK_Super_L},
         {"+Super_L", "+Shift_L", "-Shift_L", "-Super_L"}, true},
        {"right super, shift first", {XK_Shift_R, XK_Super_R, XK_v, -XK_v, -XK_Super_R, -XK_Shift_R},
         {"+Shift_R", "+Super_R", "-Super_R", "-Shift_R"}, true},
        // The neighbours of the combination still type.
        {"super v", {XK_Super_L, XK_v, -XK_v, -XK_Super_L}, {"+Super_L", "+v", "-v", "-Super_L"}, false},
        {"shift v", {XK_Shift_L, XK_v, -XK_v, -XK_Shift_L}, {"+Shift_L", "+v", "-v", "-Shift_L"}, false},
        {"control super shift v", {XK_Control_L, XK_Super_L, XK_Shift_L, XK_v, -XK_v, -XK_Shift_L, -XK_Super_L, -XK_Control_L},
         {"+Control_L", "+Super_L", "+Shift_L", "+v", "-v", "-Shift_L", "-Super_L", "-Control_L"}, false},
    };
    for (const auto lock : {0u, unsigned(XK_Caps_Lock), unsigned(XK_Num_Lock)}) {
        if (lock) {
            ASSERT_NO_FATAL_FAILURE(toggle(keyboard, lock));
        }
        keysReceived(window, std::chrono::milliseconds(100));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (lock ? std::string(" with ") + XKeysymToString(lock) : ""));
            events.clear();
            for (long key : c.keys) ASSERT_TRUE(key > 0 ? keyboard.press(key) : keyboard.release(-key)) << key;
            ASSERT_TRUE(waitFor(c.keys.size())) << ::testing::PrintToString(events);
            std::vector<std::string> seen = keysReceived(window, std::chrono::milliseconds(150));
            // The keyboard goes back at the press, so V's release may still reach the window: a
            // lone release, which types nothing.
            if (c.insertKey) std::erase(seen, "-v");
            EXPECT_EQ(seen, c.windowSees);
            const bool insertKey = std::ranges::any_of(events, [](const KeyEvent& event) {
                return event.type == T::keyDown && event.keyCode == KeyCodes::v &&
                       (event.flags & (F::maskShift | F::maskControl | F::maskAlternate | F::maskCommand)) == kSuperShift;
            });
            EXPECT_EQ(insertKey, c.insertKey);
        }
        if (lock) {
            ASSERT_NO_FATAL_FAILURE(toggle(keyboard, lock));
        }
    }

    // Gone with the tap: the window gets the whole combination again.
    tap->remove();
    keysReceived(window, std::chrono::milliseconds(100));
    type({XK_Super_L, XK_Shift_L, XK_v, -XK_v, -XK_Shift_L, -XK_Super_L});
    EXPECT_EQ(keysReceived(window, std::chrono::milliseconds(150)),
              (std::vector<std::string>{"+Super_L", "+Shift_L", "+v", "-v", "-Shift_L", "-Super_L"}));
}

TEST_F(X11KeyEventSourceTest, ACombinationAnotherClientHoldsIsReportedAndLeftToIt) {
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const KeyCode v = XKeysymToKeycode(other, XK_v);
    const Window root = DefaultRootWindow(other);
    // Only one of the lock variants: a combination held in part is still not ours.
    XGrabKey(other, v, ShiftMask | Mod4Mask | LockMask, root, False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);

    auto tap = listen();
    ASSERT_NE(tap, nullptr);
    EXPECT_EQ(tap->grabKey(KeyCodes::v, kSuperShift), KeyGrabResult::heldElsewhere);
    // Nothing of ours stays grabbed: with Caps Lock off the combination still reaches a window.
    X11TestWindow window;
    ASSERT_TRUE(window.focus());
    keysReceived(window, std::chrono::milliseconds(100));
    type({XK_Super_L, XK_Shift_L, XK_v, -XK_v, -XK_Shift_L, -XK_Super_L});
    EXPECT_EQ(keysReceived(window, std::chrono::milliseconds(150)),
              (std::vector<std::string>{"+Super_L", "+Shift_L", "+v", "-v", "-Shift_L", "-Super_L"}));

    // Once the other client lets go, the combination is the tap's.
    XUngrabKey(other, v, ShiftMask | Mod4Mask | LockMask, root);
    XSync(other, False);
    EXPECT_EQ(tap->grabKey(KeyCodes::v, kSuperShift), KeyGrabResult::taken);
    XCloseDisplay(other);
}

TEST(X11KeyEventSourceLossTest, ALostServerDisablesTheTapAndEnablingReopensIt) {
    PrivateXServer server;
    ASSERT_TRUE(server.start()) << "Xvfb did not start";
    ManualMainQueue queue;
    X11KeyEventSource source(queue, server.name());
    std::vector<KeyEvent> events;
    auto tap = source.createTap(kAllKeys, [&](const KeyEvent& event) { events.push_back(event); });
    ASSERT_NE(tap, nullptr);
    const auto typeA = [&] {
        // Closed before the server goes: Xlib ends a process whose connection breaks.
        X11TestKeyboard keyboard(server.name());
        ASSERT_TRUE(keyboard.ready()) << keyboard.problem();
        ASSERT_TRUE(keyboard.press(XK_a) && keyboard.release(XK_a));
    };
    typeA();
    ASSERT_TRUE(drainUntil(queue, [&] { return events.size() >= 2; }));

    server.stop();
    ASSERT_TRUE(drainUntil(queue, [&] { return events.size() >= 3; }));
    EXPECT_EQ(events[2], (KeyEvent{T::tapDisabledByTimeout, 0, 0, 0}));
    // Still gone: the tap stays off.
    tap->enable();

    ASSERT_TRUE(server.start(server.number())) << "Xvfb did not start again";
    tap->enable();
    typeA();
    ASSERT_TRUE(drainUntil(queue, [&] { return events.size() >= 5; }));
    EXPECT_EQ(events[3], (KeyEvent{T::keyDown, 0, 0, 0}));
    EXPECT_EQ(events[4], (KeyEvent{T::keyUp, 0, 0, 0}));
    tap->remove();
}

TEST_F(X11KeyEventSourceTest, KeysThisProcessSendsForItselfAreLeftOutAndTheUsersStillCount) {
    auto tap = listen();
    ASSERT_NE(tap, nullptr);
    std::vector<KeyEvent> second;
    auto other = source.createTap(kAllKeys, [&](const KeyEvent& event) { second.push_back(event); });
    ASSERT_NE(other, nullptr);
    // The Escape goes only to a window of this process.
    X11TestWindow window;
    ASSERT_TRUE(window.focus());
    XTestKeyEventPoster poster;
    const auto masking = poster.maskingKeyCode();
    ASSERT_TRUE(masking.has_value());

    type({XK_Alt_R});
    ASSERT_TRUE(poster.postMaskingKey());
    ASSERT_TRUE(poster.postEscape(getpid()));
    // The same keys typed by the user (here another XTest client) right after ours.
    ASSERT_TRUE(keyboard.sendKeyCode(*masking, true));
    ASSERT_TRUE(keyboard.sendKeyCode(*masking, false));
    type({XK_Escape, -XK_Escape, -XK_Alt_R});
    ASSERT_TRUE(waitFor(6)) << events.size();
    drainUntil(queue, [] { return false; }, std::chrono::milliseconds(100));
    constexpr std::uint64_t alt = F::maskAlternate | F::deviceRightAlternate;
    const std::vector<KeyEvent> expected = {
        {T::flagsChanged, 61, 0, alt},
        {T::keyDown, KeyCodes::unmapped, 0, alt},
        {T::keyUp, KeyCodes::unmapped, 0, alt},
        {T::keyDown, 53, 0, alt},
        {T::keyUp, 53, 0, alt},
        {T::flagsChanged, 61, 0, 0},
    };
    EXPECT_EQ(events, expected);
    EXPECT_EQ(second, expected);
}

}  // namespace
}  // namespace platform
