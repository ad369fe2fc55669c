#include "platform/desktop/gnome/desktop_motion_preference.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace platform {
namespace {

TEST(DesktopMotionPreferenceTest, TheUsersGnomeSwitchThenGtksThenGnomesDefaultDecide) {
    struct Case {
        AnimationSettings settings;
        bool reduce;
    };
    const Case cases[] = {
        {{}, false},
        {{.gnome = true}, false},
        {{.gnome = false}, true},
        {{.gnome = true, .gtk = false}, true},
        {{.gnome = false, .gtk = true}, false},
        {{.gnome = true, .gnomeSetByUser = true, .gtk = false}, false},
        {{.gnome = false, .gnomeSetByUser = true, .gtk = true}, true},
        {{.gtk = false}, true},
        {{.gtk = true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "gnome " << (c.settings.gnome ? int(*c.settings.gnome) : -1) << " by user "
                                          << c.settings.gnomeSetByUser << " gtk "
                                          << (c.settings.gtk ? int(*c.settings.gtk) : -1));
        EXPECT_EQ(reducesMotion(c.settings), c.reduce);
    }
}

TEST(DesktopMotionPreferenceTest, GtksValueComesFromTheFirstFileThatNamesItReadableByGtk) {
    testsupport::TempDir folder;
    const auto file = [&](const char* name, const char* text) {
        testsupport::writeFile(folder.path() / name, text);
        return folder.path() / name;
    };
    const auto other = file("other.ini", "[Settings]\ngtk-theme-name=Adwaita\n");
    const auto off = file("off.ini", "[Settings]\ngtk-enable-animations=false\n");
    const auto on = file("on.ini", "[Settings]\ngtk-enable-animations = 1\n");
    const auto wrongGroup = file("group.ini", "[Theme]\ngtk-enable-animations=false\n");
    const auto unreadable = file("bad.ini", "[Settings]\ngtk-enable-animations=perhaps\n");
    const auto missing = folder.path() / "missing.ini";

    EXPECT_EQ(gtkEnableAnimations({}), std::nullopt);
    EXPECT_EQ(gtkEnableAnimations({missing, other, wrongGroup, unreadable}), std::nullopt);
    EXPECT_EQ(gtkEnableAnimations({missing, other, off, on}), false);
    EXPECT_EQ(gtkEnableAnimations({on, off}), true);
    EXPECT_EQ(gtkEnableAnimations({unreadable, off}), false);
}

}  // namespace
}  // namespace platform
