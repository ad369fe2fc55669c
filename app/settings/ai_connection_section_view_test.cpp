// The AI connection section over a controller of fakes with real settings and a keyring in
// memory, rendered offscreen: the service picker, the model field, the key row and its status,
// the broker caption in the other credential modes, and the whole section off while dictating.
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "app/controller/testing/app_controller_harness.h"
#include "app/settings/settings_qml_types.h"
#include "app/settings/testing/view_probes.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/workspace/design/design_qml_objects.h"

namespace velmar {
namespace {

using testing::QmlViewHarness;

constexpr QSize kSection{620, 380};

class AIConnectionSectionViewTest : public controllertest::AppControllerHarness {
protected:
    AIConnectionSectionViewTest() { DesignSettings::shared().setReduceMotion(true); }
    ~AIConnectionSectionViewTest() override { DesignSettings::shared().setReduceMotion(false); }

    QQuickItem* load() {
        if (!controller) make();
        return settingstest::loadWithController(harness, settings::settingsComponentUrl("AIConnectionSection.qml"),
                                                controller.get(), kSection);
    }
    void click(const char* name) {
        QQuickItem* item = harness.find(name);
        ASSERT_TRUE(item);
        // Positioners lay out at the next frame: render one so the click lands where the item is.
        settingstest::layOut(harness);
        settingstest::clickItem(harness, item);
    }
    void type(const char* field, const QString& text) {
        click(field);
        // As a keyboard delivers it: one event with its text per character.
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QGuiApplication::sendEvent(harness.window(), &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
            QGuiApplication::sendEvent(harness.window(), &release);
        }
        harness.settle();
    }
    QString placeholder(const char* name) { return harness.find(name)->property("placeholderText").toString(); }

    testing::OffscreenGuiApplication app;
    QmlViewHarness harness;
};

TEST_F(AIConnectionSectionViewTest, WithOwnKeysTheSectionShowsTheKeyRowAndStoresATypedKeyWithoutShowingIt) {
    ASSERT_TRUE(load());
    EXPECT_EQ(harness.text("aiTitle"), "Připojení AI pro styly");
    EXPECT_EQ(harness.text("aiStyleCaption"), "Používá se u stylů označených AI (aktuálně: Přímý přepis – bez AI).");
    EXPECT_EQ(harness.text("aiProviderValue"), "OpenAI");
    EXPECT_EQ(placeholder("aiModelField"), "Model (např. gpt-5-mini)");
    EXPECT_EQ(placeholder("aiKeyField"), "API klíč OpenAI");
    EXPECT_EQ(harness.text("aiKeyStatus"), "Zatím není uložen žádný OpenAI klíč.");
    EXPECT_FALSE(harness.shown("aiBrokerCaption"));
    EXPECT_FALSE(harness.find("aiSaveButton")->isEnabled());
    harness.grab("ai_connection_section_developer_key");

    type("aiKeyField", "   ");
    EXPECT_FALSE(harness.find("aiSaveButton")->isEnabled());
    type("aiKeyField", "sk-view-secret ");
    ASSERT_TRUE(harness.find("aiSaveButton")->isEnabled());
    // Masked while typed.
    EXPECT_FALSE(harness.find("aiKeyField")->property("displayText").toString().contains("sk-view"));
    click("aiSaveButton");
    EXPECT_EQ(KeychainStore(keychainStore).read("openai", {}), "sk-view-secret");
    EXPECT_TRUE(harness.text("aiKeyField").isEmpty());
    EXPECT_EQ(harness.text("aiKeyStatus"), "Uloženo v úložišti klíčů.");
    harness.grab("ai_connection_section_saved");
}

TEST_F(AIConnectionSectionViewTest, AnotherServiceRetitlesTheFieldsAndEmptiesAHalfTypedKey) {
    ASSERT_TRUE(load());
    type("aiKeyField", "sk-half");
    settings->setPolishProvider(PolishProviderID::anthropic);
    harness.settle();
    EXPECT_EQ(harness.text("aiProviderValue"), "Anthropic (Claude)");
    EXPECT_EQ(harness.text("aiModelField"), "claude-haiku-4-5-20251001");
    EXPECT_EQ(placeholder("aiModelField"), "Model (např. claude-haiku-4-5-20251001)");
    EXPECT_TRUE(harness.text("aiKeyField").isEmpty());
    EXPECT_EQ(harness.text("aiKeyStatus"), "Zatím není uložen žádný Anthropic (Claude) klíč.");
}

TEST_F(AIConnectionSectionViewTest, TheModelFieldWritesTheSettingAsTyped) {
    ASSERT_TRUE(load());
    type("aiModelField", "gpt-5-mini");
    EXPECT_EQ(settings->polishModel(), "gpt-5-mini");
}

TEST_F(AIConnectionSectionViewTest, ThroughTheAccountOrTheBrokerThereIsNoKeyRow) {
    for (CredentialMode mode : {CredentialMode::account, CredentialMode::broker}) {
        settings->setCredentialMode(mode);
        ASSERT_TRUE(load());
        EXPECT_FALSE(harness.shown("aiKeyField"));
        EXPECT_FALSE(harness.shown("aiSaveButton"));
        EXPECT_FALSE(harness.shown("aiKeyStatus"));
        EXPECT_TRUE(harness.shown("aiBrokerCaption"));
        EXPECT_EQ(harness.text("aiBrokerCaption"),
                  "Přes broker: klíč providera je na serveru (ANTHROPIC_API_KEY / OPENAI_API_KEY / GEMINI_API_KEY).");
    }
    harness.grab("ai_connection_section_broker");
}

TEST_F(AIConnectionSectionViewTest, ADictationInProgressDisablesTheWholeSection) {
    ASSERT_TRUE(load());
    EXPECT_TRUE(harness.find("aiProviderPicker")->isEnabled());
    controller->transition(DictationState::arming);
    harness.settle();
    for (const char* name : {"aiProviderPicker", "aiModelField", "aiKeyField"}) {
        EXPECT_FALSE(harness.find(name)->isEnabled()) << name;
    }
}

}  // namespace
}  // namespace velmar
