// The placement picker over a bound placement, rendered offscreen: the miniature's tracks, the
// marker and its spring, the words beside it, and that a click only asks the binding's owner.
#include <cmath>
#include <memory>

#include <QQuickItem>
#include <QRectF>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "app/settings/settings_qml_types.h"
#include "app/settings/testing/view_probes.h"
#include "app/support/testing/manual_animation_driver.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/support/testing/quick_items.h"

namespace velmar {
namespace {

using settingstest::accessibleProperty;
using settingstest::clickItem;

// The marker's rectangles within the miniature screen.
const QRectF kBottom{47, 71.5, 38, 7};
// The upright track at (6.5, 24), 5 × 36, grown by one point on each side.
const QRectF kLeft{5.5, 23, 7, 38};
// The mirror image of kLeft: 132 − 5.5 − 7 = 119.5.
const QRectF kRight{119.5, 23, 7, 38};

// Loads the picker with a placement and records its chosen signal, while the test plays the owner
// of the binding. A click alone leaves the placement as it was until accept() writes the value
// back or ownBinding has been set up.
class PlacementPickerViewTest : public ::testing::Test {
protected:
    // Returns null if the component does not load, and chosen is then not created for it, so
    // callers assert on the result before going on.
    QQuickItem* load(const char* placement, bool reduceMotion) {
        QQuickItem* root =
            harness.load(settings::settingsComponentUrl("PlacementPicker.qml"),
                         {{"placement", placement}, {"reduceMotion", reduceMotion}}, QSize(420, 110));
        if (root) {
            // The signal is named by its string signature because root is known here only as a
            // QQuickItem, which has no chosen member to point to.
            chosen = std::make_unique<QSignalSpy>(root, SIGNAL(chosen(QString)));
            harness.settle();
        }
        return root;
    }
    QQuickItem* track(const char* placement) { return harness.find(QStringLiteral("placementTrack_") + placement); }
    // Reads the item's geometry on each call, so a test can sample the marker while it travels.
    QRectF marker() {
        QQuickItem* item = harness.find("placementMarker");
        return {item->x(), item->y(), item->width(), item->height()};
    }
    // What the owner of the binding does with a click.
    void accept() {
        // A failed assertion here leaves only accept(), not the calling test.
        ASSERT_FALSE(chosen->isEmpty());
        // takeLast also removes the click from the spy, so a later size check would count from
        // here.
        harness.root()->setProperty("placement", chosen->takeLast().at(0));
        harness.settle();
    }

    // Members are destroyed in reverse order, so the application, declared first, outlives the
    // harness, and the spy goes before both.
    testing::OffscreenGuiApplication app;
    testing::ManualAnimationDriver animations;
    testing::QmlViewHarness harness;
    std::unique_ptr<QSignalSpy> chosen;
};

TEST_F(PlacementPickerViewTest, WithReduceMotionAClickMovesTheMarkerAtOnce) {
    ASSERT_TRUE(load("bottomCenter", true));
    EXPECT_EQ(marker(), kBottom);
    EXPECT_EQ(harness.text("placementHeadline"), "Dole");
    EXPECT_EQ(harness.text("placementCaption"), "Kde se ukáže proužek při diktování.");
    harness.grab("settings-placement-bottom");

    clickItem(harness, track("leftCenter"));
    ASSERT_EQ(chosen->size(), 1);
    EXPECT_EQ(chosen->at(0).at(0).toString(), "leftCenter");
    // No copy of its own: the marker waits for the owner.
    EXPECT_EQ(marker(), kBottom);
    accept();
    EXPECT_EQ(marker(), kLeft);
    EXPECT_EQ(harness.text("placementHeadline"), "Vlevo");
    harness.grab("settings-placement-left");
}

TEST_F(PlacementPickerViewTest, WithoutReduceMotionTheMarkerSpringsFromTheBottomToTheLeftAndTurnsUpright) {
    ASSERT_TRUE(load("bottomCenter", false));
    // With this in place a click reaches the placement property by itself, as the check after it
    // shows, so accept() is not needed.
    settingstest::ownBinding(harness.root(), "placement");
    clickItem(harness, track("leftCenter"));
    EXPECT_EQ(harness.root()->property("placement").toString(), "leftCenter");
    // Early in the travel the marker must lie strictly between its two ends: x between 5.5 and 47,
    // y between 23 and 71.5. Width must already have dropped below 38 and height risen above 7,
    // which shows the turn upright happening along with the move.
    animations.step(48);
    const QRectF early = marker();
    EXPECT_GT(early.x(), kLeft.x());
    EXPECT_LT(early.x(), kBottom.x());
    EXPECT_LT(early.y(), kBottom.y());
    EXPECT_GT(early.y(), kLeft.y());
    EXPECT_LT(early.width(), kBottom.width());
    EXPECT_GT(early.height(), kBottom.height());
    harness.grab("settings-placement-travelling");
    // A spring of half a second is still on its way after a tenth of a second.
    animations.step(100);
    // 148 ms have passed in all by now, and the marker must still be more than one point from x =
    // 5.5.
    EXPECT_GT(std::abs(marker().x() - kLeft.x()), 1.0);

    animations.step(3000);
    // A spring comes to rest near its target, so the end is compared with a tolerance, unlike the
    // exact rectangles after a jump.
    EXPECT_NEAR(marker().x(), kLeft.x(), 0.05);
    EXPECT_NEAR(marker().y(), kLeft.y(), 0.05);
    EXPECT_NEAR(marker().width(), kLeft.width(), 0.05);
    EXPECT_NEAR(marker().height(), kLeft.height(), 0.05);
    EXPECT_FALSE(harness.root()->property("springing").toBool());
}

TEST_F(PlacementPickerViewTest, AChangeMadeElsewhereMovesTheMarkerWithoutASpring) {
    ASSERT_TRUE(load("bottomCenter", false));
    // Reduced motion is off, but the property is written without a click. The marker must
    // therefore be exactly at its goal after settling, with no animation step.
    harness.root()->setProperty("placement", "rightCenter");
    harness.settle();
    EXPECT_EQ(marker(), kRight);
    EXPECT_EQ(harness.text("placementHeadline"), "Vpravo");
    EXPECT_TRUE(accessibleProperty(track("rightCenter"), "selected").toBool());
    EXPECT_FALSE(accessibleProperty(track("bottomCenter"), "selected").toBool());
}

TEST_F(PlacementPickerViewTest, AClickOnTheChosenTrackWritesTheSameValueAndLeavesTheMarker) {
    ASSERT_TRUE(load("bottomCenter", false));
    settingstest::ownBinding(harness.root(), "placement");
    clickItem(harness, track("bottomCenter"));
    ASSERT_EQ(chosen->size(), 1);
    EXPECT_EQ(chosen->at(0).at(0).toString(), "bottomCenter");
    // The same 48 ms that show movement in the spring test must leave the marker exactly in place
    // here.
    animations.step(48);
    EXPECT_EQ(marker(), kBottom);
    EXPECT_FALSE(harness.root()->property("springing").toBool());
}

TEST_F(PlacementPickerViewTest, AClickWithinEightPointsOfAThinTrackCounts) {
    ASSERT_TRUE(load("topCenter", true));
    QQuickItem* right = track("rightCenter");
    // The button is the 5 × 36 track with 8 points around it.
    EXPECT_EQ(right->width(), 21);
    // Both sides grow by twice the margin: 5 + 2 × 8 = 21 and 36 + 2 × 8 = 52.
    EXPECT_EQ(right->height(), 52);
    // 7 points left of the track's edge, in the margin.
    clickItem(harness, right, QPointF(1, 26));
    ASSERT_EQ(chosen->size(), 1);
    EXPECT_EQ(chosen->at(0).at(0).toString(), "rightCenter");
    // Farther off, on the bare screen, nothing.
    QQuickItem* screen = harness.find("placementScreen");
    // The right button starts at 120.5 − 8 = 112.5 and the bottom one at 72.5 − 8 = 64.5, while
    // the left and top ones end at 19.5, so (100, 42) lies outside all four.
    clickItem(harness, screen, QPointF(100, 42));
    EXPECT_EQ(chosen->size(), 1);
}

TEST_F(PlacementPickerViewTest, TracksAreNamedIndicatorAndAPositionWordAndTheChosenOneIsSelected) {
    ASSERT_TRUE(load("bottomCenter", true));
    const struct {
        const char* placement;
        const char* label;
    } cases[] = {{"topCenter", "Indikátor nahoře"},
                 {"bottomCenter", "Indikátor dole"},
                 {"leftCenter", "Indikátor vlevo"},
                 {"rightCenter", "Indikátor vpravo"}};
    // Checks the selected state on each track, so a second selected track would fail as well as a
    // missing one.
    for (const auto& c : cases) {
        EXPECT_EQ(testing::QmlViewHarness::accessibleName(track(c.placement)), c.label);
        EXPECT_EQ(accessibleProperty(track(c.placement), "selected").toBool(),
                  std::string_view(c.placement) == "bottomCenter");
    }
}

}  // namespace
}  // namespace velmar
