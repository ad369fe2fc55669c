#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace coravox {

// Phoneme symbols to the token ids the albert and postAlbert stages take as "input_ids".
class KokoroAneVocab {
public:
    KokoroAneVocab() = default;
    // Keys are single characters; canonically equivalent keys collapse into one entry.
    explicit KokoroAneVocab(std::unordered_map<std::string, std::int32_t> map);

    // Reads "vocab.json": every member named by exactly one character whose value is a JSON integer
    // that fits 32 bits is an entry; all others are skipped. Throws KokoroAneError::vocabMissing for
    // no file, vocabParseFailed for a top level that is not an object; read and parse errors pass
    // through unchanged.
    static KokoroAneVocab load(const std::filesystem::path& path);

    // The number of Unicode scalars, which is what the 510 limit and voice row selection count.
    static int phonemeLength(std::string_view phonemes);

    // 0, the id of each scalar found (each looked up alone), 0. Throws
    // KokoroAneError::phonemeSequenceTooLong past 510 scalars.
    std::vector<std::int32_t> encode(std::string_view phonemes) const;

    // Keyed by the NFC form of each character.
    const std::unordered_map<std::string, std::int32_t>& map() const { return map_; }

private:
    std::unordered_map<std::string, std::int32_t> map_;
};

}  // namespace coravox
