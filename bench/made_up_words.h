#pragma once

#include <iterator>
#include <random>
#include <string>

// Pronounceable made-up words of two to four syllables, for vocabularies of names and product
// words that no dictionary knows.
inline std::string madeUpWord(std::mt19937& random) {
    static const char* const onsets[] = {"b", "k", "d", "f", "g", "h", "j", "l", "m", "n", "p", "r", "s", "t", "v", "z",
                                         "ch", "st", "tr", "pl", "kr", "br"};
    static const char* const vowels[] = {"a", "e", "i", "o", "u", "y", "ou", "ai"};
    std::uniform_int_distribution<int> syllables(2, 4);
    std::uniform_int_distribution<std::size_t> onset(0, std::size(onsets) - 1);
    std::uniform_int_distribution<std::size_t> vowel(0, std::size(vowels) - 1);
    std::string word;
    for (int n = syllables(random); n > 0; --n) word += std::string(onsets[onset(random)]) + vowels[vowel(random)];
    return word;
}
