// The account page over the real account controller against a loopback account service: its
// phases, the developer and required wordings, the profile, the devices list and the device
// removal behind its confirmation.
#include <fstream>

#include <QColor>
#include <QFile>
#include <QFont>
#include <QJSValue>
#include <QLocale>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include "app/settings/settings_qml_types.h"
#include "app/settings/testing/settings_modal_harness.h"
#include "app/settings/testing/view_probes.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/workspace/design/design_qml_objects.h"
#include "app/workspace/design/palette.h"
#include "core/account/account_transport.h"
#include "tests/support/loopback_account_devices.h"

namespace velmar::settings {
namespace {

using velmar::testing::QmlViewHarness;
using Kind = AccountPhase::Kind;

constexpr QSize kWindow{720, 760};
constexpr const char* kPlea =
    "Přihlášení je v produkční verzi povinné. Zkuste to prosím za chvíli, nebo napište podpoře.";
constexpr const char* kNotebook = "0f0e0d0c-0000-4000-8000-000000000001";
constexpr const char* kPhone = "0f0e0d0c-0000-4000-8000-000000000002";

using velmar::testing::findIn;

void collect(QQuickItem* item, const QString& prefix, QList<QQuickItem*>& found) {
    if (!item) return;
    if (item->objectName().startsWith(prefix) && item->isVisible()) found.append(item);
    for (QQuickItem* child : item->childItems()) collect(child, prefix, found);
}

class WorkspaceAccountViewTest : public settingstest::SettingsModalHarness {
protected:
    WorkspaceAccountViewTest() {
        registerSettingsQmlTypes();
        DesignSettings::shared().setReduceMotion(true);
        // The page as the modal's content area holds it.
        std::ofstream(temp.path() / "AccountPage.qml") << R"(
import QtQuick
import Velmar.Settings
Rectangle {
    id: page
    required property var controller
    color: "white"
    WorkspaceAccount {
        x: 32
        y: 28
        width: page.width - 64
        controller: page.controller
    }
}
)";
    }
    ~WorkspaceAccountViewTest() override { DesignSettings::shared().setReduceMotion(false); }

    // The account controller of the application, over the given configuration.
    void useAccount(std::optional<SupabaseConfigResult> config) {
        realAccount = std::make_unique<AccountController>(AccountController::Services{
            .config = std::move(config),
            .transport = nullptr,
            .keychain = KeychainStore(keychainStore),
            .defaults = defaults,
            .scheduler = scheduler,
            .clock = clock,
            .mainQueue = queue,
            .openBrowser = [](const std::string&) { return false; },
            .hostName = "pracovna",
            .appVersion = std::string("1.4.0"),
            .developerEmail = developerEmail,
        });
        accountOverride = realAccount.get();
    }
    void useService() { useAccount(SupabaseConfigResult(SupabaseConfig{service.baseURL(), service.publishableKey()})); }

    // Signed in from a saved session of a user who has the other devices already; this Mac
    // registers itself with the account load.
    void restoreSignedIn(const std::string& email, const std::vector<nlohmann::json>& others) {
        useService();
        const auto user = service.addUser(email);
        for (const auto& row : others) service.seedRow("devices", user.id, row);
        restoreUser(user.id);
    }
    // A session of the user saved as a previous launch leaves it, then restored.
    void restoreUser(const std::string& userID) {
        const auto issued = service.issueSession(userID);
        const AuthSession session{issued.accessToken, issued.refreshToken, issued.expiresAt, issued.userID,
                                  issued.email};
        // This Mac is the account's active one, as the sign-in that made the session left it.
        realAccount->client()->registerDevice(session, realAccount->deviceRegistration(userID), true);
        KeychainStore(keychainStore).save(nlohmann::json(session).dump(), AccountController::sessionItem);
        realAccount->restoreSession();
    }
    nlohmann::json deviceRow(const std::string& id, const std::string& name, const std::string& platform,
                             std::optional<std::string> version, double hoursAgo) {
        return {{"id", id},
                {"name", name},
                {"platform", platform},
                {"app_version", version ? nlohmann::json(*version) : nlohmann::json(nullptr)},
                {"last_seen_at", testsupport::serviceTimestamp(
                                     clock.wallNow() - std::chrono::seconds(static_cast<long>(hoursAgo * 3600)))}};
    }
    // Signed in with a notebook and a phone besides this Mac, the snapshot loaded.
    void restoreWithDevices() {
        restoreSignedIn("jana@example.cz", {deviceRow(kNotebook, "notebook", "macos", "1.3.2", 50),
                                            deviceRow(kPhone, "telefon", "ios", std::nullopt, 3)});
        settleLoad();
    }
    void settleLoad() {
        testsupport::settleQueueUntil(queue, [&] { return realAccount->snapshot().has_value(); });
        settle();
        harness.settle();
    }

    QQuickItem* load() {
        if (!controller) make();
        return settingstest::loadWithController(
            harness, QUrl::fromLocalFile(QString::fromStdString((temp.path() / "AccountPage.qml").string())),
            controller.get(), kWindow);
    }
    // Anywhere in the window, the popup layer included.
    QQuickItem* item(const QString& name) {
        QQuickItem* found = findIn(harness.window()->contentItem(), name);
        if (!found) ADD_FAILURE() << "no item named " << name.toStdString();
        return found;
    }
    bool shown(const QString& name) {
        QQuickItem* found = findIn(harness.window()->contentItem(), name);
        return found && found->isVisible();
    }
    QString text(const QString& name) {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString() : QString();
    }
    QList<QQuickItem*> rows() {
        QList<QQuickItem*> found;
        collect(harness.window()->contentItem(), "deviceRow_", found);
        return found;
    }
    QQuickItem* row(const std::string& id) { return item(QStringLiteral("deviceRow_") + QString::fromStdString(id)); }
    QQuickItem* removeButton(const std::string& id) {
        QQuickItem* found = findIn(row(id), "removeDeviceButton");
        return found && found->isVisible() ? found : nullptr;
    }
    QObject* confirmation() {
        return harness.root()->findChild<QObject*>("removeDeviceConfirmation");
    }
    bool confirming() {
        QObject* popup = confirmation();
        return popup && popup->property("visible").toBool();
    }
    void click(QQuickItem* target) {
        ASSERT_TRUE(target);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(harness.window(), Qt::LeftButton, {}, centre.toPoint());
        harness.settle();
    }
    // The identifier of the device the page holds for the confirmation; empty: none.
    QString pending() {
        QVariant held = item("workspaceAccount")->property("deviceToRemove");
        if (held.canConvert<QJSValue>()) held = held.value<QJSValue>().toVariant();
        return held.toMap().value("id").toString();
    }
    std::size_t deletions() const {
        std::size_t count = 0;
        for (const auto& request : service.requestsTo("/rest/v1/devices")) count += request.method == "DELETE";
        return count;
    }
    std::string thisMac() { return realAccount->currentDeviceID(); }

    testsupport::LoopbackAccountDevices devices{service};
    velmar::testing::OffscreenGuiApplication app;
    QmlViewHarness harness;
};

TEST_F(WorkspaceAccountViewTest, UnconfiguredShowsTheMessageOnlyToDevelopers) {
    const std::string reason = "Konfigurace účtu je neplatná: chybí adresa.";
    useAccount(SupabaseConfigResult(reason));
    ASSERT_EQ(realAccount->phase().kind, Kind::unconfigured);
    ASSERT_TRUE(load());

    EXPECT_TRUE(shown("unavailableCard"));
    EXPECT_FALSE(shown("signInArea"));
    EXPECT_FALSE(shown("signedInColumn"));
    EXPECT_EQ(text("tavrinEmptyStateTitle"), "Přihlášení teď není dostupné");
    EXPECT_EQ(text("tavrinEmptyStateDetail"), kPlea);
    EXPECT_EQ(item("unavailableState")->property("symbol").toString(), "person.crop.circle.badge.exclamationmark");
    harness.grab("account-page-unavailable");

    // Developer mode lets the phase's own message through, at once.
    settings->setDeveloperMode(true);
    harness.settle();
    EXPECT_EQ(text("tavrinEmptyStateDetail"), QString::fromStdString(reason));
    harness.grab("account-page-unavailable-developer");
    settings->setDeveloperMode(false);
    harness.settle();
    EXPECT_EQ(text("tavrinEmptyStateDetail"), kPlea);
}

TEST_F(WorkspaceAccountViewTest, WithoutAConfigurationFileNonDevelopersStillSeeThePlea) {
    useAccount(std::nullopt);
    ASSERT_TRUE(load());
    EXPECT_EQ(text("tavrinEmptyStateDetail"), kPlea);
    settings->setDeveloperMode(true);
    harness.settle();
    EXPECT_EQ(text("tavrinEmptyStateDetail"), QString::fromStdString(std::string(AccountController::missingConfigMessage)));
}

TEST_F(WorkspaceAccountViewTest, SignedOutShowsTheBadgeAndTheCaptionThatFollowsTheCredentialMode) {
    useService();
    ASSERT_EQ(realAccount->phase().kind, Kind::signedOut);
    struct Case {
        CredentialMode mode;
        const char* caption;
    };
    for (const Case& c : {Case{CredentialMode::developerKey, "JEDEN ÚČET, VŠECHNA ZAŘÍZENÍ"},
                          Case{CredentialMode::broker, "JEDEN ÚČET, VŠECHNA ZAŘÍZENÍ"},
                          Case{CredentialMode::account, "PRVNÍ KROK PO INSTALACI"}}) {
        settings->setCredentialMode(c.mode);
        if (!harness.root()) {
            ASSERT_TRUE(load());
        }
        harness.settle();
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(text("signInCaption"), QString::fromUtf8(c.caption));
    }
    EXPECT_TRUE(shown("signInArea"));
    EXPECT_TRUE(shown("signInBadge"));
    EXPECT_TRUE(shown("signInCaption"));
    EXPECT_FALSE(shown("unavailableCard"));
    EXPECT_FALSE(shown("signedInColumn"));
    QQuickItem* card = item("signInCard");
    EXPECT_EQ(card->width(), 440);
    // Centred between the pane's edges.
    QQuickItem* page = item("workspaceAccount");
    EXPECT_EQ(card->x(), (page->width() - 440) / 2);
    QQuickItem* caption = item("signInCaption");
    EXPECT_EQ(caption->property("font").value<QFont>().pixelSize(), 11);
    EXPECT_EQ(caption->property("color").value<QColor>().name(), Palette::muted().name());
    EXPECT_EQ(item("signInBadge")->width(), 46);
    // The form is embedded when it is part of the build.
    QQuickItem* form = item("signInForm");
    const QVariant loaded = form->property("item");
    if (QFile::exists(":/qt/qml/Velmar/Settings/SignInForm.qml")) {
        ASSERT_TRUE(loaded.value<QQuickItem*>());
        EXPECT_EQ(loaded.value<QQuickItem*>()->property("account").value<QObject*>(), realAccount.get());
        EXPECT_TRUE(loaded.value<QQuickItem*>()->property("showTitle").toBool());
    }
    harness.grab("account-page-signed-out-required");
}

TEST_F(WorkspaceAccountViewTest, CodeSentShowsTheFormAloneAndMessagesStayWithTheForm) {
    useService();
    ASSERT_TRUE(load());
    // A refused address: an error while signed out is not the page's to show.
    realAccount->sendCode("nikdo");
    harness.settle();
    ASSERT_TRUE(realAccount->error());
    EXPECT_FALSE(shown("accountError"));
    EXPECT_FALSE(shown("accountNotice"));

    realAccount->sendCode("jana@example.cz");
    testsupport::settleQueueUntil(queue, [&] { return realAccount->phase().kind == Kind::codeSent; });
    harness.settle();
    ASSERT_EQ(realAccount->phase().kind, Kind::codeSent);
    ASSERT_TRUE(realAccount->notice());
    EXPECT_TRUE(shown("signInArea"));
    EXPECT_FALSE(shown("signInBadge"));
    EXPECT_FALSE(shown("signInCaption"));
    EXPECT_FALSE(shown("accountNotice"));
    EXPECT_FALSE(shown("signedInColumn"));
    harness.grab("account-page-code-sent");
}

TEST_F(WorkspaceAccountViewTest, SignedInShowsPlaceholdersUntilTheSnapshotArrivesThenTheProfileAndDevices) {
    restoreSignedIn("jana@example.cz", {deviceRow(kNotebook, "notebook", "macos", "1.3.2", 50)});
    ASSERT_TRUE(load());
    ASSERT_FALSE(realAccount->snapshot());
    EXPECT_TRUE(shown("signedInColumn"));
    EXPECT_FALSE(shown("signInArea"));
    EXPECT_TRUE(shown("profilePlaceholderTitle"));
    EXPECT_TRUE(shown("profilePlaceholderSubtitle"));
    EXPECT_EQ(item("profilePlaceholderTitle")->size(), QSizeF(180, 16));
    EXPECT_EQ(item("profilePlaceholderSubtitle")->size(), QSizeF(120, 12));
    EXPECT_FALSE(shown("profileTitle"));
    // This Mac stands in alone, without a button or a divider.
    ASSERT_EQ(rows().size(), 1);
    QQuickItem* standIn = rows().first();
    EXPECT_EQ(standIn->property("title").toString(), "Tento počítač");
    EXPECT_EQ(standIn->property("subtitle").toString(), "Zaregistruje se při načtení účtu.");
    EXPECT_EQ(standIn->property("symbol").toString(), "laptopcomputer");
    EXPECT_FALSE(standIn->property("divider").toBool());
    EXPECT_FALSE(findIn(standIn, "removeDeviceButton"));
    EXPECT_EQ(text("groupCaption"), "ZAŘÍZENÍ");
    harness.grab("account-page-signed-in-loading");

    settleLoad();
    ASSERT_TRUE(realAccount->snapshot());
    EXPECT_FALSE(shown("profilePlaceholderTitle"));
    // No display name on the account: the e-mail leads, the note follows.
    EXPECT_EQ(text("profileTitle"), "jana@example.cz");
    EXPECT_EQ(text("profileSubtitle"), "Přihlášení platí, dokud se neodhlásíte.");
    EXPECT_EQ(item("profileTitle")->property("font").value<QFont>().pixelSize(), 17);
    EXPECT_EQ(item("profileSubtitle")->property("font").value<QFont>().pixelSize(), 12);
    EXPECT_EQ(rows().size(), 2);
}

TEST_F(WorkspaceAccountViewTest, TheDevicesListMarksThisMacAndOffersTheOthersForRemoval) {
    // The rows speak Czech on an English desktop too.
    const QLocale systemLocale;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct RestoreLocale {
        QLocale locale;
        ~RestoreLocale() { QLocale::setDefault(locale); }
    } restoreLocale{systemLocale};
    restoreWithDevices();
    ASSERT_TRUE(load());
    const std::string here = thisMac();
    ASSERT_FALSE(here.empty());
    // The service's order: most recently seen first.
    const QList<QQuickItem*> shownRows = rows();
    ASSERT_EQ(shownRows.size(), 3);
    EXPECT_EQ(shownRows[0]->objectName().toStdString(), "deviceRow_" + here);
    EXPECT_EQ(shownRows[1]->objectName().toStdString(), std::string("deviceRow_") + kPhone);
    EXPECT_EQ(shownRows[2]->objectName().toStdString(), std::string("deviceRow_") + kNotebook);

    QQuickItem* mine = row(here);
    EXPECT_EQ(mine->property("title").toString(), "pracovna · tento počítač");
    EXPECT_TRUE(mine->property("subtitle").toString().startsWith("Velmar 1.4.0 · naposledy "));
    for (QQuickItem* shown : shownRows) {
        const QString subtitle = shown->property("subtitle").toString();
        EXPECT_TRUE(subtitle.contains(QRegularExpression(QStringLiteral(
            "· naposledy (nyní|před \\d+ (sekund|minut|hodin|dn|týdn|měsíc|let|rok)\\w*|včera|předevčírem|minulý \\w+)$"))))
            << subtitle.toStdString();
    }
    EXPECT_EQ(mine->property("symbol").toString(), "laptopcomputer");
    EXPECT_TRUE(mine->property("divider").toBool());
    EXPECT_FALSE(removeButton(here));

    QQuickItem* phone = row(kPhone);
    EXPECT_EQ(phone->property("title").toString(), "telefon");
    EXPECT_EQ(phone->property("symbol").toString(), "iphone");
    EXPECT_TRUE(phone->property("subtitle").toString().startsWith("Velmar – · naposledy "))
        << phone->property("subtitle").toString().toStdString();
    EXPECT_TRUE(phone->property("divider").toBool());
    ASSERT_TRUE(removeButton(kPhone));
    EXPECT_EQ(removeButton(kPhone)->property("text").toString(), "Odpojit");
    EXPECT_FALSE(removeButton(kPhone)->property("primary").toBool());

    QQuickItem* notebook = row(kNotebook);
    EXPECT_EQ(notebook->property("symbol").toString(), "laptopcomputer");
    EXPECT_FALSE(notebook->property("divider").toBool());
    EXPECT_TRUE(removeButton(kNotebook));
    harness.grab("account-page-devices");
}

TEST_F(WorkspaceAccountViewTest, CancellingTheConfirmationRemovesNothing) {
    restoreWithDevices();
    ASSERT_TRUE(load());
    EXPECT_FALSE(confirming());
    click(removeButton(kNotebook));
    ASSERT_TRUE(confirming());
    EXPECT_EQ(pending(), kNotebook);
    EXPECT_EQ(confirmation()->property("title").toString(), "Odpojit notebook?");
    EXPECT_EQ(text("confirmationMessage"),
              "Odpojený počítač přestane diktovat a pro další použití se na něm budete muset znovu přihlásit.");
    EXPECT_EQ(QmlViewHarness::accessibleName(item("confirmationDestructive")), "Odpojit");
    EXPECT_EQ(QmlViewHarness::accessibleName(item("confirmationCancel")), "Zrušit");
    harness.grab("account-page-remove-confirmation");

    click(item("confirmationCancel"));
    settle();
    EXPECT_FALSE(confirming());
    EXPECT_EQ(pending(), "");
    EXPECT_EQ(rows().size(), 3);

    // Escape dismisses it the same way.
    click(removeButton(kPhone));
    ASSERT_TRUE(confirming());
    EXPECT_EQ(pending(), kPhone);
    EXPECT_EQ(confirmation()->property("title").toString(), "Odpojit telefon?");
    QTest::keyClick(harness.window(), Qt::Key_Escape);
    harness.settle();
    settle();
    EXPECT_FALSE(confirming());
    EXPECT_EQ(pending(), "");
    EXPECT_EQ(deletions(), 0u);
}

TEST_F(WorkspaceAccountViewTest, AConfirmedRemovalClosesAtOnceDisablesTheButtonsAndDropsTheRow) {
    restoreWithDevices();
    ASSERT_TRUE(load());
    click(removeButton(kNotebook));
    click(item("confirmationDestructive"));
    // Closed before the service answers; every button waits for the controller.
    EXPECT_FALSE(confirming());
    EXPECT_EQ(pending(), "");
    ASSERT_TRUE(realAccount->busy());
    EXPECT_FALSE(removeButton(kPhone)->isEnabled());
    EXPECT_FALSE(removeButton(kNotebook)->isEnabled());

    testsupport::settleQueueUntil(queue, [&] { return !realAccount->busy(); });
    settle();
    harness.settle();
    EXPECT_EQ(deletions(), 1u);
    const QList<QQuickItem*> left = rows();
    ASSERT_EQ(left.size(), 2);
    EXPECT_EQ(left[1]->objectName().toStdString(), std::string("deviceRow_") + kPhone);
    // The phone is the last row now.
    EXPECT_FALSE(row(kPhone)->property("divider").toBool());
    EXPECT_TRUE(removeButton(kPhone)->isEnabled());
    EXPECT_FALSE(shown("accountError"));
}

TEST_F(WorkspaceAccountViewTest, AFailedRemovalKeepsTheRowAndShowsTheErrorAfterTheNotice) {
    restoreWithDevices();
    ASSERT_TRUE(load());
    const std::string userID = realAccount->session()->userID;
    // Signed out, the controller's notice belongs to the form.
    realAccount->signOut();
    settle();
    harness.settle();
    ASSERT_EQ(realAccount->phase().kind, Kind::signedOut);
    ASSERT_TRUE(realAccount->notice());
    EXPECT_FALSE(shown("accountNotice"));
    EXPECT_FALSE(shown("accountError"));

    // Back in from a saved session: the notice stays until an operation replaces it.
    restoreUser(userID);
    settleLoad();
    ASSERT_EQ(realAccount->phase().kind, Kind::signedIn);
    ASSERT_TRUE(realAccount->notice());
    EXPECT_TRUE(shown("accountNotice"));
    EXPECT_EQ(text("noticeText").toStdString(), *realAccount->notice());
    EXPECT_FALSE(shown("accountError"));
    ASSERT_EQ(rows().size(), 3);

    service.dropNext("/rest/v1/devices");
    click(removeButton(kNotebook));
    click(item("confirmationDestructive"));
    EXPECT_FALSE(confirming());
    testsupport::settleQueueUntil(queue, [&] { return !realAccount->busy(); });
    settle();
    harness.settle();
    EXPECT_EQ(rows().size(), 3);
    ASSERT_TRUE(shown("accountError"));
    EXPECT_EQ(text("errorText"), accountServiceUnreachableText);
    EXPECT_EQ(item("errorText")->property("color").value<QColor>(), QColor("#ff9500"));
    EXPECT_EQ(item("errorText")->property("font").value<QFont>().pixelSize(), 12);
    // Both messages, the notice first.
    EXPECT_TRUE(shown("accountNotice"));
    EXPECT_LT(item("accountNotice")->y(), item("accountError")->y());
    // The user may try again.
    EXPECT_TRUE(removeButton(kNotebook)->isEnabled());
    harness.grab("account-page-removal-failed");
}

TEST_F(WorkspaceAccountViewTest, TheSettingsModalShowsThePageForItsAccountPane) {
    restoreWithDevices();
    make();
    navigation.setSettingsPane(SettingsPane::account);
    ASSERT_TRUE(harness.load(settingsComponentUrl("SettingsModal.qml"),
                             {{"controller", QVariant::fromValue<QObject*>(controller.get())},
                              {"navigation", QVariant::fromValue<QObject*>(&navigation)},
                              {"reduceMotion", true}},
                             {940, 640}));
    harness.settle();
    QQuickItem* page = item("workspaceAccount");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->property("controller").value<QObject*>(), controller.get());
    EXPECT_TRUE(shown("signedInColumn"));
    EXPECT_EQ(rows().size(), 3);
    harness.grab("settings-modal-account");
}

}  // namespace
}  // namespace velmar::settings
