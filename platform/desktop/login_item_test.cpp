#include "platform/desktop/login_item.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/files/file_access.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

class ScopedConfigHome {
public:
    explicit ScopedConfigHome(const char* value) {
        if (const char* previous = std::getenv("XDG_CONFIG_HOME")) previous_ = previous;
        ::setenv("XDG_CONFIG_HOME", value, 1);
    }
    ~ScopedConfigHome() {
        if (previous_) ::setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
    }

private:
    std::optional<std::string> previous_;
};

TEST(XdgAutostartLoginItem, RegisterWritesEntryAndUnregisterRemovesIt) {
    testsupport::TempDir temp;
    ScopedConfigHome home(temp.path().c_str());
    XdgAutostartLoginItem item("velmar", "/opt/velmar/velmar", "Velmar");
    const auto file = temp.path() / "autostart" / "velmar.desktop";
    ASSERT_EQ(item.entryPath(), file);

    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    item.registerItem();
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    EXPECT_EQ(readFile(file),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Velmar\n"
              "Exec=\"/opt/velmar/velmar\" --login-item\n"
              "X-GNOME-Autostart-enabled=true\n"
              "Hidden=false\n");
    item.registerItem();  // again: replaces, still enabled
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);

    item.unregisterItem();
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    EXPECT_FALSE(fileExists(file));
    EXPECT_NO_THROW(item.unregisterItem());  // nothing left to remove
}

TEST(XdgAutostartLoginItem, RelativeConfigHomeFallsBackToHome) {
    ScopedConfigHome home("relative/config");
    testsupport::TempDir userHome;
    const testsupport::ScopedEnvironmentVariable homeVariable("HOME", userHome.path().string());
    XdgAutostartLoginItem item("velmar", "/bin/velmar", "Velmar");
    EXPECT_EQ(item.entryPath(), userHome.path() / ".config" / "autostart" / "velmar.desktop");
}

TEST(XdgAutostartLoginItem, HandEditedEntriesAreReadByTheirSwitches) {
    struct Case {
        const char* content;
        LoginItemStatus expected;
    };
    const Case cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=x\nHidden=true\n", LoginItemStatus::notRegistered},
        {"[Desktop Entry]\nExec=x\nHidden = true\n", LoginItemStatus::notRegistered},
        {"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=false\n",
         LoginItemStatus::notRegistered},
        {"[Desktop Entry]\nExec=x\nHidden=false\nX-GNOME-Autostart-enabled=true\n",
         LoginItemStatus::enabled},
        {"[Desktop Entry]\nExec=x\n", LoginItemStatus::enabled},
        // The switches count only in the main group.
        {"[Desktop Entry]\nExec=x\n[Desktop Action quit]\nHidden=true\n", LoginItemStatus::enabled},
        {"Hidden=false\n", LoginItemStatus::notFound},
    };
    testsupport::TempDir temp;
    XdgAutostartLoginItem item("velmar", "/bin/velmar", "Velmar", temp.path());
    item.registerItem();
    for (const auto& c : cases) {
        writeFileAtomically(*item.entryPath(), c.content);
        EXPECT_EQ(item.status(), c.expected) << c.content;
    }
}

TEST(XdgAutostartLoginItem, BlockedAutostartFolderFailsWithDescription) {
    testsupport::TempDir temp;
    writeFileAtomically(temp.path() / "autostart", "not a folder");
    XdgAutostartLoginItem item("velmar", "/bin/velmar", "Velmar", temp.path());
    try {
        item.registerItem();
        FAIL() << "registration should fail";
    } catch (const LoginItemError& error) {
        const std::string text = error.what();
        EXPECT_EQ(text.rfind("The login item could not be registered: ", 0), 0u) << text;
        EXPECT_NE(text.find((temp.path() / "autostart").string()), std::string::npos) << text;
    }
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    EXPECT_NO_THROW(item.unregisterItem());
}

TEST(XdgAutostartLoginItem, UnremovableEntryFailsToUnregister) {
    testsupport::TempDir temp;
    // A folder in place of the entry cannot be removed as a file.
    std::filesystem::create_directories(temp.path() / "autostart" / "velmar.desktop");
    XdgAutostartLoginItem item("velmar", "/bin/velmar", "Velmar", temp.path());
    EXPECT_THROW(item.unregisterItem(), LoginItemError);
}

TEST(XdgAutostartLoginItem, ExecPathIsQuotedAsOneArgument) {
    struct Case {
        const char* path;
        const char* exec;
    };
    const Case cases[] = {
        {"/opt/My App/velmar", R"(Exec="/opt/My App/velmar" --login-item)"},
        {R"(/opt/a"b/velmar)", R"(Exec="/opt/a\\"b/velmar" --login-item)"},
        {"/opt/$HOME/`id`/velmar", R"(Exec="/opt/\\$HOME/\\`id\\`/velmar" --login-item)"},
        {R"(/opt/back\slash)", R"(Exec="/opt/back\\\\slash" --login-item)"},
        {"/opt/100%/velmar %f", R"(Exec="/opt/100%%/velmar %%f" --login-item)"},
    };
    testsupport::TempDir temp;
    for (const auto& c : cases) {
        XdgAutostartLoginItem item("velmar", c.path, "Velmar", temp.path());
        item.registerItem();
        const std::string content = readFile(*item.entryPath());
        EXPECT_NE(content.find(std::string(c.exec) + "\n"), std::string::npos)
            << c.path << "\n" << content;
    }
}

TEST(XdgAutostartLoginItem, PathWithLineBreakIsRefused) {
    testsupport::TempDir temp;
    XdgAutostartLoginItem item("velmar", "/opt/x\nHidden=true", "Velmar", temp.path());
    EXPECT_THROW(item.registerItem(), LoginItemError);
    EXPECT_FALSE(fileExists(*item.entryPath()));
}

TEST(InMemoryLoginItem, RegistersAndFailsOnDemand) {
    InMemoryLoginItem item;
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    item.registerItem();
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);

    item.setFailure("Operation not permitted");
    try {
        item.unregisterItem();
        FAIL() << "should fail";
    } catch (const LoginItemError& error) {
        EXPECT_STREQ(error.what(), "Operation not permitted");
    }
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    item.setFailure(std::nullopt);
    item.unregisterItem();
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    EXPECT_EQ(item.registerCalls(), 1);
    EXPECT_EQ(item.unregisterCalls(), 2);
}

}  // namespace
}  // namespace platform
