// The styles page over real settings in memory and a controller of fakes, rendered offscreen:
// the grid and its selection, the AI badges, the grid held still during a dictation, the
// web-domain switch and the settings' own styles section folded into the page.
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include "app/controller/testing/app_controller_harness.h"
#include "app/settings/testing/view_probes.h"
#include "app/support/testing/manual_animation_driver.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/workspace/design/design_qml_objects.h"
#include "app/workspace/library/library_qml_types.h"
#include "app/workspace/workspace_navigation.h"
#include "app/workspace/workspace_qml_types.h"
#include "app/workspace/workspace_shell_model.h"

namespace velmar {
namespace {

using settingstest::accessibleProperty;
using settingstest::clickItem;
using settingstest::layOut;
using testing::QmlViewHarness;

// The two-cards-a-row geometry below is checked at this width.
constexpr QSize kPage{760, 1100};

// Loads the page over the base harness's controller and settings, and gives the tests helpers that
// click, type and read a card's parts by object name. A test may change the settings before load()
// to choose the page's starting state.
class StylesPageViewTest : public controllertest::AppControllerHarness {
protected:
    // Reduced motion lets the colour checks see final values right after a click. The setting is
    // shared, so the destructor puts it back to false for whatever runs next.
    StylesPageViewTest() { DesignSettings::shared().setReduceMotion(true); }
    ~StylesPageViewTest() override { DesignSettings::shared().setReduceMotion(false); }

    // Keeps a controller the test has already made and makes one only when there is none.
    QQuickItem* load() {
        if (!controller) make();
        return settingstest::loadWithController(harness, library::libraryComponentUrl("WorkspaceStyles.qml"),
                                                controller.get(), kPage);
    }
    // Layout runs before the click so that the item is where the click aims, and after it so that
    // the test reads the settled result. The ASSERT leaves only this helper: a missing item fails
    // the test, but the caller's next lines still run.
    void click(const QString& name) {
        QQuickItem* item = harness.find(name);
        ASSERT_TRUE(item);
        layOut(harness);
        clickItem(harness, item);
        layOut(harness);
    }
    // The click comes first to give the field the focus, as the key events go to the window and
    // not to the field. Each event has key code 0 and carries its character as text. Characters go
    // one QChar at a time, so one outside the basic plane would arrive as two halves.
    void type(const QString& field, const QString& text) {
        click(field);
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QGuiApplication::sendEvent(harness.window(), &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
            QGuiApplication::sendEvent(harness.window(), &release);
        }
        harness.settle();
    }

    // The ids of the grid's cards in their order.
    QStringList cardIDs() const {
        QStringList ids;
        QQuickItem* grid = harness.find("styleGrid");
        if (!grid) return ids;
        // Child order stands for grid order here. The prefix test skips children that are not
        // cards, and mid(10) cuts its ten characters: "styleCard_direct" gives "direct".
        for (QQuickItem* child : grid->childItems())
            if (child->objectName().startsWith("styleCard_")) ids << child->objectName().mid(10);
        return ids;
    }
    QQuickItem* card(const QString& id) const { return harness.find("styleCard_" + id); }
    QQuickItem* inCard(const QString& id, const QString& name) const { return testing::findIn(card(id), name); }
    // This and the readers below use the found item without a null check, so the id must belong to
    // a card that is in the view.
    QString mark(const QString& id) const { return inCard(id, "selectionMark")->property("name").toString(); }
    bool badge(const QString& id) const { return inCard(id, "aiBadge")->isVisible(); }
    QColor fill(const QString& id) const { return inCard(id, "styleCardFill")->property("color").value<QColor>(); }
    QColor border(const QString& id) const {
        // The border is a grouped property: it is read as an object first, and the colour is then
        // read from that object.
        return inCard(id, "styleCardFill")->property("border").value<QObject*>()->property("color").value<QColor>();
    }
    bool selectedTrait(const QString& id) const { return accessibleProperty(card(id), "selected").toBool(); }

    testing::OffscreenGuiApplication app;
    testing::ManualAnimationDriver animations;
    // For the workspace window's view; they outlive the view that shows them.
    WorkspaceNavigation navigation;
    std::unique_ptr<WorkspaceShellModel> shell;
    // Declared last and so destroyed first, while the shell, the navigation and the application
    // that the view uses still exist.
    QmlViewHarness harness;
};

// Mist and mint are the fill and border of the selected card; hairline is the border of the
// others. They are compared for exact equality, so a colour still on its way between two values
// does not pass.
const QColor kMist = QColor::fromRgbF(0.93f, 0.93f, 0.945f);
const QColor kMint = QColor::fromRgbF(207 / 255.f, 234 / 255.f, 201 / 255.f);
const QColor kHairline = QColor::fromRgbF(0.88f, 0.88f, 0.895f);

TEST_F(StylesPageViewTest, AtTheDefaultsTheDirectStyleIsChosenAndTheThreeBuiltinsFillOneAndAHalfRows) {
    ASSERT_TRUE(load());
    EXPECT_EQ(cardIDs(), (QStringList{"direct", "clean", "email"}));
    EXPECT_EQ(harness.text("stylesHeaderTitle"), "Výchozí styl");
    // The note depends on the rules alone and the switch on both settings, so at the defaults the
    // note shows while the switch is off.
    EXPECT_TRUE(harness.shown("rulesNote"));
    EXPECT_EQ(harness.text("rulesNote"), "Pravidla aplikací mohou styl změnit");
    EXPECT_FALSE(harness.find("webDomainToggle")->property("checked").toBool());
    EXPECT_FALSE(harness.shown("advancedContent"));

    EXPECT_EQ(testing::findIn(card("email"), "styleName")->property("text").toString(), "E\u2011mail");
    EXPECT_EQ(mark("direct"), "checkmark.circle.fill");
    EXPECT_EQ(mark("clean"), "circle");
    EXPECT_TRUE(selectedTrait("direct"));
    EXPECT_FALSE(selectedTrait("clean"));
    EXPECT_EQ(fill("direct"), kMist);
    EXPECT_EQ(border("direct"), kMint);
    EXPECT_EQ(border("clean"), kHairline);
    // An unselected card's fill is checked only for being mostly transparent, not for an exact
    // colour.
    EXPECT_LT(fill("clean").alphaF(), 0.5);

    // Only the styles that rewrite carry the badge.
    EXPECT_FALSE(badge("direct"));
    EXPECT_TRUE(badge("clean"));
    EXPECT_TRUE(badge("email"));

    // Two in the first row, the third under the first; the rows 16 apart.
    const QRectF direct = harness.geometry("styleCard_direct");
    const QRectF clean = harness.geometry("styleCard_clean");
    const QRectF email = harness.geometry("styleCard_email");
    EXPECT_EQ(direct.top(), clean.top());
    EXPECT_LT(direct.right(), clean.left());
    EXPECT_EQ(email.left(), direct.left());
    EXPECT_EQ(email.top(), direct.bottom() + 16);
    EXPECT_EQ(direct.width(), clean.width());
    // The grid's left margin within the page.
    EXPECT_EQ(direct.left(), 32);
    harness.grab("styles_page_defaults");
}

TEST_F(StylesPageViewTest, AClickedCardBecomesTheDefaultAndTheChosenOneIsWrittenAgain) {
    ASSERT_TRUE(load());
    click("styleCard_email");
    EXPECT_EQ(settings->styleID(), "email");
    EXPECT_EQ(mark("email"), "checkmark.circle.fill");
    EXPECT_EQ(mark("direct"), "circle");
    EXPECT_EQ(fill("email"), kMist);
    EXPECT_EQ(border("direct"), kHairline);
    EXPECT_TRUE(selectedTrait("email"));
    EXPECT_FALSE(selectedTrait("direct"));
    harness.grab("styles_page_email_chosen");

    // Counted after the first click, so the second one, on the card already chosen, must add
    // exactly one write. A shortcut that skips equal ids would fail here.
    const int writes = defaults.writesTo("styleID");
    click("styleCard_email");
    EXPECT_EQ(defaults.writesTo("styleID"), writes + 1);
    EXPECT_EQ(settings->styleID(), "email");

    // Whoever changes the setting, the page follows.
    settings->setStyleID("clean");
    harness.settle();
    EXPECT_EQ(mark("clean"), "checkmark.circle.fill");
    EXPECT_EQ(mark("email"), "circle");
}

TEST_F(StylesPageViewTest, TheSelectionMovesOverAFifthOfASecondUnlessReduceMotionIsOn) {
    ASSERT_TRUE(load());
    // Taken before any click, as the reference for a card that is not selected or has faded back.
    const QColor unselected = fill("email");
    // Turns motion on for this view only, over the reduced motion the fixture has set.
    harness.root()->setProperty("reduceMotion", false);
    click("styleCard_email");
    EXPECT_EQ(settings->styleID(), "email");
    // The mark changes with the click itself; only the colours take time.
    EXPECT_EQ(mark("email"), "checkmark.circle.fill");
    EXPECT_NE(fill("email"), kMist) << "not at once";
    // Time moves only by these steps. 90 falls inside the 200 ms fade, so the colour must be
    // neither end value; 120 more makes 210, just past its end.
    animations.step(90);
    const QColor halfway = fill("email");
    EXPECT_NE(halfway, unselected);
    EXPECT_NE(halfway, kMist);
    animations.step(120);
    EXPECT_EQ(fill("email"), kMist);
    EXPECT_EQ(fill("direct"), unselected);

    harness.root()->setProperty("reduceMotion", true);
    // No step follows this click, so the colours can be right only if the change skipped the
    // animation.
    click("styleCard_clean");
    EXPECT_EQ(fill("clean"), kMist) << "at once";
    EXPECT_EQ(fill("email"), unselected);
}

TEST_F(StylesPageViewTest, AnUnknownStoredStyleLeavesEveryCardUnselectedUntilOneIsPicked) {
    ASSERT_TRUE(load());
    // Only the exact id selects.
    for (const char* stored : {"format", "Direct", "direct ", ""}) {
        // "Direct" differs from a real id only in case and "direct " only in a trailing space, so
        // a comparison that ignores case or trims would select a card here.
        settings->setStyleID(stored);
        harness.settle();
        for (const QString& id : cardIDs()) EXPECT_EQ(mark(id), "circle") << stored << " " << id.toStdString();
        EXPECT_EQ(settings->styleID(), stored) << "the page does not repair it";
    }
    // An unknown stored id does not block the page: the next click replaces it as usual.
    click("styleCard_clean");
    EXPECT_EQ(mark("clean"), "checkmark.circle.fill");
}

TEST_F(StylesPageViewTest, WhileADictationRunsTheGridTakesNoClicksButTheSwitchAndTheGroupDo) {
    ASSERT_TRUE(load());
    // Arming already counts as busy, before any recording state is reached.
    controller->transition(DictationState::arming);
    harness.settle();
    EXPECT_FALSE(harness.find("styleGrid")->isEnabled());
    // The click is sent although the grid is disabled. Neither the setting nor the mark may move,
    // as choose() also refuses while busy.
    click("styleCard_clean");
    EXPECT_EQ(settings->styleID(), "direct");
    EXPECT_EQ(mark("direct"), "checkmark.circle.fill");
    // The switch and the folded group stand outside the disabled grid, and setWebDomain() has no
    // busy check.
    click("webDomainToggle");
    EXPECT_TRUE(settings->readWebDomain());
    click("advancedToggle");
    EXPECT_TRUE(harness.shown("stylesSection"));
    harness.grab("styles_page_dictating");

    // Each way a dictation ends gives the cards back.
    for (const DictationState ended : {DictationState::idle, DictationState::error}) {
        controller->transition(DictationState::arming);
        harness.settle();
        // Proves the grid is locked before each ending; otherwise the check after it could pass
        // without anything having been released.
        ASSERT_FALSE(harness.find("styleGrid")->isEnabled());
        controller->transition(ended);
        harness.settle();
        EXPECT_TRUE(harness.find("styleGrid")->isEnabled());
    }
    // The same click that did nothing during the dictation now takes effect.
    click("styleCard_clean");
    EXPECT_EQ(settings->styleID(), "clean");
}

TEST_F(StylesPageViewTest, TheWebDomainSwitchIsOnOnlyWithTheRulesAndTurningItOnTurnsThemOn) {
    // Set before load(), so this checks the page's first reading and not its reaction to a change.
    settings->setStyleRulesEnabled(false);
    settings->setReadWebDomain(true);
    ASSERT_TRUE(load());
    EXPECT_FALSE(harness.find("webDomainToggle")->property("checked").toBool());
    EXPECT_FALSE(harness.shown("rulesNote"));
    harness.grab("styles_page_rules_off");

    // The switch shows off, so a click turns it on, and the rules with it.
    click("webDomainToggle");
    EXPECT_TRUE(settings->readWebDomain());
    EXPECT_TRUE(settings->styleRulesEnabled());
    EXPECT_TRUE(harness.find("webDomainToggle")->property("checked").toBool());
    EXPECT_TRUE(harness.shown("rulesNote"));

    // Only the domain setting is written this time, which is why the note stays.
    click("webDomainToggle");
    EXPECT_FALSE(settings->readWebDomain());
    EXPECT_TRUE(settings->styleRulesEnabled()) << "turning it off leaves the rules on";
    EXPECT_FALSE(harness.find("webDomainToggle")->property("checked").toBool());
    EXPECT_TRUE(harness.shown("rulesNote"));

    // Rules turned off elsewhere switch it off on the page too.
    click("webDomainToggle");
    settings->setStyleRulesEnabled(false);
    harness.settle();
    EXPECT_FALSE(harness.find("webDomainToggle")->property("checked").toBool());
    // The stored choice survives. The switch shows off only because true for the domain and false
    // for the rules combine to false.
    EXPECT_TRUE(settings->readWebDomain());
}

TEST_F(StylesPageViewTest, CustomStylesFollowTheBuiltinsWithTheSlidersAndTheirOwnInstructions) {
    ASSERT_TRUE(settings->addCustomStyle("Zápis z porady", "Shrň diktát do bodů podle témat, každé téma jako nadpis. "
                                                           "Zachovej jména, čísla a termíny přesně, nic nepřidávej "
                                                           "a nic nevynechávej ze zadaných úkolů."));
    // The editor refuses blank instructions; a synced style may still carry them.
    auto styles = settings->customStyles();
    styles.push_back(DictationStyle{"blank-style", "Beze změn", "   \n  ", false});
    // Written straight to the settings to get past the editor's check, and before load() so that
    // the first grid already holds both custom styles.
    settings->setCustomStyles(styles);
    ASSERT_TRUE(load());
    const QStringList ids = cardIDs();
    // Three built-ins and two custom styles. The added style's id was not chosen by the test, so
    // it is read from the grid: index 3 is the long one and index 4 the blank one.
    ASSERT_EQ(ids.size(), 5);
    const QString long_ = ids[3];
    const QString blank = ids[4];
    EXPECT_EQ(testing::findIn(card(long_), "styleName")->property("text").toString(), "Zápis z porady");
    EXPECT_EQ(inCard(long_, "styleSymbol")->property("name").toString(), "slider.horizontal.3");
    EXPECT_TRUE(badge(long_));
    // Blank instructions leave nothing to rewrite, so the card has no badge although the style is
    // a custom one.
    EXPECT_FALSE(badge(blank));

    // The long instructions stop after two lines; every card is as high as the others.
    QQuickItem* description = inCard(long_, "styleDescription");
    EXPECT_TRUE(description->property("truncated").toBool());
    EXPECT_EQ(description->property("lineCount").toInt(), 2);
    // Compared with a built-in card, so neither the cut-off text nor the blank one may stretch or
    // shrink its card.
    EXPECT_EQ(harness.geometry("styleCard_" + long_).height(), harness.geometry("styleCard_direct").height());
    EXPECT_EQ(harness.geometry("styleCard_" + blank).height(), harness.geometry("styleCard_direct").height());
    // Two cards to a row put index 2, the e-mail style, and index 3 side by side.
    EXPECT_EQ(harness.geometry("styleCard_" + long_).top(), harness.geometry("styleCard_email").top());
    harness.grab("styles_page_custom");
}

TEST_F(StylesPageViewTest, AStyleAddedInTheFoldedSectionJoinsTheGridAtOnce) {
    ASSERT_TRUE(load());
    click("advancedToggle");
    ASSERT_TRUE(harness.shown("stylesSection"));
    EXPECT_EQ(harness.find("stylesSection")->property("section").toString(), "styles");
    // The section stands 18 under the group's title.
    EXPECT_EQ(harness.geometry("stylesSection").top(), harness.geometry("advancedToggle").bottom() + 18);

    click("stylesGroup");
    type("styleNameField", "Slack");
    type("styleInstructionsField", "Krátce a neformálně.");
    click("addStyleButton");
    ASSERT_EQ(settings->customStyles().size(), 1u);
    const QString id = QString::fromStdString(settings->customStyles()[0].id);
    // The page has not been loaded again: the new card arrives through customStylesChanged, which
    // the model passes on as stylesChanged.
    EXPECT_EQ(cardIDs(), (QStringList{"direct", "clean", "email", id}));
    EXPECT_EQ(inCard(id, "styleDescription")->property("text").toString(), "Krátce a neformálně.");
    harness.grab("styles_page_advanced");

    // Folded again, the section is gone; the card stays.
    click("advancedToggle");
    EXPECT_FALSE(harness.shown("advancedContent"));
    // Null rather than merely hidden: folding removes the section from the item tree.
    EXPECT_EQ(testing::findIn(harness.root(), "stylesSection"), nullptr);
    EXPECT_TRUE(card(id));
}

// Runs the page inside the whole workspace view, reached by its route, instead of loading it alone
// as load() does.
TEST_F(StylesPageViewTest, TheWorkspaceShowsThePageAtItsRouteAndBuildsItAfreshOnEachVisit) {
    make();
    // Seeded before the shell is built over the same defaults.
    defaults.seed("onboardingFinished", true);
    defaults.seed("onboardingMigrated", true);
    shell = std::make_unique<WorkspaceShellModel>(navigation, *settings, defaults, WorkspaceShellModel::AccountActions{});
    shell->setPermissionsGranted(true);
    shell->setHotkeyActive(true);
    navigation.setRoute(WorkspaceRoute::styles);
    ASSERT_TRUE(harness.load(workspace::workspaceComponentUrl("WorkspaceView.qml"),
                             {{"shell", QVariant::fromValue<QObject*>(shell.get())},
                              {"controller", QVariant::fromValue<QObject*>(controller.get())},
                              {"reduceMotion", true}},
                             QSize(1120, 900)));
    harness.settle();
    layOut(harness);
    QQuickItem* page = harness.find("workspaceStyles");
    ASSERT_TRUE(page);
    EXPECT_TRUE(harness.shown("styleCard_direct"));
    click("advancedToggle");
    // The group must be open before the page is left; without this the folded state at the end
    // would prove nothing.
    EXPECT_TRUE(page->property("advanced").toBool());
    harness.grab("styles_page_in_workspace");

    navigation.setRoute(WorkspaceRoute::overview);
    // Settling between the two route changes lets the view really leave the page before it comes
    // back.
    harness.settle();
    navigation.setRoute(WorkspaceRoute::styles);
    harness.settle();
    layOut(harness);
    // The page is looked up again because the earlier pointer belongs to the first visit's item,
    // which the route change may have destroyed.
    EXPECT_FALSE(harness.find("workspaceStyles")->property("advanced").toBool()) << "a new visit starts folded";
    EXPECT_FALSE(harness.shown("advancedContent"));
}

}  // namespace
}  // namespace velmar
