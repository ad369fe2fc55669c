/*
 * Decides by folded substring search which items stay in a library list, and picks the empty
 * card's texts.
 */
#include "app/workspace/library/library_search.h"

#include "platform/text/text.h"

namespace velmar::library {

bool searchKeeps(std::string_view searchable, std::string_view search) {
    if (search.empty()) return true;
    // Both sides are folded alike, so "KANVA" is found in "kanva".
    return platform::text::foldedCzech(searchable).find(platform::text::foldedCzech(search)) != std::string::npos;
}

std::string searchableText(const DictionaryEntry& entry) {
    std::string text = entry.canonical;
    text += ' ';
    for (std::size_t i = 0; i < entry.aliases.size(); ++i) {
        if (i > 0) text += ' ';
        text += entry.aliases[i];
    }
    return text;
}

std::string searchableText(const Snippet& snippet) { return snippet.trigger + " " + snippet.expansion; }

// The result holds views, so the characters behind the choice must outlive it.
EmptyStateTexts emptyStateTexts(const EmptyStateChoice& choice, std::string_view search) {
    return search.empty() ? choice.empty : choice.noMatch;
}

}  // namespace velmar::library
