/*
 * Checks OverlayModel through its public interface: starting values, notifications, derived flags,
 * button hover, animations and the editor's text. The fixture joins the model to a counting cursor
 * stack and can record what onQuickHover reports, so hover tests compare whole sequences rather
 * than end states. QSignalSpy counts from its construction, so the tests create it after their
 * setup writes. Tests that need an untouched or cursorless model build their own.
 */
#include "app/overlay/model/overlay_model.h"

#include <optional>
#include <vector>

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace velmar {
namespace {

// Pushes and pops are counted apart, since a mere difference would hide an extra pair.
class CountingCursors final : public CursorStack {
public:
    void pushPointingHand() override { ++pushes; }
    void pop() override { ++pops; }
    int pushes = 0;
    int pops = 0;
};

class OverlayModelTest : public ::testing::Test {
protected:
    // Declared before the model, so it is destroyed after it, as the model's constructor requires.
    CountingCursors cursors;
    OverlayModel model{&cursors};
    // An empty entry stands for a report that no button is hovered.
    std::vector<std::optional<int>> reported;
    // Has to run before the hovers under test; earlier ones go unrecorded.
    void reportQuickHover() {
        model.onQuickHover = [this](std::optional<int> index) { reported.push_back(index); };
    }
};

TEST_F(OverlayModelTest, InitialValues) {
    EXPECT_EQ(model.mode(), OverlayModel::Mode::idle);
    EXPECT_EQ(model.state(), DictationState::idle);
    EXPECT_EQ(model.toastFraction(), 1.0);
    EXPECT_EQ(model.nudgeText(), QStringLiteral("Tohle jste mohli diktovat a ušetřit čas."));
    EXPECT_EQ(model.nudgeAction(), NudgeAction::dictate);
    // In field order: opacity, blur, tint, idleLine, notch.
    EXPECT_EQ(model.style(), (OverlayStyle{0.11, 0.97, 0, true, true}));
    EXPECT_FALSE(model.notch());
    EXPECT_EQ(model.notchScreen(), (NotchScreen{QRectF(0, 0, 1440, 900), 0, 24}));
    EXPECT_EQ(model.edgeShift(), QSizeF(0, 0));
    EXPECT_EQ(model.shapeSize(), QSizeF(0, 0));
    EXPECT_FALSE(model.toast());
    EXPECT_FALSE(model.countdownStart());
    EXPECT_FALSE(model.companionActive());
    EXPECT_FALSE(model.nookOpen());
    // An unset std::function converts to false, which shows that no callback is wired at the
    // start.
    EXPECT_FALSE(model.onHover);
    EXPECT_FALSE(model.onQuickHover);
}

TEST_F(OverlayModelTest, WriteNotifiesEvenWhenUnchanged) {
    QSignalSpy spy(&model, &OverlayModel::levelChanged);
    // The level already is 0, so neither write changes anything, yet both must notify.
    model.setLevel(0);
    model.setLevel(0);
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(OverlayModelTest, WithReduceMotionChangesInsideAnAnimationApplyAtOnce) {
    // Returns the kind in force while the writes run. If animate never ran them, the result would
    // stay empty and match no kind, so the expectations also prove that the writes happen.
    const auto inForce = [this](const OverlayAnimation& animation) {
        std::optional<OverlayAnimation::Kind> seen;
        model.animate(animation, [&] { seen = model.animation().kind; });
        return seen;
    };
    EXPECT_EQ(inForce(OverlayAnimation::spring(0.38, 0.88)), OverlayAnimation::Kind::spring);
    QSignalSpy changed(&model, &OverlayModel::reduceMotionChanged);
    model.setReduceMotion(true);
    // The repeated value must stay silent, hence one signal for two calls.
    model.setReduceMotion(true);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(model.reduceMotion());
    EXPECT_EQ(inForce(OverlayAnimation::spring(0.38, 0.88)), OverlayAnimation::Kind::none);
    EXPECT_EQ(inForce(OverlayAnimation::easeInOut(0.24)), OverlayAnimation::Kind::none);
    // Turning the setting off brings animations back, so it must not have been stored as a lasting
    // Kind::none.
    model.setReduceMotion(false);
    EXPECT_EQ(inForce(OverlayAnimation::easeInOut(0.24)), OverlayAnimation::Kind::easeInOut);
}

TEST_F(OverlayModelTest, CompanionActiveFollowsItsFourFlags) {
    using Setter = void (OverlayModel::*)(bool);
    for (Setter set : {&OverlayModel::setMirrorOpen, &OverlayModel::setTimerOpen, &OverlayModel::setTimerRunning,
                       &OverlayModel::setTimerRinging}) {
        // A new model per setter, so that a flag from the previous round cannot keep the answer
        // true.
        OverlayModel fresh;
        QSignalSpy spy(&fresh, &OverlayModel::companionActiveChanged);
        (fresh.*set)(true);
        EXPECT_TRUE(fresh.companionActive());
        // Exactly one derived signal per write; a doubled emit would fail here.
        EXPECT_EQ(spy.count(), 1);
        (fresh.*set)(false);
        EXPECT_FALSE(fresh.companionActive());
    }
    // These two flags belong to nookOpen and must not leak into companionActive.
    model.setIdleHovered(true);
    model.setApprovalOpen(true);
    EXPECT_FALSE(model.companionActive());
}

TEST_F(OverlayModelTest, NookOpenFollowsItsThreeFlags) {
    using Setter = void (OverlayModel::*)(bool);
    for (Setter set : {&OverlayModel::setIdleHovered, &OverlayModel::setMirrorOpen, &OverlayModel::setApprovalOpen}) {
        OverlayModel fresh;
        QSignalSpy spy(&fresh, &OverlayModel::nookOpenChanged);
        (fresh.*set)(true);
        EXPECT_TRUE(fresh.nookOpen());
        EXPECT_EQ(spy.count(), 1);
        (fresh.*set)(false);
        EXPECT_FALSE(fresh.nookOpen());
    }
    // The counterpart: timer flags make the companion active but do not open the nook.
    model.setTimerOpen(true);
    model.setTimerRunning(true);
    EXPECT_FALSE(model.nookOpen());
}

TEST_F(OverlayModelTest, MovingBetweenButtonsPushesOnceAndPopsOnce) {
    model.setButtonHover(true, true, false);   // button 0
    // The enter of the new button arrives before the leave of the old one, so two hovers overlap
    // for a moment and the cursor must not be pushed twice.
    model.setButtonHover(true, false, false);  // button 1
    EXPECT_EQ(cursors.pushes, 1);
    EXPECT_EQ(cursors.pops, 0);
    model.setButtonHover(false, true, false);
    EXPECT_EQ(cursors.pops, 0);  // button 1 still hovered
    // The last hover ends here, and only now is the single push undone.
    model.setButtonHover(false, false, false);
    EXPECT_EQ(cursors.pushes, 1);
    EXPECT_EQ(cursors.pops, 1);
    EXPECT_FALSE(model.hoverDictate() || model.hoverInsert() || model.hoverAwake());
}

TEST_F(OverlayModelTest, ButtonHoverChoosesTheFlag) {
    model.setButtonHover(true, false, true);
    EXPECT_TRUE(model.hoverAwake());
    // With both arguments true the call counts as the keep-awake button, so hoverDictate stays
    // false.
    model.setButtonHover(true, true, true);  // awake wins over timer
    EXPECT_FALSE(model.hoverDictate());
    model.setButtonHover(true, true, false);
    EXPECT_TRUE(model.hoverDictate());
    EXPECT_FALSE(model.hoverInsert());
}

TEST_F(OverlayModelTest, QuickHoverReportsTheHoveredIndex) {
    reportQuickHover();
    model.setButtonHover(true, false, true);
    model.setButtonHover(false, false, true);
    EXPECT_EQ(reported, (std::vector<std::optional<int>>{2, std::nullopt}));

    // Empties the record alone; the model has no hover left from the first part.
    reported.clear();
    model.setButtonHover(true, false, true);   // 2
    model.setButtonHover(true, false, false);  // 1 wins over 2
    model.setButtonHover(true, true, false);   // 0 wins over both
    EXPECT_EQ(reported, (std::vector<std::optional<int>>{2, 1, 0}));
}

TEST_F(OverlayModelTest, ClearForgetsEveryHoverAndPopsWhatWasPushed) {
    reportQuickHover();
    model.setButtonHover(true, false, false);
    model.setButtonHover(true, false, true);
    // Drops the reports of the two hovers above, leaving just what the clear itself sends.
    reported.clear();
    QSignalSpy insert(&model, &OverlayModel::hoverInsertChanged);
    model.clearButtonHover();
    // Two hovers are forgotten, but a single empty report goes out.
    EXPECT_EQ(reported, (std::vector<std::optional<int>>{std::nullopt}));
    EXPECT_EQ(insert.count(), 1);
    EXPECT_FALSE(model.hoverDictate() || model.hoverInsert() || model.hoverAwake());
    EXPECT_EQ(cursors.pushes, 1);
    EXPECT_EQ(cursors.pops, 1);

    model.clearButtonHover();  // nothing pushed: nothing popped
    EXPECT_EQ(cursors.pops, 1);
    // A later hover pushes again.
    model.setButtonHover(true, true, false);
    EXPECT_EQ(cursors.pushes, 2);
}

TEST_F(OverlayModelTest, EditorReportsEditingOnlyForANewTextOtherThanTheTranscript) {
    model.setTranscript("Dobrý den");
    model.setEditedText("Dobrý den");
    int started = 0;
    model.onEditingStarted = [&] { ++started; };
    // Created after the text is seeded, so that write is not counted.
    QSignalSpy edited(&model, &OverlayModel::editedTextChanged);
    // Both counters run on through the steps. Returning to the transcript is a write without a
    // report, so from that step on they drift apart: 2 reports against 3 writes, and 4 against 5
    // at the end.
    struct Step {
        const char* text;
        int started;  // reports so far
        int writes;   // editedText notifications so far
    };
    const Step steps[] = {
        {"Dobrý den", 0, 0},    // the starting value
        {"Dobrý den!", 1, 1},
        {"Dobrý den!", 1, 1},   // the echo of the write
        {"Dobrý večer", 2, 2},  // every later difference
        {"Dobrý den", 2, 3},    // back to exactly the transcript
        {"Dobrý den ", 3, 4},   // a trailing space is a correction
        {"", 4, 5},
    };
    for (const auto& step : steps) {
        model.editFromView(QString::fromUtf8(step.text));
        EXPECT_EQ(model.editedText(), QString::fromUtf8(step.text));
        EXPECT_EQ(started, step.started) << step.text;
        EXPECT_EQ(edited.count(), step.writes) << step.text;
    }
}

TEST(OverlayModelEditor, WithoutTheCallbackTheTextIsStillWritten) {
    OverlayModel model;
    // The new text differs from this transcript, so the path that would report the edit is taken
    // with no callback set.
    model.setTranscript("a");
    model.editFromView("ab");
    EXPECT_EQ(model.editedText(), "ab");
}

TEST(OverlayModelCursors, WithoutACursorStackHoverStillWorks) {
    OverlayModel model;
    // Hovering and clearing would push and pop; with a null stack both must still update the
    // flags.
    model.setButtonHover(true, true, false);
    model.clearButtonHover();
    EXPECT_FALSE(model.hoverDictate());
}

}  // namespace
}  // namespace velmar
