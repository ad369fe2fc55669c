#include "platform/desktop/gnome/screenshot_folder.h"

#include <gio/gio.h>
// The settings kept in memory come with the backend interface.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/desktop/process/child_process.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

// gnome-screenshot's settings as that tool installs them, compiled into a folder of the test's
// own, over settings kept in memory.
class ScreenshotFolderDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::writeFile(folder.path() / "org.gnome.gnome-screenshot.gschema.xml", R"(<schemalist>
  <schema id="org.gnome.gnome-screenshot" path="/org/gnome/gnome-screenshot/">
    <key name="auto-save-directory" type="s"><default>''</default></key>
    <key name="delay" type="i"><default>0</default></key>
  </schema>
</schemalist>
)");
        ASSERT_EQ(runToExit({"glib-compile-schemas", folder.path().string()}), 0);
        backend = g_memory_settings_backend_new();
    }
    void TearDown() override { g_object_unref(backend); }

    void set(const char* value) {
        GSettingsSchemaSource* source =
            g_settings_schema_source_new_from_directory(folder.path().c_str(), nullptr, FALSE, nullptr);
        GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.gnome-screenshot", FALSE);
        GSettings* settings = g_settings_new_full(schema, backend, nullptr);
        g_settings_set_string(settings, "auto-save-directory", value);
        g_object_unref(settings);
        g_settings_schema_unref(schema);
        g_settings_schema_source_unref(source);
    }

    testsupport::TempDir folder;
    GSettingsBackend* backend = nullptr;
};

TEST_F(ScreenshotFolderDesktopTest, TheSettingIsReadAsAPath) {
    EXPECT_EQ(screenshotLocationSetting(folder.path(), backend), std::nullopt);
    struct Case {
        const char* value;
        std::optional<std::string> location;
    };
    const Case cases[] = {
        {"~/Obrázky/Snímky", "~/Obrázky/Snímky"},
        {"/srv/shots", "/srv/shots"},
        {"file:///home/eva/Pictures/Sn%C3%ADmky%20obrazovky", "/home/eva/Pictures/Snímky obrazovky"},
        // An address of another host is no folder here.
        {"file://server/shots", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        set(c.value);
        EXPECT_EQ(screenshotLocationSetting(folder.path(), backend), c.location);
    }
}

TEST_F(ScreenshotFolderDesktopTest, WithoutTheToolsSettingsThereIsNone) {
    testsupport::TempDir empty;
    ASSERT_EQ(runToExit({"glib-compile-schemas", empty.path().string()}), 0);
    EXPECT_EQ(screenshotLocationSetting(empty.path(), backend), std::nullopt);
    EXPECT_EQ(screenshotLocationSetting(empty.path() / "missing", backend), std::nullopt);
}

TEST(DefaultScreenshotFolderDesktopTest, IsMadeInsideThePicturesElseTheHome) {
    testsupport::TempDir home;
    const auto pictures = home.path() / "Obrázky";
    // Tests run without a translation: the folder keeps GNOME's English name.
    EXPECT_EQ(defaultScreenshotFolder(pictures, home.path()), pictures / "Screenshots");
    EXPECT_TRUE(std::filesystem::is_directory(pictures / "Screenshots"));
    // Again: the folder that is there is taken as it is.
    testsupport::writeFile(pictures / "Screenshots" / "older.png", "picture");
    EXPECT_EQ(defaultScreenshotFolder(pictures, home.path()), pictures / "Screenshots");
    EXPECT_TRUE(std::filesystem::exists(pictures / "Screenshots" / "older.png"));
    EXPECT_EQ(defaultScreenshotFolder(std::nullopt, home.path()), home.path() / "Screenshots");
    EXPECT_TRUE(std::filesystem::is_directory(home.path() / "Screenshots"));
}

}  // namespace
}  // namespace platform
