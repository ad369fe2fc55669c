/*
 * Table-driven checks pin the nook's pure layout and labelling rules to exact numbers, symbols and
 * Czech texts. Geometry, icon and transport cases run as parameterized suites, where each row
 * becomes its own test, while the smaller rules loop over a local table inside one test. Every
 * check passes plain values in and compares the result, so no window or camera is needed and no
 * test depends on another. A deliberate change of wording or size therefore has to be made in
 * these tables too.
 */
#include "app/overlay/view/nook_rules.h"

#include <gtest/gtest.h>

namespace velmar::nook {
namespace {

struct GeometryCase {
    // Becomes the suffix of the generated test name, so it must be unique in its suite and hold
    // only letters, digits and underscores.
    const char* name;
    double notchWidth;
    double topHeight;
    // Filled by position: the nook's width, its margin (0 without a housing, 9 with one), the icon
    // row's height, then the spacer, which is the housing's width or 10 without one.
    NookGeometry expected;
};

class NookGeometryTest : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(NookGeometryTest, FrameMarginsAndIconRowFollowTheHousing) {
    const auto& c = GetParam();
    EXPECT_EQ(nookGeometry(c.notchWidth, c.topHeight), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, NookGeometryTest,
    ::testing::Values(
        // No housing: the narrowest nook, flush, a short spacer, the row 34 high even under a tall bar.
        GeometryCase{"NoHousing", 0, 24, {518, 0, 34, 10}},
        GeometryCase{"NoHousingTallMenuBar", 0, 44, {518, 0, 34, 10}},
        // 200 + 240 = 440 is raised to 518; the row takes the menu bar's height.
        GeometryCase{"Housing200", 200, 38, {518, 9, 38, 200}},
        GeometryCase{"WideHousing", 300, 38, {540, 9, 38, 300}},
        GeometryCase{"HousingUnderShortMenuBar", 200, 24, {518, 9, 34, 200}},
        // The content row fills 518 exactly; only a wider housing grows the nook.
        GeometryCase{"Housing278", 278, 32, {518, 9, 34, 278}},
        GeometryCase{"Housing279", 279, 32, {519, 9, 34, 279}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NookContentRowTest, FixedPanesFillTheNarrowestNook) {
    // Ties the pane constants to the minimum width: widening one pane without taking the same
    // amount elsewhere breaks this sum. The lone 1 is the divider itself, between its two side
    // margins.
    EXPECT_EQ(kContentMargin + kPaneWidth + 2 * kDividerSideMargin + 1 + kRightPaneWidth + kContentMargin,
              nookGeometry(0, 24).width);
    EXPECT_EQ(kContentRowHeight - 2 * kDividerVerticalMargin, 64);
}

struct IconCase {
    const char* name;
    NookIconKind kind;
    NookIconState state;
    NookIconFace expected;
};

class NookIconTest : public ::testing::TestWithParam<IconCase> {};

TEST_P(NookIconTest, SymbolLitAndTooltipByState) {
    const auto& c = GetParam();
    EXPECT_EQ(nookIcon(c.kind, c.state), c.expected);
}

// The three flags are positional: the first lights the timer icon, the second the mirror icon and
// the third the awake icon.
const NookIconState kAllOff{};
const NookIconState kAllOn{true, true, true};

// Rows set the flags an icon should ignore against the one it reads. MirrorClosed turns the other
// two on and MirrorOpen turns them off, so an icon wired to the wrong flag fails. The two icons
// that are never lit get all three flags on.
INSTANTIATE_TEST_SUITE_P(
    Icons, NookIconTest,
    ::testing::Values(
        IconCase{"ScreenshotNeverLit", NookIconKind::screenshot, kAllOn,
                 {"camera.viewfinder", false, "Snímek celé obrazovky"}},
        IconCase{"TimerOnAgents", NookIconKind::timer, kAllOff, {"timer", false, "Časovač"}},
        IconCase{"TimerShown", NookIconKind::timer, {true, false, false}, {"timer", true, "Zpět na agenty"}},
        IconCase{"MirrorClosed", NookIconKind::mirror, {true, false, true}, {"video", false, "Zrcátko"}},
        IconCase{"MirrorOpen", NookIconKind::mirror, {false, true, false}, {"video.fill", true, "Zavřít zrcátko"}},
        IconCase{"AwakeOff", NookIconKind::awake, {true, true, false},
                 {"cup.and.saucer", false, "Nespi, počítač nepůjde spát"}},
        IconCase{"AwakeOn", NookIconKind::awake, {false, false, true},
                 {"cup.and.saucer.fill", true, "Nespi je zapnuté"}},
        IconCase{"SettingsNeverLit", NookIconKind::settings, kAllOn, {"gearshape", false, "Nastavení"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NookPlayerNameTest, OnlyTheSystemPlayerIsTranslated) {
    // The match is exact: a lower-case "music" or a trailing space is another name and comes back
    // unchanged.
    const std::pair<QString, QString> cases[] = {
        {"Music", "Hudba"}, {"Spotify", "Spotify"}, {"music", "music"}, {"Music ", "Music "}, {"", ""}, {"VLC", "VLC"}};
    for (const auto& [app, shown] : cases) EXPECT_EQ(playerName(app), shown) << app.toStdString();
}

struct TransportCase {
    Transport button;
    bool playing;
    TransportButton expected;
};

class NookTransportTest : public ::testing::TestWithParam<TransportCase> {};

TEST_P(NookTransportTest, SymbolTooltipAndCommand) {
    const auto& c = GetParam();
    EXPECT_EQ(transportButton(c.button, c.playing), c.expected);
}

// Only the middle button's symbol and tooltip depend on playing; its command is the same toggle in
// both states. The skip buttons appear with both values to show that they ignore it. Without a
// name generator these tests are numbered from 0.
INSTANTIATE_TEST_SUITE_P(
    Buttons, NookTransportTest,
    ::testing::Values(TransportCase{Transport::previous, true, {"backward.fill", "Předchozí", "previous track"}},
                      TransportCase{Transport::previous, false, {"backward.fill", "Předchozí", "previous track"}},
                      TransportCase{Transport::playPause, true, {"pause.fill", "Pozastavit", "playpause"}},
                      TransportCase{Transport::playPause, false, {"play.fill", "Přehrát", "playpause"}},
                      TransportCase{Transport::next, true, {"forward.fill", "Další", "next track"}},
                      TransportCase{Transport::next, false, {"forward.fill", "Další", "next track"}}));

// The glyph is 0.38 of the cover's side: 92 × 0.38 = 34.96.
TEST(NookCoverTest, NoteGlyphScalesWithTheCover) {
    EXPECT_DOUBLE_EQ(coverNoteSize(92), 34.96);
    EXPECT_DOUBLE_EQ(coverNoteSize(19), 7.22);
    EXPECT_DOUBLE_EQ(coverNoteSize(0), 0);
}

TEST(NookFillCropTest, ImagesCoverTheBoxAndLoseOnlyTheirExcess) {
    struct Case {
        // The crop is in image coordinates; the box contributes only its shape. For 300 × 100 in a
        // square box, the full height of 100 is kept, and the spare 200 of width is split evenly,
        // giving x = 100.
        QSizeF image, box;
        QRectF crop;
    };
    // The 1280 × 720 row is a near miss: the tile is slightly narrower than 16:9, so about 0.29
    // goes from each side. An empty image or a box without width has no shape to fit and yields an
    // empty crop.
    const Case cases[] = {
        {{400, 400}, {92, 92}, {0, 0, 400, 400}},
        // Wide: the sides go; tall: top and bottom.
        {{300, 100}, {92, 92}, {100, 0, 100, 100}},
        {{100, 300}, {92, 92}, {0, 100, 100, 100}},
        // A picture narrower than the tile's shape loses height even though it is landscape.
        {{640, 480}, {494, 278}, {0, (480 - 640 * 278.0 / 494) / 2, 640, 640 * 278.0 / 494}},
        {{1280, 720}, {494, 278}, {(1280 - 720 * 494.0 / 278) / 2, 0, 720 * 494.0 / 278, 720}},
        {{0, 0}, {92, 92}, {}},
        {{100, 100}, {0, 92}, {}},
    };
    for (const auto& c : cases) {
        const QRectF crop = fillCrop(c.image, c.box);
        EXPECT_NEAR(crop.x(), c.crop.x(), 1e-9);
        EXPECT_NEAR(crop.y(), c.crop.y(), 1e-9);
        EXPECT_NEAR(crop.width(), c.crop.width(), 1e-9);
        EXPECT_NEAR(crop.height(), c.crop.height(), 1e-9);
    }
}

TEST(NookMirrorTileTest, ContentByPhase) {
    // Phases are matched exactly, so "Live" counts as unknown and shows nothing, like a closed
    // mirror. Only the two notices carry text.
    const std::pair<QString, MirrorTileFace> cases[] = {
        {"closed", {MirrorContent::none, {}}},
        {"revealing", {MirrorContent::none, {}}},
        {"starting", {MirrorContent::spinner, {}}},
        {"live", {MirrorContent::preview, {}}},
        {"denied", {MirrorContent::notice, "Povolte kameru v nastavení soukromí"}},
        {"noCamera", {MirrorContent::notice, "Kamera není k dispozici"}},
        {"", {MirrorContent::none, {}}},
        {"Live", {MirrorContent::none, {}}},
    };
    for (const auto& [phase, face] : cases) EXPECT_EQ(mirrorTileFace(phase), face) << phase.toStdString();
}

}  // namespace
}  // namespace velmar::nook
