/*
 * Checks the icon lookup against a small desktop of its own: entry files and icon files that the
 * fixture writes, and a list of running applications it holds, so hits don't come from the
 * machine's own programs. One table tries the ways of matching, each case on a new lookup. The two
 * later tests keep one lookup and change the files or the running list between calls, to see what
 * the cache holds on to and what is searched again.
 */
#include "app/workspace/design/app_icons.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

class AppIconLookupTest : public ::testing::Test {
protected:
    AppIconLookupTest() {
        // The second group has a Name and an Icon of its own: "New Window" must not be found, and
        // `other` must not replace the entry's icon.
        desktop("org.gnome.TextEditor.desktop",
                "[Desktop Entry]\nName=Text Editor\nIcon=org.gnome.TextEditor\nStartupWMClass=gnome-text-editor\n"
                "[Desktop Action new]\nName=New Window\nIcon=other\n");
        // Kept in a subfolder, so its identifier in the cases below is `kde-konsole`: folder and
        // file joined by a dash, without the extension.
        desktop("kde/konsole.desktop", "[Desktop Entry]\nName=Konsole\nIcon=utilities-terminal\n");
        // The comment line ahead of the group must not stop it from being read, and the icon is an
        // absolute path outside the icon folders.
        desktop("firefox.desktop", "# comment\n[Desktop Entry]\nName=Firefox\nIcon=" + abs("firefox.png") + "\n");
        desktop("broken.desktop", "[Desktop Entry]\nName=Broken\nIcon=no-such-icon\n");
        // One icon in two sizes: the cases expect 48x48 over 16x16 and, for the terminal, the
        // scalable SVG over the 256x256 PNG.
        icon("hicolor/16x16/apps/org.gnome.TextEditor.png");
        icon("hicolor/48x48/apps/org.gnome.TextEditor.png");
        icon("hicolor/scalable/apps/utilities-terminal.svg");
        icon("hicolor/256x256/apps/utilities-terminal.png");
        icon("hicolor/32x32/apps/xterm.png");
        testsupport::writeFile(root.path() / "firefox.png", "png");
    }

    std::string abs(const std::string& file) const { return (root.path() / file).string(); }
    void desktop(const std::string& file, const std::string& text) {
        fs::create_directories((apps.path() / file).parent_path());
        testsupport::writeFile(apps.path() / file, text);
    }
    void icon(const std::string& file) {
        fs::create_directories((icons.path() / file).parent_path());
        testsupport::writeFile(icons.path() / file, "icon");
    }
    QString iconPath(const std::string& file) const { return QString::fromStdString((icons.path() / file).string()); }

    // The callback reads `running` at each call, so a test can change the list after the lookup is
    // built. It holds `this`, so the lookup must not outlive the fixture.
    AppIconLookup lookup() {
        return AppIconLookup({{QString::fromStdString(apps.path().string())},
                              {QString::fromStdString(icons.path().string())}},
                             [this] { return running; });
    }

    testsupport::TempDir apps, icons, root;
    std::vector<AppIconLookup::RunningApplication> running;
};

TEST_F(AppIconLookupTest, FindsByIdentifierThenNameThenRunningApplication) {
    // Both share a name and both icons exist, so only their order can decide for xterm.
    running = {{"Terminal", "xterm"}, {"Terminal", "utilities-terminal"}};
    struct Case {
        QString name;
        std::optional<QString> bundle;
        QString icon;
    };
    const Case cases[] = {
        {"whatever", "org.gnome.TextEditor", iconPath("hicolor/48x48/apps/org.gnome.TextEditor.png")},
        {"whatever", "gnome-text-editor", iconPath("hicolor/48x48/apps/org.gnome.TextEditor.png")},
        {"Konsole", std::nullopt, iconPath("hicolor/scalable/apps/utilities-terminal.svg")},
        {"x", "kde-konsole", iconPath("hicolor/scalable/apps/utilities-terminal.svg")},
        // An unknown identifier falls back to the name, its extension dropped.
        {"Konsole.app", "com.unknown", iconPath("hicolor/scalable/apps/utilities-terminal.svg")},
        {"", "", ""},
        {"Firefox", std::nullopt, QString::fromStdString(abs("firefox.png"))},
        {"Broken", std::nullopt, ""},
        // Running applications match the name exactly, first in their order.
        {"Terminal", std::nullopt, iconPath("hicolor/32x32/apps/xterm.png")},
        {"terminal", std::nullopt, ""},
        // Names from the history are only compared, never taken as paths.
        {QString::fromStdString(abs("firefox")), std::nullopt, ""},
        {"../../icons/hicolor/32x32/apps/xterm", std::nullopt, ""},
        {"Text Editor", std::nullopt, iconPath("hicolor/48x48/apps/org.gnome.TextEditor.png")},
        {"New Window", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        // A new lookup for each case, so no answer comes from an icon that an earlier case cached.
        AppIconLookup fresh = lookup();
        EXPECT_EQ(fresh.appIcon(c.name, c.bundle), c.icon) << c.name.toStdString() << " / "
                                                           << c.bundle.value_or("<none>").toStdString();
    }
}

TEST_F(AppIconLookupTest, CachesFoundIconsByKeyAndRepeatsMisses) {
    // This local hides the fixture's `icons` folder; iconPath() still uses the folder.
    AppIconLookup icons = lookup();
    const QString konsole = icons.appIcon("Konsole", std::nullopt);
    ASSERT_FALSE(konsole.isEmpty());
    // Asking with the identifier too is what caches the icon under `kde-konsole`, which is needed
    // once the desktop file is gone.
    EXPECT_EQ(icons.appIcon("Konsole", "kde-konsole"), konsole);

    // Gone from disk: the name key and the identifier key both stay cached.
    fs::remove(apps.path() / "kde/konsole.desktop");
    EXPECT_EQ(icons.appIcon("Konsole", std::nullopt), konsole);
    EXPECT_EQ(icons.appIcon("Other", "kde-konsole"), konsole);
    // The same application under a key not asked before is looked up afresh.
    EXPECT_EQ(icons.appIcon("Konsole.app", std::nullopt), "");

    // A miss is not remembered: installed later, it is found.
    EXPECT_EQ(icons.appIcon("Gedit", std::nullopt), "");
    // The xterm icon file was there all along, so only the entry is new.
    desktop("gedit.desktop", "[Desktop Entry]\nName=Gedit\nIcon=xterm\n");
    EXPECT_EQ(icons.appIcon("Gedit", std::nullopt), iconPath("hicolor/32x32/apps/xterm.png"));
}

TEST_F(AppIconLookupTest, ARunningApplicationStaysCachedAfterItQuits) {
    AppIconLookup icons = lookup();
    EXPECT_EQ(icons.appIcon("Scratch", std::nullopt), "");
    running = {{"Scratch", "xterm"}};
    const QString found = icons.appIcon("Scratch", std::nullopt);
    EXPECT_EQ(found, iconPath("hicolor/32x32/apps/xterm.png"));
    // With the list empty a new search would find nothing, so the same path can only come from the
    // cache.
    running.clear();
    EXPECT_EQ(icons.appIcon("Scratch", std::nullopt), found);
}

}  // namespace
}  // namespace velmar
