// The onboarding flow rendered offscreen over a controller of fakes: a first-run user walks
// through all five steps (dots, back button, panel widths, the held permission steps, Return,
// the hotkey tiles, the helper list) to the finish; the stored step resumes; the card slides in.
#include <memory>
#include <optional>
#include <vector>

#include <QColor>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "app/controller/testing/app_controller_harness.h"
#include "app/hotkey/hotkey_choice.h"
#include "app/onboarding/onboarding_flow_model.h"
#include "app/onboarding/onboarding_qml_types.h"
#include "app/overlay/testing/fake_overlay_desktop.h"
#include "app/settings/testing/view_probes.h"
#include "app/support/testing/manual_animation_driver.h"
#include "app/support/testing/colour_checks.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/support/testing/quick_items.h"
#include "app/workspace/design/design_qml_objects.h"
#include "app/workspace/design/palette.h"
#include "platform/defaults/defaults.h"
#include "platform/files/file_access.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

using testing::itemNamed;

constexpr QSize kFlow{1040, 640};

class OnboardingFlowViewTest : public controllertest::AppControllerHarness {
protected:
    OnboardingFlowViewTest() {
        setDesignCursorStack(&cursors);
        DesignSettings::shared().setReduceMotion(true);
    }
    ~OnboardingFlowViewTest() override {
        DesignSettings::shared().setReduceMotion(false);
        setDesignCursorStack(nullptr);
    }

    QQuickItem* load() {
        if (!controller) {
            make();
            controller->start();
            settle();
        }
        flow = std::make_unique<OnboardingFlowModel>(*controller, defaults, [this] {
            const auto stored = defaults.value(onboarding::kStepKey);
            finishes.push_back(stored ? stored->get<int>() : -1);
        });
        QQuickItem* root = harness.load(onboarding::onboardingComponentUrl("OnboardingFlow.qml"),
                                        {{"flow", QVariant::fromValue<QObject*>(flow.get())}}, kFlow);
        if (!root) return nullptr;
        harness.window()->requestActivate();
        harness.settle();
        settingstest::layOut(harness);
        return root;
    }
    // The item of that name on the card on screen (a leaving card may still be there).
    QQuickItem* onCard(const char* name) {
        QQuickItem* card = itemNamed(harness.root(), "onboardingCard");
        return card ? itemNamed(card, name) : nullptr;
    }
    QString cardText(const char* name) {
        QQuickItem* item = onCard(name);
        return item ? item->property("text").toString() : QString();
    }
    void click(QQuickItem* item) {
        settingstest::layOut(harness);
        settingstest::clickItem(harness, item);
        settingstest::layOut(harness);
    }
    void next() { click(onCard("onboardingNext")); }
    bool nextEnabled() { return onCard("onboardingNext")->isEnabled(); }
    void pressReturn() {
        QTest::keyClick(harness.window(), Qt::Key_Return);
        harness.settle();
    }
    // The widths and colours of the five dots.
    std::vector<int> dotWidths() {
        std::vector<int> widths;
        for (int i = 0; i < 5; ++i) widths.push_back(int(onCard(qPrintable(QString("onboardingDot%1").arg(i)))->width()));
        return widths;
    }
    QColor dotColor(int i) {
        return onCard(qPrintable(QString("onboardingDot%1").arg(i)))->property("color").value<QColor>();
    }
    // The object name of the step's illustration on the card on screen.
    QString illustration() {
        QQuickItem* loader = onCard("onboardingIllustration");
        if (!loader) return {};
        auto* item = loader->property("item").value<QQuickItem*>();
        return item ? item->objectName() : QString();
    }
    bool backShown() { return onCard("onboardingBack")->isVisible(); }
    int stored() { return defaults.value(onboarding::kStepKey)->get<int>(); }

    FakeCursorStack cursors;
    testing::OffscreenGuiApplication app;
    std::vector<int> finishes;
    // Outlives the view, whose bindings read it.
    std::unique_ptr<OnboardingFlowModel> flow;
    // Engaged by a test that steps the transitions by hand; outlives the view.
    std::optional<testing::ManualAnimationDriver> animations;
    testing::QmlViewHarness harness;
};

TEST_F(OnboardingFlowViewTest, AFirstRunUserWalksThroughAllStepsToTheFinish) {
    microphone.setStatus(platform::MicrophoneAuthorization::notDetermined);
    inputMonitoring.setPermitted(false);
    keys.setRefusing(true);
    permissions->refresh();
    ASSERT_TRUE(load());

    // Step 0: the pitch.
    EXPECT_EQ(stored(), 0);
    EXPECT_EQ(cardText("onboardingEyebrow"), "VÍTEJTE VE VELMARU");
    EXPECT_EQ(cardText("onboardingTitle"), "Mluvíte 3× rychleji, než píšete.");
    EXPECT_EQ(dotWidths(), (std::vector<int>{22, 6, 6, 6, 6}));
    EXPECT_EQ(dotColor(0), QColor::fromRgbF(30 / 255.0, 58 / 255.0, 47 / 255.0));
    EXPECT_EQ(dotColor(1), QColor::fromRgbF(0.86, 0.86, 0.86));
    EXPECT_FALSE(backShown());
    EXPECT_EQ(onCard("onboardingNext")->property("text").toString(), "Ukažte mi to");
    EXPECT_TRUE(onCard("onboardingNextArrow"));
    EXPECT_EQ(onCard("onboardingIllustrationPanel")->width(), 400);
    EXPECT_EQ(harness.accessibleName(onCard("onboardingProgress")), "Krok 1 z 5");
    EXPECT_EQ(illustration(), "speedBars");
    harness.grab("onboarding_step0_pitch");

    // Step 1: the hotkey, whose tiles write the setting.
    next();
    EXPECT_EQ(stored(), 1);
    EXPECT_EQ(cardText("onboardingTitle"), "Podržte, mluvte, pusťte.");
    EXPECT_EQ(onCard("onboardingIllustrationPanel")->width(), 470);
    EXPECT_TRUE(backShown());
    EXPECT_EQ(dotColor(0), QColor::fromRgbF(95 / 255.0, 164 / 255.0, 106 / 255.0));
    QQuickItem* option = onCard("onboardingHotkeyTile_rightOption");
    ASSERT_TRUE(option);
    EXPECT_EQ(itemNamed(option, "onboardingHotkeyTileFill")->property("color").value<QColor>(),
              QColor::fromRgbF(30 / 255.0, 58 / 255.0, 47 / 255.0));
    ASSERT_EQ(illustration(), "howItWorksDemo");
    QQuickItem* demo = onCard("howItWorksDemo");
    EXPECT_EQ(demo->property("controller").value<QObject*>(), controller.get());
    EXPECT_EQ(demo->property("hotkey").toString(), "rightOption");
    EXPECT_EQ(onCard("onboardingHotkeyTile_fn"), nullptr);
    click(onCard("onboardingHotkeyTile_leftControl"));
    EXPECT_EQ(settings->hotkey(), HotkeyChoice::leftControl);
    // The demonstration follows the chosen key.
    EXPECT_EQ(demo->property("hotkey").toString(), "leftControl");
    EXPECT_TRUE(onCard("onboardingHotkeyTile_leftControl")->property("selected").toBool());
    harness.grab("onboarding_step1_hotkey");
    // Back to the pitch and on again.
    click(onCard("onboardingBack"));
    EXPECT_EQ(stored(), 0);
    EXPECT_FALSE(backShown());
    pressReturn();
    EXPECT_EQ(stored(), 1);
    pressReturn();

    // Step 2: held until the microphone is granted; Return does nothing meanwhile.
    EXPECT_EQ(stored(), 2);
    EXPECT_EQ(harness.accessibleName(onCard("onboardingProgress")), "Krok 3 z 5");
    EXPECT_FALSE(nextEnabled());
    pressReturn();
    EXPECT_EQ(stored(), 2);
    ASSERT_EQ(illustration(), "microphoneRings");
    EXPECT_FALSE(onCard("microphoneRings")->property("granted").toBool());
    ASSERT_TRUE(onCard("permissionRow_microphone"));
    EXPECT_TRUE(onCard("permissionRow_microphone")->isVisible());
    harness.grab("onboarding_step2_microphone");
    microphone.setStatus(platform::MicrophoneAuthorization::authorized);
    permissions->refresh();
    harness.settle();
    EXPECT_TRUE(onCard("microphoneRings")->property("granted").toBool());
    EXPECT_TRUE(nextEnabled());
    next();

    // Step 3: all granted is not enough while the hotkey is not active.
    EXPECT_EQ(stored(), 3);
    EXPECT_FALSE(nextEnabled());
    ASSERT_EQ(illustration(), "permissionToggles");
    QQuickItem* toggles = onCard("permissionToggles");
    EXPECT_EQ(toggles->property("controller").value<QObject*>(), controller.get());
    EXPECT_FALSE(toggles->property("input").toBool());
    EXPECT_TRUE(onCard("permissionRow_accessibility"));
    EXPECT_TRUE(onCard("permissionRow_inputMonitoring"));
    inputMonitoring.setPermitted(true);
    permissions->refresh();
    settle();
    harness.settle();
    EXPECT_TRUE(toggles->property("input").toBool());
    EXPECT_FALSE(nextEnabled());
    QTest::qWait(400);  // the rows' fade to "Povoleno" is over in the picture
    harness.grab("onboarding_step3_permissions");
    keys.setRefusing(false);
    settings->setHotkey(HotkeyChoice::rightOption);
    settle();
    harness.settle();
    ASSERT_TRUE(controller->hotkeyActive());
    EXPECT_TRUE(nextEnabled());
    next();

    // Step 4: the helpers; the hovered row is the one on stage and stays so across steps.
    EXPECT_EQ(stored(), 4);
    EXPECT_EQ(onCard("onboardingNext")->property("text").toString(), "Začít diktovat");
    QQuickItem* third = onCard("onboardingHelperRow2");
    ASSERT_TRUE(third);
    QTest::mouseMove(harness.window(), third->mapToScene(QPointF(third->width() - 4, 6)).toPoint());
    harness.settle();
    EXPECT_EQ(harness.root()->property("helper").toInt(), 2);
    EXPECT_TRUE(harness.root()->property("helperHover").toBool());
    // The showcase puts the hovered helper on stage and holds it; a click on its own buttons
    // moves the list's row.
    ASSERT_EQ(illustration(), "helpersShowcase");
    QQuickItem* showcase = onCard("helpersShowcase");
    EXPECT_EQ(showcase->property("selected").toInt(), 2);
    EXPECT_TRUE(showcase->property("hovering").toBool());
    EXPECT_TRUE(onCard("onboardingHelperRow2")->property("onStage").toBool());
    QTest::qWait(600);  // the showcase's change of card is over in the picture
    harness.grab("onboarding_step4_helpers");
    QTest::mouseMove(harness.window(), QPoint(kFlow.width() - 10, 10));
    harness.settle();
    EXPECT_FALSE(harness.root()->property("helperHover").toBool());
    EXPECT_FALSE(showcase->property("hovering").toBool());
    showcase->setProperty("selected", 1);
    EXPECT_EQ(harness.root()->property("helper").toInt(), 1);
    EXPECT_TRUE(onCard("onboardingHelperRow1")->property("onStage").toBool());
    click(onCard("onboardingBack"));
    next();
    EXPECT_TRUE(onCard("onboardingHelperRow1")->property("onStage").toBool());
    EXPECT_EQ(onCard("helpersShowcase")->property("selected").toInt(), 1);

    EXPECT_TRUE(finishes.empty());
    next();
    EXPECT_EQ(finishes, std::vector<int>{0});
    EXPECT_EQ(stored(), 0);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

// A start whose settings file could not be read sends the user through the onboarding again: it
// says why, above the card, in the words of the overview's notice.
TEST_F(OnboardingFlowViewTest, ASettingsResetIsToldAboveTheCard) {
    testsupport::TempDir config;
    const auto file = config.path() / "Tavrin" / "defaults.json";
    std::filesystem::create_directories(file.parent_path());
    platform::writeFileAtomically(file, R"({"credentialMode":"developerKey",})");
    // Outlives the fixture's controller, which lets go of it as it goes.
    static std::unique_ptr<platform::FileDefaults> unreadable;
    unreadable = std::make_unique<platform::FileDefaults>(file);
    settings = std::make_unique<AppSettings>(*unreadable, loginItem);
    settings->setCredentialMode(CredentialMode::developerKey);
    ASSERT_TRUE(load());
    ASSERT_TRUE(harness.shown("settingsResetNotice"));
    EXPECT_EQ(harness.text("settingsResetNoticeText"),
              "Nastavení se nepodařilo načíst, proto platí výchozí nastavení. Původní soubor byl odložen jako "
              "defaults.json.unreadable.");
    EXPECT_LE(harness.geometry("settingsResetNotice").bottom() + 12, harness.geometry("onboardingCard").top() + 0.5)
        << "the notice covers the card";
    harness.grab("onboarding_settings_reset");
}

TEST_F(OnboardingFlowViewTest, WithoutASettingsResetNoNoticeTakesRoom) {
    ASSERT_TRUE(load());
    EXPECT_FALSE(harness.shown("settingsResetNotice"));
    EXPECT_EQ(harness.geometry("onboardingStage").top(), 0);
}

TEST_F(OnboardingFlowViewTest, AStoredStepOutOfRangeIsShownAsTheLastAndStoredClamped) {
    defaults.seed(onboarding::kStepKey, 7);
    ASSERT_TRUE(load());
    EXPECT_EQ(stored(), 4);
    EXPECT_EQ(cardText("onboardingEyebrow"), "BONUS K DIKTOVÁNÍ");
    EXPECT_EQ(dotWidths(), (std::vector<int>{6, 6, 6, 6, 22}));
}

TEST_F(OnboardingFlowViewTest, WithoutReduceMotionTheNewCardSlidesInFromTheRight) {
    DesignSettings::shared().setReduceMotion(false);
    animations.emplace();
    ASSERT_TRUE(load());
    QQuickItem* first = harness.find("onboardingCard");
    next();
    QQuickItem* fresh = harness.find("onboardingCard");
    ASSERT_NE(fresh, first);
    EXPECT_GT(fresh->x(), 0);
    EXPECT_LT(fresh->opacity(), 1);
    animations->step(200);
    EXPECT_GT(fresh->x(), 0);
    EXPECT_LT(fresh->opacity(), 1);
    animations->step(400);
    EXPECT_EQ(fresh->x(), 0);
    EXPECT_EQ(fresh->opacity(), 1);
    // The card that left destroys itself at the end of its fade.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(itemNamed(harness.root(), "onboardingLeavingCard"));
}

// Each step on a view of its own, as a user who comes back to it finds it.
class OnboardingStepColoursTest : public OnboardingFlowViewTest, public ::testing::WithParamInterface<int> {};

TEST_P(OnboardingStepColoursTest, TheTitleIsInkAndNoTextFallsBackToBlack) {
    defaults.seed(onboarding::kStepKey, GetParam());
    ASSERT_TRUE(load());
    QQuickItem* title = onCard("onboardingTitle");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->property("color").value<QColor>().rgb(), Palette::ink().rgb());
    EXPECT_EQ(onCard("onboardingText")->property("color").value<QColor>().rgb(), Palette::muted().rgb());
    EXPECT_TRUE(testing::noTextIsBlack(harness.root()));
    const QImage image = harness.grab("onboarding_step" + std::to_string(GetParam()) + "_heading");
    const QRectF rect = title->mapRectToItem(harness.root(), QRectF(0, 0, title->width(), title->height()));
    EXPECT_LT(testing::contrastRatio(testing::darkestPixel(image, rect), Palette::ink()), 1.1);
}

INSTANTIATE_TEST_SUITE_P(EveryStep, OnboardingStepColoursTest, ::testing::Range(0, 5));

}  // namespace
}  // namespace velmar
