/*
 * Checks which screen the overlay lays itself out on, how far a frame may drift from the requested
 * one and what the notch measurement yields. Screens are plain values in global coordinates with y
 * growing upward, while the fake accessibility data gives positions downward from the top of the
 * first screen. The table suites pass one row at a time to a TEST_P body; the focus tests build a
 * fresh FocusWorld and change it before asking for a screen. Empty optionals stand for a missing
 * screen, number or preference, and many rows are about what is chosen then.
 */
#include "app/overlay/layout/overlay_display.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/desktop/testing/fake_accessibility.h"
#include "platform/desktop/testing/fake_workspace.h"

namespace velmar::overlay {
namespace {

using platform::AXElement;
using platform::AXPoint;
using platform::AXSize;
using Screens = std::vector<OverlayScreen>;

// Leaves the inset and the auxiliary areas at their defaults; screen() further down fills them in
// for the notch cases.
OverlayScreen makeScreen(const QRectF& frame, const QRectF& visible, std::optional<std::uint32_t> id) {
    OverlayScreen screen;
    screen.frame = frame;
    screen.visibleFrame = visible;
    screen.displayID = id;
    return screen;
}

platform::RunningApplication runningApp(std::int32_t pid) {
    platform::RunningApplication app;
    app.processIdentifier = pid;
    return app;
}

// A and B share the edge x = 1440 without a gap, so a row can ask which of them owns it. The
// visible frame ends at y 875 of 900, and the 25 points left out are at the top because y grows
// upward.
const OverlayScreen A = makeScreen(QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875), 1);
const OverlayScreen B = makeScreen(QRectF(1440, 0, 1920, 1080), QRectF(1440, 0, 1920, 1052), 2);
// Lies left of A at negative x and has no number, so the mouse can find it but a remembered number
// cannot.
const OverlayScreen C = makeScreen(QRectF(-1920, 0, 1920, 1080), QRectF(-1920, 0, 1920, 1080), std::nullopt);

struct MouseCase {
    const char* name;
    Screens screens;
    std::optional<OverlayScreen> main;
    QPointF mouse;
    std::optional<OverlayScreen> expected;
};

class MouseScreen : public ::testing::TestWithParam<MouseCase> {};

TEST_P(MouseScreen, Picks) {
    const auto& c = GetParam();
    EXPECT_EQ(mouseScreen(c.screens, c.main, c.mouse), c.expected);
}

// Off the screens, main is the first fallback and the head of the list the second: (-5, -5) gives
// B when main is B, and A without a main. A screen's right edge is exclusive, so (1440, 0) is on
// B. The row name becomes part of the test name, so it must be unique in the suite and consist of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, MouseScreen,
    ::testing::Values(MouseCase{"onFirst", {A, B}, B, {10, 10}, A},
                      MouseCase{"onSecond", {A, B}, A, {2000, 500}, B},
                      MouseCase{"farEdgeBelongsToTheNext", {A, B}, A, {1440, 0}, B},
                      MouseCase{"offEveryScreenMain", {A, B}, B, {-5, -5}, B},
                      MouseCase{"offEveryScreenNoMain", {A, B}, std::nullopt, {-5, -5}, A},
                      MouseCase{"noScreens", {}, std::nullopt, {0, 0}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The number in preferred is the remembered display going in; preferredAfter is the one to
// remember from then on.
struct LayoutCase {
    const char* name;
    Screens screens;
    std::optional<OverlayScreen> main;
    QPointF mouse;
    bool dragging;
    std::optional<std::uint32_t> preferred;
    std::optional<OverlayScreen> expected;
    std::optional<std::uint32_t> preferredAfter;
};

class LayoutScreen : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutScreen, PicksAndRemembers) {
    const auto& c = GetParam();
    const LayoutScreenChoice choice = layoutScreen(c.screens, c.main, c.mouse, c.dragging, c.preferred);
    EXPECT_EQ(choice.screen, c.expected);
    EXPECT_EQ(choice.preferredDisplayID, c.preferredAfter);
}

// A drag shows the overlay under the mouse without touching the preference: B is chosen while 1
// stays remembered. A number is stored when none was set, as in firstChoiceFromTheMouse, where B
// gives 2. A number that no screen has, such as 9, is kept through the fallback, so the display
// can be found again when it returns.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutScreen,
    ::testing::Values(
        LayoutCase{"draggedFollowsTheMouse", {A, B}, A, {2000, 10}, true, 1, B, 1},
        LayoutCase{"firstChoiceFromTheMouse", {A, B}, A, {2000, 10}, false, std::nullopt, B, 2},
        LayoutCase{"keepsThePreferred", {A, B}, A, {2000, 10}, false, 1, A, 1},
        LayoutCase{"unpluggedFallsBackToMain", {A, B}, B, {10, 10}, false, 9, B, 9},
        LayoutCase{"unpluggedNoMain", {A, B}, std::nullopt, {10, 10}, false, 9, A, 9},
        // A screen without a number matches only an absent preference.
        LayoutCase{"screenWithoutNumber", {A, C}, A, {-100, 10}, false, std::nullopt, C, std::nullopt},
        LayoutCase{"screenWithoutNumberNotForAPreference", {C, A}, std::nullopt, {-100, 10}, false, 7, C, 7},
        LayoutCase{"noScreens", {}, std::nullopt, {0, 0}, false, std::nullopt, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A frontmost application whose focused field sits on B.
struct FocusWorld {
    FocusWorld() {
        // The process id has to match the one given to addApplication, because the lookup goes
        // from the frontmost application to its element and from there to the field.
        workspace.activate(runningApp(100));
        app = ax.addApplication(100);
        field = ax.makeElement({{"AXPosition", AXPoint{1500, 100}}, {"AXSize", AXSize{200, 40}}});
        ax.setAttribute(app, "AXFocusedUIElement", field);
    }
    // A comes first in the default list, so its height of 900 is the one used to turn y around.
    std::optional<OverlayScreen> pick(const Screens& screens = {A, B}) {
        return focusedElementScreen(ax, workspace, screens);
    }

    platform::FakeAccessibilityApi ax;
    platform::FakeWorkspace workspace;
    AXElement app;
    AXElement field;
};

TEST(FocusedElementScreen, CentreConvertedFromTheFirstScreensTop) {
    FocusWorld w;
    // Centre (1600, 120) from the top of A: global y 780, on B.
    EXPECT_EQ(w.pick(), B);
    // The bounds stay in the accessibility system's downward coordinates; the conversion applies
    // to the choice of a screen.
    EXPECT_EQ(focusedElementBounds(w.ax, w.workspace), QRectF(1500, 100, 200, 40));
    // The centre is now (200, 720), which is global y 900 - 720 = 180, on A.
    w.ax.setAttribute(w.field, "AXPosition", AXPoint{100, 700});
    EXPECT_EQ(w.pick(), A);
    // Centre (200, 970): below every screen.
    w.ax.setAttribute(w.field, "AXPosition", AXPoint{100, 950});
    EXPECT_EQ(w.pick(), std::nullopt);
}

TEST(FocusedElementScreen, ReadsWithTheShortTimeout) {
    FocusWorld w;
    ASSERT_EQ(w.pick(), B);
    EXPECT_EQ(w.ax.messagingTimeout(w.app), 0.025f);
    EXPECT_EQ(w.ax.messagingTimeout(w.field), 0.025f);
    // One pick makes three reads: the application's focused element and the field's position and
    // size. The count would reveal an extra query, and the loop a read made before the timeout was
    // set.
    const auto reads = w.ax.callsOf(platform::FakeAccessibilityApi::Operation::copyAttributeValue);
    ASSERT_EQ(reads.size(), 3u);
    for (const auto& read : reads) EXPECT_EQ(read.timeout, 0.025f) << read.attribute;
}

TEST(FocusedElementScreen, NoneWithoutAUsableElement) {
    struct Case {
        const char* name;
        // Breaks one thing in a world that would otherwise give B, so an empty result can be put
        // down to that change.
        std::function<void(FocusWorld&)> change;
    };
    const std::vector<Case> cases{
        {"untrusted", [](auto& w) { w.ax.trusted = false; }},
        {"nothingFrontmost", [](auto& w) { w.workspace.frontmostPID.reset(); }},
        {"thisApplicationFrontmost",
         [](auto& w) {
             // The own process gets the same usable field, which leaves its being this application
             // as the reason for the empty result.
             const auto own = w.workspace.activate(runningApp(w.workspace.ownPID));
             w.ax.setAttribute(w.ax.addApplication(own), "AXFocusedUIElement", w.field);
         }},
        {"noApplicationElement", [](auto& w) { w.ax.removeApplication(100); }},
        {"noFocusedElement", [](auto& w) { w.ax.removeAttribute(w.app, "AXFocusedUIElement"); }},
        {"focusedNotAnElement", [](auto& w) { w.ax.setAttribute(w.app, "AXFocusedUIElement", std::string("x")); }},
        {"noPosition", [](auto& w) { w.ax.removeAttribute(w.field, "AXPosition"); }},
        {"positionNotAPoint", [](auto& w) { w.ax.setAttribute(w.field, "AXPosition", AXSize{1, 1}); }},
        {"noSize", [](auto& w) { w.ax.removeAttribute(w.field, "AXSize"); }},
        {"sizeNotASize", [](auto& w) { w.ax.setAttribute(w.field, "AXSize", AXPoint{1, 1}); }},
        {"zeroWidth", [](auto& w) { w.ax.setAttribute(w.field, "AXSize", AXSize{0, 40}); }},
        {"negativeHeight", [](auto& w) { w.ax.setAttribute(w.field, "AXSize", AXSize{200, -1}); }},
        {"sizeReadFails", [](auto& w) { w.ax.setReadError(w.field, "AXSize", platform::AXError::cannotComplete); }},
    };
    for (const auto& c : cases) {
        FocusWorld w;
        c.change(w);
        EXPECT_EQ(w.pick(), std::nullopt) << c.name;
    }
    // Here the element is usable, but there is no first screen to convert y from and none to
    // contain the centre.
    FocusWorld withoutScreens;
    EXPECT_EQ(withoutScreens.pick({}), std::nullopt);
}

TEST(LayoutArea, VisibleFrameOrDefault) {
    EXPECT_EQ(layoutArea(A), A.visibleFrame);
    // This default is 1200 by 800, not the 1440 by 900 that floatingArea falls back to.
    EXPECT_EQ(layoutArea(std::nullopt), QRectF(0, 0, 1200, 800));
}

// Exactly one point of difference is tolerated in x, y, width and height, even in the four
// together, as in (655, 1, 129, 67). A width of 129.5 against 128 is 1.5 off and counts as drift.
TEST(FrameDrifted, MoreThanOnePointInAnyMeasure) {
    const QRectF requested(656, 0, 128, 68);
    EXPECT_FALSE(frameDrifted(requested, requested));
    EXPECT_FALSE(frameDrifted({657, 0, 128, 68}, requested));
    EXPECT_FALSE(frameDrifted({655, 1, 129, 67}, requested));
    EXPECT_TRUE(frameDrifted({659, 0, 128, 68}, requested));
    EXPECT_TRUE(frameDrifted({656, -3, 128, 68}, requested));
    EXPECT_TRUE(frameDrifted({656, 0, 129.5, 68}, requested));
    EXPECT_TRUE(frameDrifted({656, 0, 128, 66}, requested));
}

struct NotchCase {
    const char* name;
    OverlayScreen screen;
    double notchWidth;
    double topHeight;
};

class MeasureNotchScreen : public ::testing::TestWithParam<NotchCase> {};

TEST_P(MeasureNotchScreen, HousingAndTopStrip) {
    const auto& c = GetParam();
    EXPECT_EQ(measureNotchScreen(c.screen), (NotchScreen{c.screen.frame, c.notchWidth, c.topHeight}));
}

// The visibleTop argument is a global y, not a height, so a screen that starts at y 100 must add
// that offset. The areas left and right are widths, and leaving one out leaves that area unset.
OverlayScreen screen(QRectF frame, double visibleTop, double inset = 0, std::optional<double> left = {},
                     std::optional<double> right = {}) {
    OverlayScreen s = makeScreen(frame, QRectF(frame.x(), frame.y(), frame.width(), visibleTop - frame.y()), 3);
    s.safeAreaTopInset = inset;
    if (left) s.auxiliaryTopLeftArea = QRectF(frame.x(), frame.y() + frame.height() - inset, *left, inset);
    if (right) s.auxiliaryTopRightArea = QRectF(frame.x() + frame.width() - *right, frame.y(), *right, inset);
    return s;
}

const QRectF kScreen(0, 0, 1440, 900);
const QRectF kNotched(0, 0, 1512, 982);

// Without a housing the top height is the strip above the visible frame, 900 - 875 = 25, held
// between 22 and 40. With an inset and two areas the housing is what lies between them, 1512 - 666
// - 666 = 180, and the height is the inset of 32 instead of the strip of 38. Areas of 800 overlap,
// so the width stops at 0. On the second screen the strip is 100 + 1080 - 1152 = 28.
INSTANTIATE_TEST_SUITE_P(
    Cases, MeasureNotchScreen,
    ::testing::Values(NotchCase{"menuBar", screen(kScreen, 875), 0, 25},
                      NotchCase{"menuBarHidden", screen(kScreen, 900), 0, 22},
                      NotchCase{"tallStrip", screen(kScreen, 850), 0, 40},
                      NotchCase{"housing", screen(kNotched, 944, 32, 666, 666), 180, 32},
                      NotchCase{"housingAreasTooWide", screen(kNotched, 944, 32, 800, 800), 0, 32},
                      NotchCase{"insetWithoutAreas", screen(kNotched, 957, 32, 666), 0, 25},
                      NotchCase{"areasWithoutInset", screen(kNotched, 957, 0, 666, 666), 0, 25},
                      NotchCase{"secondScreen", screen(QRectF(1440, 100, 1920, 1080), 1152), 0, 28}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmar::overlay
