#include "engine/tts-luxtts/testing/luxtts_token_table.h"

#include <fstream>
#include <stdexcept>

namespace coravox::luxttstest {

const std::vector<std::string>& luxTtsTokenSymbols() {
    static const std::vector<std::string> symbols{
        // Pad, blank, punctuation, stress and length.
        "_", " ", ".", ",", "!", "?", ";", ":", "ˈ", "ˌ", "ː",
        // Latin letters, as espeak writes some of its phonemes with them.
        "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s",
        "t", "u", "v", "w", "x", "y", "z",
        // Vowels beyond the Latin ones (all of the converter's vowel set among them).
        "æ", "ɐ", "ɑ", "ɒ", "ɔ", "ə", "ɚ", "ɛ", "ɜ", "ɪ", "ʊ", "ʌ", "ʉ", "ᵻ",
        // Consonants of English and of the loan words espeak renders.
        "ç", "ð", "ŋ", "ɡ", "ɣ", "ɬ", "ɫ", "ɲ", "ɹ", "ɾ", "ʁ", "ʃ", "ʍ", "ʒ", "ʔ", "β", "θ", "χ",
        // Palatalisation and the nasal vowel mark.
        "ʲ", "\u0303",
    };
    return symbols;
}

const std::string& luxTtsTokenTableText() {
    static const std::string text = [] {
        std::string table;
        const auto& symbols = luxTtsTokenSymbols();
        for (std::size_t id = 0; id < symbols.size(); ++id) table += symbols[id] + "\t" + std::to_string(id) + "\n";
        return table;
    }();
    return text;
}

std::filesystem::path writeLuxTtsTokenTable(const std::filesystem::path& path) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << luxTtsTokenTableText();
    if (!out) throw std::runtime_error("cannot write the LuxTTS token table " + path.string());
    return path;
}

}  // namespace coravox::luxttstest
