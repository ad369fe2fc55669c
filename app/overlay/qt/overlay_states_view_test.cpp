// The whole overlay view over the model of each state a user meets, in both layouts: which branch
// shows, what it says and how large it is.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QQuickItem>

#include <gtest/gtest.h>

#include "app/overlay/model/overlay_model.h"
#include "app/overlay/qt/overlay_qml.h"
#include "app/support/testing/manual_animation_driver.h"
#include "app/support/testing/qml_view_harness.h"

namespace velmar {
namespace {

using Mode = OverlayModel::Mode;

// One row of the tables below. The script puts the model into its state before the view is loaded,
// so a row checks the state as shown from the start, not a change between two states. A row
// without a size leaves the size unchecked.
struct StateCase {
    const char* name;
    bool notch;
    std::function<void(OverlayModel&)> script;
    const char* branch;                                     // the item standing for the state shown
    std::optional<QSizeF> size;                             // its size, where the state fixes it
    std::vector<std::pair<const char*, QString>> texts;     // objectName → its text
    std::vector<const char*> absent;                        // what the state must not show
};

// Sets the four inputs a dictation row varies. The mode must be active: the branch rules take the
// mode and not the state, so in mode idle the view would show its idle branch whatever the state
// says.
void dictating(OverlayModel& model, DictationState state, bool handsFree = false, bool silent = false) {
    model.setMode(Mode::active);
    model.setState(state);
    model.setHandsFree(handsFree);
    model.setSilentWarning(silent);
}

// A finished dictation that offers its text and two learned items. The order of the list matters,
// because the card numbers its chips by it: the term is expected as learnedChipTitle0 and the
// filler as learnedChipTitle1.
void resultCard(OverlayModel& model) {
    model.setMode(Mode::card);
    model.setState(DictationState::success);
    model.setIsFinal(true);
    model.setTranscript("Posílám vám zápis z porady.");
    model.setEditedText("Posílám vám zápis z porady.");
    model.setLearned({LearningCandidate::term("Tavrin", "tavrim"), LearningCandidate::filler("jakože")});
}

// The toast lives in the nudge area, so that has to be up as well; a toast set alone would leave
// the idle content showing.
void toast(OverlayModel& model, OverlayToast toast) {
    model.setNudgeVisible(true);
    model.setToast(std::move(toast));
}

// No toast is set here, since one would take the nudge's place in the same area.
void nudge(OverlayModel& model, NudgeAction action) {
    model.setNudgeVisible(true);
    model.setNudgeText("Tohle jste mohli diktovat a ušetřit čas.");
    model.setNudgeAction(action);
}

// The strings run in the order emoji, title, subtitle, primary action, secondary action. An action
// left as nullopt has no pill, which the notch-toast row checks through toastPrimaryPill.
const OverlayToast kNotice{"✅", "Zkopírováno", "Text je ve schránce", std::nullopt, std::nullopt, false, false};
const OverlayToast kWithActions{"☕️", "Počítač zůstane vzhůru", "Do 14:30", "Prodloužit", "Vypnout", false, true};
const OverlayToast kWithActionsLong{"☕️", "Počítač zůstane vzhůru do odvolání", "Do 14:30", "Prodloužit", "Vypnout",
                                    false, true};
const OverlayToast kWithPrimary{"☕", "Teď nespí jen s otevřeným víkem",
                                "Pro zavřené víko musí správce počítače povolit službu Velmar.", "Otevřít",
                                std::nullopt, false, false};
// The first of the two flags is set, which makes the toast compact: it has neither close button
// nor countdown.
const OverlayToast kCompact{"📸", "Snímek uložen", std::nullopt, std::nullopt, std::nullopt, true, false};

// Fresh application, animation driver, model and view for each test. The members are destroyed in
// reverse order, so the view goes first, while the model it is bound to and the application still
// exist; keep the harness last and the application first.
class OverlayStatesViewTest : public ::testing::TestWithParam<StateCase> {
protected:
    testing::OffscreenGuiApplication app;
    testing::ManualAnimationDriver animations;
    OverlayModel model;
    testing::QmlViewHarness harness;
};

TEST_P(OverlayStatesViewTest, ShowsTheStatesBranchWithItsTextsAndSize) {
    const StateCase& c = GetParam();
    // The layout is set in two places, the style and the model's own flag, and both take the row's
    // value so that they agree.
    OverlayStyle style;
    style.notch = c.notch;
    model.setStyle(style);
    model.setNotch(c.notch);
    // No notch width and a top height of 24: even the notch rows are drawn without a hardware
    // notch, which is why the idle one expects 108 x 28.
    model.setNotchScreen(NotchScreen{{0, 0, 1440, 900}, 0, 24});
    c.script(model);
    // The view starts only now, with the finished model as its initial property. ASSERT ends the
    // test when loading fails, because the checks below need a root item.
    ASSERT_TRUE(harness.load(overlay::overlayViewUrl(), {{"model", QVariant::fromValue<QObject*>(&model)}}, {520, 220}));
    // Steps the animations past the entrance transitions, so that sizes and visibility are read at
    // rest.
    animations.step(1000);

    ASSERT_TRUE(harness.shown(c.branch)) << c.branch;
    if (c.size) {
        EXPECT_EQ(harness.geometry(c.branch).size(), *c.size) << c.branch;
    }
    for (const auto& [objectName, text] : c.texts) {
        EXPECT_TRUE(harness.shown(objectName)) << objectName;
        EXPECT_EQ(harness.text(objectName), text) << objectName;
    }
    for (const char* objectName : c.absent) {
        // A branch that is not shown may not have been created at all or may just be invisible,
        // and both count as absent.
        auto* item = harness.root()->findChild<QQuickItem*>(objectName);
        EXPECT_TRUE(!item || !item->isVisible()) << objectName;
    }
    EXPECT_EQ(testing::QmlViewHarness::accessibleName(harness.root()), model.stateLabel());
    harness.grab(std::string("overlay-state-") + c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Notch, OverlayStatesViewTest,
    ::testing::Values(
        StateCase{"notch-idle", true, [](OverlayModel&) {}, "idleNotchContent", QSizeF(108, 28), {},
                  {"recordingNotchRow", "toastHost", "nudgeHost", "resultCard"}},
        StateCase{"notch-recording", true, [](OverlayModel& m) { dictating(m, DictationState::recording); },
                  "recordingNotchRow", QSizeF(110, 28), {}, {"finishButton", "silentNotchRow"}},
        StateCase{"notch-hands-free", true,
                  [](OverlayModel& m) { dictating(m, DictationState::recording, true); }, "recordingNotchRow",
                  QSizeF(142, 28), {}, {"notchProcessingBars"}},
        StateCase{"notch-silent-microphone", true,
                  [](OverlayModel& m) { dictating(m, DictationState::recording, false, true); }, "silentNotchRow",
                  QSizeF(194, 28), {{"silentLabel", "Neslyším vás"}}, {"recordingNotchRow"}},
        StateCase{"notch-processing", true, [](OverlayModel& m) { dictating(m, DictationState::polishing); },
                  "notchProcessingBars", std::nullopt, {}, {"notchLiveBars"}},
        StateCase{"notch-result-card-learned", true, resultCard, "resultCard", std::nullopt,
                  {{"resultHint", "Nejdřív klikněte do pole, pak diktujte – nebo text zkopírujte"},
                   {"learnedHeader", "NAUČENO"},
                   {"learnedChipTitle0", QString::fromStdString(LearningCandidate::term("Tavrin", "tavrim").title())},
                   {"learnedChipTitle1", QString::fromStdString(LearningCandidate::filler("jakože").title())},
                   {"resultCopyLabel", "Kopírovat"}},
                  {"recordingNotchRow"}},
        StateCase{"notch-toast", true, [](OverlayModel& m) { toast(m, kNotice); }, "toastHost", QSizeF(340, 52),
                  {{"toastTitle", "Zkopírováno"}, {"toastSubtitle", "Text je ve schránce"}, {"toastEmoji", "✅"}},
                  {"nudgeHost", "idleNotchContent", "toastPrimaryPill"}},
        StateCase{"notch-toast-actions", true, [](OverlayModel& m) { toast(m, kWithActions); }, "toastHost",
                  std::nullopt,
                  {{"toastTitle", "Počítač zůstane vzhůru"}, {"toastPrimaryPill", "Prodloužit"},
                   {"toastSecondaryPill", "Vypnout"}},
                  {"nudgeHost"}},
        StateCase{"notch-toast-actions-long", true, [](OverlayModel& m) { toast(m, kWithActionsLong); }, "toastHost",
                  std::nullopt,
                  {{"toastTitle", "Počítač zůstane vzhůru do odvolání"}, {"toastPrimaryPill", "Prodloužit"},
                   {"toastSecondaryPill", "Vypnout"}},
                  {"nudgeHost"}},
        StateCase{"notch-toast-primary", true, [](OverlayModel& m) { toast(m, kWithPrimary); }, "toastHost",
                  std::nullopt, {{"toastTitle", "Teď nespí jen s otevřeným víkem"}, {"toastPrimaryPill", "Otevřít"}},
                  {"nudgeHost"}},
        StateCase{"notch-toast-compact", true, [](OverlayModel& m) { toast(m, kCompact); }, "toastHost",
                  std::nullopt, {{"toastTitle", "Snímek uložen"}}, {"toastCloseButton", "toastCountdown"}},
        StateCase{"notch-nudge", true, [](OverlayModel& m) { nudge(m, NudgeAction::dictate); }, "nudgeHost",
                  QSizeF(300, 36), {{"nudgeText", "Tohle jste mohli diktovat a ušetřit čas."}},
                  {"toastHost", "idleNotchContent"}}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in a parameter's name, so
        // notch-idle becomes notch_idle. The results must be unique within the suite. The grabbed
        // image keeps the name with its hyphens.
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == '-') ch = '_';
        return name;
    });

// The floating rows reuse the scripts, so a state differs only in its surface: recording is a 144
// x 30 capsule here and a 110 x 28 row under the notch. The toast and the nudge keep 340 x 52 and
// 300 x 36 in both layouts.
INSTANTIATE_TEST_SUITE_P(
    Floating, OverlayStatesViewTest,
    ::testing::Values(
        StateCase{"floating-idle", false, [](OverlayModel&) {}, "idleIndicator", QSizeF(100, 40), {},
                  {"floatingCapsule"}},
        StateCase{"floating-recording", false, [](OverlayModel& m) { dictating(m, DictationState::recording); },
                  "floatingCapsule", QSizeF(144, 30), {}, {"silentWarningButton"}},
        StateCase{"floating-silent-microphone", false,
                  [](OverlayModel& m) { dictating(m, DictationState::recording, false, true); },
                  "silentWarningButton", QSizeF(264, 34), {{"silentLabel", "Neslyším vás – zkontrolujte mikrofon."}},
                  {"capsuleContent"}},
        StateCase{"floating-error", false, [](OverlayModel& m) { dictating(m, DictationState::error); },
                  "floatingCapsule", std::nullopt, {{"statusErrorText", "Nepovedlo se"}}, {}},
        StateCase{"floating-result-card-learned", false, resultCard, "cardChrome", std::nullopt,
                  {{"learnedHeader", "NAUČENO"}, {"resultCopyLabel", "Kopírovat"}}, {}},
        StateCase{"floating-toast", false, [](OverlayModel& m) { toast(m, kNotice); }, "toastHost",
                  QSizeF(340, 52), {{"toastTitle", "Zkopírováno"}}, {"idleIndicator"}},
        StateCase{"floating-nudge", false, [](OverlayModel& m) { nudge(m, NudgeAction::openSettings); },
                  "nudgeHost", QSizeF(300, 36), {{"nudgeText", "Tohle jste mohli diktovat a ušetřit čas."}},
                  {"idleIndicator"}}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == '-') ch = '_';
        return name;
    });

// A toast or a nudge that goes plays its removal over what the layout shows next, and its size
// stops counting at once.
TEST_F(OverlayStatesViewTest, LeavingToastOrNudgeFadesOutOverTheNextState) {
    // TEST_F on a parameterized fixture runs once and has no parameter, so GetParam() must not be
    // called; the table carries the four combinations of layout and host instead.
    const struct {
        bool notch;
        bool toast;
        const char* host;
        const char* next;
    } cases[] = {
        {true, true, "toastHost", "idleNotchContent"},
        {true, false, "nudgeHost", "idleNotchContent"},
        {false, true, "toastHost", "idleIndicator"},
        {false, false, "nudgeHost", "idleIndicator"},
    };
    // Model and harness are shared by the passes, so each one sets the layout, the nudge area and
    // the toast anew before it loads the view.
    for (const auto& c : cases) {
        OverlayStyle style;
        style.notch = c.notch;
        model.setStyle(style);
        model.setNotch(c.notch);
        model.setNudgeVisible(true);
        model.setToast(c.toast ? std::optional<OverlayToast>(kNotice) : std::nullopt);
        ASSERT_TRUE(harness.load(overlay::overlayViewUrl(), {{"model", QVariant::fromValue<QObject*>(&model)}},
                                 {520, 220}));
        animations.step(1000);
        ASSERT_TRUE(harness.shown(c.host));

        // Only the area goes down; the toast stays set in the model until the pass ends, so the
        // removal is triggered by visibility alone.
        model.setNudgeVisible(false);
        // Handles the change without stepping the animations, which holds the removal at its start
        // for the checks that follow.
        harness.settle();
        EXPECT_TRUE(harness.shown(c.next)) << c.next << " at once";
        auto* leaving = harness.root()->findChild<QQuickItem*>(c.host);
        ASSERT_TRUE(leaving) << c.host << " stays to leave";
        EXPECT_TRUE(leaving->property("leaving").toBool());
        QQuickItem* layout = harness.find(c.notch ? "notchContent" : "overlayContent");
        ASSERT_TRUE(layout);
        // The implicit size is what the layout asks for, whatever size it has been given, so this
        // shows that the leaving host is out of the calculation while it is still being drawn.
        EXPECT_EQ(QSizeF(layout->implicitWidth(), layout->implicitHeight()), harness.geometry(c.next).size())
            << "the leaving host's size no longer counts";
        if (c.notch) harness.grab(std::string("overlay-leaving-") + c.host);

        animations.step(1000);
        // Deferred deletions wait for an event loop to handle them, and none is running here. They
        // are sent explicitly, or the host could still be found below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(harness.root()->findChild<QQuickItem*>(c.host)) << c.host << " gone after its removal";
        model.setToast(std::nullopt);
    }
}

}  // namespace
}  // namespace velmar
