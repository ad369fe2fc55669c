/*
 * Tests reading, atomic replacement, permissions, removal and moving on real files in a temporary
 * folder. The tests of atomic writes check two things after success and failure alike: what the
 * target holds, and that the folder lists nothing else, which would expose a forgotten temporary
 * file. The reading tests also check the error code and the path carried by the exception.
 */
#include "platform/files/file_access.h"

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/files/file_error.h"
#include "platform/files/testing/file_size_limit.h"
#include "platform/files/testing/scoped_data_home.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing::FileSizeLimit;
using testing::permissionsOf;

// Reads through a stream instead of readFile, so that a written file can be checked independently
// of the code under test.
std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Hidden names are listed too, so temporary files with their leading dot would show. The order is
// unspecified, which does no harm while a single name is expected.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

// What other programs may have put at a path: only a regular file is read, and nothing waits.
TEST(ReadRegularFileTest, ReadsRegularFilesOnlyAndWithinTheLimit) {
    testsupport::TempDir temp;
    testsupport::writeFile(temp.path() / "plain", "12345");
    fs::create_symlink(temp.path() / "plain", temp.path() / "link");
    fs::create_directory(temp.path() / "folder");
    // Nobody opens the other end, so an ordinary blocking open for reading would hang the test
    // here.
    ASSERT_EQ(::mkfifo((temp.path() / "fifo").c_str(), 0600), 0);
    struct Case {
        const char* name;
        fs::path path;
        std::size_t maxBytes;
        std::optional<std::string> content;  // none: FileError with `error`
        std::errc error;
    };
    // The file holds 5 bytes, so limits of 5 and 4 test both sides of the boundary. /dev/zero
    // never reaches an end and has to be refused by its type before any reading.
    const std::vector<Case> cases = {
        {"a regular file", temp.path() / "plain", SIZE_MAX, "12345", {}},
        {"exactly at the limit", temp.path() / "plain", 5, "12345", {}},
        {"past the limit", temp.path() / "plain", 4, std::nullopt, std::errc::file_too_large},
        {"a link to a regular file", temp.path() / "link", SIZE_MAX, "12345", {}},
        {"a folder", temp.path() / "folder", SIZE_MAX, std::nullopt, std::errc::is_a_directory},
        {"a FIFO nobody writes to", temp.path() / "fifo", SIZE_MAX, std::nullopt, std::errc::invalid_argument},
        {"a device", "/dev/zero", SIZE_MAX, std::nullopt, std::errc::invalid_argument},
        {"nothing", temp.path() / "missing", SIZE_MAX, std::nullopt, std::errc::no_such_file_or_directory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const std::string content = readRegularFile(c.path, c.maxBytes);
            // A string never equals an empty optional, so a read that succeeds where an error was
            // expected fails here.
            EXPECT_EQ(content, c.content);
        } catch (const FileError& error) {
            EXPECT_FALSE(c.content) << error.what();
            // Two error codes are equal only if their categories match as well, so the code must
            // be in the generic category, including for errors that come from the system.
            EXPECT_EQ(error.code(), std::make_error_code(c.error)) << error.what();
            EXPECT_EQ(error.path(), c.path);
        }
    }
}

TEST(WriteFileAtomicallyTest, WritesANewFileReadableByTheOwnerOnly) {
    testsupport::TempDir temp;
    const fs::path file = temp.path() / "history.json";
    writeFileAtomically(file, "[1,2,3]");
    EXPECT_EQ(contentOf(file), "[1,2,3]");
    EXPECT_EQ(permissionsOf(file), fs::perms(0600));
    EXPECT_EQ(readFile(file), "[1,2,3]");
    EXPECT_EQ(namesIn(temp.path()), std::vector<std::string>{"history.json"});
}

TEST(WriteFileAtomicallyTest, ReplacesTheWholeContentAndLeavesNoTemporaryFile) {
    testsupport::TempDir temp;
    const fs::path file = temp.path() / "snippets.json";
    // The first content is much longer than the second: writing "[]" over it in place without
    // truncating would leave 9998 old characters behind.
    writeFileAtomically(file, std::string(10000, 'x'));
    writeFileAtomically(file, "[]");
    EXPECT_EQ(readFile(file), "[]");
    EXPECT_EQ(namesIn(temp.path()), std::vector<std::string>{"snippets.json"});
}

TEST(WriteFileAtomicallyTest, AWriteThatFailsHalfwayLeavesTheOldFileIntact) {
    testsupport::TempDir temp;
    const fs::path file = temp.path() / "history.json";
    writeFileAtomically(file, "old content");
    {
        // The limit of 64 is far below the 4096 bytes to be written but above the 11 already
        // there. The inner block ends it before the results are checked.
        FileSizeLimit limit(64);
        EXPECT_THROW(writeFileAtomically(file, std::string(4096, 'n')), FileError);
    }
    EXPECT_EQ(readFile(file), "old content");
    EXPECT_EQ(namesIn(temp.path()), std::vector<std::string>{"history.json"});
}

TEST(WriteFileAtomicallyTest, AFailedReplaceKeepsWhatIsThereAndCleansUp) {
    testsupport::TempDir temp;
    // A non-empty folder where the file should be: the rename cannot take its place.
    const fs::path file = temp.path() / "draft.json";
    fs::create_directory(file);
    std::ofstream(file / "keep") << "kept";
    // The failure comes only at the last step, when the temporary file is already complete, so
    // this covers its removal after a failed rename.
    EXPECT_THROW(writeFileAtomically(file, "{}"), FileError);
    EXPECT_EQ(readFile(file / "keep"), "kept");
    EXPECT_EQ(namesIn(temp.path()), std::vector<std::string>{"draft.json"});
}

TEST(WriteFileAtomicallyTest, AMissingFolderIsAnError) {
    testsupport::TempDir temp;
    // The temporary file is created beside the target, so a missing folder fails at the very first
    // step.
    EXPECT_THROW(writeFileAtomically(temp.path() / "missing" / "file.json", "{}"), FileError);
}

TEST(FileAccessTest, ReadingAMissingFileNamesItInTheError) {
    testsupport::TempDir temp;
    const fs::path file = temp.path() / "usage.json";
    EXPECT_FALSE(fileExists(file));
    try {
        readFile(file);
        FAIL() << "expected FileError";
    } catch (const FileError& error) {
        EXPECT_EQ(error.path(), file);
        // Comparing with std::errc tests the meaning of the code, whatever its category.
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
        EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos);
    }
}

TEST(FileAccessTest, PermissionsRemoveAndMove) {
    testsupport::TempDir temp;
    const fs::path a = temp.path() / "a";
    const fs::path b = temp.path() / "b";
    writeFileAtomically(a, "first");
    writeFileAtomically(b, "second");
    setPermissions(a, fs::perms(0644));
    EXPECT_EQ(permissionsOf(a), fs::perms(0644));

    moveReplacing(a, b);
    EXPECT_FALSE(fileExists(a));
    EXPECT_EQ(readFile(b), "first");
    // The first move used up the source, so the second has nothing to rename and throws.
    EXPECT_THROW(moveReplacing(a, b), FileError);

    EXPECT_TRUE(removeFile(b));
    // A missing file makes removeFile return false, whereas setPermissions throws for it.
    EXPECT_FALSE(removeFile(b));
    EXPECT_FALSE(fileExists(b));
    EXPECT_THROW(setPermissions(b, fs::perms(0600)), FileError);
}

}  // namespace
}  // namespace platform
