// The styles and rules editor over a controller of fakes with real settings in memory, rendered
// offscreen: the two groups opened, a rule and a style added through the fields, a rejected add
// keeping its text, the rule rows' pickers and the hint line.
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "app/controller/testing/app_controller_harness.h"
#include "app/settings/settings_qml_types.h"
#include "app/settings/styles_editor_model.h"
#include "app/settings/testing/view_probes.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/workspace/design/design_qml_objects.h"

namespace velmar {
namespace {

using testing::QmlViewHarness;

constexpr QSize kEditor{700, 900};

// Loads StylesEditor.qml over the harness's controller, finds items by name and works them with
// mouse and key events, so the tests cover the view's bindings and the model together.
class StylesEditorViewTest : public controllertest::AppControllerHarness {
protected:
    // The motion setting is shared by the process, so the destructor turns it off again for the
    // tests that follow. It sets false and does not bring back an earlier value.
    StylesEditorViewTest() { DesignSettings::shared().setReduceMotion(true); }
    ~StylesEditorViewTest() override { DesignSettings::shared().setReduceMotion(false); }

    // Makes the controller only if a test has not, so settings written before load() are what the
    // view first shows. A view that fails to load gives null, hence ASSERT_TRUE(load()) in the
    // tests.
    QQuickItem* load() {
        if (!controller) make();
        return settingstest::loadWithController(harness, settings::settingsComponentUrl("StylesEditor.qml"),
                                                controller.get(), kEditor);
    }
    // ASSERT_TRUE leaves only this helper: after a missing item the failure is recorded and the
    // calling test goes on with its next step.
    void click(const QString& name) {
        QQuickItem* item = harness.find(name);
        ASSERT_TRUE(item);
        // Positioners lay out at the next frame: render one so the click lands where the item is.
        settingstest::layOut(harness);
        settingstest::clickItem(harness, item);
    }
    // The click gives the field focus, because the key events go to the window, which passes them
    // to the item with focus. The text joins what the field already holds; nothing is cleared
    // first.
    void type(const QString& field, const QString& text) {
        click(field);
        // As a keyboard delivers it: one event with its text per character.
        for (const QChar ch : text) {
            // Key code 0 with the character as text carries letters such as á or ě without a key
            // code of their own.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QGuiApplication::sendEvent(harness.window(), &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
            QGuiApplication::sendEvent(harness.window(), &release);
        }
        harness.settle();
    }
    // Opening the first group may move the second; click() renders before it takes the position,
    // so the second click still lands.
    void openBoth() {
        click("rulesGroup");
        click("stylesGroup");
    }

    // Declared before harness, so the application exists when the view is built and outlives it.
    // The controller belongs to the base and is destroyed after both.
    testing::OffscreenGuiApplication app;
    QmlViewHarness harness;
};

TEST_F(StylesEditorViewTest, BothGroupsStartClosedAndCountEnabledRulesAndEveryStyle) {
    // Prepared before load(): three of four rules on and one style, which the titles must count
    // while the groups are still closed.
    std::vector<StyleRule> rules = settings->styleRules();
    rules[0].enabled = false;
    settings->setStyleRules(rules);
    ASSERT_TRUE(settings->addCustomStyle("Tiket", "Body."));
    ASSERT_TRUE(load());
    EXPECT_EQ(harness.text("rulesGroupTitle"), "Automatické styly podle aplikace (3 pravidla)");
    EXPECT_EQ(harness.text("stylesGroupTitle"), "Vlastní styly (1)");
    EXPECT_FALSE(harness.shown("rulesContent"));
    EXPECT_FALSE(harness.shown("stylesContent"));
    harness.grab("styles_editor_collapsed");

    openBoth();
    EXPECT_TRUE(harness.shown("rulesContent"));
    EXPECT_TRUE(harness.shown("stylesContent"));
    EXPECT_EQ(harness.text("ruleName0"), "Gmail / Outlook web");
    // The disabled rule keeps its row, switched off; it is left out of the title's count alone.
    EXPECT_FALSE(harness.find("ruleToggle0")->property("checked").toBool());
    EXPECT_EQ(harness.text("styleName0"), "Tiket");
    // How to find a program's id on this desktop, and this application's own.
    EXPECT_EQ(harness.text("bundleHintLead").toStdString(), styleseditor::kHintLead);
    EXPECT_EQ(harness.text("bundleHintCommand").toStdString(), styleseditor::kHintCommand);
    EXPECT_EQ(harness.find("bundleHintTail")->property("text").toString(),
              " a kliknutím do okna; tato aplikace: org.example.editor");
    EXPECT_EQ(harness.find("ruleBundlesField")->property("placeholderText").toString().toStdString(),
              styleseditor::kBundlesPlaceholder);
    harness.grab("styles_editor_expanded");
}

TEST_F(StylesEditorViewTest, ATypedRuleIsAddedOnTopAndTheFieldsEmptyARejectedOneKeepsThem) {
    ASSERT_TRUE(load());
    click("rulesGroup");
    EXPECT_FALSE(harness.find("addRuleButton")->isEnabled());
    type("ruleNameField", "Notion");
    // Two commas are enough to enable the button, yet they hold no identifier, so the add is
    // refused, the list stays at 4 and both texts remain.
    type("ruleBundlesField", ",,");
    ASSERT_TRUE(harness.find("addRuleButton")->isEnabled());
    click("addRuleButton");
    EXPECT_EQ(settings->styleRules().size(), 4u);
    EXPECT_EQ(harness.text("ruleNameField"), "Notion");
    EXPECT_EQ(harness.text("ruleBundlesField"), ",,");

    // The commas are still in the field beside the new text. Their blank entries drop out, so the
    // summary below shows notion.id alone, followed by the lowered domain.
    type("ruleBundlesField", "notion.id");
    type("ruleDomainsField", "Notion.SO");
    click("addRuleButton");
    ASSERT_EQ(settings->styleRules().size(), 5u);
    EXPECT_EQ(settings->styleRules().front().name, "Notion");
    // No style was picked, so the rule takes clean, the preset choice.
    EXPECT_EQ(settings->styleRules().front().styleID, "clean");
    EXPECT_TRUE(harness.text("ruleNameField").isEmpty());
    EXPECT_TRUE(harness.text("ruleBundlesField").isEmpty());
    EXPECT_TRUE(harness.text("ruleDomainsField").isEmpty());
    EXPECT_EQ(harness.text("ruleName0"), "Notion");
    EXPECT_EQ(harness.text("ruleSummary0"), "notion.id, notion.so");
}

TEST_F(StylesEditorViewTest, ATypedStyleIsAddedARowRemovesIt) {
    ASSERT_TRUE(load());
    click("stylesGroup");
    type("styleNameField", "Slack zpráva");
    // A name alone is not enough; the button waits for instructions as well.
    EXPECT_FALSE(harness.find("addStyleButton")->isEnabled());
    type("styleInstructionsField", "Krátce a neformálně.");
    ASSERT_TRUE(harness.find("addStyleButton")->isEnabled());
    click("addStyleButton");
    ASSERT_EQ(settings->customStyles().size(), 1u);
    EXPECT_TRUE(harness.text("styleNameField").isEmpty());
    EXPECT_TRUE(harness.text("styleInstructionsField").isEmpty());
    EXPECT_EQ(harness.text("styleInstructions0"), "Krátce a neformálně.");
    EXPECT_EQ(harness.text("stylesGroupTitle"), "Vlastní styly (1)");
    // Row items carry their index in the name, so this removes the first and only style.
    click("styleRemove0");
    EXPECT_TRUE(settings->customStyles().empty());
}

TEST_F(StylesEditorViewTest, RuleRowsSwitchAndRemoveAndTheBrowserSwitchWaitsForTheRules) {
    ASSERT_TRUE(load());
    click("rulesGroup");
    click("ruleToggle1");
    EXPECT_FALSE(settings->styleRules()[1].enabled);
    EXPECT_EQ(harness.text("rulesGroupTitle"), "Automatické styly podle aplikace (3 pravidla)");
    // Index 2 is email in the order direct, clean, email: the style of the first default rule.
    EXPECT_EQ(harness.find("rulePicker0")->property("currentIndex").toInt(), 2);

    click("styleRulesEnabledToggle");
    EXPECT_FALSE(settings->styleRulesEnabled());
    // Switching the rules off locks the browser switch, while rows can still be removed and the
    // defaults restored.
    EXPECT_FALSE(harness.find("readWebDomainToggle")->isEnabled());
    EXPECT_TRUE(harness.find("ruleRemove0")->isEnabled());
    click("ruleRemove0");
    EXPECT_EQ(settings->styleRules().size(), 3u);
    // Brings back the removed rule and turns the one disabled above on again, with the rules as a
    // whole still off.
    click("restoreDefaultsButton");
    EXPECT_EQ(settings->styleRules(), StyleRule::defaults());
}

TEST_F(StylesEditorViewTest, WithoutAnApplicationInFrontThereIsNoHint) {
    // Cleared before load(), so the view starts without an identifier and has to hide the whole
    // hint line, not just its end.
    workspace.frontmostPID.reset();
    ASSERT_TRUE(load());
    click("rulesGroup");
    EXPECT_FALSE(harness.shown("bundleHint"));
}

TEST_F(StylesEditorViewTest, ADictationInProgressDisablesTheEditor) {
    ASSERT_TRUE(load());
    click("rulesGroup");
    // Moves the controller straight to arming, with no dictation started through the view. The
    // name field takes text in the idle editor, so its disabling shows that the state reaches the
    // form and not the add button alone.
    controller->transition(DictationState::arming);
    harness.settle();
    EXPECT_FALSE(harness.find("addRuleButton")->isEnabled());
    EXPECT_FALSE(harness.find("ruleNameField")->isEnabled());
}

}  // namespace
}  // namespace velmar
