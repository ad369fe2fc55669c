#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/text/dictionary_entry.h"
#include "core/text/snippet.h"

namespace velmar::library {

// Whether an item with this searchable text stays in a library list: an empty search keeps
// everything; any other search (spaces too: it is not trimmed) must be contained in the text,
// ignoring letter case and diacritics as the Czech locale folds them.
bool searchKeeps(std::string_view searchable, std::string_view search);

// What the search looks in: the correct form, one space, the variants joined by single spaces.
std::string searchableText(const DictionaryEntry& entry);
// The trigger, one space, the expansion.
std::string searchableText(const Snippet& snippet);

// The items the search keeps, in the store's order.
template <typename Item>
std::vector<Item> filtered(const std::vector<Item>& items, std::string_view search) {
    if (search.empty()) return items;
    std::vector<Item> kept;
    for (const Item& item : items)
        if (searchKeeps(searchableText(item), search)) kept.push_back(item);
    return kept;
}

// The empty-state card's texts: the empty ones while nothing is searched, the no-match ones
// otherwise, whether or not the store holds anything.
struct EmptyStateTexts {
    std::string_view title;
    std::string_view detail;
};
struct EmptyStateChoice {
    EmptyStateTexts empty;
    EmptyStateTexts noMatch;
};
EmptyStateTexts emptyStateTexts(const EmptyStateChoice& choice, std::string_view search);

}  // namespace velmar::library
