#include "app/controller/app_controller.h"

#include <gtest/gtest.h>

#include "app/controller/testing/app_controller_harness.h"

namespace velmar::controllertest {
namespace {

using platform::KeyEvent;
using platform::KeyEventType;
namespace F = platform::KeyEventFlags;

constexpr std::uint64_t kRightAlt = F::maskAlternate | F::deviceRightAlternate;

// The hotkey through the real hotkey manager and the keyboard of the harness: what the
// applications see of the held key is what matters here.
class HotkeyMaskTest : public AppControllerHarness {
protected:
    HotkeyMaskTest() {
        settings->setHandsFreeEnabled(true);
        make().start();
        settle();
    }

    void send(const KeyEvent& event) { keys.send(event); }
    void pressRightAlt() {
        send({KeyEventType::flagsChanged, 61, 0, kRightAlt});
        settle();
    }
    void releaseRightAlt() {
        send({KeyEventType::flagsChanged, 61, 0, 0});
        settle();
    }
    std::size_t masks() const { return keyPoster.maskingKeys().size(); }
};

TEST_F(HotkeyMaskTest, AHeldDictationIsMaskedOnceAfterItStarted) {
    ASSERT_EQ(keys.liveTaps(), 1);
    pressRightAlt();
    advance(AppController::typingWindow);
    ASSERT_TRUE(controller->activeID());
    EXPECT_EQ(masks(), 1u);
    sendChunk();
    advance(1.0);
    EXPECT_EQ(masks(), 1u);
    releaseRightAlt();
    EXPECT_EQ(masks(), 1u);
    EXPECT_FALSE(controller->capturing());
}

TEST_F(HotkeyMaskTest, EveryPressOfAHandsFreeDictationIsMaskedBeforeItsRelease) {
    // The tap, the second press that locks, and the press that stops: each release of them
    // would be a lone Alt.
    pressRightAlt();
    advance(0.1);
    releaseRightAlt();
    EXPECT_EQ(masks(), 1u);
    advance(0.1);
    pressRightAlt();
    ASSERT_TRUE(controller->handsFree());
    EXPECT_EQ(masks(), 2u);
    advance(0.1);
    releaseRightAlt();
    sendChunk();
    advance(2.0);
    pressRightAlt();
    EXPECT_FALSE(controller->capturing());
    EXPECT_EQ(masks(), 3u);
    releaseRightAlt();
    EXPECT_EQ(masks(), 3u);
}

TEST_F(HotkeyMaskTest, APressNoDictationTookOrThatTypedIsNotMasked) {
    // Refused: signed out in account mode.
    settings->setCredentialMode(CredentialMode::account);
    account.setPhase({AccountPhase::Kind::codeSent, "a@b.cz"});
    settle();
    pressRightAlt();
    advance(AppController::typingWindow);
    ASSERT_EQ(controller->lastError(), std::string(AppController::signInPrompt));
    EXPECT_FALSE(controller->activeID());
    releaseRightAlt();
    EXPECT_EQ(masks(), 0u);
    settings->setCredentialMode(CredentialMode::developerKey);
    settle();

    // AltGr+V: the V went down before the press was handled, the applications saw a
    // combination.
    send({KeyEventType::flagsChanged, 61, 0, kRightAlt});
    send({KeyEventType::keyDown, 9, 0, kRightAlt});
    send({KeyEventType::keyUp, 9, 0, kRightAlt});
    settle();
    EXPECT_EQ(masks(), 0u);
    releaseRightAlt();

    // A hotkey with a real key is seen as a combination anyway.
    settings->setHotkey(HotkeyChoice::controlOptionSpace);
    settle();
    constexpr std::uint64_t controlOption = F::maskControl | F::maskAlternate | F::deviceLeftControl |
                                            F::deviceLeftAlternate;
    send({KeyEventType::flagsChanged, 59, 0, F::maskControl | F::deviceLeftControl});
    send({KeyEventType::flagsChanged, 58, 0, controlOption});
    send({KeyEventType::keyDown, 49, 0, controlOption});
    settle();
    ASSERT_TRUE(controller->activeID());
    EXPECT_EQ(masks(), 0u);
}

// A press of the hotkey that another key follows while it is held types a character (AltGr+V is
// "@" on a Czech keyboard): it must leave no trace at all.
class HotkeyChordTest : public HotkeyMaskTest {
protected:
    void typeAltGrV(double lead) {
        send({KeyEventType::flagsChanged, 61, 0, kRightAlt});
        settle();
        advance(lead);
        send({KeyEventType::keyDown, 9, 0, kRightAlt});
        send({KeyEventType::keyUp, 9, 0, kRightAlt});
        settle();
    }
    // Everything a user could see, hear or find afterwards.
    void expectNoTrace(const std::string& name) {
        EXPECT_FALSE(controller->activeID()) << name;
        EXPECT_EQ(controller->state(), DictationState::idle) << name;
        EXPECT_EQ(states, std::vector<std::string>{}) << name;
        EXPECT_EQ(overlay.calls, std::vector<std::string>{}) << name;
        EXPECT_TRUE(soundPlayer->plays().empty()) << name;
        EXPECT_TRUE(madeProviders.empty()) << name;
        EXPECT_TRUE(history->entries().empty()) << name;
        EXPECT_TRUE(latency->records().empty()) << name;
        EXPECT_FALSE(controller->lastError()) << name;
        EXPECT_TRUE(windows.shown.empty()) << name;
        EXPECT_FALSE(controller->handsFree()) << name;
        EXPECT_TRUE(controller->offlineQueue().empty()) << name;
        // The microphone that listened from the press is closed again.
        EXPECT_EQ(audio.stops, static_cast<int>(audio.starts.size())) << name;
    }
    void watchStates() {
        QObject::connect(controller.get(), &AppController::stateChanged,
                         [this] { states.emplace_back(rawValue(controller->state())); });
    }
    std::vector<std::string> states;
};

TEST_F(HotkeyChordTest, TypingWithTheHotkeyAsAltGrLeavesNoTrace) {
    watchStates();
    struct Case {
        const char* name;
        std::function<void()> type;
    };
    const std::vector<Case> cases = {
        {"a quick chord", [&] { typeAltGrV(0.05); releaseRightAlt(); }},
        {"a slow chord held on", [&] { typeAltGrV(AppController::typingWindow - 0.05); advance(1.0); releaseRightAlt(); }},
        {"the key down before the press was handled",
         [&] {
             send({KeyEventType::flagsChanged, 61, 0, kRightAlt});
             send({KeyEventType::keyDown, 9, 0, kRightAlt});
             settle();
             releaseRightAlt();
         }},
        // Quicker than a tap, twice within the double-tap window: no hands-free lock.
        {"two quick chords",
         [&] {
             typeAltGrV(0.02);
             advance(0.05);
             releaseRightAlt();
             advance(0.1);
             typeAltGrV(0.02);
             releaseRightAlt();
         }},
        {"another modifier with it",
         [&] {
             send({KeyEventType::flagsChanged, 61, 0, kRightAlt});
             settle();
             advance(0.1);
             send({KeyEventType::flagsChanged, 56, 0, kRightAlt | F::maskShift | F::deviceLeftShift});
             send({KeyEventType::flagsChanged, 56, 0, kRightAlt});
             settle();
             releaseRightAlt();
         }},
    };
    // Signed out in account mode too: the sign-in prompt is for a dictation, not for typing; and
    // offline, where a hold goes into the queue.
    const std::vector<std::pair<std::string, std::function<void()>>> situations = {
        {"", [] {}},
        {", signed out",
         [&] {
             settings->setCredentialMode(CredentialMode::account);
             account.setPhase({AccountPhase::Kind::signedOut, ""});
         }},
        {", offline",
         [&] {
             settings->setCredentialMode(CredentialMode::developerKey);
             controller->applyNetworkState(false);
         }},
    };
    for (const auto& [situation, enter] : situations) {
        enter();
        settle();
        for (const Case& c : cases) {
            const std::string name = std::string(c.name) + situation;
            c.type();
            // Nothing comes later either: no pending tap, no window that shows the press.
            advance(1.0);
            expectNoTrace(name);
        }
    }
}

TEST_F(HotkeyChordTest, AHoldAloneShowsAfterTheWindowWithTheAudioSinceThePress) {
    watchStates();
    pressRightAlt();
    // Listening, unseen.
    ASSERT_EQ(audio.starts.size(), 1u);
    sendChunk();
    advance(AppController::typingWindow - 0.05);
    sendChunk();
    EXPECT_FALSE(controller->activeID());
    EXPECT_TRUE(states.empty());
    EXPECT_TRUE(overlay.calls.empty());
    EXPECT_TRUE(soundPlayer->plays().empty());

    advance(0.05);
    ASSERT_TRUE(controller->capturing());
    EXPECT_EQ(states, (std::vector<std::string>{"arming", "recording"}));
    EXPECT_EQ(soundPlayer->plays().size(), 1u);
    EXPECT_EQ(madeProviders.size(), 1u);
    // The microphone was not started again: the chunks from before the cue go to the service.
    EXPECT_EQ(audio.starts.size(), 1u);
    sendChunk();
    EXPECT_EQ(provider->sent.size(), 3u);
    // The press time counts: the recording is as long as the hold.
    EXPECT_EQ(controller->record().hotkey_to_recording_ms, 0.0);
    // A key typed later is typing into the dictation's field, not a chord.
    send({KeyEventType::keyDown, 9, 0, kRightAlt});
    settle();
    EXPECT_TRUE(controller->capturing());
    advance(1.0);
    releaseRightAlt();
    EXPECT_FALSE(controller->capturing());
    EXPECT_EQ(historyOutcomes(), std::vector<std::string>{"success"});
}

TEST_F(HotkeyChordTest, AReleaseAloneWithinTheWindowIsADictationAfterAll) {
    // A tap: shown at its release, then thrown away unless a second press follows.
    pressRightAlt();
    advance(0.1);
    releaseRightAlt();
    EXPECT_TRUE(controller->activeID());
    EXPECT_EQ(soundPlayer->plays().size(), 1u);
    advance(AppController::doubleTapWindow + 0.01);
    EXPECT_FALSE(controller->activeID());
    EXPECT_EQ(latency->records().back().outcome, "accidental");

    // A double tap locks hands-free mode.
    pressRightAlt();
    advance(0.1);
    releaseRightAlt();
    advance(0.1);
    pressRightAlt();
    EXPECT_TRUE(controller->handsFree());
    advance(0.1);
    releaseRightAlt();
    advance(AppController::typingWindow);
    EXPECT_TRUE(controller->handsFree());
    EXPECT_TRUE(controller->capturing());
    controller->cancel();
    settle();

    // A tap and then a chord: the second press was typing, the tap ends as a tap.
    pressRightAlt();
    advance(0.1);
    releaseRightAlt();
    advance(0.1);
    typeAltGrV(0.05);
    EXPECT_FALSE(controller->activeID());
    EXPECT_FALSE(controller->handsFree());
    EXPECT_EQ(latency->records().back().outcome, "accidental");
    releaseRightAlt();
    // The next press starts afresh, it is no second tap.
    pressRightAlt();
    advance(AppController::typingWindow);
    EXPECT_TRUE(controller->capturing());
    EXPECT_FALSE(controller->handsFree());
}

TEST_F(HotkeyChordTest, OfflineTheHoldKeepsTheAudioSinceThePressToo) {
    controller->applyNetworkState(false);
    settle();
    pressRightAlt();
    ASSERT_EQ(audio.starts.size(), 1u);
    sendChunk();
    advance(AppController::typingWindow);
    ASSERT_TRUE(controller->offlineCapturing());
    EXPECT_EQ(audio.starts.size(), 1u);
    sendChunk();
    advance(0.5);
    releaseRightAlt();
    ASSERT_EQ(controller->offlineQueue().size(), 1u);
    EXPECT_EQ(controller->offlineQueue().front().pcm.size(), 6400u);
}

// The release of a key held into a sleep or away from the session may never come.
TEST_F(HotkeyChordTest, EscapeSleepOrASessionSwitchDuringTheWindowDropThePressUnseen) {
    watchStates();
    const std::vector<std::pair<std::string, std::function<void()>>> interruptions = {
        {"escape", [&] { send({KeyEventType::keyDown, 53, 0, kRightAlt}); }},
        {"sleep", [&] { workspaceEvents.sleep(); }},
        {"session switch", [&] { workspaceEvents.resignSession(); }},
    };
    for (const auto& [name, interrupt] : interruptions) {
        pressRightAlt();
        advance(0.1);
        interrupt();
        settle();
        advance(1.0);
        releaseRightAlt();
        advance(1.0);
        expectNoTrace(name);
    }
}

// The end of the dictation resets the gesture, so a press that waited for it would never see its
// release: it takes nothing, as any press during a running dictation.
TEST_F(HotkeyChordTest, APressWhileTheLastTextGoesInArmsNothingWhenThatDictationEnds) {
    insertion.during = [this] { controller->handlePress(now()); };
    pressRightAlt();
    advance(AppController::typingWindow);
    sendChunk();
    advance(0.5);
    releaseRightAlt();
    ASSERT_EQ(historyOutcomes(), std::vector<std::string>{"success"});
    advance(1.0);
    EXPECT_FALSE(controller->activeID());
    EXPECT_EQ(audio.starts.size(), 1u);
    controller->handleRelease(now());
    settle();
    EXPECT_FALSE(controller->activeID());
    EXPECT_EQ(historyOutcomes(), std::vector<std::string>{"success"});
}

// A failure while the key is still held: the user is still talking and must see it.
class HeldFailureTest : public AppControllerHarness {
protected:
    HeldFailureTest() {
        make().start();
        settle();
    }
    // The overlay's last word.
    std::string shown() const { return overlay.calls.empty() ? "" : overlay.calls.back(); }
};

TEST_F(HeldFailureTest, TheFailureStaysOnTheOverlayUntilTheReleaseAndHidesAsUsualFromThere) {
    provider->startFailure = "Služba odmítla klíč.";
    press();
    sendChunk();
    ASSERT_EQ(controller->state(), DictationState::error);
    EXPECT_EQ(controller->lastError(), "Služba odmítla klíč.");
    EXPECT_EQ(shown(), "recording error 0.00");
    advance(AppController::errorDisplay * 3);
    EXPECT_EQ(controller->state(), DictationState::error);
    EXPECT_EQ(shown(), "recording error 0.00");

    controller->handleRelease(now());
    settle();
    EXPECT_FALSE(controller->activeID());
    advance(AppController::errorDisplay - 0.05);
    EXPECT_EQ(controller->state(), DictationState::error);
    advance(0.1);
    EXPECT_EQ(controller->state(), DictationState::idle);
    EXPECT_EQ(shown(), "idle");
}

TEST_F(HeldFailureTest, AFailureWithTheKeyUpHidesAfterTheUsualTime) {
    // Hands-free: the key went up long before the failure.
    settings->setHandsFreeEnabled(true);
    provider->allowStart = false;
    pressFor(0.05);
    advance(0.1);
    pressFor(0.05);
    ASSERT_TRUE(controller->handsFree());
    provider->startFailure = "Služba odmítla klíč.";
    provider->releaseStart();
    settle();
    sendChunk();
    ASSERT_EQ(controller->state(), DictationState::error);
    advance(AppController::errorDisplay + 0.05);
    EXPECT_EQ(controller->state(), DictationState::idle);

    // Held, then cancelled by the keyboard (a switched-off tap reports the key as gone).
    provider->startFailure = "Služba odmítla klíč.";
    press();
    sendChunk();
    ASSERT_EQ(controller->state(), DictationState::error);
    advance(AppController::errorDisplay * 2);
    EXPECT_EQ(controller->state(), DictationState::error);
    controller->cancel();
    settle();
    advance(AppController::errorDisplay + 0.05);
    EXPECT_EQ(controller->state(), DictationState::idle);
}

}  // namespace
}  // namespace velmar::controllertest
