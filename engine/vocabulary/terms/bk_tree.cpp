#include "engine/vocabulary/terms/bk_tree.h"

#include <algorithm>
#include <utility>

#include "engine/foundation/text/string_utils.h"
#include "platform/text/text.h"

namespace coravox {

BKTree::BKTree(const std::vector<CustomVocabularyTerm>& terms) : termCount_(static_cast<std::int64_t>(terms.size())) {
    if (terms.empty()) return;
    auto alphabet = std::make_shared<Alphabet>();
    // Inserting one by one builds the same tree as grouping each list by its distance to the
    // list's first text, without recursion as deep as an unlucky order would make it.
    auto makeNode = [&alphabet](const CustomVocabularyTerm& term) {
        auto node = std::make_unique<Node>();
        node->term = term;
        node->normalizedText = term.textLowercased;
        for (std::string& character : StringUtils::canonicalCharacters(term.textLowercased)) {
            const auto code = static_cast<std::int32_t>(alphabet->size());
            node->characters.push_back(alphabet->try_emplace(std::move(character), code).first->second);
        }
        return node;
    };
    std::unique_ptr<Node> root = makeNode(terms.front());
    for (std::size_t i = 1; i < terms.size(); ++i) {
        std::unique_ptr<Node> node = makeNode(terms[i]);
        Node* at = root.get();
        while (true) {
            const std::int64_t distance = StringUtils::levenshteinDistance(node->characters, at->characters);
            std::unique_ptr<Node>& child = at->children[distance];
            if (!child) {
                child = std::move(node);
                break;
            }
            at = child.get();
        }
    }
    alphabet_ = std::move(alphabet);
    root_ = std::move(root);
}

std::vector<BKTree::SearchResult> BKTree::search(std::string_view query, std::int64_t maxDistance) const {
    std::vector<SearchResult> results;
    // No distance is negative, so a negative radius finds nothing.
    if (!root_ || maxDistance < 0) return results;
    // The query's characters by the same numbers. One that no term holds matches no term's
    // character, and query characters are never compared with each other, so all such share -1.
    std::vector<std::int32_t> characters;
    for (const std::string& character : StringUtils::canonicalCharacters(platform::text::lowercased(query))) {
        const auto known = alphabet_->find(character);
        characters.push_back(known == alphabet_->end() ? -1 : known->second);
    }
    std::vector<const Node*> stack{root_.get()};
    while (!stack.empty()) {
        const Node* node = stack.back();
        stack.pop_back();
        const std::int64_t distance = StringUtils::levenshteinDistance(characters, node->characters);
        if (distance <= maxDistance) results.push_back({node->term, node->normalizedText, distance});
        // Only children in the band [d - max, d + max] can hold terms within reach (triangle
        // inequality).
        const auto from = node->children.lower_bound(std::max<std::int64_t>(0, distance - maxDistance));
        const auto to = node->children.upper_bound(distance + maxDistance);
        for (auto child = from; child != to; ++child) stack.push_back(child->second.get());
    }
    return results;
}

}  // namespace coravox
