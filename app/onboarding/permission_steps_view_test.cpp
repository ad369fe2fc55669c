// The permission steps' rows, the permission toggles and the microphone rings over a real
// controller with fake permissions: which rows show for which state, what their buttons ask for,
// the restart row's coming and going, and the illustrations' motion on the manual clock and a
// manual animation driver.
#include <string>
#include <vector>

#include <QColor>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include "app/controller/testing/app_controller_harness.h"
#include "app/onboarding/onboarding_qml_types.h"
#include "app/settings/testing/view_probes.h"
#include "app/support/testing/manual_animation_driver.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/support/testing/quick_items.h"
#include "app/workspace/design/design_qml_objects.h"
#include "tests/support/temp_dir.h"

namespace velmar::onboarding {
namespace {

using velmar::testing::itemNamed;

// Tests append a pane's name and compare the whole address, so "Microphone" gives an address that
// ends in "Privacy_Microphone".
const std::string kPrivacy = "x-apple.systempreferences:com.apple.preference.security?Privacy_";
const QColor kAccent = QColor::fromRgbF(95 / 255.0, 164 / 255.0, 106 / 255.0);
const QColor kTint = QColor::fromRgbF(0.933, 0.965, 0.925);
const QColor kOnboardingAccent = QColor::fromRgbF(0.247, 0.49, 0.294);
const QColor kInk = QColor::fromRgbF(30 / 255.0, 58 / 255.0, 47 / 255.0);
const QColor kSwitchOff = QColor::fromRgbF(0.85, 0.85, 0.85);

// The tolerance lies between half an 8-bit colour step (about 0.002) and a whole one (about
// 0.0039). Rounding to 8 bits passes: 0.933 becomes 238/255, which is 0.0003 away. A channel that
// is off by one step fails. Alpha is not compared, so fades have to be checked through opacity.
bool closeTo(const QColor& actual, const QColor& expected) {
    return std::abs(actual.redF() - expected.redF()) < 0.003 && std::abs(actual.greenF() - expected.greenF()) < 0.003 &&
           std::abs(actual.blueF() - expected.blueF()) < 0.003;
}

// Each test sets the fake permissions first, then loads one of three small pages that place a
// single onboarding component on a plain background. Items are found by object name. Time stands
// still unless a test steps it: the animation driver moves the animations, and the manual clock
// moves the scheduled work.
class OnboardingPermissionViewTest : public controllertest::AppControllerHarness {
protected:
    // The types have to be registered before an engine reads a page that imports the module. The
    // pages are written to the temporary directory here and loaded from there by name.
    OnboardingPermissionViewTest() {
        registerOnboardingQmlTypes();
        // The steps get the page's width less 48, so the default window of 520 leaves them 472.
        testsupport::writeFile(temp.path() / "StepsPage.qml", R"(
import QtQuick
import Velmar.Onboarding
Rectangle {
    id: page
    required property var controller
    required property var permissions
    required property int step
    color: "white"
    PermissionSteps {
        objectName: "steps"
        x: 24
        y: 20
        width: page.width - 48
        controller: page.controller
        permissions: page.permissions
        step: page.step
    }
}
)");
        // The two permissions are plain booleans here, so a test picks a combination without
        // touching the fake permissions.
        testsupport::writeFile(temp.path() / "TogglesPage.qml", R"(
import QtQuick
import Velmar.Design as Design
import Velmar.Onboarding
Rectangle {
    id: page
    required property var controller
    required property bool accessibility
    required property bool input
    color: Design.Palette.canvas
    PermissionToggles {
        objectName: "toggles"
        anchors.centerIn: parent
        controller: page.controller
        accessibility: page.accessibility
        input: page.input
    }
}
)");
        // The rings take no controller. The page still declares one because load() puts
        // "controller" among the initial properties of whichever page it opens.
        testsupport::writeFile(temp.path() / "RingsPage.qml", R"(
import QtQuick
import Velmar.Design as Design
import Velmar.Onboarding
Rectangle {
    id: page
    required property bool granted
    property var controller
    color: Design.Palette.canvas
    MicrophoneRings {
        objectName: "rings"
        anchors.centerIn: parent
        granted: page.granted
    }
}
)");
    }
    // This body runs before the members and the base class are destroyed, so the view goes while
    // the controller and permissions it is bound to still exist. Reduce motion is a shared setting
    // and would otherwise carry over into the next test.
    ~OnboardingPermissionViewTest() override {
        view.reset();
        DesignSettings::shared().setReduceMotion(false);
    }

    // Refreshing first lets the page open with the state a test has just given the fakes. A test
    // may load several times: the controller is made once and kept, while the view is replaced, so
    // item pointers from an earlier load must not be used afterwards.
    QQuickItem* load(const char* page, QVariantMap properties, QSize size) {
        permissions->refresh();
        if (!controller) make();
        properties.insert("controller", QVariant::fromValue<QObject*>(controller.get()));
        view = std::make_unique<velmar::testing::QmlViewHarness>();
        QQuickItem* root =
            view->load(QUrl::fromLocalFile(QString::fromStdString((temp.path() / page).string())), properties, size);
        view->settle();
        // The picture is dropped. Grabbing renders a frame, so the items have been polished and
        // drawn once before a test measures them.
        view->window()->grabWindow();
        return root;
    }
    // Returns null when the page fails to load, which is why the tests wrap the call in
    // ASSERT_TRUE.
    QQuickItem* loadSteps(int step, QSize size = QSize(520, 330)) {
        QQuickItem* root =
            load("StepsPage.qml", {{"permissions", QVariant::fromValue<QObject*>(permissions.get())}, {"step", step}},
                 size);
        if (controller) {
            // Replaces the real restart and quit with counters, so a click on the restart button
            // cannot end the test process. The outcome is read from the member at the time of the
            // click, so a test can change it between clicks.
            controller->setRelaunch(
                [this] {
                    ++relaunches;
                    return relaunchOutcome;
                },
                [this] { ++quits; });
        }
        return root;
    }
    QQuickItem* row(const char* kind) { return view->find(QStringLiteral("permissionRow_") + kind); }
    // The rows use the same names for their parts, so a part is looked up inside its own row and
    // not in the whole view.
    QQuickItem* in(const char* kind, const char* name) { return itemNamed(row(kind), name); }
    // The rows shown, top to bottom.
    std::vector<std::string> rows() {
        // A row that has just appeared or gone moves the others, so the layout has to be finished
        // before positions are read.
        settingstest::layOut(*view);
        // Pairs sort by their first value, the y in the page's coordinates. The result is
        // therefore the order on screen, whatever order the names are listed in below.
        std::vector<std::pair<qreal, std::string>> found;
        for (const char* kind : {"microphone", "accessibility", "inputMonitoring", "restart"}) {
            QQuickItem* item = row(kind);
            // A row may be missing altogether or exist but be hidden; both count as not shown.
            if (item && item->isVisible()) found.emplace_back(item->mapToItem(view->root(), QPointF()).y(), kind);
        }
        std::sort(found.begin(), found.end());
        std::vector<std::string> kinds;
        for (const auto& [y, kind] : found) kinds.push_back(kind);
        return kinds;
    }
    // The look of a row: the tile, its symbol, and which right-hand part shows.
    void expectGranted(const char* kind, bool granted) {
        SCOPED_TRACE(kind);
        const QColor tile = in(kind, "permissionRowTile")->property("color").value<QColor>();
        EXPECT_TRUE(closeTo(tile, granted ? kAccent : kTint)) << tile.name().toStdString();
        QQuickItem* symbol = in(kind, "permissionRowSymbol");
        // This compares in both directions: a granted row must show the checkmark and another must
        // not. Which symbol the other row shows instead is left to the test.
        EXPECT_EQ(symbol->property("source").toString().endsWith("/checkmark.svg"), granted);
        EXPECT_TRUE(closeTo(symbol->property("tint").value<QColor>(), granted ? QColor(Qt::white) : kInk));
        QQuickItem* text = in(kind, "permissionRowGranted");
        EXPECT_EQ(text->isVisible(), granted);
        // The words and their colour are checked even while the text is hidden, since the item
        // keeps them.
        EXPECT_EQ(text->property("text").toString(), "Povoleno");
        EXPECT_TRUE(closeTo(text->property("color").value<QColor>(), kOnboardingAccent));
        // Together with the text's visibility above, this demands that exactly one of the two
        // right-hand parts shows.
        EXPECT_EQ(in(kind, "permissionRowButton")->isVisible(), !granted);
    }
    // Lets a change start its animations (they register on the event loop), then runs them out.
    void settleAnimations() {
        view->settle();
        // 400 ms is well past the fifth of a second that a row's change takes, so the row is at
        // its end state afterwards.
        animations.step(400);
        view->settle();
    }
    // A failed assertion here leaves only this helper: the test is marked as failed but goes on
    // with its next line.
    void click(const char* kind) {
        QQuickItem* button = in(kind, "permissionRowButton");
        ASSERT_TRUE(button->isVisible());
        settingstest::clickItem(*view, button);
    }
    // Moves the manual clock and the animations on together.
    void run(int milliseconds) {
        // Time moves in steps of 16 ms, so a length that is no multiple of 16 is rounded up: 1584
        // is exactly 99 steps, while 100 would run 112 ms. Clock and animations alternate, so a
        // switch flipped by the clock has its animation stepped from about that moment, not after
        // the whole wait.
        for (int done = 0; done < milliseconds; done += 16) {
            advanceClock(16);
            animations.step(16);
        }
        view->settle();
    }
    void advanceClock(int milliseconds) {
        clock.advance(std::chrono::milliseconds(milliseconds));
        // The time passed comes from the clock alone; the scheduler's own advance is zero.
        scheduler.advance(std::chrono::nanoseconds(0));
    }
    // The position is relative to the knob's parent, so it does not depend on where the panel
    // stands in the window.
    qreal knobX(const char* row) {
        return itemNamed(view->find(QStringLiteral("toggleRow_") + row), "toggleKnob")->x();
    }
    QColor track(const char* row) {
        return itemNamed(view->find(QStringLiteral("toggleRow_") + row), "toggleSwitch")->property("color").value<QColor>();
    }

    // The order of these members matters. They are built from the top and destroyed from the
    // bottom, so the application exists before any window and outlives the view, as does the
    // animation driver.
    velmar::testing::OffscreenGuiApplication app;
    velmar::testing::ManualAnimationDriver animations;
    std::unique_ptr<velmar::testing::QmlViewHarness> view;
    // By default a restart succeeds: there is no error text. A test that wants a failure sets one.
    RelaunchOutcome relaunchOutcome{4321, std::nullopt};
    int relaunches = 0;
    int quits = 0;
};

TEST_F(OnboardingPermissionViewTest, TheMicrophoneStepShowsItsRowAloneGrantedOrWithTheButtonThatAsks) {
    struct Case {
        platform::MicrophoneAuthorization status;
        bool granted;
        const char* picture;
    };
    // The second case loads a new view over the same controller, so it also covers a page opened
    // with the permission already granted.
    for (const Case& c : {Case{platform::MicrophoneAuthorization::denied, false, "permission_steps_microphone_missing"},
                          Case{platform::MicrophoneAuthorization::authorized, true, "permission_steps_microphone_granted"}}) {
        SCOPED_TRACE(c.picture);
        microphone.setStatus(c.status);
        ASSERT_TRUE(loadSteps(2));
        EXPECT_EQ(rows(), std::vector<std::string>{"microphone"});
        expectGranted("microphone", c.granted);
        EXPECT_EQ(in("microphone", "titleDetailTitle")->property("text").toString(), "Mikrofon");
        EXPECT_EQ(in("microphone", "titleDetailDetail")->property("text").toString(), "Vstup vybraný v nastavení zvuku");
        EXPECT_EQ(in("microphone", "titleDetailTitle")->property("font").value<QFont>().pixelSize(), 14);
        EXPECT_EQ(in("microphone", "permissionRowBorder")->property("radius").toDouble(), 14);
        view->grab(c.picture);
        if (!c.granted) {
            EXPECT_EQ(in("microphone", "permissionRowButton")->property("text").toString(), "Povolit");
            // Clearing the list first means that the comparison below sees only what this click
            // opened.
            systemSettings.opened.clear();
            click("microphone");
            // A denied microphone brings no prompt: the sound settings open instead.
            EXPECT_EQ(systemSettings.opened, std::vector<std::string>{kPrivacy + "Microphone"});
        }
    }
}

TEST_F(OnboardingPermissionViewTest, TheSecondStepAsksForWhatIsMissingAndItsButtonsAskTheSystem) {
    // One permission is granted and the other missing, so a row that followed its neighbour's
    // state would fail.
    accessibility.setTrusted(true);
    inputMonitoring.setPermitted(false);
    ASSERT_TRUE(loadSteps(3));
    EXPECT_EQ(rows(), (std::vector<std::string>{"accessibility", "inputMonitoring"}));
    expectGranted("accessibility", true);
    expectGranted("inputMonitoring", false);
    EXPECT_EQ(in("inputMonitoring", "titleDetailDetail")->property("text").toString(),
              "Hlídá jen vaši klávesu. Co píšete, neukládáme.");
    view->grab("permission_steps_input_missing");

    systemSettings.opened.clear();
    click("inputMonitoring");
    EXPECT_EQ(systemSettings.opened, std::vector<std::string>{kPrivacy + "ListenEvent"});

    // Withdrawn while the step shows: the row turns back to its button.
    accessibility.setTrusted(false);
    // The row learns of the fake's new state through this refresh.
    permissions->refresh();
    settleAnimations();
    expectGranted("accessibility", false);
    // The count is compared with its value just before the click, so prompts from earlier in the
    // test do not matter. The click must both prompt once and open the settings page.
    const std::size_t prompts = accessibility.promptCount();
    systemSettings.opened.clear();
    click("accessibility");
    EXPECT_EQ(accessibility.promptCount(), prompts + 1);
    EXPECT_EQ(systemSettings.opened, std::vector<std::string>{kPrivacy + "Accessibility"});
}

// The text column of the onboarding at the smallest window (920 × 620) leaves the rows about 370
// points: a detail longer than the room beside "Povoleno" or the button wraps instead of running
// under it, and the row grows to hold it.
TEST_F(OnboardingPermissionViewTest, ADetailTooLongForItsRowWrapsBesideTheTrailingPart) {
    // Both right-hand parts are tried because the text and the button may take different widths
    // from the detail.
    for (const bool granted : {true, false}) {
        SCOPED_TRACE(granted ? "granted" : "asking");
        accessibility.setTrusted(true);
        inputMonitoring.setPermitted(granted);
        // The page takes 48 off its width, so the rows get 372.
        ASSERT_TRUE(loadSteps(3, QSize(372 + 48, 330)));
        settingstest::layOut(*view);
        QQuickItem* detail = in("inputMonitoring", "titleDetailDetail");
        QQuickItem* trailing = in("inputMonitoring", granted ? "permissionRowGranted" : "permissionRowButton");
        ASSERT_TRUE(trailing->isVisible());
        // The detail and the right-hand part may sit in different parents; scene coordinates make
        // their edges comparable.
        const QRectF detailBox = detail->mapRectToScene(QRectF(0, 0, detail->width(), detail->height()));
        const QRectF trailingBox = trailing->mapRectToScene(QRectF(0, 0, trailing->width(), trailing->height()));
        // Asks for a gap of 10 with half a point of slack for rounding: a detail that ends at 250
        // needs the right-hand part to start at 259.5 or later.
        EXPECT_LE(detailBox.right() + 10, trailingBox.left() + 0.5);
        // An item's box can be narrow enough while its text is painted beyond it, so the painted
        // width is checked as well.
        EXPECT_LE(detail->property("contentWidth").toReal(), detail->width() + 0.5);
        // Guards the test itself: if the detail fitted on one line, the checks above would pass
        // without any wrapping.
        EXPECT_GE(detail->property("lineCount").toInt(), 2) << "the test needs a detail that does not fit";
        QQuickItem* border = in("inputMonitoring", "permissionRowBorder");
        const QRectF borderBox = border->mapRectToScene(QRectF(0, 0, border->width(), border->height()));
        EXPECT_GE(borderBox.bottom(), detailBox.bottom() + 10) << "the row does not hold its detail";
        // A detail that fits stays on one line.
        EXPECT_EQ(in("accessibility", "titleDetailTitle")->property("lineCount").toInt(), 1);
        view->grab(granted ? "permission_steps_narrow_granted" : "permission_steps_narrow_asking");
    }
}

TEST_F(OnboardingPermissionViewTest, WithoutASettingsProgramTheRowThatAskedSaysWhereToGrantIt) {
    accessibility.setTrusted(false);
    inputMonitoring.setPermitted(false);
    // The fake now reports that the settings could not be opened, which is what brings out the
    // hint.
    systemSettings.result = false;
    ASSERT_TRUE(loadSteps(3));
    // Both hints exist from the start and are only hidden, hence the separate checks for existence
    // and visibility.
    auto hint = [&](const char* name) { return view->find(QString("permissionHint_%1").arg(name)); };
    ASSERT_TRUE(hint("accessibility"));
    ASSERT_TRUE(hint("inputMonitoring"));
    EXPECT_FALSE(hint("accessibility")->isVisible());
    EXPECT_FALSE(hint("inputMonitoring")->isVisible());

    click("inputMonitoring");
    EXPECT_FALSE(hint("accessibility")->isVisible());
    ASSERT_TRUE(hint("inputMonitoring")->isVisible());
    EXPECT_EQ(hint("inputMonitoring")->property("text").toString(),
              "Klávesu Velmar pozná jen v relaci X11. Přihlaste se do ní a spusťte Velmar znovu.");
    // Asking from the other row moves the hint there: only the row that asked last explains
    // itself.
    click("accessibility");
    EXPECT_TRUE(hint("accessibility")->isVisible());
    EXPECT_FALSE(hint("inputMonitoring")->isVisible());
    view->grab("permission_steps_no_settings_program");

    // Granted meanwhile: the row says "Povoleno" and the words go.
    accessibility.setTrusted(true);
    permissions->refresh();
    settleAnimations();
    EXPECT_FALSE(hint("accessibility")->isVisible());
}

TEST_F(OnboardingPermissionViewTest, TheRestartRowShowsWhileAllAreGrantedAndTheHotkeyIsNotActive) {
    // The fake refuses the hotkey, so the refresh below leaves it inactive although the
    // permissions are granted.
    keys.setRefusing(true);
    ASSERT_TRUE(loadSteps(3));
    controller->refreshHotkey();
    view->settle();
    // The restart row depends on both conditions, so they are confirmed before the rows are
    // compared.
    ASSERT_TRUE(permissions->allGranted());
    ASSERT_FALSE(controller->hotkeyActive());
    EXPECT_EQ(rows(), (std::vector<std::string>{"accessibility", "inputMonitoring", "restart"}));
    expectGranted("restart", false);
    EXPECT_TRUE(in("restart", "permissionRowSymbol")->property("source").toString().endsWith("/arrow.clockwise.svg"));
    EXPECT_EQ(in("restart", "titleDetailTitle")->property("text").toString(), "Ještě restart");
    EXPECT_EQ(in("restart", "permissionRowButton")->property("text").toString(), "Restartovat");
    view->resize(QSize(520, 360));
    view->grab("permission_steps_restart");

    // A restart that cannot start says why and keeps the row.
    relaunchOutcome = {-1, "Restart se nezdařil: No such file or directory"};
    click("restart");
    // The restart was tried but reported an error, so the app must not quit: the user would be
    // left without a running one.
    EXPECT_EQ(relaunches, 1);
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(controller->lastError(), "Restart se nezdařil: No such file or directory");
    EXPECT_TRUE(row("restart")->isVisible());

    relaunchOutcome = {4321, std::nullopt};
    click("restart");
    EXPECT_EQ(relaunches, 2);
    EXPECT_EQ(quits, 1);

    // A permission missing again hides the row; granted again, it is back.
    inputMonitoring.setPermitted(false);
    permissions->refresh();
    view->settle();
    EXPECT_EQ(rows(), (std::vector<std::string>{"accessibility", "inputMonitoring"}));
    inputMonitoring.setPermitted(true);
    permissions->refresh();
    view->settle();
    // The count is enough here, as the order of the three rows was checked above.
    EXPECT_EQ(rows().size(), 3u);

    // The hotkey installed at last: the row goes.
    keys.setRefusing(false);
    // The hotkey is installed by this new attempt; the row goes because it has become active, with
    // the permissions unchanged.
    controller->refreshHotkey();
    view->settle();
    ASSERT_TRUE(controller->hotkeyActive());
    EXPECT_EQ(rows(), (std::vector<std::string>{"accessibility", "inputMonitoring"}));
}

TEST_F(OnboardingPermissionViewTest, AGrantedRowChangesItsTileAndRightHandPartOverAFifthOfASecond) {
    // The page has to open with the permission missing, or there would be no change to animate.
    microphone.setStatus(platform::MicrophoneAuthorization::denied);
    ASSERT_TRUE(loadSteps(2));
    microphone.setStatus(platform::MicrophoneAuthorization::authorized);
    permissions->refresh();
    view->settle();
    // 96 of 200 ms is 48 percent of the time, so a linear change would stand at 0.48 and fail the
    // check for more than half.
    animations.step(96);
    view->settle();
    const double halfway = row("microphone")->property("grantedness").toDouble();
    // Ease-out: past the middle of the way at half the time.
    EXPECT_GT(halfway, 0.5);
    EXPECT_LT(halfway, 1);
    const QColor tile = in("microphone", "permissionRowTile")->property("color").value<QColor>();
    EXPECT_FALSE(closeTo(tile, kTint));
    EXPECT_FALSE(closeTo(tile, kAccent));
    // Both right-hand parts are partly visible midway, which shows that they cross-fade instead of
    // swapping at once.
    EXPECT_GT(in("microphone", "permissionRowGranted")->opacity(), 0);
    EXPECT_GT(in("microphone", "permissionRowAction")->opacity(), 0);
    // This brings the total to 216 ms, just past the end of the change.
    animations.step(120);
    view->settle();
    expectGranted("microphone", true);
}

TEST_F(OnboardingPermissionViewTest, TogglesOfMissingPermissionsFlipEvery1600MillisecondsAndGrantedOnesStayOn) {
    struct Case {
        bool accessibility;
        bool input;
        const char* picture;
    };
    // The knob's x at either end of its travel of 18.
    constexpr qreal off = 3, on = 21;
    for (const Case& c : {Case{false, false, "permission_toggles_none"}, Case{true, false, "permission_toggles_accessibility"},
                          Case{true, true, "permission_toggles_both"}}) {
        SCOPED_TRACE(c.picture);
        ASSERT_TRUE(load("TogglesPage.qml", {{"accessibility", c.accessibility}, {"input", c.input}}, QSize(400, 260)));
        // A switch is on when its permission is granted or the demo is in its "on" half. With only
        // accessibility granted, the knobs stand at 21 and 3 in the "off" half and both at 21 in
        // the "on" half.
        auto expectSwitches = [&](bool demo) {
            const bool accessibilityOn = c.accessibility || demo;
            const bool inputOn = c.input || demo;
            EXPECT_NEAR(knobX("accessibility"), accessibilityOn ? on : off, 0.01);
            EXPECT_NEAR(knobX("input"), inputOn ? on : off, 0.01);
            EXPECT_TRUE(closeTo(track("accessibility"), accessibilityOn ? kAccent : kSwitchOff));
            EXPECT_TRUE(closeTo(track("input"), inputOn ? kAccent : kSwitchOff));
        };
        expectSwitches(false);
        view->grab(std::string(c.picture) + "_start");
        // 16 ms short of the first flip at 1600, so nothing may have moved yet.
        run(1584);
        expectSwitches(false);
        // Just after the flip the spring is on its way for the switches that move.
        run(96);
        if (!c.input) {
            // The knob must have left its start, yet may run up to 3 past its end, which leaves
            // room for the spring to overshoot.
            EXPECT_GT(knobX("input"), off + 1);
            EXPECT_LT(knobX("input"), on + 3);
        }
        if (c.accessibility) {
            // A granted switch is already on, so the flip must not make it move even briefly.
            EXPECT_NEAR(knobX("accessibility"), on, 0.01);
        }
        // The time is now 2880 ms: the spring has had 1280 ms to come to rest, and the next flip
        // at 3200 is still ahead.
        run(1200);
        expectSwitches(true);
        view->grab(std::string(c.picture) + "_flipped");
        // At 4480 ms the second flip is over and the third, at 4800, has not come.
        run(1600);
        expectSwitches(false);
    }
}

TEST_F(OnboardingPermissionViewTest, TheTogglePanelIs310WideWithItsHeaderAtTheLeadingEdge) {
    ASSERT_TRUE(load("TogglesPage.qml", {{"accessibility", false}, {"input", false}}, QSize(400, 260)));
    EXPECT_EQ(view->find("permissionTogglesPanel")->width(), 310);
    const QRectF panel = view->geometry("permissionTogglesPanel");
    const QRectF header = view->geometry("permissionTogglesHeaderText");
    EXPECT_NEAR(header.left() - panel.left(), 12, 0.01);
    // With 12 free on both sides the text item fills the panel's width, so its position alone
    // would not show a centred title. The alignment is therefore checked too.
    EXPECT_NEAR(panel.right() - header.right(), 12, 0.01);
    EXPECT_EQ(view->find("permissionTogglesHeaderText")->property("horizontalAlignment").toInt(), Qt::AlignLeft);
    EXPECT_EQ(view->text("permissionTogglesHeaderText"), "Nastavení prostředí");
    // Leaving the screen ends the loop: nothing is left to flip a gone view.
    view.reset();
    // 5000 ms covers three flips, at 1600, 3200 and 4800, so a loop that outlived its view would
    // run here.
    advanceClock(5000);
}

TEST_F(OnboardingPermissionViewTest, TheRingsStartFromRestAndPulseHalfAPeriodApartButRestWithReduceMotion) {
    for (const bool reduceMotion : {false, true}) {
        SCOPED_TRACE(reduceMotion);
        // Set before the page loads, so the rings start under the setting being tested.
        DesignSettings::shared().setReduceMotion(reduceMotion);
        ASSERT_TRUE(load("RingsPage.qml", {{"granted", false}}, QSize(360, 360)));
        QQuickItem* first = view->find("microphoneRing0");
        QQuickItem* second = view->find("microphoneRing1");
        // This holds with reduce motion as well; there the stillness shows in the scale and
        // opacity, not in this property.
        EXPECT_TRUE(view->find("rings")->property("pulse").toBool());
        for (QQuickItem* ring : {first, second}) {
            EXPECT_NEAR(ring->scale(), 0.8, 0.01);
            EXPECT_NEAR(ring->opacity(), 0.7, 0.01);
        }
        EXPECT_EQ(view->find("microphoneEmblem")->width(), 240);
        // 1.7 times 140 stays within the emblem.
        EXPECT_LE(first->width() * 1.7, 240);
        if (!reduceMotion) view->grab("microphone_rings_rest");

        // Half of a period of about 2200 ms: the first ring is half way out while the second is
        // only about to start.
        animations.step(1100);
        if (reduceMotion) {
            // A still frame: both rings stay at rest.
            for (QQuickItem* ring : {first, second}) {
                EXPECT_NEAR(ring->scale(), 0.8, 0.01);
                EXPECT_NEAR(ring->opacity(), 0.7, 0.01);
            }
            continue;
        }
        // Growing from 0.8 to 1.7, a ring passes 1.25 in the middle; its opacity has by then
        // fallen to about half of the 0.7 it had at rest.
        EXPECT_GT(first->scale(), 1.2);
        EXPECT_LT(first->opacity(), 0.35);
        EXPECT_NEAR(second->scale(), 0.8, 0.01);
        EXPECT_NEAR(second->opacity(), 0.7, 0.01);
        view->grab("microphone_rings_pulsing");
        // The first starts again at rest while the second is half way.
        animations.step(1104);
        EXPECT_LT(first->scale(), 0.85);
        EXPECT_GT(second->scale(), 1.2);
    }
    DesignSettings::shared().setReduceMotion(false);
}

TEST_F(OnboardingPermissionViewTest, GrantingTheMicrophoneSwapsTheSymbolAndLeavesTheRingsPulsing) {
    ASSERT_TRUE(load("RingsPage.qml", {{"granted", false}}, QSize(360, 360)));
    // Both symbols are present throughout and only their opacity tells which one shows.
    EXPECT_EQ(view->find("microphoneSymbol_mic.fill")->opacity(), 1);
    EXPECT_EQ(view->find("microphoneSymbol_checkmark")->opacity(), 0);
    EXPECT_EQ(view->text("microphoneCaptionText"), "Posloucháme jen, když držíte klávesu");
    EXPECT_EQ(view->find("microphoneCaption")->height(), 30);
    // Takes the rings away from rest first, so that the permission is granted in the middle of a
    // pulse.
    animations.step(500);
    // The page passes its own property on to the rings, so setting it on the root is enough.
    view->root()->setProperty("granted", true);
    view->settle();
    animations.step(300);
    view->settle();
    EXPECT_EQ(view->find("microphoneSymbol_mic.fill")->opacity(), 0);
    EXPECT_EQ(view->find("microphoneSymbol_checkmark")->opacity(), 1);
    // The next step runs from 800 to 1100 ms, inside the first ring's first period. It is still
    // growing there, so an unchanged scale would mean that granting had stopped the pulse.
    const double before = view->find("microphoneRing0")->scale();
    animations.step(300);
    EXPECT_NE(view->find("microphoneRing0")->scale(), before);
    view->grab("microphone_rings_granted");
}

}  // namespace
}  // namespace velmar::onboarding
