/*
 * Checks the storing and the placing of window frames with plain rectangles, so no real window or
 * screen is involved. The first test uses defaults held in memory and tries values that must be
 * refused. The other two run tables of cases, each with a name that SCOPED_TRACE adds to a failure
 * message.
 */
#include "app/shell/window_frame_autosave.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

TEST(WindowFrameAutosave, KeptUnderTheAutosaveNameAndReadBackOnlyWhenWellFormed) {
    InMemoryUserDefaults defaults;
    EXPECT_EQ(savedWindowFrame(defaults, "TavrinWorkspace"), std::nullopt);
    saveWindowFrame(defaults, "TavrinWorkspace", QRect(-40, 30, 1000, 700));
    EXPECT_EQ(savedWindowFrame(defaults, "TavrinWorkspace"), QRect(-40, 30, 1000, 700));
    // The raw key is read as well, because a save and a load that both used another key would
    // still agree with each other.
    EXPECT_TRUE(defaults.value("NSWindow Frame TavrinWorkspace").has_value());
    EXPECT_EQ(savedWindowFrame(defaults, "Other"), std::nullopt);

    using nlohmann::json;
    // Each value fails one check: not an object, a missing key, a fraction, a number given as
    // text, a zero width, a negative height, and an x beyond the accepted range.
    const json malformed[] = {
        "0 0 1000 700",
        json{{"x", 0}, {"y", 0}, {"width", 1000}},
        json{{"x", 0}, {"y", 0}, {"width", 1000.5}, {"height", 700}},
        json{{"x", "0"}, {"y", 0}, {"width", 1000}, {"height", 700}},
        json{{"x", 0}, {"y", 0}, {"width", 0}, {"height", 700}},
        json{{"x", 0}, {"y", 0}, {"width", 1000}, {"height", -5}},
        json{{"x", 1LL << 40}, {"y", 0}, {"width", 1000}, {"height", 700}},
    };
    for (const json& value : malformed) {
        SCOPED_TRACE(value.dump());
        defaults.setValue("NSWindow Frame TavrinWorkspace", value);
        EXPECT_EQ(savedWindowFrame(defaults, "TavrinWorkspace"), std::nullopt);
    }
}

TEST(WindowFrameAutosave, RestoredFrameLiesOnAScreenAndKeepsTheMinimum) {
    const QRect left(0, 0, 1280, 800);
    const QRect right(1280, 0, 1920, 1080);
    const QSize minimum(920, 620);
    struct Case {
        const char* name;
        QRect saved;
        QList<QRect> screens;
        QRect restored;
    };
    // In the third case the right edge would be at 1900 on a screen 1280 wide, so x becomes 1280 -
    // 1000 = 280, and y becomes 800 - 700 = 100. The frame at 3500 overlaps nothing, so the first
    // screen is taken and the same limit gives x = 280.
    const Case cases[] = {
        {"as kept", {100, 60, 1000, 700}, {left}, {100, 60, 1000, 700}},
        {"smaller than the minimum grows", {100, 60, 300, 200}, {left}, {100, 60, 920, 620}},
        {"off the right edge moves back", {900, 500, 1000, 700}, {left}, {280, 100, 1000, 700}},
        {"off the top-left moves back", {-300, -50, 1000, 700}, {left}, {0, 0, 1000, 700}},
        {"larger than the screen shrinks to it", {50, 50, 3000, 2000}, {left}, {0, 0, 1280, 800}},
        {"on the screen it overlaps most", {1500, 100, 1000, 700}, {left, right}, {1500, 100, 1000, 700}},
        {"a screen that has gone: the first one", {3500, 100, 1000, 700}, {left}, {280, 100, 1000, 700}},
        {"a screen below the minimum: the minimum wins", {10, 10, 1000, 700}, {{0, 0, 800, 600}}, {0, 0, 920, 620}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(restoredWindowFrame(c.saved, c.screens, minimum), c.restored);
    }
}

TEST(WindowFrameAutosave, TheFirstFrameFitsTheScreenWithItsTitleBar) {
    const QSize wanted(1120, 780);
    const QSize minimum(920, 620);
    struct Case {
        const char* name;
        QRect area;
        FirstWindowFrame expected;
    };
    // With 32 pixels for the title bar, the first area leaves 1048 of height: x is (1920 - 1120) /
    // 2 = 400 and y is 32 + (1048 - 780) / 2 = 166. In the second, 773 - 32 = 741 is less than the
    // wanted 780, so the height is cut to 741 and the top is 27 + 32 = 59.
    const Case cases[] = {
        // Room to spare: centred below the title bar's allowance.
        {"1920 x 1080", QRect(0, 0, 1920, 1080), {QRect(400, 166, 1120, 780), minimum}},
        // The title bar would start above the top edge if the window were centred on the area.
        {"1280 x 800 under a 27 px panel", QRect(0, 27, 1280, 773), {QRect(80, 59, 1120, 741), minimum}},
        // Taller than the screen: as tall as the area allows, the minimum still fits.
        {"1366 x 768 under a 27 px panel", QRect(0, 27, 1366, 741), {QRect(123, 59, 1120, 709), minimum}},
        // Smaller than the minimum: the minimum comes down to the area.
        {"1024 x 600", QRect(0, 0, 1024, 600), {QRect(0, 32, 1024, 568), QSize(920, 568)}},
        // A second screen to the left of the first.
        {"a screen at -1600", QRect(-1600, 0, 1600, 900), {QRect(-1360, 76, 1120, 780), minimum}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FirstWindowFrame first = firstWindowFrame(wanted, minimum, c.area, 32);
        EXPECT_EQ(first.frame, c.expected.frame);
        EXPECT_EQ(first.minimum, c.expected.minimum);
        EXPECT_TRUE(c.area.contains(first.frame));
        // Containment alone would allow a frame at the very top, where the title bar has no room.
        EXPECT_GE(first.frame.top() - c.area.top(), 32);
    }
}

}  // namespace
}  // namespace velmar
