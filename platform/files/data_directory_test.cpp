/*
 * Tests how the home and data folders are chosen and how missing folders are created. The
 * environment tests change variables through a guard that puts them back, and the creation tests
 * work inside a temporary folder and read the permission bits back from disk.
 */
#include "platform/files/data_directory.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/files/file_error.h"
#include "platform/files/testing/scoped_data_home.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing::permissionsOf;

// Sets a variable, or unsets it when the value is null, until the end of the scope; a variable
// that was unset before is unset again. The old value is copied because setenv may invalidate what
// getenv returned. The name is kept as a pointer only and must outlive the object, as the string
// literals here do.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* previous = std::getenv(name)) previous_ = previous;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedVariable() {
        if (previous_) ::setenv(name_, previous_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> previous_;
};

TEST(ApplicationSupportDirectoryTest, FollowsXdgDataHomeOnlyWhenAbsolute) {
    ScopedVariable home("HOME", "/home/someone");
    struct Case {
        const char* dataHome;
        const char* expected;
    };
    // An empty value is treated like an unset one, since its first character is not a slash.
    const Case cases[] = {
        {"/srv/data", "/srv/data"},
        {"relative/data", "/home/someone/.local/share"},
        {"", "/home/someone/.local/share"},
        {nullptr, "/home/someone/.local/share"},
    };
    for (const Case& c : cases) {
        ScopedVariable data("XDG_DATA_HOME", c.dataHome);
        EXPECT_EQ(applicationSupportDirectory(), fs::path(c.expected)) << (c.dataHome ? c.dataHome : "(unset)");
    }
}

TEST(HomeDirectoryTest, FollowsHomeOnlyWhenAbsoluteElseThePasswordDatabase) {
    std::optional<fs::path> fromDatabase;
    {
        // Without HOME the answer can come only from the password database, which makes it the
        // expected value for the cases below. The user running the test needs an entry there.
        ScopedVariable unset("HOME", nullptr);
        fromDatabase = homeDirectory();
    }
    ASSERT_TRUE(fromDatabase && fromDatabase->is_absolute());
    const std::pair<const char*, fs::path> cases[] = {
        {"/home/someone", "/home/someone"},
        {"relative/home", *fromDatabase},
        {"", *fromDatabase},
    };
    for (const auto& [value, expected] : cases) {
        ScopedVariable home("HOME", value);
        EXPECT_EQ(homeDirectory(), expected) << value;
    }
}

TEST(ApplicationSupportDirectoryTest, ComputingTheLocationCreatesNothing) {
    testing::ScopedDataHome dataHome;
    // With the folder gone beforehand, a call that created it would be noticed.
    fs::remove(dataHome.path());
    EXPECT_EQ(applicationSupportDirectory(), dataHome.path());
    EXPECT_FALSE(fs::exists(dataHome.path()));
    fs::create_directory(dataHome.path());  // for the clean-up
}

TEST(CreateDirectoriesTest, NewFoldersGetExactlyTheModeWhateverTheUmask) {
    testsupport::TempDir temp;
    // A umask of 0 masks nothing, so the folders end up as 0700 only if that mode is really asked
    // for. The umask belongs to the whole process and is put back before the checks.
    const mode_t previous = ::umask(0);
    const fs::path nested = temp.path() / "a" / "b" / "c";
    createDirectories(nested);
    ::umask(previous);
    for (const fs::path& folder : {temp.path() / "a", temp.path() / "a" / "b", nested}) {
        EXPECT_EQ(permissionsOf(folder), fs::perms::owner_all) << folder;
    }
}

TEST(CreateDirectoriesTest, ExistingFoldersKeepTheirPermissions) {
    testsupport::TempDir temp;
    const fs::path existing = temp.path() / "shared";
    fs::create_directory(existing);
    // Set explicitly, because the umask may have narrowed the mode of the folder just created.
    fs::permissions(existing, fs::perms(0755));
    // One call meets both rules: "shared" exists and stays 0755, while "private" is new and gets
    // the default 0700.
    createDirectories(existing / "private");
    createDirectories(existing);  // again: no error
    EXPECT_EQ(permissionsOf(existing), fs::perms(0755));
    EXPECT_EQ(permissionsOf(existing / "private"), fs::perms(0700));
}

TEST(CreateDirectoriesTest, AFileInTheWayIsAnErrorThatNamesThePath) {
    testsupport::TempDir temp;
    const fs::path blocker = temp.path() / "Tavrin";
    std::ofstream(blocker) << "not a folder";
    try {
        createDirectories(blocker / "inner");
        FAIL() << "expected FileError";
    } catch (const FileError& error) {
        // The error names the file that blocks the way, not the inner folder that was asked for,
        // because creation stops at the first part that fails.
        EXPECT_NE(std::string(error.what()).find(blocker.string()), std::string::npos) << error.what();
        EXPECT_TRUE(error.code());
    }
}

}  // namespace
}  // namespace platform
