/*
 * Checks both ways of showing a file, and the case where neither works, on the private session
 * bus. A shell script stands in for the opener and leaves its arguments in a file beside itself,
 * which tells a test whether and how it was run.
 */
#include "platform/desktop/file_revealer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/desktop/dbus/testing/session_bus_stand_in.h"
#include "platform/desktop/mpris/testing/mpris_player_process.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

// A file with a Czech name and spaces, and an opener stand-in that writes its arguments beside
// itself.
class FileRevealerDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(readSessionBusAddress(busAddress));
        testsupport::writeFile(file, "picture");
        // The script writes one argument per line under a temporary name and then renames the
        // file, so polling for "opener.args" cannot find it half written.
        std::ofstream(opener) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\"\n"
                                 "mv \"$0.tmp\" \"$0.args\"\n";
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    }
    std::optional<std::string> openerArguments() {
        const auto args = opener.string() + ".args";
        // reveal() does not wait for the opener, so its file may appear only after the call has
        // returned.
        eventually([&] { return std::filesystem::exists(args); });
        return testsupport::readFile(args);
    }

    std::string busAddress;
    // Must stay declared before `file` and `opener`, whose initialisers use it.
    testsupport::TempDir folder;
    const std::filesystem::path file = folder.path() / "Snímky obrazovky" / "Snímek obrazovky 2025-03-07 v 09.05.03.png";
    const std::filesystem::path opener = folder.path() / "opener";
};

TEST_F(FileRevealerDesktopTest, TheFileManagerOnTheBusSelectsTheFile) {
    std::string problem;
    auto manager = startDesktopApp("velmar-fake-file-manager", problem);
    ASSERT_TRUE(manager) << problem;
    DesktopFileRevealer revealer(busAddress, opener.string());
    EXPECT_TRUE(revealer.reveal(file));
    // Each "í" is the two UTF-8 bytes C3 AD and becomes %C3%AD, and a space becomes %20; digits,
    // dots and dashes stay as they are.
    EXPECT_EQ(manager->command("shown"),
              "shown file://" + folder.path().string() +
                  "/Sn%C3%ADmky%20obrazovky/Sn%C3%ADmek%20obrazovky%202025-03-07%20v%2009.05.03.png");
    // An opener started by mistake would run on its own, so it gets time to leave its file before
    // the absence is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(std::filesystem::exists(opener.string() + ".args"));
}

TEST_F(FileRevealerDesktopTest, WithoutAFileManagerTheFolderIsOpened) {
    DesktopFileRevealer revealer(busAddress, opener.string());
    EXPECT_TRUE(revealer.reveal(file));
    // A single line shows that the folder's path, space included, arrived as one argument.
    EXPECT_EQ(openerArguments(), file.parent_path().string() + "\n");
}

TEST_F(FileRevealerDesktopTest, NothingToShowItWithFails) {
    // No file manager is started here either, so the bus call and the opener both fail.
    DesktopFileRevealer revealer(busAddress, (folder.path() / "no-such-opener").string());
    EXPECT_FALSE(revealer.reveal(file));
}

}  // namespace
}  // namespace platform
