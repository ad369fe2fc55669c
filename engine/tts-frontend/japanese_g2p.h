#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "engine/tts-frontend/japanese_tokenizer.h"

namespace coravox {

class JapaneseMecabDictionary;

// The Japanese front end of the Kokoro voice: a tokenizer over the MeCab dictionary and the word
// list of the asset directory, handed with the text to the kana-to-phoneme conversion. Calls to
// phonemize on one object run one at a time; the dictionary is read-only and may be shared.
class JapaneseG2P {
public:
    using WordSet = std::unordered_set<std::string>;

    // Builds the dictionary from "sys.dic", "unk.dic", "char.bin" and "matrix.bin" of the
    // directory and the word set from its "ja_words.txt". Throws the dictionary's
    // KokoroAneError, or the file system's error (std::system_error; platform::FileError with
    // illegal_byte_sequence when the word list is not UTF-8).
    explicit JapaneseG2P(const std::filesystem::path& directory);

    // The phoneme string of the text. Throws KokoroAneError::inputProcessingFailed when the text
    // is blank or yields no phonemes.
    std::string phonemize(std::string_view text);

    // Checks one downloaded asset file by its name: the two dictionaries, the character map and
    // the matrix by their headers and sizes, any other file (the word list) for being non-empty.
    // Throws KokoroAneError::modelNotLoaded, or the file system's error (std::system_error) when
    // the file cannot be read.
    static void load(std::string_view name, const std::filesystem::path& file);

    // The entries of a word list: one per line (any Unicode line break), empty lines dropped,
    // each line trimmed of tabs and space separators.
    static WordSet parseWordList(std::string_view text);

    const WordSet& dictionaryWords() const { return dictionaryWords_; }

private:
    const JapaneseTokenizer tokenizer_;
    const WordSet dictionaryWords_;
    std::mutex mutex_;
};

}  // namespace coravox
