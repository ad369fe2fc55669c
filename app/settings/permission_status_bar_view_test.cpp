// The permission status card over a controller with fake permissions, rendered offscreen: the
// ready and missing looks, the rows, the help section and what each button asks for.
#include <QColor>
#include <QQuickItem>

#include <gtest/gtest.h>

#include "app/controller/testing/app_controller_harness.h"
#include "app/settings/permission_status_model.h"
#include "app/settings/settings_qml_types.h"
#include "app/settings/testing/view_probes.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/support/testing/quick_items.h"
#include "app/workspace/design/palette.h"

namespace velmar {
namespace {

using settingstest::clickItem;
using testing::itemNamed;

// The tests append a page name to this and compare the result with the addresses recorded as
// opened.
const std::string kPrivacy = "x-apple.systempreferences:com.apple.preference.security?Privacy_";

// A test sets the fakes first and then calls load(), which reads them; view and model can be used
// only after that. Restart and quit are replaced by counters, so that pressing a button cannot end
// the test process.
class PermissionStatusBarViewTest : public controllertest::AppControllerHarness {
protected:
    ~PermissionStatusBarViewTest() override {
        // The card goes before the controller it follows.
        view.reset();
    }

    // The card for the permissions as the fakes stand now.
    QQuickItem* load() {
        permissions->refresh();
        // Keeps a controller the test has already made and makes one only when there is none.
        AppController& appController = controller ? *controller : make();
        view = std::make_unique<testing::QmlViewHarness>();
        QQuickItem* root = view->load(settings::settingsComponentUrl("PermissionStatusBar.qml"),
                                      {{"controller", QVariant::fromValue<QObject*>(&appController)},
                                       {"hotkeyTitle", "Pravý Alt"}},
                                      QSize(600, 300));
        // Returning null lets ASSERT_TRUE(load()) end the test before it touches a card that did
        // not load.
        if (!root) return nullptr;
        // The card creates its model in QML, so the fixture finds it by object name and only
        // borrows the pointer.
        model = root->findChild<PermissionStatusModel*>("permissionStatusModel");
        EXPECT_TRUE(model);
        if (model) {
            // The lambda reads relaunchOutcome when it is called, so a test can still change the
            // outcome after load().
            model->setRelauncher([this] {
                ++relaunches;
                return relaunchOutcome;
            });
            model->setQuit([this] { ++quits; });
        }
        view->settle();
        return root;
    }
    // Lays the card out at its own height, as the pane shows it, and writes it to the gallery.
    void picture(const std::string& name) {
        layOut();
        // The width stays at 600 and the height comes from the layout, which is why layOut() has
        // to run first.
        view->resize(QSize(600, static_cast<int>(view->root()->implicitHeight())));
        view->grab(name);
    }
    void layOut() { settingstest::layOut(*view); }
    // load() leaves the hotkey uninstalled, so a test that wants the ready look calls this
    // afterwards. When keys is set to refuse, the hotkey stays off and the card keeps its restart
    // row.
    void installHotkey() {
        controller->refreshHotkey();
        view->settle();
    }
    // The rows' kinds from top to bottom.
    std::vector<std::string> rows() {
        // The positions read below are only meaningful once the layout is up to date.
        layOut();
        std::vector<std::pair<qreal, std::string>> found;
        for (const char* kind : {"microphone", "accessibility", "inputMonitoring", "hotkey"}) {
            QQuickItem* row = itemNamed(view->root(), QStringLiteral("permissionRow_") + kind);
            if (row && row->isVisible()) found.emplace_back(row->mapToItem(view->root(), QPointF()).y(), kind);
        }
        // Sorts by y, so the result reflects the screen and not the lookup order above. With the
        // microphone at y 80 and inputMonitoring at y 140, say, the result is "microphone",
        // "inputMonitoring".
        std::sort(found.begin(), found.end());
        std::vector<std::string> kinds;
        for (const auto& [y, kind] : found) kinds.push_back(kind);
        return kinds;
    }
    QQuickItem* rowButton(const char* kind) {
        QQuickItem* row = view->find(QStringLiteral("permissionRow_") + kind);
        // The rows all name their button "rowButton", so the search has to start from the row and
        // not from the card.
        return row ? itemNamed(row, "rowButton") : nullptr;
    }
    QString rowText(const char* kind, const char* name) {
        QQuickItem* row = view->find(QStringLiteral("permissionRow_") + kind);
        // A missing row reads as empty text, so the comparison in the test fails instead of
        // following a null pointer.
        return row ? itemNamed(row, name)->property("text").toString() : QString();
    }
    void refreshPermissions() {
        // Setting a fake does not reach the card by itself; the permission manager has to read it
        // again first.
        permissions->refresh();
        view->settle();
    }
    QColor cardColor() { return view->root()->property("color").value<QColor>(); }
    QColor dotColor() { return view->find("statusDot")->property("color").value<QColor>(); }
    // Takes the colour by value, so the caller's colour keeps its own alpha.
    QColor withAlpha(QColor colour, double alpha) {
        colour.setAlphaF(static_cast<float>(alpha));
        return colour;
    }
    // One step of an 8-bit channel is 1/255, about 0.0039. The tolerance of 0.002 therefore
    // accepts rounding but not a colour that is one step off.
    static void expectClose(const QColor& actual, const QColor& expected) {
        EXPECT_NEAR(actual.redF(), expected.redF(), 0.002);
        EXPECT_NEAR(actual.greenF(), expected.greenF(), 0.002);
        EXPECT_NEAR(actual.blueF(), expected.blueF(), 0.002);
        EXPECT_NEAR(actual.alphaF(), expected.alphaF(), 0.002);
    }
    std::vector<std::string> opened() const { return systemSettings.opened; }

    // Declared before the view, so it is built first and destroyed after it; Qt Quick items need a
    // GUI application to exist.
    testing::OffscreenGuiApplication app;
    std::unique_ptr<testing::QmlViewHarness> view;
    PermissionStatusModel* model = nullptr;
    // No error in the outcome means the restart began, so by default a restart succeeds.
    RelaunchOutcome relaunchOutcome{4321, std::nullopt};
    int relaunches = 0;
    int quits = 0;
};

const QColor kOrange{0xff, 0x95, 0x00};

TEST_F(PermissionStatusBarViewTest, ReadyShowsOnlyTheGreenHeaderNamingTheHotkey) {
    ASSERT_TRUE(load());
    installHotkey();
    EXPECT_EQ(view->text("statusTitle"), "Velmar je připravený");
    // load() passes "Pravý Alt"; inside the sentence the first letter becomes small while "Alt"
    // keeps its capital.
    EXPECT_EQ(view->text("statusSubtitle"), "Podržte pravý Alt a mluvte.");
    EXPECT_FALSE(view->shown("permissionDetails"));
    expectClose(cardColor(), withAlpha(Palette::mint(), 0.35));
    // The border is a grouped QML property, so its object is read first and the colour from that.
    expectClose(view->root()->property("border").value<QObject*>()->property("color").value<QColor>(),
                withAlpha(Palette::accent(), 0.35));
    expectClose(dotColor(), Palette::accent());
    // Only the header is left: 14 above and below its two lines.
    layOut();
    EXPECT_EQ(view->root()->implicitHeight(), view->find("permissionHeader")->height());
    EXPECT_EQ(view->find("permissionHeader")->height(), view->find("statusTitle")->height() + 2 +
                                                            view->find("statusSubtitle")->height() + 28);
    picture("settings-permission-status-ready");
}

TEST_F(PermissionStatusBarViewTest, GrantedButWithoutTheHotkeyShowsOnlyTheRestartRowAndNoHelp) {
    // Permissions stay granted while the hotkey cannot be installed, the one combination in which
    // the hotkey row appears.
    keys.setRefusing(true);
    ASSERT_TRUE(load());
    installHotkey();
    EXPECT_EQ(view->text("statusTitle"), "Ještě chvilka – dokončete nastavení");
    EXPECT_EQ(view->text("statusSubtitle"), "Bez těchto oprávnění Velmar neslyší klávesu ani nemůže vložit text.");
    EXPECT_EQ(rows(), (std::vector<std::string>{"hotkey"}));
    EXPECT_EQ(rowText("hotkey", "rowTitle"), "Klávesa ještě není aktivní");
    EXPECT_EQ(rowText("hotkey", "rowExplanation"), "Čtení klávesnice se projeví až po novém spuštění.");
    EXPECT_EQ(rowButton("hotkey")->property("text").toString(), "Restartovat Velmar");
    EXPECT_TRUE(rowButton("hotkey")->property("primary").toBool());
    EXPECT_FALSE(view->shown("permissionHelp"));
    expectClose(cardColor(), withAlpha(kOrange, 0.08));
    expectClose(view->root()->property("border").value<QObject*>()->property("color").value<QColor>(),
                withAlpha(kOrange, 0.3));
    expectClose(dotColor(), kOrange);
    picture("settings-permission-status-hotkey-inactive");

    // Its button restarts: the help shows, the controller ends and the application quits.
    clickItem(*view, rowButton("hotkey"));
    // The outcome carries no error, so the same click goes on to quit. It also counts as a pressed
    // row button, which is what shows the help.
    EXPECT_EQ(relaunches, 1);
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(view->shown("permissionHelp"));
}

TEST_F(PermissionStatusBarViewTest, MissingMicrophoneAndInputMonitoringListTwoRowsMicrophoneFirst) {
    microphone.setStatus(platform::MicrophoneAuthorization::notDetermined);
    inputMonitoring.setPermitted(false);
    ASSERT_TRUE(load());
    // The hotkey is off here as well, yet it gets no row below, because its row waits until every
    // permission is granted.
    EXPECT_FALSE(controller->hotkeyActive());
    EXPECT_EQ(rows(), (std::vector<std::string>{"microphone", "inputMonitoring"}));
    EXPECT_EQ(rowText("microphone", "rowTitle"), "Mikrofon");
    EXPECT_EQ(rowText("microphone", "rowExplanation"), "Poslouchá jen při držení klávesy.");
    EXPECT_EQ(rowText("inputMonitoring", "rowTitle"), "Čtení klávesnice");
    EXPECT_EQ(rowText("inputMonitoring", "rowExplanation"), "Rozpozná stisk a puštění klávesy. Stisky neukládá.");
    EXPECT_EQ(rowButton("microphone")->property("text").toString(), "Povolit");
    // The symbol is chosen through its "name" property and not a text, so rowText() would not read
    // it.
    EXPECT_EQ(itemNamed(view->find("permissionRow_microphone"), "rowSymbol")->property("name").toString(), "mic");
    picture("settings-permission-status-two-missing");
}

TEST_F(PermissionStatusBarViewTest, ARowButtonShowsTheHelpUntilTheLastPermissionArrives) {
    microphone.setStatus(platform::MicrophoneAuthorization::notDetermined);
    accessibility.setTrusted(false);
    ASSERT_TRUE(load());
    EXPECT_FALSE(view->shown("permissionHelp"));

    clickItem(*view, rowButton("microphone"));
    // An undecided microphone can still be asked for, so the click makes a request; a denied one
    // takes another path in a later test.
    EXPECT_EQ(microphone.requestCount(), 1u);
    ASSERT_TRUE(view->shown("permissionHelp"));
    EXPECT_EQ(testing::QmlViewHarness::accessibleName(view->find("helpDisclosure")), "Potíže s oprávněním?");
    // Two flags are at work: a pressed row button shows the help section, and only expanding it
    // shows the content.
    EXPECT_FALSE(view->shown("helpContent"));
    // Below the rows.
    layOut();
    // Accessibility is the lower of the two rows, so clearing it clears both. Subtracting 1 lets
    // the help start exactly at the row's edge.
    EXPECT_GT(view->geometry("permissionHelp").top(), view->geometry("permissionRow_accessibility").bottom() - 1);
    picture("settings-permission-status-help-collapsed");

    clickItem(*view, view->find("helpDisclosure"));
    ASSERT_TRUE(view->shown("helpContent"));
    // The click has to reach the model as well as the view, since the model is what collapses the
    // help later.
    EXPECT_TRUE(model->help());
    EXPECT_EQ(view->text("helpText"),
              "Je v nastavení prostředí vše zapnuté, ale tady stále něco chybí? Přístupnost potřebuje zapnuté "
              "asistenční technologie (sběrnici AT-SPI) a čtení klávesnice sezení X11; po změně Velmar restartujte.");
    // It wraps instead of being cut.
    EXPECT_GT(view->find("helpText")->property("lineCount").toInt(), 1);
    EXPECT_EQ(view->find("recheckButton")->property("text").toString(), "Zkontrolovat znovu");
    EXPECT_FALSE(view->find("recheckButton")->property("primary").toBool());
    EXPECT_EQ(view->find("restartButton")->property("text").toString(), "Restartovat Velmar");
    picture("settings-permission-status-help-expanded");

    // The microphone arrives; Accessibility is still missing, so the help stays as it is.
    microphone.answer(true);
    // The harness settles before the view, so the card is looked at after the answer has come
    // through.
    settle();
    view->settle();
    EXPECT_EQ(rows(), (std::vector<std::string>{"accessibility"}));
    EXPECT_TRUE(view->shown("helpContent"));

    // The last one arrives while the hotkey is still off: hidden and collapsed, the hotkey row stays.
    accessibility.setTrusted(true);
    refreshPermissions();
    // Reading the permissions again does not install the hotkey, so its row takes the place of the
    // last permission's.
    EXPECT_EQ(rows(), (std::vector<std::string>{"hotkey"}));
    EXPECT_FALSE(view->shown("permissionHelp"));
    // A hidden section alone would not prove that it collapsed, so both flags are checked; a
    // leftover help flag would open it expanded next time.
    EXPECT_FALSE(model->attempted());
    EXPECT_FALSE(model->help());
}

TEST_F(PermissionStatusBarViewTest, APermissionRevokedWhileReadyBringsBackTheOrangeLookAndItsRow) {
    ASSERT_TRUE(load());
    installHotkey();
    // The test is about leaving the ready state, so it stops here if that state was never reached.
    ASSERT_TRUE(model->ready());
    accessibility.setTrusted(false);
    refreshPermissions();
    EXPECT_FALSE(model->ready());
    EXPECT_EQ(rows(), (std::vector<std::string>{"accessibility"}));
    expectClose(dotColor(), kOrange);
    // Losing a permission opens no help by itself.
    EXPECT_FALSE(view->shown("permissionHelp"));
}

TEST_F(PermissionStatusBarViewTest, EachRowButtonAsksForItsOwnPermission) {
    microphone.setStatus(platform::MicrophoneAuthorization::denied);
    accessibility.setTrusted(false);
    inputMonitoring.setPermitted(false);
    ASSERT_TRUE(load());
    EXPECT_EQ(rows(), (std::vector<std::string>{"microphone", "accessibility", "inputMonitoring"}));
    picture("settings-permission-status-all-missing");

    // A refused microphone is not asked again: its privacy page opens.
    clickItem(*view, rowButton("microphone"));
    EXPECT_EQ(microphone.requestCount(), 0u);
    EXPECT_EQ(opened(), (std::vector<std::string>{kPrivacy + "Microphone"}));

    clickItem(*view, rowButton("accessibility"));
    EXPECT_EQ(accessibility.promptCount(), 1u);
    // Accessibility gets both a system prompt and its privacy page, unlike the denied microphone,
    // which gets only the page.
    EXPECT_EQ(opened().back(), kPrivacy + "Accessibility");

    clickItem(*view, rowButton("inputMonitoring"));
    // The page's name differs from the row's key: "inputMonitoring" opens "ListenEvent".
    EXPECT_EQ(opened().back(), kPrivacy + "ListenEvent");
    // Three clicks, three pages: no button opened a second one.
    EXPECT_EQ(opened().size(), 3u);
    EXPECT_TRUE(view->shown("permissionHelp"));
}

TEST_F(PermissionStatusBarViewTest, CheckingAgainTurnsTheCardReadyWithoutARestart) {
    inputMonitoring.setPermitted(false);
    ASSERT_TRUE(load());
    clickItem(*view, rowButton("inputMonitoring"));
    clickItem(*view, view->find("helpDisclosure"));
    ASSERT_TRUE(view->shown("recheckButton"));

    // Granted in the system; nothing has read it yet.
    inputMonitoring.setPermitted(true);
    EXPECT_FALSE(model->ready());
    // One click reads the permissions and then installs the hotkey, which takes the card from a
    // missing row to ready.
    clickItem(*view, view->find("recheckButton"));
    EXPECT_TRUE(controller->hotkeyActive());
    // Exactly one live tap shows that the hotkey was installed and not installed twice.
    EXPECT_EQ(keys.liveTaps(), 1);
    EXPECT_TRUE(model->ready());
    EXPECT_FALSE(view->shown("permissionDetails"));
    EXPECT_EQ(relaunches, 0);
}

TEST_F(PermissionStatusBarViewTest, ARestartThatCannotStartKeepsRunningWithTheReasonAsTheControllersError) {
    accessibility.setTrusted(false);
    ASSERT_TRUE(load());
    clickItem(*view, rowButton("accessibility"));
    clickItem(*view, view->find("helpDisclosure"));
    // Changed after load(), which works because the relauncher looks the outcome up on each call.
    relaunchOutcome = {-1, "Restart se nezdařil: No such file or directory"};
    clickItem(*view, view->find("restartButton"));
    EXPECT_EQ(relaunches, 1);
    // A failed start must return before the controller ends its work, otherwise the user would be
    // left with neither program.
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(controller->lastError(), "Restart se nezdařil: No such file or directory");
    // The help's buttons leave it as it was.
    EXPECT_TRUE(model->attempted());
    EXPECT_TRUE(model->help());

    // A restart that starts ends the controller's work (the hotkey goes) and quits.
    accessibility.setTrusted(true);
    // Same order as recheck(): the permissions are read before the hotkey is tried.
    permissions->refresh();
    installHotkey();
    // Without a live tap at this point, the count of 0 below would prove nothing.
    ASSERT_EQ(keys.liveTaps(), 1);
    relaunchOutcome = {4321, std::nullopt};
    // Called on the model directly, because the last permission's arrival has hidden the help
    // together with its restart button.
    model->relaunch();
    EXPECT_EQ(keys.liveTaps(), 0);
    // Still 1 in total, since the failed attempt above added nothing.
    EXPECT_EQ(quits, 1);
}

}  // namespace
}  // namespace velmar
