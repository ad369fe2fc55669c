/*
 * Checks which folder name each build identifier selects, then that the store paths built on it
 * resolve inside a temporary data home without writing there.
 */
#include "app/stores/app_data_folder.h"

#include <gtest/gtest.h>

#include "app/stores/history_store.h"
#include "app/stores/snippet_store.h"
#include "platform/files/testing/scoped_data_home.h"

namespace velmar {
namespace {

TEST(AppDataFolderTest, OnlyThePreviewIdentifierItselfSelectsThePreviewFolder) {
    struct Case {
        std::optional<std::string_view> identifier;
        const char* folder;
    };
    // Near misses around the one exact match: a longer prefix, an added suffix and different case
    // must all miss, so a looser comparison would fail here.
    const Case cases[] = {
        {"cz.tavrin.workspace-preview", "Tavrin Preview"},
        {"cz.tavrin.dictation.workspace-preview", "Tavrin"},  // merely ends in it
        {"cz.tavrin.workspace-preview.helper", "Tavrin"},
        {"CZ.TAVRIN.WORKSPACE-PREVIEW", "Tavrin"},
        {"cz.tavrin.dictation.poc", "Tavrin"},
        {std::nullopt, "Tavrin"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(appDataFolderName(c.identifier), c.folder) << c.identifier.value_or("(none)");
    }
}

TEST(AppDataFolderTest, TheFolderLiesInTheDataHomeAndIsOnlyComputed) {
    platform::testing::ScopedDataHome dataHome;
    // Paths compare component by component, so the trailing "" matters: Tavrin without the
    // separator would not be equal.
    EXPECT_EQ(appDataFolder(std::nullopt), dataHome.path() / "Tavrin" / "");
    EXPECT_EQ(appDataFolder(kPreviewBundleIdentifier), dataHome.path() / "Tavrin Preview" / "");
    // This build is the normal one.
    EXPECT_EQ(mainBundleIdentifier(), "cz.tavrin.dictation.poc");
    EXPECT_EQ(HistoryStore::defaultDirectory(), dataHome.path() / "Tavrin" / "");
    EXPECT_EQ(HistoryStore::fileURL(), dataHome.path() / "Tavrin" / "history.json");
    EXPECT_EQ(SnippetStore::fileURL(), dataHome.path() / "Tavrin" / "snippets.json");
    // Checked last, after every path call above, to show that none of them created a folder or
    // file.
    EXPECT_TRUE(std::filesystem::is_empty(dataHome.path()));
}

}  // namespace
}  // namespace velmar
