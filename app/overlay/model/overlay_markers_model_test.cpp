#include "app/overlay/model/overlay_markers_model.h"

#include <string>
#include <vector>

#include <QSignalSpy>
#include <QVariantMap>
#include <gtest/gtest.h>

namespace velmar {
namespace {

using overlay::nearestPlacement;
using overlay::placementTargets;

struct TargetsCase {
    const char* name;
    QRectF area;
    std::vector<QRectF> frames;  // bottom, top, left, right
};

class PlacementTargetsTest : public ::testing::TestWithParam<TargetsCase> {};

TEST_P(PlacementTargetsTest, StandAtTheMiddleOfEachEdgeRelativeToTheArea) {
    const auto& c = GetParam();
    const auto targets = placementTargets(c.area);
    ASSERT_EQ(targets.size(), 4u);
    const std::vector<std::string> ids{"bottomCenter", "topCenter", "leftCenter", "rightCenter"};
    for (std::size_t i = 0; i < targets.size(); ++i) {
        EXPECT_EQ(std::string(targets[i].id()), ids[i]);
        EXPECT_EQ(targets[i].frame, c.frames[i]) << ids[i];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Areas, PlacementTargetsTest,
    ::testing::Values(
        // A 25-point panel at the bottom; the sides' origin 424.5 rounds up.
        TargetsCase{"dockBelow", QRectF(0, 25, 1440, 875),
                    {QRectF(682, 8, 76, 8), QRectF(682, 859, 76, 8), QRectF(8, 400, 8, 76), QRectF(1424, 400, 8, 76)}},
        // Left of the main screen, an odd width: -758.5 rounds away from zero to -759.
        TargetsCase{"leftScreenOddWidth", QRectF(-1441, 0, 1441, 900),
                    {QRectF(682, 8, 76, 8), QRectF(682, 884, 76, 8), QRectF(8, 412, 8, 76), QRectF(1425, 412, 8, 76)}},
        TargetsCase{"empty", QRectF(0, 0, 0, 0),
                    {QRectF(-38, 8, 76, 8), QRectF(-38, -16, 76, 8), QRectF(8, -38, 8, 76), QRectF(-16, -38, 8, 76)}}),
    [](const auto& info) { return info.param.name; });

struct NearestCase {
    const char* name;
    QRectF area;
    QPointF centre;
    OverlayPlacement expected;
};

class NearestPlacementTest : public ::testing::TestWithParam<NearestCase> {};

TEST_P(NearestPlacementTest, ChoosesTheClosestSnapCentreAndTheFirstOnATie) {
    const auto& c = GetParam();
    EXPECT_EQ(nearestPlacement(c.area, c.centre), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Points, NearestPlacementTest,
    ::testing::Values(
        NearestCase{"nearTheBottom", QRectF(0, 25, 1440, 875), QPointF(720, 60), OverlayPlacement::bottomCenter},
        NearestCase{"nearTheTop", QRectF(0, 25, 1440, 875), QPointF(900, 850), OverlayPlacement::topCenter},
        NearestCase{"nearTheLeft", QRectF(0, 25, 1440, 875), QPointF(30, 300), OverlayPlacement::leftCenter},
        NearestCase{"nearTheRight", QRectF(0, 25, 1440, 875), QPointF(1400, 700), OverlayPlacement::rightCenter},
        // The snap centres lie 11 points inside the edges: (500, 11), (500, 989), (11, 500), (989, 500).
        NearestCase{"allFourTie", QRectF(0, 0, 1000, 1000), QPointF(500, 500), OverlayPlacement::bottomCenter},
        NearestCase{"bottomAndTopTie", QRectF(0, 0, 1000, 400), QPointF(500, 200), OverlayPlacement::bottomCenter},
        NearestCase{"topAndLeftTie", QRectF(0, 0, 1000, 1000), QPointF(200, 800), OverlayPlacement::topCenter},
        NearestCase{"leftAndRightTie", QRectF(0, 0, 400, 1000), QPointF(200, 500), OverlayPlacement::leftCenter},
        // Off the area altogether, on a second screen to the right.
        NearestCase{"pastTheRightEdge", QRectF(0, 0, 1440, 900), QPointF(2000, 450), OverlayPlacement::rightCenter},
        NearestCase{"areaNotAtTheOrigin", QRectF(1440, 0, 1920, 1080), QPointF(1460, 540),
                    OverlayPlacement::leftCenter}),
    [](const auto& info) { return info.param.name; });

TEST(OverlayMarkersModelTest, PublishesTargetsForTheViewsAndStaysSilentOnAnUnchangedHighlight) {
    OverlayMarkersModel model;
    EXPECT_TRUE(model.targets().empty());
    EXPECT_EQ(model.size(), QSizeF(0, 0));
    EXPECT_EQ(model.highlighted(), OverlayPlacement::bottomCenter);
    EXPECT_EQ(model.highlightedProperty(), "bottomCenter");

    QSignalSpy targets(&model, &OverlayMarkersModel::targetsChanged);
    QSignalSpy highlighted(&model, &OverlayMarkersModel::highlightedChanged);
    model.setTargets(placementTargets(QRectF(0, 25, 1440, 875)));
    EXPECT_EQ(targets.count(), 1);
    const QVariantList list = model.targetsProperty();
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[2].toMap()["placement"].toString(), "leftCenter");
    EXPECT_EQ(list[2].toMap()["frame"].toRectF(), QRectF(8, 400, 8, 76));

    model.setHighlighted(OverlayPlacement::bottomCenter);
    EXPECT_EQ(highlighted.count(), 0);
    model.setHighlighted(OverlayPlacement::rightCenter);
    EXPECT_EQ(highlighted.count(), 1);
    EXPECT_EQ(model.highlightedProperty(), "rightCenter");
}

}  // namespace
}  // namespace velmar
