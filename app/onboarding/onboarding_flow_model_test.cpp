// The onboarding flow's state over a controller of fakes: the next button's rule per step, the
// stored step and its clamp, the walk with its finish, and the hotkey tiles of the second step.
#include "app/onboarding/onboarding_flow_model.h"

#include <memory>
#include <optional>
#include <vector>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "app/controller/testing/app_controller_harness.h"
#include "app/hotkey/hotkey_choice.h"

namespace velmar {
namespace {

TEST(OnboardingCanAdvance, OnlyThePermissionStepsHoldTheNextButtonBack) {
    struct Case {
        int step;
        bool microphone, allGranted, hotkeyActive;
        bool expected;
    };
    // The rows for 7 and -2 pin that steps out of range are not held. At step 2 the microphone
    // alone is enough, and the hotkey alone is not. At step 3 the rows drop one condition at a
    // time, so neither all permissions without the hotkey nor the reverse opens it.
    const Case cases[] = {
        {0, false, false, false, true},  {1, false, false, false, true},  {4, false, false, false, true},
        {7, false, false, false, true},  {-2, false, false, false, true}, {2, false, false, true, false},
        {2, true, false, false, true},   {3, true, false, true, false},   {3, true, true, false, false},
        {3, true, true, true, true},     {3, false, false, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(onboarding::canAdvance(c.step, c.microphone, c.allGranted, c.hotkeyActive), c.expected)
            << "step " << c.step << " microphone " << c.microphone << " all " << c.allGranted << " hotkey "
            << c.hotkeyActive;
    }
}

class OnboardingFlowModelTest : public controllertest::AppControllerHarness {
protected:
    // Builds the controller and the model on first use, so a test can set up the fakes and seed
    // the stored step beforehand. After model.reset() the next call makes a new model over the
    // same controller.
    OnboardingFlowModel& flow() {
        if (!controller) {
            make();
            controller->start();
            settle();
        }
        if (!model) {
            model = std::make_unique<OnboardingFlowModel>(*controller, defaults, [this] {
                // Records what is stored at the moment of the call, which is how a test sees that
                // the reset to 0 came first; -1 means nothing was stored.
                const auto stored = defaults.value(onboarding::kStepKey);
                finishes.push_back(stored ? stored->get<int>() : -1);
            });
        }
        return *model;
    }
    // Reads the defaults past the model, because step() cannot tell a missing value from a stored
    // 0.
    std::optional<int> stored() const {
        const auto value = defaults.value(onboarding::kStepKey);
        return value ? std::optional<int>(value->get<int>()) : std::nullopt;
    }
    // Input monitoring is always withdrawn, the microphone only on request. The refresh makes an
    // existing permission manager take up the new state of the fakes.
    void deny(bool microphoneToo) {
        if (microphoneToo) microphone.setStatus(platform::MicrophoneAuthorization::denied);
        inputMonitoring.setPermitted(false);
        if (permissions) permissions->refresh();
    }

    std::unique_ptr<OnboardingFlowModel> model;
    // The stored step at each call of the finish callback.
    std::vector<int> finishes;
};

TEST_F(OnboardingFlowModelTest, TheStoredStepIsBroughtIntoRangeOnceTheFlowIsOnScreen) {
    struct Case {
        std::optional<int> seeded;
        int shownBefore;
        int after;
    };
    // Seeded -2 is the telling case: it shows step 4 before the clamp, yet is stored as 0 after
    // it. Seeded 7 gives 4 both times, and no stored value ends as a stored 0.
    for (const Case c : {Case{std::nullopt, 0, 0}, Case{7, 4, 4}, Case{-2, 4, 0}, Case{3, 3, 3}}) {
        model.reset();
        if (c.seeded) defaults.seed(onboarding::kStepKey, *c.seeded);
        else defaults.removeValue(onboarding::kStepKey);
        EXPECT_EQ(flow().shownStep(), c.shownBefore);
        // The raw step matches neither special title, so the default one is expected even though
        // the last step is shown.
        if (c.seeded && (*c.seeded < 0 || *c.seeded > 4)) {
            EXPECT_EQ(flow().nextTitle(), "Dál");
        }
        flow().clampStep();
        // The -100 only labels the unseeded case in a failure message.
        EXPECT_EQ(stored(), c.after) << (c.seeded ? *c.seeded : -100);
        EXPECT_EQ(flow().step(), c.after);
    }
}

// Passing steps 2 and 3 relies on the harness starting with the permissions granted and the hotkey
// active.
TEST_F(OnboardingFlowModelTest, AWalkToTheEndStoresZeroBeforeTheFinishRunsOnce) {
    OnboardingFlowModel& walk = flow();
    // Clamping before the spy exists keeps the first write of 0, which also emits stepChanged, out
    // of the count below.
    walk.clampStep();
    QSignalSpy steps(&walk, &OnboardingFlowModel::stepChanged);
    EXPECT_EQ(walk.nextTitle(), "Ukažte mi to");
    const char* titles[] = {"Dál", "Dál", "Dál", "Začít diktovat"};
    for (int step = 1; step <= 4; ++step) {
        walk.next();
        EXPECT_EQ(walk.step(), step);
        EXPECT_EQ(stored(), step);
        // The array starts with the title of step 1, hence the index one lower.
        EXPECT_EQ(walk.nextTitle(), titles[step - 1]);
    }
    walk.back();
    EXPECT_EQ(walk.step(), 3);
    walk.next();
    EXPECT_TRUE(finishes.empty());
    walk.next();
    EXPECT_EQ(finishes, std::vector<int>{0});
    EXPECT_EQ(walk.step(), 0);
    // Four steps forward, one back, one forward again and the reset to 0 make 7.
    EXPECT_EQ(steps.count(), 7);
    // On the first step there is nowhere to go back to.
    walk.back();
    EXPECT_EQ(stored(), 0);
}

TEST_F(OnboardingFlowModelTest, ThePermissionStepsOpenAsThePermissionsAndTheHotkeyArrive) {
    deny(true);
    // Keeps the hotkey inactive even once all permissions are there, so the two conditions of step
    // 3 can be met one after the other.
    keys.setRefusing(true);
    defaults.seed(onboarding::kStepKey, 2);
    OnboardingFlowModel& walk = flow();
    walk.clampStep();
    // Created after the clamp, so what it counts up to the check below comes from the permission
    // change, not from a change of step.
    QSignalSpy advance(&walk, &OnboardingFlowModel::canAdvanceChanged);
    EXPECT_FALSE(walk.canAdvance());
    walk.next();
    EXPECT_EQ(walk.step(), 2) << "a disabled next does nothing";

    microphone.setStatus(platform::MicrophoneAuthorization::authorized);
    permissions->refresh();
    EXPECT_GT(advance.count(), 0);
    EXPECT_TRUE(walk.canAdvance());
    walk.next();
    EXPECT_FALSE(walk.canAdvance()) << "input monitoring is missing";

    inputMonitoring.setPermitted(true);
    permissions->refresh();
    settle();
    ASSERT_TRUE(permissions->allGranted());
    EXPECT_FALSE(controller->hotkeyActive());
    EXPECT_FALSE(walk.canAdvance()) << "all granted but the hotkey is not active";

    keys.setRefusing(false);
    // This key is not among the offered tiles: step 3 asks for an active hotkey, not for an
    // offered one.
    settings->setHotkey(HotkeyChoice::rightCommand);
    settle();
    ASSERT_TRUE(controller->hotkeyActive());
    EXPECT_TRUE(walk.canAdvance());
}

TEST_F(OnboardingFlowModelTest, TheTilesOfferTheKeysThatCanFireAndAClickStoresItsChoice) {
    // A key without a tile, so that both tiles must come out unselected.
    settings->setHotkey(HotkeyChoice::rightCommand);
    OnboardingFlowModel& walk = flow();
    QStringList titles;
    for (const QVariant& tile : walk.hotkeyTiles()) {
        titles << tile.toMap().value("title").toString();
        EXPECT_FALSE(tile.toMap().value("selected").toBool());
    }
    // No Fn: this desktop's key source never reports it.
    EXPECT_EQ(titles, (QStringList{"Pravý Alt", "Levý Ctrl"}));

    QSignalSpy changed(&walk, &OnboardingFlowModel::hotkeyChanged);
    walk.setHotkey("leftControl");
    EXPECT_EQ(settings->hotkey(), HotkeyChoice::leftControl);
    EXPECT_EQ(changed.count(), 1);
    // Index 1 is the left Ctrl tile, as the tiles keep the order of the offered keys.
    EXPECT_TRUE(walk.hotkeyTiles().at(1).toMap().value("selected").toBool());
    // One text names no key at all, the other the key that is not offered; both must leave the
    // earlier choice in place.
    for (const char* refused : {"noSuchKey", "fn"}) {
        walk.setHotkey(refused);
        EXPECT_EQ(settings->hotkey(), HotkeyChoice::leftControl) << refused;
    }
}

TEST_F(OnboardingFlowModelTest, TheHelpersTextPointsWhereTheOverlayIs) {
    struct Case {
        OverlayPlacement placement;
        const char* where;
    };
    const Case cases[] = {
        {OverlayPlacement::topCenter, "na pruh nahoře uprostřed obrazovky"},
        {OverlayPlacement::bottomCenter, "na čárku dole na obrazovce"},
        {OverlayPlacement::leftCenter, "na čárku u levého okraje obrazovky"},
        {OverlayPlacement::rightCenter, "na čárku u pravého okraje obrazovky"},
    };
    // Calling flow() here builds the model before the first placement is set, so its connection to
    // the settings is in place for the whole loop.
    QSignalSpy changes(&flow(), &OnboardingFlowModel::helpersHintChanged);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        settings->setOverlayPlacement(c.placement);
        EXPECT_TRUE(flow().helpersHint().contains(QString::fromUtf8(c.where))) << flow().helpersHint().toStdString();
        // The closing sentence is common to all placements, so it is checked apart from the part
        // that varies.
        EXPECT_TRUE(flow().helpersHint().endsWith(QStringLiteral("Tady si je můžete projet.")));
    }
    // The bound leaves room for one of the four placements to be in use already and bring no
    // change.
    EXPECT_GE(changes.count(), 3);
}

}  // namespace
}  // namespace velmar
