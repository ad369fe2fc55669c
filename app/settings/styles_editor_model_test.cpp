/*
 * Checks the styles and rules editor in two layers. The first tests call the free functions in
 * styleseditor with plain values, so titles, add conditions, picker order and list edits are
 * pinned without a controller. The later tests drive a StylesEditorModel through its setters and
 * actions, then read the result back from the harness's settings and from the model's own
 * properties. An accepted add has to change the list and empty the typed fields, while a rejected
 * one has to leave both alone.
 */
#include "app/settings/styles_editor_model.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/controller/testing/app_controller_harness.h"

namespace velmar {
namespace {

using styleseditor::canAddRule;
using styleseditor::canAddStyle;

// The noun follows Czech plurals: 1 pravidlo, 2 to 4 pravidla, 0 and from 5 on pravidel. The
// counts below touch each form and the boundary between 4 and 5.
TEST(StylesEditorRules, TheRulesTitleCountsOnlyEnabledRulesTheStylesTitleEveryStyle) {
    std::vector<StyleRule> rules = StyleRule::defaults();
    EXPECT_EQ(styleseditor::rulesTitle(rules), "Automatické styly podle aplikace (4 pravidla)");
    rules[2].enabled = false;
    EXPECT_EQ(styleseditor::rulesTitle(rules), "Automatické styly podle aplikace (3 pravidla)");
    EXPECT_EQ(styleseditor::rulesTitle({}), "Automatické styly podle aplikace (0 pravidel)");
    // Erasing from the second entry on leaves the first default rule, still enabled; the one
    // disabled above goes with the rest, so the count is 1.
    rules.erase(rules.begin() + 1, rules.end());
    EXPECT_EQ(styleseditor::rulesTitle(rules), "Automatické styly podle aplikace (1 pravidlo)");
    // Five copies of one rule share its id and still count as 5: the title counts list entries,
    // not distinct rules.
    rules.assign(5, StyleRule::defaults()[0]);
    EXPECT_EQ(styleseditor::rulesTitle(rules), "Automatické styly podle aplikace (5 pravidel)");
    EXPECT_EQ(styleseditor::stylesTitle(0), "Vlastní styly (0)");
    EXPECT_EQ(styleseditor::stylesTitle(2), "Vlastní styly (2)");
}

TEST(StylesEditorRules, TheAddButtonsNeedANameAndSomethingTyped) {
    struct Case {
        const char* name;
        const char* bundles;
        const char* domains;
        bool enabled;
    };
    // The name must hold something besides white space, and so must the bundles or the domains;
    // one of the two is enough. A name of a space and a tab fails even beside a usable bundle.
    const Case rules[] = {
        {"Notion", "notion.id", "", true},
        {"Notion", "", "notion.so", true},
        // Only separators still count as typed; the add decides.
        {"Notion", ",,", "", true},
        {" \t", "notion.id", "", false},
        {"Notion", " \t", "\t", false},
        {"", "", "", false},
    };
    for (const Case& c : rules) {
        SCOPED_TRACE(std::string(c.name) + "|" + c.bundles + "|" + c.domains);
        EXPECT_EQ(canAddRule(c.name, c.bundles, c.domains), c.enabled);
    }
    EXPECT_TRUE(canAddStyle("Slack", "Krátce."));
    EXPECT_FALSE(canAddStyle("Slack", " \n\t\n"));
    EXPECT_FALSE(canAddStyle(" ", "Krátce."));
}

TEST(StylesEditorRules, ThePickersOfferTheBuiltinStylesThenTheCustomOnes) {
    const std::vector<DictationStyle> custom = {{"u-1", "Slack zpráva", "Krátce.", false}, {"u-2", "Tiket", "Body.", false}};
    const auto choices = styleseditor::styleChoices(custom);
    // Fatal on a wrong size, because the loop below indexes the five expected pairs by the size of
    // choices.
    ASSERT_EQ(choices.size(), 5u);
    // The builtin styles take 0 to 2 and the custom ones follow in their own order at 3 and 4. The
    // label of email holds U+2011, the non-breaking hyphen, so a plain hyphen here would not
    // match.
    const std::pair<std::string, std::string> expected[] = {
        {"direct", "Přímý přepis"}, {"clean", "Vyčistit"}, {"email", "E\u2011mail"}, {"u-1", "Slack zpráva"}, {"u-2", "Tiket"}};
    for (std::size_t i = 0; i < choices.size(); ++i) {
        EXPECT_EQ(choices[i].id, expected[i].first);
        EXPECT_EQ(choices[i].name, expected[i].second);
    }
    EXPECT_EQ(styleseditor::choiceIndex(choices, "u-2"), 4u);
    EXPECT_EQ(styleseditor::choiceIndex(choices, "gone"), std::nullopt);
}

// Both helpers return a changed copy of the list in an optional and leave their input as it was.
// An id that is not in the list gives an empty optional, so a caller must test the result before
// storing it.
TEST(StylesEditorRules, ARuleChangeNeedsTheRuleStillInTheList) {
    const std::vector<StyleRule> rules = StyleRule::defaults();
    const auto off = styleseditor::withRuleEnabled(rules, rules[1].id, false);
    ASSERT_TRUE(off);
    EXPECT_FALSE((*off)[1].enabled);
    EXPECT_TRUE((*off)[0].enabled);
    const auto restyled = styleseditor::withRuleStyle(rules, rules[3].id, "email");
    ASSERT_TRUE(restyled);
    EXPECT_EQ((*restyled)[3].styleID, "email");
    EXPECT_FALSE(styleseditor::withRuleEnabled(rules, platform::Uuid::random(), false));
    EXPECT_FALSE(styleseditor::withRuleStyle(rules, platform::Uuid::random(), "email"));
}

// An empty identifier is folded into nullopt, the same result as no identifier at all, so a caller
// has one absent value to test.
TEST(StylesEditorRules, TheHintNeedsAnApplicationWithABundleIdentifier) {
    EXPECT_EQ(styleseditor::hintBundle(std::string("com.tinyspeck.slackmacgap")), "com.tinyspeck.slackmacgap");
    EXPECT_EQ(styleseditor::hintBundle(std::string()), std::nullopt);
    EXPECT_EQ(styleseditor::hintBundle(std::nullopt), std::nullopt);
}

// Builds the model on first use over the harness's controller, so a test can change settings first
// and have the model start from them, as the unknown style test does.
class StylesEditorModelTest : public controllertest::AppControllerHarness {
protected:
    // The controller has to exist before setController() takes its raw pointer, hence make()
    // first. Later calls return the same model, so typed text and the chosen style last through a
    // test.
    StylesEditorModel& model() {
        if (!controller) make();
        if (!model_) {
            model_ = std::make_unique<StylesEditorModel>();
            model_->setController(controller.get());
        }
        return *model_;
    }
    void typeRule(const QString& name, const QString& bundles, const QString& domains) {
        model().setRuleName(name);
        model().setRuleBundles(bundles);
        model().setRuleDomains(domains);
    }

    // A member of the derived fixture, so it is destroyed before the base and the controller it
    // points to.
    std::unique_ptr<StylesEditorModel> model_;
};

TEST_F(StylesEditorModelTest, ANewRuleGoesOnTopSwitchedOnWithTheChosenStyleWhichStaysChosen) {
    StylesEditorModel& editor = model();
    // With nothing chosen yet the style for a new rule is clean, index 1 in the order direct,
    // clean, email.
    EXPECT_EQ(editor.ruleStyleID().toStdString(), "clean");
    EXPECT_EQ(editor.ruleStyleIndex(), 1);
    editor.setRuleStyleID("email");
    // Both the semicolon and the comma separate entries, and the blank entry between the two
    // commas is dropped. Domains are lowered to mail.example.com, while a bundle identifier keeps
    // its case, as in org.mozilla.Thunderbird.
    typeRule("Pošta", "com.apple.mail; org.mozilla.Thunderbird", "Mail.Example.COM, ,outlook.live.com");
    ASSERT_TRUE(editor.canAddRule());
    editor.addRule();

    const StyleRule& rule = settings->styleRules().front();
    EXPECT_EQ(settings->styleRules().size(), StyleRule::defaults().size() + 1);
    EXPECT_EQ(rule.name, "Pošta");
    EXPECT_EQ(rule.bundleIDs, (std::vector<std::string>{"com.apple.mail", "org.mozilla.Thunderbird"}));
    EXPECT_EQ(rule.domains, (std::vector<std::string>{"mail.example.com", "outlook.live.com"}));
    EXPECT_TRUE(rule.enabled);
    EXPECT_EQ(rule.styleID, "email");
    EXPECT_TRUE(editor.ruleName().isEmpty());
    EXPECT_TRUE(editor.ruleBundles().isEmpty());
    EXPECT_TRUE(editor.ruleDomains().isEmpty());
    EXPECT_EQ(editor.ruleStyleID().toStdString(), "email");
    // The row summary joins the stored bundles, then the stored domains, not the typed text: hence
    // commas throughout and a domain in lower case.
    EXPECT_EQ(editor.rules().front().toMap().value("summary").toString().toStdString(),
              "com.apple.mail, org.mozilla.Thunderbird, mail.example.com, outlook.live.com");
}

TEST_F(StylesEditorModelTest, ARejectedRuleKeepsTheTypedFieldsAndTheList) {
    StylesEditorModel& editor = model();
    // Sixty characters is the longest rule name accepted; the case with 61 is refused.
    const std::string sixty(60, 'n');
    struct Case {
        std::string name;
        std::string bundles;
        bool accepted;
    };
    std::string forty;
    std::string fortyOne;
    // Gives app0 to app39, each with a comma behind it. The blank entry after the last comma does
    // not count, so this list sits at the limit of 40 identifiers, and appending one.more straight
    // after that comma makes 41.
    for (int i = 0; i < 40; ++i) forty += "app" + std::to_string(i) + ",";
    fortyOne = forty + "one.more";
    const Case cases[] = {
        {"Notion", ",,", false},
        {std::string(61, 'n'), "notion.id", false},
        {"Notion", fortyOne, false},
        {sixty, "notion.id", true},
        {"Mnoho", forty, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 8) + " " + std::to_string(c.bundles.size()));
        // Taken afresh for each case, since accepted cases lengthen the list.
        const std::size_t before = settings->styleRules().size();
        typeRule(QString::fromStdString(c.name), QString::fromStdString(c.bundles), "");
        // The add is offered even for the cases that fail: canAddRule() looks at whether something
        // was typed, and addRule() applies the length and count limits.
        ASSERT_TRUE(editor.canAddRule());
        editor.addRule();
        EXPECT_EQ(settings->styleRules().size(), before + (c.accepted ? 1 : 0));
        EXPECT_EQ(editor.ruleName().isEmpty(), c.accepted);
        EXPECT_EQ(editor.ruleBundles().isEmpty(), c.accepted);
    }
}

TEST_F(StylesEditorModelTest, RowsSwitchRestyleAndRemoveTheirOwnRule) {
    StylesEditorModel& editor = model();
    // Rows name their rule by id, not by position. After the removal below, index 1 holds another
    // rule, and the old id must not reach it.
    const QString second = QString::fromStdString(settings->styleRules()[1].id.uuidString());
    editor.setRuleEnabled(second, false);
    EXPECT_FALSE(settings->styleRules()[1].enabled);
    EXPECT_EQ(editor.rulesTitle().toStdString(), "Automatické styly podle aplikace (3 pravidla)");
    editor.setRuleStyle(second, "direct");
    EXPECT_EQ(settings->styleRules()[1].styleID, "direct");

    editor.removeRule(second);
    ASSERT_EQ(settings->styleRules().size(), 3u);
    // A row drawn from a rule that is gone changes nothing.
    const auto before = settings->styleRules();
    editor.setRuleEnabled(second, true);
    editor.setRuleStyle(second, "email");
    EXPECT_EQ(settings->styleRules(), before);
}

TEST_F(StylesEditorModelTest, RestoringTheDefaultsReplacesEveryRuleByTheFourSwitchedOn) {
    StylesEditorModel& editor = model();
    typeRule("Notion", "notion.id", "");
    editor.addRule();
    // The added rule sits at 0, so index 2 is the second default rule. The restore has to undo
    // both changes: drop the added rule and switch this one on.
    editor.setRuleEnabled(QString::fromStdString(settings->styleRules()[2].id.uuidString()), false);
    editor.restoreDefaults();
    EXPECT_EQ(settings->styleRules(), StyleRule::defaults());
    EXPECT_EQ(editor.rulesTitle().toStdString(), "Automatické styly podle aplikace (4 pravidla)");
}

TEST_F(StylesEditorModelTest, AStyleOfAnExistingNameInOtherCaseOnlyGetsNewInstructions) {
    StylesEditorModel& editor = model();
    editor.setStyleName("Slack zpráva");
    editor.setStyleInstructions("Krátce.");
    editor.addStyle();
    editor.setStyleName("Tiket");
    editor.setStyleInstructions("Body.");
    editor.addStyle();
    ASSERT_EQ(settings->customStyles().size(), 2u);
    // Rules refer to a style by this id, so an update that changed it would cut their link.
    const std::string id = settings->customStyles()[0].id;
    EXPECT_TRUE(editor.styleName().isEmpty());
    EXPECT_TRUE(editor.styleInstructions().isEmpty());

    // Matching ignores case beyond ASCII too: Á has to equal á. The match replaces the
    // instructions in place, and the stored name keeps its first spelling.
    editor.setStyleName("SLACK ZPRÁVA");
    editor.setStyleInstructions("Neformálně a krátce.");
    editor.addStyle();
    ASSERT_EQ(settings->customStyles().size(), 2u);
    EXPECT_EQ(settings->customStyles()[0].id, id);
    EXPECT_EQ(settings->customStyles()[0].name, "Slack zpráva");
    EXPECT_EQ(settings->customStyles()[0].instructions, "Neformálně a krátce.");
    EXPECT_EQ(editor.stylesTitle().toStdString(), "Vlastní styly (2)");
    EXPECT_EQ(editor.styleChoices().size(), 5);
}

TEST_F(StylesEditorModelTest, ARejectedStyleKeepsItsFields) {
    StylesEditorModel& editor = model();
    // One case breaks the name limit of 40, the other the instructions limit of 2000, each with
    // the other field valid, so either limit alone must stop the add.
    const std::pair<std::string, std::string> cases[] = {
        {std::string(41, 's'), "Krátce."},
        {"Dlouhý", std::string(2001, 'i')},
    };
    for (const auto& [name, instructions] : cases) {
        editor.setStyleName(QString::fromStdString(name));
        editor.setStyleInstructions(QString::fromStdString(instructions));
        editor.addStyle();
        EXPECT_TRUE(settings->customStyles().empty());
        EXPECT_EQ(editor.styleName().toStdString(), name);
        EXPECT_EQ(editor.styleInstructions().toStdString(), instructions);
    }
    // Exactly 40 and 2000 are accepted. The setters replace the text left by the last rejected
    // case.
    editor.setStyleName(QString::fromStdString(std::string(40, 's')));
    editor.setStyleInstructions(QString::fromStdString(std::string(2000, 'i')));
    editor.addStyle();
    EXPECT_EQ(settings->customStyles().size(), 1u);
}

TEST_F(StylesEditorModelTest, RemovingAUsedStyleTurnsItsRulesAndTheChoiceToDirect) {
    StylesEditorModel& editor = model();
    editor.setStyleName("Tiket");
    editor.setStyleInstructions("Body.");
    editor.addStyle();
    const QString id = QString::fromStdString(settings->customStyles()[0].id);
    editor.setRuleStyle(QString::fromStdString(settings->styleRules()[0].id.uuidString()), id);
    // Index 3 is the first custom style, after the three builtin ones.
    EXPECT_EQ(editor.rules().front().toMap().value("styleIndex").toInt(), 3);
    // Makes the custom style the current one too, so the removal has two kinds of reference to
    // turn back.
    settings->setStyleID(id.toStdString());

    editor.removeStyle(id);
    EXPECT_TRUE(settings->customStyles().empty());
    EXPECT_EQ(settings->styleID(), "direct");
    EXPECT_EQ(settings->styleRules()[0].styleID, "direct");
    EXPECT_EQ(editor.rules().front().toMap().value("styleIndex").toInt(), 0);
}

// An id missing from the choices shows as index -1, no selection. Showing the row must not write a
// fallback style into the settings.
TEST_F(StylesEditorModelTest, ARuleOfAnUnknownStyleShowsNoSelectionAndKeepsItsStyle) {
    std::vector<StyleRule> rules = settings->styleRules();
    rules[0].styleID = "gone";
    settings->setStyleRules(rules);
    StylesEditorModel& editor = model();
    EXPECT_EQ(editor.rules().front().toMap().value("styleIndex").toInt(), -1);
    EXPECT_EQ(settings->styleRules()[0].styleID, "gone");
}

TEST_F(StylesEditorModelTest, TheBrowserSwitchOnlyMovesWhileTheRulesAreOnTheRestStillWorks) {
    StylesEditorModel& editor = model();
    editor.setStyleRulesEnabled(false);
    EXPECT_FALSE(settings->styleRulesEnabled());
    // Ignored while the rules are off, so readWebDomain stays false. The same call goes through
    // below once the rules are on again.
    editor.setReadWebDomain(true);
    EXPECT_FALSE(settings->readWebDomain());
    typeRule("Notion", "notion.id", "");
    editor.addRule();
    EXPECT_EQ(settings->styleRules().front().name, "Notion");
    editor.setStyleRulesEnabled(true);
    editor.setReadWebDomain(true);
    EXPECT_TRUE(settings->readWebDomain());
}

TEST_F(StylesEditorModelTest, TheHintNamesTheApplicationInFront) {
    StylesEditorModel& editor = model();
    EXPECT_EQ(editor.hintBundle().toStdString(), "org.example.editor");
    // An application with a name but no identifier gives an empty hint, as does no application in
    // front. The same model is asked after each change, so its answer must follow the workspace
    // rather than be kept from the first call.
    workspace.activate({77, std::nullopt, std::string("Bez ID"), false});
    EXPECT_TRUE(editor.hintBundle().isEmpty());
    workspace.frontmostPID.reset();
    EXPECT_TRUE(editor.hintBundle().isEmpty());
}

}  // namespace
}  // namespace velmar
