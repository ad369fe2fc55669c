// The transcription connection section in its settings container, over a controller of fakes
// with the Keychain in memory, rendered offscreen; and its place in the developer pane.
#include <string>

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "app/controller/testing/app_controller_harness.h"
#include "app/settings/settings_content_model.h"
#include "app/settings/settings_qml_types.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/workspace/design/design_qml_objects.h"
#include "platform/secrets/in_memory_secret_store.h"

namespace velmar {
namespace {

using testing::QmlViewHarness;

constexpr QSize kView{640, 560};

class TranscriptionConnectionViewTest : public controllertest::AppControllerHarness {
protected:
    TranscriptionConnectionViewTest() {
        DesignSettings::shared().setReduceMotion(true);
        keychainStore = secrets;
        setSettingsContentServices({
            .keychain = KeychainStore(secrets),
            .makeProvider =
                [this](STTProviderID id, std::shared_ptr<const CredentialSource>) {
                    madeProviders.push_back(id);
                    return std::static_pointer_cast<STTProvider>(provider);
                },
            .loadLocalModel = [this](std::stop_token) { ++localLoads; },
            .localModelSupported = [this] { return localSupported; },
            .mainQueue = &queue,
        });
    }
    ~TranscriptionConnectionViewTest() override {
        setSettingsContentServices({});
        DesignSettings::shared().setReduceMotion(false);
    }

    QQuickItem* load(const char* file = "SettingsView.qml", QSize size = kView) {
        if (!controller) make();
        QVariantMap properties{{"controller", QVariant::fromValue<QObject*>(controller.get())}};
        if (std::string(file) == "SettingsView.qml") properties.insert("section", "advanced");
        QQuickItem* root = harness.load(settings::settingsComponentUrl(file), properties, size);
        if (root) harness.settle();
        return root;
    }
    void click(const char* name) {
        QQuickItem* item = harness.find(name);
        ASSERT_TRUE(item) << name;
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(harness.window(), Qt::LeftButton, {}, centre.toPoint());
        harness.settle();
    }
    // ASCII only, one key at a time: the window has no widget to take a whole string.
    void keys(const std::string& text) {
        for (const char c : text) QTest::keyClick(harness.window(), c);
        harness.settle();
    }
    void type(const char* field, const std::string& text) {
        click(field);
        keys(text);
    }
    bool shown(const char* name) { return harness.shown(name); }
    std::string text(const char* name) { return harness.text(name).toStdString(); }
    std::optional<std::string> stored(const std::string& account) { return KeychainStore(secrets).read(account, {}); }

    std::shared_ptr<platform::InMemorySecretStore> secrets = std::make_shared<platform::InMemorySecretStore>();
    bool localSupported = true;
    int localLoads = 0;
    testing::OffscreenGuiApplication app;
    QmlViewHarness harness;
};

TEST_F(TranscriptionConnectionViewTest, DeveloperKeyModeSavesTheKeyAndEmptiesTheField) {
    ASSERT_TRUE(load());
    EXPECT_EQ(text("transcriptionTitle"), "Připojení k přepisu");
    EXPECT_EQ(text("providerPickerValue"), "Soniox");
    EXPECT_EQ(text("modePickerValue"), "Vývojový klíč (úložiště klíčů)");
    EXPECT_EQ(text("providerCaption"),
              "Soniox rozpoznává češtinu i angličtinu v jedné větě. Při testování můžete přepnout na lokální Redux.");
    EXPECT_EQ(harness.find("secretField")->property("placeholderText").toString(), "API klíč Soniox");
    EXPECT_TRUE(shown("keyRow"));
    EXPECT_TRUE(shown("deleteButton"));
    EXPECT_TRUE(shown("keyCaption"));
    EXPECT_FALSE(shown("brokerRow"));
    EXPECT_FALSE(shown("accountCaption"));
    EXPECT_FALSE(shown("licenceCaption"));
    EXPECT_EQ(text("credentialStatus"), "Zatím není uložen žádný přístupový údaj.");
    EXPECT_FALSE(harness.find("saveButton")->isEnabled()) << "nothing typed";
    harness.grab("transcription_connection_developer_key");

    type("secretField", "   ");
    EXPECT_FALSE(harness.find("saveButton")->isEnabled()) << "only spaces";
    type("secretField", "sx-secret-42 ");
    EXPECT_TRUE(harness.find("saveButton")->isEnabled());
    EXPECT_EQ(harness.find("secretField")->property("echoMode").toInt(), 2) << "typed as a password";
    click("saveButton");
    EXPECT_EQ(stored("soniox"), "sx-secret-42");
    EXPECT_EQ(harness.find("secretField")->property("text").toString(), "");
    EXPECT_EQ(text("credentialStatus"), "Uloženo v úložišti klíčů.");
    harness.grab("transcription_connection_saved");

    click("deleteButton");
    EXPECT_EQ(stored("soniox"), std::nullopt);
    EXPECT_EQ(text("credentialStatus"), "Přístupový údaj byl smazán.");
}

TEST_F(TranscriptionConnectionViewTest, BrokerModeRefusesAnUnsafeAddressInline) {
    settings->setCredentialMode(CredentialMode::broker);
    ASSERT_TRUE(load());
    EXPECT_TRUE(shown("brokerRow"));
    EXPECT_EQ(harness.find("secretField")->property("placeholderText").toString(), "Přístupový token brokeru");
    EXPECT_FALSE(shown("brokerURLMessage"));
    const std::string before = settings->brokerURL();

    QQuickItem* field = harness.find("brokerURLField");
    ASSERT_TRUE(field);
    click("brokerURLField");
    QTest::keyClick(harness.window(), Qt::Key_A, Qt::ControlModifier);
    keys("http://broker.example/v1/stt/token");
    EXPECT_TRUE(shown("brokerURLMessage"));
    EXPECT_EQ(text("brokerURLMessage"), "Broker vyžaduje HTTPS; HTTP je povoleno pouze na localhostu.");
    EXPECT_EQ(settings->brokerURL(), before) << "an unsafe address is never stored";
    harness.grab("transcription_connection_broker_refused");

    QTest::keyClick(harness.window(), Qt::Key_A, Qt::ControlModifier);
    keys("https://broker.example/v1/stt/token");
    EXPECT_FALSE(shown("brokerURLMessage"));
    EXPECT_EQ(settings->brokerURL(), "https://broker.example/v1/stt/token");
}

TEST_F(TranscriptionConnectionViewTest, TheOnDeviceProviderHidesTheKeyRows) {
    settings->setProvider(STTProviderID::parakeetRedux);
    ASSERT_TRUE(load());
    for (const char* hidden : {"brokerRow", "accountCaption", "keyRow", "deleteButton", "keyCaption"}) {
        EXPECT_FALSE(shown(hidden)) << hidden;
    }
    EXPECT_TRUE(shown("licenceCaption"));
    EXPECT_EQ(text("credentialStatus"), "Ověření připraví lokální model bez API klíče.");

    click("developerSettingsToggle");
    EXPECT_TRUE(shown("developerSettingsContent"));
    EXPECT_FALSE(shown("modelField"));
    EXPECT_EQ(text("providerValueText"), "Parakeet Redux (lokálně)");
    EXPECT_EQ(text("audioValueText"), "CS/EN · mono PCM16 · 16 kHz");
    harness.grab("transcription_connection_local");
}

TEST_F(TranscriptionConnectionViewTest, WithoutABackendTheOnDeviceProviderSaysItIsNotAvailable) {
    localSupported = false;
    settings->setProvider(STTProviderID::parakeetRedux);
    ASSERT_TRUE(load());
    EXPECT_EQ(text("providerCaption"),
              "Lokální přepis na tomto systému není k dispozici: model Parakeet tu nejde spustit, proto se nic "
              "nestahuje.");
    EXPECT_EQ(text("credentialStatus"), "Na tomto systému není k dispozici.");
    EXPECT_FALSE(harness.find("checkButton")->isEnabled()) << "no download on offer";
    click("checkButton");
    EXPECT_EQ(localLoads, 0);
    EXPECT_FALSE(shown("checkProgress"));
    harness.grab("transcription_connection_local_unavailable");
}

TEST_F(TranscriptionConnectionViewTest, TheCheckShowsItsProgressAndItsWatchdog) {
    ASSERT_TRUE(load());
    provider->allowStart = false;  // the start hangs
    click("checkButton");
    EXPECT_TRUE(shown("checkProgress"));
    EXPECT_EQ(harness.find("checkButton")->property("text").toString(), "Ověřuji…");
    EXPECT_FALSE(harness.find("checkButton")->isEnabled());
    harness.grab("transcription_connection_checking");

    advance(5.9);
    EXPECT_EQ(provider->cancelled, 0);
    advance(0.1);
    EXPECT_EQ(provider->cancelled, 1) << "the watchdog cancels the pending session";

    // This fake's start does not end on a cancel (the real provider's does, see the model's
    // tests): it ends here with the provider's own failure.
    provider->startFailure = "Soniox: HTTP 401. Ověřte credential, model a limity účtu.";
    provider->releaseStart();
    for (int i = 0; i < 100 && shown("checkProgress"); ++i) {
        settle(std::chrono::milliseconds(10));
        harness.settle();
    }
    EXPECT_FALSE(shown("checkProgress"));
    EXPECT_EQ(text("credentialStatus"), "Soniox: HTTP 401. Ověřte credential, model a limity účtu.");
    EXPECT_EQ(harness.find("checkButton")->property("text").toString(), "Ověřit připojení");
    EXPECT_TRUE(harness.find("checkButton")->isEnabled());
}

TEST_F(TranscriptionConnectionViewTest, AccountModeWithoutSignInHasNothingToCheck) {
    settings->setCredentialMode(CredentialMode::account);
    ASSERT_TRUE(load());
    EXPECT_TRUE(shown("accountCaption"));
    EXPECT_FALSE(shown("keyRow"));
    EXPECT_EQ(text("credentialStatus"), "Ověření požádá server o jednorázový klíč a otevře krátkou session.");
    click("checkButton");
    EXPECT_EQ(text("credentialStatus"),
              "Přihlaste se v Účet a tarif – režim Účet Velmar bez přihlášení nemá co ověřit.");
    EXPECT_TRUE(madeProviders.empty());
    harness.grab("transcription_connection_account");
}

TEST_F(TranscriptionConnectionViewTest, ADictationDisablesTheSection) {
    ASSERT_TRUE(load());
    EXPECT_TRUE(harness.find("transcriptionSection")->isEnabled());
    press();
    settle();
    harness.settle();
    EXPECT_FALSE(harness.find("transcriptionSection")->isEnabled());
    EXPECT_FALSE(harness.find("checkButton")->isEnabled());
    controller->cancel();
    settle();
    harness.settle();
    EXPECT_TRUE(harness.find("transcriptionSection")->isEnabled());
}

TEST_F(TranscriptionConnectionViewTest, TheDeveloperPaneShowsBothSectionsBeforeTheHotkeyCard) {
    ASSERT_TRUE(load("DeveloperPane.qml", QSize(680, 1100)));
    const QRectF caption = harness.geometry("developerCaption");
    const QRectF transcription = harness.geometry("transcriptionConnection");
    const QRectF ai = harness.geometry("aiConnectionCard");
    const QRectF hotkeys = harness.geometry("hotkeyCard");
    EXPECT_LT(caption.bottom(), transcription.top());
    EXPECT_LT(transcription.bottom(), ai.top());
    EXPECT_LT(ai.bottom(), hotkeys.top());
    EXPECT_TRUE(shown("transcriptionTitle"));
    harness.grab("developer_pane_with_connections");
}

}  // namespace
}  // namespace velmar
