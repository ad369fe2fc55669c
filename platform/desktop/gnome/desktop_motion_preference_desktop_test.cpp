// The motion preference over the session's real GSettings (dconf) and GTK settings files the
// test writes, changed while it is watched.
#include "platform/desktop/gnome/desktop_motion_preference.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/desktop/process/child_process.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// The reports, as they come from the preference's thread.
class Reports {
public:
    std::function<void(bool)> handler() {
        return [this](bool reduce) {
            std::lock_guard lock(mutex_);
            values_.push_back(reduce);
            arrived_.notify_all();
        };
    }
    // The newest report once it is `value`, within a few seconds.
    bool waitFor(bool value) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, 10s, [&] { return !values_.empty() && values_.back() == value; });
    }
    std::vector<bool> values() {
        std::lock_guard lock(mutex_);
        return values_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<bool> values_;
};

// GNOME's switch, written by the desktop's own tool through dconf, as the settings program does.
void gnomeAnimations(std::optional<bool> on) {
    const std::string key[] = {"org.gnome.desktop.interface", "enable-animations"};
    const auto status = on ? runToExit({"gsettings", "set", key[0], key[1], *on ? "true" : "false"})
                           : runToExit({"gsettings", "reset", key[0], key[1]});
    ASSERT_EQ(status, 0) << "gsettings could not write GNOME's settings";
}

void gtkAnimations(const std::filesystem::path& file, const char* value) {
    std::filesystem::create_directories(file.parent_path());
    // Replaced as editors and settings tools do: a new file renamed over the old one.
    testsupport::writeFile(file.string() + ".new", std::string("[Settings]\ngtk-theme-name=Adwaita\ngtk-enable-animations=") + value + "\n");
    std::filesystem::rename(file.string() + ".new", file);
}

class DesktopMotionPreferenceDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("VELMAR_DESKTOP_SESSION"), nullptr) << "needs with-desktop-session";
        // The session's settings are dconf's, as on a desktop: GNOME's schemas and dconf's backend.
        ASSERT_EQ(runToExit({"gsettings", "writable", "org.gnome.desktop.interface", "enable-animations"}), 0)
            << "GNOME's settings are missing (gsettings-desktop-schemas, dconf-gsettings-backend)";
    }

    testsupport::TempDir folder;
    std::filesystem::path gtk4 = folder.path() / "config" / "gtk-4.0" / "settings.ini";
    std::filesystem::path gtk3 = folder.path() / "config" / "gtk-3.0" / "settings.ini";
    std::filesystem::path system = folder.path() / "xdg" / "gtk-3.0" / "settings.ini";
};

TEST_F(DesktopMotionPreferenceDesktopTest, GnomesAnimationSwitchIsFollowedLive) {
    ASSERT_NO_FATAL_FAILURE(gnomeAnimations(true));
    Reports reports;
    DesktopMotionPreference preference({.gtkFiles = std::vector{gtk3}});
    preference.start(reports.handler());
    EXPECT_EQ(reports.values(), std::vector<bool>{false}) << "the value as it is, before start returns";

    ASSERT_NO_FATAL_FAILURE(gnomeAnimations(false));
    EXPECT_TRUE(reports.waitFor(true)) << "switched off: motion is reduced";
    ASSERT_NO_FATAL_FAILURE(gnomeAnimations(true));
    EXPECT_TRUE(reports.waitFor(false));
    EXPECT_EQ(reports.values(), (std::vector<bool>{false, true, false}));
}

TEST_F(DesktopMotionPreferenceDesktopTest, GtksSettingCountsWhereTheUserNeverSetGnomes) {
    ASSERT_NO_FATAL_FAILURE(gnomeAnimations(std::nullopt));
    gtkAnimations(gtk3, "false");
    Reports reports;
    DesktopMotionPreference preference({.gtkFiles = std::vector{gtk4, gtk3, system}});
    preference.start(reports.handler());
    EXPECT_EQ(reports.values(), std::vector<bool>{true}) << "GNOME's default gives way to GTK's file";

    // GNOME's switch, once the user sets it, counts over the file.
    ASSERT_NO_FATAL_FAILURE(gnomeAnimations(true));
    EXPECT_TRUE(reports.waitFor(false));
    ASSERT_NO_FATAL_FAILURE(gnomeAnimations(std::nullopt));
    EXPECT_TRUE(reports.waitFor(true));
}

TEST_F(DesktopMotionPreferenceDesktopTest, WithoutGnomesSettingsGtksFilesAreFollowedLive) {
    // Schemas without GNOME's, as on a desktop that does not install them.
    testsupport::TempDir schemas;
    ASSERT_EQ(runToExit({"glib-compile-schemas", schemas.path().string()}), 0);
    ASSERT_NO_FATAL_FAILURE(gnomeAnimations(false));
    // The user's folders are there; the system's appears later (watched for all the same).
    std::filesystem::create_directories(gtk4.parent_path());
    std::filesystem::create_directories(gtk3.parent_path());
    Reports reports;
    DesktopMotionPreference preference({.schemaDirectory = schemas.path(), .gtkFiles = std::vector{gtk4, gtk3, system}});
    preference.start(reports.handler());
    EXPECT_EQ(reports.values(), std::vector<bool>{false}) << "no file names it: motion stays";

    gtkAnimations(system, "false");
    EXPECT_TRUE(reports.waitFor(true)) << "the system's file";
    gtkAnimations(gtk3, "true");
    EXPECT_TRUE(reports.waitFor(false)) << "the user's file over the system's";
    gtkAnimations(gtk4, "0");
    EXPECT_TRUE(reports.waitFor(true)) << "GTK 4's over GTK 3's";
    std::filesystem::remove(gtk4);
    EXPECT_TRUE(reports.waitFor(false)) << "removed, the next file counts again";
}

}  // namespace
}  // namespace platform
