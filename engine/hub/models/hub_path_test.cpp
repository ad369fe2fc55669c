/*
 * Checks the two stages of the hub path rules: first the text of a path alone, then the
 * destination with real folders and symbolic links in a temporary directory. The expected
 * destination is the joined path as spelled, not the resolved one.
 */
#include "engine/hub/models/hub_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

TEST(HubPathTest, AcceptsOnlyRelativeSlashSeparatedPathsWithPlainComponents) {
    struct Case {
        std::string path;
        bool safe;
    };
    // Dots are refused only as a whole component, so "..." and "..c" pass. The last case needs its
    // "s" suffix: a plain literal would end at the NUL and test "a" instead.
    const Case cases[] = {
        {"config.json", true},
        {"Encoder.mlmodelc/weights/weight.bin", true},
        {".gitattributes", true},
        {"a..b/..c/d..", true},
        {"...", true},
        {"", false},
        {"/etc/passwd", false},
        {"../../.config/autostart/x.desktop", false},
        {"a/../../b", false},
        {"a/..", false},
        {"./a", false},
        {"a/./b", false},
        {"a//b", false},
        {"a/", false},
        {"a\\..\\b", false},
        {"a\\b", false},
        {"a\0b"s, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModelHub::isSafeHubPath(c.path), c.safe) << c.path;
    }
}

TEST(HubPathTest, DestinationIsTheJoinedPathBelowTheFolderExistingOrNot) {
    testsupport::TempDir temp;
    const fs::path folder = temp.path() / "models" / "repo";
    EXPECT_EQ(ModelHub::hubPathDestination(folder, "a/b.bin"), folder / "a" / "b.bin");
    // Would land inside the folder again, yet any ".." is refused by its text.
    EXPECT_EQ(ModelHub::hubPathDestination(folder, "../repo/a"), std::nullopt);

    fs::create_directories(folder / "a");
    fs::create_directories(folder / "real");
    fs::create_symlink(folder / "real", folder / "inside");
    EXPECT_EQ(ModelHub::hubPathDestination(folder, "a/b.bin"), folder / "a" / "b.bin");
    // A link that stays inside is accepted, and the result names the link, not "real".
    EXPECT_EQ(ModelHub::hubPathDestination(folder, "inside/w.bin"), folder / "inside" / "w.bin");
}

TEST(HubPathTest, RefusesDestinationsThatSymlinksOnDiskLeadOutOfTheFolder) {
    testsupport::TempDir temp;
    const fs::path folder = temp.path() / "repo";
    const fs::path outside = temp.path() / "outside";
    fs::create_directories(folder);
    fs::create_directories(outside);
    std::ofstream(outside / "victim") << "x";
    fs::create_directory_symlink(outside, folder / "escape");
    fs::create_symlink(outside / "victim", folder / "file-link");
    // The target does not exist, so a write through the link would create it outside the folder.
    fs::create_symlink(outside / "not-yet", folder / "dangling");
    fs::create_directory_symlink(folder, folder / "self");

    // "self" resolves to the folder itself, which is not strictly below it.
    for (const char* path : {"escape", "escape/x.bin", "escape/sub/x.bin", "file-link", "dangling", "dangling/x",
                             "self"}) {
        EXPECT_EQ(ModelHub::hubPathDestination(folder, path), std::nullopt) << path;
    }
    // A link back into the folder stays inside.
    EXPECT_EQ(ModelHub::hubPathDestination(folder, "self/x.bin"), folder / "self" / "x.bin");
}

TEST(HubPathTest, AFolderReachedThroughASymlinkIsItsOwnRoot) {
    testsupport::TempDir temp;
    fs::create_directories(temp.path() / "disk" / "repo");
    fs::create_directory_symlink(temp.path() / "disk", temp.path() / "models");
    const fs::path folder = temp.path() / "models" / "repo";
    // Folder and destination both resolve to a place under "disk", so they still compare as parent
    // and child.
    EXPECT_EQ(ModelHub::hubPathDestination(folder, "a.bin"), folder / "a.bin");
    EXPECT_EQ(ModelHub::hubPathDestination(folder, "a/../../x"), std::nullopt);
}

}  // namespace
}  // namespace coravox
