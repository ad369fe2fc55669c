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
    controller->cancel();
    settle();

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

}  // namespace
}  // namespace velmar::controllertest
