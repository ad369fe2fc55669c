#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "engine/tts-frontend/mandarin_pinyin.h"

namespace coravox {

// Decides whether a word's final 儿 (or 兒) is the erhua suffix or a syllable of its own
// (女儿, 婴儿), and folds marked suffix syllables into the syllable before them. The word lists
// are built once, on first use.
struct MandarinErhua {
    // `word`: the characters of the word being read; `preceding`: the characters read before it
    // in the same syllable group (used when the word is a lone 儿).
    static bool isSuffix(std::span<const std::string> word, std::span<const std::string> preceding);

    // Folds every "er" syllable marked as a suffix into the syllable before it (which gets
    // `erhua` and keeps its own tone) unless that one is empty or itself "er". Answers the
    // positions removed, in the list as it was, in increasing order.
    static std::vector<std::size_t> merge(std::vector<MandarinPinyinNormalizer::Syllable>& syllables);
};

}  // namespace coravox
