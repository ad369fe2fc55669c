/*
 * Pins the miniature screen's numbers and words: the track table, the frames derived from it, the
 * Czech texts and the spring conversion. Expected values are written out by hand instead of being
 * computed with the same formulas, so a changed constant or sign shows up as a failure. The view
 * test relies on the same marker rectangles.
 */
#include "app/settings/placement_tracks.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velmar {
namespace {

TEST(PlacementTracks, LaidOutTopBottomLeftRightWithTheirWordsOffsetsAndUprightSides) {
    struct Case {
        OverlayPlacement placement;
        const char* word;
        double offsetX, offsetY, width, height;
    };
    // The order of the cases is part of the check, because tracks are compared by index. Top and
    // bottom lie flat at 36 × 5, left and right stand at 5 × 36.
    const Case cases[] = {
        {OverlayPlacement::topCenter, "nahoře", 0, -33, 36, 5},
        {OverlayPlacement::bottomCenter, "dole", 0, 33, 36, 5},
        {OverlayPlacement::leftCenter, "vlevo", -57, 0, 5, 36},
        {OverlayPlacement::rightCenter, "vpravo", 57, 0, 5, 36},
    };
    const auto& tracks = placementTracks();
    // Stops the test on a different count, since the loop reads the cases by the tracks' index.
    ASSERT_EQ(tracks.size(), std::size(cases));
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.word);
        EXPECT_EQ(tracks[i].placement, c.placement);
        EXPECT_EQ(tracks[i].word, c.word);
        EXPECT_EQ(tracks[i].offsetX, c.offsetX);
        EXPECT_EQ(tracks[i].offsetY, c.offsetY);
        EXPECT_EQ(tracks[i].width, c.width);
        EXPECT_EQ(tracks[i].height, c.height);
        // Looks the track up by its placement as well, so the search and the table order are
        // checked against the same word.
        EXPECT_EQ(placementTrack(c.placement).word, c.word);
    }
}

TEST(PlacementTracks, FramesSitOnTheScreensCentreAndTheMarkerGrowsOnePointEachSide) {
    struct Case {
        OverlayPlacement placement;
        PlacementFrame track;
        PlacementFrame marker;
    };
    // The miniature is 132 × 84, so its centre is (66, 42).
    const Case cases[] = {
        {OverlayPlacement::topCenter, {48, 6.5, 36, 5}, {47, 5.5, 38, 7}},
        {OverlayPlacement::bottomCenter, {48, 72.5, 36, 5}, {47, 71.5, 38, 7}},
        {OverlayPlacement::leftCenter, {6.5, 24, 5, 36}, {5.5, 23, 7, 38}},
        {OverlayPlacement::rightCenter, {120.5, 24, 5, 36}, {119.5, 23, 7, 38}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.placement)));
        // Exact comparison works because these coordinates are whole or half numbers, which a
        // double holds without rounding. For the top track, 42 − 33 − 2.5 = 6.5.
        EXPECT_EQ(trackFrame(placementTrack(c.placement)), c.track);
        EXPECT_EQ(markerFrame(c.placement), c.marker);
    }
}

TEST(PlacementTracks, HeadlinesAreCapitalisedWordsAndLabelsNameTheIndicator) {
    struct Case {
        OverlayPlacement placement;
        const char* headline;
        const char* label;
    };
    // Headline and label share one word but differ in case: "nahoře" becomes "Nahoře" on its own
    // and stays lower-case after "Indikátor".
    const Case cases[] = {
        {OverlayPlacement::topCenter, "Nahoře", "Indikátor nahoře"},
        {OverlayPlacement::bottomCenter, "Dole", "Indikátor dole"},
        {OverlayPlacement::leftCenter, "Vlevo", "Indikátor vlevo"},
        {OverlayPlacement::rightCenter, "Vpravo", "Indikátor vpravo"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(placementHeadline(c.placement), c.headline);
        EXPECT_EQ(placementAccessibilityLabel(c.placement), c.label);
    }
}

TEST(PlacementTracks, TheMarkersSpringBecomesQtsPerStepStiffnessAndDamping) {
    // Response 0.5 s: ω = 4π per second; Qt's steps are 16 ms.
    const QtSpring marker = qtSpring(kPlacementSpringResponse, kPlacementSpringDamping);
    // ω² is about 157.91, and times 0.016 this gives 2.5266.
    EXPECT_NEAR(marker.spring, 2.5266, 1e-4);
    // 2 × 0.68 × 12.566 × 0.016 gives 0.27344.
    EXPECT_NEAR(marker.damping, 0.27344, 1e-5);
    // A slower spring is softer and less damped per step.
    const QtSpring slow = qtSpring(1.0, kPlacementSpringDamping);
    // Doubling the response halves ω. The spring follows ω² and drops to a quarter, while the
    // damping follows ω and drops to half.
    EXPECT_NEAR(slow.spring, marker.spring / 4, 1e-9);
    EXPECT_NEAR(slow.damping, marker.damping / 2, 1e-9);
}

}  // namespace
}  // namespace velmar
