/*
 * Tests the modal's model without a view: the cases change the harness's navigation, settings,
 * account or clock and read back what the model would show. model() builds the model on its first
 * call, so a case can prepare the account and the open pane before that. Time is manual, and
 * altClick() moves the clock before it clicks, which makes the pauses between clicks exact.
 */
#include "app/settings/settings_modal_model.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "app/settings/testing/settings_modal_harness.h"

namespace velmar::settings {
namespace {

// Adds the model under test to the harness. model_ is declared in this class, so it is destroyed
// before the harness's members that it points to.
class SettingsModalModelTest : public settingstest::SettingsModalHarness {
protected:
    SettingsModalModel& model() {
        if (!model_) {
            model_ = std::make_unique<SettingsModalModel>();
            // Reuses the fixture's controller if a case has one already; only otherwise does
            // make() supply it.
            model_->setController(controller ? controller.get() : &make());
            model_->setNavigation(&navigation);
        }
        return *model_;
    }
    QStringList groupNames() {
        QStringList names;
        for (const QVariant& group : model().groups()) names << group.toMap().value("name").toString();
        return names;
    }
    // An Alt-click on the version label `after` seconds after the one before.
    bool altClick(double after = 0.5) {
        // The click reads the clock's uptime, so the time has to pass before it, not after.
        clock.advance(platform::durationFromSeconds(after));
        model().versionClicked(Qt::AltModifier);
        return settings->developerMode();
    }

    std::unique_ptr<SettingsModalModel> model_;
};

TEST_F(SettingsModalModelTest, TheDeveloperPaneIsShownOnlyOnceDeveloperModeIsOn) {
    // Set before the first model() call, so the model learns of it from setNavigation() and not
    // from a signal.
    navigation.setSettingsPane(SettingsPane::developer);
    EXPECT_FALSE(model().showsDeveloper());
    EXPECT_EQ(model().selected(), SettingsPane::dictation);
    EXPECT_EQ(model().title(), "Diktování");
    EXPECT_EQ(model().subtitle(), "Klávesa, mikrofon a indikátor.");
    EXPECT_EQ(groupNames(), (QStringList{"Nastavení", "Účet"}));

    QSignalSpy shown(&model(), &SettingsModalModel::shownChanged);
    settings->setDeveloperMode(true);
    // Only the arrival of the signal matters; how often it comes is left open.
    EXPECT_GE(shown.count(), 1) << "the sidebar follows at once";
    EXPECT_TRUE(model().showsDeveloper());
    EXPECT_EQ(model().selectedPaneName(), "developer");
    EXPECT_EQ(model().title(), "Pro vývojáře");
    EXPECT_EQ(groupNames(), (QStringList{"Nastavení", "Účet", "Vývoj"}));

    // Closed, the modal keeps the pane it showed while it fades out.
    navigation.setSettingsPane(std::nullopt);
    // lastOpen_ holds the developer pane here, and developer mode is still on, so nothing replaces
    // it.
    EXPECT_EQ(model().selected(), SettingsPane::developer);
    EXPECT_EQ(model().title(), "Pro vývojáře");
}

TEST_F(SettingsModalModelTest, NoPaneEverOpenCountsAsDictationAndAClosedModalKeepsItsLastPane) {
    EXPECT_EQ(model().selected(), SettingsPane::dictation);
    navigation.setSettingsPane(SettingsPane::privacy);
    navigation.setSettingsPane(std::nullopt);
    EXPECT_EQ(model().selected(), SettingsPane::privacy);
    EXPECT_EQ(model().selectedPaneName(), "privacy");
    // Opened again, it shows what is asked for.
    navigation.setSettingsPane(SettingsPane::writing);
    EXPECT_EQ(model().selected(), SettingsPane::writing);
    // A model made for a pane that is open already starts there.
    SettingsModalModel later;
    // The controller exists by now, because the model() calls above made sure of it.
    later.setController(controller.get());
    later.setNavigation(&navigation);
    EXPECT_EQ(later.selected(), SettingsPane::writing);
}

TEST_F(SettingsModalModelTest, ASignedInDeveloperAccountSeesTheDevelopmentGroupWithoutDeveloperMode) {
    struct Case {
        const char* email;
        bool developer;
    };
    // The first address is written with capitals and must still count as a developer's.
    for (const Case& c : {Case{"Vyvojar@Example.cz", true}, Case{"ana@example.cz", false}}) {
        SCOPED_TRACE(c.email);
        // The model goes before the controller it points to, and the controller before the
        // account. With model_ empty, the next model() call builds a new one for this pass.
        model_.reset();
        controller.reset();
        realAccount.reset();
        signIn(c.email);
        ASSERT_TRUE(realAccount->phase().isSignedIn());
        navigation.setSettingsPane(SettingsPane::developer);
        EXPECT_FALSE(settings->developerMode());
        EXPECT_EQ(model().showsDeveloper(), c.developer);
        EXPECT_EQ(model().selected(), c.developer ? SettingsPane::developer : SettingsPane::dictation);
        EXPECT_EQ(groupNames().contains("Vývoj"), c.developer);
    }
}

TEST_F(SettingsModalModelTest, TheSidebarRowsCarryEachPanesTitleAndSymbol) {
    // With the mode on, the list below covers the developer row as well.
    settings->setDeveloperMode(true);
    QStringList rows;
    for (const QVariant& group : model().groups()) {
        for (const QVariant& pane : group.toMap().value("panes").toList()) {
            const QVariantMap row = pane.toMap();
            rows << row.value("id").toString() + " " + row.value("title").toString() + " " + row.value("symbol").toString();
        }
    }
    // The comparison fixes the order of the rows across the groups too, not only their texts.
    EXPECT_EQ(rows, (QStringList{"dictation Diktování mic", "writing Psaní a formát textformat",
                                 "account Účet a tarif person.crop.circle", "privacy Soukromí a data lock.shield",
                                 "insights Analýza trophy", "developer Pro vývojáře wrench.and.screwdriver"}));
}

TEST_F(SettingsModalModelTest, ARowSelectsItsPaneAndTheCloseButtonClosesTheModal) {
    navigation.setSettingsPane(SettingsPane::dictation);
    model().select("privacy");
    EXPECT_EQ(navigation.settingsPane(), SettingsPane::privacy);
    EXPECT_EQ(model().subtitle(), "Co zůstává na tomto počítači a co můžete kdykoli smazat.");
    model().select("nothing");
    EXPECT_EQ(navigation.settingsPane(), SettingsPane::privacy) << "no pane by that name";
    model().close();
    EXPECT_EQ(navigation.settingsPane(), std::nullopt);
}

TEST_F(SettingsModalModelTest, FiveQuickAltClicksSwitchDeveloperModeOnForGoodAndOpenItsPane) {
    navigation.setSettingsPane(SettingsPane::writing);
    for (int i = 1; i <= 4; ++i) {
        // The first click needs no pause before it. The others come 2.9 seconds apart, just inside
        // the limit of three.
        EXPECT_FALSE(altClick(i == 1 ? 0 : 2.9));
        EXPECT_EQ(model().versionTaps(), i);
    }
    EXPECT_TRUE(altClick(2.9));
    // Unlocking uses up the count, so a further unlock needs five new clicks.
    EXPECT_EQ(model().versionTaps(), 0);
    EXPECT_EQ(navigation.settingsPane(), SettingsPane::developer);
    EXPECT_EQ(model().selected(), SettingsPane::developer);
    // Read from the stored defaults and not from the settings object, which shows that the value
    // was written through.
    EXPECT_EQ(defaults.value("developerMode"), nlohmann::json(true)) << "kept for the next launch";

    // Already on, the fifth click only opens the pane again.
    navigation.setSettingsPane(SettingsPane::dictation);
    // Clicks 1 to 4 leave dictation open; the fifth reports an unlock again and moves to the
    // developer pane.
    for (int i = 0; i < 5; ++i) altClick(0.2);
    EXPECT_EQ(navigation.settingsPane(), SettingsPane::developer);
}

TEST_F(SettingsModalModelTest, APlainClickOrAPauseStartsTheCountAgain) {
    navigation.setSettingsPane(SettingsPane::dictation);
    for (int i = 0; i < 4; ++i) altClick(0.3);
    model().versionClicked(Qt::NoModifier);
    EXPECT_EQ(model().versionTaps(), 0);
    // Other modifiers are no Alt.
    altClick(0.3);
    model().versionClicked(Qt::ControlModifier | Qt::ShiftModifier);
    // The Alt-click before had brought the count to 1, so the 0 comes from this click.
    EXPECT_EQ(model().versionTaps(), 0);
    altClick(0.3);
    EXPECT_EQ(model().versionTaps(), 1);
    EXPECT_FALSE(settings->developerMode());

    // Counts on from the 1 above, to 3.
    for (int i = 0; i < 2; ++i) altClick(0.3);
    ASSERT_EQ(model().versionTaps(), 3);
    altClick(3.0);
    // The late click is itself the first of a new run, so the count is 1 and not 0.
    EXPECT_EQ(model().versionTaps(), 1) << "three seconds is too long";
    // These bring the count from 1 to 4 without unlocking; the click after them is the fifth.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(altClick(1.0));
    EXPECT_TRUE(altClick(1.0));
}

TEST_F(SettingsModalModelTest, ClosingForgetsAnUnfinishedCount) {
    navigation.setSettingsPane(SettingsPane::dictation);
    for (int i = 0; i < 4; ++i) altClick(0.3);
    ASSERT_EQ(model().versionTaps(), 4);
    // Made after the four clicks, so it records only the signal that closing sends.
    QSignalSpy taps(&model(), &SettingsModalModel::versionTapsChanged);
    navigation.setSettingsPane(std::nullopt);
    EXPECT_EQ(model().versionTaps(), 0);
    EXPECT_EQ(taps.count(), 1);
    navigation.setSettingsPane(SettingsPane::dictation);
    // Had the 4 survived the closing, this click would have been the fifth and unlocked.
    EXPECT_FALSE(altClick(0.3));
    EXPECT_EQ(model().versionTaps(), 1);
}

TEST_F(SettingsModalModelTest, TheVersionIsTheApplicationsOrDev) {
    // The version belongs to the whole process, so it is put back at the end for the tests that
    // run after this one.
    const QString kept = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion("");
    EXPECT_EQ(model().versionText(), "Velmar dev");
    QCoreApplication::setApplicationVersion("1.4.0");
    // The getter asks the application at each call, so the same model gives the new text.
    EXPECT_EQ(model().versionText(), "Velmar 1.4.0");
    QCoreApplication::setApplicationVersion(kept);
}

}  // namespace
}  // namespace velmar::settings
