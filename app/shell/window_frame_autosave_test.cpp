#include "app/shell/window_frame_autosave.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

TEST(WindowFrameAutosave, KeptUnderTheAutosaveNameAndReadBackOnlyWhenWellFormed) {
    InMemoryUserDefaults defaults;
    EXPECT_EQ(savedWindowFrame(defaults, "TavrinWorkspace"), std::nullopt);
    saveWindowFrame(defaults, "TavrinWorkspace", QRect(-40, 30, 1000, 700));
    EXPECT_EQ(savedWindowFrame(defaults, "TavrinWorkspace"), QRect(-40, 30, 1000, 700));
    EXPECT_TRUE(defaults.value("NSWindow Frame TavrinWorkspace").has_value());
    EXPECT_EQ(savedWindowFrame(defaults, "Other"), std::nullopt);

    using nlohmann::json;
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

}  // namespace
}  // namespace velmar
