/*
 * Exercises StoreFile against a real file system in a fresh temporary folder for each test. The
 * tests put files, folders and links beside the store's file, run one operation, and then compare
 * the names and contents left in the folder, so that a file wrongly removed shows up as well as
 * one wrongly kept. A child process that is killed during a write supplies the leftovers for the
 * cleanup done by the constructor.
 */
#include "platform/files/store_file.h"

#include <csignal>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files/file_access.h"
#include "platform/files/file_error.h"
#include "platform/files/testing/scoped_data_home.h"
#include "platform/json/testing/nested_json.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing::permissionsOf;

std::set<std::string> entryNamesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// A process that dies part way through a write, as on a crash, and leaves its temporary file.
void crashWhileWriting(const fs::path& file) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The 4096 bytes written below cannot fit under this limit of 16, so the child dies inside
        // writeFileAtomically().
        rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, SIG_DFL);  // the kernel ends the process at the limit
        writeFileAtomically(file, std::string(4096, 'x'));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A failed ASSERT here returns from this helper only; the calling test goes on.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
}

TEST(StoreFileTest, MakingOneRemovesTheTemporariesACrashLeftOfItsOwnFile) {
    testsupport::TempDir temp;
    const fs::path file = temp.path() / "history.json";
    writeFileAtomically(file, "[]");
    crashWhileWriting(file);
    crashWhileWriting(temp.path() / "snippets.json");
    // history.json and one temporary for each of the two crashes make three. The count also stops
    // the test when a crash left nothing to clean up.
    ASSERT_EQ(entryNamesIn(temp.path()).size(), 3u);
    // Near misses of a temporary's name, which looks like .history.json.Zz9Yy8: a last part that
    // is too long or too short, no leading dot, or more text after it.
    const std::set<std::string> others = {".history.json.unreadable", ".history.json.abc", "history.json.Ab12Cd",
                                          ".history.json.Ab12Cd.bak"};
    for (const std::string& name : others) std::ofstream(temp.path() / name) << "not a temporary";
    // A link with a temporary's name is not followed.
    fs::create_symlink(file, temp.path() / ".history.json.Zz9Yy8");

    StoreFile store(file);
    std::set<std::string> expected = others;
    expected.insert({"history.json", ".history.json.Zz9Yy8"});
    std::set<std::string> left = entryNamesIn(temp.path());
    // The temporary of snippets.json is counted because its name is not known here: four near
    // misses, history.json and the link make six, and it is the seventh.
    ASSERT_EQ(left.size(), expected.size() + 1);  // the other store's temporary stays
    for (const std::string& name : expected) EXPECT_EQ(left.count(name), 1u) << name;
    EXPECT_EQ(readFile(file), "[]");
}

TEST(StoreFileTest, WritesWithThePrivateModesAndReadsBack) {
    testing::ScopedDataHome home;
    const fs::path folder = home.path() / "Tavrin" / "inner";
    StoreFile store(folder / "usage.json");
    EXPECT_FALSE(store.exists());
    EXPECT_FALSE(fs::exists(folder));  // making one creates nothing
    store.write(R"({"days":{}})");
    EXPECT_EQ(store.readJson(), nlohmann::json::parse(R"({"days":{}})"));
    EXPECT_EQ(permissionsOf(home.path() / "Tavrin"), fs::perms(0700));
    EXPECT_EQ(permissionsOf(folder), fs::perms(0700));
    EXPECT_EQ(permissionsOf(store.path()), fs::perms(0600));
    EXPECT_EQ(entryNamesIn(folder), std::set<std::string>{"usage.json"});

    // write() stores the bytes without parsing them, so the nesting limit is met only when
    // readJson() runs.
    store.write("[" + testing::nestedArrays(70000) + "]");
    EXPECT_THROW(store.readJson(), nlohmann::json::out_of_range);
    EXPECT_TRUE(store.remove());
    EXPECT_FALSE(store.remove());
}

TEST(StoreFileTest, MovingAsideKeepsEveryEarlierCopy) {
    testsupport::TempDir temp;
    StoreFile store(temp.path() / "defaults.json");
    EXPECT_EQ(store.asidePath(), temp.path() / "defaults.json.unreadable");
    EXPECT_EQ(store.asidePath(3), temp.path() / "defaults.json.3.unreadable");
    // There is no file yet, which gives an empty result and not an exception.
    EXPECT_FALSE(store.moveAside());
    writeFileAtomically(store.asidePath(), "older");
    // Something in the way is passed over, never replaced.
    fs::create_directories(store.asidePath(2) / "in the way");
    // The first name holds "older" and the second a folder, so the first round lands on copy 3.
    // That name is then taken, and the second round lands on copy 4.
    for (const std::string content : {"{broken", "{again"}) {
        writeFileAtomically(store.path(), content);
        const auto aside = store.moveAside();
        ASSERT_TRUE(aside) << content;
        EXPECT_FALSE(store.exists());
        EXPECT_EQ(readFile(*aside), content);
    }
    EXPECT_EQ(readFile(store.asidePath()), "older");
    EXPECT_EQ(readFile(store.asidePath(3)), "{broken");
    EXPECT_EQ(readFile(store.asidePath(4)), "{again");
    EXPECT_TRUE(fs::is_directory(store.asidePath(2) / "in the way"));
}

TEST(StoreFileTest, WithEveryAsideNameTakenTheFileStays) {
    testsupport::TempDir temp;
    StoreFile store(temp.path() / "history.json");
    // The 100 repeats kMaxAsideCopies in store_file.cpp and has to follow it: with a higher limit
    // there, copy 101 would be free and moveAside() would succeed.
    for (std::size_t copy = 1; copy <= 100; ++copy) writeFileAtomically(store.asidePath(copy), "older");
    writeFileAtomically(store.path(), "[{");
    EXPECT_THROW(store.moveAside(), FileError);
    EXPECT_EQ(readFile(store.path()), "[{");
    EXPECT_EQ(readFile(store.asidePath(100)), "older");
}

TEST(StoreFileTest, RemovingTheAsideCopiesTakesOnlyThem) {
    testsupport::TempDir temp;
    StoreFile store(temp.path() / "history.json");
    writeFileAtomically(store.path(), "[]");
    // The gap between 2 and 17 shows that the removal tries each number and does not stop at the
    // first name that is missing.
    for (const std::size_t copy : {1u, 2u, 17u}) writeFileAtomically(store.asidePath(copy), "Tajná věta.");
    const fs::path target = temp.path() / "target";
    writeFileAtomically(target, "not ours");
    fs::create_symlink(target, temp.path() / "history.json.5.unreadable");
    const std::set<std::string> others = {"history.json",
                                          "history.jsonx.unreadable",
                                          "history.json.x.unreadable",
                                          "history.json.2.unreadable.bak",
                                          "dictionary.json.unreadable",
                                          "history.json..unreadable",
                                          "target"};
    for (const std::string& name : others) {
        // history.json and target exist already and keep their content; the text of target is
        // compared at the end.
        if (!fs::exists(temp.path() / name)) writeFileAtomically(temp.path() / name, "kept");
    }
    // Three files and the link numbered 5. Removing the link counts as one, while the file it
    // points to stays.
    EXPECT_EQ(store.removeAsideCopies(), 4u);
    EXPECT_EQ(entryNamesIn(temp.path()), others);
    EXPECT_EQ(readFile(target), "not ours");
    EXPECT_EQ(store.removeAsideCopies(), 0u);
}

}  // namespace
}  // namespace platform
