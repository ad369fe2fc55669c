/*
 * Checks the controller's recording, card, toast, nudge and companion behaviour through the model,
 * the panel and the pasteboard that the harness exposes. Time moves only by advance, so the timing
 * tests stop just before a deadline and then step just past it. PresentationTest cases first
 * choose a style, mostly the floating idle one, while ResultCardTest starts each case with a card
 * already up. User actions arrive either as controller calls or through the model's callbacks.
 */
#include <chrono>
#include <QSignalSpy>

#include "app/overlay/overlay_controller.h"
#include "app/overlay/testing/overlay_controller_harness.h"

namespace velmar {
namespace {

using PresentationTest = OverlayControllerHarness;
using Mode = OverlayModel::Mode;

// The second pair of checks matters most: a toast that had been queued during the recording would
// turn up after the return to idle.
TEST_F(PresentationTest, AToastWhileRecordingIsDroppedForGood) {
    showFloatingIdle();
    controller->showRecording(DictationState::recording, 0.2f, false);
    controller->showToast(makeToast());
    EXPECT_FALSE(model().toast());
    controller->returnToIdle();
    advance(1);
    EXPECT_FALSE(model().toast());
    EXPECT_FALSE(model().nudgeVisible());
}

// The nudge is refused because the mode is card, not idle.
TEST_F(PresentationTest, ANudgeWhileACardIsShownIsDropped) {
    showFloatingIdle();
    controller->showResult("Ahoj");
    controller->showNudge("Tip", false, NudgeAction::dictate);
    EXPECT_FALSE(model().nudgeVisible());
}

TEST_F(PresentationTest, ToastsLiveTheirLife) {
    struct Case {
        bool compact;
        double life;
    };
    // The values repeat the compact and ordinary lives; 2.4 s becomes 2400 ms for the comparison
    // with the end time.
    for (const Case& c : {Case{true, 2.4}, Case{false, 6.0}}) {
        SCOPED_TRACE(c.life);
        make();
        showFloatingIdle();
        controller->showToast(makeToast(c.compact));
        EXPECT_EQ(model().toastEnd(), clock.wallNow() + std::chrono::milliseconds(static_cast<int>(c.life * 1000)));
        // Still visible 0.01 s before the end, gone 0.01 s after it.
        advance(c.life - 0.01);
        EXPECT_TRUE(model().nudgeVisible());
        advance(0.02);
        EXPECT_FALSE(model().nudgeVisible());
        EXPECT_FALSE(model().toast());
    }
}

TEST_F(PresentationTest, HoveringFreezesTheToastAndLeavingResumesIt) {
    showFloatingIdle();
    controller->showToast(makeToast());
    advance(2.8);  // 3.2 s left
    controller->handleHover(true);
    EXPECT_FALSE(model().toastEnd());
    // The fraction is measured against the whole life of 6 s, not against what was left when the
    // countdown last started.
    EXPECT_NEAR(model().toastFraction(), 3.2 / 6.0, 1e-6);
    controller->handleHover(true);  // again without leaving: nothing changes
    EXPECT_NEAR(controller->toastRemaining(), 3.2, 1e-6);
    // Ten seconds is well past the 3.2 s left, so a timer that survived the pause would show here.
    advance(10);
    EXPECT_TRUE(model().nudgeVisible());
    controller->handleHover(false);
    // The countdown goes on from 3.2 s instead of starting over: visible at 3.19 s, hidden at 3.21
    // s.
    advance(3.19);
    EXPECT_TRUE(model().nudgeVisible());
    advance(0.02);
    EXPECT_FALSE(model().nudgeVisible());
}

TEST_F(PresentationTest, AToastAboutToEndGetsAnotherEightHundredMilliseconds) {
    showFloatingIdle();
    controller->showToast(makeToast());
    // Leaves 0.4 s of the 6 s, which the pause raises to the 0.8 s minimum.
    advance(5.6);
    controller->handleHover(true);
    controller->handleHover(false);
    advance(0.79);
    EXPECT_TRUE(model().nudgeVisible());
    advance(0.02);
    EXPECT_FALSE(model().nudgeVisible());
}

TEST_F(PresentationTest, TheToastsPrimaryHidesFirstThenRunsOnce) {
    showFloatingIdle();
    std::vector<bool> visibleWhenRun;
    controller->showToast(makeToast(), [&] { visibleWhenRun.push_back(model().nudgeVisible()); });
    model().onToastPrimary();
    // The second tap finds no stored action, because hiding after the first one cleared it, hence
    // a single entry in the list. That entry is false as the pill was already hidden when the
    // action ran.
    model().onToastPrimary();
    EXPECT_EQ(visibleWhenRun, std::vector<bool>{false});

    controller->showToast(makeToast());  // no secondary action: only hides
    model().onToastSecondary();
    EXPECT_FALSE(model().nudgeVisible());
}

TEST_F(PresentationTest, ANudgeHidesAfterFourSecondsUnlessReplaced) {
    showFloatingIdle();
    controller->showNudge("Tip", false, NudgeAction::dictate);
    advance(3.99);
    EXPECT_TRUE(model().nudgeVisible());
    advance(0.02);
    EXPECT_FALSE(model().nudgeVisible());

    controller->showNudge("Tip", false, NudgeAction::dictate);
    advance(3);
    // Replaces the first nudge 3 s into its 4 s. Its timer would have fired at 4 s, but the pill
    // is still there at 6 s and goes at 7 s, four seconds after the replacement.
    controller->showSilentMicNudge();
    EXPECT_EQ(model().nudgeText(), QStringLiteral("Neslyším vás – zkontrolujte mikrofon."));
    EXPECT_TRUE(model().nudgeNarrow());
    advance(3);
    EXPECT_TRUE(model().nudgeVisible());
    advance(1.01);
    EXPECT_FALSE(model().nudgeVisible());
}

TEST_F(PresentationTest, AToastReplacesANudgeAndItsTimer) {
    showFloatingIdle();
    controller->showNudge("Tip", false, NudgeAction::dictate);
    // The nudge would end at 4 s. The toast shown at 3 s has to outlive that, so it is checked at
    // 5 s and expected gone at 9.01 s, just past its own 6 s.
    advance(3);
    controller->showToast(makeToast());
    advance(2);
    EXPECT_TRUE(model().toast());
    advance(4.01);
    EXPECT_FALSE(model().nudgeVisible());
}

TEST_F(PresentationTest, TappingANudgeHidesItAndActsByItsAction) {
    showFloatingIdle();
    int dictates = 0;
    int settings = 0;
    int accounts = 0;
    controller->onNudgeDictate = [&] { ++dictates; };
    controller->onNudgeOpenSettings = [&] { ++settings; };
    controller->onNudgeOpenAccount = [&] { ++accounts; };
    for (NudgeAction action :
         {NudgeAction::none, NudgeAction::dictate, NudgeAction::openSettings, NudgeAction::openAccount}) {
        controller->showNudge("Tip", false, action);
        // The same callback is raised for every action; which handler runs follows from the action
        // the nudge was shown with. With none, the nudge only hides.
        model().onNudgeDictate();
        EXPECT_FALSE(model().nudgeVisible());
    }
    EXPECT_EQ(dictates, 1);
    EXPECT_EQ(settings, 1);
    EXPECT_EQ(accounts, 1);
}

// Guards the early return in hideNudge: clearing an absent toast must not reach the model, or
// listeners would be notified for nothing.
TEST_F(PresentationTest, HideNudgeWithoutAPillWritesNothing) {
    showFloatingIdle();
    QSignalSpy spy(&model(), &OverlayModel::toastChanged);
    controller->hideNudge();
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(PresentationTest, RecordingTwiceIsShownAndPlacedOnce) {
    showFloatingIdle();
    int shown = 0;
    controller->onDictationShown = [&] { ++shown; };
    controller->showRecording(DictationState::recording, 0.1f, false);
    EXPECT_EQ(model().mode(), Mode::active);
    // Stands for text that arrived during the dictation; the second showRecording is an update,
    // not a start, and must keep it while still taking the new level and hands-free state.
    model().setTranscript(QStringLiteral("partial"));
    controller->showRecording(DictationState::recording, 0.5f, true);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(model().transcript(), QStringLiteral("partial"));
    EXPECT_EQ(model().level(), 0.5f);
    EXPECT_TRUE(model().handsFree());
}

TEST_F(PresentationTest, RecordingFadesInOnlyWhenNothingWasShown) {
    OverlayStyle off = floatingStyle();
    // With the idle line off nothing is on screen before the recording, which is the case that
    // fades in: alpha is 0 right after the call and 1 once the fade is over. Returning to idle
    // then hides the window altogether.
    off.idleLine = false;
    controller->setStyle(off);
    controller->showRecording(DictationState::recording, 0.1f, false);
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(window->alpha(), 0);
    advance(0.12);
    EXPECT_EQ(window->alpha(), 1);
    controller->returnToIdle();
    advance(0.2);
    EXPECT_FALSE(window->isVisible());
}

// Starts each test with a fresh card, its four-second countdown just begun.
class ResultCardTest : public OverlayControllerHarness {
protected:
    ResultCardTest() {
        showFloatingIdle();
        controller->showResult("Ahoj světe");
    }
    // Dismissed exactly `seconds` from now.
    void expectDismissedAfter(double seconds) {
        // Steps to 0.01 s before the deadline and then 0.01 s past it, so a close that comes too
        // early fails as well as one that comes too late. Being dismissed also means that the
        // panel has given up its right to the keyboard.
        advance(seconds - 0.01);
        EXPECT_EQ(model().mode(), Mode::card);
        advance(0.02);
        EXPECT_EQ(model().mode(), Mode::idle);
        EXPECT_FALSE(controller->isPresentingResult());
        EXPECT_FALSE(window->allowsKey());
    }
};

TEST_F(ResultCardTest, ShowsTheCardAndDismissesItAfterFourSeconds) {
    EXPECT_EQ(model().transcript(), QStringLiteral("Ahoj světe"));
    EXPECT_EQ(model().editedText(), QStringLiteral("Ahoj světe"));
    EXPECT_EQ(model().state(), DictationState::success);
    EXPECT_EQ(model().countdownStart(), clock.wallNow());
    EXPECT_TRUE(window->allowsKey());
    expectDismissedAfter(4.0);
}

TEST_F(ResultCardTest, CopyingUneditedDismissesAfter700msWithoutLearning) {
    int learns = 0;
    controller->onLearn = [&](const std::string&, const std::string&) {
        ++learns;
        return std::vector<LearningCandidate>{};
    };
    // One second of the countdown is left when the copy is made, so closing after 0.7 s shows that
    // the copy set its own deadline.
    advance(3);
    controller->copyResult();
    EXPECT_EQ(pasteboard.writes(), (std::vector<std::string>{"clear", "setString Ahoj světe"}));
    EXPECT_TRUE(model().copied());
    EXPECT_FALSE(model().countdownStart());
    expectDismissedAfter(0.7);
    // Equal texts return before onLearn is asked.
    EXPECT_EQ(learns, 0);
}

TEST_F(ResultCardTest, CopyingBlankEditsCopiesTheTranscript) {
    // Whitespace and a line break count as empty, so the transcript is copied and the short wait
    // applies.
    model().setEditedText(QStringLiteral("  \n "));
    controller->copyResult();
    EXPECT_EQ(pasteboard.plainText(), "Ahoj světe");
    expectDismissedAfter(0.7);
}

TEST_F(ResultCardTest, AnEditThatTeachesShowsChipsForFiveSeconds) {
    std::pair<std::string, std::string> asked;
    controller->onLearn = [&](const std::string& transcript, const std::string& edited) {
        asked = {transcript, edited};
        return std::vector<LearningCandidate>{LearningCandidate::filler("ehm"), LearningCandidate::term("Velmar", "velmar")};
    };
    // The outer spaces are deliberate: the edit has to reach onLearn untrimmed, next to the
    // original transcript.
    model().setEditedText(QStringLiteral(" Ahoj Velmare "));
    controller->copyResult();
    EXPECT_EQ(asked, std::make_pair(std::string("Ahoj světe"), std::string(" Ahoj Velmare ")));
    EXPECT_EQ(model().learned().size(), 2u);
    expectDismissedAfter(5.0);
}

TEST_F(ResultCardTest, AnEditThatTeachesNothingDismissesAfter700ms) {
    controller->onLearn = [](const std::string&, const std::string&) { return std::vector<LearningCandidate>{}; };
    model().setEditedText(QStringLiteral("Jinak"));
    controller->copyResult();
    expectDismissedAfter(0.7);
}

TEST_F(ResultCardTest, RemovingTheLastChipClosesTheCardHalfASecondLater) {
    const auto a = LearningCandidate::filler("ehm");
    const auto b = LearningCandidate::filler("jako");
    controller->onLearn = [&](const std::string&, const std::string&) { return std::vector<LearningCandidate>{a, b}; };
    std::vector<LearningCandidate> unlearned;
    controller->onUnlearn = [&](const LearningCandidate& candidate) { unlearned.push_back(candidate); };
    model().setEditedText(QStringLiteral("Jinak"));
    controller->copyResult();
    model().onUnlearn(a);
    EXPECT_EQ(model().learned(), std::vector<LearningCandidate>{b});
    // Longer than the 0.5 s wait, so a close wrongly scheduled by the first removal would be
    // noticed. About 4 s of the 5 s are left at this point, and removing the last chip cuts them
    // to 0.5 s.
    advance(1);
    EXPECT_EQ(model().mode(), Mode::card);  // one chip left: the card stays
    model().onUnlearn(b);
    EXPECT_EQ(unlearned, (std::vector<LearningCandidate>{a, b}));
    expectDismissedAfter(0.5);
}

TEST_F(ResultCardTest, EditingStopsTheCountdownForGood) {
    model().onEditingStarted();
    EXPECT_TRUE(model().countdownPaused());
    EXPECT_FALSE(model().countdownStart());
    model().setEditedText(QStringLiteral("Ahoj"));
    // Entering and leaving restarts the countdown of an untouched card, but must not do so once
    // editing has begun.
    controller->handleHover(true);
    controller->handleHover(false);
    advance(60);
    EXPECT_EQ(model().mode(), Mode::card);
}

TEST_F(ResultCardTest, HoveringPausesAndLeavingRestartsFourSeconds) {
    advance(3);
    controller->handleHover(true);
    EXPECT_TRUE(model().countdownPaused());
    EXPECT_FALSE(model().countdownStart());
    advance(10);
    EXPECT_EQ(model().mode(), Mode::card);
    // Leaving gives the full four seconds again, not the one second that was left when the pointer
    // came in.
    controller->handleHover(false);
    EXPECT_FALSE(model().countdownPaused());
    EXPECT_EQ(model().countdownStart(), clock.wallNow());
    expectDismissedAfter(4.0);
}

// Hovering must neither pause nor extend the short wait that follows a copy.
TEST_F(ResultCardTest, AfterCopyingHoveringChangesNothing) {
    controller->copyResult();
    controller->handleHover(true);
    EXPECT_FALSE(model().countdownPaused());
    expectDismissedAfter(0.7);
}

// The card wins over both calls: neither changes the mode or leaves a toast in the model.
TEST_F(ResultCardTest, RecordingUpdatesAndToastsWaitForTheCard) {
    controller->showRecording(DictationState::recording, 0.3f, false);
    controller->showToast(makeToast());
    EXPECT_EQ(model().mode(), Mode::card);
    EXPECT_FALSE(model().toast());
}

TEST_F(ResultCardTest, ClosingResignsTheKeyWindow) {
    // Makes the panel count as holding the keyboard, the condition under which dismissResult asks
    // it to resign.
    window->key = true;
    model().onClose();
    EXPECT_EQ(window->resigns, 1);
    EXPECT_EQ(model().mode(), Mode::idle);
    controller->showRecording(DictationState::recording, 0.1f, false);
    controller->dismissResult();  // no card: the recording stays
    EXPECT_EQ(model().mode(), Mode::active);
}

TEST_F(PresentationTest, TheAlarmStoppingHidesOnlyAStickyToast) {
    showFloatingIdle();
    controller->setTimerRinging(true);
    controller->showToast(makeToast(false, true));
    controller->setTimerRinging(false);
    EXPECT_FALSE(model().toast());

    // The same sequence with an ordinary toast, which has to survive the end of the ringing.
    controller->setTimerRinging(true);
    controller->showToast(makeToast());
    controller->setTimerRinging(false);
    EXPECT_TRUE(model().toast());
}

TEST_F(PresentationTest, CompanionWritesAnimateWithTheSpring) {
    showFloatingIdle();
    std::vector<OverlayAnimation> seen;
    // The animation is read inside the signal handler, while the write is still in progress, to
    // see what that very change is animated with.
    QObject::connect(&model(), &OverlayModel::timerOpenChanged, [&] { seen.push_back(model().animation()); });
    controller->setTimerOpen(true);
    controller->setTimerOpen(true);  // unchanged: nothing
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], OverlayAnimation::spring(0.32, 0.8));
}

}  // namespace
}  // namespace velmar
