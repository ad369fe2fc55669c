#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/vocabulary/terms/custom_vocabulary.h"

namespace coravox {

// Vocabulary terms indexed by the edit distance between their lower-cased texts, so that the
// terms near a word are found without measuring the word against every term. Built once and
// never changed: copies share their nodes, and any number of threads may search at once.
class BKTree {
public:
    struct SearchResult {
        CustomVocabularyTerm term;
        std::string normalizedText;  // the term's lower-cased text
        std::int64_t distance = 0;   // from the lower-cased query, in characters
        friend bool operator==(const SearchResult&, const SearchResult&) = default;
    };

    // The terms in list order, as if inserted one by one; repeats stay, under the key 0.
    explicit BKTree(const std::vector<CustomVocabularyTerm>& terms);

    // Every term within `maxDistance` edits of the lower-cased query, in no defined order.
    std::vector<SearchResult> search(std::string_view query, std::int64_t maxDistance) const;

    bool isEmpty() const { return root_ == nullptr; }
    // The number of terms given, repeats included.
    std::int64_t count() const { return termCount_; }

private:
    struct Node {
        CustomVocabularyTerm term;
        std::string normalizedText;
        // `normalizedText` split into characters once, each as its number in the tree's
        // alphabet, so that a search splits only the query and compares numbers.
        std::vector<std::int32_t> characters;
        // Every term under the key k lies k edits from this node's text.
        std::map<std::int64_t, std::unique_ptr<Node>> children;
    };

    // Every character of the terms' texts, in canonical composition, numbered from 0.
    using Alphabet = std::unordered_map<std::string, std::int32_t>;

    std::shared_ptr<const Alphabet> alphabet_;
    std::shared_ptr<const Node> root_;
    std::int64_t termCount_ = 0;
};

}  // namespace coravox
