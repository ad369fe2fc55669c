// The privacy pane over a real controller with a recording account: its texts per sign-in
// phase, the enabled states, the weekly-summary switch, the confirmations and that every
// control writes through the settings model or calls the right operation.
#include <fstream>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "app/controller/testing/app_controller_harness.h"
#include "app/settings/settings_qml_types.h"
#include "app/settings/testing/view_probes.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/workspace/design/design_qml_objects.h"
#include "app/workspace/workspace_navigation.h"

namespace velmar::settings {
namespace {

using controllertest::AppControllerHarness;
using velmar::testing::QmlViewHarness;

constexpr QSize kWindow{700, 720};
const AccountPhase kSignedIn{AccountPhase::Kind::signedIn, ""};
const AccountPhase kSignedOut{AccountPhase::Kind::signedOut, ""};
constexpr const char* kSyncFailed = "Historii se teď nepodařilo synchronizovat. Zkusíme to znovu.";

using velmar::testing::findIn;

// The accessible name the item or the first of its descendants that has one carries.
QString accessibleNameWithin(QQuickItem* item) {
    if (!item) return {};
    if (const QString name = QmlViewHarness::accessibleName(item); !name.isEmpty()) return name;
    for (QQuickItem* child : item->childItems())
        if (const QString name = accessibleNameWithin(child); !name.isEmpty()) return name;
    return {};
}

class PrivacyPaneViewTest : public AppControllerHarness {
protected:
    PrivacyPaneViewTest() {
        registerSettingsQmlTypes();
        // The buttons' looks change at once, so each picture shows the state it was taken in.
        DesignSettings::shared().setReduceMotion(true);
        make();
        // The pane as the modal's content area holds it, on the window's canvas.
        std::ofstream(temp.path() / "PrivacyPage.qml") << R"(
import QtQuick
import Velmar.Design as Design
import Velmar.Settings
Rectangle {
    id: page
    required property var controller
    color: Design.Palette.canvas
    PrivacyPane {
        x: 28
        y: 24
        width: page.width - 56
        controller: page.controller
    }
}
)";
    }

    ~PrivacyPaneViewTest() override { DesignSettings::shared().setReduceMotion(false); }

    QQuickItem* load() {
        return settingstest::loadWithController(
            harness, QUrl::fromLocalFile(QString::fromStdString((temp.path() / "PrivacyPage.qml").string())),
            controller.get(), kWindow);
    }
    // Also the popup layer, which lies outside the page.
    QQuickItem* anywhere(const QString& name) {
        QQuickItem* found = findIn(harness.window()->contentItem(), name);
        if (!found) ADD_FAILURE() << "no item named " << name.toStdString();
        return found;
    }
    QObject* popup(const char* name) {
        QObject* found = harness.root()->findChild<QObject*>(QString::fromUtf8(name));
        if (!found) ADD_FAILURE() << "no popup named " << name;
        return found;
    }
    bool open(const char* name) {
        QObject* found = popup(name);
        return found && found->property("visible").toBool();
    }
    void click(QQuickItem* item) {
        ASSERT_TRUE(item);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(harness.window(), Qt::LeftButton, {}, centre.toPoint());
        harness.settle();
    }
    void click(const char* name) { click(anywhere(QString::fromUtf8(name))); }
    QString subtitle(const char* row) { return harness.find(QString::fromUtf8(row))->property("subtitle").toString(); }
    bool enabled(const char* name) { return anywhere(QString::fromUtf8(name))->isEnabled(); }
    bool checked(const char* toggle) { return harness.find(QString::fromUtf8(toggle))->property("checked").toBool(); }
    void publish() {
        account.changed();
        harness.settle();
    }
    void signIn(std::optional<std::string> email = std::string("jana@example.cz")) {
        account.email = std::move(email);
        account.setPhase(kSignedIn);
        harness.settle();
    }
    int count(const std::string& call) const { return static_cast<int>(std::count(account.calls.begin(), account.calls.end(), call)); }
    // The calls of the pane's operations, in order.
    std::vector<std::string> paneCalls() const {
        std::vector<std::string> found;
        for (const auto& call : account.calls)
            if (call.rfind("loadOverview", 0) == 0 || call.rfind("setOverview", 0) == 0 ||
                call.rfind("deleteWeekly", 0) == 0 || call == "deleteAccount")
                found.push_back(call);
        return found;
    }
    void learn(int entries) {
        for (int i = 0; i < entries; ++i) {
            const std::string term = "Kubernetes" + std::to_string(i);
            for (int seen = 0; seen < DictionaryStore::evidenceThreshold; ++seen)
                dictionary->observeCorrection(term, "kubernetis" + std::to_string(i));
        }
    }

    WorkspaceNavigation navigation;
    velmar::testing::OffscreenGuiApplication app;
    QmlViewHarness harness;
};

TEST_F(PrivacyPaneViewTest, TheSettingsModalShowsThePaneOverTheController) {
    settings->setContextEnabled(true);
    account.scope = std::optional<std::string>("all");
    signIn();
    navigation.setSettingsPane(SettingsPane::privacy);
    ASSERT_TRUE(harness.load(settingsComponentUrl("SettingsModal.qml"),
                             {{"controller", QVariant::fromValue<QObject*>(controller.get())},
                              {"navigation", QVariant::fromValue<QObject*>(&navigation)},
                              {"reduceMotion", true}},
                             {940, 640}));
    harness.settle();
    QQuickItem* pane = anywhere("privacyPane");
    ASSERT_TRUE(pane);
    EXPECT_TRUE(pane->isVisible());
    EXPECT_GT(pane->width(), 400);
    EXPECT_TRUE(findIn(pane, "summaryGroup")->isVisible());
    EXPECT_TRUE(findIn(pane, "contextToggle")->property("checked").toBool());
    harness.grab("settings-modal-privacy-signed-in");
}

TEST_F(PrivacyPaneViewTest, SignedOutShowsTheLocalTextsAndNoWeeklySummary) {
    settings->setHistorySync(true);
    ASSERT_TRUE(load());

    EXPECT_EQ(harness.text("introText"), "Zvuk neukládáme. Bez přihlášení zůstávají vaše přepisy jen na tomto počítači.");
    EXPECT_EQ(subtitle("historyRow"), "Po přihlášení se historie uloží i do vašeho účtu.");
    EXPECT_FALSE(harness.shown("summaryGroup"));
    // The sync setting counts only with an account.
    EXPECT_EQ(subtitle("clearHistoryRow"), "Uložené přepisy z tohoto počítače.");
    // No account to delete: the row says so and its button takes no click.
    EXPECT_TRUE(harness.shown("deleteAccountRow"));
    EXPECT_FALSE(enabled("deleteAccountButton"));
    EXPECT_EQ(subtitle("deleteAccountRow"), "Nejste přihlášeni, takže tu žádný účet ke smazání není.");
    click("deleteAccountButton");
    EXPECT_FALSE(open("deleteAccountConfirmation"));
    EXPECT_TRUE(enabled("clearHistoryButton"));
    EXPECT_TRUE(harness.shown("historyOn"));
    // Signed out, nobody asks the account for the scope.
    EXPECT_TRUE(paneCalls().empty());
    harness.grab("privacy-pane-signed-out");
}

TEST_F(PrivacyPaneViewTest, SigningInAndOutSwitchesTheTextsAndTheSummaryGroupAtOnce) {
    settings->setHistorySync(true);
    ASSERT_TRUE(load());
    signIn();

    EXPECT_EQ(harness.text("introText"),
              "Zvuk neukládáme. S přihlášeným účtem se historie, slovník, zkratky, styly a předvolby synchronizují "
              "mezi vašimi zařízeními.");
    EXPECT_EQ(subtitle("historyRow"), "Přepisy se ukládají na tomto počítači i do vašeho účtu.");
    EXPECT_EQ(subtitle("clearHistoryRow"), "Z tohoto počítače i z vašeho účtu.");
    EXPECT_TRUE(harness.shown("summaryGroup"));
    // The group's appearance asks for the scope that is not loaded yet.
    EXPECT_EQ(paneCalls(), std::vector<std::string>{"loadOverviewScope"});

    // The other phases count as signed out.
    for (const AccountPhase& phase : {AccountPhase{AccountPhase::Kind::codeSent, "jana@example.cz"},
                                      AccountPhase{AccountPhase::Kind::unconfigured, "chybí konfigurace"}, kSignedOut}) {
        account.setPhase(phase);
        harness.settle();
        EXPECT_FALSE(harness.shown("summaryGroup"));
        EXPECT_EQ(subtitle("historyRow"), "Po přihlášení se historie uloží i do vašeho účtu.");
        EXPECT_EQ(subtitle("clearHistoryRow"), "Uložené přepisy z tohoto počítače.");
    }

    // A failed load left the scope unloaded: the next appearance tries again.
    signIn();
    EXPECT_EQ(count("loadOverviewScope"), 2);
    // Once loaded, with or without a scope, the pane does not ask again.
    account.scope = std::optional<std::string>();
    publish();
    account.setPhase(kSignedOut);
    signIn();
    EXPECT_EQ(count("loadOverviewScope"), 2);
}

TEST_F(PrivacyPaneViewTest, OpeningThePaneSignedInAsksForTheScopeOnlyWhileItIsNotLoaded) {
    account.email = "jana@example.cz";
    account.setPhase(kSignedIn);
    ASSERT_TRUE(load());
    EXPECT_TRUE(harness.shown("summaryGroup"));
    EXPECT_EQ(paneCalls(), std::vector<std::string>{"loadOverviewScope"});

    // The settings opened again on the pane, the scope loaded meanwhile: no second request.
    account.scope = std::optional<std::string>("all");
    ASSERT_TRUE(load());
    EXPECT_TRUE(checked("summaryToggle"));
    EXPECT_EQ(paneCalls(), std::vector<std::string>{"loadOverviewScope"});
}

TEST_F(PrivacyPaneViewTest, HistoryRowsFollowTheSyncErrorAndTheSyncSetting) {
    settings->setHistorySync(false);
    ASSERT_TRUE(load());
    signIn();
    EXPECT_EQ(subtitle("clearHistoryRow"), "Uložené přepisy z tohoto počítače.");
    EXPECT_EQ(subtitle("historyRow"), "Přepisy se ukládají na tomto počítači i do vašeho účtu.");

    settings->setHistorySync(true);
    harness.settle();
    EXPECT_EQ(subtitle("clearHistoryRow"), "Z tohoto počítače i z vašeho účtu.");

    account.syncError = kSyncFailed;
    publish();
    EXPECT_EQ(subtitle("historyRow"), kSyncFailed);
    account.syncError.reset();
    publish();
    EXPECT_EQ(subtitle("historyRow"), "Přepisy se ukládají na tomto počítači i do vašeho účtu.");
}

TEST_F(PrivacyPaneViewTest, ForgettingTheLearnedActsAtOnceAndDisablesTheButton) {
    ASSERT_TRUE(load());
    EXPECT_EQ(subtitle("learnedRow"), "Opravy v kartě před Kopírovat si Velmar zapamatuje.");
    EXPECT_FALSE(enabled("forgetLearned"));

    settings->setPersonalFillers({"jako", "vlastně", "prostě"});
    harness.settle();
    EXPECT_EQ(subtitle("learnedRow"), "Naučeno 0 výrazů a 3 výplňová slova.");
    EXPECT_TRUE(enabled("forgetLearned"));

    learn(1);
    settings->setPersonalFillers({});
    harness.settle();
    ASSERT_EQ(dictionary->learnedCount(), 1);
    EXPECT_EQ(subtitle("learnedRow"), "Naučeno 1 výraz.");

    learn(2);
    settings->setPersonalFillers({"ehm"});
    harness.settle();
    EXPECT_EQ(subtitle("learnedRow"), "Naučeno 2 výrazy a 1 výplňové slovo.");
    EXPECT_TRUE(enabled("forgetLearned"));
    EXPECT_EQ(anywhere("forgetLearned")->opacity(), 1);
    harness.grab("privacy-pane-learned");

    // No confirmation: the click forgets both.
    click("forgetLearned");
    EXPECT_EQ(dictionary->learnedCount(), 0);
    EXPECT_TRUE(settings->personalFillers().empty());
    EXPECT_EQ(subtitle("learnedRow"), "Opravy v kartě před Kopírovat si Velmar zapamatuje.");
    EXPECT_FALSE(enabled("forgetLearned"));
    EXPECT_FALSE(open("clearHistoryAlert"));
}

TEST_F(PrivacyPaneViewTest, CursorContextSwitchWritesTheSetting) {
    settings->setContextEnabled(false);
    ASSERT_TRUE(load());
    EXPECT_FALSE(checked("contextToggle"));
    EXPECT_EQ(accessibleNameWithin(harness.find("contextToggle")), "Použít okolí kurzoru pro přesnější přepis");

    click("contextToggle");
    EXPECT_TRUE(settings->contextEnabled());
    EXPECT_TRUE(checked("contextToggle"));
    click("contextToggle");
    EXPECT_FALSE(settings->contextEnabled());

    // Two ways: a change elsewhere moves the switch.
    settings->setContextEnabled(true);
    harness.settle();
    EXPECT_TRUE(checked("contextToggle"));
}

TEST_F(PrivacyPaneViewTest, WeeklySummarySwitchShowsTheScopeAndTheBusyFlag) {
    ASSERT_TRUE(load());
    signIn();
    struct Case {
        const char* name;
        std::optional<std::optional<std::string>> scope;
        bool busy;
        bool on;
        bool enabled;
    };
    const Case cases[] = {
        {"not loaded", std::nullopt, false, false, false},
        {"loaded, no scope", std::optional<std::string>(), false, false, true},
        {"all", std::optional<std::string>("all"), false, true, true},
        {"another scope", std::optional<std::string>("recent"), false, true, true},
        {"all, changing", std::optional<std::string>("all"), true, true, false},
        {"no scope, changing", std::optional<std::string>(), true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        account.scope = c.scope;
        account.scopeBusy = c.busy;
        publish();
        EXPECT_EQ(checked("summaryToggle"), c.on);
        EXPECT_EQ(enabled("summaryToggle"), c.enabled);
    }
}

TEST_F(PrivacyPaneViewTest, FlippingTheWeeklySummaryCallsTheAccountAndWaitsForItsScope) {
    ASSERT_TRUE(load());
    signIn();
    account.calls.clear();
    // Not loaded: the switch takes no click.
    click("summaryToggle");
    EXPECT_TRUE(paneCalls().empty());

    account.scope = std::optional<std::string>();
    publish();
    click("summaryToggle");
    EXPECT_EQ(paneCalls(), std::vector<std::string>{"setOverviewScope all"});
    // It moves only when the account publishes the new scope, disabled while the change runs.
    EXPECT_FALSE(checked("summaryToggle"));
    account.scopeBusy = true;
    publish();
    EXPECT_FALSE(enabled("summaryToggle"));
    click("summaryToggle");
    EXPECT_EQ(paneCalls().size(), 1u);
    account.scopeBusy = false;
    account.scope = std::optional<std::string>("all");
    publish();
    EXPECT_TRUE(checked("summaryToggle"));
    harness.grab("privacy-pane-signed-in");

    account.calls.clear();
    click("summaryToggle");
    // Off: the scope change and, without waiting for it, the deletion of every week.
    EXPECT_EQ(paneCalls(), (std::vector<std::string>{"setOverviewScope none", "deleteWeeklyOverview all"}));
    EXPECT_TRUE(checked("summaryToggle"));
    // A failed change leaves the scope: the switch stays and is enabled again.
    account.scopeBusy = true;
    publish();
    account.scopeBusy = false;
    publish();
    EXPECT_TRUE(checked("summaryToggle"));
    EXPECT_TRUE(enabled("summaryToggle"));
}

TEST_F(PrivacyPaneViewTest, ClearingTheHistoryIsConfirmedFirst) {
    // Kept in memory, as while the account holds them.
    history->setCloudKeepsEntries(true);
    history->add("První diktát", "success", std::nullopt, "Slack", std::nullopt);
    history->add("Druhý diktát", "success", std::nullopt, "Mail", std::nullopt);
    ASSERT_EQ(history->entries().size(), 2u);
    ASSERT_TRUE(load());
    EXPECT_FALSE(open("clearHistoryAlert"));

    click("clearHistoryButton");
    ASSERT_TRUE(open("clearHistoryAlert"));
    EXPECT_EQ(anywhere("confirmationTitle")->property("text").toString(), "Vymazat historii diktátů?");
    harness.grab("privacy-pane-clear-history-alert");
    // It is modal: a click beside it reaches nothing and leaves it open.
    click("contextToggle");
    EXPECT_TRUE(open("clearHistoryAlert"));
    EXPECT_FALSE(settings->contextEnabled());

    // "Zrušit" does nothing but close it.
    QQuickItem* alert = qobject_cast<QQuickItem*>(popup("clearHistoryAlert")->property("contentItem").value<QObject*>());
    ASSERT_TRUE(alert);
    EXPECT_EQ(findIn(alert, "confirmationMessage")->property("text").toString(),
              "Uložené přepisy budou z tohoto počítače odstraněny.");
    click(findIn(alert, "confirmationCancel"));
    EXPECT_FALSE(open("clearHistoryAlert"));
    EXPECT_EQ(history->entries().size(), 2u);

    // The flag went back: the button opens it again, and "Vymazat" clears.
    click("clearHistoryButton");
    ASSERT_TRUE(open("clearHistoryAlert"));
    EXPECT_EQ(QmlViewHarness::accessibleName(findIn(alert, "confirmationDestructive")), "Vymazat");
    click(findIn(alert, "confirmationDestructive"));
    EXPECT_FALSE(open("clearHistoryAlert"));
    EXPECT_TRUE(history->entries().empty());
    // The account's copy goes with the next sync, which honours this request.
    EXPECT_EQ(defaults.value("historyClearRequested"), nlohmann::json(true));

    // Escape dismisses it as "Zrušit" does.
    history->add("Třetí diktát", "success", std::nullopt, "Slack", std::nullopt);
    click("clearHistoryButton");
    ASSERT_TRUE(open("clearHistoryAlert"));
    QTest::keyClick(harness.window(), Qt::Key_Escape);
    harness.settle();
    EXPECT_FALSE(open("clearHistoryAlert"));
    EXPECT_EQ(history->entries().size(), 1u);
}

TEST_F(PrivacyPaneViewTest, DeletingTheAccountIsConfirmedFirstAndDisabledWhileBusy) {
    ASSERT_TRUE(load());
    signIn("jana@example.cz");
    click("deleteAccountButton");
    ASSERT_TRUE(open("deleteAccountConfirmation"));
    QQuickItem* dialog =
        qobject_cast<QQuickItem*>(popup("deleteAccountConfirmation")->property("contentItem").value<QObject*>());
    ASSERT_TRUE(dialog);
    EXPECT_EQ(findIn(dialog, "confirmationTitle")->property("text").toString(), "Opravdu smazat účet jana@example.cz?");
    EXPECT_EQ(findIn(dialog, "confirmationMessage")->property("text").toString(), "Nelze vzít zpět.");
    EXPECT_EQ(QmlViewHarness::accessibleName(findIn(dialog, "confirmationDestructive")), "Smazat účet a data v cloudu");
    harness.grab("privacy-pane-delete-account-confirmation");

    click(findIn(dialog, "confirmationCancel"));
    EXPECT_FALSE(open("deleteAccountConfirmation"));
    EXPECT_EQ(count("deleteAccount"), 0);

    click("deleteAccountButton");
    click(findIn(dialog, "confirmationDestructive"));
    EXPECT_FALSE(open("deleteAccountConfirmation"));
    EXPECT_EQ(count("deleteAccount"), 1);

    // Without a known e-mail the question ends on the noun, with no space before its mark.
    account.email.reset();
    publish();
    EXPECT_TRUE(enabled("deleteAccountButton"));
    click("deleteAccountButton");
    EXPECT_EQ(findIn(dialog, "confirmationTitle")->property("text").toString(), "Opravdu smazat účet?");
    click(findIn(dialog, "confirmationCancel"));

    // Signed out the row is there but takes no click.
    account.setPhase(kSignedOut);
    harness.settle();
    EXPECT_FALSE(enabled("deleteAccountButton"));
    account.setPhase(kSignedIn);
    harness.settle();

    // While any operation of the account runs, "Smazat…" takes no click.
    account.busyFlag = true;
    publish();
    EXPECT_FALSE(enabled("deleteAccountButton"));
    click("deleteAccountButton");
    EXPECT_FALSE(open("deleteAccountConfirmation"));
    account.busyFlag = false;
    publish();
    EXPECT_TRUE(enabled("deleteAccountButton"));
    EXPECT_EQ(count("deleteAccount"), 1);
}

TEST_F(PrivacyPaneViewTest, InfoButtonTogglesTheDataDetails) {
    ASSERT_TRUE(load());
    QQuickItem* button = harness.find("infoButton");
    EXPECT_EQ(QmlViewHarness::accessibleName(button), "Podrobnosti o datech");
    EXPECT_FALSE(open("infoPopover"));

    click(button);
    ASSERT_TRUE(open("infoPopover"));
    QQuickItem* text = anywhere("infoText");
    EXPECT_TRUE(text->property("text").toString().startsWith("Audio jde přímo službě pro přepis"));
    EXPECT_EQ(text->width(), 320);
    // It opens below the button.
    EXPECT_GT(text->mapToScene(QPointF(0, 0)).y(), button->mapToScene(QPointF(0, button->height())).y());
    harness.grab("privacy-pane-info");

    // A second click closes it; a third opens it again and Escape closes it.
    click(button);
    EXPECT_FALSE(open("infoPopover"));
    click(button);
    EXPECT_TRUE(open("infoPopover"));
    QTest::keyClick(harness.window(), Qt::Key_Escape);
    harness.settle();
    EXPECT_FALSE(open("infoPopover"));
    click(button);
    EXPECT_TRUE(open("infoPopover"));
}

}  // namespace
}  // namespace velmar::settings
