/*
 * Checks resource lookup and loading against real files in temporary folders: search order, equal
 * bytes from both ways of loading, and the same exception type on failure.
 */
#include "core/wire/core_resources.h"

#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

TEST(ResourceBundle, FirstSearchPathThatHoldsTheFileWins) {
    testsupport::TempDir a, b;
    // Each temporary stream is closed at the end of its statement, so the file is complete before
    // it is looked up.
    std::ofstream(b.path() / "pack.json") << "{}";
    std::ofstream(a.path() / "other.json") << "[]";
    ResourceBundle bundle({a.path(), b.path()});
    ASSERT_TRUE(bundle.url("pack", "json"));
    EXPECT_EQ(*bundle.url("pack", "json"), b.path() / "pack.json");
    EXPECT_EQ(CoreResources::read(*bundle.url("pack", "json")), "{}");
    EXPECT_FALSE(bundle.url("missing", "json"));
    EXPECT_THROW(CoreResources::read(a.path() / "missing.json"), std::runtime_error);
}

TEST(CoreResources, MappedGivesTheBytesThatReadGives) {
    testsupport::TempDir dir;
    // Longer than one piece of the reading loop: four pieces of 65536 bytes and a rest of 37856.
    std::string large(300000, 'x');
    // Scatters the values 0 to 250, zero bytes and line breaks included, so text handling of the
    // bytes would show.
    for (std::size_t i = 0; i < large.size(); i += 7) large[i] = static_cast<char>(i % 251);
    const std::pair<const char*, std::string> files[] = {{"large.json", large}, {"small.json", "{}"}, {"empty.json", ""}};
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        std::ofstream(dir.path() / name, std::ios::binary) << bytes;
        const CoreResources::Mapped mapped(dir.path() / name);
        EXPECT_EQ(mapped.bytes(), bytes);
        EXPECT_EQ(mapped.bytes(), CoreResources::read(dir.path() / name));
    }
    EXPECT_THROW(CoreResources::Mapped(dir.path() / "missing.json"), std::runtime_error);
    // A folder is no file to map; it fails as reading it does.
    EXPECT_THROW(CoreResources::read(dir.path()), std::runtime_error);
    EXPECT_THROW(CoreResources::Mapped(dir.path()), std::runtime_error);
}

}  // namespace
}  // namespace velmar
