/*
 * Checks the search in steps: how an item becomes one searchable text, when a search is contained
 * in that text, and which items of a list stay and in what order. The empty card's choice of texts
 * follows at the end. Two builders fill in the fields that the search does not read, so a case
 * names just the words that matter.
 */
#include "app/workspace/library/library_search.h"

#include <gtest/gtest.h>

namespace velmar::library {
namespace {

// The search reads the correct form and the variants; the random id and the other values have no
// effect on the results here.
DictionaryEntry entry(std::string canonical, std::vector<std::string> aliases) {
    return DictionaryEntry(platform::Uuid::random(), std::move(canonical), std::move(aliases), "personal",
                           DictionaryEntry::Source::manual, 0, 0, 1.0, 0, std::nullopt, true);
}

Snippet snippet(std::string trigger, std::string expansion) {
    return Snippet(platform::Uuid::random(), std::move(trigger), std::move(expansion), Snippet::Mode::standalone, true,
                   false);
}

TEST(LibrarySearch, SearchableTextsJoinTheFieldsBySingleSpaces) {
    EXPECT_EQ(searchableText(entry("Photoshop", {"fotošop", "foto šop"})), "Photoshop fotošop foto šop");
    // Without variants the joining space still ends the text.
    EXPECT_EQ(searchableText(entry("Canva", {})), "Canva ");
    EXPECT_EQ(searchableText(snippet("můj podpis", "S pozdravem\nJana")), "můj podpis S pozdravem\nJana");
}

TEST(LibrarySearch, ContainmentIgnoresCaseAndDiacriticsAndNothingElse) {
    struct Case {
        const char* searchable;
        const char* search;
        bool kept;
    };
    // The texts are written as searchableText would join them, so the table tests containment
    // alone.
    const Case cases[] = {
        {"Photoshop fotošop", "", true},
        // A search is not trimmed: one space is a search, and the joining space always matches it.
        {"Canva ", " ", true},
        {"Photoshop fotošop", " ", true},
        {"Photoshop fotošop", "  ", false},
        {"Photoshop fotošop", "PHOTO", true},
        {"kanva", "KANVA", true},
        // Found through a variant typed without its diacritics, and the other way round.
        {"Photoshop fotošop", "fotosop", true},
        {"Photoshop fotosop", "fotošop", true},
        {"Žluťoučký kůň", "zlutoucky kun", true},
        {"ŘEŘICHA", "řeřicha", true},
        // Across the joining space, from the end of one part into the next.
        {"Canva kanva", "va ka", true},
        {"Canva kanva", "vaka", false},
        {"Photoshop fotošop", "Illustrator", false},
        {"Photoshop fotošop", "fotošopy", false},
        // A leading or trailing space counts as typed.
        {"Photoshop fotošop", " Photo", false},
        {"Photoshop fotošop", "Photoshop ", true},
    };
    // The message puts both texts in quotes, so that a leading or trailing space can be seen in a
    // failure.
    for (const Case& c : cases)
        EXPECT_EQ(searchKeeps(c.searchable, c.search), c.kept) << '"' << c.searchable << "\" / \"" << c.search << '"';
}

TEST(LibrarySearch, TheFilteredListKeepsTheStoreOrder) {
    const std::vector<DictionaryEntry> entries{entry("Zdeněk", {"zdenek"}), entry("Canva", {"kanva"}),
                                               entry("Adéla", {}), entry("Kanban", {"kanbán"})};
    auto canonicals = [](const std::vector<DictionaryEntry>& list) {
        std::vector<std::string> out;
        for (const auto& e : list) out.push_back(e.canonical);
        return out;
    };
    EXPECT_EQ(canonicals(filtered(entries, "")), (std::vector<std::string>{"Zdeněk", "Canva", "Adéla", "Kanban"}));
    // One space keeps all four. "Adéla" has no variants, but its text is "Adéla " and so contains
    // a space as well.
    EXPECT_EQ(canonicals(filtered(entries, " ")), (std::vector<std::string>{"Zdeněk", "Canva", "Adéla", "Kanban"}));
    // "Canva" stays through its variant "kanva" and "Kanban" through its correct form, in the
    // order of the input and not of the match.
    EXPECT_EQ(canonicals(filtered(entries, "KAN")), (std::vector<std::string>{"Canva", "Kanban"}));
    EXPECT_EQ(canonicals(filtered(entries, "adela")), std::vector<std::string>{"Adéla"});
    EXPECT_TRUE(filtered(entries, "xyz").empty());

    const std::vector<Snippet> snippets{snippet("podpis", "S pozdravem Jana"), snippet("adresa", "Dlouhá 5, Praha")};
    // The size is asserted first, because front() on an empty vector is undefined.
    ASSERT_EQ(filtered(snippets, "POZDRAV").size(), 1u);
    EXPECT_EQ(filtered(snippets, "POZDRAV").front().trigger, "podpis");
    EXPECT_EQ(filtered(snippets, "dlouha").front().trigger, "adresa");
    EXPECT_EQ(filtered(snippets, "").size(), 2u);
}

TEST(LibrarySearch, TheEmptyCardDependsOnTheSearchAlone) {
    const EmptyStateChoice choice{{"prázdno", "přidejte"}, {"nenalezeno", "jinak"}};
    EXPECT_EQ(emptyStateTexts(choice, "").title, "prázdno");
    EXPECT_EQ(emptyStateTexts(choice, "").detail, "přidejte");
    // One space already counts as a search, so the no-match texts appear.
    EXPECT_EQ(emptyStateTexts(choice, " ").title, "nenalezeno");
    EXPECT_EQ(emptyStateTexts(choice, "x").detail, "jinak");
}

}  // namespace
}  // namespace velmar::library
