#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace coravox {

class JapaneseMecabDictionary;

// Splits Japanese text into words by the cheapest path through a lattice of dictionary and
// unknown-word candidates. Holds no state between calls; copies share the read-only dictionary.
class JapaneseTokenizer {
public:
    // One segmented word.
    struct Word {
        std::string surface;
        std::string pron;  // field 1 of the entry's features; empty for unknown words or "*"
        std::string kana;  // field 2 of the entry's features; empty under the same conditions
        int charType = 0;  // category id of the first character
        bool isUnknown = false;

        bool operator==(const Word&) const = default;
    };

    explicit JapaneseTokenizer(std::shared_ptr<const JapaneseMecabDictionary> dictionary);

    const std::shared_ptr<const JapaneseMecabDictionary>& dictionary() const { return dictionary_; }

    // Words of the text in text order; empty when the text is empty or cannot be segmented.
    std::vector<Word> tokenize(std::string_view text) const;

private:
    struct Node {
        std::int64_t start = 0;
        std::int64_t end = 0;
        std::int64_t cost = 0;
        int rightID = 0;
        std::int64_t featureOffset = -1;
        bool isUnknown = false;
        int charType = 0;
        std::int64_t previous = -1;
    };

    struct Candidate {
        std::int64_t byteLength = 0;
        int leftID = 0;
        int rightID = 0;
        int cost = 0;
        std::int64_t featureOffset = 0;
        bool isUnknown = false;
    };

    std::shared_ptr<const JapaneseMecabDictionary> dictionary_;
};

}  // namespace coravox
