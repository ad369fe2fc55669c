/*
 * Sends made-up key events through a fake source into a HotkeyManager and compares the callbacks,
 * in order, with a list of words. The manager queues its callbacks for key events, so a test
 * sends, drains the queue and then looks; the cancel of an uninstall or a reinstall comes at once,
 * without a drain. Clock and scheduler move when a test advances them, which makes time stamps and
 * retries exact. The fixture shares one source, queue and call list between its helpers, and a
 * derived fixture swaps in a manager that can also post masking keys.
 */
#include "app/hotkey/hotkey_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/wire/tavrin_error.h"
#include "platform/concurrency/manual_clock.h"
#include "platform/concurrency/manual_scheduler.h"
#include "platform/desktop/testing/fake_key_event_poster.h"
#include "platform/desktop/testing/fake_key_event_source.h"
#include "platform/log/capture_log_sink.h"

namespace velmar {
namespace {

using platform::KeyEvent;
using platform::KeyEventType;
namespace F = platform::KeyEventFlags;

// These masks say that a modifier is down without telling which side; the device bits added to
// them in the tables tell left from right.
constexpr std::uint64_t kShift = F::maskShift;
constexpr std::uint64_t kControl = F::maskControl;
constexpr std::uint64_t kOption = F::maskAlternate;
constexpr std::uint64_t kCommand = F::maskCommand;
constexpr std::uint64_t kFn = F::maskSecondaryFn;

// A flags event does not say up or down. It names the key that changed and carries the whole
// modifier state after the change: flags(61, 0) is the right option going up with nothing else
// held, while flags(61, kOption | F::deviceLeftAlternate) is the same key going up with the left
// one still down.
KeyEvent flags(std::int64_t key, std::uint64_t value) { return {KeyEventType::flagsChanged, key, 0, value}; }
KeyEvent down(std::int64_t key, std::uint64_t value = 0) { return {KeyEventType::keyDown, key, 0, value}; }
// The 1 marks an autorepeat and is the sole difference from down().
KeyEvent repeat(std::int64_t key, std::uint64_t value = 0) { return {KeyEventType::keyDown, key, 1, value}; }
KeyEvent up(std::int64_t key, std::uint64_t value = 0) { return {KeyEventType::keyUp, key, 0, value}; }
// Stands for the notice that the tap was switched off, so it has a type but no key and no flags.
KeyEvent disabled(KeyEventType type) { return {type, 0, 0, 0}; }

// Holds a manager wired to a call list. Tests that need other constructor arguments build their
// own manager on the same source and queue.
class HotkeyManagerTest : public ::testing::Test {
protected:
    // The default member initializers have run by now, so the manager already exists.
    HotkeyManagerTest() { wire(*manager); }

    // Split from the constructor so that managers made in a test can write to the same list.
    // onCombination and onInsertLastKeyChanged stay unset here; the tests that are about them set
    // them themselves, and the other expected lists need not mention them.
    void wire(HotkeyManager& target) {
        target.onPress = [this](double) { calls.push_back("press"); };
        target.onRelease = [this](double) { calls.push_back("release"); };
        target.onToggle = [this](double) { calls.push_back("toggle"); };
        target.onInsertLast = [this] { calls.push_back("insertLast"); };
        target.onCancel = [this] { calls.push_back("cancel"); };
        target.onKeystroke = [this] { calls.push_back("keystroke"); };
    }

    // Does not uninstall: a hold that the events leave open is still open on return, and several
    // tests build on that. The list is cleared at the end and not at the start, so calls left over
    // from before the run would be part of its result.
    std::vector<std::string> run(HotkeyChoice choice, const std::vector<KeyEvent>& events) {
        manager->install(choice);
        for (const KeyEvent& event : events) keys.send(event);
        queue.drain();
        auto result = calls;
        calls.clear();
        return result;
    }

    platform::FakeKeyEventSource keys;
    platform::ManualMainQueue queue;
    platform::ManualClock clock;
    std::vector<std::string> calls;
    // Declared last, so it is built after the source, queue and clock it works with and destroyed
    // before them.
    std::unique_ptr<HotkeyManager> manager = std::make_unique<HotkeyManager>(keys, queue, clock);
};

// One table row: the events sent after installing the choice, and the exact callbacks they must
// give. A missing, extra or misplaced call fails the row.
struct SequenceCase {
    const char* name;
    HotkeyChoice choice;
    std::vector<KeyEvent> events;
    std::vector<std::string> expected;
};

// The side bits decide where they are present: in "right option while the left one stays held" the
// flags still contain kOption after key 61 goes up, yet the release must come. Where an event has
// no device bits at all, key 61 with kOption is enough for a press. With control option space, a
// Shift held as well leaves a plain keystroke, and the hold ends at whichever of its keys goes up
// first.
TEST_F(HotkeyManagerTest, KeySequencesGiveTheCallbacksOfTheChosenHotkey) {
    const std::vector<SequenceCase> cases = {
        {"fn held through a shift",
         HotkeyChoice::fn,
         {flags(63, kFn), flags(56, kFn | kShift | F::deviceLeftShift), flags(56, kFn), flags(63, 0)},
         {"press", "release"}},
        {"fn ignores keys and other modifiers",
         HotkeyChoice::fn,
         {flags(61, kOption | F::deviceRightAlternate), down(0, kOption | F::deviceRightAlternate), flags(61, 0)},
         {"keystroke"}},
        {"control option space",
         HotkeyChoice::controlOptionSpace,
         {flags(59, kControl | F::deviceLeftControl),
          flags(58, kControl | kOption | F::deviceLeftControl | F::deviceLeftAlternate),
          down(49, kControl | kOption | F::deviceLeftControl | F::deviceLeftAlternate),
          flags(58, kControl | F::deviceLeftControl), up(49, kControl | F::deviceLeftControl), flags(59, 0)},
         {"keystroke", "press", "release"}},
        {"control option space released by its space",
         HotkeyChoice::controlOptionSpace,
         {flags(62, kControl | F::deviceRightControl),
          flags(61, kControl | kOption | F::deviceRightControl | F::deviceRightAlternate),
          down(49, kControl | kOption | F::deviceRightControl | F::deviceRightAlternate),
          repeat(49, kControl | kOption | F::deviceRightControl | F::deviceRightAlternate),
          repeat(49, kControl | kOption | F::deviceRightControl | F::deviceRightAlternate),
          up(49, kControl | kOption | F::deviceRightControl | F::deviceRightAlternate)},
         {"keystroke", "press", "release"}},
        {"control option shift space",
         HotkeyChoice::controlOptionSpace,
         {flags(59, kControl | F::deviceLeftControl),
          flags(58, kControl | kOption | F::deviceLeftControl | F::deviceLeftAlternate),
          flags(56, kControl | kOption | kShift | F::deviceLeftControl | F::deviceLeftAlternate | F::deviceLeftShift),
          down(49, kControl | kOption | kShift | F::deviceLeftControl | F::deviceLeftAlternate | F::deviceLeftShift),
          up(49, kControl | kOption | kShift)},
         {"keystroke"}},
        {"space alone is a keystroke", HotkeyChoice::controlOptionSpace, {down(49), up(49)}, {"keystroke"}},
        {"left option is not the right one",
         HotkeyChoice::rightOption,
         {flags(58, kOption | F::deviceLeftAlternate), flags(58, 0)},
         {}},
        {"right option", HotkeyChoice::rightOption, {flags(61, kOption | F::deviceRightAlternate), flags(61, 0)},
         {"press", "release"}},
        {"right option while the left one stays held",
         HotkeyChoice::rightOption,
         {flags(58, kOption | F::deviceLeftAlternate),
          flags(61, kOption | F::deviceLeftAlternate | F::deviceRightAlternate),
          flags(61, kOption | F::deviceLeftAlternate), flags(58, 0)},
         {"press", "release"}},
        {"right option on a keyboard without device bits", HotkeyChoice::rightOption,
         {flags(61, kOption), flags(61, 0)}, {"press", "release"}},
        {"right command", HotkeyChoice::rightCommand,
         {flags(55, kCommand | F::deviceLeftCommand), flags(55, 0), flags(54, kCommand | F::deviceRightCommand),
          flags(54, 0)},
         {"press", "release"}},
        {"right shift", HotkeyChoice::rightShift,
         {flags(56, kShift | F::deviceLeftShift), flags(60, kShift | F::deviceLeftShift | F::deviceRightShift),
          flags(56, kShift | F::deviceRightShift), flags(60, 0)},
         {"press", "release"}},
        {"left control", HotkeyChoice::leftControl,
         {flags(62, kControl | F::deviceRightControl), flags(62, 0), flags(59, kControl | F::deviceLeftControl),
          flags(59, 0)},
         {"press", "release"}},
        {"escape cancels on every key-down, held or not",
         HotkeyChoice::rightOption,
         {down(53), repeat(53), up(53), flags(61, kOption | F::deviceRightAlternate),
          down(53, kOption | F::deviceRightAlternate), flags(61, 0)},
         {"cancel", "cancel", "press", "cancel", "release"}},
        {"typing gives keystrokes, repeats nothing", HotkeyChoice::rightOption,
         {down(0), repeat(0), repeat(0), up(0), down(9), up(9), down(0xFFFF), up(0xFFFF)},
         {"keystroke", "keystroke", "keystroke"}},
    };
    for (const SequenceCase& c : cases) {
        EXPECT_EQ(run(c.choice, c.events), c.expected) << c.name;
        // Ends a hold that a row may have left open, so it cannot reach the next row. Such an
        // uninstall adds a cancel, which is why the list is cleared after it.
        manager->uninstall();
        calls.clear();
    }
}

// The combination follows the keystroke that caused it: in the first row key 9 gives both, while
// key 13 in the same hold gives just a keystroke. Letting go and pressing again allows another
// one. A further modifier going down counts too, without a keystroke. Escape, autorepeats, key
// releases and keys already down before the press do not count.
TEST_F(HotkeyManagerTest, AKeyGoingDownWhileTheHotkeyIsHeldIsACombinationOncePerHold) {
    manager->onCombination = [this] { calls.push_back("combination"); };
    // The state while the right option is held. The events of other keys carry it too, since a key
    // event reports the modifiers held at that moment.
    constexpr std::uint64_t altGr = kOption | F::deviceRightAlternate;
    const std::vector<SequenceCase> cases = {
        {"altgr and v, then w",
         HotkeyChoice::rightOption,
         {flags(61, altGr), down(9, altGr), up(9, altGr), down(13, altGr), up(13, altGr), flags(61, 0)},
         {"press", "keystroke", "combination", "keystroke", "release"}},
        {"a second hold is a combination of its own",
         HotkeyChoice::rightOption,
         {flags(61, altGr), down(9, altGr), flags(61, 0), flags(61, altGr), down(9, altGr), flags(61, 0)},
         {"press", "keystroke", "combination", "release", "press", "keystroke", "combination", "release"}},
        {"another modifier going down",
         HotkeyChoice::rightShift,
         {flags(60, kShift | F::deviceRightShift), flags(59, kShift | kControl | F::deviceRightShift | F::deviceLeftControl),
          flags(60, kControl | F::deviceLeftControl), flags(59, 0)},
         {"press", "combination", "release"}},
        {"a key held before the press, its repeats and its release",
         HotkeyChoice::rightOption,
         {down(9), flags(61, altGr), repeat(9, altGr), up(9, altGr), flags(61, 0)},
         {"keystroke", "press", "release"}},
        {"escape cancels and makes no chord",
         HotkeyChoice::rightOption,
         {flags(61, altGr), down(53, altGr), flags(61, 0)},
         {"press", "cancel", "release"}},
        {"the other side's alt is no key of its own", HotkeyChoice::rightOption,
         {flags(58, kOption | F::deviceLeftAlternate), flags(61, kOption | F::deviceLeftAlternate | F::deviceRightAlternate),
          flags(61, kOption | F::deviceLeftAlternate), flags(58, 0)},
         {"press", "release"}},
    };
    for (const SequenceCase& c : cases) {
        EXPECT_EQ(run(c.choice, c.events), c.expected) << c.name;
        manager->uninstall();
        calls.clear();
    }
}

// Super and Shift are pressed on the left, which starts none of the hotkeys, so the same list
// holds for every choice. The V going down is a keystroke and then the insert; its repeat and its
// release add nothing.
TEST_F(HotkeyManagerTest, SuperShiftVIsInsertLastWhateverTheChoice) {
    constexpr std::uint64_t held = kCommand | kShift | F::deviceLeftCommand | F::deviceLeftShift;
    for (HotkeyChoice choice : allCases<HotkeyChoice>()) {
        EXPECT_EQ(run(choice, {flags(55, kCommand | F::deviceLeftCommand), flags(56, held), down(9, held),
                               repeat(9, held), up(9, held), flags(56, kCommand | F::deviceLeftCommand),
                               flags(55, 0)}),
                  (std::vector<std::string>{"keystroke", "insertLast"}))
            << rawValue(choice);
        // Another modifier held as well is no insert-last.
        EXPECT_EQ(run(choice, {down(9, held | kOption | F::deviceLeftAlternate)}), std::vector<std::string>{"keystroke"})
            << rawValue(choice);
        // The next choice starts from a manager with nothing installed.
        manager->uninstall();
    }
}

// No program types a V for the key: it is taken while installed, and given back at uninstall.
TEST_F(HotkeyManagerTest, SuperShiftVIsTakenFromTheOtherProgramsOnlyWhileInstalled) {
    // Key and modifiers as the source is asked to grab them. The masks are without a side, unlike
    // those in the events.
    const std::pair<std::int64_t, std::uint64_t> superShiftV{9, kCommand | kShift};
    manager->install(HotkeyChoice::rightOption);
    EXPECT_EQ(keys.grabbedKey(), superShiftV);
    // Installing over a running manager must end with the key still taken, although the old
    // installation goes away.
    manager->install(HotkeyChoice::leftControl);
    EXPECT_EQ(keys.grabbedKey(), superShiftV);
    EXPECT_FALSE(manager->insertLastKeyHeldElsewhere());
    manager->uninstall();
    EXPECT_EQ(keys.grabbedKey(), std::nullopt);

    // Nobody to insert for: nothing is taken.
    HotkeyManager bare(keys, queue, clock);
    // This manager has no onInsertLast. The number of grab calls is compared as well as the
    // grabbed key, so a grab that was taken and given back at once would also show.
    const int grabsBefore = keys.grabCalls();
    bare.install(HotkeyChoice::rightOption);
    EXPECT_EQ(keys.grabCalls(), grabsBefore);
    EXPECT_EQ(keys.grabbedKey(), std::nullopt);
}

TEST_F(HotkeyManagerTest, AKeyAnotherProgramHoldsIsLeftToItAndSaidOnce) {
    // Must exist before the first install, as the message is logged there.
    platform::ScopedLogCapture capture;
    constexpr std::uint64_t held = kCommand | kShift | F::deviceLeftCommand | F::deviceLeftShift;
    const std::vector<KeyEvent> superShiftV{flags(55, kCommand | F::deviceLeftCommand), flags(56, held),
                                            down(9, held), up(9, held)};
    // Counts over the whole capture, so the numbers below are running totals: 1 after two
    // installs, 2 after the key was ours for a while and then lost. The comparison adds 0 or 1 for
    // each message.
    const auto said = [&] {
        int count = 0;
        for (const auto& message : capture.messages())
            count += message == "Super+Shift+V is held by another program: insert-last is left to it";
        return count;
    };
    keys.setGrabResult(platform::KeyGrabResult::heldElsewhere);
    // The keystroke is still reported: the manager goes on watching the key and leaves out just
    // the insert.
    EXPECT_EQ(run(HotkeyChoice::rightOption, superShiftV), std::vector<std::string>{"keystroke"});
    EXPECT_TRUE(manager->insertLastKeyHeldElsewhere());
    // Installed again (another hotkey chosen): still held there, not said again.
    EXPECT_EQ(run(HotkeyChoice::leftControl, superShiftV), std::vector<std::string>{"keystroke"});
    EXPECT_EQ(said(), 1);
    manager->uninstall();
    // The mark belongs to an installation, so it goes with it, even though the fake would still
    // answer heldElsewhere.
    EXPECT_FALSE(manager->insertLastKeyHeldElsewhere());

    // Let go there: the key is ours and inserts.
    keys.setGrabResult(platform::KeyGrabResult::taken);
    EXPECT_EQ(run(HotkeyChoice::rightOption, superShiftV), (std::vector<std::string>{"keystroke", "insertLast"}));
    EXPECT_FALSE(manager->insertLastKeyHeldElsewhere());
    // Taken again later: said again, once.
    keys.setGrabResult(platform::KeyGrabResult::heldElsewhere);
    // No events are needed, because the grab is tried by the install itself. The second run meets
    // the same state and must not log again.
    run(HotkeyChoice::rightOption, {});
    run(HotkeyChoice::rightOption, {});
    EXPECT_EQ(said(), 2);

    // A keyboard without the key or Super: the key keeps working as it is watched, the others see it too.
    keys.setGrabResult(platform::KeyGrabResult::unavailable);
    // Differs from heldElsewhere in that no other program is known to act on the key, so inserting
    // does no double work and the mark stays off.
    EXPECT_EQ(run(HotkeyChoice::rightOption, superShiftV), (std::vector<std::string>{"keystroke", "insertLast"}));
    EXPECT_FALSE(manager->insertLastKeyHeldElsewhere());
}

// Held by another program at the start and let go later: tried again every few seconds and at a
// press of the key, until taken; the owner hears of each change of the mark, and nothing is tried
// once the key is ours or the hotkey is gone.
TEST_F(HotkeyManagerTest, AKeyAnotherProgramLetGoIsTriedAgainUntilTaken) {
    constexpr std::uint64_t held = kCommand | kShift | F::deviceLeftCommand | F::deviceLeftShift;
    // Built on the fixture's clock and declared outside the loop, so it outlives the managers that
    // schedule their tries on it.
    platform::ManualScheduler scheduler(clock);
    struct Case {
        const char* name;
        bool byPress;
    };
    for (const Case c : {Case{"the timer", false}, Case{"a press of the key", true}}) {
        SCOPED_TRACE(c.name);
        // A fresh manager for each way of getting the key back. The fixture's own one is not
        // installed in this test, so the grab counts come from this one alone.
        HotkeyManager retrying(keys, queue, clock, nullptr, &scheduler);
        wire(retrying);
        int changes = 0;
        retrying.onInsertLastKeyChanged = [&] { ++changes; };
        keys.setGrabResult(platform::KeyGrabResult::heldElsewhere);
        retrying.install(HotkeyChoice::rightOption);
        // The change callback is checked after a drain, like the other queued calls.
        queue.drain();
        EXPECT_TRUE(retrying.insertLastKeyHeldElsewhere());
        EXPECT_EQ(changes, 1);
        // Baseline for the retries: one interval later the count must be higher by exactly one,
        // and as the answer is still heldElsewhere the mark must not change.
        int grabs = keys.grabCalls();
        scheduler.advance(HotkeyManager::insertLastRetryInterval);
        EXPECT_EQ(keys.grabCalls(), grabs + 1) << "not tried again";
        EXPECT_TRUE(retrying.insertLastKeyHeldElsewhere());

        keys.setGrabResult(platform::KeyGrabResult::taken);
        if (c.byPress) {
            // Sent without moving the clock, so a grab here can come from the press and not from
            // the timer.
            keys.send(down(9, held));
        } else {
            scheduler.advance(HotkeyManager::insertLastRetryInterval);
        }
        queue.drain();
        EXPECT_FALSE(retrying.insertLastKeyHeldElsewhere());
        EXPECT_EQ(changes, 2);
        grabs = keys.grabCalls();
        // Three intervals would be room for three more tries; an unchanged count shows that the
        // timer ended with the success.
        scheduler.advance(HotkeyManager::insertLastRetryInterval * 3);
        EXPECT_EQ(keys.grabCalls(), grabs) << "tried again once taken";
        // Clears whatever the retaking press gave, so the next check is about one ordinary press
        // with the key in hand.
        calls.clear();
        keys.send(down(9, held));
        queue.drain();
        EXPECT_EQ(calls, (std::vector<std::string>{"keystroke", "insertLast"}));

        // Uninstalled while held elsewhere: no try comes after.
        keys.setGrabResult(platform::KeyGrabResult::heldElsewhere);
        retrying.install(HotkeyChoice::rightOption);
        retrying.uninstall();
        // Read after the uninstall, so tries made by the install do not count and a timer left
        // running would show.
        grabs = keys.grabCalls();
        scheduler.advance(HotkeyManager::insertLastRetryInterval * 2);
        EXPECT_EQ(keys.grabCalls(), grabs);
        calls.clear();
    }
}

// Control+Shift+V pastes in terminals and browsers: it is a keystroke like any other.
TEST_F(HotkeyManagerTest, ControlShiftVIsAnOrdinaryKeystroke) {
    constexpr std::uint64_t held = kControl | kShift | F::deviceRightControl | F::deviceLeftShift;
    // The same shape as insert-last with Control in the place of Super. The modifiers alone give
    // nothing, and the V gives its one keystroke.
    EXPECT_EQ(run(HotkeyChoice::rightOption, {flags(62, kControl | F::deviceRightControl), flags(56, held),
                                              down(9, held), up(9, held), flags(56, kControl | F::deviceRightControl),
                                              flags(62, 0)}),
              std::vector<std::string>{"keystroke"});
}

// While the tap is off a release could be missed, so the open hold is cancelled and not kept. The
// real release that follows then adds nothing, and the next press starts a new hold: press,
// cancel, press.
TEST_F(HotkeyManagerTest, ATapSwitchedOffWhileHeldCancelsAndIsEnabledAgain) {
    for (KeyEventType type : {KeyEventType::tapDisabledByTimeout, KeyEventType::tapDisabledByUserInput}) {
        const int enabledBefore = keys.enableCalls();
        EXPECT_EQ(run(HotkeyChoice::rightOption,
                      {flags(61, kOption | F::deviceRightAlternate), disabled(type), flags(61, 0),
                       flags(61, kOption | F::deviceRightAlternate)}),
                  (std::vector<std::string>{"press", "cancel", "press"}));
        EXPECT_TRUE(keys.enabled());
        // Once at install, once after the switch-off.
        EXPECT_EQ(keys.enableCalls() - enabledBefore, 2);
        // The last event was a press, so the hold is open and the uninstall below adds a cancel
        // that has to be cleared.
        EXPECT_TRUE(manager->held());
        manager->uninstall();
        calls.clear();
    }
}

// The list is read right after uninstall, without a drain, so the cancel must be made directly and
// not queued. The press is missing from the list because run() already returned and cleared it.
TEST_F(HotkeyManagerTest, UninstallWhileHeldCancelsOnceAtOnce) {
    run(HotkeyChoice::rightShift, {flags(60, kShift | F::deviceRightShift)});
    ASSERT_TRUE(manager->held());
    manager->uninstall();
    EXPECT_EQ(calls, std::vector<std::string>{"cancel"});
    EXPECT_FALSE(manager->held());
    EXPECT_FALSE(manager->isInstalled());
    EXPECT_EQ(keys.liveTaps(), 0);
    // A second uninstall and a late release must both stay silent: drain() returns the number of
    // calls it ran, and that has to be 0.
    manager->uninstall();
    keys.send(flags(60, 0));
    EXPECT_EQ(queue.drain(), 0u);
    EXPECT_EQ(calls, std::vector<std::string>{"cancel"});
}

TEST_F(HotkeyManagerTest, UninstallWithNothingInstalledDoesNothing) {
    manager->uninstall();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(queue.pendingCount(), 0u);
    // Before any install the choice reads as fn.
    EXPECT_EQ(manager->choice(), HotkeyChoice::fn);
}

// The first press is queued and not drained here, so the list holds just the cancel that the
// second install makes directly. Two taps are created in all, and one is left alive.
TEST_F(HotkeyManagerTest, InstallReplacesTheTapAndWatchesKeyAndFlagEvents) {
    manager->install(HotkeyChoice::rightOption);
    keys.send(flags(61, kOption | F::deviceRightAlternate));
    manager->install(HotkeyChoice::rightShift);
    // The old choice's press was dealt with before the new tap came.
    EXPECT_EQ(calls, std::vector<std::string>{"cancel"});
    EXPECT_EQ(keys.liveTaps(), 1);
    EXPECT_EQ(keys.createdTaps(), 2);
    // 0x1C00 is 0x400 + 0x800 + 0x1000: three bits, one for each event type watched. A change in
    // the watched types has to be made here too.
    EXPECT_EQ(keys.lastEventMask(), 0x1C00u);
    EXPECT_EQ(manager->choice(), HotkeyChoice::rightShift);
    EXPECT_FALSE(manager->held());
}

// By the time the tap is refused, the old hold is cancelled, the old tap is gone and the new
// choice is stored. The caller gets the exception, and a later install works without any clean-up.
TEST_F(HotkeyManagerTest, RefusedTapLeavesNothingInstalledWithTheNewChoice) {
    EXPECT_EQ(run(HotkeyChoice::rightOption, {flags(61, kOption | F::deviceRightAlternate)}),
              std::vector<std::string>{"press"});
    keys.setRefusing(true);
    try {
        manager->install(HotkeyChoice::leftControl);
        // Reached when install does not throw; without it a silent success would pass.
        FAIL() << "install succeeded";
    } catch (const TavrinError& error) {
        // Compares the whole text, so a new wording has to be changed here as well.
        EXPECT_EQ(error, TavrinError::message("Globální klávesa není dostupná. Povolte Přístupnost a čtení klávesnice."));
    }
    EXPECT_FALSE(manager->isInstalled());
    EXPECT_EQ(keys.liveTaps(), 0);
    EXPECT_EQ(manager->choice(), HotkeyChoice::leftControl);
    EXPECT_EQ(calls, std::vector<std::string>{"cancel"});
    keys.setRefusing(false);
    calls.clear();
    EXPECT_EQ(run(HotkeyChoice::leftControl, {flags(59, kControl | F::deviceLeftControl)}),
              std::vector<std::string>{"press"});
}

// The stamp is taken when the key event arrives and not when the callback runs. The release comes
// 250 ms after the press at 1000.0 and so carries 1000.25, although three more seconds pass before
// the drain.
TEST_F(HotkeyManagerTest, PressAndReleaseCarryTheUptimeOfTheStateChange) {
    std::vector<double> times;
    manager->onPress = [&](double t) { times.push_back(t); };
    // The minus sign marks a release, so one list shows both the order and the kind.
    manager->onRelease = [&](double t) { times.push_back(-t); };
    manager->install(HotkeyChoice::rightCommand);
    keys.send(flags(54, kCommand | F::deviceRightCommand));
    clock.advance(std::chrono::milliseconds(250));
    keys.send(flags(54, 0));
    clock.advance(std::chrono::seconds(3));
    EXPECT_TRUE(times.empty());
    queue.drain();
    EXPECT_EQ(times, (std::vector<double>{1000.0, -1000.25}));
}

// The press and the cancel of Escape are still queued when the manager is destroyed. The queue
// runs both entries, but they must notice that the manager is gone and call nothing. Destroying it
// during a hold makes no cancel of its own either, unlike uninstall.
TEST_F(HotkeyManagerTest, CallbacksQueuedBeforeTheManagerWentDoNothing) {
    manager->install(HotkeyChoice::rightOption);
    keys.send(flags(61, kOption | F::deviceRightAlternate));
    keys.send(down(53));
    ASSERT_EQ(queue.pendingCount(), 2u);
    manager.reset();
    EXPECT_EQ(keys.liveTaps(), 0);
    EXPECT_EQ(queue.drain(), 2u);
    EXPECT_TRUE(calls.empty());
}

// Three calls are queued: keystroke, press and release. The first finds its field empty at its
// turn and is skipped, and the others still run. onToggle is wired by the fixture, so a toggle
// would appear in the list.
TEST_F(HotkeyManagerTest, CallbacksEmptiedBeforeTheirTurnAreSkippedAndToggleIsNeverCalled) {
    manager->install(HotkeyChoice::controlOptionSpace);
    for (const KeyEvent& event : {flags(59, kControl | F::deviceLeftControl),
                                  flags(58, kControl | kOption | F::deviceLeftControl),
                                  down(49, kControl | kOption | F::deviceLeftControl), flags(59, 0)}) {
        keys.send(event);
    }
    // Queued already; the field is read when the call's turn comes.
    manager->onKeystroke = nullptr;
    queue.drain();
    EXPECT_EQ(calls, (std::vector<std::string>{"press", "release"}));
}

TEST_F(HotkeyManagerTest, OnlyFlagChangesAreLogged) {
    // The records are made at debug level, so the minimum is lowered for the length of this test.
    platform::ScopedMinimumLogLevel level(platform::LogLevel::debug);
    platform::ScopedLogCapture capture;
    run(HotkeyChoice::rightOption, {down(0), up(0), flags(61, kOption | F::deviceRightAlternate), down(3),
                                    flags(58, kOption | F::deviceLeftAlternate | F::deviceRightAlternate)});
    const auto records = capture.records();
    // Five events give two records: the key-downs and the key-up leave no trace in the log,
    // whether the hotkey is held or not.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].subsystem, "cz.tavrin.dictation.poc");
    EXPECT_EQ(records[0].category, "hotkey");
    EXPECT_EQ(records[0].level, platform::LogLevel::debug);
    // held is the state before the event, so it is false here although this very event starts the
    // hold; the second record, sent during that hold, says true.
    EXPECT_EQ(records[0].message, "flagsChanged keycode=61 flags=0x<private> held=false down=true");
    EXPECT_EQ(records[1].message, "flagsChanged keycode=58 flags=0x<private> held=true down=true");
}

// MARK: the masking key

class MaskingKeyTest : public HotkeyManagerTest {
protected:
    // The base constructor has already made and wired a manager without a poster. Replacing it
    // loses those callbacks, so the new one is wired again. The poster is a member and thus ready
    // before this body runs.
    MaskingKeyTest() {
        manager = std::make_unique<HotkeyManager>(keys, queue, clock, &poster);
        wire(*manager);
    }

    // Sends the events, then asks for the mask as the controller does once the press is handled.
    bool maskAfter(const std::vector<KeyEvent>& events) {
        for (const KeyEvent& event : events) keys.send(event);
        queue.drain();
        // True means that a masking key was posted for this hold. The caller must have installed a
        // choice first, as this helper does not.
        return manager->maskHeldModifier();
    }

    platform::FakeKeyEventPoster poster{clock};
};

// Walks each choice through two holds. Asking is refused before the press, a second time in one
// hold and after the release, and granted once in each hold.
TEST_F(MaskingKeyTest, EachModifierHotkeyHoldIsMaskedOnceAndOnlyWhileHeld) {
    struct Case {
        HotkeyChoice choice;
        KeyEvent press;
        KeyEvent release;
    };
    const std::vector<Case> cases = {
        {HotkeyChoice::rightOption, flags(61, kOption | F::deviceRightAlternate), flags(61, 0)},
        {HotkeyChoice::rightCommand, flags(54, kCommand | F::deviceRightCommand), flags(54, 0)},
        {HotkeyChoice::rightShift, flags(60, kShift | F::deviceRightShift), flags(60, 0)},
        {HotkeyChoice::leftControl, flags(59, kControl | F::deviceLeftControl), flags(59, 0)},
        {HotkeyChoice::fn, flags(63, kFn), flags(63, 0)},
    };
    for (const Case& c : cases) {
        manager->install(c.choice);
        // The poster keeps its list across the choices, so the count is taken relative to this.
        // Two holds must add exactly two keys, which also shows that the refused requests posted
        // nothing.
        const std::size_t before = poster.maskingKeys().size();
        EXPECT_FALSE(manager->maskHeldModifier()) << rawValue(c.choice) << ": nothing is held";
        EXPECT_TRUE(maskAfter({c.press})) << rawValue(c.choice);
        EXPECT_FALSE(manager->maskHeldModifier()) << rawValue(c.choice) << ": a second time in one hold";
        EXPECT_FALSE(maskAfter({c.release})) << rawValue(c.choice) << ": after the release";
        // The next hold is a new one.
        EXPECT_TRUE(maskAfter({c.press})) << rawValue(c.choice);
        keys.send(c.release);
        queue.drain();
        EXPECT_EQ(poster.maskingKeys().size() - before, 2u) << rawValue(c.choice);
        manager->uninstall();
    }
}

TEST_F(MaskingKeyTest, AHotkeyWithARealKeyOrAnotherKeyDuringTheHoldIsNotMasked) {
    constexpr std::uint64_t rightAlt = kOption | F::deviceRightAlternate;
    manager->install(HotkeyChoice::controlOptionSpace);
    // The space is a key the applications see, so this hold needs no mask. The ASSERT that follows
    // makes sure the refusal is not just due to a missing hold.
    EXPECT_FALSE(maskAfter({flags(59, kControl | F::deviceLeftControl),
                            flags(58, kControl | kOption | F::deviceLeftControl | F::deviceLeftAlternate),
                            down(49, kControl | kOption | F::deviceLeftControl | F::deviceLeftAlternate)}));
    ASSERT_TRUE(manager->held());
    manager->uninstall();

    // AltGr+V types "@": the applications saw a combination, and it is typing.
    manager->install(HotkeyChoice::rightOption);
    // The V is already up again when the mask is asked for; that it went down during the hold is
    // enough to refuse.
    EXPECT_FALSE(maskAfter({flags(61, rightAlt), down(9, rightAlt), up(9, rightAlt)}));
    // Releases, starts a new hold and adds the left shift, so a modifier spoils the hold as a
    // letter does.
    EXPECT_FALSE(maskAfter({flags(61, 0), flags(61, rightAlt), flags(56, rightAlt | kShift | F::deviceLeftShift)}));
    // A hold without another key is masked again.
    EXPECT_TRUE(maskAfter({flags(56, rightAlt), flags(61, 0), flags(61, rightAlt)}));
    // Of the four requests in this test just the last one posted a key.
    EXPECT_EQ(poster.maskingKeys().size(), 1u);
}

// The one try of a hold is used up even when posting fails.
TEST_F(MaskingKeyTest, AKeyThatCannotBeSentIsNotTriedAgainInTheSameHold) {
    manager->install(HotkeyChoice::rightOption);
    poster.refusesPost = true;
    EXPECT_FALSE(maskAfter({flags(61, kOption | F::deviceRightAlternate)}));
    // Posting would work again from here, so a second refusal can come just from the manager
    // remembering its try.
    poster.refusesPost = false;
    EXPECT_FALSE(manager->maskHeldModifier());
    EXPECT_TRUE(poster.maskingKeys().empty());

    // Without a poster nothing is masked at all.
    HotkeyManager bare(keys, queue, clock);
    bare.install(HotkeyChoice::rightOption);
    keys.send(flags(61, 0));
    keys.send(flags(61, kOption | F::deviceRightAlternate));
    queue.drain();
    // Makes sure the hold is open, so the refusal below comes from the missing poster.
    ASSERT_TRUE(bare.held());
    EXPECT_FALSE(bare.maskHeldModifier());
}

}  // namespace
}  // namespace velmar
