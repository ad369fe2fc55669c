// The developer pane over a controller of fakes with real settings in memory, rendered offscreen:
// the picker with every hotkey, the status row, the identifier line, the diagnostics switches
// and the buttons.
#include <string>
#include <vector>

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "app/controller/testing/app_controller_harness.h"
#include "app/settings/developer_pane_model.h"
#include "app/settings/settings_content_model.h"
#include "app/settings/settings_qml_types.h"
#include "app/settings/testing/view_probes.h"
#include "app/shell/app_windows.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/workspace/design/design_qml_objects.h"
#include "platform/desktop/testing/fake_application_activation.h"
#include "platform/secrets/in_memory_secret_store.h"

namespace velmar {
namespace {

using testing::QmlViewHarness;

// Tall enough for the two connection sections above the hotkey and diagnostics cards.
constexpr QSize kPane{680, 1300};

using velmar::testing::findIn;

// The controller is made late, by the first load(), so a test can seed settings or set up the
// fakes before anything reads them. The view members live in this class and the controller and its
// fakes in the base, so on teardown the window is gone before the objects its items refer to.
class DeveloperPaneViewTest : public controllertest::AppControllerHarness {
protected:
    // The buttons' looks change at once, so a picture shows where they end.
    DeveloperPaneViewTest() {
        // This switch is shared by the whole process, not owned by the fixture, so the destructor
        // turns it back off for whichever test runs next.
        DesignSettings::shared().setReduceMotion(true);
        // The connection sections read the Keychain in memory, never the desktop's.
        SettingsContentServices services;
        services.keychain = KeychainStore(std::make_shared<platform::InMemorySecretStore>());
        // The services now hold a pointer to the base fixture's queue, so they have to be replaced
        // before that queue is destroyed.
        services.mainQueue = &queue;
        setSettingsContentServices(std::move(services));
    }
    ~DeveloperPaneViewTest() override {
        // A destructor body runs before members and bases are destroyed, so the queue still exists
        // while the services that point to it are dropped. The developer actions go too, since a
        // test may have filled them with lambdas that refer to its own locals.
        setSettingsContentServices({});
        setDeveloperActions({});
        DesignSettings::shared().setReduceMotion(false);
    }

    QQuickItem* load() {
        // Made once and on demand. A test that swaps `settings` must do it before this call, or
        // the pane would be shown over a controller built on the earlier object.
        if (!controller) make();
        return settingstest::loadWithController(harness, settings::settingsComponentUrl("DeveloperPane.qml"),
                                                controller.get(), kPane);
    }
    // Also the popup layer, which lies outside the root.
    QQuickItem* anywhere(const QString& name) {
        QQuickItem* found = findIn(harness.window()->contentItem(), name);
        // A missing item fails the test but does not stop it, and null is returned. Callers
        // therefore check the result before they use it, as click() does with its own assertion.
        if (!found) ADD_FAILURE() << "no item named " << name.toStdString();
        return found;
    }
    void click(QQuickItem* item) {
        // ASSERT returns from this helper only: the test is marked as failed and goes on with its
        // next line.
        ASSERT_TRUE(item);
        // Mapping to the scene makes the click work for items in the popup layer as well as in the
        // root. An item of 100 by 40 whose corner is at (20, 300) in the scene is clicked at (70,
        // 320).
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(harness.window(), Qt::LeftButton, {}, centre.toPoint());
        harness.settle();
    }
    // Reads what the control displays, not what is stored, so a test can compare the two sides
    // separately.
    bool checked(const char* name) { return harness.find(name)->property("checked").toBool(); }
    // The lead-in, then the command as its line holds it (one line, selectable).
    QString identifierLine() {
        // The line is made of two items, a lead-in and a selectable command, and is checked for
        // layout here each time its text is read. The returned string joins both with one space,
        // so tests can compare the line as a reader sees it.
        QQuickItem* command = harness.find("identifierCommand");
        EXPECT_TRUE(command->property("selectByMouse").toBool());
        EXPECT_EQ(command->property("lineCount").toInt(), 1) << "the command is never broken";
        EXPECT_LE(harness.geometry("identifierCommand").right(), harness.geometry("identifierLine").right());
        QString text;
        // getText over the range from 0 to `length` gives the characters without formatting, where
        // the `text` property of a rich text item could return markup.
        QMetaObject::invokeMethod(command, "getText", Q_RETURN_ARG(QString, text), Q_ARG(int, 0),
                                  Q_ARG(int, command->property("length").toInt()));
        return harness.text("identifierLead") + QStringLiteral(" ") + text;
    }
    QColor dotColour(const std::string& galleryName) {
        // The grab has to come first, as it renders the frame that is sampled. The dot's geometry
        // is then used directly as pixel coordinates, which holds as long as the image has one
        // pixel per logical unit.
        const QImage image = harness.grab(galleryName);
        const QPointF centre = harness.geometry("hotkeyStatusDot").center();
        return image.pixelColor(centre.toPoint());
    }

    // Declared before the harness because members are built in this order and destroyed in
    // reverse: the application must exist before the first window and outlive the last one.
    testing::OffscreenGuiApplication app;
    QmlViewHarness harness;
};

TEST_F(DeveloperPaneViewTest, AFirstLaunchShowsTheDefaultsAndWaitsForThePermissions) {
    ASSERT_TRUE(load());
    // The modal's subtitle says what the pane is for; the caption does not say it again.
    EXPECT_EQ(harness.text("developerCaption"), "Službu přepisu a limity v provozu určuje server.");
    EXPECT_EQ(harness.text("hotkeyHeading"), "Klávesa a oprávnění");
    EXPECT_EQ(harness.text("hotkeyPickerTitle"), "Klávesa (všechny volby)");
    EXPECT_EQ(harness.text("hotkeyChoiceValue"), "Pravý Alt");
    EXPECT_EQ(harness.text("diagnosticsHeading"), "Diagnostika");
    EXPECT_TRUE(checked("metricsToggle"));
    EXPECT_FALSE(checked("transcriptDiagnosticsToggle"));
    EXPECT_TRUE(checked("frequencyToggle"));
    EXPECT_EQ(harness.find("transcriptDiagnosticsToggle")->property("text").toString(),
              "Dočasně porovnat surový přepis, lokální úpravy a finální text (jen v paměti)");

    // The controller has not installed the hotkey yet.
    EXPECT_EQ(harness.text("hotkeyStatusText"), "Čekám na oprávnění");
    EXPECT_EQ(dotColour("developer-pane-waiting"), QColor(0xff, 0x95, 0x00));
    // No developer actions are set in this test, so there is no bundle identifier to show and a
    // dash takes its place.
    EXPECT_EQ(identifierLine(),
              "ID aplikace: – · Přístupnost zapne: gsettings set org.gnome.desktop.interface toolkit-accessibility true");

    // The sections and cards stack under the caption in order, 22 apart, each as wide as the pane.
    const QRectF caption = harness.geometry("developerCaption");
    const QRectF transcription = harness.geometry("transcriptionConnection");
    const QRectF ai = harness.geometry("aiConnectionCard");
    const QRectF hotkeys = harness.geometry("hotkeyCard");
    const QRectF diagnostics = harness.geometry("diagnosticsCard");
    // The gaps are compared exactly, each against the item above, so a section that grows moves
    // the ones below it without breaking the check. A caption ending at 40 would put the first
    // section at 62.
    EXPECT_DOUBLE_EQ(transcription.top(), caption.bottom() + 22);
    EXPECT_DOUBLE_EQ(ai.top(), transcription.bottom() + 22);
    EXPECT_DOUBLE_EQ(hotkeys.top(), ai.bottom() + 22);
    EXPECT_DOUBLE_EQ(diagnostics.top(), hotkeys.bottom() + 22);
    EXPECT_DOUBLE_EQ(hotkeys.width(), kPane.width());
}

TEST_F(DeveloperPaneViewTest, TheStoredRightShiftIsShownAndThePickerStoresControlOptionSpace) {
    // As an earlier run left it.
    defaults.seed("hotkey", "rightShift");
    // The base has already built a settings object over the unseeded store, so a new one is built
    // after the seeding to read the stored value. It has to be in place before load() makes the
    // controller.
    settings = std::make_unique<AppSettings>(defaults, loginItem);
    ASSERT_TRUE(load());
    EXPECT_EQ(harness.text("hotkeyChoiceValue"), "Pravý Shift");

    click(harness.find("hotkeyChoice"));
    // The list lays out its rows as the opened popup is drawn.
    harness.grab("developer-pane-hotkey-picker");
    // Every choice that can fire is offered, in order; Fn never reaches this desktop's key source.
    EXPECT_EQ(findIn(harness.window()->contentItem(), QStringLiteral("hotkeyOption_fn")), nullptr);
    const char* choices[] = {"controlOptionSpace", "rightOption", "rightCommand", "rightShift", "leftControl"};
    // Starts below zero so that a first row at y = 0 still passes the strict comparison. From then
    // on each row must lie lower than the one before, which proves the order and not just the
    // presence.
    double previousTop = -1;
    for (const char* choice : choices) {
        QQuickItem* option = anywhere(QStringLiteral("hotkeyOption_") + choice);
        ASSERT_TRUE(option) << choice;
        const double top = option->mapToScene(QPointF(0, 0)).y();
        EXPECT_GT(top, previousTop) << choice;
        previousTop = top;
    }
    EXPECT_EQ(QmlViewHarness::accessibleName(anywhere("hotkeyOption_rightCommand")), "Pravá klávesa Super");

    click(anywhere("hotkeyOption_controlOptionSpace"));
    EXPECT_EQ(settings->hotkey(), HotkeyChoice::controlOptionSpace);
    EXPECT_EQ(defaults.writes().back(), (settingstest::RecordingDefaults::Write{"hotkey", "controlOptionSpace"}));
    EXPECT_EQ(harness.text("hotkeyChoiceValue"), "Ctrl Alt mezerník");

    // The controller's own subscription installs the new choice; the status row follows.
    controller->start();
    settle();
    // A second change after the start, so that the subscription is what gets tested and not the
    // installation done while starting. The controller's queue is settled before the view, because
    // the status row can only show what the controller has already done.
    settings->setHotkey(HotkeyChoice::leftControl);
    settle();
    harness.settle();
    EXPECT_TRUE(controller->hotkeyActive());
    EXPECT_EQ(harness.text("hotkeyChoiceValue"), "Levý Ctrl");
    EXPECT_EQ(harness.text("hotkeyStatusText"), "Globální klávesa je aktivní");
}

TEST_F(DeveloperPaneViewTest, RefreshingThePermissionsTurnsTheDotGreenOnceEverythingIsGranted) {
    accessibility.setTrusted(false);
    // Makes the permissions take in the refusal before the pane is loaded, so the view starts from
    // a known waiting state.
    permissions->refresh();
    ASSERT_TRUE(load());

    // The first click comes while the permission is still refused: it must leave the row waiting,
    // which shows that the click alone does not turn the dot green.
    click(harness.find("refreshPermissionsButton"));
    EXPECT_EQ(harness.text("hotkeyStatusText"), "Čekám na oprávnění");
    EXPECT_EQ(dotColour("developer-pane-still-waiting"), QColor(0xff, 0x95, 0x00));

    accessibility.setTrusted(true);
    click(harness.find("refreshPermissionsButton"));
    // This test never calls start(), so the hotkey has become active through the refresh behind
    // the button.
    EXPECT_TRUE(controller->hotkeyActive());
    EXPECT_EQ(harness.text("hotkeyStatusText"), "Globální klávesa je aktivní");
    EXPECT_EQ(dotColour("developer-pane-active"), QColor(95, 164, 106));
}

TEST_F(DeveloperPaneViewTest, EachSwitchWritesItsSettingAndFollowsIt) {
    ASSERT_TRUE(load());
    struct Case {
        const char* toggle;
        const char* key;
        // A pointer to the getter lets one loop body read three different settings.
        bool (AppSettings::*stored)() const;
    };
    const Case cases[] = {
        {"metricsToggle", "metricsEnabled", &AppSettings::metricsEnabled},
        {"transcriptDiagnosticsToggle", "transcriptDiagnosticsEnabled", &AppSettings::transcriptDiagnosticsEnabled},
        {"frequencyToggle", "frequencyEnabled", &AppSettings::frequencyEnabled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toggle);
        // The expected values derive from the state found, so the loop does not depend on the
        // defaults: a switch that starts on must store false, and one that starts off must store
        // true.
        const bool before = checked(c.toggle);
        click(harness.find(c.toggle));
        // The raw pointer is needed because unique_ptr has no ->* operator.
        EXPECT_EQ((settings.get()->*c.stored)(), !before);
        EXPECT_EQ(defaults.writes().back(), (settingstest::RecordingDefaults::Write{c.key, !before}));
        EXPECT_EQ(checked(c.toggle), !before);
    }
    harness.grab("developer-pane-switched");

    // A change made elsewhere shows at once.
    settings->setTranscriptDiagnosticsEnabled(false);
    harness.settle();
    EXPECT_FALSE(checked("transcriptDiagnosticsToggle"));
}

TEST_F(DeveloperPaneViewTest, TheHistoryButtonChangesOnlyThePageBehindTheModal) {
    platform::FakeApplicationActivation activation;
    AppWindows windowManager(activation);
    // Starts on a page other than the overview, so that the move made by the history button can be
    // seen.
    windowManager.navigation().setRoute(WorkspaceRoute::styles);
    windowManager.navigation().setSettingsPane(SettingsPane::developer);
    int latencyWindows = 0;
    int restarts = 0;
    // The actions are set before the pane is loaded and replace the real effects with counters, so
    // pressing relaunch restarts nothing. Their lambdas refer to locals of this test and may run
    // only while its body does.
    setDeveloperActions({
        .showLatencyWindow = [&] { ++latencyWindows; },
        .showWorkspace = [&](WorkspaceRoute route) { windowManager.showWorkspace(route); },
        .relaunch = [&] { ++restarts; },
        .bundleIdentifier = "cz.tavrin.dictation.poc",
    });
    ASSERT_TRUE(load());
    EXPECT_EQ(identifierLine(), "ID aplikace: cz.tavrin.dictation.poc · Přístupnost zapne: gsettings set org.gnome.desktop.interface toolkit-accessibility true");
    harness.grab("developer-pane");

    click(harness.find("historyButton"));
    EXPECT_EQ(windowManager.navigation().route(), WorkspaceRoute::overview);
    // The developer pane must remain the open one: the button changes the route behind the modal
    // and does not close it.
    EXPECT_EQ(windowManager.navigation().settingsPane(), std::optional(SettingsPane::developer));
    EXPECT_EQ(activation.activationRequests(), 1);

    click(harness.find("latencyDiagnosticsButton"));
    EXPECT_EQ(latencyWindows, 1);
    click(harness.find("relaunchButton"));
    EXPECT_EQ(restarts, 1);
}

}  // namespace
}  // namespace velmar
