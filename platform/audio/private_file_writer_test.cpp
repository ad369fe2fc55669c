/*
 * Checks that written files are private, can be read back through MappedFile and are never created
 * over an existing name, and how MappedFile treats empty and missing files. Each test works in a
 * temporary directory of its own.
 */
#include "platform/audio/private_file_writer.h"

#include <fstream>
#include <system_error>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/audio/mapped_file.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

std::vector<std::byte> bytes(std::string_view text) {
    const auto* p = reinterpret_cast<const std::byte*>(text.data());
    return std::vector<std::byte>(p, p + text.size());
}

TEST(PrivateFileWriterTest, WritesAFileOnlyItsOwnerCanReadAndMapsItBack) {
    testsupport::TempDir dir;
    const auto path = dir.path() / "samples.raw";
    {
        PrivateFileWriter writer(path);
        writer.write(bytes("hello "));
        writer.write(bytes("world"));
        writer.synchronize();
        writer.close();
    }
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask keeps the nine permission bits and drops the file type.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const auto mapped = MappedFile::open(path);
    EXPECT_TRUE(mapped->isMapped());
    std::filesystem::remove(path);
    // The bytes outlive the file's name.
    EXPECT_EQ(std::vector<std::byte>(mapped->bytes().begin(), mapped->bytes().end()), bytes("hello world"));
}

TEST(PrivateFileWriterTest, NeverReusesAnExistingFileOrLink) {
    testsupport::TempDir dir;
    std::ofstream(dir.path() / "taken") << "x";
    EXPECT_THROW(PrivateFileWriter(dir.path() / "taken"), std::system_error);
    // The link's target does not exist, so an open that followed the link would create it; the
    // last check shows that it did not.
    std::filesystem::create_symlink(dir.path() / "elsewhere", dir.path() / "link");
    EXPECT_THROW(PrivateFileWriter(dir.path() / "link"), std::system_error);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "elsewhere"));
}

// An empty file is valid and gives an empty span, whereas a missing one throws.
TEST(MappedFileTest, EmptyAndMissingFiles) {
    testsupport::TempDir dir;
    std::ofstream(dir.path() / "empty").close();
    EXPECT_TRUE(MappedFile::open(dir.path() / "empty")->bytes().empty());
    EXPECT_THROW(MappedFile::open(dir.path() / "missing"), std::system_error);
}

}  // namespace
}  // namespace platform
