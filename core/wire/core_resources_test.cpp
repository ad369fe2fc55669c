#include "core/wire/core_resources.h"

#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

TEST(ResourceBundle, FirstSearchPathThatHoldsTheFileWins) {
    testsupport::TempDir a, b;
    std::ofstream(b.path() / "pack.json") << "{}";
    std::ofstream(a.path() / "other.json") << "[]";
    ResourceBundle bundle({a.path(), b.path()});
    ASSERT_TRUE(bundle.url("pack", "json"));
    EXPECT_EQ(*bundle.url("pack", "json"), b.path() / "pack.json");
    EXPECT_EQ(CoreResources::read(*bundle.url("pack", "json")), "{}");
    EXPECT_FALSE(bundle.url("missing", "json"));
    EXPECT_THROW(CoreResources::read(a.path() / "missing.json"), std::runtime_error);
}

}  // namespace
}  // namespace velmar
